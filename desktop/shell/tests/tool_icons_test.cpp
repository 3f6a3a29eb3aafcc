// The tool bar's icons: every button and its action show the style's own picture in the sizes shown (a
// menu's and the tool bar's), the same pixels as the style's icon gives, in both writing directions.
#include <QGuiApplication>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "fake_windows.h"
#include "main_window.h"

using namespace corvalin;

class ToolIconsTest : public QObject, private FakeDesktopFixture<RecordingInterchange> {
  Q_OBJECT

 private slots:
  void init() { StartDesktop(); }
  void cleanup() {
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    FinishDesktop();
  }

  void EveryButtonShowsTheStylesPicture_data() {
    QTest::addColumn<int>("direction");
    QTest::newRow("left to right") << int(Qt::LeftToRight);
    QTest::newRow("right to left") << int(Qt::RightToLeft);
  }

  void EveryButtonShowsTheStylesPicture() {
    QFETCH(int, direction);
    QGuiApplication::setLayoutDirection(Qt::LayoutDirection(direction));
    // Every button of the tool bar, with its action and the style's picture it shows.
    struct Row {
      const char* button;
      const char* action;
      QStyle::StandardPixmap icon;
    };
    const Row rows[] = {
        {"NewButton", "FileNew", QStyle::SP_FileIcon},
        {"OpenButton", "FileOpen", QStyle::SP_DialogOpenButton},
        {"SaveButton", "FileSave", QStyle::SP_DialogSaveButton},
        {"SaveAsButton", "FileSaveAs", QStyle::SP_DriveFDIcon},
        {"CloseButton", "FileClose", QStyle::SP_DialogCloseButton},
        {"ImportButton", "FileImport", QStyle::SP_ArrowDown},
        {"ExportButton", "FileExport", QStyle::SP_ArrowUp},
        {"PrintButton", "FilePrint", QStyle::SP_FileDialogDetailedView},
        {"DBPropertiesButton", "FileDBProperties", QStyle::SP_FileDialogInfoView},
        {"MoveRecordsAction", "ActionsMoveRecordsTo", QStyle::SP_ArrowForward},
        {"CopyRecordsAction", "ActionsCopyRecordsTo", QStyle::SP_FileDialogNewFolder},
        {"DeleteRecordsAction", "ActionsDeleteRecords", QStyle::SP_TrashIcon},
        {"RunReportButton", "ActionsRunReports", QStyle::SP_FileDialogContentsView},
    };
    auto main = NewMain();
    main->show();  // the icons are given at the first show
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    QStringList named;
    for (const Row& r : rows) named << QLatin1String(r.button);
    auto* bar = main->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    QVERIFY(bar);
    for (const QToolButton* b : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (!b->objectName().startsWith(QLatin1String("qt_"))) QVERIFY2(named.contains(b->objectName()), qPrintable(b->objectName()));

    QStyle* style = main->style();
    const int menuSize = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, main.get());
    for (const Row& r : rows) {
      QToolButton* button = main->ToolButton(QLatin1String(r.button));
      QAction* action = main->Action(QLatin1String(r.action));
      QVERIFY2(button && action, r.button);
      QCOMPARE(button->iconSize(), QSize(24, 24));
      const QIcon expected = style->standardIcon(r.icon);
      for (const QSize size : {QSize(menuSize, menuSize), button->iconSize()}) {
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
          const QImage want = expected.pixmap(size, mode).toImage();
          QVERIFY(!want.isNull());
          QVERIFY2(button->icon().pixmap(size, mode).toImage() == want, r.button);
          QVERIFY2(action->icon().pixmap(size, mode).toImage() == want, r.action);
        }
      }
    }
    QVERIFY(main->FormClose());
  }
};

QTEST_MAIN(ToolIconsTest)
#include "tool_icons_test.moc"
