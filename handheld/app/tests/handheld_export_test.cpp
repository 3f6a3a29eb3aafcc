// Records as text on the handheld: the block layout with linked records indented beneath their parent,
// cycles of links, the Save As dialog and its path limit, and printing through the print program with
// each outcome's message (a scripted program, and the print program built with CorvalinSP writing a PDF
// that pdftotext reads back).
#include <QApplication>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "faulty_file_system.h"
#include "record_image.h"
#include "handheld_test_case.h"
#include "qtest_sets.h"
#include "scripted_handheld_services.h"
#include "handheld_test_databases.h"
#include "text_export.h"

namespace fs = std::filesystem;
using namespace corvalin;
using namespace corvalin::handheld;

namespace {

// Scripted services whose print program is a script too: it records the call and the print file's
// text, and answers with a start error (0: started) and an exit code.
class PrintingServices : public ScriptedServices {
 public:
  int startError = 0;
  int exitCode = 0;
  bool real = false;
  QString program, commandLine;
  QStringList environment;
  std::string printed;
  std::string printFile;
  int RunProgramAndWait(const QString& p, const QString& line, const QStringList& env, int* code) override {
    program = p;
    commandLine = line;
    environment = env;
    std::ifstream in(printFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    printed = text.str();
    if (real) return HandheldServices::RunProgramAndWait(p, line, env, code);
    if (startError == 0) *code = exitCode;
    return startError;
  }
};

const std::string kDashes = std::string(40, '-') + "\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class HandheldExportTest : public HandheldTestCase<PrintingServices> {
  Q_OBJECT

 private:
  fs::path PrintFile() const { return scratch_ / "device" / "My Documents" / "cvprnttemp.txt"; }

  // Parents (Name, Kids: Link into Kids by its field 1, Age, a hidden note) and Kids (Kid, the hidden
  // Linked parent number); Ann has two kids, Bob one, and a Kid of nobody.
  void MakeFamily() {
    MakeDatabase(Docs() / "Parents.pdb", "Parents",
                 {{0, kFieldText, "Name"}, {1, kFieldLink, "Kids", true, "Kids", 1}, {2, kFieldInteger, "Age"},
                  {3, kFieldText, "Secret", false}},
                 {{"Ann", "1", "41", "hidden"}, {"Bob", "2", "39", "hidden"}, {"", "3", "0", ""}});
    MakeDatabase(Docs() / "KidFile.pdb", "Kids", {{0, kFieldText, "Kid"}, {1, kFieldLinked, "Parent", false}},
                 {{"Kim", "1"}, {"Lee", "2"}, {"Max", "1"}, {"Ned", "9"}});
  }
  void OpenCurrent(const fs::path& path, int32_t record) {
    QCOMPARE(app_->OpenDatabaseFile(path.string()), 1);
    app_->CurrentDatabase()->CreateFilterTable();
    app_->State().CurrentRecord = record;
  }

 private slots:
  void init() {
    MakeScratch("cvsp-export");
    NewApp();
    services_->printFile = PrintFile().string();
    fs::create_directories(Docs());
  }
  void cleanup() { RemoveScratch(); }

  // The Link field's records follow at its place, each its own block three blanks in; hidden fields
  // and the link itself write no line; empty values still write their names.
  void blocksFollowLinksIndented() {
    MakeFamily();
    OpenCurrent(Docs() / "Parents.pdb", 0);
    QCOMPARE(RecordsText(*app_, false),
             "Name: Ann\n"
             "   Kid: Kim\n" + kDashes + "   Kid: Max\n" + kDashes + "Age: 41\n" + kDashes);
    QCOMPARE(RecordsText(*app_, true),
             "Name: Ann\n   Kid: Kim\n" + kDashes + "   Kid: Max\n" + kDashes + "Age: 41\n" + kDashes +
                 "Name: Bob\n   Kid: Lee\n" + kDashes + "Age: 39\n" + kDashes + "Name: \nAge: 0\n" + kDashes);
    // The linked database was opened for the export and is closed again; nothing was changed in it.
    QVERIFY(services_->messages.empty());
  }

  // A database linked to itself in a ring (A -> B -> A) ends at the record met again.
  void aRingOfLinksEnds() {
    MakeDatabase(Docs() / "Ring.pdb", "Ring",
                 {{0, kFieldText, "Node"}, {1, kFieldLink, "Next", true, "Ring", 2}, {2, kFieldLinked, "Prev", false}},
                 {{"A", "1", "2"}, {"B", "2", "1"}});
    OpenCurrent(Docs() / "Ring.pdb", 0);
    QCOMPARE(RecordsText(*app_, false), "Node: A\n   Node: B\n" + kDashes + kDashes);
    // Both records of the filter: each with the other beneath it.
    QCOMPARE(RecordsText(*app_, true),
             "Node: A\n   Node: B\n" + kDashes + kDashes + "Node: B\n   Node: A\n" + kDashes + kDashes);
  }

  // A Link to a database that is not there: the message, and the other lines are written.
  void aMissingLinkedDatabaseIsReported() {
    MakeFamily();
    fs::remove(Docs() / "KidFile.pdb");
    OpenCurrent(Docs() / "Parents.pdb", 1);
    QCOMPARE(RecordsText(*app_, false), "Name: Bob\nAge: 39\n" + kDashes);
    QCOMPARE(services_->messages, (std::vector<QString>{"ERROR|Linked Database is not present in this folder!"}));
  }

  // Save As: folders browsed from "\", Reset, Finish writing nothing, the path limit, Done writing the
  // block text to "<folder>\<name>.txt".
  void saveAsWritesTheChosenFile() {
    MakeFamily();
    OpenCurrent(Docs() / "Parents.pdb", 1);
    fs::create_directories(scratch_ / "device" / "My Documents" / "Exports");

    services_->Queue(161, [](HandheldDialog& d) { d.OnCommand(40035); });
    QCOMPARE(ExportRecordsToFile(*app_, nullptr, false), 2);
    QVERIFY(services_->messages.empty());

    services_->Queue(161, [this](HandheldDialog& d) {
      auto& save = static_cast<SaveAsDialog&>(d);
      QCOMPARE(save.SaveAsFolder(), std::string("\\"));
      QStringList folders;
      for (int k = 0; k < save.List()->count(); ++k) folders << save.List()->item(k)->text();
      QVERIFY(folders.contains("My Documents"));
      save.List()->setCurrentRow(static_cast<int>(folders.indexOf("My Documents")));
      save.OnCommand(1);
      QCOMPARE(save.SaveAsFolder(), std::string("\\My Documents\\"));
      QCOMPARE(save.FolderLabel()->text(), QString("\\My Documents\\"));
      save.OnCommand(1093);  // Reset
      QCOMPARE(save.SaveAsFolder(), std::string("\\"));
      QVERIFY(save.FolderLabel()->text().isEmpty());
      save.List()->setCurrentRow(static_cast<int>(folders.indexOf("My Documents")));
      save.OnCommand(1);
      save.List()->setCurrentRow(0);  // Corvalin, Exports
      save.List()->setCurrentRow(1);
      save.OnCommand(1);
      QCOMPARE(save.SaveAsFolder(), std::string("\\My Documents\\Exports\\"));
      // 259 characters at most: a longer name is refused and the dialog stays.
      save.NameEdit()->setText(QString(259 - 22 - 4 + 1, 'x'));
      save.OnCommand(40028);
      QVERIFY(!save.Ended());
      QCOMPARE(services_->messages.back(), QString("Error|ERROR: The file name is too long."));
      save.NameEdit()->setText(QString(259 - 22 - 4, 'x'));
      save.OnCommand(40028);
      QVERIFY(save.Ended());
      QCOMPARE(save.SaveAsFolder().size(), size_t{259});
    });
    QCOMPARE(ExportRecordsToFile(*app_, nullptr, false), 1);
    QCOMPARE(services_->messages.back(), QString("Update|File Exported OK"));
    const fs::path written = scratch_ / "device" / "My Documents" / "Exports" / (std::string(233, 'x') + ".txt");
    QCOMPARE(ReadFile(written), "Name: Bob\n   Kid: Lee\n" + kDashes + "Age: 39\n" + kDashes);

    // The same name again: the file is replaced only after the question naming it, whose key answer is
    // No; No leaves the screen open and the file as it was.
    {
      std::ofstream(scratch_ / "device" / "My Documents" / "Exports" / "Kept.txt") << "kept";
      const fs::path kept = scratch_ / "device" / "My Documents" / "Exports" / "Kept.txt";
      for (const bool yes : {false, true}) {
        services_->answers = {yes};
        services_->Queue(161, [yes](HandheldDialog& d) {
          auto& save = static_cast<SaveAsDialog&>(d);
          save.OnCommand(1093);
          for (const char* folder : {"My Documents", "Exports"}) {
            for (int k = 0; k < save.List()->count(); ++k)
              if (save.List()->item(k)->text() == folder) save.List()->setCurrentRow(k);
            save.OnCommand(1);
          }
          save.NameEdit()->setText("Kept");
          save.OnCommand(40028);
          QCOMPARE(save.Ended(), yes);
          if (!yes) save.OnCommand(2);
        });
        QCOMPARE(ExportRecordsToFile(*app_, nullptr, false), yes ? 1 : 2);
        QCOMPARE(services_->questions.back(),
                 QString("Replace?|The file \\My Documents\\Exports\\Kept.txt already exists.  Replace it?  What it "
                         "holds is lost."));
        QVERIFY(services_->defaults.back() == QuestionDefault::No);
        QCOMPARE(ReadFile(kept), yes ? "Name: Bob\n   Kid: Lee\n" + kDashes + "Age: 39\n" + kDashes : std::string("kept"));
      }
    }

    // A file that cannot be written (its folder is not there): named, with the system's cause.
    services_->Queue(161, [](HandheldDialog& d) {
      auto& save = static_cast<SaveAsDialog&>(d);
      save.NameEdit()->setText("nowhere\\sub");
      save.OnCommand(40028);
    });
    QCOMPARE(ExportRecordsToFile(*app_, nullptr, true), 1);
    QCOMPARE(services_->messages.back(),
             QString("Error|The file \\nowhere\\sub.txt could not be written (%1).").arg(std::strerror(ENOENT)));
    QCOMPARE(services_->waitDepth, 0);
  }

  // An export over a file the user had is written whole beside it and renamed over it: a disk that fails
  // on the way (full, a folder that may not be written, a write error, a failed force) leaves the old
  // text byte for byte and no temporary file, and the message names the file and the system's cause.
  void aFailedExportLeavesTheOldTextAndSaysWhy() {
    MakeFamily();
    OpenCurrent(Docs() / "Parents.pdb", 1);
    const fs::path folder = scratch_ / "device" / "My Documents";
    const fs::path kept = folder / "Kept.txt";
    const std::string old = "the text the user had\r\nsecond line\n";
    struct Case {
      const char* name;
      FileFaultPlan plan;
      int error;
    };
    const Case cases[] = {
        {"full disk", {FileFault::NoSpace, 5, 0, "Kept.txt"}, ENOSPC},
        {"folder may not be written", {FileFault::OpenForWriting, 0, 0, "Kept.txt"}, EACCES},
        {"write error", {FileFault::WriteAtByte, 0, EIO, "Kept.txt"}, EIO},
        {"force fails", {FileFault::SyncFile, 0, 0, "Kept.txt"}, EIO},
    };
    for (const Case& c : cases) {
      std::ofstream(kept, std::ios::binary) << old;
      services_->answers = {true};  // Replace? Yes
      services_->Queue(161, [](HandheldDialog& d) {
        auto& save = static_cast<SaveAsDialog&>(d);
        save.OnCommand(1093);
        for (int k = 0; k < save.List()->count(); ++k)
          if (save.List()->item(k)->text() == "My Documents") save.List()->setCurrentRow(k);
        save.OnCommand(1);
        save.NameEdit()->setText("Kept");
        save.OnCommand(40028);
      });
      FaultyFileSystem disk;
      disk.Plan(c.plan);
      QVERIFY(SetEngineFileSystem(&disk));
      const int result = ExportRecordsToFile(*app_, nullptr, true);
      SetEngineFileSystem(nullptr);
      QVERIFY2(disk.FaultsInjected() > 0, c.name);
      QCOMPARE(result, 1);
      QCOMPARE(services_->messages.back(),
               QString("Error|The file \\My Documents\\Kept.txt could not be written (%1).").arg(std::strerror(c.error)));
      QVERIFY2(ReadFile(kept) == old, c.name);
      for (const auto& entry : fs::directory_iterator(folder))
        QVERIFY2(entry.path().extension() != ".tmp", entry.path().c_str());
    }
    // The print file that cannot be written: named with the cause, and no print program started.
    FaultyFileSystem disk;
    disk.Plan({FileFault::OpenForWriting, 0, 0, "cvprnttemp"});
    QVERIFY(SetEngineFileSystem(&disk));
    PrintRecords(*app_, false);
    SetEngineFileSystem(nullptr);
    QCOMPARE(services_->messages.back(),
             QString("Error|The print file \\My Documents\\cvprnttemp.txt could not be written (%1).")
                 .arg(std::strerror(EACCES)));
    QVERIFY(services_->program.isEmpty());
    QVERIFY(!fs::exists(PrintFile()));
  }

  // The print program found under the first installed key is started with the print file's device path;
  // its exit code and a failed start give their messages; the print file is gone afterwards in every case.
  void printOutcomesGiveTheirMessages() {
    MakeFamily();
    OpenCurrent(Docs() / "Parents.pdb", 1);
    RegistryStore& registry = app_->Settings().Store();
    const std::string expected = "Name: Bob\n   Kid: Lee\n" + kDashes + "Age: 39\n" + kDashes;

    // None installed.
    PrintRecords(*app_, false);
    QCOMPARE(services_->messages,
             (std::vector<QString>{"ERROR|Unable to call printer driver.  Please check to see if either PrintBoy CE "
                                   "or PrintPocketCE is properly installed.",
                                   "ERROR|File not found"}));
    QVERIFY(services_->program.isEmpty());
    QVERIFY(!fs::exists(PrintFile()));

    registry.WriteString(kPrintProgramKeys[1].key, "InstallDir", "/opt/pb");
    registry.WriteString(kPrintProgramKeys[2].key, "InstallDir", "/opt/ppce");
    struct Case {
      int startError;
      int exitCode;
      const char* message;  // empty: none
    } cases[] = {
        {0, 0, "Update|Data Printed OK"},
        {0, 63, ""},
        {0, 5, "Update|There was a problem printing to the printer driver"},
        {1, 0, "ERROR|Invalid Function."},
        {2, 0, "ERROR|File not found"},
        {63, 0, "ERROR|Print Cancelled"},
        {995, 0, "ERROR|Op Aborted."},
        {1460, 0, "ERROR|Error #: 1460"},
    };
    for (const Case& c : cases) {
      services_->messages.clear();
      services_->startError = c.startError;
      services_->exitCode = c.exitCode;
      PrintRecords(*app_, false);
      QCOMPARE(services_->program, QString("/opt/pb/PrintBoy CE"));
      QCOMPARE(services_->commandLine, QString("/E /F \"\\My Documents\\cvprnttemp.txt\""));
      QCOMPARE(services_->environment,
               QStringList{"CORVALIN_DEVICE_ROOT=" + QString::fromStdString((scratch_ / "device").string())});
      QCOMPARE(services_->printed, expected);
      std::vector<QString> messages;
      if (c.startError != 0)
        messages.push_back("ERROR|Unable to call printer driver.  Please check to see if either PrintBoy CE or "
                           "PrintPocketCE is properly installed.");
      if (*c.message) messages.push_back(c.message);
      QCOMPARE(services_->messages, messages);
      QVERIFY(!fs::exists(PrintFile()));
    }
    QCOMPARE(services_->waitDepth, 0);
  }

  // The print program built with CorvalinSP, registered by the set-up's step, prints the print file
  // into the PDF of CORVALIN_PRINT_TO_PDF; its text is the export's text.
  void theBuiltPrintProgramWritesThePdf() {
    const char* helper = std::getenv("CORVALIN_PRINT_PROGRAM");
    if (!helper || !*helper) QSKIP("CORVALIN_PRINT_PROGRAM is not set");
    MakeFamily();
    OpenCurrent(Docs() / "Parents.pdb", 0);
    RegisterPrintHelper(app_->Settings().Store(), fs::path(helper).parent_path().string());
    std::string found;
    QVERIFY(FindPrintProgram(app_->Settings().Store(), &found));
    QCOMPARE(found, std::string(helper));
    const fs::path pdf = scratch_ / "printed.pdf";
    qputenv("CORVALIN_PRINT_TO_PDF", QByteArray::fromStdString(pdf.string()));
    services_->real = true;
    PrintRecords(*app_, true);
    qunsetenv("CORVALIN_PRINT_TO_PDF");
    QCOMPARE(services_->messages, (std::vector<QString>{"Update|Data Printed OK"}));
    QVERIFY(fs::exists(pdf));
    QProcess text;
    text.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    QVERIFY(text.waitForFinished(60000));
    QString out = QString::fromUtf8(text.readAllStandardOutput());
    out.remove('\f');
    QStringList lines = out.split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
    QStringList expected = QString::fromStdString(services_->printed).split('\n');
    while (!expected.isEmpty() && expected.back().isEmpty()) expected.removeLast();
    for (QString& line : lines) line = line.trimmed();
    for (QString& line : expected) line = line.trimmed();
    QCOMPARE(lines, expected);
    QVERIFY(!fs::exists(PrintFile()));
  }

  // The print program reads the print file through one bounded read: a named pipe or a file larger than
  // a print file can be ends it at once with exit code 2 and the sentence naming the file.
  void thePrintProgramRefusesAFileThatIsNoPrintFile() {
    const char* helper = std::getenv("CORVALIN_PRINT_PROGRAM");
    if (!helper || !*helper) QSKIP("CORVALIN_PRINT_PROGRAM is not set");
    const fs::path file = PrintFile();
    fs::create_directories(file.parent_path());
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QCOMPARE(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file (a device or a pipe)."},
        {[&] {
           std::ofstream(file, std::ios::binary) << "Name: Ann\n";
           fs::resize_file(file, (64u << 20) + 1);  // sparse: nothing more written
         },
         "is 67,108,865 bytes, larger than such a file can be (67,108,864 bytes)."},
    };
    for (const auto& [make, cause] : cases) {
      fs::remove(file);
      make();
      QProcess print;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("CORVALIN_DEVICE_ROOT", QString::fromStdString((scratch_ / "device").string()));
      env.insert("CORVALIN_PRINT_TO_PDF", QString::fromStdString((scratch_ / "refused.pdf").string()));
      print.setProcessEnvironment(env);
      print.start(QString::fromUtf8(helper), {"/E", "/F", "\\My Documents\\cvprnttemp.txt"});
      QVERIFY(print.waitForFinished(30000));
      QCOMPARE(print.exitCode(), 2);
      const QString said = QString::fromLocal8Bit(print.readAllStandardError());
      QVERIFY2(said.contains(QString::fromStdString("The print file " + file.string() + " " + cause)), qPrintable(said));
      QVERIFY(!fs::exists(scratch_ / "refused.pdf"));
    }
    fs::remove(file);
  }
};

CORVALIN_QTEST_SET(HandheldExportTest, "handheld_export_test")
#include "handheld_export_test.moc"
