// The start's icons (the tool bar's, their actions' and the window icon): every button and its action show
// the style's own picture of the size the menus show, the same pixels as the style's icon gives, in both
// writing directions and whatever an icon theme holds, and where no theme gives a picture of its own that
// picture alone (the style's larger ones are not made); the table of the start's icons (shown_icons.h)
// names every icon the start shows and the very names the style asks the theme for; and what the theme
// might hold (read from its icon caches or its files) covers whatever the theme lookup finds, in generated
// icon themes.
#include <rapidcheck.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "fake_windows.h"
#include "main_window.h"
#include "shown_icons.h"

using namespace corvalin;

namespace {

// Every button of the tool bar, with its action and the style's picture it shows.
struct ButtonRow {
  const char* button;
  const char* action;
  QStyle::StandardPixmap icon;
};
const ButtonRow kButtons[] = {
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
// The window icon.
constexpr QStyle::StandardPixmap kWindowIcon = QStyle::SP_FileDialogDetailedView;

// Every name Qt's common style asks an icon theme for, for any of its pixmaps (the names of the start's
// icons among them), and names of neither kind.
const char* const kStyleThemeNames[] = {
    "dialog-ok", "dialog-ok-apply", "edit-delete", "dialog-close", "user-home", "messagebox_info",
    "messagebox_warning", "messagebox_critical", "help", "folder-open", "text-x-generic", "folder",
    "3floppy_unmount", "media-floppy", "system", "computer", "user-desktop", "trashcan_empty", "user-trash",
    "cdrom_unmount", "media-optical", "hdd_unmount", "drive-harddisk", "go-up", "folder_new", "go-down",
    "go-next", "go-previous", "view_detailed", "view_icon", "reload", "process-stop", "media-playback-start",
    "media-playback-pause", "media-playback-stop", "media-seek-forward", "media-seek-backward",
    "media-skip-forward", "media-skip-backward", "edit-clear", "help-contents", "dialog-cancel",
    "document-save", "emblem-symbolic-link", "dialog-information", "dialog-warning", "dialog-error",
    "dialog-question", "folder-new", "window-close", "view-list-details", "view-list-icons", "view-refresh",
    "audio-volume-medium", "audio-volume-muted", "go-home", "document-open", "text-x-generic-template"};

QStringList LookupNames(const StartIcon& icon) {
  QStringList names;
  for (const char* name : icon.themeNames) names << ThemeLookupNames(QLatin1String(name));
  return names;
}

QStringList ThemeNames(const StartIcon& icon) {
  QStringList names;
  for (const char* name : icon.themeNames) names << QLatin1String(name);
  return names;
}

bool HasIconCacheTool() { return !QStandardPaths::findExecutable(QStringLiteral("gtk-update-icon-cache")).isEmpty(); }

// Icon themes in a scratch folder: each theme in the search path folders given, with an index.theme
// that lists the folders "16x16/actions" and "32x32/apps" (and names the themes it inherits), pictures
// in them, and an icon cache made by the system's own tool where asked.
class ScratchThemes {
 public:
  ScratchThemes() { root_ = dir_.path(); }

  QString Root(const QString& name) const { return root_ + QLatin1Char('/') + name; }

  // A theme folder; `files` are paths below it ("16x16/actions/go-down.png").
  void Theme(const QString& root, const QString& theme, const QStringList& files, const QStringList& inherits = {},
             bool index = true) {
    const QString folder = Root(root) + QLatin1Char('/') + theme;
    QDir().mkpath(folder + QStringLiteral("/16x16/actions"));
    QDir().mkpath(folder + QStringLiteral("/32x32/apps"));
    if (index) {
      QFile file(folder + QStringLiteral("/index.theme"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      QByteArray text = "[Icon Theme]\nName=" + theme.toUtf8() + "\n";
      if (!inherits.isEmpty()) text += "Inherits=" + inherits.join(QLatin1Char(',')).toUtf8() + "\n";
      text += "Directories=16x16/actions,32x32/apps\n\n[16x16/actions]\nSize=16\nContext=Actions\nType=Fixed\n\n"
              "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n";
      file.write(text);
    }
    for (const QString& path : files) Picture(folder + QLatin1Char('/') + path);
  }

  // A picture file of a colour no style icon has.
  static void Picture(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    if (path.endsWith(QLatin1String(".png"))) QVERIFY(red.save(path, "PNG"));
    else {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a picture");
    }
  }

  // Dates a theme folder's icon cache an hour back: older than the folder and every picture added to it,
  // whatever the clock's steps.
  static bool Outdate(const QString& folder) {
    QFile cache(folder + QStringLiteral("/icon-theme.cache"));
    return cache.open(QIODevice::ReadWrite) &&
           cache.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
  }

  // The icon cache of a theme folder, made by gtk-update-icon-cache.
  static bool Cache(const QString& folder) {
    return QProcess::execute(QStringLiteral("gtk-update-icon-cache"),
                             {QStringLiteral("-f"), QStringLiteral("-t"), QStringLiteral("-q"), folder}) == 0;
  }

  // Names the theme and the search paths (the roots given, in order).
  void Use(const QString& theme, const QStringList& roots, const QString& fallbackTheme = QString(),
           const QStringList& fallbackPaths = {}) {
    QStringList paths;
    for (const QString& root : roots) paths << Root(root);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackSearchPaths(fallbackPaths);
    QIcon::setFallbackThemeName(fallbackTheme);
    QIcon::setThemeName(theme);
  }

 private:
  QTemporaryDir dir_;
  QString root_;
};

bool SamePixels(const QIcon& a, const QIcon& b, QSize size, QIcon::Mode mode) {
  const QImage x = a.pixmap(size, mode).toImage();
  return !x.isNull() && x == b.pixmap(size, mode).toImage();
}

}  // namespace

class ToolIconsTest : public QObject, private FakeDesktopFixture<RecordingInterchange> {
  Q_OBJECT

 private slots:
  void initTestCase() {
    theme_ = QIcon::themeName();
    fallbackTheme_ = QIcon::fallbackThemeName();
    paths_ = QIcon::themeSearchPaths();
    fallbackPaths_ = QIcon::fallbackSearchPaths();
    if (qEnvironmentVariableIsEmpty("RC_PARAMS")) qputenv("RC_PARAMS", "max_success=50 seed=8642");
  }
  void init() { StartDesktop(); }
  void cleanup() {
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QIcon::setThemeSearchPaths(paths_);
    QIcon::setFallbackSearchPaths(fallbackPaths_);
    QIcon::setFallbackThemeName(fallbackTheme_);
    QIcon::setThemeName(theme_);
    FinishDesktop();
  }

  // The table of the start's icons holds every icon the start shows, and no other.
  void TheTableHoldsEveryIconTheStartShows() {
    QList<int> shown{kWindowIcon};
    for (const ButtonRow& r : kButtons) shown << r.icon;
    for (const int icon : shown) QVERIFY2(FindStartIcon(QStyle::StandardPixmap(icon)), qPrintable(QString::number(icon)));
    for (const StartIcon& icon : StartIcons()) QVERIFY(shown.contains(icon.pixmap));
  }

  // The table names the very names the style asks an icon theme for: a theme that holds one of them alone
  // gives the style's icon, and a theme that holds every other name the style knows gives it nothing.
  void TheStyleAsksTheThemeForTheNamesOfTheTable() {
    ScratchThemes themes;
    QWidget widget;
    QStyle* style = widget.style();
    int n = 0;
    for (const StartIcon& icon : StartIcons()) {
      themes.Use(QString(), {});
      const QIcon own = style->standardIcon(icon.pixmap);
      const QStringList names = LookupNames(icon);
      for (const QString& name : names) {
        const QString theme = QStringLiteral("alone%1").arg(++n);
        themes.Theme(QStringLiteral("a"), theme, {QStringLiteral("16x16/actions/%1.png").arg(name)});
        themes.Use(theme, {QStringLiteral("a")});
        const QImage got = style->standardIcon(icon.pixmap).pixmap(16).toImage();
        QVERIFY2(got.pixelColor(8, 8) == QColor(Qt::red), qPrintable(name));
      }
      QStringList others;
      for (const char* name : kStyleThemeNames)
        for (const QString& shorter : ThemeLookupNames(QLatin1String(name)))
          if (!names.contains(shorter) && !others.contains(shorter)) others << QStringLiteral("16x16/actions/%1.png").arg(shorter);
      const QString theme = QStringLiteral("others%1").arg(++n);
      themes.Theme(QStringLiteral("a"), theme, others);
      themes.Use(theme, {QStringLiteral("a")});
      QVERIFY2(SamePixels(style->standardIcon(icon.pixmap), own, QSize(16, 16), QIcon::Normal),
               qPrintable(QString::number(icon.pixmap)));
    }
  }

  // The icons as shown hold the style's pixels whatever the theme holds: where it holds none of the names
  // the style asks for, the style's one small picture, taken without the theme being read; else the
  // style's whole icon.
  void ShownIconsHoldTheStylesPixelsWhateverTheThemeHolds_data() {
    QTest::addColumn<QStringList>("files");     // of the theme "t" in the search path "a"
    QTest::addColumn<bool>("cached");           // with an icon cache
    QTest::addColumn<QStringList>("elsewhere"); // "theme:file" in the search path "b"; "fallback:file" outside
    QTest::addColumn<QStringList>("inherits");
    QTest::addColumn<bool>("holdsNone");
    const QStringList none;
    QTest::newRow("no picture") << none << false << none << none << true;
    QTest::newRow("no picture, cached") << none << true << none << none << true;
    QTest::newRow("other names, cached") << QStringList{"16x16/actions/go-home.png", "32x32/apps/view-refresh.png"} << true
                                         << none << none << true;
    QTest::newRow("other names") << QStringList{"16x16/actions/go-home.png", "16x16/actions/edit-cut.png"} << false << none
                                 << none << true;
    QTest::newRow("a name") << QStringList{"16x16/actions/go-down.png"} << false << none << none << false;
    QTest::newRow("a name, cached") << QStringList{"32x32/apps/document-save.png"} << true << none << none << false;
    QTest::newRow("a shorter name") << QStringList{"16x16/actions/go.png"} << true << none << none << false;
    QTest::newRow("the floppy") << QStringList{"16x16/actions/media-floppy.png"} << true << none << none << false;
    QTest::newRow("in the theme's other folder") << none << true << QStringList{"t:16x16/actions/user-trash.png"} << none
                                                 << false;
    QTest::newRow("in a theme it inherits") << none << true << QStringList{"p:16x16/actions/folder-new.png"}
                                            << QStringList{"p"} << false;
    QTest::newRow("in hicolor") << none << true << QStringList{"hicolor:16x16/actions/window-close.png"} << none << false;
    QTest::newRow("in the fallback theme") << none << true << QStringList{"f:16x16/actions/folder-open.png"} << none
                                           << false;
    QTest::newRow("outside any theme") << none << true << QStringList{"fallback:view-list-details.png"} << none << false;
    QTest::newRow("a picture the cache does not list yet") << QStringList{"16x16/actions/text-x-generic.png"} << true
                                                           << none << none << false;
    // Too many files to list without a cache: the theme might hold any name.
    QStringList many;
    for (int i = 0; i <= 1000; ++i) many << QStringLiteral("32x32/apps/other-%1.png").arg(i);
    QTest::newRow("more files than are listed, no cache") << many << false << none << none << false;
  }

  void ShownIconsHoldTheStylesPixelsWhateverTheThemeHolds() {
    QFETCH(QStringList, files);
    QFETCH(bool, cached);
    QFETCH(QStringList, elsewhere);
    QFETCH(QStringList, inherits);
    QFETCH(bool, holdsNone);
    if (cached && !HasIconCacheTool()) QSKIP("gtk-update-icon-cache is not installed");
    ScratchThemes themes;
    const bool late = QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("not list yet"));
    themes.Theme(QStringLiteral("a"), QStringLiteral("t"), late ? QStringList() : files, inherits);
    if (cached) QVERIFY(ScratchThemes::Cache(themes.Root(QStringLiteral("a/t"))));
    if (late) {
      // A picture added after the cache was made: the cache is older than its folder.
      for (const QString& f : files) ScratchThemes::Picture(themes.Root(QStringLiteral("a/t/")) + f);
      if (cached) QVERIFY(ScratchThemes::Outdate(themes.Root(QStringLiteral("a/t"))));
    }
    QDir().mkpath(themes.Root(QStringLiteral("fallback")));
    for (const QString& e : elsewhere) {
      const QString theme = e.section(QLatin1Char(':'), 0, 0), file = e.section(QLatin1Char(':'), 1);
      if (theme == QLatin1String("fallback")) ScratchThemes::Picture(themes.Root(QStringLiteral("fallback/")) + file);
      else themes.Theme(QStringLiteral("b"), theme, {file});
    }
    themes.Use(QStringLiteral("t"), {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("f"),
               {themes.Root(QStringLiteral("fallback"))});

    const IconThemeNames names(StartIconThemeNames());
    QWidget widget;
    QStyle* style = widget.style();
    const int small = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &widget);
    bool anyHeld = false;
    for (const StartIcon& icon : StartIcons()) {
      const bool held = names.MightHoldAny(ThemeNames(icon));
      anyHeld = anyHeld || held;
      const QIcon expected = style->standardIcon(icon.pixmap);
      const QIcon shown = ShownStyleIcon(widget, icon.pixmap, &names);
      const QString which = QString::number(icon.pixmap);
      if (!held) QCOMPARE(shown.availableSizes(), QList<QSize>{QSize(small, small)});
      const QList<QSize> sizes = held ? QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(128, 128)}
                                      : QList<QSize>{QSize(small, small)};
      for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected})
        for (const QSize size : sizes) QVERIFY2(SamePixels(shown, expected, size, mode), qPrintable(which));
    }
    QCOMPARE(!anyHeld, holdsNone);
  }

  // What the theme might hold covers every name the theme lookup finds, in generated icon themes: a theme,
  // a theme it inherits, a fallback theme and "hicolor", in two search path folders, pictures of the
  // names or others in folders its index lists or not, as PNG files or others, icon caches fresh, older
  // than their folder or damaged, and pictures outside any theme. Where every picture is a PNG file in a
  // listed folder and every cache is fresh or missing, it holds exactly the names the lookup finds.
  void WhatTheThemeMightHoldCoversEveryLookup() {
    const bool tool = HasIconCacheTool();
    const QStringList wanted = StartIconThemeNames();
    QStringList pool;
    for (const QString& name : wanted) pool << ThemeLookupNames(name);
    for (const char* name : kStyleThemeNames) pool << QLatin1String(name);
    pool.removeDuplicates();
    int cases = 0, fast = 0;
    const bool held = rc::check("what the theme might hold covers every lookup", [&] {
      ScratchThemes themes;
      const QString suffix = QString::number(++cases);
      const QString theme = QStringLiteral("gen") + suffix, parent = QStringLiteral("parent") + suffix,
                    fallback = QStringLiteral("fallback") + suffix;
      bool exact = true;
      // One theme folder: its pictures, its index and its cache.
      const auto folder = [&](const QString& root, const QString& name, const QStringList& inherits) {
        QStringList files;
        const int count = *rc::gen::inRange(0, 4);
        for (int i = 0; i < count; ++i) {
          const QString picture = pool[*rc::gen::inRange(0, int(pool.size()))];
          const int where = *rc::gen::inRange(0, 5);  // 0-3: listed folders, 4: a folder the index omits
          const int kind = *rc::gen::inRange(0, 6);   // 0-3: PNG, 4: SVG, 5: XPM
          exact = exact && where < 4 && kind < 4;
          files << QStringLiteral("%1/%2%3")
                       .arg(where == 4 ? QStringLiteral("misc") : where % 2 ? QStringLiteral("16x16/actions") : QStringLiteral("32x32/apps"),
                            picture, kind < 4 ? QStringLiteral(".png") : kind == 4 ? QStringLiteral(".svg") : QStringLiteral(".xpm"));
        }
        themes.Theme(root, name, files, inherits);
        RC_LOG() << qPrintable(root + QLatin1Char('/') + name + QStringLiteral(": ") + files.join(QLatin1Char(' '))) << "\n";
        const QString path = themes.Root(root) + QLatin1Char('/') + name;
        const int cache = tool ? *rc::gen::inRange(0, 5) : 0;  // 0-1: none, 2: fresh, 3: older, 4: damaged
        if (cache >= 2) RC_ASSERT(ScratchThemes::Cache(path));
        RC_LOG() << "cache " << cache << "\n";
        if (cache == 3) {
          exact = false;
          ScratchThemes::Picture(path + QStringLiteral("/16x16/actions/") + pool[*rc::gen::inRange(0, int(pool.size()))] +
                                 QStringLiteral(".png"));
          RC_ASSERT(ScratchThemes::Outdate(path));
        }
        if (cache == 4) {
          exact = false;
          QFile damaged(path + QStringLiteral("/icon-theme.cache"));
          RC_ASSERT(damaged.open(QIODevice::ReadWrite));
          const QByteArray bytes = damaged.readAll();
          damaged.resize(*rc::gen::inRange(0, int(bytes.size()) + 1));
        }
      };
      const bool inherits = *rc::gen::arbitrary<bool>();
      const bool inA = *rc::gen::arbitrary<bool>(), inB = *rc::gen::arbitrary<bool>();
      if (inA) folder(QStringLiteral("a"), theme, inherits ? QStringList{parent} : QStringList());
      if (inB) folder(QStringLiteral("b"), theme, inherits ? QStringList{parent} : QStringList());
      // A theme that is nowhere is replaced by the fallback theme, whose lookup alone then counts.
      exact = exact && (inA || inB);
      if (inherits) folder(QStringLiteral("b"), parent, {});
      const bool hasFallback = *rc::gen::arbitrary<bool>();
      if (hasFallback) folder(QStringLiteral("a"), fallback, {});
      if (*rc::gen::arbitrary<bool>()) folder(QStringLiteral("b"), QStringLiteral("hicolor"), {});
      const QString outside = themes.Root(QStringLiteral("outside"));
      QDir().mkpath(outside);
      if (*rc::gen::arbitrary<bool>())
        ScratchThemes::Picture(outside + QLatin1Char('/') + wanted[*rc::gen::inRange(0, int(wanted.size()))] +
                               QStringLiteral(".png"));
      themes.Use(theme, {QStringLiteral("a"), QStringLiteral("b")}, hasFallback ? fallback : QString(), {outside});

      const IconThemeNames names(wanted);
      bool anyHeld = false;
      for (const QString& name : wanted) {
        const bool might = names.MightHoldAny({name});
        const bool found = !QIcon::fromTheme(name).isNull();
        anyHeld = anyHeld || might;
        RC_LOG() << qPrintable(name) << (might ? " might be held" : " is not held") << (found ? ", found" : ", not found") << "\n";
        if (found) RC_ASSERT(might);
        if (exact) RC_ASSERT(might == found);
      }
      if (!anyHeld) ++fast;
    });
    QVERIFY(held);
    // The generated themes hold none of the names often enough for the start to draw from its files.
    QVERIFY2(fast > 0, qPrintable(QString::number(fast)));
  }

  void EveryButtonShowsTheStylesPicture_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("theme");
    QTest::newRow("left to right") << int(Qt::LeftToRight) << QString();
    QTest::newRow("right to left") << int(Qt::RightToLeft) << QString();
    QTest::newRow("a theme that holds none") << int(Qt::LeftToRight) << QStringLiteral("empty");
    QTest::newRow("a theme that holds one") << int(Qt::LeftToRight) << QStringLiteral("one");
  }

  void EveryButtonShowsTheStylesPicture() {
    QFETCH(int, direction);
    QFETCH(QString, theme);
    ScratchThemes themes;
    if (!theme.isEmpty()) {
      themes.Theme(QStringLiteral("a"), theme,
                   theme == QLatin1String("one") ? QStringList{"16x16/actions/go-up.png"} : QStringList());
      themes.Use(theme, {QStringLiteral("a")});
    }
    QGuiApplication::setLayoutDirection(Qt::LayoutDirection(direction));
    QApplication::setWindowIcon(QIcon());
    auto main = NewMain();
    main->show();  // the icons are given at the first show
    QVERIFY(QTest::qWaitForWindowExposed(main.get()));

    QStringList named;
    for (const ButtonRow& r : kButtons) named << QLatin1String(r.button);
    auto* bar = main->findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    QVERIFY(bar);
    for (const QToolButton* b : bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
      if (!b->objectName().startsWith(QLatin1String("qt_"))) QVERIFY2(named.contains(b->objectName()), qPrintable(b->objectName()));

    // The menus and the tool bar show the same pictures, of the style's small size.
    QStyle* style = main->style();
    const int small = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, main.get());
    const QSize shown(small, small);
    QCOMPARE(bar->iconSize(), shown);
    for (const ButtonRow& r : kButtons) {
      QToolButton* button = main->ToolButton(QLatin1String(r.button));
      QAction* action = main->Action(QLatin1String(r.action));
      QVERIFY2(button && action, r.button);
      QCOMPARE(button->iconSize(), shown);
      const QIcon expected = style->standardIcon(r.icon);
      for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
        QVERIFY2(SamePixels(button->icon(), expected, shown, mode), r.button);
        QVERIFY2(SamePixels(action->icon(), expected, shown, mode), r.action);
      }
    }
    const QIcon window = QApplication::windowIcon();
    QVERIFY(SamePixels(window, style->standardIcon(kWindowIcon), shown, QIcon::Normal));
    QVERIFY(main->FormClose());
  }

 private:
  QString theme_, fallbackTheme_;
  QStringList paths_, fallbackPaths_;
};

QTEST_MAIN(ToolIconsTest)
#include "tool_icons_test.moc"
