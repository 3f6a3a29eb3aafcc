// The settings file "CD.INI": the exact lines of the writer, the tolerant reader and its edge cases,
// plug-in action lines, the registry check intervals, and a round trip through the preferences dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QButtonGroup>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "preferences_form.h"
#include "registry_store.h"
#include "scripted_services.h"
#include "settings_file.h"
#include "cp1252_text.h"

using namespace corvalin;

namespace {

// Each test starts from this state so that the writer, the reader and the dialog are compared
// against the same baseline that InitPreferenceDefaults fills in.
DesktopState Defaults() {
  DesktopState state;
  InitPreferenceDefaults(state);
  return state;
}

// Read works as the program does at load time: the text is applied over the defaults, then
// NormalizePreferences runs. Values that the parser takes as written, such as a date format of -1,
// are therefore checked after normalisation. A null geometry or geometryRead means the main form
// line is not collected.
DesktopState Read(const std::string& text, MainFormGeometry* geometry = nullptr, bool* geometryRead = nullptr) {
  DesktopState state = Defaults();
  ApplySettingsText(text, state, geometry, geometryRead);
  NormalizePreferences(state.prefs);
  return state;
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT

 private slots:
  // A fresh install: the import dialog expects field names on the first line, and the first plug-in
  // entry opens the gallery page on the program's own web host.
  void DefaultsAreWrittenExactly() {
    // The URL of the first plug-in entry is built from CORVALIN_WEB_HOST, so the host is set just
    // for this comparison and unset afterwards.
    qputenv("CORVALIN_WEB_HOST", "corvalin.test");
    // This text fixes every line, their order and the single "\n" endings. Flags such as MAIN FORM
    // MAXIMIZED and REMIND ON INSTALL are bare lines with no "=", and the options that are off by
    // default (tray, auto save, autoinstall) have no line at all.
    const std::string expected =
        "[Preferences]\n"
        "CSV SEPARATOR=,\n"
        "DATE FORMAT=0\n"
        "TIME FORMAT=0\n"
        "NUMERIC FORMAT=0\n"
        "EXPORT LINKED AS=LINKINGVALUE\n"
        "[Screen Settings]\n"
        "MAIN FORM MAXIMIZED\n"
        "[To .CSV Settings]\n"
        "USE QUOTES=FALSE\n"
        "SHOW WELCOME SCREEN=1\n"
        "FIELD NAMES=FALSE\n"
        "WITHIN FILTERS=FALSE\n"
        "EXPORT USING=FIELDORDER\n"
        "[To .PDB Settings]\n"
        "INPUT CSV=\n"
        "DATABASE NAME=\n"
        "HAS NAMES=TRUE\n"
        "IMPORT USING=FIELDORDER\n"
        "REMIND ON INSTALL\n"
        "HISTORY FILE #0=\nHISTORY FILE #1=\nHISTORY FILE #2=\nHISTORY FILE #3=\nHISTORY FILE #4=\n"
        "HISTORY FILE #5=\nHISTORY FILE #6=\nHISTORY FILE #7=\nHISTORY FILE #8=\nHISTORY FILE #9=\n"
        "FONT NAME=MS Sans Serif\n"
        "FONT STYLE=\n"
        "CACHE PASSWORD=FALSE\n"
        "CLOSE AFTER MINS NO ACTIVITY=0\n"
        "FONT SIZE=8\n"
        "PLUGIN NAME #1=Download FREE Applets\n"
        "PLUGIN ACTION1 #1=RUN EXTERNAL {http://corvalin.test/gallery.html} {}\n"
        "PLUGIN ACTION2 #1=DO NOTHING\n"
        "PLUGIN ACTION3 #1=DO NOTHING\n"
        "PLUGIN NAME #2=\nPLUGIN ACTION1 #2=DO NOTHING\nPLUGIN ACTION2 #2=DO NOTHING\nPLUGIN ACTION3 #2=DO NOTHING\n"
        "PLUGIN NAME #3=\nPLUGIN ACTION1 #3=DO NOTHING\nPLUGIN ACTION2 #3=DO NOTHING\nPLUGIN ACTION3 #3=DO NOTHING\n"
        "PLUGIN NAME #4=\nPLUGIN ACTION1 #4=DO NOTHING\nPLUGIN ACTION2 #4=DO NOTHING\nPLUGIN ACTION3 #4=DO NOTHING\n";
    // A default MainFormGeometry produces the MAIN FORM MAXIMIZED line in place of a position
    // line.
    QCOMPARE(FormatSettingsFile(Defaults(), MainFormGeometry()), expected);
    qunsetenv("CORVALIN_WEB_HOST");
  }

  void ChangedValuesAreWrittenInTheirLines() {
    DesktopState s = Defaults();
    // A tab is written raw after "=", so the expected line is "CSV SEPARATOR=\t".
    s.prefs.csvSeparator = '\t';
    s.prefs.exportLinkedAs = 1;
    s.prefs.minimizeToTray = s.prefs.autoSaveFiles = true;
    s.prefs.remindOnInstall = false;
    s.prefs.displayFont.bold = s.prefs.displayFont.underline = true;
    // plugIns[1] is written as "#2" because indexes start at 0 and file numbers at 1. In this
    // test, code 1 writes EXPORT; the four flags after it give FIELDNAMES, PHYSICAL ORDER,
    // FILTERED and QUOTES, the int gives the mode word, and the last flag gives SHOWUID. The last
    // string is the braced file path.
    s.prefs.plugIns[1].actions[0] = {1, true, true, true, true, 0, true, {}, {}, QStringLiteral("/x/out.csv")};
    // Code 2 writes IMPORT, and mode 2 writes APPENDING (mode 1 reads as REPLACING in
    // PluginActionLines). Only the first flag is set, so the expected line is "IMPORT FIELDNAMES
    // APPENDING {/x/in.csv} ".
    s.prefs.plugIns[1].actions[1] = {2, true, false, false, false, 2, false, {}, {}, QStringLiteral("/x/in.csv")};
    // Code 7 writes "CLOSE FILE", which takes no arguments.
    s.prefs.plugIns[1].actions[2].code = 7;
    s.importSettings.importUsing = 1;
    // The fields are maximized, top, left, height and width. Because maximized is false, the
    // writer emits "MAIN FORM TOP {10} LEFT {20} HEIGHT {300} WIDTH {400}".
    MainFormGeometry g{false, 10, 20, 300, 400};
    const std::string text = FormatSettingsFile(s, g);
    // Each word the writer emits is followed by a space, which is why the FONT STYLE and action
    // lines end with a trailing space before "\n".
    for (const char* line :
         {"CSV SEPARATOR=\t\n", "EXPORT LINKED AS=SHOWVALUEFROM\n", "MAIN FORM TOP {10} LEFT {20} HEIGHT {300} WIDTH {400}\n",
          "IMPORT USING=PHYSICALORDER\n", "DON'T REMIND ON INSTALL\n", "MINIMIZE TO SYSTEM TRAY\nAUTO SAVE FILES\n",
          "FONT STYLE=BOLD UNDERLINE \n",
          "PLUGIN ACTION1 #2=EXPORT FIELDNAMES PHYSICAL ORDER FILTERED QUOTES SHOWUID {/x/out.csv} \n",
          "PLUGIN ACTION2 #2=IMPORT FIELDNAMES APPENDING {/x/in.csv} \n", "PLUGIN ACTION3 #2=CLOSE FILE\n"}) {
      QVERIFY2(text.find(line) != std::string::npos, line);
    }
    // autoInstallToUser is still false, and an option that is off gets no line, so its keyword
    // must not appear anywhere.
    QVERIFY(text.find("AUTOINSTALL TO USER") == std::string::npos);
  }

  void WrittenFileReadsBackToTheSameState() {
    DesktopState s = Defaults();
    s.prefs.csvSeparator = '|';
    s.prefs.dateFormat = 5;
    s.prefs.timeFormat = 3;
    s.prefs.numericFormat = 1;
    s.prefs.exportLinkedAs = 1;
    s.prefs.showWelcomeScreen = false;
    s.prefs.remindOnInstall = false;
    s.prefs.minimizeToTray = s.prefs.autoInstallToUser = s.prefs.autoSaveFiles = s.prefs.cachePassword = true;
    s.prefs.closeAfterMinutes = 45;
    // Every font field is set, so the font equality below covers them all.
    s.prefs.displayFont = {QStringLiteral("Courier New"), true, true, true, true, 11};
    // This history path contains the keywords "Main Form" and "Auto Save Files"; reading it back
    // must not turn them into flags.
    s.prefs.reopenHistory[0] = QStringLiteral("/data/Main Form of Auto Save Files.pdb");
    // The "é" has to survive formatting and reading unchanged.
    s.prefs.reopenHistory[3] = QStringLiteral("/data/Café.PDB");
    s.exportSettings = {true, true, true, 1};
    s.importSettings = {QStringLiteral("/in/x.csv"), QStringLiteral("Imported"), true, 1};
    s.prefs.plugIns[2].name = QStringLiteral("Nightly export");
    // Code 3 is RUN EXTERNAL, which keeps a command and parameters. The space in "-q now" is
    // carried inside the braces.
    s.prefs.plugIns[2].actions[0] = {3, false, false, false, false, 0, false, QStringLiteral("/bin/run"),
                                     QStringLiteral("-q now"), {}};
    s.prefs.plugIns[2].actions[1] = {4, false, false, false, false, 0, false, {}, {}, QStringLiteral("/o/save.pdb")};
    s.prefs.plugIns[2].actions[2] = {5, false, false, false, false, 0, false, {}, {}, QStringLiteral("/o/load.pdb")};
    s.prefs.plugIns[3].actions[0] = {2, false, true, false, false, 1, false, {}, {}, QStringLiteral("/i/r.csv")};
    s.prefs.plugIns[3].actions[1].code = 6;
    MainFormGeometry g{false, 30, 40, 500, 700};
    MainFormGeometry back;
    bool read = false;
    // The written text goes through the same read and normalise path the program uses. read
    // becomes true only if a position line was found.
    DesktopState r = Read(FormatSettingsFile(s, g), &back, &read);
    QVERIFY(read);
    QCOMPARE(back, g);
    QCOMPARE(r.prefs.csvSeparator, '|');
    QCOMPARE(r.prefs.dateFormat, 5);
    QCOMPARE(r.prefs.timeFormat, 3);
    QCOMPARE(r.prefs.numericFormat, 1);
    QCOMPARE(r.prefs.exportLinkedAs, 1);
    QCOMPARE(r.prefs.showWelcomeScreen, false);
    QCOMPARE(r.prefs.remindOnInstall, false);
    QVERIFY(r.prefs.minimizeToTray && r.prefs.autoInstallToUser && r.prefs.autoSaveFiles && r.prefs.cachePassword);
    QCOMPARE(r.prefs.closeAfterMinutes, 45);
    QVERIFY(r.prefs.displayFont == s.prefs.displayFont);
    QVERIFY(r.prefs.reopenHistory == s.prefs.reopenHistory);
    // The plug-ins are compared whole, so every action field must survive, including the DO
    // NOTHING slots and the default first entry.
    QVERIFY(r.prefs.plugIns == s.prefs.plugIns);
    QCOMPARE(r.exportSettings.useQuotes, true);
    QCOMPARE(r.exportSettings.exportUsing, 1);
    QCOMPARE(r.importSettings.csvFileName, s.importSettings.csvFileName);
    QCOMPARE(r.importSettings.databaseName, s.importSettings.databaseName);
    QCOMPARE(r.importSettings.hasFieldNames, true);
    QCOMPARE(r.importSettings.importUsing, 1);
  }

  // A keyword counts only at the start of its line: paths and names that contain other keywords keep
  // their meaning.
  void KeywordsInsideValuesDoNotCount() {
    // g starts as not maximised with a position. No line begins with MAIN FORM, so read stays
    // false and maximized stays false.
    MainFormGeometry g{false, 1, 2, 300, 400};
    bool read = false;
    DesktopState s = Read(
        "HISTORY FILE #0=/home/u/Main Form MAXIMIZED/Auto Save Files.pdb\n"
        "PLUGIN NAME #2=Use Quotes=FALSE and Minimize To System Tray\n"
        "PLUGIN ACTION1 #2=RUN EXTERNAL {/opt/EXPORT FIELDNAMES/run} {IMPORT }\n",
        &g, &read);
    QCOMPARE(s.prefs.reopenHistory[0], QStringLiteral("/home/u/Main Form MAXIMIZED/Auto Save Files.pdb"));
    QVERIFY(!read);
    QCOMPARE(g.maximized, false);
    QCOMPARE(s.prefs.autoSaveFiles, false);
    QCOMPARE(s.prefs.minimizeToTray, false);
    QCOMPARE(s.prefs.plugIns[1].name, QStringLiteral("Use Quotes=FALSE and Minimize To System Tray"));
    const PlugInAction& a = s.prefs.plugIns[1].actions[0];
    // Code 3 is RUN EXTERNAL. "EXPORT FIELDNAMES" lies inside the command's braces and is not
    // taken as action words.
    QCOMPARE(a.code, 3);
    QCOMPARE(a.command, QStringLiteral("/opt/EXPORT FIELDNAMES/run"));
    // The trailing space inside the parameter braces is kept.
    QCOMPARE(a.parameters, QStringLiteral("IMPORT "));
  }

  void ReaderEdgeCases() {
    // Lower-case keyword and value.
    QCOMPARE(Read("use quotes=false\n").exportSettings.useQuotes, false);
    // "yes" reads as true, so this key accepts a value other than the exact word TRUE.
    QCOMPARE(Read("USE QUOTES=yes\n").exportSettings.useQuotes, true);
    // An empty separator becomes ","; ";" selects SemiColon, "#" Other.
    QCOMPARE(Read("CSV SEPARATOR=\n").prefs.csvSeparator, ',');
    QCOMPARE(Read("CSV SEPARATOR=;\n").prefs.csvSeparator, ';');
    // Font styles are only added.
    DesktopState s = Defaults();
    s.prefs.displayFont.underline = true;
    // ApplySettingsText is called directly, without normalising, on a state whose underline is
    // already set. Underline stays set, which shows the style words only add flags.
    ApplySettingsText("FONT STYLE=BOLD ITALIC \n", s, nullptr, nullptr);
    QVERIFY(s.prefs.displayFont.bold && s.prefs.displayFont.italic && s.prefs.displayFont.underline);
    QVERIFY(!s.prefs.displayFont.strikeOut);
    // History numbers out of range or missing are ignored; plug-in #0 names entry 1.
    s = Read("HISTORY FILE #10=/a\nHISTORY FILE #-1=/b\nHISTORY FILE #9=/c\nPLUGIN NAME #0=First\nPLUGIN NAME #5=X\n");
    QCOMPARE(s.prefs.reopenHistory[9], QStringLiteral("/c"));
    for (int i = 0; i < 9; ++i) QVERIFY(s.prefs.reopenHistory[i].isEmpty());
    QCOMPARE(s.prefs.plugIns[0].name, QStringLiteral("First"));
    // A fourth action and a fifth plug-in are ignored; the default entry stays.
    s = Read("PLUGIN ACTION4 #1=CLOSE FILE\nPLUGIN ACTION1 #5=CLOSE FILE\n");
    // The default first entry keeps code 3 (RUN EXTERNAL), so the ACTION4 line overwrote no slot.
    QCOMPARE(s.prefs.plugIns[0].actions[0].code, 3);
    for (int n = 1; n < 4; ++n) QCOMPARE(s.prefs.plugIns[n].actions[0].code, 0);
    // Malformed numbers read as their leading digits, or 0.
    s = Read("DATE FORMAT=4x\nTIME FORMAT=abc\nCLOSE AFTER MINS NO ACTIVITY=12 min\n");
    QCOMPARE(s.prefs.dateFormat, 4);
    QCOMPARE(s.prefs.timeFormat, 0);
    QCOMPARE(s.prefs.closeAfterMinutes, 12);
    // -1 formats are normalised.
    s = Read("DATE FORMAT=-1\nTIME FORMAT=-1\nNUMERIC FORMAT=-3\n");
    QCOMPARE(s.prefs.dateFormat, 0);
    QCOMPARE(s.prefs.timeFormat, 0);
    QCOMPARE(s.prefs.numericFormat, 0);
    // CR, LF and CR LF all end lines.
    s = Read("DATE FORMAT=2\rTIME FORMAT=3\r\nNUMERIC FORMAT=1\nDON'T REMIND ON INSTALL");
    QCOMPARE(s.prefs.dateFormat, 2);
    QCOMPARE(s.prefs.timeFormat, 3);
    QCOMPARE(s.prefs.numericFormat, 1);
    QCOMPARE(s.prefs.remindOnInstall, false);
    // Section lines and unknown lines do nothing.
    s = Read("[CACHE PASSWORD=TRUE]\nSOMETHING ELSE=1\n");
    QCOMPARE(s.prefs.cachePassword, false);
  }

  // Settings files that cannot be used: read with bounds (no wait on a pipe, no read of a device or of a
  // file larger than a settings file), told with the cause, and kept aside: a damaged one renamed beside
  // with its bytes, a preferences read then giving the defaults; one that cannot be read left as it is
  // and marked not to be written.
  void ASettingsFileThatCannotBeUsedIsToldAndKeptAside() {
    // Every case gets its own file in this folder, and all cases share one registry file.
    QTemporaryDir dir;
    struct Case {
      const char* label;
      std::function<void(const std::string&)> make;
      const char* cause;  // "" for a file that can be used
      bool keptAside;
    };
    auto bytes = [](std::string text) {
      return [text](const std::string& p) {
        QFile f(QString::fromStdString(p));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
      };
    };
    const std::vector<Case> cases = {
        {"fifo", [](const std::string& p) { QCOMPARE(::mkfifo(p.c_str(), 0600), 0); },
         "is not a regular file (a device or a pipe). It is left as it is", false},
        {"devzero", [](const std::string& p) { QCOMPARE(::symlink("/dev/zero", p.c_str()), 0); },
         "is not a regular file (a device or a pipe). It is left as it is", false},
        {"sparse",
         [&](const std::string& p) {
           bytes("DATE FORMAT=2\n")(p);
           // Extending with truncate to 2LL << 30, which is 2,147,483,648 bytes (the size quoted
           // in the message), gives a large file without writing its contents.
           QCOMPARE(::truncate(p.c_str(), 2LL << 30), 0);
         },
         "is damaged: it is 2,147,483,648 bytes, larger than such a file can be (1,048,576 bytes). It was kept as ",
         true},
        {"random", bytes(std::string("DATE FORMAT=2\n\x8F\x01\0\xFF garbage", 24)),
         "is damaged: it is no text, a NUL byte stands at line 2, column 3. It was kept as ", true},
        {"empty", bytes(""), "", false},
        {"good", bytes("DATE FORMAT=2\n"), "", false},
    };
    for (const Case& c : cases) {
      const std::string path = dir.filePath(QString::fromLatin1(c.label) + QStringLiteral(".INI")).toStdString();
      c.make(path);
      struct stat before {};
      // lstat records the symlink itself rather than /dev/zero, so the later inode, size and time
      // checks apply to the entry that sits at path.
      QCOMPARE(::lstat(path.c_str(), &before), 0);
      QElapsedTimer timer;
      timer.start();
      // As the program starts: the file is looked at, then read.
      bool writable = false;
      // The returned text is empty for a usable file, and writable reports whether the program may
      // later write to this path.
      const QString told = CheckSettingsFile(QString::fromStdString(path), &writable);
      RegistryStore registry(dir.filePath(QStringLiteral("registry")).toStdString());
      DesktopState state = Defaults();
      // Both damaged files start with "DATE FORMAT=2", so a date format that stays at its default
      // shows that none of their lines was taken.
      ReadSettingsFile(QString::fromStdString(path), registry, state, nullptr, nullptr);
      // Opening a FIFO for reading blocks until a writer appears, so finishing within 10 seconds
      // shows the pipe was not opened that way.
      QVERIFY2(timer.elapsed() < 10000, c.label);  // no wait on the pipe
      if (!*c.cause) {
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QVERIFY(writable);
        continue;
      }
      QVERIFY2(told.startsWith(QStringLiteral("The settings file %1 %2").arg(QString::fromStdString(path),
                                                                          QString::fromLatin1(c.cause))),
               qPrintable(told));
      // A file kept aside frees its name and may be written again. A pipe or device is left in
      // place and marked not to be written.
      QCOMPARE(writable, c.keptAside);
      QCOMPARE(state.prefs.dateFormat, Defaults().prefs.dateFormat);  // nothing of it was taken
      struct stat now {};
      if (c.keptAside) {
        QCOMPARE(::lstat((path + ".damaged").c_str(), &now), 0);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
      } else {
        QCOMPARE(::lstat(path.c_str(), &now), 0);
      }
      // The same inode, size and modification time before and after show the file was renamed or
      // left alone, not copied or changed.
      QCOMPARE(now.st_ino, before.st_ino);
      QCOMPARE(now.st_size, before.st_size);
      QCOMPARE(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }

  void MainFormLineAppliesOnlyWithThePosition() {
    MainFormGeometry g;
    bool read = false;
    // A height of 5 is replaced by 480, while top, left and a width of 900 are kept.
    Read("MAIN FORM TOP {10} LEFT {20} HEIGHT {5} WIDTH {900}\n", &g, &read);
    QVERIFY(read);
    QCOMPARE(g, (MainFormGeometry{false, 10, 20, 480, 900}));
    Read("MAIN FORM TOP {10} LEFT {20} HEIGHT {300} WIDTH {0}\n", &g, &read);
    // A width of 0 is replaced by 640.
    QCOMPARE(g.width, 640);
    // The maximised line is matched regardless of case.
    Read("main form maximized\n", &g, &read);
    QVERIFY(g.maximized);
    // Without the position the line changes nothing.
    DesktopState s = Read("MAIN FORM TOP {10} LEFT {20} HEIGHT {5} WIDTH {900}\n", nullptr, nullptr);
    QCOMPARE(FormatSettingsFile(s, MainFormGeometry()), FormatSettingsFile(Defaults(), MainFormGeometry()));
  }

  void PluginActionLines() {
    struct Case {
      const char* line;
      int action;
      int plugIn;
      PlugInAction expected;
    };
    const Case cases[] = {
        {"PLUGIN ACTION2 #3=EXPORT QUOTES SHOWUID {/o/x.csv} ", 1, 2,
         {1, false, false, false, true, 0, true, {}, {}, QStringLiteral("/o/x.csv")}},
        {"plugin action1 #4=import physical order replacing {/i/y.csv}", 0, 3,
         {2, false, true, false, false, 1, false, {}, {}, QStringLiteral("/i/y.csv")}},
        {"PLUGIN ACTION3 #2=IMPORT {/i/z.csv}", 2, 1, {2, false, false, false, false, 0, false, {}, {}, QStringLiteral("/i/z.csv")}},
        {"PLUGIN ACTION1 #2=RUN EXTERNAL {/bin/a} {-x {y}", 0, 1,
         {3, false, false, false, false, 0, false, QStringLiteral("/bin/a"), QStringLiteral("-x {y"), {}}},
        {"PLUGIN ACTION1 #2=SAVE CURRENT FILE {/s.pdb}", 0, 1, {4, false, false, false, false, 0, false, {}, {}, QStringLiteral("/s.pdb")}},
        {"PLUGIN ACTION1 #2=RELOAD FILE", 0, 1, {6, false, false, false, false, 0, false, {}, {}, {}}},
    };
    for (const Case& c : cases) {
      // Each case starts from a fresh Preferences object, so only the parsed line sets the
      // expected action.
      Preferences p;
      ParsePluginAction(c.line, c.action, p);
      QVERIFY2(p.plugIns[c.plugIn].actions[c.action] == c.expected, c.line);
    }
    // An unknown word leaves the action as it was; a line without "#" is ignored.
    Preferences p;
    // Code 6 (RELOAD FILE) is set first, so an unchanged code shows that neither line that follows
    // wrote anything.
    p.plugIns[0].actions[0].code = 6;
    ParsePluginAction("PLUGIN ACTION1 #1=JUMP AROUND", 0, p);
    ParsePluginAction("PLUGIN ACTION1=CLOSE FILE", 0, p);
    QCOMPARE(p.plugIns[0].actions[0].code, 6);
  }

  void CheckIntervalsInTheRegistry() {
    QTemporaryDir dir;
    RegistryStore store(dir.filePath(QStringLiteral("registry")).toStdString());
    Preferences p;
    // An empty registry gives the default indexes, which are written back as day counts.
    ReadCheckIntervals(store, p);
    QCOMPARE(p.updateCheckInterval, 2);  // "Every 3 Days"
    QCOMPARE(p.newsCheckInterval, 3);    // "Every 7 Days"
    QVERIFY(WriteCheckIntervals(store, p));
    std::string value;
    QVERIFY(store.ReadString(kDesktopRegistryKey, "UpdateCheckDays", value));
    QCOMPARE(value, std::string("3"));
    QVERIFY(store.ReadString(kDesktopRegistryKey, "NewsCheckDays", value));
    QCOMPARE(value, std::string("7"));
    const struct {
      const char* text;
      int update, news;
    } cases[] = {{"1", 0, 0}, {"2", 1, 1}, {"3", 2, 2}, {"7", 3, 3}, {"31", 4, 4}, {"-1", 5, 5}, {"5", 2, 3}, {"x", 2, 3}};
    for (const auto& c : cases) {
      QCOMPARE(UpdateIntervalFromRegistry(c.text, true), c.update);
      QCOMPARE(NewsIntervalFromRegistry(c.text, true), c.news);
    }
    // IntervalRegistryText reverses the mapping, so each of the six indexes survives a round trip.
    for (int i = 0; i < 6; ++i) QCOMPARE(UpdateIntervalFromRegistry(IntervalRegistryText(i), true), i);
  }

  void FileIsWindows1252() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CD.INI"));
    DesktopState s = Defaults();
    s.prefs.reopenHistory[0] = QStringLiteral("/d/Café.pdb");
    QVERIFY(WriteSettingsFile(path, s, MainFormGeometry()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // In Windows-1252 "é" is the single byte 0xE9, not the two bytes UTF-8 would use.
    QVERIFY(bytes.contains(QByteArray("HISTORY FILE #0=/d/Caf\xE9.pdb\n")));
    // A folder that cannot be made: nothing is written, no failure shown.
    QVERIFY(!WriteSettingsFile(QStringLiteral("/proc/no/such/CD.INI"), s, MainFormGeometry()));
  }

  void DialogRoundTripKeepsEveryControl() {
    ScriptedDesktop desktop;
    RegistryStore store(desktop.registryFile);
    DesktopState s = Defaults();
    s.prefs.autoSaveFiles = s.prefs.minimizeToTray = true;
    s.prefs.showWelcomeScreen = false;
    s.prefs.updateCheckInterval = 4;
    s.prefs.newsCheckInterval = 5;
    s.prefs.dateFormat = 6;
    s.prefs.timeFormat = 4;
    s.prefs.numericFormat = 1;
    // "#" is not the character of any fixed button, so the dialog selects Other (id 4) and shows
    // the field.
    s.prefs.csvSeparator = '#';
    s.prefs.exportLinkedAs = 1;
    s.prefs.cachePassword = true;
    s.prefs.closeAfterMinutes = 360;
    s.prefs.plugIns[3].name = QStringLiteral("Mine");
    TPreferences dialog(desktop.services, store, s);
    dialog.LoadFrom(s);
    QVERIFY(!dialog.CSVSeparator->isHidden());
    QCOMPARE(dialog.CSVSeparatorButtons->checkedId(), 4);
    DesktopState back = Defaults();
    dialog.StoreTo(back);
    // The plug-ins are copied over before comparing, so the two texts can differ only in what
    // StoreTo fills in.
    back.prefs.plugIns = s.prefs.plugIns;
    const std::string written = FormatSettingsFile(back, MainFormGeometry());
    // Identical texts show that every control carried its value through LoadFrom and StoreTo.
    QCOMPARE(written, FormatSettingsFile(s, MainFormGeometry()));
    DesktopState again = Read(written);
    dialog.LoadFrom(again);
    QCOMPARE(dialog.AutoSaveFiles->isChecked(), true);
    QCOMPARE(dialog.ShowWelcomeScreenAtStartup->isChecked(), false);
    QCOMPARE(dialog.DateFormat->currentIndex(), 6);
    QCOMPARE(dialog.TimeFormat->currentIndex(), 4);
    QCOMPARE(dialog.NumericFormat->currentIndex(), 1);
    QCOMPARE(dialog.ExportLinkedAsButtons->checkedId(), 1);
    QCOMPARE(dialog.AutoCloseAllDBs->isChecked(), true);
    // The minutes value is shown as combo text, here 360.
    QCOMPARE(dialog.MinsNoActivity->currentText(), QStringLiteral("360"));
    QCOMPARE(again.prefs.plugIns[3].name, QStringLiteral("Mine"));

    // The separator buttons put their character into the field and hide it; Other shows it.
    dialog.CSVSeparatorButtons->button(1)->click();
    QCOMPARE(dialog.CSVSeparator->text(), QStringLiteral(";"));
    QVERIFY(dialog.CSVSeparator->isHidden());
    dialog.CSVSeparatorButtons->button(3)->click();
    QCOMPARE(dialog.CSVSeparator->text(), QStringLiteral("\t"));
    dialog.CSVSeparatorButtons->button(4)->click();
    QVERIFY(!dialog.CSVSeparator->isHidden());
    QCOMPARE(dialog.CSVSeparator->text(), QStringLiteral("\t"));

    // OK writes both intervals (kept in the registry, not in the file) into the registry.
    dialog.ProgramUpdates->setCurrentIndex(4);
    dialog.NewsUpdates->setCurrentIndex(5);
    dialog.OKClick();
    QCOMPARE(dialog.result(), 1);
    std::string value;
    QVERIFY(store.ReadString(kDesktopRegistryKey, "UpdateCheckDays", value));
    QCOMPARE(value, std::string("31"));
    QVERIFY(store.ReadString(kDesktopRegistryKey, "NewsCheckDays", value));
    QCOMPARE(value, std::string("-1"));
    desktop.Verify();
  }
};

QTEST_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
