// The command-line parser: keywords only at the start of a parameter (any case), braced values over
// several parameters, parameters taken by a value not examined again, the last conversion keyword
// winning, the one-database start, and values over their limits refused.
#include <QTest>

#include "command_line.h"

using namespace corvalin;

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // Gives each row a parameter list and the Summary text expected from parsing it.
  void Parse_data();
  void Parse();
  void OpenOneDatabase();
  void LimitsRefuseLongValues();
};

namespace {

// The options as one line, for the table.
QString Summary(const CommandLineOptions& o) {
  // Lists kind always and every other option only when it differs from its default, in a fixed
  // order that does not follow the parameters. Example: the "import options" row passes PDB:APPEND
  // before PASSWORD:{pw}, yet the summary ends "password=pw append".
  QStringList parts;
  parts << QStringLiteral("kind=%1").arg(o.kind);
  if (!o.inFile.isEmpty()) parts << QStringLiteral("in=") + o.inFile;
  if (!o.outFile.isEmpty()) parts << QStringLiteral("out=") + o.outFile;
  // Tested through dbNameGiven rather than emptiness, so a name given as empty still prints
  // "name=".
  if (o.dbNameGiven) parts << QStringLiteral("name=") + o.dbName;
  if (!o.autoInstall.isEmpty()) parts << QStringLiteral("user=") + o.autoInstall;
  if (!o.useExisting.isEmpty()) parts << QStringLiteral("existing=") + o.useExisting;
  if (!o.mapFile.isEmpty()) parts << QStringLiteral("map=") + o.mapFile;
  if (o.showValueFrom >= 0) parts << QStringLiteral("svf=%1").arg(o.showValueFrom);
  if (!o.password.isEmpty()) parts << QStringLiteral("password=") + o.password;
  if (o.placeQuotes) parts << QStringLiteral("quotes");
  if (o.fieldNames) parts << QStringLiteral("names");
  if (o.showUid) parts << QStringLiteral("uid");
  if (o.physicalOrder) parts << QStringLiteral("physical");
  if (o.overwrite) parts << QStringLiteral("overwrite");
  if (o.silent) parts << QStringLiteral("silent");
  if (o.append) parts << QStringLiteral("append");
  return parts.join(QLatin1Char(' '));
}

}  // namespace

void CommandLineTest::Parse_data() {
  QTest::addColumn<QStringList>("parameters");
  QTest::addColumn<QString>("summary");
  // The braced value runs over two parameters and is joined again with one blank.
  QTest::addRow("path split by its blank")
      << QStringList{"CONVERT:TOCSV", "INFILE:{c:\\my", "data\\a.pdb}", "OUTFILE:{c:\\out.csv}", "FIELDNAMES"}
      << "kind=2 in=c:\\my data\\a.pdb out=c:\\out.csv names";
  QTest::addRow("lower case") << QStringList{"convert:toxml", "infile:{x.pdb}", "outfile:{y.xml}"}
                              << "kind=6 in=x.pdb out=y.xml";
  // A path holding a keyword stays a path (the keywords count only at the start of a parameter).
  QTest::addRow("FIELDNAMES inside a path") << QStringList{"CONVERT:TOPDB", "INFILE:{c:\\fieldnames.csv}"}
                                            << "kind=1 in=c:\\fieldnames.csv";
  // Once a brace opens, the following parameters belong to the value until one ends with "}", so
  // OVERWRITE and CONVERT:TOXML end up as path text; neither the overwrite flag nor a second
  // conversion appears.
  QTest::addRow("keywords inside a split value")
      << QStringList{"CONVERT:TOCSV", "INFILE:{/data/a", "OVERWRITE", "CONVERT:TOXML.pdb}", "OUTFILE:{o.csv}"}
      << "kind=2 in=/data/a OVERWRITE CONVERT:TOXML.pdb out=o.csv";
  // A leading "x", "-" or "/" stops each keyword from being recognised.
  QTest::addRow("keyword not at the start") << QStringList{"xCONVERT:TOXML", "-OVERWRITE", "/SILENTMODE"} << "kind=0";
  QTest::addRow("last conversion wins") << QStringList{"CONVERT:TOXML", "COMMAND:TOHTML"} << "kind=4";
  // The expected kind matches the CONVERT:TOPDB rows, so only the last COMMAND form counts.
  QTest::addRow("every COMMAND form")
      << QStringList{"COMMAND:TOCSV", "COMMAND:TOXLS", "COMMAND:TODOC", "COMMAND:TOPDB"} << "kind=1";
  QTest::addRow("switches")
      << QStringList{"CONVERT:TOCSV", "PLACEQUOTES", "SHOWUID", "PHYSICALORDER", "OVERWRITE", "SilentMode"}
      << "kind=2 quotes uid physical overwrite silent";
  QTest::addRow("import options")
      << QStringList{"CONVERT:TOPDB", "INFILE:{a.csv}", "OUTFILE:{b.pdb}", "DBNAME:{My", "List}",
                     "AUTOINSTALL:{Ann}", "USEEXISTING:{c.pdb}", "MAPFILE:{m.map}", "PDB:APPEND", "PASSWORD:{pw}"}
      << "kind=1 in=a.csv out=b.pdb name=My List user=Ann existing=c.pdb map=m.map password=pw append";
  // APPEND counts only as the whole "PDB:APPEND" at the start of a parameter.
  QTest::addRow("append only at the start") << QStringList{"CONVERT:TOPDB", "XPDB:APPEND"} << "kind=1";
  QTest::addRow("show value from") << QStringList{"CONVERT:TOXML", "SHOWVALUEFROM:{1}"} << "kind=6 svf=1";
  // A brace that never closes takes in every parameter after it, SILENTMODE included, yet leaves
  // inFile empty and sets no error (Parse checks both).
  QTest::addRow("value never closed") << QStringList{"CONVERT:TOXML", "INFILE:{a", "b", "SILENTMODE"} << "kind=6";
  QTest::addRow("nothing known") << QStringList{"hello", "world"} << "kind=0";
  // A single .pdb parameter opens that database (see OpenOneDatabase); two of them open nothing.
  QTest::addRow("two .pdb parameters are no start") << QStringList{"a.pdb", "b.pdb"} << "kind=0";
}

void CommandLineTest::Parse() {
  QFETCH(QStringList, parameters);
  QFETCH(QString, summary);
  const CommandLineOptions options = ParseCommandLine(parameters);
  QCOMPARE(Summary(options), summary);
  // These checks hold for every row: no database to open and no error. AsksForConversion must
  // agree with the full parse on whether kind is non-zero.
  QVERIFY(options.openPath.isEmpty());
  QVERIFY(options.error.isEmpty());
  QCOMPARE(AsksForConversion(parameters), options.kind != 0);
}

void CommandLineTest::OpenOneDatabase() {
  const CommandLineOptions options = ParseCommandLine({QStringLiteral("/data/Contacts.PDB")});
  QCOMPARE(options.openPath, QStringLiteral("/data/Contacts.PDB"));
  QCOMPARE(options.kind, 0);
  QVERIFY(!AsksForConversion({QStringLiteral("/data/Contacts.PDB")}));
  // The ".Pdb" extension is matched in any case, and the path is kept exactly as given.
  QCOMPARE(ParseCommandLine({QStringLiteral("x.Pdb")}).openPath, QStringLiteral("x.Pdb"));
}

void CommandLineTest::LimitsRefuseLongValues() {
  // 1023 characters is accepted; one more sets the error and leaves inFile empty instead of
  // cutting the value to fit.
  const QString path1023(1023, QLatin1Char('p'));
  QVERIFY(ParseCommandLine({QStringLiteral("CONVERT:TOXML"), QStringLiteral("INFILE:{%1}").arg(path1023)})
              .error.isEmpty());
  const CommandLineOptions tooLong =
      ParseCommandLine({QStringLiteral("CONVERT:TOXML"), QStringLiteral("INFILE:{%1x}").arg(path1023)});
  QVERIFY(!tooLong.error.isEmpty());
  QVERIFY(tooLong.inFile.isEmpty());  // never cut
  // The DBNAME limit lies between 39 characters (accepted) and 40 (refused).
  QVERIFY(ParseCommandLine({QStringLiteral("CONVERT:TOPDB"), QStringLiteral("DBNAME:{%1}").arg(QString(39, 'n'))})
              .error.isEmpty());
  QVERIFY(!ParseCommandLine({QStringLiteral("CONVERT:TOPDB"), QStringLiteral("DBNAME:{%1}").arg(QString(40, 'n'))})
               .error.isEmpty());
  // A 52-character AUTOINSTALL value is refused.
  QVERIFY(!ParseCommandLine({QStringLiteral("CONVERT:TOPDB"), QStringLiteral("AUTOINSTALL:{%1}").arg(QString(52, 'u'))})
               .error.isEmpty());
}

// QTEST_MAIN creates the application and runs the private slots. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
