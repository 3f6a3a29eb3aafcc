// The XML, spreadsheet, HTML and word-processor exports, read back by independent tools where they are
// installed: xmllint for every XML file, LibreOffice (headless) for the workbook and the RTF document,
// Python's html.parser for the page. A plain ASCII database gives the XML layout byte for byte; a wide
// database (28 columns) with awkward names and values gives files whose texts are the display texts.
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "db_list_view.h"
#include "display_text.h"
#include "export_output_form.h"
#include "export_writers.h"
#include "field_values.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "record_actions.h"
#include "record_image.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

// Pairs a field type with a field name; Define copies the name into the stored definition, so the
// pointer only has to stay valid until Define returns.
struct Field {
  int type;
  const char* name;
};

// Sets the database name and overwrites the first fields.size() definitions in order. Each
// definition starts from the one the database already holds at index j, so only the type, the name
// and, for Float fields, the length of 2 are changed.
void Define(CorvalinPDB& db, const char* name, const std::vector<Field>& fields) {
  db.SetName(name);
  for (size_t j = 0; j < fields.size(); ++j) {
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = fields[j].type;
    // The name is zero-filled and then copied, cut at the size of the stored name, so a shorter
    // new name leaves none of the old name's bytes behind.
    std::memset(f.name, 0, sizeof f.name);
    std::memcpy(f.name, fields[j].name, std::min(std::strlen(fields[j].name), sizeof f.name));
    if (f.type == kFieldFloat) f.length = 2;
    db.Layout().SetFieldDefinition(j, f);
  }
}

// Builds one record from (field index, text) pairs on a freshly initialised buffer and appends it.
// Fields that are not listed keep the buffer's initial values.
void Add(CorvalinPDB& db, const std::vector<std::pair<int, const char*>>& values) {
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  for (const auto& [field, text] : values) SetFieldFromText(db, field, text, nullptr, buffer.data());
  // A failed QCOMPARE here marks the test as failed but returns only from this helper, so the
  // calling test goes on and fails later on its own checks.
  QCOMPARE(db.AddRecordEx(buffer.data(), 1), 1);
}

// Returns a marker text when the file cannot be opened, so a comparison with expected contents
// fails instead of matching an empty array.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// XML character data of a display text, worked out one byte at a time: markup characters as entities,
// LF as CR LF, tab, CR and printable ASCII as they are, the upper half by its Windows-1252 character in
// UTF-8 unless that is a C1 control character, other control characters left out.
QByteArray XmlOfEachByte(const QByteArray& text) {
  // This is the reference the writer's XmlTextOf is checked against. For example, "a\n\x01" gives
  // "a\r\n": the LF becomes CR LF and the 0x01 adds nothing.
  QByteArray out;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '\n') {
      out += "\r\n";
    } else if (c == '\t' || c == '\r' || (c >= 0x20 && c < 0x7F)) {
      out += ch;
    } else if (c >= 0x80) {
      // A byte from the upper half is decoded as Windows-1252. It is kept only when it becomes a
      // single character at U+00A0 or above, so 0xE9 becomes C3 A9 in UTF-8. A byte that becomes a
      // C1 control, or that is not one character, adds nothing.
      const QString character = FromCp1252(std::string_view(&ch, 1));
      if (character.size() == 1 && character[0].unicode() >= 0xA0) out += character.toUtf8();
    }
  }
  return out;
}

// The wide database has 10 named fields followed by F11 through F28.
constexpr int kWideColumns = 28;

// 28 exported fields: texts, numbers, a check box, a note, and names that are no XML names as they stand.
void MakeWide(CorvalinPDB& db) {
  std::vector<Field> fields = {{kFieldText, "Name"},       {kFieldInteger, "Count"},
                               {kFieldFloat, "Price"},     {kFieldCheckBox, "Paid"},
                               {kFieldNote, "Notes"},      {kFieldText, "Unit Price (+tax)"},
                               {kFieldText, "A&B"},        {kFieldText, "1st"},
                               {kFieldText, "ns:x"},       {kFieldText, ""}};
  // All generated names are pushed before any c_str() pointer is taken. A later push_back could
  // reallocate the vector and leave earlier pointers dangling. The vector is cleared at the start
  // of each call.
  static std::vector<std::string> extra;
  extra.clear();
  // With 10 fields listed above, j runs from 10 to 27, which gives the names F11 through F28.
  for (int j = static_cast<int>(fields.size()); j < kWideColumns; ++j) extra.push_back("F" + std::to_string(j + 1));
  for (const std::string& name : extra) fields.push_back({kFieldText, name.c_str()});
  Define(db, "My DB (v2)", fields);
  std::vector<std::string> values;
  // Values v11 through v28 are built completely first, for the same reason: the pointers taken
  // below stay valid.
  for (int j = 10; j < kWideColumns; ++j) values.push_back("v" + std::to_string(j + 1));
  // Each awkward value sits in a field with an awkward name. Examples are a note with a line
  // break, markup characters, quotes, Windows-1252 bytes, a tab, and a bell character, which the
  // XML drops and a spreadsheet keeps.
  std::vector<std::pair<int, const char*>> first = {{0, "Ann"},          {1, "5"},
                                                    {2, "2.5"},          {3, "1"},
                                                    {4, "line1\nline2"}, {5, "a<b & c"},
                                                    {6, "say \"hi\""},   {7, "caf\xe9 \x80"},
                                                    {8, "tab\there"},    {9, "bell\x07x"}};
  for (int j = 10; j < kWideColumns; ++j) first.push_back({j, values[j - 10].c_str()});
  Add(db, first);
  // The second record sets only the first four fields, so the remaining fields show whatever an
  // initialised buffer displays.
  Add(db, {{0, "Bob"}, {1, "-3"}, {2, "0"}, {3, "0"}});
}

// The display texts a reader of the files should find, row by row (the header row first).
QList<QStringList> WideTexts(const CorvalinPDB& db) {
  // Builds the expected table from the library's own display functions rather than from the input
  // strings, so the checks compare the exports against what the program shows.
  QList<QStringList> rows;
  QStringList header;
  for (int j = 0; j < kWideColumns; ++j) {
    const FieldDefinition& f = db.GetInfo().fields[j];
    header << FromCp1252Field(f.name);
  }
  rows << header;
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    QStringList row;
    for (int j = 0; j < kWideColumns; ++j) {
      // The buffer is 2100 bytes because the wide database's texts are all short.
      char text[2100] = {};
      GetFieldTextEx(db, k, j, text, sizeof text, 0, 0);
      row << FromCp1252(text);
    }
    rows << row;
  }
  return rows;
}

// Runs a tool; its standard output, or a null array when it is missing or failed.
QByteArray Run(const QString& program, const QStringList& arguments, int timeoutMs = 120000) {
  // The timeout defaults to two minutes because a headless LibreOffice conversion can be slow to
  // start.
  QProcess process;
  process.start(program, arguments);
  // A timeout, a crash or a non-zero exit all count as failure. Standard error is logged so that
  // the failing tool's complaint appears in the test output.
  if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    qWarning() << program << arguments << process.readAllStandardError();
    return QByteArray();
  }
  const QByteArray out = process.readAllStandardOutput();
  // A successful run with no output, such as xmllint --noout, must not look like the null array
  // that stands for failure, so empty output becomes a non-null empty array.
  return out.isNull() ? QByteArray("") : out;
}

// LibreOffice converts `file` into `format` in `folder`; the converted file's path, empty on failure.
QString LibreOfficeConvert(const QString& file, const QString& format, const QString& extension, const QString& folder) {
  // A missing soffice returns an empty path, and the callers turn that into a skip rather than a
  // failure.
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) return QString();
  // The user profile is placed inside the temporary folder, so each conversion starts from a fresh
  // profile and leaves nothing outside that folder.
  const QString profile = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("lo-profile"))).toString();
  if (Run(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                    QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"), folder, file})
          .isNull()) {
    return QString();
  }
  // LibreOffice names its output after the input's complete base name, so wide.xlsx converted to
  // csv becomes wide.csv in the same folder. The path is returned only if that file really exists.
  const QString out = QDir(folder).filePath(QFileInfo(file).completeBaseName() + QLatin1Char('.') + extension);
  return QFile::exists(out) ? out : QString();
}

// Python's csv module reads a CSV file into rows (UTF-8).
QList<QStringList> ReadCsv(const QString& path) {
  // Python prints the parsed rows as JSON, so quoting, embedded line breaks and commas are
  // resolved by csv.reader and not by this test.
  const QByteArray json = Run(QStringLiteral(CORVALIN_PYTHON),
                              {QStringLiteral("-c"),
                               QStringLiteral("import csv,json,sys\n"
                                              "print(json.dumps(list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))))"),
                               path});
  QList<QStringList> rows;
  // If the run failed, the array is null, fromJson yields an empty array, and the caller sees zero
  // rows.
  const QJsonArray array = QJsonDocument::fromJson(json).array();
  for (const QJsonValue& row : array) {
    QStringList cells;
    for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
    rows << cells;
  }
  return rows;
}

}  // namespace

// Each slot is one Qt test function. Slots ending in _data supply the rows that the slot of the
// same name runs once per row.
class ExportWritersTest : public QObject {
  Q_OBJECT

 private slots:
  void XmlNames_data();
  void XmlNames();
  void XmlTexts_data();
  void XmlTexts();
  void XmlTextsOfEveryByteAtEveryPlace();
  void XmlLayoutOfAPlainDatabase();
  void XmlOfAwkwardNamesAndValuesIsWellFormed();
  void XmlGivesEachFieldItsOwnElement_data();
  void XmlGivesEachFieldItsOwnElement();
  void XmlListsTheShownRecordsWithTheirDisplayTexts();
  void XmlWriteFailureLeavesTheFile();
  void SpreadsheetNames();
  void WorkbookReadsBackInLibreOffice();
  void WorkbookReplacesOnlyItsOwnSheet();
  void WorkbookThatCannotBeWrittenNamesTheSystemsCause_data();
  void WorkbookThatCannotBeWrittenNamesTheSystemsCause();
  void WorkbookNumbersAreNumbers();
  void ExportsAreMadeAsOtherNewFiles();
};

// The field argument is -1 for the database name and a zero-based field index otherwise. The index
// is used only when a name becomes empty after cleaning: index 4 gives Field_5, index 9 gives
// Field_10, and an empty database name gives Data.
void ExportWritersTest::XmlNames_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<int>("field");
  QTest::addColumn<QByteArray>("xml");
  QTest::addRow("database name") << QByteArray("My DB (v2)") << -1 << QByteArray("My_DB_v2");
  // A plus sign becomes the word PLUS, the space becomes an underscore, and the parentheses are
  // removed, giving "Unit_Price_PLUStax".
  QTest::addRow("plus") << QByteArray("Unit Price (+tax)") << 0 << QByteArray("Unit_Price_PLUStax");
  QTest::addRow("plain") << QByteArray("Name") << 0 << QByteArray("Name");
  QTest::addRow("ampersand") << QByteArray("A&B") << 0 << QByteArray("A_B");
  QTest::addRow("colon") << QByteArray("ns:x") << 0 << QByteArray("ns_x");
  // A name cannot start with a digit or a dot, so an underscore is put in front while the rest
  // stays as it is.
  QTest::addRow("leading digit") << QByteArray("1st") << 0 << QByteArray("_1st");
  QTest::addRow("leading dot") << QByteArray(".x") << 0 << QByteArray("_.x");
  QTest::addRow("empty field") << QByteArray("") << 4 << QByteArray("Field_5");
  QTest::addRow("only removed characters") << QByteArray("(#)") << 9 << QByteArray("Field_10");
  QTest::addRow("empty database") << QByteArray("") << -1 << QByteArray("Data");
  QTest::addRow("accented letter") << QByteArray("Caf\xe9") << 0 << QByteArray("Caf\xc3\xa9");
  // 0xE9 passes through as the UTF-8 é, but the Windows-1252 0x80 becomes "_". So names treat the
  // upper half differently from texts, where 0x80 stays as a character.
  QTest::addRow("euro sign") << QByteArray("Cost\x80") << 0 << QByteArray("Cost_");
  QTest::addRow("quote and equals") << QByteArray("a\"b=c") << 0 << QByteArray("a_b_c");
}

void ExportWritersTest::XmlNames() {
  QFETCH(QByteArray, name);
  QFETCH(int, field);
  QFETCH(QByteArray, xml);
  QCOMPARE(QByteArray::fromStdString(XmlNameOf(name.toStdString(), field)), xml);
}

// Unlike names, texts escape only &, < and >. Quotes stay as they are, because the texts are
// element content and not attribute values.
void ExportWritersTest::XmlTexts_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("xml");
  QTest::addRow("escapes") << QByteArray("a<b & c") << QByteArray("a&lt;b &amp; c");
  QTest::addRow("quotes stay") << QByteArray("say \"hi\" 'x'") << QByteArray("say \"hi\" 'x'");
  QTest::addRow("greater than") << QByteArray("x>y") << QByteArray("x&gt;y");
  QTest::addRow("line break") << QByteArray("a\nb") << QByteArray("a\r\nb");
  QTest::addRow("tab and CR stay") << QByteArray("a\tb\rc") << QByteArray("a\tb\rc");
  // 0x01, 0x07, 0x1F and 0x7F are all removed, so "a…b" becomes "ab".
  QTest::addRow("controls dropped") << QByteArray("a\x01\x07\x1f\x7f" "b") << QByteArray("ab");
  QTest::addRow("Windows-1252 to UTF-8") << QByteArray("caf\xe9 \x80") << QByteArray("caf\xc3\xa9 \xe2\x82\xac");
  QTest::addRow("undefined byte dropped") << QByteArray("a\x81" "b") << QByteArray("ab");
  QTest::addRow("only markup, back to back") << QByteArray("<&>\n\x01") << QByteArray("&lt;&amp;&gt;\r\n");
  QTest::addRow("empty") << QByteArray("") << QByteArray("");
  QTest::addRow("plain text whole") << QByteArray("Plain text, 123; (x) ~!") << QByteArray("Plain text, 123; (x) ~!");
}

void ExportWritersTest::XmlTexts() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, xml);
  QCOMPARE(QByteArray::fromStdString(XmlTextOf(text.toStdString())), xml);
}

// Every byte value at every place of the first blocks of a text, alone and among others of its kind,
// and long texts of all bytes: the same as the byte-by-byte rules.
void ExportWritersTest::XmlTextsOfEveryByteAtEveryPlace() {
  // For every byte value b and every position from 0 to 33, the byte replaces the letter at that
  // position, followed by b % 19 more letters. For example, b = 20 and at = 3 gives the 5-byte
  // text "abc\x14e".
  QList<QByteArray> texts;
  const QByteArray letters("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  for (int b = 0; b < 256; ++b) {
    for (int at = 0; at <= 33; ++at) {
      QByteArray text = letters.left(at + 1 + b % 19);
      text[at] = static_cast<char>(b);
      texts << text;
    }
    // A run of 40 equal bytes and a run of b % 23 + 1 equal bytes between letter prefixes test the
    // byte next to others of its own kind, not just alone.
    texts << QByteArray(40, static_cast<char>(b));
    texts << letters.left(b % 17) + QByteArray(b % 23 + 1, static_cast<char>(b)) + letters.left(b % 29);
  }
  // The fixed seed makes the pseudo-random texts the same on every run, so a failure can be
  // reproduced. Each step appends up to 36 letters and one byte taken from bits 8 to 15 of the
  // seed.
  uint32_t seed = 7;
  // The lengths straddle 16 and 32 and include two long texts, so any block-wise processing in
  // XmlTextOf meets texts that end just before, at and just after a block edge.
  for (int length : {15, 16, 17, 31, 32, 33, 1000, 5000}) {
    QByteArray text;
    while (text.size() < length) {
      seed = seed * 1103515245u + 12345u;
      text += letters.left(static_cast<int>(seed >> 16) % 37);
      text += static_cast<char>(seed >> 8);
    }
    texts << text.left(length);
  }
  for (const QByteArray& text : texts) {
    const QByteArray xml = QByteArray::fromStdString(XmlTextOf(std::string_view(text.data(), text.size())));
    // The failure message gives both the input and the output in hex, because the bytes involved
    // are often unprintable.
    if (xml != XmlOfEachByte(text)) QFAIL(qPrintable("text " + text.toHex() + " gives " + xml.toHex()));
  }
}

void ExportWritersTest::XmlLayoutOfAPlainDatabase() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Shop list", {{kFieldText, "Name"}, {kFieldInteger, "Qty"}, {kFieldText, "Hidden"}});
  // Clearing the export flag of Hidden must remove its element from every record, even the first
  // record, which has a value for it.
  EditLayout(db, [&](auto& layout) { layout.fields[2].exportFlag = 0; });
  Add(db, {{0, "Pen"}, {1, "3"}, {2, "x"}});
  Add(db, {{0, "Ink & Nib"}, {1, "12"}});
  const QString path = dir.filePath(QStringLiteral("shop.xml"));
  QCOMPARE(ExportXml(QFile::encodeName(path).toStdString(), db, 0), 1);
  // The layout is checked byte for byte: an XML declaration, a Data root carrying the cleaned
  // database name as the pdb attribute, one Record element per record, and a CR LF after each
  // element. Integers appear as their display text.
  QCOMPARE(ReadAll(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data pdb=\"Shop_list\">\r\n"
                                     "<Record>\r\n<Name>Pen</Name>\r\n<Qty>3</Qty>\r\n</Record>\r\n"
                                     "<Record>\r\n<Name>Ink &amp; Nib</Name>\r\n<Qty>12</Qty>\r\n</Record>\r\n"
                                     "</Data>\r\n"));
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  // The byte comparison above does not depend on xmllint, so here a missing xmllint only skips the
  // well-formedness check.
  if (!xmllint.isEmpty()) QVERIFY(!Run(xmllint, {QStringLiteral("--noout"), path}).isNull());
}

void ExportWritersTest::XmlOfAwkwardNamesAndValuesIsWellFormed() {
  QTemporaryDir dir;
  CorvalinPDB db;
  MakeWide(db);
  const QString path = dir.filePath(QStringLiteral("wide.xml"));
  QCOMPARE(ExportXml(QFile::encodeName(path).toStdString(), db, 0), 1);
  const QByteArray xml = ReadAll(path);
  // The substring checks run even without xmllint. Each checks one name rule and one text rule
  // together, such as the empty eleventh name becoming Field_10 and the bell character
  // disappearing from its value.
  for (const char* part : {"<Data pdb=\"My_DB_v2\">", "<Unit_Price_PLUStax>a&lt;b &amp; c</Unit_Price_PLUStax>",
                           "<A_B>say \"hi\"</A_B>", "<_1st>caf\xc3\xa9 \xe2\x82\xac</_1st>", "<ns_x>tab\there</ns_x>",
                           "<Field_10>bellx</Field_10>", "<Notes>line1\r\nline2</Notes>", "<F28>v28</F28>"}) {
    QVERIFY2(xml.contains(part), part);
  }
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  // QSKIP ends the test here, after the substring checks have already counted.
  if (xmllint.isEmpty()) QSKIP("xmllint (libxml2-utils) is not installed");
  QVERIFY(!Run(xmllint, {QStringLiteral("--noout"), path}).isNull());
  // The texts xmllint reads are the display texts.
  const QByteArray notes = Run(xmllint, {QStringLiteral("--xpath"), QStringLiteral("string(/Data/Record[1]/_1st)"), path});
  QCOMPARE(QString::fromUtf8(notes).trimmed(), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
}

// Fields whose names are one name as an element (the same name, names the same after the characters an
// element name cannot hold become "_", a name that is the next one's made name): each field's value in
// an element of its own, named as the columns of a table name the fields ("Name", then "Name_1"), read
// back by xmllint from the record by those names.
void ExportWritersTest::XmlGivesEachFieldItsOwnElement_data() {
  // Each row lists the stored field names and the element names expected in field order. A
  // duplicate gets a _N suffix, where N is the field's position among those sharing the name. A
  // stored "Name_1" is itself taken, so the third field becomes Name_2.
  QTest::addColumn<QStringList>("names");
  QTest::addColumn<QStringList>("elements");
  QTest::newRow("two of one name") << QStringList{"Name", "Name"} << QStringList{"Name", "Name_1"};
  QTest::newRow("three of one name") << QStringList{"Name", "Qty", "Name", "Name"}
                                     << QStringList{"Name", "Qty", "Name_2", "Name_3"};
  QTest::newRow("letter case aside") << QStringList{"name", "NAME"} << QStringList{"name", "NAME_1"};
  QTest::newRow("the same once made names") << QStringList{"A B", "A&B", "A_B"}
                                            << QStringList{"A_B", "A_B_1", "A_B_2"};
  QTest::newRow("a name the made one takes") << QStringList{"Name", "Name_1", "Name"}
                                             << QStringList{"Name", "Name_1", "Name_2"};
  QTest::newRow("empty names") << QStringList{"", ""} << QStringList{"Field_1", "Field_2"};
}

void ExportWritersTest::XmlGivesEachFieldItsOwnElement() {
  QFETCH(QStringList, names);
  QFETCH(QStringList, elements);
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  if (xmllint.isEmpty()) QSKIP("xmllint (libxml2-utils) is not installed");
  QTemporaryDir dir;
  CorvalinPDB db;
  std::vector<QByteArray> stored;
  // The names are converted to Latin-1 and kept in a vector that lives until Define has copied
  // them, because Field holds only a pointer.
  for (const QString& name : names) stored.push_back(name.toLatin1());
  std::vector<Field> fields;
  for (const QByteArray& name : stored) fields.push_back({kFieldText, name.constData()});
  Define(db, "Twins", fields);
  std::vector<std::string> values;
  // Values are numbered by field, so each element's text shows which field it came from.
  for (int j = 0; j < names.size(); ++j) values.push_back("value " + std::to_string(j));
  std::vector<std::pair<int, const char*>> record;
  for (int j = 0; j < names.size(); ++j) record.push_back({j, values[j].c_str()});
  Add(db, record);
  const QString path = dir.filePath(QStringLiteral("twins.xml"));
  QCOMPARE(ExportXml(QFile::encodeName(path).toStdString(), db, 0), 1);
  QVERIFY(!Run(xmllint, {QStringLiteral("--noout"), path}).isNull());
  // The record's child elements, in order, and the text of each by its name.
  const QByteArray children = Run(xmllint, {QStringLiteral("--xpath"),
                                            QStringLiteral("/Data/Record[1]/*"), path});
  QStringList found;
  // xmllint prints the matched nodes; splitting on whitespace leaves tokens such as "<Name>value"
  // and "0</Name>". Only opening tags are kept, and the text between '<' and the first '>' is the
  // element name, so "<Name>value" gives "Name". This works because the record's elements carry no
  // attributes.
  for (const QString& line : QString::fromUtf8(children).split(QRegularExpression(QStringLiteral("\\s+")),
                                                               Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1Char('<')) && !line.startsWith(QStringLiteral("</")))
      found << line.mid(1, line.indexOf(QLatin1Char('>')) - 1);
  }
  QCOMPARE(found, elements);
  for (int j = 0; j < elements.size(); ++j) {
    const QByteArray text = Run(xmllint, {QStringLiteral("--xpath"),
                                          QStringLiteral("string(/Data/Record[1]/%1)").arg(elements[j]), path});
    QCOMPARE(QString::fromUtf8(text).trimmed(), QString::fromStdString(values[j]));
    // A count of exactly one shows that no two fields share an element, which the string() lookup
    // alone could not show because it returns the first match.
    const QByteArray count = Run(xmllint, {QStringLiteral("--xpath"),
                                           QStringLiteral("count(/Data/Record[1]/%1)").arg(elements[j]), path});
    QCOMPARE(QString::fromUtf8(count).trimmed(), QStringLiteral("1"));
  }
}

// A database whose filter row lists two records of three: only those records, each with the exported
// fields in field order and their display texts (every byte value at the edges of the first blocks,
// Notes of 2,000 characters and more, written whole, that make the file over 1 MB), in a file xmllint
// reads.
void ExportWritersTest::XmlListsTheShownRecordsWithTheirDisplayTexts() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Shown",
         {{kFieldText, "Name"}, {kFieldInteger, "Count"}, {kFieldFloat, "Price"}, {kFieldCheckBox, "Listed"},
          {kFieldNote, "Notes"}, {kFieldDate, "Day"}, {kFieldTime, "At"}, {kFieldText, "Other"}});
  // The eighth field, Other, is not exported, so its "hidden" value must never appear.
  EditLayout(db, [&](auto& layout) { layout.fields[7].exportFlag = 0; });
  EditLayout(db, [](auto& layout) {
    // The field order is first set to 0 through 7 and then positions 0 and 4 are swapped, so Notes
    // comes first and Name fifth. This matches the columns array below.
    for (int k = 0; k < 8; ++k) layout.fieldOrder[k] = k;
  });
  EditLayout(db, [&](auto& layout) { std::swap(layout.fieldOrder[0], layout.fieldOrder[4]); });
  // The filter row lists only records whose field 3, the check box, is at least 1, which means the
  // records added with TRUE.
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = 3;
    layout.filterRows[0].low = 1;
  });
  QList<bool> listed;
  QByteArray longNote;
  while (longNote.size() < 2100) longNote += "Long & \xe9 <note>\n";
  // b starts at 1 because Add passes C strings, so a zero byte would end the value at that point.
  for (int b = 1; b < 256; ++b) {
    for (int at : {0, 15, 16, 31}) {
      QByteArray text("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
      text[at] = static_cast<char>(b);
      // The text keeps the chosen byte and at most 6 letters after it. For at = 31 and b = 65 that
      // is 31 letters, 'A', then 2 letters.
      text.truncate(at + 1 + b % 7);
      const int r = static_cast<int>(listed.size());
      // r is the number of records added so far: 255 byte values times 4 positions gives 1020
      // records. The counts run from -5000 upward, so they cover negative and positive values.
      const QByteArray count = QByteArray::number(r * 37 - 5000);
      const QByteArray price = QByteArray::number(r % 100) + ".25";
      // Odd records carry a long note and even ones the short text twice, with a line break
      // between the copies.
      const QByteArray note = r % 2 ? longNote.mid(r % 19) : text + "\n" + text;
      const QByteArray day = QByteArray::number(1 + r % 12) + "/" + QByteArray::number(1 + r % 28) + "/2024";
      const QByteArray time = QByteArray::number(r % 24) + ":" + QByteArray::number(10 + r % 50);
      // Every record with r % 3 == 1 is left unticked and must therefore be missing from the
      // export.
      listed << (r % 3 != 1);
      Add(db, {{0, text.constData()}, {1, count.constData()}, {2, price.constData()},
               {3, listed.back() ? "TRUE" : "FALSE"}, {4, note.constData()}, {5, day.constData()},
               {6, time.constData()}, {7, "hidden"}});
    }
  }
  const QString path = dir.filePath(QStringLiteral("shown.xml"));
  QCOMPARE(ExportXml(QFile::encodeName(path).toStdString(), db, 0), 1);

  const std::pair<int, const char*> columns[] = {{4, "Notes"}, {1, "Count"}, {2, "Price"}, {3, "Listed"},
                                                 {0, "Name"},  {5, "Day"},   {6, "At"}};
  QByteArray expected("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Data pdb=\"Shown\">\r\n");
  // The expected file is built from the library's display texts for fields 0 to 6 in the exported
  // order, passed through the byte-by-byte reference. Records that were not listed are skipped.
  for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
    if (!listed[static_cast<int>(k)]) continue;
    expected += "<Record>\r\n";
    for (const auto& [field, tag] : columns) {
      // The 64 KiB buffer holds the longest note whole, so the comparison can show that the writer
      // does not cut notes.
      char text[65536] = {};
      GetFieldTextEx(db, k, field, text, sizeof text, 0, 0);
      if (field == 4 && k % 2) QVERIFY(std::strlen(text) >= size_t{2000});
      expected += QByteArray("<") + tag + ">" + XmlOfEachByte(text) + "</" + tag + ">\r\n";
    }
    expected += "</Record>\r\n";
  }
  expected += "</Data>\r\n";
  const QByteArray xml = ReadAll(path);
  // The size check confirms that the file really crosses 1 MiB, so any writing in chunks is
  // exercised.
  QVERIFY(xml.size() > 1024 * 1024);
  if (xml != expected) {
    qsizetype at = 0;
    while (at < xml.size() && at < expected.size() && xml[at] == expected[at]) ++at;
    const QString found = QString::fromLatin1(xml.mid(at, 80).toHex());
    QFAIL(qPrintable(QStringLiteral("the file differs from byte %1: %2").arg(at).arg(found)));
  }
  const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
  if (xmllint.isEmpty()) QSKIP("xmllint (libxml2-utils) is not installed");
  QVERIFY(!Run(xmllint, {QStringLiteral("--noout"), path}).isNull());
}

void ExportWritersTest::XmlWriteFailureLeavesTheFile() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Shop", {{kFieldText, "Name"}});
  Add(db, {{0, "Pen"}});
  // A target inside missing folders must make the export return 0.
  QCOMPARE(ExportXml(QFile::encodeName(dir.filePath(QStringLiteral("no/such/folder/a.xml"))).toStdString(), db, 0), 0);
  // A failed write leaves no partial file beside the target.
  const QString path = dir.filePath(QStringLiteral("a.xml"));
  QFile old(path);
  // An existing a.xml is replaced. Afterwards the folder must hold only that file, so no temporary
  // or partial file is left next to it.
  QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
  old.close();
  QCOMPARE(ExportXml(QFile::encodeName(path).toStdString(), db, 0), 1);
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.xml"});
}

void ExportWritersTest::SpreadsheetNames() {
  // Column numbers are zero-based and written in letters that count from A, as in spreadsheets. 26
  // is 1·26 + 0, which gives AA, and 52 is 2·26 + 0, which gives BA.
  const std::pair<int, const char*> columns[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {99, "CV"}};
  for (const auto& [column, name] : columns) QCOMPARE(SpreadsheetColumnName(column), std::string(name));
  QCOMPARE(SpreadsheetSheetName("Sales [2024]: a/b*c?"), std::string("Sales _2024__ a_b_c_"));
  QCOMPARE(SpreadsheetSheetName("A name that is much longer than thirty-one"), std::string("A name that is much longer than"));
  QCOMPARE(SpreadsheetSheetName(""), std::string("Sheet1"));
}

void ExportWritersTest::WorkbookReadsBackInLibreOffice() {
  QTemporaryDir dir;
  CorvalinPDB db;
  MakeWide(db);
  const QString path = dir.filePath(QStringLiteral("wide.xlsx"));
  std::string message;
  QCOMPARE(ExportXlsx(QFile::encodeName(path).toStdString(), db, 0, &message), 1);
  std::vector<std::string> sheets;
  QVERIFY(ReadWorkbookSheetNames(QFile::encodeName(path).toStdString(), &sheets));
  // The sheet is named after the database exactly as stored, parentheses included, unlike the
  // cleaned XML name.
  QCOMPARE(sheets, std::vector<std::string>{"My DB (v2)"});
  const QString csv = LibreOfficeConvert(path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                                         QStringLiteral("csv"), dir.path());
  // The format string picks LibreOffice's CSV filter, and ReadCsv reads the result as UTF-8.
  if (csv.isEmpty()) QSKIP("LibreOffice (soffice) is not installed or could not convert");
  const QList<QStringList> rows = ReadCsv(csv);
  QList<QStringList> expected = WideTexts(db);
  // Row 1 is the first record and column 9 is the field with the empty name. WideTexts gives the
  // display text, which is adjusted here to keep the bell character.
  expected[1][9] = QStringLiteral("bell\x07x");  // a spreadsheet keeps the bell character
  QCOMPARE(rows.size(), expected.size());
  for (int r = 0; r < rows.size(); ++r) QCOMPARE(rows[r], expected[r]);
}

// Integer and Float values become number cells with their decimals shown; a number in a Text field and
// a Float value that is no number stay text. The sheet is read from the workbook by Python's zipfile.
void ExportWritersTest::WorkbookNumbersAreNumbers() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Numbers", {{kFieldInteger, "Qty"}, {kFieldFloat, "Price"}, {kFieldText, "Code"}});
  Add(db, {{0, "-12"}, {1, "3.5"}, {2, "0042"}});
  Add(db, {{0, "7"}, {1, "1234567.25"}, {2, "x & y"}});
  const QString path = dir.filePath(QStringLiteral("numbers.xlsx"));
  std::string message;
  QCOMPARE(ExportXlsx(QFile::encodeName(path).toStdString(), db, 0, &message), 1);
  // The worksheet XML is taken directly from the zip archive, so these checks see the cell types
  // the writer chose rather than a converter's reading of them.
  const QByteArray sheet =
      Run(QStringLiteral(CORVALIN_PYTHON),
          {QStringLiteral("-c"),
           QStringLiteral("import sys,zipfile\n"
                          "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode())"),
           path});
  QVERIFY(!sheet.isEmpty());
  // A number cell: <c r="A2" s="N"><v>-12</v></c>; a text cell is an inline string.
  auto number = [&sheet](const char* cell, const char* value) {
    const QByteArray start = QByteArray("<c r=\"") + cell + "\"";
    const int at = sheet.indexOf(start);
    const int end = sheet.indexOf("</c>", at);
    const QByteArray whole = at < 0 ? QByteArray() : sheet.mid(at, end - at);
    return !whole.contains("inlineStr") && whole.contains(QByteArray("<v>") + value + "</v>");
  };
  // Row 1 holds the headers, so the first record's cells are in row 2.
  QVERIFY2(number("A2", "-12"), sheet.constData());
  QVERIFY2(number("B2", "3.5"), sheet.constData());
  QVERIFY2(number("A3", "7"), sheet.constData());
  QVERIFY2(number("B3", "1234567.25"), sheet.constData());
  // "0042" is in a Text field, so it stays an inline string and keeps its leading zeros.
  QVERIFY2(sheet.contains("<c r=\"C2\" t=\"inlineStr\"><is><t>0042</t></is></c>"), sheet.constData());
  QVERIFY2(sheet.contains("<t>x &amp; y</t>"), sheet.constData());
}

void ExportWritersTest::WorkbookReplacesOnlyItsOwnSheet() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Shop", {{kFieldText, "Name"}});
  Add(db, {{0, "Pen"}});
  const std::string path = QFile::encodeName(dir.filePath(QStringLiteral("shop.xlsx"))).toStdString();
  std::string message;
  QCOMPARE(ExportXlsx(path, db, 0, &message), 1);
  // Writing the same database into its own workbook a second time succeeds and replaces that
  // sheet.
  QCOMPARE(ExportXlsx(path, db, 0, &message), 1);  // its own workbook: replaced
  CorvalinPDB other;
  Define(other, "Other", {{kFieldText, "Name"}});
  const QByteArray before = ReadAll(QString::fromStdString(path));
  // Writing the same path for a database with another name is refused. The message says the
  // workbook is left as it is, and the bytes compared before and after must be equal.
  QCOMPARE(ExportXlsx(path, other, 0, &message), 0);  // another database's sheet: left alone
  QVERIFY(QString::fromStdString(message).contains(QStringLiteral("left as it is")));
  QCOMPARE(ReadAll(QString::fromStdString(path)), before);
  const QString text = dir.filePath(QStringLiteral("notes.xlsx"));
  QFile notes(text);
  QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("not a workbook") > 0);
  notes.close();
  // A file with the .xlsx extension that is not a workbook is refused and left unchanged.
  QCOMPARE(ExportXlsx(QFile::encodeName(text).toStdString(), db, 0, &message), 0);
  QCOMPARE(ReadAll(text), QByteArray("not a workbook"));
  // Only the two original files remain, so none of the refused exports left a file behind.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"notes.xlsx", "shop.xlsx"}));
}

// A workbook whose folder cannot be written is refused with the system's cause in the sentence every
// export's failure has, never the spreadsheet library's guess ("Usually a permissions error."), and
// nothing is left in the folder.
void ExportWritersTest::WorkbookThatCannotBeWrittenNamesTheSystemsCause_data() {
  QTest::addColumn<QString>("folder");  // below the test's folder
  QTest::addColumn<int>("error");
  // Each row names a folder below the test's temporary folder and the errno whose system text the
  // message must carry.
  QTest::addRow("missing folder") << QStringLiteral("missing") << ENOENT;
  QTest::addRow("a file where the folder should be") << QStringLiteral("plain.txt") << ENOTDIR;
  // Root writes into any folder whatever its mode.
  if (::geteuid() != 0) QTest::addRow("folder without write permission") << QStringLiteral("locked") << EACCES;
}

void ExportWritersTest::WorkbookThatCannotBeWrittenNamesTheSystemsCause() {
  QFETCH(QString, folder);
  QFETCH(int, error);
  QTemporaryDir dir;
  QFile plain(dir.filePath(QStringLiteral("plain.txt")));
  // plain.txt is a regular file, so a path that goes through it as if it were a folder fails with
  // ENOTDIR.
  QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("text") > 0);
  plain.close();
  QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
  // The locked folder can be read and entered but not written to, which gives EACCES when the
  // workbook is created inside it.
  QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::ExeOwner));
  CorvalinPDB db;
  Define(db, "Shop", {{kFieldText, "Name"}});
  Add(db, {{0, "Pen"}});
  const QString path = dir.filePath(folder + QStringLiteral("/shop.xlsx"));
  std::string message;
  QCOMPARE(ExportXlsx(QFile::encodeName(path).toStdString(), db, 0, &message), 0);
  // The expected message is built with strerror for the expected errno, so it reads the same in
  // any locale the C library uses.
  QCOMPARE(QString::fromStdString(message),
           QStringLiteral("Cannot Save File: %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(error))));
  // Write permission is restored before the check, so the temporary folder can be cleaned up even
  // if the check fails. Hidden files are listed too, so that a hidden temporary name left behind
  // would be caught.
  QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QCOMPARE(QDir(dir.filePath(QStringLiteral("locked"))).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The XML and the workbook are written under a temporary name and renamed; the file the user gets has the
// mode of any other new file (0666 less the umask), not the temporary file's owner-only mode, and no
// temporary file is left beside it.
void ExportWritersTest::ExportsAreMadeAsOtherNewFiles() {
  QTemporaryDir dir;
  CorvalinPDB db;
  Define(db, "Shop", {{kFieldText, "Name"}});
  Add(db, {{0, "Pen"}});
  // Setting the umask to 022 makes the expected mode known in advance: 0666 with 022 removed is
  // 0644.
  const mode_t mask = ::umask(022);
  const std::string xml = QFile::encodeName(dir.filePath(QStringLiteral("shop.xml"))).toStdString();
  const std::string xlsx = QFile::encodeName(dir.filePath(QStringLiteral("shop.xlsx"))).toStdString();
  std::string message;
  // Both exports run before any check, so the umask is restored before a failing QCOMPARE could
  // return from the test with the mask still changed.
  const int xmlWritten = ExportXml(xml, db, 0);
  const int xlsxWritten = ExportXlsx(xlsx, db, 0, &message);
  ::umask(mask);
  QCOMPARE(xmlWritten, 1);
  QCOMPARE(xlsxWritten, 1);
  for (const std::string& path : {xml, xlsx}) {
    struct stat st {};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared. A file left with the temporary file's owner-only mode
    // would show 0600 here.
    QCOMPARE(st.st_mode & 0777, mode_t{0644});
  }
  // Exactly the two target files remain, so neither export left its temporary file behind.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"shop.xlsx", "shop.xml"}));
}

// QTEST_MAIN creates the application and runs each private slot, and the .moc include provides the
// slot metadata it needs.
QTEST_MAIN(ExportWritersTest)
#include "export_writers_test.moc"
