// The forms designer's windows on a screen whose free area is smaller than they would like to be: the
// offscreen platform is given one screen of 800 x 560 (its configuration file), and the program's window
// fitting (screen_fit.h) is installed as CVForms installs it. The main window with every tool window shown,
// its design windows and its dialogs lie within the screen's available area, and what is larger than the
// room left (a form larger than the work area) is reached by a scroll bar.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "designer_dialogs.h"
#include "designer_engine_scope.h"
#include "designer_host.h"
#include "details_panel.h"
#include "edit_form.h"
#include "form_wizard.h"
#include "forms_form.h"
#include "sample_database.h"
#include "screen_fit.h"
#include "scripted_services.h"
#include "tool_windows.h"

#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;

namespace {

constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 560;

// Every dialog the program runs is shown (and so fitted) before it is left by Escape; where each lay is
// kept.
class ShowingDialogs : public DialogRunner {
 public:
  int Run(QDialog& dialog) override {
    dialog.setResult(kModalNone);
    dialog.show();
    shown.emplace_back(dialog.objectName(), dialog.frameGeometry());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.hide();
    return dialog.result();
  }
  std::vector<std::pair<QString, QRect>> shown;
};

// The program with the sample database open and every tool window shown.
struct Designer {
  Designer() {
    d.paths.programPath = d.Path(QStringLiteral("CVForms"));
    d.services.dialogs = &dialogs;
    main = std::make_unique<TFormsForm>(d.services, tools, designerDialogs, QStringList(), MakeEditForm);
    tools.Attach(*main);
    designerDialogs.Attach(*main);
    designerDialogs.skipWelcome = true;
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get())) qFatal("the main window is not shown");
    path = d.Path(QStringLiteral("Contacts.PDB"));
    if (!CreateSampleDatabase(QFile::encodeName(path).constData())) qFatal("no sample database");
    main->OpenDatabase(path);  // which shows the tool windows
  }
  ~Designer() { main.reset(); }

  ScriptedDesktop d;
  ShowingDialogs dialogs;
  DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  DesignerToolWindows tools;
  DesignerDialogs designerDialogs;
  std::unique_ptr<TFormsForm> main;
  QString path;
};

QString Text(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

}  // namespace

class ScreenFitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, kScreenWidth, kScreenHeight));
  }
  void fittedGeometry_data();
  void fittedGeometry();
  void mainWindowAndToolWindowsFitTheScreen();
  void largeFormScrollsInTheWorkArea();
  void dialogsFitTheScreen();
};

void ScreenFitTest::fittedGeometry_data() {
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QMargins>("frame");
  QTest::addColumn<QSize>("minimum");
  QTest::addColumn<QRect>("room");
  QTest::addColumn<QRect>("fitted");
  // The room of a 1024 x 768 screen under a panel of 30 pixels at its foot, and a window manager's title
  // bar of 19 and borders of 4.
  const QRect room(0, 0, 1024, 738);
  const QMargins frame(4, 19, 4, 4);
  QTest::newRow("fits: stays") << QRect(100, 100, 400, 300) << frame << QSize(100, 100) << room << QRect(100, 100, 400, 300);
  QTest::newRow("the program's first size, framed: the frame within the room")
      << QRect(0, 0, 1024, 740) << frame << QSize(300, 200) << room << QRect(4, 19, 1016, 715);
  QTest::newRow("the screen's whole free area given, no frame yet") << room << QMargins() << QSize(300, 200) << room << room;
  QTest::newRow("past the right and the foot: moved in") << QRect(900, 600, 400, 300) << frame << QSize(100, 100)
                                                        << room << QRect(620, 434, 400, 300);
  QTest::newRow("above and left of the room: moved in") << QRect(-50, -10, 400, 300) << frame << QSize(100, 100)
                                                       << QRect(0, 30, 1024, 738) << QRect(4, 49, 400, 300);
  QTest::newRow("content larger than the room: its least size at the top left")
      << QRect(200, 200, 900, 900) << frame << QSize(1100, 800) << room << QRect(4, 19, 1100, 800);
}

void ScreenFitTest::fittedGeometry() {
  QFETCH(QRect, geometry);
  QFETCH(QMargins, frame);
  QFETCH(QSize, minimum);
  QFETCH(QRect, room);
  QFETCH(QRect, fitted);
  QCOMPARE(FittedGeometry(geometry, frame, minimum, room), fitted);
}

// The main window's first size (1024 x 740) is larger than the screen: shown, it takes the free area, with
// every tool window in it; so it does when the user gives it back its normal state from maximised.
void ScreenFitTest::mainWindowAndToolWindowsFitTheScreen() {
  Designer run;
  const QRect room = run.main->screen()->availableGeometry();
  QVERIFY2(room.contains(run.main->frameGeometry()), qPrintable(Text(run.main->frameGeometry())));
  for (QWidget* tool : std::initializer_list<QWidget*>{run.tools.Panel(), run.tools.Browser(), run.tools.ItemList(),
                                                       run.tools.Preview()}) {
    QVERIFY(tool->isVisible());
    const QRect at(tool->mapToGlobal(QPoint(0, 0)), tool->size());
    QVERIFY2(room.contains(at), qPrintable(tool->objectName() + QLatin1Char(' ') + Text(at)));
  }
  run.main->showMaximized();
  run.main->setGeometry(QRect(-20, -20, 1024, 740));  // the size it had before, as a window manager restores it
  run.main->showNormal();
  QVERIFY2(room.contains(run.main->frameGeometry()), qPrintable(Text(run.main->frameGeometry())));
}

// A form larger than the work area shows in a design window as large as the form; the area's scroll bars
// reach its far corner.
void ScreenFitTest::largeFormScrollsInTheWorkArea() {
  Designer run;
  run.main->CreateNewForm();
  auto* window = static_cast<TEditForm*>(run.main->CurrentWindow());
  QVERIFY(window);
  FormRecord* form = window->Form();
  form->formWidth = 600;
  form->formHeight = 600;
  window->ApplyFormChanges();
  QMdiArea* area = run.main->MdiArea();
  QApplication::processEvents();
  QVERIFY2(window->height() > area->viewport()->height(), qPrintable(Text(window->geometry())));
  QVERIFY(area->verticalScrollBar()->isVisible());
  QVERIFY(area->horizontalScrollBar()->isVisible());
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  const QPoint corner = window->widget()->mapTo(area->viewport(), QPoint(window->widget()->width() - 1,
                                                                         window->widget()->height() - 1));
  QVERIFY2(area->viewport()->rect().contains(corner), qPrintable(QStringLiteral("%1,%2").arg(corner.x()).arg(corner.y())));
}

// Every dialog a command runs lies within the screen's free area.
void ScreenFitTest::dialogsFitTheScreen() {
  Designer run;
  run.main->FormCreationWizard1Click();
  run.main->OpenFormClick();
  run.main->CreateCopyClick();
  run.main->PreferencesMenuItemClick();
  run.main->About1Click();
  run.main->Save1Click();
  run.tools.Preview()->HintsClick();
  QVERIFY(run.dialogs.shown.size() >= 5);
  const QRect room = run.main->screen()->availableGeometry();
  for (const auto& [name, at] : run.dialogs.shown) QVERIFY2(room.contains(at), qPrintable(name + QLatin1Char(' ') + Text(at)));
}

int main(int argc, char** argv) {
  // One screen smaller than the program's windows would like.
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screens.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return 1;
  file.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": %1, \"height\": %2, "
                            "\"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                 .arg(kScreenWidth)
                 .arg(kScreenHeight)
                 .toUtf8());
  file.close();
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  QApplication app(argc, argv);
  app.installEventFilter(new ScreenFit(&app));
  ScreenFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "screen_fit_test.moc"
