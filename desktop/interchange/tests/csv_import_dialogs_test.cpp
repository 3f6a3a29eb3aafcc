// File > Import of CSV files through the main window: the dialogs' checks, a new database from a file in
// a new window, replacing and appending with record ids, the access refusals, pictures read back from the
// export's bitmaps, and the field mapping dialog with its ".MAP" files.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <sys/stat.h>
#include <vector>

#include "command_line_runner.h"
#include "gated_hand.h"
#include "internal/field_bytes.h"
#include "corvalin_pdb.h"
#include "csv_desktop_fixture.h"
#include "csv_export.h"
#include "csv_import_dialogs.h"
#include "csv_interchange.h"
#include "database_messages.h"
#include "database_files.h"
#include "db_list_view.h"
#include "display_text.h"
#include "faulty_file_system.h"
#include "engine_context.h"
#include "field_values.h"
#include "gated_disk.h"
#include "image_bits.h"
#include "import_mapping.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "progress_form.h"
#include "record_actions.h"
#include "record_entry.h"
#include "record_image.h"
#include "scripted_services.h"
#include "security.h"
#include "stub_neighbours.h"

using namespace corvalin;
using csv_fixture::ReadAll;

namespace {

const QString kDenied = QStringLiteral("Sorry, You do Not have Security Access to Perform this Operation!");

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// "Stock": Name (Text), Qty (Integer), Pic (Image), Done (Check-Box), with record ids; with qtyFirst the
// field order shows Qty before Name.
void MakeStock(const QString& path, int accessDenied = -1, bool qtyFirst = false) {
  CorvalinPDB db;
  db.SetName("Stock");
  db.SetDefaultLayout();
  db.Layout().SetRecordHeadersOn(1);
  const struct {
    int type;
    const char* name;
  } fields[] = {{kFieldText, "Name"}, {kFieldInteger, "Qty"}, {kFieldImage, "Pic"}, {kFieldCheckBox, "Done"}};
  for (int j = 0; j < 4; ++j) {
    db.Layout().SetFieldType(j, fields[j].type);
    EditLayout(db, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", fields[j].name); });
  }
  std::vector<uint8_t> picture(kImageValueSize, 0);
  for (int x = 0; x < 50; ++x) SetImagePixel(picture.data(), x, 20, true);
  const struct {
    const char *name, *qty, *done;
    bool pic;
  } rows[] = {{"Ann", "3", "TRUE", true}, {"Bob", "5", "FALSE", false}};
  for (const auto& r : rows) {
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    SetFieldFromText(db, 0, r.name, nullptr, buffer.data());
    SetFieldFromText(db, 1, r.qty, nullptr, buffer.data());
    SetFieldFromText(db, 3, r.done, nullptr, buffer.data());
    if (r.pic) SetFieldValue(2, picture.data(), buffer.data(), db);
    QCOMPARE(db.AddRecordEx(buffer.data(), 1), 1);
  }
  EditLayout(db, [&](auto& layout) {
    if (accessDenied >= 0) SetAccessLevel(&layout, accessDenied, kAccessNone);
    if (qtyFirst) std::swap(layout.fieldOrder[0], layout.fieldOrder[1]);
  });
  db.SetFilePath(QFile::encodeName(path).constData());
  QVERIFY(db.Save().ok);
}

struct Desktop : csv_fixture::CsvDesktop {
  // Expects "Import Data" answered with the mode, then "Import File Information" with the file.
  void ExpectImport(int mode, const QString& csv, int order = 0) {
    scripted.dialogs.Expect(QStringLiteral("TImportData"), [mode](QDialog& dialog) {
      auto& form = static_cast<TImportData&>(dialog);
      QCOMPARE(form.windowTitle(), QStringLiteral("Import Data"));
      form.SetMode(mode);
      form.OKButtonClick();
    });
    scripted.dialogs.Expect(QStringLiteral("TImportSelectFile"), [csv, mode, order](QDialog& dialog) {
      auto& form = static_cast<TImportSelectFile&>(dialog);
      QCOMPARE(form.DatabaseName->isVisibleTo(&form), mode == kImportNewDatabase);
      form.CSVFileName->setText(csv);
      form.HasFieldNames->setChecked(true);
      form.ImportUsing->button(order)->setChecked(true);
      form.ImportButtonClick();
    });
  }
  TDBListView* Active() { return RecordActions::GetActiveListWindow(*main); }
  // The question before the records of the database at `path` are replaced, answered.
  void ExpectReplaceQuestion(const QString& path, const QString& csv, int answer) {
    scripted.messages.Expect(QStringLiteral("Every record of the database %1 will be deleted and replaced by the "
                                            "records of %2.  Continue?")
                                 .arg(path, csv),
                             QStringLiteral("QUESTION"), answer);
  }
};

// The records' images in order, with their changed marks.
QList<QByteArray> Images(const CorvalinPDB& db) {
  QList<QByteArray> images;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    images << QByteArray(reinterpret_cast<const char*>(image), int(size)) +
                  QByteArray::number(db.GetRecordEntry(i)->attributes);
  }
  return images;
}

QStringList Column(CorvalinPDB* db, int field) {
  QStringList values;
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    char text[300] = {};
    GetFieldText(*db, i, field, text, sizeof text, 0);
    values << QString::fromLatin1(text);
  }
  return values;
}

}  // namespace

class CsvImportDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void NewDatabaseFromFile();
  void ReplaceAndAppendWithRecordIds();
  void ReplaceAsksAndCancelKeepsTheDatabase();
  void AccessRefusalsImportNothing();
  void MappingDialog();
  void MappingFiles();
  void CheckedMappingFiles();
  void PhysicalOrderThroughTheSeam();
  void AValueItsFieldCannotHoldIsNamed();
  void CharacterSetFoundOrChosen();
  void WindowAnswersWhileTheFileIsRead();
  void ConversionWindowAnswersWhileTheDiskIsHeld();
};

// Without a window only the file dialog runs, with the name: it asks for a file and a name, then the file
// becomes a new database "Untitled*" in a new window, its fields named by the first line.
void CsvImportDialogsTest::NewDatabaseFromFile() {
  Desktop d;
  const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
  WriteFile(csv, "Name,Note\r\nAnn,\"two\r\nlines\"\r\nBob,x\r\n");
  d.scripted.dialogs.Expect(QStringLiteral("TImportSelectFile"), [&](QDialog& dialog) {
    auto& form = static_cast<TImportSelectFile&>(dialog);
    QCOMPARE(form.windowTitle(), QStringLiteral("Import File Information"));
    QVERIFY(form.DatabaseName->isVisibleTo(&form));
    QCOMPARE(form.DatabaseName->maxLength(), 19);
    // The messages say the fields are "above": the name stands at the top, the file under it, both above
    // the Import button.
    form.layout()->activate();
    const auto top = [&form](QWidget* w) { return w->mapTo(&form, QPoint(0, 0)).y(); };
    QVERIFY(top(form.DatabaseName) < top(form.CSVFileName));
    QVERIFY(top(form.CSVFileName) < top(form.ImportButton));
    form.CSVFileName->setText(d.scripted.Path(QStringLiteral("missing.csv")));
    d.scripted.messages.Expect(QStringLiteral("You must select a valid CSV file name above!"), QStringLiteral("Error"));
    form.ImportButtonClick();
    QCOMPARE(form.result(), int(kModalNone));
    form.CSVFileName->setText(csv);
    form.DatabaseName->clear();
    d.scripted.messages.Expect(QStringLiteral("You must first enter a database name above!"), QStringLiteral("Error"));
    form.ImportButtonClick();
    QCOMPARE(form.result(), int(kModalNone));
    form.DatabaseName->setText(QStringLiteral("People"));
    form.HasFieldNames->setChecked(true);
    form.ImportButtonClick();
  });
  d.main->FileImportExecute();
  d.scripted.Verify();
  TDBListView* w = d.Active();
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  QCOMPARE(QString::fromLatin1(db->GetName()), QStringLiteral("People"));
  QCOMPARE(QString::fromLatin1(db->GetFilePath()), QStringLiteral("Untitled*"));
  QCOMPARE(QString::fromLatin1(db->GetInfo().fields[0].name), QStringLiteral("Name"));
  QCOMPARE(db->GetInfo().fields[1].type, int(kFieldText));
  QCOMPARE(Column(db, 0), (QStringList{"Ann", "Bob"}));
  QCOMPARE(Column(db, 1), (QStringList{"two\nlines", "x"}));
  QCOMPARE(d.main->State().importSettings.databaseName, QStringLiteral("People"));
}

// Export with ids -> replace -> export gives the same bytes (the picture read back from its bitmap);
// append replaces the records whose id it knows and adds the others.
void CsvImportDialogsTest::ReplaceAndAppendWithRecordIds() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  const QByteArray first = QFile::encodeName(d.scripted.Path(QStringLiteral("first.csv")));
  QCOMPARE(ExportCsv(*db, first.constData(),
                     {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true}), 1);
  d.ExpectImport(kImportReplace, QFile::decodeName(first), 1);
  d.ExpectReplaceQuestion(path, QFile::decodeName(first), kAnswerYes);
  d.main->FileImportExecute();
  d.scripted.Verify();
  QCOMPARE(db->GetRecordCount(), 2u);
  const QByteArray second = QFile::encodeName(d.scripted.Path(QStringLiteral("second.csv")));
  QCOMPARE(ExportCsv(*db, second.constData(),
                     {.fieldNames = true, .physicalOrder = true, .recordIdColumn = true, .quiet = true}), 1);
  QByteArray expected = ReadAll(QFile::decodeName(first));
  expected.replace("first_", "second_");  // the bitmap's name follows the output's
  QCOMPARE(ReadAll(QFile::decodeName(second)), expected);

  // Append: Bob's line changed, a line without a known id added.
  QList<QByteArray> lines = ReadAll(QFile::decodeName(first)).split('\n');
  QByteArray changed = lines[0] + '\n' + lines[2].replace("Bob,5", "Bobby,6") + "\nCy,9,,1,\"0000000000000000, 1, 1\"\r\n";
  const QString third = d.scripted.Path(QStringLiteral("third.csv"));
  WriteFile(third, changed);
  d.ExpectImport(kImportAppend, third, 1);
  d.main->FileImportExecute();
  d.scripted.Verify();
  QCOMPARE(Column(db, 0), (QStringList{"Ann", "Bobby", "Cy"}));
  QCOMPARE(Column(db, 1), (QStringList{"3", "6", "9"}));
  QCOMPARE(Column(db, 3), (QStringList{"1", "0", "1"}));
  // A silent import (SILENTMODE) leaves the window's database as quiet as it was, so that the window's
  // later recalculations show their progress.
  CsvImportRequest silent;
  silent.csvPath = third;
  silent.order = kCsvPhysicalOrder;
  silent.mode = kImportAppend;
  silent.hasFieldNames = true;
  silent.silent = true;
  QCOMPARE(ImportCsvFileInto(*d.main, d.stubs.Neighbours(), w, silent), 1);
  QCOMPARE(db->IsQuiet(), 0);
}

// Replacing the records asks first: Return, Escape and No keep them. Cancel in the progress window, of a
// replace or an append, puts the database back as it was: its records (images, ids and changed marks),
// popup items, layout and changed mark; what is saved afterwards is the file as it was.
void CsvImportDialogsTest::ReplaceAsksAndCancelKeepsTheDatabase() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
  WriteFile(csv, "Name,Qty\r\nZed,1\r\nYan,2\r\nXu,3\r\n");
  const QList<QByteArray> images = Images(*db);
  // Record 0's parts an import changes: the field definitions (a new database's layout), the next unique
  // value (a replace starts it again) and the next serial (new records' headers).
  auto layout = [db] {
    const DbInfoRecord& info = db->GetInfo();
    return QByteArray(reinterpret_cast<const char*>(info.fields), sizeof info.fields) +
           QByteArray::number(info.nextUniqueValue) + ' ' + QByteArray::number(info.nextSerial) + ' ' +
           QByteArray::number(info.viewCount);
  };
  const QByteArray info = layout();
  for (int answer : {kPressReturn, kPressEscape, int(kAnswerNo)}) {
    d.ExpectImport(kImportReplace, csv);
    d.ExpectReplaceQuestion(path, csv, answer);
    d.main->FileImportExecute();
    d.scripted.Verify();
    QCOMPARE(d.scripted.messages.shown.back().question, DesktopQuestion::Destroying);
    QCOMPARE(Images(*db), images);
    QCOMPARE(db->IsModified(), 0);
  }
  TProgressForm& progress = d.main->ProgressForm();
  progress.pumpIntervalMs = 0;
  int lets = 0;
  progress.processEvents = [&](QEventLoop::ProcessEventsFlags flags) {
    // The user presses Cancel once the import has begun writing records.
    ++lets;
    if (progress.StatusText().startsWith(QStringLiteral("Writing PDB Record")) && progress.CancelButton->isVisible())
      progress.CancelButton->click();
    QCoreApplication::processEvents(flags);
  };
  for (int mode : {int(kImportReplace), int(kImportAppend)}) {
    lets = 0;
    d.ExpectImport(mode, csv);
    if (mode == kImportReplace) d.ExpectReplaceQuestion(path, csv, kAnswerYes);
    d.scripted.messages.Expect(QStringLiteral("The import was cancelled; the database is as it was."),
                               QStringLiteral("UPDATE"));
    d.main->FileImportExecute();
    d.scripted.Verify();
    QVERIFY(lets >= 3);
    QVERIFY(!progress.isVisible());
    QCOMPARE(Images(*db), images);
    QCOMPARE(layout(), info);
    QCOMPARE(db->IsModified(), 0);
    QCOMPARE(Column(db, 0), (QStringList{"Ann", "Bob"}));
    QCOMPARE(w->StatusText(3), QStringLiteral("2/2"));
  }
  progress.processEvents = nullptr;
  // Saved, the file holds what it held.
  const QByteArray file = ReadAll(path);
  db->SetModified(1);
  QVERIFY(db->Save().ok);
  CorvalinPDB again;
  QVERIFY(OpenPath(again, QFile::encodeName(path).constData(), 0).ok);
  QCOMPARE(again.GetRecordCount(), 2u);
  QCOMPARE(Column(&again, 0), (QStringList{"Ann", "Bob"}));
  QCOMPARE(Column(&again, 1), (QStringList{"3", "5"}));
  QCOMPARE(file.size(), ReadAll(path).size());
}

// Replace needs Delete Records, append Add Records; refused, nothing is imported.
void CsvImportDialogsTest::AccessRefusalsImportNothing() {
  for (int denied : {int(kOpDeleteRecords), int(kOpAddRecords)}) {
    Desktop d;
    const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
    MakeStock(path, denied);
    TDBListView* w = d.Open(path);
    QVERIFY(w);
    const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
    WriteFile(csv, "Name,Qty\r\nZed,1\r\n");
    d.ExpectImport(denied == kOpDeleteRecords ? kImportReplace : kImportAppend, csv);
    d.scripted.messages.Expect(kDenied, QStringLiteral("ACCESS DENIED"));
    d.main->FileImportExecute();
    d.scripted.Verify();
    QCOMPARE(Column(w->Database(), 0), (QStringList{"Ann", "Bob"}));
  }
}

// A file of 3 columns maps them to fields 0-2; the arrows move, take out and put back columns.
void CsvImportDialogsTest::MappingDialog() {
  ScriptedDesktop scripted;
  const QString path = scripted.dir.filePath(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  const QString csv = scripted.dir.filePath(QStringLiteral("in.csv"));
  WriteFile(csv, "a,b,c\r\n1,2,3\r\n");
  TImportMapping form(scripted.services);
  form.CSVPath = csv;
  form.DatabasePath = path;
  form.Activate();
  QCOMPARE(form.windowTitle(), QStringLiteral("CSV Import Field Mapping"));
  QCOMPARE(form.Import->count(), 100);
  QCOMPARE(form.RowText(0), QStringLiteral("a     <-->    Name"));
  QCOMPARE(form.RowText(3), QStringLiteral("NO FIELD     <-->    Done"));
  QCOMPARE(form.RowText(4), QStringLiteral("NO FIELD     <-->    Field 5"));
  QCOMPARE(form.Mapping()[2], 2);
  QCOMPARE(form.Mapping()[3], -1);
  form.Import->setCurrentRow(1);
  form.UpClick();
  QCOMPARE(form.Mapping()[0], 1);
  QCOMPARE(form.Mapping()[1], 0);
  QCOMPARE(form.Import->currentRow(), 0);
  QVERIFY(!form.Up->isVisibleTo(&form));
  form.LeftClick();  // column 1 out
  QCOMPARE(form.Mapping()[0], -1);
  QCOMPARE(form.DoNotImport->count(), 1);
  QCOMPARE(form.DoNotImport->item(0)->text(), QStringLiteral("b"));
  form.DoNotImport->setCurrentRow(0);
  QVERIFY(form.Right->isVisibleTo(&form));
  form.RightClick();  // after the last row with a column (row 2)
  QCOMPARE(form.Mapping()[3], 1);
  QCOMPARE(form.DoNotImport->count(), 0);
}

// Saving and loading a mapping; the left list then offers every unused column up to 99. Files of 5
// lines, with numbers out of range or more than 100 lines, and either line end.
void CsvImportDialogsTest::MappingFiles() {
  ScriptedDesktop scripted;
  const QString csv = scripted.dir.filePath(QStringLiteral("in.csv"));
  WriteFile(csv, "a,b,c\r\n");
  TImportMapping form(scripted.services);
  form.CSVPath = csv;
  form.Activate();
  form.Import->setCurrentRow(0);
  form.DownClick();
  const QString map = scripted.dir.filePath(QStringLiteral("m.MAP"));
  scripted.files.saveAnswer = map;
  form.SaveMappingClick();
  QByteArray expected = "1\r\n0\r\n2\r\n";
  for (int k = 3; k < 100; ++k) expected += "-1\r\n";
  QCOMPARE(ReadAll(map), expected);
  form.Activate();
  scripted.files.openAnswer = map;
  form.LoadMappingClick();
  QCOMPARE(form.Mapping()[0], 1);
  QCOMPARE(form.Mapping()[1], 0);
  QCOMPARE(form.DoNotImport->count(), 97);
  QCOMPARE(form.DoNotImport->item(0)->text(), QStringLiteral("NO FIELD"));  // column 3
  // A file the command line would refuse is refused here too, and the mapping shown stays.
  const QString bad = scripted.dir.filePath(QStringLiteral("bad.MAP"));
  WriteFile(bad, "1\r\nsecond\r\n");
  scripted.files.openAnswer = bad;
  scripted.messages.Expect(QStringLiteral("Line 2 of the mapping file %1 is not a column number from -1 to 99.").arg(bad),
                           QStringLiteral("ERROR"));
  form.LoadMappingClick();
  scripted.Verify();
  QCOMPARE(form.Mapping()[0], 1);
  QCOMPARE(form.Mapping()[1], 0);

  // Saving replaces the file whole or not at all: a disk that fails leaves the earlier mapping.
  {
    const QByteArray saved = ReadAll(map);
    FaultyFileSystem faulty;
    faulty.Plan({FileFault::WriteAtByte, 10, 0, ".tmp"});
    ScopedFileSystem scoped(&faulty);
    form.Import->setCurrentRow(0);
    form.DownClick();
    QVERIFY(!WriteMappingFile(map, form.Mapping()));
    QCOMPARE(faulty.FaultsInjected(), 1);
    QCOMPARE(ReadAll(map), saved);
    QCOMPARE(QDir(scripted.dir.path()).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files), QStringList());
  }

  ImportMapping mapping;
  WriteFile(map, "4\n3\r\n2\n1\n0");
  QCOMPARE(ReadMappingFile(map, mapping), 1);
  QCOMPARE((std::vector<int>(mapping.begin(), mapping.begin() + 6)), (std::vector<int>{4, 3, 2, 1, 0, -1}));
  QByteArray many = "150\n-7\nx\n5\n";
  for (int k = 0; k < 120; ++k) many += "9\n";
  WriteFile(map, many);
  QCOMPARE(ReadMappingFile(map, mapping), 1);
  QCOMPARE((std::vector<int>(mapping.begin(), mapping.begin() + 5)), (std::vector<int>{-1, -1, -1, 5, 9}));
  QCOMPARE(mapping[99], 9);
  QCOMPARE(ReadMappingFile(scripted.dir.filePath(QStringLiteral("none.MAP")), mapping), 0);
  QCOMPARE(mapping[0], -1);
  scripted.Verify();
}

// A mapping file for an import nobody watches is refused when any line is not a column number, when it
// has more than 100 entries or imports no column; blank lines leave their entry without a column.
void CsvImportDialogsTest::CheckedMappingFiles() {
  ScriptedDesktop scripted;
  const QString map = scripted.dir.filePath(QStringLiteral("m.MAP"));
  QByteArray hundred;
  std::vector<int> reversed;
  for (int k = 0; k < 100; ++k) {
    hundred += QByteArray::number(99 - k) + "\r\n";
    reversed.push_back(99 - k);
  }
  const struct {
    const char* name;
    QByteArray bytes;
    const char* problem;  // empty: accepted
    std::vector<int> start;
  } cases[] = {
      {"five lines", "4\n3\r\n2\n1\n0", "", {4, 3, 2, 1, 0, -1}},
      {"blank lines and -1", "\n-1\n 2 \n\n\n", "", {-1, -1, 2, -1, -1}},
      {"full table, trailing blank lines", hundred + "\r\n\n", "", reversed},
      {"a word", "0\nname\n", "Line 2 of the mapping file", {}},
      {"out of range", "0\n1\n100\n", "Line 3 of the mapping file", {}},
      {"below -1", "-2\n", "Line 1 of the mapping file", {}},
      {"a number and more", "3x\n", "Line 1 of the mapping file", {}},
      {"101 entries", hundred + "5\n", "more than 100 lines", {}},
      {"no column", "-1\n-1\n", "imports no column", {}},
      {"empty", "", "imports no column", {}},
  };
  for (const auto& c : cases) {
    WriteFile(map, c.bytes);
    ImportMapping mapping;
    mapping.fill(7);
    QString problem;
    const bool read = ReadMappingFileChecked(map, mapping, &problem);
    QVERIFY2(read == !*c.problem, c.name);
    if (read) {
      std::vector<int> expected = c.start;
      expected.resize(kMappingEntries, -1);
      QVERIFY2(std::equal(expected.begin(), expected.end(), mapping.begin()), c.name);
    } else {
      QVERIFY2(problem.contains(QLatin1String(c.problem)) && problem.contains(map), qPrintable(problem));
      QVERIFY2(std::count(mapping.begin(), mapping.end(), -1) == 100, c.name);
    }
  }
  QString problem;
  ImportMapping mapping;
  QVERIFY(!ReadMappingFileChecked(scripted.dir.filePath(QStringLiteral("none.MAP")), mapping, &problem));
  QVERIFY2(problem.contains(QLatin1String("cannot be read")), qPrintable(problem));
  QVERIFY(!ReadMappingFileChecked(scripted.dir.path(), mapping, &problem));  // a folder
}

// The interchange seam imports in physical order when asked, else in the database's field order (here
// Qty before Name).
void CsvImportDialogsTest::PhysicalOrderThroughTheSeam() {
  for (bool physical : {false, true}) {
    Desktop d;
    const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
    MakeStock(path, -1, true);
    TDBListView* w = d.Open(path);
    QVERIFY(w);
    const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
    WriteFile(csv, "A,B\r\n8,7\r\n");
    QCOMPARE(d.stubs.Neighbours().interchange->ImportCsvFile(*d.main, csv, QStringLiteral("Untitled"),
                                                             kImportReplace, true, physical),
             1);
    d.scripted.Verify();
    QCOMPARE(Column(w->Database(), 0), QStringList{physical ? "8" : "7"});
    QCOMPARE(Column(w->Database(), 1), QStringList{physical ? "7" : "8"});
  }
}

// A value its field cannot hold stops the import with a message naming the record, the column and the
// value: "abc" for the Integer Qty (field order puts it first), and a Float's 1e400.
void CsvImportDialogsTest::AValueItsFieldCannotHoldIsNamed() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path, -1, true);
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
  WriteFile(csv, "A,B\r\n8,x\r\nabc,y\r\n");
  d.scripted.messages.Expect(
      QStringLiteral("Record 3, column 1: \"abc\" is no number, and the Integer field \"Qty\" holds whole numbers. "
                     "The records before it were imported; it and the records after it were not."),
      QStringLiteral("Error"));
  QCOMPARE(d.stubs.Neighbours().interchange->ImportCsvFile(*d.main, csv, QStringLiteral("Untitled"), kImportReplace,
                                                           true, false),
           0);
  d.scripted.Verify();
  QCOMPARE(Column(w->Database(), 1), QStringList{"8"});
}

namespace {

struct EngineFilesBack {
  ~EngineFilesBack() { SetEngineFileSystem(nullptr); }
};

ino_t FileNumber(const QString& path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// The window's thread never waits for the disk while an import reads its file: while a read of the CSV
// file is held in the file layer (the judge's look at it, the look at its character set, the count of
// its records, its names line), the window's event loop runs (a timer fires) and takes a click on its
// Cancel button, and the database is as it was (cancelled while the file is judged, nothing is asked);
// let go without a click, the import reads every record. Replace and append alike.
void CsvImportDialogsTest::WindowAnswersWhileTheFileIsRead() {
  Desktop d;
  const QString path = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(path);
  TDBListView* w = d.Open(path);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  const QString csv = d.scripted.Path(QStringLiteral("held.csv"));
  WriteFile(csv, "Name,Qty\r\nZed,1\r\nYan,2\r\nXu,3\r\n");
  TProgressForm& progress = d.main->ProgressForm();
  GatedDisk disk;
  disk.readsOf = "held.csv";
  disk.watching = [&progress] { return progress.Running(); };
  QVERIFY(SetEngineFileSystem(&disk));
  EngineFilesBack back;
  Hand hand(disk, progress);
  for (int mode : {int(kImportReplace), int(kImportAppend)}) {
    // The judge reads the file's bytes, then finds its end; then the character set, the count and the
    // names line each read it from its start.
    constexpr int kJudgeReads = 2;
    for (int held : {0, 1, 2, 3, 4}) {
      for (bool cancel : {true, false}) {
        const QByteArray label = QByteArray("mode ") + QByteArray::number(mode) + " read " + QByteArray::number(held) +
                                 (cancel ? " cancelled" : " let go");
        const QList<QByteArray> images = Images(*db);
        const int modified = db->IsModified();
        const QStringList names = Column(db, 0);
        disk.reads = 0;
        disk.heldRead = held;
        disk.Arm({GatedDisk::kRead});
        hand.Reset(cancel ? GatedDisk::kRead : GatedDisk::kNone);
        d.ExpectImport(mode, csv);
        if (mode == kImportReplace && (!cancel || held >= kJudgeReads))
          d.ExpectReplaceQuestion(path, csv, kAnswerYes);
        if (cancel)
          d.scripted.messages.Expect(QStringLiteral("The import was cancelled; the database is as it was."),
                                     QStringLiteral("UPDATE"));
        d.main->FileImportExecute();
        d.scripted.Verify();
        QVERIFY2(hand.released == std::vector<GatedDisk::Step>{GatedDisk::kRead}, label);
        QVERIFY2(hand.liveWhenHeld == cancel && hand.cancelTaken == cancel, label);
        if (cancel) {
          QVERIFY2(Images(*db) == images, label);
          QVERIFY2(db->IsModified() == modified, label);
        } else {
          const QStringList imported{"Zed", "Yan", "Xu"};
          QVERIFY2(Column(db, 0) == (mode == kImportReplace ? imported : names + imported), label);
        }
        QVERIFY2(!progress.isVisible() && !progress.Running(), label);
        QVERIFY2(disk.onWindowThread == 0, label);
      }
    }
  }
}

// A conversion run with windows (CONVERT:TOPDB into an existing database, written over another file)
// reads and writes with the progress window and its Cancel, and never waits for the disk on the window's
// thread: while the CSV file's first read, the new file's first write, its force onto the disk or the
// rename that gives it its name is held, the window's event loop runs and takes a click on Cancel, which
// wins before the rename: the file there stays byte for byte, the same file, and the database imported
// into is as it was. Held at the rename, the window shows no live Cancel and
// says the conversion is complete, and the file takes its name. Then every step released in turn.
void CsvImportDialogsTest::ConversionWindowAnswersWhileTheDiskIsHeld() {
  Desktop d;
  CommandLineConversions conversions(d.stubs.Neighbours(), d.files);
  const QString stock = d.scripted.Path(QStringLiteral("Stock.PDB"));
  MakeStock(stock);
  const QString csv = d.scripted.Path(QStringLiteral("in.csv"));
  WriteFile(csv, "Name,Qty\r\nZed,1\r\nYan,2\r\nXu,3\r\n");
  TProgressForm& progress = d.main->ProgressForm();
  GatedDisk disk;
  disk.readsOf = "in.csv";
  disk.watching = [&progress] { return progress.Running(); };
  QVERIFY(SetEngineFileSystem(&disk));
  EngineFilesBack back;
  Hand hand(disk, progress);
  for (const GatedDisk::Step at :
       {GatedDisk::kRead, GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename, GatedDisk::kNone}) {
    const QString out = d.scripted.Path(QStringLiteral("out%1.pdb").arg(int(at)));
    QByteArray label = out.toLatin1();
    MakeStock(out);
    const QByteArray had = ReadAll(out);
    const ino_t hadNumber = FileNumber(out);
    disk.reads = 0;
    disk.heldRead = 0;
    if (at == GatedDisk::kNone) disk.Arm({GatedDisk::kRead, GatedDisk::kWrite, GatedDisk::kForce, GatedDisk::kRename});
    else disk.Arm({at});
    hand.Reset(at);
    const bool cancels = at == GatedDisk::kRead || at == GatedDisk::kWrite || at == GatedDisk::kForce;
    if (cancels)
      d.scripted.messages.Expect(QStringLiteral("The conversion was cancelled; no file was written."),
                                 QStringLiteral("UPDATE"));
    conversions.ProcessCommandLine(*d.main, {QStringLiteral("CONVERT:TOPDB"), QStringLiteral("INFILE:{%1}").arg(csv),
                                             QStringLiteral("OUTFILE:{%1}").arg(out),
                                             QStringLiteral("USEEXISTING:{%1}").arg(stock),
                                             QStringLiteral("FIELDNAMES"), QStringLiteral("OVERWRITE")});
    d.scripted.Verify();
    label += " released:";
    for (GatedDisk::Step step : hand.released) label += ' ' + QByteArray::number(int(step));
    if (at == GatedDisk::kNone) {
      QVERIFY2((hand.released == std::vector<GatedDisk::Step>{GatedDisk::kRead, GatedDisk::kWrite, GatedDisk::kForce,
                                                              GatedDisk::kRename}),
               label);
    } else {
      QVERIFY2(hand.released == std::vector<GatedDisk::Step>{at}, label);
      QVERIFY2(hand.liveWhenHeld == cancels, label);
      QVERIFY2(hand.cancelTaken == cancels, label);
    }
    if (at == GatedDisk::kRename)
      QVERIFY2(hand.statusWhenHeld == QStringLiteral("The conversion is complete."), label);
    if (cancels) {
      QVERIFY2(ReadAll(out) == had && FileNumber(out) == hadNumber, label);
      // Cancelled in the import, the database imported into is as it was.
      if (at == GatedDisk::kRead) {
        TDBListView* into = d.Active();
        QVERIFY2(into && Column(into->Database(), 0) == (QStringList{"Ann", "Bob"}), label);
      }
    } else {
      QVERIFY2(FileNumber(out) != hadNumber, label);
      CorvalinPDB written;
      QVERIFY2(OpenPath(written, QFile::encodeName(out).constData(), 0).ok, label);
      QVERIFY2(Column(&written, 0) == (QStringList{"Zed", "Yan", "Xu"}), label);
    }
    QCOMPARE(QDir(d.scripted.Path(QString())).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    QVERIFY2(!progress.isVisible() && !progress.Running(), label);
    QVERIFY2(disk.onWindowThread == 0, label);
  }
}

QTEST_MAIN(CsvImportDialogsTest)
// The file's character set: found from the file (a UTF-8 file's "café € ™" arrives whole, its "日本"
// becomes "??" and the import says so; a stray Windows-1252 byte in it is kept and named), or chosen in the
// dialog, which keeps the choice.
void CsvImportDialogsTest::CharacterSetFoundOrChosen() {
  const QByteArray utf8 = "Name\r\ncaf\xc3\xa9 \xe2\x82\xac \xe2\x84\xa2 \xe6\x97\xa5\xe6\x9c\xac\r\n";
  const QString replaced = QStringLiteral(
      "2 characters of the file have no Windows-1252 form and became \"?\": record 2, column 1 (U+65E5).");
  const struct {
    int choice;
    QByteArray file;
    QByteArray name;  // what the database holds (Windows-1252)
    QString told;     // what the import tells of replaced characters and stray bytes
  } cases[] = {
      {0, utf8, "caf\xe9 \x80 \x99 ??", replaced},
      {1, utf8, "caf\xe9 \x80 \x99 ??", replaced},
      {2, utf8, "caf\xc3\xa9 \xe2\x82\xac \xe2\x84\xa2 \xe6\x97\xa5\xe6\x9c\xac", QString()},
      {0, "Name\r\nM\xfcller \xc3\xa9t\xc3\xa9\r\n", "M\xfcller \xe9t\xe9",
       QStringLiteral("1 byte of the file is not UTF-8 and was read as Windows-1252: record 2, column 1 (byte 0xFC).")},
  };
  for (const auto& c : cases) {
    Desktop d;
    const QString csv = d.scripted.Path(QStringLiteral("texts.csv"));
    WriteFile(csv, c.file);
    d.scripted.dialogs.Expect(QStringLiteral("TImportSelectFile"), [&](QDialog& dialog) {
      auto& form = static_cast<TImportSelectFile&>(dialog);
      QCOMPARE(form.CSVEncoding->objectName(), QStringLiteral("CSVEncoding"));
      QCOMPARE(form.CSVEncoding->count(), 3);
      QCOMPARE(form.CSVEncoding->currentIndex(), 0);  // found from the file unless chosen
      form.CSVFileName->setText(csv);
      form.DatabaseName->setText(QStringLiteral("Texts"));
      form.CSVEncoding->setCurrentIndex(c.choice);
      form.ImportButtonClick();
    });
    if (!c.told.isEmpty()) d.scripted.messages.Expect(c.told, QStringLiteral("Import"));
    d.main->FileImportExecute();
    d.scripted.Verify();
    TDBListView* w = d.Active();
    QVERIFY(w);
    char text[300] = {};
    GetFieldText(*w->Database(), 0, 0, text, sizeof text, 0);
    QCOMPARE(QByteArray(text), c.name);
    QCOMPARE(d.main->State().importSettings.csvEncoding, c.choice);
  }
}

#include "csv_import_dialogs_test.moc"
#include "csv_export.h"
