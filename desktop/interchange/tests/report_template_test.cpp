// Report templates without windows: the tokenizer's table (the language's tags, and the look-alikes that
// are copied as other tags), listing and reading the templates of a database, and the spool files of
// fixture templates against golden files byte for byte (values, names, conditional, header and nested
// follow parts, copied text), with the indexed and the plain walk over linked records.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <set>

#include <sys/stat.h>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "links.h"
#include "report_fixture.h"
#include "report_template.h"
#include "security.h"

using namespace corvalin;
using namespace report_fixture;

namespace {

// Tokens as a readable line: T"text" O"tag" V3 N3 I3 H /H F3 E3 E-.
QString Dump(const std::vector<ReportToken>& tokens) {
  QStringList parts;
  for (const ReportToken& t : tokens) {
    const QString n = t.field == kReportNoField ? QStringLiteral("-") : QString::number(t.field + 1);
    switch (t.kind) {
      case kReportText:
        parts << QStringLiteral("T\"%1\"").arg(QString::fromLatin1(t.text.c_str()));
        break;
      case kReportOtherTag:
        parts << QStringLiteral("O\"%1\"").arg(QString::fromLatin1(t.text.c_str()));
        break;
      case kReportValue:
        parts << QStringLiteral("V") + n;
        break;
      case kReportName:
        parts << QStringLiteral("N") + n;
        break;
      case kReportIf:
        parts << QStringLiteral("I") + n;
        break;
      case kReportHeader:
        parts << QStringLiteral("H");
        break;
      case kReportHeaderEnd:
        parts << QStringLiteral("/H");
        break;
      case kReportFollow:
        parts << QStringLiteral("F") + n;
        break;
      case kReportEnd:
        parts << QStringLiteral("E") + n;
        break;
    }
  }
  return parts.join(QLatin1Char(' '));
}

// Linked databases through the engine's own opening in the database's folder; counts what is borrowed
// and notes whether the filter rows of each database were back on when it was given back.
class EngineLinks : public ReportLinkProvider {
 public:
  CorvalinPDB* OpenLinkTarget(CorvalinPDB* source, int field, uint32_t record, LinkFilter* filter) override {
    CorvalinPDB* db = OpenLinkedDatabaseInFolder(field, source, record, kOpOpenDatabase, filter);
    if (db) ++borrowed;
    return db;
  }
  void ReleaseLinkTarget(CorvalinPDB* database) override {
    --borrowed;
    rowsAtRelease.insert(database->GetInfo().filterRows[0].enabled);
    GiveBackDatabase(database);
  }
  int borrowed = 0;
  std::set<int32_t> rowsAtRelease;
};

QByteArray Golden(const QString& name) { return ReadFile(QDir(GoldenFolder()).filePath(name)); }

}  // namespace

class ReportTemplateTest : public QObject {
  Q_OBJECT

 private slots:
  void Tokenize_data();
  void Tokenize();
  void ClosingTags_data();
  void ClosingTags();
  void ListAndRead();
  void AFileThatIsNoTemplateIsRefusedNamed();
  void GoldenSpools_data();
  void GoldenSpools();
  void OneRecordAndUnreadableLinks();
  void SpoolFolderIsPrivate();
};

void ReportTemplateTest::Tokenize_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("tokens");
  QTest::addRow("text") << QByteArray("abc") << "T\"abc\"";
  QTest::addRow("other tags") << QByteArray("<p>Hi</p>") << "O\"<p>\" T\"Hi\" O\"</p>\"";
  QTest::addRow("value") << QByteArray("<field 1>") << "V1";
  QTest::addRow("value 100") << QByteArray("<field 100>") << "V100";
  QTest::addRow("name") << QByteArray("<name field 12>") << "N12";
  QTest::addRow("conditional") << QByteArray("<if field 3>Paid</field 3>") << "I3 T\"Paid\" E3";
  QTest::addRow("end without number") << QByteArray("</field>") << "E-";
  QTest::addRow("header") << QByteArray("<header>x</header>") << "H T\"x\" /H";
  QTest::addRow("follow") << QByteArray("<follow field 2><li><field 1></field 2>") << "F2 O\"<li>\" V1 E2";
  // Look-alikes are copied as they stand.
  QTest::addRow("fieldset") << QByteArray("<fieldset>") << "O\"<fieldset>\"";
  QTest::addRow("no number") << QByteArray("<field>") << "O\"<field>\"";
  QTest::addRow("field 0") << QByteArray("<field 0>") << "O\"<field 0>\"";
  QTest::addRow("field 101") << QByteArray("<field 101>") << "O\"<field 101>\"";
  QTest::addRow("field 250") << QByteArray("<field 250>") << "O\"<field 250>\"";
  QTest::addRow("end 0") << QByteArray("</field 0>") << "O\"</field 0>\"";
  QTest::addRow("two blanks") << QByteArray("<field  1>") << "O\"<field  1>\"";
  QTest::addRow("blank after number") << QByteArray("<field 1 >") << "O\"<field 1 >\"";
  QTest::addRow("letters after number") << QByteArray("<field 1x>") << "O\"<field 1x>\"";
  QTest::addRow("other case") << QByteArray("<FIELD 1>") << "O\"<FIELD 1>\"";
  QTest::addRow("header with blank") << QByteArray("<header >") << "O\"<header >\"";
  QTest::addRow("name f short") << QByteArray("<name f>x") << "O\"<name f>\" T\"x\"";
  QTest::addRow("name field cut at end") << QByteArray("<name field 3") << "O\"<name field 3\"";
  QTest::addRow("follow without field") << QByteArray("<follow 2>") << "O\"<follow 2>\"";
  QTest::addRow("lone <") << QByteArray("a < b <i>c") << "T\"a \" O\"< b \" O\"<i>\" T\"c\"";
  QTest::addRow("< at end") << QByteArray("x<") << "T\"x\" O\"<\"";
  QTest::addRow("empty") << QByteArray() << "";
}

void ReportTemplateTest::Tokenize() {
  QFETCH(QByteArray, body);
  QFETCH(QString, tokens);
  const std::vector<ReportToken> t = TokenizeReportTemplate(std::string_view(body.constData(), body.size()));
  QCOMPARE(Dump(t), tokens);
  // Text and other tags together give back every byte that is not a tag of the language.
  std::string copied;
  for (const ReportToken& token : t) copied += token.text;
  if (!tokens.contains(QRegularExpression(QStringLiteral("(^| )[VNIHFE/]")))) QCOMPARE(QByteArray::fromStdString(copied), body);
}

// Each opening tag knows its closing tag from the tokenizer, so rendering a record does not search for it:
// the first later end tag with the same number (the header end for a header), the token count when none.
void ReportTemplateTest::ClosingTags_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("closes");  // per token: its closing position, or "." for tokens without one
  QTest::addRow("conditional") << QByteArray("<if field 3>Paid</field 3>") << "2 . .";
  QTest::addRow("nested") << QByteArray("<if field 1><if field 2>x</field 2></field 1>") << "4 3 . . .";
  QTest::addRow("same number nested") << QByteArray("<if field 1><if field 1>x</field 1></field 1>") << "3 3 . . .";
  QTest::addRow("end without number") << QByteArray("<if field 3>x</field>") << "3 . .";
  QTest::addRow("header") << QByteArray("<header><follow field 2>y</field 2></header>") << "4 3 . . .";
  QTest::addRow("unclosed") << QByteArray("<follow field 2>y") << "2 .";
}

void ReportTemplateTest::ClosingTags() {
  QFETCH(QByteArray, body);
  QFETCH(QString, closes);
  const std::vector<ReportToken> tokens = TokenizeReportTemplate(std::string_view(body.constData(), body.size()));
  QStringList got;
  for (const ReportToken& t : tokens) {
    got << (t.close == kReportCloseUnknown ? QStringLiteral(".") : QString::number(t.close));
  }
  QCOMPARE(got.join(QLatin1Char(' ')), closes);
}

void ReportTemplateTest::ListAndRead() {
  const std::string folder = QFile::encodeName(GoldenFolder()).toStdString();
  const std::vector<std::string> names = ListReportTemplates(folder, "Orders");
  QCOMPARE(names, (std::vector<std::string>{"caps", "firsts", "lines", "summary"}));
  QCOMPARE(ListReportTemplates(folder, "Lines"), std::vector<std::string>{"other"});
  QVERIFY(ReportTemplateExists(folder, "Orders"));
  QVERIFY(!ReportTemplateExists(folder, "orders"));  // the name is compared exactly
  QVERIFY(!ReportTemplateExists(folder, "Parts"));
  QVERIFY(!ReportTemplateExists("/nonexistent/reports", "Orders"));

  std::string owner, body;
  QCOMPARE(ReadReportTemplate(folder, "summary", &owner, &body), 1);
  QCOMPARE(owner, std::string("Orders"));
  QVERIFY(body.rfind("\n<header>", 0) == 0);  // after the first line-end byte: the LF of CR LF stays
  QCOMPARE(ReadReportTemplate(folder, "CAPS", &owner, nullptr), 1);  // letter case of the file ignored
  QCOMPARE(owner, std::string("Orders"));
  QCOMPARE(ReadReportTemplate(folder, "missing", &owner, &body), 0);
  QVERIFY(owner.empty() && body.empty());
  QCOMPARE(ReadReportTemplate(folder, "../report_golden/summary", &owner, &body), 0);
  QCOMPARE(ReadReportTemplate(folder, "notes", &owner, &body), 0);  // only ".htm" files
}

// A template is read through one bounded read: one larger than a template can be is refused with the
// sentence naming it; a named pipe among the templates is neither listed nor waited on.
void ReportTemplateTest::AFileThatIsNoTemplateIsRefusedNamed() {
  QTemporaryDir dir;
  const std::string folder = QFile::encodeName(dir.path()).toStdString();
  const std::string big = folder + "/big.htm";
  {
    QFile file(QString::fromStdString(big));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Orders\n");
    QVERIFY(file.resize(static_cast<qint64>(kLargestReportTemplate) + 1));  // sparse: nothing written
  }
  QCOMPARE(::mkfifo((folder + "/pipe.htm").c_str(), 0600), 0);
  QCOMPARE(ListReportTemplates(folder, "Orders"), std::vector<std::string>{"big"});
  std::string owner = "x", body = "x", refusal;
  QCOMPARE(ReadReportTemplate(folder, "big", &owner, &body, &refusal), 0);
  QVERIFY(owner.empty() && body.empty());
  QCOMPARE(refusal, "The report template " + big + " is 16,777,217 bytes, larger than such a file can be (16,777,216 bytes).");
  QCOMPARE(ReadReportTemplate(folder, "pipe", &owner, &body, &refusal), 0);
  QCOMPARE(refusal, std::string());  // not a template of the folder
}

void ReportTemplateTest::GoldenSpools_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("plainWalk");
  for (const char* name : {"summary", "lines", "firsts"}) {
    QTest::addRow("%s indexed", name) << QString::fromLatin1(name) << false;
    QTest::addRow("%s plain", name) << QString::fromLatin1(name) << true;
  }
}

void ReportTemplateTest::GoldenSpools() {
  QFETCH(QString, name);
  QFETCH(bool, plainWalk);
  QTemporaryDir dir;
  QVERIFY(MakeOrders(dir.path()));
  CorvalinPDB orders;
  QVERIFY(OpenPath(orders, QFile::encodeName(dir.filePath(QStringLiteral("Orders.PDB"))).constData(), 0).ok);
  {
    // The linked databases' own filter rows do not hold back their linked records.
    CorvalinPDB lines;
    QVERIFY(OpenPath(lines, QFile::encodeName(dir.filePath(QStringLiteral("Lines.PDB"))).constData(), 0).ok);
    FilterRow row = lines.GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = 0;
    std::snprintf(row.text1, sizeof row.text1, "zzz");
    lines.Layout().SetFilterRow(0, row);
    lines.SetModified(1);
    QVERIFY(lines.Save().ok);
  }
  std::string owner, body;
  QCOMPARE(ReadReportTemplate(QFile::encodeName(GoldenFolder()).toStdString(), name.toStdString(), &owner, &body), 1);
  EngineLinks links;
  ReportRenderer renderer(&links);
  renderer.SetPlainLinkWalk(plainWalk);
  const QString spool = dir.filePath(QStringLiteral("spool.htm"));
  QCOMPARE(WriteReportSpoolFile(QFile::encodeName(spool).toStdString(), body, &orders, true, 0, renderer), 1);
  QCOMPARE(ReadFile(spool), Golden(name + QStringLiteral(".spool")));
  QCOMPARE(links.borrowed, 0);
  if (name != QStringLiteral("summary")) QCOMPARE(links.rowsAtRelease.count(1), size_t(1));
}

// One record with the first flag (a designed-form window's record); a Link whose database is missing
// writes nothing for its follow part and the rest of the record still goes out.
void ReportTemplateTest::OneRecordAndUnreadableLinks() {
  QTemporaryDir dir;
  QVERIFY(MakeOrders(dir.path()));
  CorvalinPDB orders;
  QVERIFY(OpenPath(orders, QFile::encodeName(dir.filePath(QStringLiteral("Orders.PDB"))).constData(), 0).ok);
  const std::string folder = QFile::encodeName(GoldenFolder()).toStdString();
  std::string owner, body;
  QCOMPARE(ReadReportTemplate(folder, "summary", &owner, &body), 1);
  ReportRenderer renderer(nullptr);
  const QString spool = dir.filePath(QStringLiteral("one.htm"));
  QCOMPARE(WriteReportSpoolFile(QFile::encodeName(spool).toStdString(), body, &orders, false, 1, renderer), 1);
  QCOMPARE(ReadFile(spool), Golden(QStringLiteral("summary_bob.spool")));

  QVERIFY(QFile::remove(dir.filePath(QStringLiteral("Lines.PDB"))));
  QCOMPARE(ReadReportTemplate(folder, "lines", &owner, &body), 1);
  EngineLinks links;
  ReportRenderer linked(&links);
  ReportOutput out;
  const std::vector<ReportToken> tokens = TokenizeReportTemplate(body);
  linked.RenderReportTokens(0, &orders, true, tokens.size(), 0, out, tokens);
  QCOMPARE(QByteArray::fromStdString(out.Text()), QByteArray("<ul></ul><p>a < b <i>c</i>\n"));
  QCOMPARE(links.borrowed, 0);

  // A spool file that cannot be created.
  QCOMPARE(WriteReportSpoolFile(QFile::encodeName(dir.filePath(QStringLiteral("no/such/spool.htm"))).toStdString(),
                                body, &orders, true, 0, renderer),
           0);
}

void ReportTemplateTest::SpoolFolderIsPrivate() {
  QTemporaryDir dir;
  qputenv("TMPDIR", QFile::encodeName(dir.path()));
  std::string folder;
  QCOMPARE(ReportSpoolFolder(&folder), 1);
  QFileInfo info(QFile::decodeName(QByteArray::fromStdString(folder)));
  QVERIFY(info.isDir());
  QCOMPARE(info.dir().path(), dir.path());
  QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
           QFileDevice::Permissions());
  QCOMPARE(ReportSpoolFolder(&folder), 1);  // made once, found again
  // A link standing in the folder's place is refused.
  QVERIFY(QDir(info.filePath()).removeRecursively());
  QVERIFY(QFile::link(dir.path(), info.filePath()));
  QCOMPARE(ReportSpoolFolder(&folder), 0);
  qunsetenv("TMPDIR");
}

QTEST_MAIN(ReportTemplateTest)
#include "report_template_test.moc"
#include "database_messages.h"
