// The option text, the settings files and the quiet-run reports of the data exchange tool, driven
// through a scripted main window whose pages record the settings they were built with.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>

#include "exchange_options.h"
#include "engine_test_files.h"
#include "exchange_report.h"
#include "exchange_settings.h"

using namespace corvalin::exchange;

namespace {

// A page that records the settings it was built with and hands back settings prepared by the test.
class RecordingPage : public ExchangeSettingsPage {
 public:
  // Keeps a copy of the command line the page was built from, so each test reads the parser's
  // result through page->built.
  explicit RecordingPage(ExchangeCommandLine built) : built(std::move(built)) {}
  // Counts the refresh requests. The save tests expect one per save that gets a path: 1 after one
  // save, and 2 after three menu saves when one of them was cancelled.
  void UpdateSettings() override { ++updates; }
  // Hands back whatever the test stored in settings, so the test alone decides what a save writes.
  ExchangePageSettings Settings() const override { return settings; }

  ExchangeCommandLine built;
  // Stays default-built until a test assigns it. Formatting an untouched value gives just "\r\n",
  // as BytesOfTheLines shows.
  ExchangePageSettings settings;
  int updates = 0;
};

// One message the code under test asked to show; kind is "error" or "info", depending on which
// Show call made it.
struct Box {
  std::string kind, caption, text;
};

// A main window run by the test. Each call the exchange code makes is recorded in public fields
// instead of acting, and the file dialogs take their answers from a queue.
class ScriptedMain : public ExchangeMain {
 public:
  // Every switch replaces the page before it, so page always holds the latest command line. A
  // switches count of 0 is how tests prove that no page was ever built.
  void SwitchMode(const ExchangeCommandLine& options) override {
    ++switches;
    page = std::make_unique<RecordingPage>(options);
  }
  // Gives no page when none was built, or when the mode is none or the data source wizard. A save
  // command after "x datasourcewizard" therefore finds nothing to save and shows a box.
  ExchangeSettingsPage* CurrentPage() override {
    return page && page->built.mode != kModeNone && page->built.mode != kModeDataSourceWizard ? page.get() : nullptr;
  }
  void ShowError(const std::string& caption, const std::string& text) override { boxes.push_back({"error", caption, text}); }
  void ShowInfo(const std::string& caption, const std::string& text) override { boxes.push_back({"info", caption, text}); }
  bool AskSaveSettingsPath(std::string* path) override { return Answer(path); }
  bool AskLoadSettingsPath(std::string* path) override { return Answer(path); }
  // Records the code instead of ending, so a test can see several codes in order, such as
  // kExitWarning followed by kExitDatabaseNotOpened.
  void EndProcess(int code) override { exitCodes.push_back(code); }
  // Appends, so the text of every write in one run collects in standardError.
  void WriteStandardError(const std::string& text) override { standardError += text; }

  // Takes one queued answer per dialog. An empty queue or a nullopt answer is a Cancel: it returns
  // false and leaves *path untouched. An empty string is a real answer and is returned as one.
  bool Answer(std::string* path) {
    if (answers.empty() || !answers.front()) {
      if (!answers.empty()) answers.pop_front();
      return false;
    }
    *path = *answers.front();
    answers.pop_front();
    return true;
  }

  std::unique_ptr<RecordingPage> page;
  int switches = 0;
  std::vector<Box> boxes;
  std::deque<std::optional<std::string>> answers;  // file dialog answers; nullopt = Cancel
  std::vector<int> exitCodes;
  std::string standardError;
};

// Parses with the given window, or with a private one if none is given, and expects a page to
// exist. Even "" builds a page, with kModeNone. When no page was built, a default command line
// comes back, so the case fails by its expectation and does not dereference null.
ExchangeCommandLine Parse(const std::string& text, ScriptedMain* main = nullptr) {
  ScriptedMain own;
  ScriptedMain& m = main ? *main : own;
  ParseExchangeCommandLine(m, text, {}, {});
  EXPECT_TRUE(m.page) << text;
  return m.page ? m.page->built : ExchangeCommandLine();
}

class ExchangeFilesTest : public ::testing::Test {
 protected:
  // Each test gets a new scratch folder, removed again in TearDown, so file names can repeat from
  // test to test.
  void SetUp() override { folder_ = NewScratchFolder("exchange_options"); }
  void TearDown() override { RemoveScratchFolder(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(Path(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // Masks with 0777 so that only the permission bits are compared (0600, for example) and the
  // file-type bits drop out. A failed stat is reported with its path and gives 0, since st starts
  // zeroed.
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  }
  std::filesystem::path folder_;
};

// --- the option text ---

TEST(ExchangeOptionValue, ValuesAsTheReaderGivesThem) {
  // Each case is a text, a key and the value Value(key) must return. The side comments give the
  // reading rule each row checks.
  struct Case {
    std::string text, key, value;
  } cases[] = {
      {"pdbfile:{  \"C:\\a b.pdb\"  }", "pdbfile:", "C:\\a b.pdb"},
      {"pdbfile:{\"/d/a.pdb}", "pdbfile:", "\"/d/a.pdb"},           // a lone leading quote stays
      {"pdbfile:{ \" }", "pdbfile:", ""},                            // a lone quote is the empty value
      {"PDBFILE:{/Data/A.pdb}", "pdbfile:", "/Data/A.pdb"},          // keys ignore case, values keep it
      {"deletetable:{deleterows}", "table:", ""},                    // keys are matched whole
      {"deletetable:{deleterows} table:{T}", "table:", "T"},
      {"table:{\tx\t}", "table:", "\tx\t"},                          // only blanks are trimmed
      {"odbcsource:{x}", "table:", ""},
      {"odbctopdb pdbfile:{\"/d/pdbtoodbc password:{x}.pdb\"}", "password:", ""},  // no key inside a value
      {"odbctopdb pdbfile:{/d/pdbtoodbc password:x.pdb}", "password:", ""},
      {"whereclause:{\"a = '{' \\\\ \\\"q\\\"\\r\\n\"}", "whereclause:", "a = '{' \\ \"q\"\r\n"},
      {"table:{ \"  padded  \" }", "table:", "  padded  "},
      {"table:{\"a\\xb\"}", "table:", "a\\xb"},                      // not a quoted text: read as written
      // A value that only begins with a quoted text keeps its quotes.
      {"whereclause:{\"Qty\" = \"Amount\"}", "whereclause:", "\"Qty\" = \"Amount\""},
      {"whereclause:{ \"Qty\" = 1 or \"Name\" }", "whereclause:", "\"Qty\" = 1 or \"Name\""},
  };
  // Every text must read without error. Value returns "" for a key the text does not hold, as in
  // the odbcsource:{x} row asked for table:.
  for (const Case& c : cases) {
    const OptionText read = ReadOptionText(c.text);
    EXPECT_EQ(read.error, "") << c.text;
    EXPECT_EQ(read.Value(c.key), c.value) << c.text;
  }
}

// Each text breaks one rule of the option syntax, and its side comment names the rule.
TEST(ExchangeOptionValue, TextsThatCannotBeReadAreRefused) {
  const char* texts[] = {
      "pdbfile:{/d/a.pdb",           // no closing brace
      "pdbfile:} x {y}",             // a closing brace before any opening one
      "pdbfile:{a{b}c}",             // an opening brace inside a value
      "autorun: table:{Orders}",     // a key without braces
      "pdbtoodbc tabel:{Orders}",    // an unknown key
      "mytable:{Orders}",            // a known key glued to a word that is no mode word
      "pdbtoodbc } table:{T}",       // a brace outside any option
  };
  // A refused text is known only by a non-empty error. The exact wording is not checked here.
  for (const char* text : texts) EXPECT_NE(ReadOptionText(text).error, "") << text;
}

// password: and decrypt_password: fill separate fields whichever comes first. The last row shows a
// mode word glued to a key still yields that key, with its blanks trimmed.
TEST(ExchangeOptionValue, DatabasePasswordIsNotTheDecryptionPassword) {
  struct Case {
    std::string text, password, decrypt;
  } cases[] = {
      {"decrypt_password:{d} password:{p}", "p", "d"},
      {"password:{p} decrypt_password:{d}", "p", "d"},
      {"decrypt_password:{d}", "", "d"},
      {"mergeodbcPassword:{ p }", "p", ""},
  };
  for (const Case& c : cases) {
    const ExchangeCommandLine o = Parse(c.text);
    EXPECT_EQ(o.options.password, c.password) << c.text;
    EXPECT_EQ(o.options.decryptPassword, c.decrypt) << c.text;
  }
}

TEST(ExchangeOptionParse, ModesAndTranslatedValues) {
  // Following the table: datasourcewizard as the only word gives no mode, a mode word after it
  // takes the mode, and datasourcewizard after some other word picks the wizard.
  struct Case {
    std::string text;
    int mode;
  } modes[] = {
      {"", kModeNone},
      {"datasourcewizard", kModeNone},
      {"datasourcewizard odbctopdb", kModeImport},
      {"x datasourcewizard", kModeDataSourceWizard},
      {"MergeODBC", kModeMerge},
  };
  // Every text here, including "", must still build a page, because Parse expects one.
  for (const Case& c : modes) EXPECT_EQ(Parse(c.text).mode, c.mode) << c.text;
  // A second mode word is refused (it would be passed over), with a box and no page.
  for (const char* text : {"pdbtoodbc odbctopdb", "odbctopdb pdbtoodbc", "odbctopdb datasourcewizard", "mergeodbc mergeodbc"}) {
    // Two mode words in one text: the parse returns false, no page is switched to, and exactly one
    // box explains it.
    ScriptedMain main;
    EXPECT_FALSE(ParseExchangeCommandLine(main, text, {}, {})) << text;
    EXPECT_EQ(main.switches, 0);
    ASSERT_EQ(main.boxes.size(), 1u) << text;
  }

  // A mode word glued to a key splits into the mode and the key, and the key's case is ignored:
  // "mergeodbcpdbFile:{p}" gives the merge mode with file p.
  const ExchangeCommandLine merged = Parse("mergeodbcpdbFile:{p}");
  EXPECT_EQ(merged.mode, kModeMerge);
  EXPECT_EQ(merged.databaseFile, "p");

  // deletetable: words are translated and their case is ignored. TRUE becomes deletetable, False
  // becomes appendrows, and DeleteRows becomes deleterows.
  EXPECT_EQ(Parse("deletetable:{TRUE}").tableReplaceMode, "deletetable");
  EXPECT_EQ(Parse("deletetable:{False}").tableReplaceMode, "appendrows");
  EXPECT_EQ(Parse("deletetable:{DeleteRows}").tableReplaceMode, "deleterows");
  // The text deletetable: holds does not count as table:, in either order of the two keys.
  EXPECT_EQ(Parse("deletetable:{deleterows}").table, "");
  EXPECT_EQ(Parse("deletetable:{deleterows} table:{T}").table, "T");
  EXPECT_EQ(Parse("table:{T} deletetable:{deleterows}").table, "T");
  // Double quotes are on unless use_double_quotes: explicitly says false.
  EXPECT_TRUE(Parse("").options.doubleQuotes);
  EXPECT_FALSE(Parse("use_double_quotes:{FALSE}").options.doubleQuotes);
  // Words inside values are never mode words.
  EXPECT_EQ(Parse("odbctopdb pdbfile:{/d/pdbtoodbc.pdb}").mode, kModeImport);
}

// Each case is refused before any page is built. named is the part the single box must contain;
// the first row checks the full sentence listing the accepted words.
TEST(ExchangeOptionParse, WordsAnOptionDoesNotTakeAreRefusedBeforeAnyPage) {
  struct Case {
    std::string text, named;
  } cases[] = {
      {"pdbtoodbc table:{T} deletetable:{appendrow}", "deletetable: does not take \"appendrow\"; it takes deletetable, "
                                                      "deleterows, appendrows, true, false."},
      {"odbctopdb deletepdb:{keep}", "deletepdb:"},
      {"pdbtoodbc exportcolumns:{some}", "exportcolumns:"},
      {"odbctopdb importcolumns:{*}", "importcolumns:"},
      {"pdbtoodbc use_double_quotes:{no}", "use_double_quotes:"},
      {"pdbtoodbc usefilters:{yes}", "usefilters:"},
      {"pdbtoodbc tabel:{T}", "tabel:"},
      {"pdbtoodbc table:{T", "closing brace"},
  };
  for (const Case& c : cases) {
    ScriptedMain main;
    EXPECT_FALSE(ParseExchangeCommandLine(main, c.text, {}, {})) << c.text;
    EXPECT_EQ(main.switches, 0) << c.text;
    ASSERT_EQ(main.boxes.size(), 1u) << c.text;
    // Searching the box text for the key keeps the check independent of the surrounding wording.
    EXPECT_NE(main.boxes[0].text.find(c.named), std::string::npos) << main.boxes[0].text;
    // An interactive refusal only shows the box and never ends the process.
    EXPECT_TRUE(main.exitCodes.empty());
  }
  // A quiet run says it on standard error and in the error file, and ends with code 2.
  const std::filesystem::path folder = NewScratchFolder("exchange_refused");
  const std::string err = (folder / "e.err").string();
  ScriptedMain quiet;
  // The same misspelt word, but with autorun:{true} and an error file.
  EXPECT_FALSE(ParseExchangeCommandLine(
      quiet, "autorun:{true} errorfile:{" + err + "} pdbtoodbc table:{T} deletetable:{appendrow}", {}, {}));
  EXPECT_EQ(quiet.switches, 0);
  EXPECT_TRUE(quiet.boxes.empty());
  // Exactly one code: the quiet refusal ends the process once, with kExitCannotStart.
  EXPECT_EQ(quiet.exitCodes, std::vector<int>{kExitCannotStart});
  EXPECT_NE(quiet.standardError.find("appendrow"), std::string::npos);
  // The error file receives the same reason as standard error.
  EXPECT_NE(ReadFileText(err).find("appendrow"), std::string::npos);
  RemoveScratchFolder(folder);
}

// A quiet run is refused as a misspelt word is (standard error, the error file, code 2, no page)
// whatever stops it: an unknown key or a key without braces before autorun: or errorfile:, a where
// clause that is not one condition, a path with a stray quote. Interactive, the same texts give a box
// and no page.
TEST(ExchangeOptionParse, QuietRunsAreRefusedBeforeAnythingRuns) {
  // One error file serves all cases; it is removed before each case.
  const std::filesystem::path folder = NewScratchFolder("exchange_quiet_refused");
  const std::string err = (folder / "e.err").string();
  struct Case {
    std::string text, named;
  } cases[] = {
      {"odbctopdb bogus:{1} autorun:{true} errorfile:{" + err + "}", "Unknown option \"bogus:\""},
      {"odbctopdb table:orders autorun:{true} errorfile:{" + err + "}", "table: has no value in braces"},
      {"odbctopdb autorun:true errorfile:{" + err + "} table:{T}", "autorun: has no value in braces"},
      {"odbctopdb autorun:{true} errorfile:{" + err + "} whereclause:{1=1 and 'x' <> $q$'$q$; drop table v; --'}",
       "must be one condition"},
      {"odbctopdb autorun:{true} errorfile:{" + err + "} pdbfile:{\"/d/a.pdb} table:{T}", "pdbfile: is written with quotes"},
      {"pdbtoodbc autorun:{true} errorfile:{" + err + "} mdbname:{'/d/a.mdb'} table:{T}", "mdbname: is written with quotes"},
      // What can be judged without the source: one mode, a table named, by a name without control
      // characters, and in a merge no double quote where the list of merged tables keeps the pair.
      {"pdbtoodbc mergeodbc autorun:{true} errorfile:{" + err + "} table:{T} odbcsource:{S}",
       "more than one mode (pdbtoodbc, mergeodbc)"},
      {"mergeodbc autorun:{true} mergeodbc errorfile:{" + err + "} table:{T} odbcsource:{S}", "more than one mode"},
      {"odbctopdb autorun:{true} errorfile:{" + err + "} table:{} odbcsource:{S}", "table: is empty"},
      {"odbctopdb autorun:{true} errorfile:{" + err + "} table:{  } odbcsource:{S}", "table: is empty"},
      {"pdbtoodbc autorun:{true} errorfile:{" + err + "} table:{a\tb} odbcsource:{S}", "holds a control character"},
      {"pdbtoodbc autorun:{true} errorfile:{" + err + "} table:{\"a\\nb\"} odbcsource:{S}", "holds a control character"},
      {"mergeodbc autorun:{true} errorfile:{" + err + "} pdbfile:{/d/a\"b.pdb} table:{T} odbcsource:{S}",
       "pdbfile: of a merge holds a double quote"},
      {"mergeodbc autorun:{true} errorfile:{" + err + "} pdbfile:{/d/a.pdb} table:{a\"b} odbcsource:{S}",
       "table: of a merge holds a double quote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Removing the file first ensures the text read back was written for this case and not left by
    // an earlier one.
    std::filesystem::remove(err);
    ScriptedMain quiet;
    // Whatever the cause, a quiet refusal looks the same: false, no page, no box, one exit code,
    // and the reason on standard error and in the error file.
    EXPECT_FALSE(ParseExchangeCommandLine(quiet, c.text, {}, {}));
    EXPECT_EQ(quiet.switches, 0);
    EXPECT_TRUE(quiet.boxes.empty());
    EXPECT_EQ(quiet.exitCodes, std::vector<int>{kExitCannotStart});
    EXPECT_NE(quiet.standardError.find(c.named), std::string::npos) << quiet.standardError;
    EXPECT_NE(ReadFileText(err).find(c.named), std::string::npos) << ReadFileText(err);
  }
  // Interactive: a box for the values; a path in one pair of double quotes is the path.
  for (const std::string text : {"odbctopdb whereclause:{1=1; drop table v}", "odbctopdb pdbfile:{\"/d/a.pdb}"}) {
    ScriptedMain main;
    EXPECT_FALSE(ParseExchangeCommandLine(main, text, {}, {})) << text;
    EXPECT_EQ(main.switches, 0);
    EXPECT_EQ(main.boxes.size(), 1u);
    EXPECT_TRUE(main.exitCodes.empty());
  }
  ScriptedMain choosing;
  // A path inside one pair of double quotes loses the quotes and keeps its blank: "/d/a b.pdb".
  EXPECT_TRUE(ParseExchangeCommandLine(choosing, "odbctopdb table:{T} importcolumns:{selected} pdbfile:{\"/d/a b.pdb\"}",
                                       {}, {}));
  EXPECT_EQ(choosing.page->built.databaseFile, "/d/a b.pdb");
  // A double quote in a table name is a name outside a merge; a merge takes a path in one pair of them.
  for (const std::string text : {"odbctopdb table:{a\"b} pdbfile:{/d/a.pdb}", "mergeodbc table:{T} pdbfile:{\"/d/a b.pdb\"}"}) {
    ScriptedMain taken;
    EXPECT_TRUE(ParseExchangeCommandLine(taken, text, {}, {})) << text;
  }
  RemoveScratchFolder(folder);
}

// ReadQuietRunFacts finds autorun: and errorfile: even when the rest of the text is refused, for
// an unknown key or for values without braces, so the refusal itself can be reported quietly.
TEST(ExchangeQuietFacts, FoundAlsoWhereTheTextIsRefused) {
  const struct {
    const char* text;
    bool autorun;
    const char* errorFile;
  } cases[] = {
      {"autorun:{true} errorfile:{/e.err}", true, "/e.err"},
      {"bogus:{x} AutoRun:{ TRUE } errorFile:{\"/a b.err\"}", true, "/a b.err"},
      {"table:T autorun:true errorfile:/e.err", true, "/e.err"},
      {"bogus:{x} autorun:{false} errorfile:{/e.err}", false, "/e.err"},
      {"bogus:{x} xautorun:{true}", false, ""},
      {"odbctopdb table:{T}", false, ""},
  };
  // Keys ignore case and values are trimmed with their quotes removed. "xautorun:" is not
  // autorun:, so that case stays interactive with no error file.
  for (const auto& c : cases) {
    const QuietRunFacts facts = ReadQuietRunFacts(c.text);
    EXPECT_EQ(facts.autorun, c.autorun) << c.text;
    EXPECT_EQ(facts.errorFile, c.errorFile) << c.text;
  }
}

// One text sets every key, and the window given to Parse shows the flags that were pushed onto it.
TEST(ExchangeOptionParse, EveryKeyAndTheMainWindowResults) {
  ScriptedMain main;
  const ExchangeCommandLine o = Parse(
      "odbctopdb pdbfile:{/d/a.pdb} table:{T} odbcsource:{Src} mdbname:{/d/m.mdb} deletepdb:{deleterows} "
      "importcolumns:{selected} exportcolumns:{mapped} whereclause:{ id > 3 } usefilters:{True} "
      "password:{Pw} decrypt_password:{Dp} ds_userid:{U} ds_passwd:{Dsp} errorfile:{/d/e.err} autoexit:{true}",
      &main);
  EXPECT_EQ(o.mode, kModeImport);
  EXPECT_EQ(o.databaseFile, "/d/a.pdb");
  EXPECT_EQ(o.table, "T");
  EXPECT_EQ(o.dataSource, "Src");
  EXPECT_EQ(o.accessFile, "/d/m.mdb");
  EXPECT_EQ(o.databaseReplaceMode, "deleterows");
  EXPECT_EQ(o.importColumns, "selected");
  EXPECT_EQ(o.exportColumns, "mapped");
  EXPECT_EQ(o.whereClause, "id > 3");
  EXPECT_TRUE(o.useFilters);
  EXPECT_EQ(o.options.password, "Pw");  // comes before decrypt_password: in this text
  EXPECT_EQ(o.options.decryptPassword, "Dp");
  EXPECT_EQ(o.options.dsUserId, "U");
  EXPECT_EQ(o.options.dsPassword, "Dsp");
  EXPECT_EQ(o.errorFile, "/d/e.err");
  // autoexit:{true} also sets showCancel, both on the command line and on the main window.
  EXPECT_TRUE(o.autoExit && o.showCancel && main.autoExit && main.showCancel);
  // autorun and optionsDialog stay false when the text does not set them.
  EXPECT_FALSE(o.autorun || o.optionsDialog);
  // The parsed command line points back at the window it was parsed for.
  EXPECT_EQ(o.mainDialog, &main);

  ScriptedMain dialog;
  // optionsdialog:{TRUE} brings autoExit and showCancel with it and puts the window into
  // options-dialog mode.
  const ExchangeCommandLine edit = Parse("mergeodbc optionsdialog:{TRUE}", &dialog);
  EXPECT_TRUE(edit.optionsDialog && edit.autoExit && edit.showCancel && dialog.optionsDialogMode);
}

// argv[0] is skipped and the remaining words are joined with single blanks. A path the shell split
// at its blank, "/d/a" and "b.pdb", comes back whole inside the braces.
TEST(ExchangeOptionParse, ArgumentsJoinedWithBlanks) {
  const char* argv[] = {"cvxodbc", "pdbtoodbc", "pdbfile:{/d/a", "b.pdb}", "table:{T}"};
  const std::string text = JoinArguments(5, argv);
  EXPECT_EQ(text, "pdbtoodbc pdbfile:{/d/a b.pdb} table:{T}");
  EXPECT_EQ(Parse(text).databaseFile, "/d/a b.pdb");
  // With only argv[0] there is nothing to join, so the result is "".
  EXPECT_EQ(JoinArguments(1, argv), "");
}

// --- settings files ---

ExchangePageSettings ExportPage() {
  // Settings of an export page, used as the starting point in the settings-file tests.
  ExchangePageSettings s;
  s.mode = kModeExport;
  s.databaseFile = "/d/Orders.pdb";
  s.table = "Orders";
  s.dataSource = "Shop";
  s.exportColumns = "all";
  s.tableReplaceMode = "deleterows";
  return s;
}

// One line with the keys in a fixed order, ending in CR LF. The line holds only keys with values,
// and usefilters: is always written for an export page.
TEST(ExchangeSettingsFormat, BytesOfTheLines) {
  std::string bytes;
  ASSERT_TRUE(FormatExchangeSettings(ExportPage(), &bytes, nullptr));
  EXPECT_EQ(bytes,
            "pdbtoodbc pdbfile:{/d/Orders.pdb} table:{Orders} odbcsource:{Shop} exportcolumns:{all} "
            "deletetable:{deleterows} usefilters:{false}\r\n");

  // use_double_quotes: appears only when it is false, placed before usefilters:.
  ExchangePageSettings single = ExportPage();
  single.options.doubleQuotes = false;
  single.useFilters = true;
  ASSERT_TRUE(FormatExchangeSettings(single, &bytes, nullptr));
  EXPECT_EQ(bytes,
            "pdbtoodbc pdbfile:{/d/Orders.pdb} table:{Orders} odbcsource:{Shop} exportcolumns:{all} "
            "deletetable:{deleterows} use_double_quotes:{false} usefilters:{true}\r\n");

  // The options aggregate is filled in the order password, decryptPassword, dsUserId, dsPassword,
  // doubleQuotes, as the expected line and SavedSettingsLoadBack both show. Column lists go on
  // lines of their own: names split by ';', and pairs split by ',' inside and by ';' between.
  ExchangePageSettings import;
  import.mode = kModeImport;
  import.databaseFile = "/d/a.pdb";
  import.accessFile = "/d/m.mdb";
  import.databaseReplaceMode = "appendrows";
  import.importColumns = "mapped";
  import.whereClause = "a = 'x'";
  import.options = {"p", "d", "u", "s", true};
  import.useFilters = true;  // no usefilters: for an import page
  import.selectedColumns = {"A", "B c"};
  import.mappedColumns = {{"A", "X"}, {"B", "B"}};
  ASSERT_TRUE(FormatExchangeSettings(import, &bytes, nullptr));
  EXPECT_EQ(bytes,
            "odbctopdb pdbfile:{/d/a.pdb} mdbname:{/d/m.mdb} deletepdb:{appendrows} importcolumns:{mapped} "
            "whereclause:{a = 'x'} password:{p} decrypt_password:{d} ds_userid:{u} ds_passwd:{s}\r\n"
            "selectedcolumns:{A;B c}\r\nmappedcolumns:{A,X;B,B}\r\n");

  // Settings with nothing set format to a bare line end.
  ExchangePageSettings none;
  ASSERT_TRUE(FormatExchangeSettings(none, &bytes, nullptr));
  EXPECT_EQ(bytes, "\r\n");
}

// Each change puts in a value holding the format's own marks: braces, a key inside a value, blanks
// at the edges, a backslash, quotes, CR LF, mode words inside a path, and ';' or ',' inside column
// names. Each must read back equal under SameSettings.
TEST(ExchangeSettingsFormat, EveryValueReadsBackAsSaved) {
  struct Case {
    void (*change)(ExchangePageSettings&);
  } cases[] = {
      {[](ExchangePageSettings& s) { s.table = "a}b{c"; }},
      {[](ExchangePageSettings& s) { s.whereClause = "x = '{' and y = 'password:{z}'"; }},
      {[](ExchangePageSettings& s) { s.options.password = " pw"; }},
      {[](ExchangePageSettings& s) { s.options.dsPassword = "pw \\ "; }},
      {[](ExchangePageSettings& s) { s.options.decryptPassword = "\"quoted\""; }},
      {[](ExchangePageSettings& s) { s.whereClause = "a = 1\r\nand b = 2"; }},
      {[](ExchangePageSettings& s) {
         // An import page holding a path that contains two mode words must not read back as a
         // different mode.
         s.mode = kModeImport;
         s.databaseFile = "/d/pdbtoodbc mergeodbc.pdb";
       }},
      {[](ExchangePageSettings& s) { s.selectedColumns = {"A", "B}", "c;d", "", " e", "f,g", "\"h\""}; }},
      {[](ExchangePageSettings& s) { s.mappedColumns = {{"a,b", "c;d"}, {"x", "\"y"}, {"", "z"}}; }},
  };
  for (const Case& c : cases) {
    ExchangePageSettings s = ExportPage();
    c.change(s);
    std::string bytes, why;
    ASSERT_TRUE(FormatExchangeSettings(s, &bytes, &why)) << why;
    ExchangePageSettings back;
    ASSERT_TRUE(ReadExchangeSettings(bytes, &back, &why)) << bytes << ": " << why;
    EXPECT_TRUE(SameSettings(back, s)) << bytes;
  }
}

// In order: a brace the value cannot hold, a word deletetable: does not take, an unknown line key,
// an unclosed quote in a column list, and a column line given twice.
TEST(ExchangeSettingsFormat, FilesThatDoNotReadAsWrittenAreRefused) {
  const char* files[] = {
      "pdbtoodbc table:{a}b}\r\n",
      "pdbtoodbc table:{T} deletetable:{appendrow}\r\n",
      "pdbtoodbc table:{T}\r\nsomething:{A}\r\n",
      "pdbtoodbc table:{T}\r\nselectedcolumns:{\"a;b}\r\n",
      "pdbtoodbc table:{T}\r\nselectedcolumns:{a}\r\nselectedcolumns:{b}\r\n",
  };
  // A refusal always comes with a reason in why.
  for (const char* file : files) {
    ExchangePageSettings back;
    std::string why;
    EXPECT_FALSE(ReadExchangeSettings(file, &back, &why)) << file;
    EXPECT_NE(why, "") << file;
  }
}

// The page settings come from the test, including a password, which is why the file's permission
// bits matter.
TEST_F(ExchangeFilesTest, SaveWritesOwnerOnlyAlsoOverAnOlderFile) {
  ScriptedMain main;
  ParseExchangeCommandLine(main, "pdbtoodbc", {}, {});
  main.page->settings = ExportPage();
  main.page->settings.options.password = "secret";

  const std::string fresh = Path("fresh.cvx");
  // A fresh file is created readable and writable by its owner only.
  ASSERT_TRUE(SaveExchangeSettings(main, fresh));
  // Saving asks the page to refresh its settings first, once.
  EXPECT_EQ(main.page->updates, 1);
  EXPECT_EQ(Mode(fresh), 0600u);
  EXPECT_NE(ReadFileText(fresh).find(" password:{secret}"), std::string::npos);

  const std::string older = Path("older.cvx");
  // An older file opened to others (0644) is replaced with owner-only bits and exactly the fresh
  // contents.
  Write("older.cvx", "old contents\r\n");
  ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
  ASSERT_TRUE(SaveExchangeSettings(main, older));
  EXPECT_EQ(Mode(older), 0600u);
  EXPECT_EQ(ReadFileText(older), ReadFileText(fresh));
  EXPECT_TRUE(main.boxes.empty());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), 2u);  // no temporary file left

  // Settings that would not load back as they are (a word the option does not take) are not saved.
  main.page->settings.tableReplaceMode = "sometimes";
  // Settings are checked against the reader before writing. The refusal names the key, and the
  // older file stays byte for byte as it was.
  ASSERT_FALSE(SaveExchangeSettings(main, older));
  ASSERT_EQ(main.boxes.size(), 1u);
  EXPECT_EQ(main.boxes[0].caption, "Invalid CVX File");
  EXPECT_NE(main.boxes[0].text.find("deletetable:"), std::string::npos);
  EXPECT_EQ(ReadFileText(older), ReadFileText(fresh));

  main.page->settings.tableReplaceMode = "deleterows";
  // Putting back a taken word leaves only the missing folder as the reason for failing.
  const std::string unwritable = Path("no/such/folder/x.cvx");
  ASSERT_FALSE(SaveExchangeSettings(main, unwritable));
  ASSERT_EQ(main.boxes.size(), 2u);
  EXPECT_EQ(main.boxes[1].caption, "Invalid CVX File");
  // The box quotes the path, with a blank before the final period.
  EXPECT_EQ(main.boxes[1].text, "Could not open .CVX file " + unwritable + " . Save aborted.");
}

// Saved by one window and loaded by another, every field must come back, including doubleQuotes
// being false.
TEST_F(ExchangeFilesTest, SavedSettingsLoadBack) {
  ScriptedMain main;
  ParseExchangeCommandLine(main, "mergeodbc", {}, {});
  ExchangePageSettings s = ExportPage();
  s.mode = kModeMerge;
  s.options = {"pw", "dk", "u", "dsp", false};
  s.useFilters = true;
  s.whereClause = "a > 1";
  s.selectedColumns = {"A", "B"};
  main.page->settings = s;
  const std::string path = Path("round.cvx");
  ASSERT_TRUE(SaveExchangeSettings(main, path));

  ScriptedMain loader;
  // ExchangeCommandLine built from a path is the load request for that file.
  ASSERT_TRUE(LoadExchangeSettings(loader, ExchangeCommandLine(path)));
  const ExchangeCommandLine& o = loader.page->built;
  EXPECT_EQ(o.mode, kModeMerge);
  EXPECT_EQ(o.databaseFile, s.databaseFile);
  EXPECT_EQ(o.table, s.table);
  EXPECT_EQ(o.dataSource, s.dataSource);
  EXPECT_EQ(o.exportColumns, s.exportColumns);
  EXPECT_EQ(o.tableReplaceMode, s.tableReplaceMode);
  EXPECT_EQ(o.whereClause, s.whereClause);
  EXPECT_TRUE(o.useFilters);
  EXPECT_EQ(o.options.password, "pw");
  EXPECT_EQ(o.options.decryptPassword, "dk");
  EXPECT_EQ(o.options.dsUserId, "u");
  EXPECT_EQ(o.options.dsPassword, "dsp");
  EXPECT_FALSE(o.options.doubleQuotes);
  EXPECT_EQ(o.selectedColumns, (std::vector<std::string>{"A", "B"}));
}

// A settings file named by saveFile: is read, and the options on the command line are put in front
// of its line.
TEST_F(ExchangeFilesTest, LoadPutsTheCallersOptionsInFront) {
  Write("s.cvx", "odbctopdb table:{T} password:{filepw}\r\n");
  const std::string path = Path("s.cvx");

  // The settings-dialog start: the page opens for editing and closes the program after saving.
  ScriptedMain dialog;
  // Only saveFile: and optionsDialog: are on the command line; the mode and the password come from
  // the file.
  ParseExchangeCommandLine(dialog, "saveFile:{" + path + "}  optionsDialog:{true}", {}, {});
  ASSERT_EQ(dialog.switches, 1);
  const ExchangeCommandLine& edit = dialog.page->built;
  EXPECT_EQ(edit.mode, kModeImport);
  EXPECT_TRUE(edit.optionsDialog && edit.autoExit && edit.showCancel);
  EXPECT_EQ(edit.saveFile, path);
  // The window also remembers the file, so a save in dialog mode goes back to it.
  EXPECT_EQ(dialog.saveFilePath, path);
  EXPECT_EQ(edit.options.password, "filepw");

  // A command-line password wins over the file's; both passwords keep their own values.
  ScriptedMain both;
  // password: on the command line replaces the file's password, while decrypt_password: fills its
  // own field.
  ParseExchangeCommandLine(both, "saveFile:{" + path + "} decrypt_password:{dk} password:{cmdpw}", {}, {});
  EXPECT_EQ(both.page->built.options.password, "cmdpw");
  EXPECT_EQ(both.page->built.options.decryptPassword, "dk");

  // Only the decryption password on the command line: the file's own database password stays.
  ScriptedMain decryptOnly;
  ParseExchangeCommandLine(decryptOnly, "saveFile:{" + path + "} decrypt_password:{dk}", {}, {});
  EXPECT_EQ(decryptOnly.page->built.options.password, "filepw");
  EXPECT_EQ(decryptOnly.page->built.options.decryptPassword, "dk");

  // The quiet run of the sync utility: autorun in front, the error file from the copy's line 1.
  Write("run.opt", "errorfile:{" + Path("run.err") + "} mergeodbcpdbFile:{/d/a.pdb}\n");
  ScriptedMain run;
  // autorun comes from the command line and the merge mode from the file. A mode word glued to
  // pdbFile: is read there as on the command line.
  ParseExchangeCommandLine(run, "saveFile:{" + Path("run.opt") + "} autorun:{true} ", {}, {});
  ASSERT_EQ(run.switches, 1);
  EXPECT_TRUE(run.page->built.autorun);
  EXPECT_EQ(run.page->built.mode, kModeMerge);
  EXPECT_EQ(run.page->built.databaseFile, "/d/a.pdb");
  // errorfile: comes from the file's first line, which ends in a bare LF.
  EXPECT_EQ(run.page->built.errorFile, Path("run.err"));
  // autorun does not bring autoExit with it, and a valid quiet start ends nothing during parsing.
  EXPECT_FALSE(run.page->built.autoExit);
  EXPECT_TRUE(run.exitCodes.empty());
}

// Column lines load with CR LF or LF endings, with the key in any case, and with no line end on
// the last line.
TEST_F(ExchangeFilesTest, ColumnLinesAndLineEnds) {
  using Names = std::vector<std::string>;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string bytes;
    Names selected;
    Pairs mapped;
  } cases[] = {
      {"pdbtoodbc\r\nselectedcolumns:{A;B}\r\nmappedcolumns:{A,X}\r\n", {"A", "B"}, {{"A", "X"}}},
      {"pdbtoodbc\nselectedcolumns:{A;B}\nmappedcolumns:{A,X}\n", {"A", "B"}, {{"A", "X"}}},
      {"pdbtoodbc\r\nSelectedColumns:{A;B}\r\n", {"A", "B"}, {}},
      {"pdbtoodbc\r\nmappedcolumns:{A,X;B,B}\r\n", {}, {{"A", "X"}, {"B", "B"}}},
      {"pdbtoodbc\nMAPPEDCOLUMNS:{A,X}", {}, {{"A", "X"}}},  // no line end at the end of the file
      {"pdbtoodbc\r\nmappedcolumns:{A}\r\n", {}, {{"A", "A"}}},
  };
  for (const Case& c : cases) {
    Write("c.cvx", c.bytes);
    ScriptedMain main;
    ASSERT_TRUE(LoadExchangeSettings(main, ExchangeCommandLine(Path("c.cvx")))) << c.bytes;
    // "pdbtoodbc" on the first line gives the export mode in every case.
    EXPECT_EQ(main.page->built.mode, kModeExport) << c.bytes;
    EXPECT_EQ(main.page->built.selectedColumns, c.selected) << c.bytes;
    EXPECT_EQ(main.page->built.mappedColumns, c.mapped) << c.bytes;
  }
  // A file that does not read as written is refused whole: a box, and the page stays as it was.
  Write("bad.cvx", "pdbtoodbc table:{T}\r\nsomething:{A}\r\n");
  ScriptedMain main;
  // The load returns false without switching, and shows one box.
  EXPECT_FALSE(LoadExchangeSettings(main, ExchangeCommandLine(Path("bad.cvx"))));
  EXPECT_EQ(main.switches, 0);
  ASSERT_EQ(main.boxes.size(), 1u);
  EXPECT_EQ(main.boxes[0].caption, "Invalid CVX File");
}

// Every kind of file that is no settings file is refused by its cause, naming the file, before any of
// it is read: a pipe or a device never blocks the run, a huge file is never read into memory.
TEST_F(ExchangeFilesTest, UnreadableFilesInteractiveAndQuiet) {
  // The setup makes each kind of non-settings file: empty, a FIFO, a symlink to a device, a
  // folder, and a sparse file far beyond the limit.
  Write("empty.cvx", "");
  ASSERT_EQ(::mkfifo(Path("fifo.cvx").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", Path("zero.cvx").c_str()), 0);
  std::filesystem::create_directory(Path("folder.cvx"));
  Write("huge.cvx", "odbctopdb table:{T}\r\n");
  std::filesystem::resize_file(Path("huge.cvx"), uint64_t{2} << 30);  // sparse: line 1, then zeros
  const std::pair<std::string, std::string> cases[] = {
      {"missing.cvx", "it does not exist"},
      {"empty.cvx", "it is empty"},
      {"fifo.cvx", "it is not a regular file (a device or a pipe)"},
      {"zero.cvx", "it is not a regular file (a device or a pipe)"},
      {"folder.cvx", "it is a folder"},
      {"huge.cvx", "it is 2147483648 bytes, larger than a settings file can be (1048576 bytes)"},
  };
  // Each file is tried twice, once interactively and once quietly, with the same reason expected
  // both times.
  for (const auto& [name, why] : cases) {
    const std::string path = Path(name);
    // Interactive: a box, and parsing goes on with the command line itself.
    ScriptedMain main;
    ParseExchangeCommandLine(main, "odbctopdb saveFile:{" + path + "} table:{T}", {}, {});
    ASSERT_EQ(main.boxes.size(), 1u) << name;
    EXPECT_EQ(main.boxes[0].caption, "File Open Failure");
    // The reason is written to the box before "Load aborted."
    EXPECT_EQ(main.boxes[0].text, "Could not open " + path + ": " + why + ".\nLoad aborted.");
    // Interactively the failed load does not stop parsing: the command line's own mode and table
    // still build the page.
    ASSERT_EQ(main.switches, 1);
    EXPECT_EQ(main.page->built.mode, kModeImport);
    EXPECT_EQ(main.page->built.table, "T");
    EXPECT_TRUE(main.exitCodes.empty());

    // Quiet: no box and no page; standard error, the error file and exit code 2.
    ScriptedMain quiet;
    const std::string err = Path("quiet.err");
    ParseExchangeCommandLine(quiet, "saveFile:{" + path + "} autorun:{true} errorfile:{" + err + "}", {}, {});
    EXPECT_TRUE(quiet.boxes.empty());
    EXPECT_EQ(quiet.switches, 0);
    EXPECT_EQ(quiet.exitCodes, std::vector<int>{kExitCannotStart});
    // Standard error ends its lines with LF, while the error file gets CR LF for the same text.
    EXPECT_EQ(quiet.standardError, "Could not open " + path + ": " + why + ".\nLoad aborted.\n");
    EXPECT_EQ(ReadFileText(err), "Could not open " + path + ": " + why + ".\r\nLoad aborted.\r\n");
  }
}

TEST_F(ExchangeFilesTest, QuietStartWithoutModeEndsWithTwo) {
  // Neither text gives a mode a quiet run can carry out, so the start is refused with
  // kExitCannotStart and a reason in both outputs.
  for (const std::string text : {"autorun:{true} pdbfile:{/d/a.pdb}", "autorun:{TRUE} datasourcewizard x datasourcewizard"}) {
    ScriptedMain main;
    ParseExchangeCommandLine(main, text + " errorfile:{" + Path("e.err") + "}", {}, {});
    EXPECT_EQ(main.switches, 0) << text;
    EXPECT_TRUE(main.boxes.empty());
    EXPECT_EQ(main.exitCodes, std::vector<int>{kExitCannotStart});
    EXPECT_FALSE(main.standardError.empty());
    EXPECT_FALSE(ReadFileText(Path("e.err")).empty());
  }
  // A settings file without a mode word, run quietly.
  Write("nomode.opt", "table:{T}\r\n");
  ScriptedMain run;
  // The mode is missing from the settings file too, so the quiet start from that file is refused
  // the same way.
  ParseExchangeCommandLine(run, "saveFile:{" + Path("nomode.opt") + "} autorun:{true} ", {}, {});
  EXPECT_EQ(run.switches, 0);
  EXPECT_EQ(run.exitCodes, std::vector<int>{kExitCannotStart});

  ExchangeCommandLine options;
  options.autorun = true;
  // A run mode with autorun is not refused by QuietStartCannotRun.
  for (int mode : {kModeExport, kModeImport, kModeMerge}) {
    options.mode = mode;
    EXPECT_FALSE(QuietStartCannotRun(options)) << mode;
  }
  options.autorun = false;
  options.mode = kModeNone;
  // Without autorun no refusal is reported, even with no mode.
  EXPECT_FALSE(QuietStartCannotRun(options));
}

// The saveFile: inside the file is not followed again, so the load ends after one switch, with the
// file's mode.
TEST_F(ExchangeFilesTest, SettingsFileNamingItselfStops) {
  const std::string path = Path("self.cvx");
  Write("self.cvx", "odbctopdb saveFile:{" + path + "}\r\n");
  ScriptedMain main;
  ParseExchangeCommandLine(main, "saveFile:{" + path + "}", {}, {});
  EXPECT_EQ(main.switches, 1);
  EXPECT_EQ(main.page->built.mode, kModeImport);
}

TEST_F(ExchangeFilesTest, FileMenuCommands) {
  ScriptedMain main;
  ParseExchangeCommandLine(main, "pdbtoodbc", {}, {});
  main.page->settings = ExportPage();

  // Three save dialogs: Cancel, a name with another extension, and a name already ending in .CVX.
  main.answers = {std::nullopt, Path("Cfg.TXT"), Path("Keep.CVX")};
  SaveConfigurationCommand(main);  // cancelled
  SaveConfigurationCommand(main);
  SaveConfigurationCommand(main);
  // The cancelled save does not refresh the page, so two saves give two refreshes.
  EXPECT_EQ(main.page->updates, 2);
  // ".cvx" is added after "Cfg.TXT", while "Keep.CVX" keeps its name because the extension matches
  // in any case.
  EXPECT_TRUE(std::filesystem::exists(Path("Cfg.TXT.cvx")));
  EXPECT_TRUE(std::filesystem::exists(Path("Keep.CVX")));
  EXPECT_TRUE(main.boxes.empty());

  // Four load dialogs: Cancel shows no box, "" asks for a valid file, "gone" becomes gone.cvx and
  // is reported missing, and "Cfg.TXT" loads Cfg.TXT.cvx.
  main.answers = {std::nullopt, std::string(), Path("gone"), Path("Cfg.TXT")};
  for (int i = 0; i < 4; ++i) LoadConfigurationCommand(main);
  ASSERT_EQ(main.boxes.size(), 2u);
  EXPECT_EQ(main.boxes[0].caption, "Invalid CVX File");
  EXPECT_EQ(main.boxes[0].text, "Please specify a valid .cvx file to load saved settings from.");
  EXPECT_EQ(main.boxes[1].caption, "Invalid CVX File");
  EXPECT_EQ(main.boxes[1].text,
            "The specified .CVX file " + Path("gone.cvx") + " does not exist.\nPlease specify a valid .CVX file.");
  // Two switches: one from the first parse and one from the single load that succeeded.
  EXPECT_EQ(main.switches, 2);
  // The table comes from the file that was saved earlier.
  EXPECT_EQ(main.page->built.table, "Orders");
  EXPECT_EQ(main.saveFilePath, "");  // the main window's own save file stays as the command line set it

  // The wizard has no current page, so the save shows a box and writes no file.
  ScriptedMain noPage;
  ParseExchangeCommandLine(noPage, "x datasourcewizard", {}, {});
  noPage.answers = {Path("n.cvx")};
  SaveConfigurationCommand(noPage);
  EXPECT_EQ(noPage.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Path("n.cvx")));
}

TEST(ExchangeSettingsNames, AddDefaultExtension) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"Cfg.TXT", "Cfg.TXT.cvx"}, {"a.CVX", "a.CVX"}, {"/Data/Run", "/Data/Run.cvx"},
               {"x.cvx", "x.cvx"}, {"cvx", "cvx.cvx"}};
  // Each name is edited in place. "" stays empty, a ".cvx" ending in any case is kept, and "cvx"
  // without a dot still gets the extension.
  for (Case c : cases) {
    AddDefaultExtension(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(ExchangeLineBreaks, ConvertBothWays) {
  std::string out = "stale";
  // The return value is the length of the output. true turns CR LF into LF, and out is
  // overwritten, not appended to.
  EXPECT_EQ(ConvertLineBreaks(out, std::string("a\r\nb", 4), true), 3u);
  EXPECT_EQ(out, "a\nb");
  // false turns LF into CR LF.
  EXPECT_EQ(ConvertLineBreaks(out, "a\nb", false), 4u);
  EXPECT_EQ(out, "a\r\nb");
  // A lone CR stays as it is.
  EXPECT_EQ(ConvertLineBreaks(out, "a\r\nb\rc", false), 6u);  // a CR LF stays one
  EXPECT_EQ(out, "a\r\nb\rc");
  EXPECT_EQ(ConvertLineBreaks(out, "", false), 0u);
  EXPECT_EQ(out, "");
  std::string copy;
  // With true every CR is dropped: "\r\n\r\n" becomes "\n\n", length 2.
  EXPECT_EQ(CopyWithoutCR(&copy, "\r\n\r\n", true), 2u);
  EXPECT_EQ(copy, "\n\n");
  EXPECT_EQ(CopyWithoutCR(&copy, "\n\n\n", false), 6u);  // grows as far as needed
}

// --- reports and exit codes ---

TEST(ExchangeReports, OutcomeTable) {
  // Each row is a kind, an outcome and the access flag, with the exit code, caption and text they
  // give for the detail "E".
  struct Case {
    ExchangeKind kind;
    ExchangeOutcome outcome;
    bool access;
    int code;
    std::string caption, text;
  } cases[] = {
      {ExchangeKind::Import, ExchangeOutcome::Done, false, 0, "ODBC To Corvalin", "Import From ODBC Database Completed."},
      {ExchangeKind::Export, ExchangeOutcome::Done, false, 0, "Corvalin To ODBC", "Export To ODBC Database Completed."},
      {ExchangeKind::Merge, ExchangeOutcome::Done, false, 0, "Merge Corvalin and ODBC", "Merge Completed."},
      {ExchangeKind::Merge, ExchangeOutcome::DatabaseNotOpened, false, 1, "", ""},
      {ExchangeKind::Import, ExchangeOutcome::NoTable, false, 3, "No Table Selected", "Please select a table."},
      {ExchangeKind::Merge, ExchangeOutcome::NoTable, false, 3, "Invalid Table Name", "Please enter a valid table name."},
      // A path given that names no file: the sentence of why (see below for none given).
      {ExchangeKind::Export, ExchangeOutcome::InvalidDatabasePath, false, 4, "Invalid Corvalin PDB", "E"},
      {ExchangeKind::Import, ExchangeOutcome::Failed, false, 5, "ODBC To Corvalin",
       "Import From ODBC Database Failed.\nODBC Error was E"},
      {ExchangeKind::Export, ExchangeOutcome::Failed, false, 5, "Corvalin To ODBC",
       "Export To ODBC Database Failed..\nODBC Error was E"},
      {ExchangeKind::Merge, ExchangeOutcome::Failed, false, 5, "Merge Corvalin and ODBC",
       "ODBC/Corvalin Merge Failed..\nODBC Error was E"},
      {ExchangeKind::Import, ExchangeOutcome::NoColumnsSelected, false, 6, "No Columns Selected",
       "Please select columns for import."},
      {ExchangeKind::Merge, ExchangeOutcome::NoColumnsSelected, false, 6, "No Columns Selected",
       "Please select columns for export."},
      {ExchangeKind::Export, ExchangeOutcome::NoColumnsMapped, false, 7, "No Columns Mapped",
       "Please map columns for export."},
      {ExchangeKind::Import, ExchangeOutcome::NoDataSource, false, 9, "No Data Source", "Please select a valid ODBC source."},
      {ExchangeKind::Import, ExchangeOutcome::NoDataSource, true, 9, "No Data Source",
       "Please enter a path to valid Access Database."},
      {ExchangeKind::Merge, ExchangeOutcome::NoDataSource, true, 9, "Invalid MDB",
       "Please enter a valid Access file.\ne.g. /home/me/Documents/somename.mdb"},
      {ExchangeKind::Export, ExchangeOutcome::AccessCreateFailed, false, 10, "MDB Create Failed", "Could not create MDB."},
      {ExchangeKind::Merge, ExchangeOutcome::Warning, false, 11, "Merge Corvalin and ODBC", "ODBC/Corvalin warning: E"},
  };
  // The access flag changes only the data source sentence. DatabaseNotOpened gives code 1 with no
  // caption or text.
  for (const Case& c : cases) {
    const ExchangeOutcomeReport r = OutcomeReport(c.kind, c.outcome, "E", c.access);
    EXPECT_EQ(r.exitCode, c.code) << c.text;
    EXPECT_EQ(r.caption, c.caption);
    EXPECT_EQ(r.text, c.text);
    // information is true only for code 0, the completed outcomes.
    EXPECT_EQ(r.information, c.code == 0);
  }
  // Without a detail, an invalid path gives the default sentence.
  EXPECT_EQ(OutcomeReport(ExchangeKind::Export, ExchangeOutcome::InvalidDatabasePath).text,
            "Please enter a valid Corvalin pdb file and path.\ne.g. /home/me/Documents/somename.pdb");
}

// The error file starts out holding text from an earlier run.
TEST_F(ExchangeFilesTest, ReporterQuietAndInteractive) {
  const std::string err = Path("run.err");
  Write("run.err", "from an earlier run");
  {
    ScriptedMain main;
    // Constructing a reporter with an error file truncates it, in quiet runs and interactive ones
    // alike.
    ExchangeReporter quiet(main, true, err);
    EXPECT_TRUE(quiet.hasErrorFile());
    EXPECT_EQ(ReadFileText(err), "");  // truncated at construction
    // Reports are appended with LF turned into CR LF and no separator between them. Captions are
    // not written, and nothing ends yet.
    quiet.ReportError("Permission Denied", "first\n");
    quiet.ReportInfo("Note", "second");
    EXPECT_TRUE(main.exitCodes.empty());
    // Finish writes the outcome text, ends the process once with the outcome's code, and returns
    // that code.
    EXPECT_EQ(quiet.Finish(ExchangeKind::Export, ExchangeOutcome::Failed, "boom"), kExitFailed);
    EXPECT_TRUE(main.boxes.empty());
    EXPECT_EQ(main.exitCodes, std::vector<int>{kExitFailed});
    EXPECT_EQ(ReadFileText(err), "first\r\nsecondExport To ODBC Database Failed..\r\nODBC Error was boom");
    EXPECT_NE(main.standardError.find("ODBC Error was boom"), std::string::npos);
  }
  {
    ScriptedMain main;
    ExchangeReporter quiet(main, true, "");
    // A quiet merge warning ends with kExitWarning at once. Here EndProcess only records the code,
    // so Finish adds a second one.
    quiet.ReportMergeWarning("2 rows skipped");
    EXPECT_EQ(main.exitCodes, std::vector<int>{kExitWarning});
    EXPECT_EQ(quiet.Finish(ExchangeKind::Merge, ExchangeOutcome::DatabaseNotOpened), kExitDatabaseNotOpened);
    EXPECT_EQ(main.exitCodes, (std::vector<int>{kExitWarning, kExitDatabaseNotOpened}));
  }
  {
    ScriptedMain main;
    // Interactive: boxes only, with no exit code and no standard error. The error file is still
    // truncated and written, as the check after this block shows.
    ExchangeReporter shown(main, false, err);
    EXPECT_EQ(shown.Finish(ExchangeKind::Import, ExchangeOutcome::Done), kExitDone);
    shown.ReportError("No Table Selected", "Please select a table.");
    EXPECT_TRUE(main.exitCodes.empty());
    EXPECT_TRUE(main.standardError.empty());
    ASSERT_EQ(main.boxes.size(), 2u);
    EXPECT_EQ(main.boxes[0].kind, "info");
    EXPECT_EQ(main.boxes[0].caption, "ODBC To Corvalin");
    EXPECT_EQ(main.boxes[1].kind, "error");
  }
  EXPECT_EQ(ReadFileText(err), "Import From ODBC Database Completed.Please select a table.");

  ScriptedMain main;
  // An error file in a missing folder cannot be opened, so the reporter has none.
  ExchangeReporter noFile(main, true, Path("no/such/folder/e.err"));
  EXPECT_FALSE(noFile.hasErrorFile());
}

}  // namespace
