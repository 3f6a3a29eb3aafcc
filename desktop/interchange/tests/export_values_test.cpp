// Every writer that takes a database's values out of the program, in one table: each value arrives whole,
// or the writer says what it cut (which field, how many values). The files are read back by parsers of
// their formats written here (and Python's zipfile for the workbook), never by the writers' own code, and
// the texts are compared with the texts the test stored. Generated databases hold texts at, under and past
// every bound a writer ever had or a format has (2,000 and 2,047 characters, a cell's 32,767).
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "csv_export.h"
#include "engine_context.h"
#include "dates.h"
#include "db_list_view.h"
#include "export_output_form.h"
#include "export_tables.h"
#include "export_writers.h"
#include "filters.h"
#include "report_template.h"
#include "text_export.h"

using namespace corvalin;

namespace {

// Three exported text fields: a Text of 30 characters and two Notes (the others not used).
constexpr int kColumns = 3;
const char* const kNames[kColumns] = {"Title", "Body", "More"};
// The bound of a spreadsheet cell.
constexpr qsizetype kCellCharacters = 32767;

using Texts = std::vector<std::vector<std::string>>;  // [record][column], Windows-1252

// A database whose records hold exactly `texts` (stored as they are, also past their field's length).
std::unique_ptr<CorvalinPDB> DatabaseOf(const Texts& texts, const std::string& path) {
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName("Values");
  for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
  for (int j = 0; j < kColumns; ++j) {
    FieldDefinition definition = db->GetInfo().fields[j];
    definition.type = j == 0 ? kFieldText : kFieldNote;
    if (j == 0) definition.length = 30;
    std::snprintf(definition.name, sizeof definition.name, "%s", kNames[j]);
    definition.exportFlag = 1;
    definition.editorVisible = 1;
    db->Layout().SetFieldDefinition(j, definition);
  }
  for (const auto& record : texts) {
    std::vector<uint8_t> entries;
    for (int j = 0; j < kFieldCount; ++j) {
      const size_t n = j < kColumns ? record[j].size() + 1 : 0;
      entries.push_back(static_cast<uint8_t>(n));
      entries.push_back(static_cast<uint8_t>(n >> 8));
      if (n) entries.insert(entries.end(), record[j].c_str(), record[j].c_str() + n);
    }
    if (db->AppendRecordValues(entries.data(), static_cast<uint32_t>(entries.size())) < 0) return nullptr;
  }
  db->SetFilePath(path.c_str());
  db->SetLoaded(1);
  return db;
}

QString Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Unentity(QString text) {
  static const QRegularExpression number(QStringLiteral("&#(\\d+);"));
  for (auto m = number.match(text); m.hasMatch(); m = number.match(text))
    text.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
  return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
      .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
      .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
      .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
      .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

QString Lf(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// ---- Readers of the formats ----

// RFC 4180 rows.
std::vector<QStringList> ParseCsv(const QString& text) {
  std::vector<QStringList> rows;
  QStringList row;
  QString cell;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == QLatin1Char('"') && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) cell += c, ++i;
      else if (c == QLatin1Char('"')) quoted = false;
      else cell += c;
    } else if (c == QLatin1Char('"')) {
      quoted = any = true;
    } else if (c == QLatin1Char(',')) {
      row << cell, cell.clear();
    } else if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
      row << cell, cell.clear(), rows.push_back(row), row.clear(), ++i;
    } else {
      cell += c, any = true;
    }
  }
  if (any && !row.isEmpty()) rows.push_back(row << cell);
  return rows;
}

// The values of each <Record> of the XML export.
std::vector<QStringList> ParseXml(const QString& text) {
  std::vector<QStringList> rows;
  static const QRegularExpression record(QStringLiteral("<Record>(.*?)</Record>"),
                                         QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression value(QStringLiteral("<(\\w+)>(.*?)</\\1>"),
                                        QRegularExpression::DotMatchesEverythingOption);
  for (auto r = record.globalMatch(text); r.hasNext();) {
    QStringList row;
    const QString body = r.next().captured(1);
    for (auto v = value.globalMatch(body); v.hasNext();) row << Lf(Unentity(v.next().captured(2)));
    rows.push_back(row);
  }
  return rows;
}

// The cells of the rows after the header of a workbook's first sheet (read by Python's zipfile).
std::vector<QStringList> ParseWorkbook(const QString& path) {
  QProcess python;
  python.start(QStringLiteral(CORVALIN_PYTHON),
               {QStringLiteral("-c"), QStringLiteral("import sys,zipfile\nsys.stdout.buffer.write(zipfile.ZipFile("
                                                     "sys.argv[1]).read('xl/worksheets/sheet1.xml'))"),
                path});
  if (!python.waitForFinished(60000) || python.exitCode() != 0) return {};
  const QString sheet = QString::fromUtf8(python.readAllStandardOutput());
  std::map<int, QStringList> rows;
  static const QRegularExpression cell(QStringLiteral("<c r=\"([A-Z]+)(\\d+)\"[^>]*>(.*?)</c>"),
                                       QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression t(QStringLiteral("<t[^>]*>(.*?)</t>"), QRegularExpression::DotMatchesEverythingOption);
  for (auto c = cell.globalMatch(sheet); c.hasNext();) {
    const auto m = c.next();
    const int row = m.captured(2).toInt();
    const int column = m.captured(1).at(0).unicode() - 'A';
    if (row < 2) continue;
    QStringList& cells = rows[row - 2];
    while (cells.size() <= column) cells << QString();
    cells[column] = Unentity(t.match(m.captured(3)).captured(1));
  }
  std::vector<QStringList> out;
  for (auto& [row, cells] : rows) {
    while (static_cast<int>(out.size()) < row) out.push_back({});
    while (cells.size() < kColumns) cells << QString();
    out.push_back(cells);
  }
  return out;
}

// The cells of the rows of the page's table after its header row.
std::vector<QStringList> ParseHtml(const QString& text) {
  std::vector<QStringList> rows;
  static const QRegularExpression tr(QStringLiteral("<tr>(.*?)</tr>"), QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression td(QStringLiteral("<td>(.*?)</td>"), QRegularExpression::DotMatchesEverythingOption);
  for (auto r = tr.globalMatch(text); r.hasNext();) {
    const QString body = r.next().captured(1);
    if (body.startsWith(QStringLiteral("<th>"))) continue;
    QStringList row;
    for (auto d = td.globalMatch(body); d.hasNext();)
      row << Unentity(d.next().captured(1).replace(QStringLiteral("<br>"), QStringLiteral("\n")));
    rows.push_back(row);
  }
  return rows;
}

// An RTF cell's text: its control words for line breaks, tabs, escaped characters and Windows-1252 bytes.
QString RtfCellText(const QString& rtf) {
  QByteArray bytes;
  QString out;
  const auto flush = [&] { out += FromCp1252(std::string_view(bytes.constData(), bytes.size())), bytes.clear(); };
  for (qsizetype i = 0; i < rtf.size(); ++i) {
    if (rtf[i] != QLatin1Char('\\')) {
      bytes += rtf[i].toLatin1();
      continue;
    }
    const QString rest = rtf.mid(i + 1, 6);
    if (rest.startsWith(QStringLiteral("line "))) bytes += '\n', i += 5;
    else if (rest.startsWith(QStringLiteral("tab "))) bytes += '\t', i += 4;
    else if (rest.startsWith(QLatin1Char('\''))) bytes += static_cast<char>(rtf.mid(i + 2, 2).toInt(nullptr, 16)), i += 3;
    else bytes += rtf[i + 1].toLatin1(), ++i;  // \\ \{ \}
  }
  flush();
  return out;
}

std::vector<QStringList> ParseRtf(const QString& text) {
  std::vector<QStringList> rows;
  static const QRegularExpression row(QStringLiteral("\\\\trowd(.*?)\\\\row\r\n"),
                                      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression cell(QStringLiteral("\\\\pard\\\\intbl (.*?)\\\\cell\r\n"),
                                       QRegularExpression::DotMatchesEverythingOption);
  for (auto r = row.globalMatch(text); r.hasNext();) {
    const QString body = r.next().captured(1);
    if (body.contains(QStringLiteral("\\trhdr"))) continue;
    QStringList cells;
    for (auto c = cell.globalMatch(body); c.hasNext();) cells << RtfCellText(c.next().captured(1));
    rows.push_back(cells);
  }
  return rows;
}

// ---- The writers ----

// What a writer left: the values read back [record][column], and what it said it cut ("" nothing).
struct Outcome {
  bool written = false;
  std::vector<QStringList> values;
  QString said;
};

struct Writer {
  const char* name;
  // Where the program uses it: the File > Export choice (TExportOutputForm::Choice, -1 none) and the
  // command-line conversion (kConvertTo..., 0 none).
  int exportChoice;
  int conversion;
  const char* alsoReachedBy;
  qsizetype limit;  // the most characters the format holds in one value; 0: no bound
  std::function<Outcome(CorvalinPDB&, const QString& folder)> run;
};

FilterTable& ListOf(CorvalinPDB& db) {
  static FilterTable list;
  db.BindFilterTable(&list);
  db.CreateFilterTable();
  return list;
}

// The HTML page (kind 4) or the RTF document (5) of a database window's grid filled for output (File >
// Export), or with `windowless` of the table a conversion reads from the engine.
Outcome GridExport(CorvalinPDB& db, const QString& folder, int kind, bool windowless = false) {
  RecordListModel model;
  model.ResetForOutput(&db, &ListOf(db), kind, 0);
  const DatabaseOutputTable engineTable(db, ListOf(db), kind, 0);
  const QString path = folder + (kind == 4 ? QStringLiteral("/out.htm") : QStringLiteral("/out.doc"));
  QString message;
  Outcome o;
  if (windowless) {
    o.written = kind == 4 ? ExportHtmlTable(path, engineTable, QStringLiteral("Values"), &message)
                          : ExportRtfTable(path, engineTable, &message);
  } else {
    o.written = kind == 4 ? ExportHtmlTable(path, model, QStringLiteral("Values"), &message)
                          : ExportRtfTable(path, model, &message);
  }
  o.values = kind == 4 ? ParseHtml(Read(path)) : ParseRtf(Read(path));
  return o;
}

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"CSV", TExportOutputForm::kCsv, kConvertToCsv, "the plug-in commands' CSV export (WriteCsvFile)", 0,
       [](CorvalinPDB& db, const QString& folder) {
         const QString path = folder + QStringLiteral("/out.csv");
         CsvExportOptions options;
         options.quiet = true;
         Outcome o;
         o.written = ExportCsv(db, QFile::encodeName(path).constData(), options) == 1;
         for (QStringList row : ParseCsv(Read(path))) {
           for (QString& cell : row) cell = Lf(cell);
           o.values.push_back(row);
         }
         return o;
       }},
      {"XML", TExportOutputForm::kXml, kConvertToXml, "", 0,
       [](CorvalinPDB& db, const QString& folder) {
         const QString path = folder + QStringLiteral("/out.xml");
         Outcome o;
         o.written = ExportXml(QFile::encodeName(path).toStdString(), db, 0) == 1;
         o.values = ParseXml(Read(path));
         return o;
       }},
      {"Spreadsheet (.xlsx)", TExportOutputForm::kSpreadsheet, kConvertToXls, "", kCellCharacters,
       [](CorvalinPDB& db, const QString& folder) {
         const QString path = folder + QStringLiteral("/out.xlsx");
         std::string message;
         Outcome o;
         o.written = ExportXlsx(QFile::encodeName(path).toStdString(), db, 0, &message) == 1;
         o.said = QString::fromStdString(message);
         o.values = ParseWorkbook(path);
         // A row of empty values has no cells.
         while (o.values.size() < db.GetRecordCount()) o.values.push_back(QStringList(kColumns, QString()));
         return o;
       }},
      {"HTML page", TExportOutputForm::kHtml, 0, "the conversions run with windows", 0,
       [](CorvalinPDB& db, const QString& folder) { return GridExport(db, folder, 4); }},
      {"Word-processor document (RTF)", TExportOutputForm::kWordProcessor, 0, "the conversions run with windows", 0,
       [](CorvalinPDB& db, const QString& folder) { return GridExport(db, folder, 5); }},
      {"HTML page of a conversion", -1, kConvertToHtml, "", 0,
       [](CorvalinPDB& db, const QString& folder) { return GridExport(db, folder, 4, true); }},
      {"RTF document of a conversion", -1, kConvertToDoc, "", 0,
       [](CorvalinPDB& db, const QString& folder) { return GridExport(db, folder, 5, true); }},
      {"HTML report template", -1, 0, "Print Report's templates", 0,
       [](CorvalinPDB& db, const QString&) {
         std::string body;
         for (int j = 0; j < kColumns; ++j) body += "\x02<field " + std::to_string(j + 1) + ">\x03";
         std::vector<ReportToken> tokens = TokenizeReportTemplate(body);
         ReportRenderer renderer(nullptr);
         Outcome o;
         for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
           ReportOutput out;
           renderer.RenderReportTokens(k, &db, k == 0, tokens.size(), 0, out, tokens);
           QStringList row;
           for (const QString& part : FromCp1252(out.Text()).split(QChar(3))) {
             if (part.startsWith(QChar(2))) row << part.mid(1);
           }
           o.values.push_back(row);
         }
         o.written = true;
         return o;
       }},
      {"CorvalinSP text export", -1, 0, "CorvalinSP's Export Record(s) and Print", 0,
       [](CorvalinPDB& db, const QString&) {
         Outcome o;
         handheld::TextExportRun run;
         for (uint32_t k = 0; k < db.GetRecordCount(); ++k) {
           std::string text;
           run.ExportRecordsAsText(k, &db, text, 0);
           // "<name>: <value>\n" for each field, then 40 dashes: each value runs to the next name.
           const QString all = FromCp1252(text);
           QStringList row;
           for (int j = 0; j < kColumns; ++j) {
             const QString head = QLatin1String(kNames[j]) + QStringLiteral(": ");
             const QString next = j + 1 < kColumns ? QStringLiteral("\n") + QLatin1String(kNames[j + 1]) + QStringLiteral(": ")
                                                   : QStringLiteral("\n") + QString(40, QLatin1Char('-')) + QStringLiteral("\n");
             const qsizetype from = all.indexOf(head) + head.size();
             row << all.mid(from, all.lastIndexOf(next) - from);
           }
           o.values.push_back(row);
         }
         o.written = true;
         return o;
       }},
  };
  return writers;
}

// Holds every writer to the rule for the texts: each value whole, or cut to the writer's bound and said
// (the field named with the number of its values cut). The first breach, naming the writer, record and
// field; empty when every writer holds.
std::string BreachOfTheRule(const Texts& texts) {
  QTemporaryDir folder;
  auto db = DatabaseOf(texts, QDir(folder.path()).filePath(QStringLiteral("Values.pdb")).toStdString());
  if (!db) return "a record of the texts is longer than a record holds";
  for (const Writer& writer : Writers()) {
    QTemporaryDir out;
    const Outcome o = writer.run(*db, out.path());
    const std::string name = writer.name;
    if (!o.written) return name + ": not written";
    if (o.values.size() != texts.size())
      return name + ": " + std::to_string(o.values.size()) + " records read back of " + std::to_string(texts.size());
    std::vector<long> cut(kColumns);
    for (size_t r = 0; r < texts.size(); ++r) {
      if (o.values[r].size() != kColumns) return name + ": record " + std::to_string(r) + " has other columns";
      for (int c = 0; c < kColumns; ++c) {
        const QString stored = FromCp1252(texts[r][c]);
        const QString got = o.values[r][c];
        const std::string where = name + ": record " + std::to_string(r) + " " + kNames[c];
        if (writer.limit && stored.size() > writer.limit) {
          ++cut[c];
          if (got != stored.left(writer.limit))
            return where + " is not the first " + std::to_string(writer.limit) + " characters of its text";
        } else if (got != stored) {
          return where + " has " + std::to_string(got.size()) + " characters of " + std::to_string(stored.size());
        }
      }
    }
    // Said exactly when something was cut, naming each field cut and how many of its values.
    for (int c = 0; c < kColumns; ++c) {
      const QString field = QStringLiteral("\"%1\"").arg(QLatin1String(kNames[c]));
      const QString named = QStringLiteral("%1: %2 value").arg(field).arg(cut[c]);
      if (cut[c] && !o.said.contains(named)) return name + ": does not say it cut " + kNames[c] + ": " + o.said.toStdString();
      if (!cut[c] && o.said.contains(field)) return name + ": says it cut " + kNames[c] + ": " + o.said.toStdString();
    }
    if (std::count(cut.begin(), cut.end(), 0L) == kColumns && !o.said.isEmpty())
      return name + ": says something was cut: " + o.said.toStdString();
  }
  return std::string();
}

// Characters every format carries, markup and escapes of each among them, line breaks and
// Windows-1252 letters.
constexpr char kAlphabet[] = "abcXYZ 019&<>\"'\\{},;\n\t\xe9\x80";

std::string TextOf(size_t length, uint32_t seed) {
  std::string text(length, 'a');
  for (char& c : text) {
    seed = seed * 1103515245u + 12345u;
    c = kAlphabet[(seed >> 16) % (sizeof kAlphabet - 1)];
  }
  return text;
}

}  // namespace

// The inventory: every File > Export choice and every command-line export has its writer in the table,
// so that a new one cannot be added without meeting the rule.
TEST(ExportValues, EveryExportHasItsWriterInTheTable) {
  TExportOutputForm form;
  for (QAbstractButton* choice : form.OutputTypes->buttons()) {
    const int id = form.OutputTypes->id(choice);
    int rows = 0;
    for (const Writer& w : Writers()) rows += w.exportChoice == id;
    EXPECT_EQ(rows, 1) << choice->objectName().toStdString();
  }
  for (int kind = kConvertToCsv; kind <= kConvertToXml; ++kind) {
    int rows = 0;
    for (const Writer& w : Writers()) rows += w.conversion == kind;
    EXPECT_EQ(rows, 1) << "conversion " << kind;
  }
}

// The lengths that showed cuts before, each way round: every writer at and beside them.
TEST(ExportValues, TextsAtTheBoundsOfEveryWriter) {
  Texts texts;
  for (size_t n : {0, 1, 30, 31, 1999, 2000, 2001, 2046, 2047, 2048, 4097})
    texts.push_back({TextOf(n, 1), TextOf(n + 1, 2), TextOf(n ? n - 1 : 0, 3)});
  // A record holds at most 65,535 bytes: one text past a cell's bound at a time.
  texts.push_back({TextOf(5, 4), TextOf(32767, 5), TextOf(32000, 6)});
  texts.push_back({TextOf(32768, 7), TextOf(5, 8), TextOf(32000, 9)});
  texts.push_back({TextOf(1, 10), TextOf(30000, 11), TextOf(32769, 12)});
  texts.push_back({TextOf(2, 13), TextOf(32766, 14), TextOf(32500, 15)});
  EXPECT_EQ(BreachOfTheRule(texts), "");
}

// A Date field's stored day number leaves every writer as the date the engine reads from it, the same
// in each: dates before 1904 (1850-03-30, a leap day of a year before 1904 and the day after it) as
// after, 1 January 1904 as no date. The third column is a Date field here; the texts stay short.
TEST(ExportValues, DatesBeforeAndAfter1904AlikeInEveryWriter) {
  const struct {
    int month, day, year;
    const char* shown;  // date format 0
  } dates[] = {{3, 30, 1850, "03/30/1850"}, {2, 29, 1852, "02/29/1852"}, {3, 1, 1852, "03/01/1852"},
               {12, 31, 1903, "12/31/1903"}, {1, 1, 1904, "NO DATE"},     {1, 2, 1904, "01/02/1904"},
               {7, 4, 2076, "07/04/2076"}};
  QTemporaryDir folder;
  auto db = DatabaseOf({}, QDir(folder.path()).filePath(QStringLiteral("Dates.pdb")).toStdString());
  ASSERT_TRUE(db);
  FieldDefinition date = db->GetInfo().fields[2];
  date.type = kFieldDate;
  db->Layout().SetFieldDefinition(2, date);
  for (size_t k = 0; k < std::size(dates); ++k) {
    // The record's entries: a name, an empty Body and the day number (4 bytes) the date is stored as.
    std::vector<uint8_t> body;
    auto put = [&body](const uint8_t* bytes, size_t n) {
      body.push_back(static_cast<uint8_t>(n));
      body.push_back(static_cast<uint8_t>(n >> 8));
      if (n) body.insert(body.end(), bytes, bytes + n);
    };
    const std::string name = "r" + std::to_string(k);
    put(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
    put(reinterpret_cast<const uint8_t*>(""), 1);
    uint8_t day[4];
    PackDate(dates[k].month, dates[k].day, dates[k].year, day);
    put(day, 4);
    for (int j = kColumns; j < kFieldCount; ++j) put(nullptr, 0);
    ASSERT_GE(db->AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())), 0);
  }
  ASSERT_EQ(db->GetRecordCount(), std::size(dates));
  const int format = Engine().settings.dateFormat;
  Engine().settings.dateFormat = 0;
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    QTemporaryDir out;
    const Outcome o = writer.run(*db, out.path());
    ASSERT_TRUE(o.written);
    ASSERT_EQ(o.values.size(), std::size(dates));
    for (size_t k = 0; k < std::size(dates); ++k) {
      ASSERT_EQ(o.values[k].size(), kColumns);
      EXPECT_EQ(o.values[k][2].toStdString(), dates[k].shown);
    }
  }
  Engine().settings.dateFormat = format;
}

// Generated databases: one to three records of three texts each, of lengths drawn around every bound
// (and anywhere), their characters from the alphabet every format escapes in its own way.
RC_GTEST_PROP(ExportValues, EveryValueWholeOrSaid, ()) {
  const std::vector<size_t> bounds = {0, 1, 29, 30, 31, 1999, 2000, 2001, 2047, 2048, 2049, 32766, 32767, 32768, 40000};
  const auto length = rc::gen::oneOf(rc::gen::elementOf(bounds), rc::gen::inRange<size_t>(0, 33000));
  const int records = *rc::gen::inRange(1, 4);
  Texts texts;
  for (int r = 0; r < records; ++r) {
    std::vector<std::string> record;
    size_t room = 64000;  // a record holds at most 65,535 bytes
    for (int c = 0; c < kColumns; ++c) {
      const size_t n = std::min(*length, room);
      room -= n;
      record.push_back(TextOf(n, *rc::gen::arbitrary<uint32_t>()));
    }
    texts.push_back(record);
  }
  RC_ASSERT(BreachOfTheRule(texts) == "");
}

// The cells of a page as its bytes stand (UTF-8, entities and <br> as written), row by row.
std::vector<std::vector<std::string>> RawPageCells(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const std::string page = file.readAll().toStdString();
  std::vector<std::vector<std::string>> rows;
  for (size_t at = page.find("<tr><td>"); at != std::string::npos; at = page.find("<tr><td>", at)) {
    const size_t end = page.find("</tr>", at);
    std::vector<std::string> cells;
    for (size_t cell = page.find("<td>", at); cell != std::string::npos && cell < end; cell = page.find("<td>", cell)) {
      const size_t close = page.find("</td>", cell);
      cells.push_back(page.substr(cell + 4, close - cell - 4));
      cell = close;
    }
    rows.push_back(cells);
    at = end;
  }
  return rows;
}

// The rule for a page's cell, from a stored text: its characters in UTF-8, "&", "<" and ">" as entities,
// each line break (CR LF, CR or LF) as <br>, the other control characters but the tab left out.
std::string PageCellOf(const std::string& stored) {
  const QString text = FromCp1252(stored);
  std::string out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) continue;
    else if (c == '\r' || c == '\n') out += "<br>";
    else if (c < 0x20 && c != '\t') continue;
    else out += QString(text[i]).toUtf8().toStdString();
  }
  return out;
}

// Generated texts of any bytes but 0 (control characters, CR and LF alone and together, the markup, the
// five bytes Windows-1252 leaves undefined): the page of a conversion (read from the engine) and the page
// of the database window's grid hold each cell as the rule says, byte for byte.
RC_GTEST_PROP(ExportValues, PageCellsByteForByte, ()) {
  const int records = *rc::gen::inRange(1, 4);
  const auto byte = rc::gen::oneOf(rc::gen::inRange<int>(1, 256),
                                   rc::gen::elementOf(std::vector<int>{'\r', '\n', '&', '<', '>', '\t', 0x81, 0x9D, 0x80}));
  Texts texts;
  for (int r = 0; r < records; ++r) {
    std::vector<std::string> record;
    for (int c = 0; c < kColumns; ++c) {
      const std::vector<int> drawn = *rc::gen::container<std::vector<int>>(*rc::gen::inRange(0, 60), byte);
      std::string text;
      for (const int b : drawn) text += static_cast<char>(b);
      record.push_back(text);
    }
    texts.push_back(record);
  }
  QTemporaryDir folder;
  RC_ASSERT(folder.isValid());
  const std::unique_ptr<CorvalinPDB> db = DatabaseOf(texts, (folder.path() + QStringLiteral("/Values.PDB")).toStdString());
  RC_ASSERT(db != nullptr);
  for (const bool windowless : {true, false}) {
    GridExport(*db, folder.path(), 4, windowless);
    const std::vector<std::vector<std::string>> cells = RawPageCells(folder.path() + QStringLiteral("/out.htm"));
    RC_ASSERT(cells.size() == texts.size());
    for (size_t r = 0; r < texts.size(); ++r) {
      RC_ASSERT(cells[r].size() == static_cast<size_t>(kColumns));
      for (int c = 0; c < kColumns; ++c) {
        if (cells[r][static_cast<size_t>(c)] != PageCellOf(texts[r][static_cast<size_t>(c)]))
          RC_FAIL(std::string(windowless ? "the conversion's" : "the grid's") + " page, record " + std::to_string(r) +
                  " column " + std::to_string(c) + ": \"" + cells[r][static_cast<size_t>(c)] + "\" where the rule gives \"" +
                  PageCellOf(texts[r][static_cast<size_t>(c)]) + "\"");
      }
    }
  }
}

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A few dozen generated databases: every writer reads each back.
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=25 seed=20261217", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
