// The synchronisation settings file and the last-sync list: their readers and writers (every version,
// every token kind, the exact written bytes), the lookups of a synchronisation, the exchange files, the
// refusals that keep the files loadable, and a writer killed in the middle of its saves.
#include "sync_settings.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include "sync_db_list.h"
#include "sync_settings_fixture.h"

namespace {

// The first line the writer puts; the reader also takes it in other letter case and ended by a
// bare LF, as later files show.
const std::string kSig5 = "corvalin_multisync_v5_0\r\n";

// ---- tokens

// Names and paths compare without letter case as Windows-1252 text; texts with characters outside it
// fold their ASCII letters only.
TEST(SettingsTextTest, SameTextIgnoringCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A trailing blank makes two texts differ: nothing is trimmed before comparing.
  const Case cases[] = {
      {"", "", true},
      {"Bob", "bOB", true},
      {"/Desk/Small001.PDB", "/desk/small001.pdb", true},
      {"/Desk/Small001.pdb", "/Desk/Small002.pdb", false},
      {"Bob", "Bob ", false},
      {"a[", "A{", false},                           // '[' and '{' are not a letter pair
      {"Caf\xc3\xa9", "CAF\xc3\x89", true},          // e acute in both cases
      {"Caf\xc3\xa9", "Cafe", false},
      {"\xc5\x92uvre", "\xc5\x93UVRE", true},        // OE ligature, 0x8C and 0x9C
      {"\xce\xa9 Bob", "\xce\xa9 bob", true},        // Omega is outside Windows-1252: ASCII folds
      {"\xce\xa9", "\xcf\x89", false},               // its cases are not folded
      {"\xce\xa9", "\xc3\xa9", false},
  };
  // Each pair is checked in both orders, so the comparison must be symmetric.
  for (const Case& c : cases) {
    EXPECT_EQ(SameTextIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameTextIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// From the cases: blanks and tabs before a token are skipped. A quoted value runs to the last
// quote before the next comma and fails when a comma comes first. An "@@" value runs to the next
// "@@", commas and quotes included, and when no comma follows, the rest begins right after the
// marks. A plain value runs to the comma and keeps its trailing blanks. Blank or empty text reads
// no token.
TEST(SettingsTokenTest, EveryKindWithItsRest) {
  struct Case {
    const char* text;
    bool found;
    const char* value;
    const char* rest;
  };
  const Case cases[] = {
      {"\"C:\\a b.pdb\", all", true, "C:\\a b.pdb", " all"},
      {" \t\"x\" \t , y", true, "x", " y"},             // blanks around the quoted token
      {"\"x\"   ", true, "x", ""},                        // closing quote before the end of the text
      {"\"a\"b\", c", true, "a\"b", " c"},                // the last quote before the comma closes
      {"\"a,b\", c", false, "", ""},                      // a quoted value cannot hold a comma
      {"\"abc, d", false, "", ""},                        // no closing quote
      {"\", d", false, "", ""},                           // the opening quote alone
      {"\"\", d", true, "", " d"},                        // an empty quoted value
      {"@@a, \"b\"@@ , next", true, "a, \"b\"", " next"}, // delimited: commas and quotes inside
      {"@@cmd@@x, y", true, "cmd", "x, y"},               // no comma after the closing marks
      {"@@@@,", true, "", ""},
      {"@@open", false, "", ""},
      {"plain text , more", true, "plain text ", " more"},  // trailing blanks stay in a plain value
      {"\tlast  ", true, "last  ", ""},
      {",x", true, "", "x"},                              // an empty plain token
      {"  \t ", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset so a found token visibly overwrites it; what a failed read leaves is not checked.
    std::string value = "unchanged";
    const std::optional<std::string_view> rest = NextSettingsToken(c.text, value);
    // ASSERT ends the case before a value that was not found is compared.
    ASSERT_EQ(rest.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(*rest, c.rest);
    }
  }
}

// Names map to numbers without letter case but word for word: "Palm " with a blank gives 2 like an
// unknown name, and 2 has an empty name.
TEST(SettingsWordsTest, PlatformsAndMethods) {
  EXPECT_STREQ(PlatformName(0), "Palm");
  EXPECT_STREQ(PlatformName(1), "PocketPC");
  EXPECT_STREQ(PlatformName(2), "");
  EXPECT_EQ(PlatformFromName("pocketpc"), 1);
  EXPECT_EQ(PlatformFromName("PALM"), 0);
  EXPECT_EQ(PlatformFromName("Palm "), 2);
  EXPECT_EQ(PlatformFromName("BlackBerry"), 2);
  EXPECT_EQ(SyncMethodFromName("OneWay_HHtoDK"), 5);
  EXPECT_EQ(SyncMethodFromName("merge"), -1);
}

// ---- entry lines

// Every line is parsed with its version and, when it reads, written back in the writer's form.
TEST(SettingsLineTest, VersionsTokensAndFlags) {
  struct Case {
    int version;
    const char* line;
    const char* written;  // null: the line fails
  };
  // Version 2 holds four tokens and then name and platform pairs; version 3 adds the method, two
  // delete flags and two commands; version 4 the sharing flag; version 5 the in-memory flag and a
  // yes or no after each user. Fields a version lacks are written with their defaults.
  const Case cases[] = {
      // version 2: four tokens, then users as name and platform
      {2, "\"/d/Contacts.pdb\", all, odbc_sync: yes, \"\", @@Bob@@, Palm",
       "\"/d/Contacts.pdb\", all, odbc_sync: yes, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, "
       "vt: no, in_memory: yes, @@Bob@@, Palm, yes"},
      {2, "\"/d/a.pdb\",INCLUDE,odbc_sync: no,\"cvx1.tmp\",@@Ann@@,pocketpc,@@Bob@@,Palm",
       "\"/d/a.pdb\", include, odbc_sync: no, \"cvx1.tmp\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, "
       "@@@@, vt: no, in_memory: yes, @@Ann@@, PocketPC, yes, @@Bob@@, Palm, yes"},
      // version 3: method, delete flags and commands; leading blanks of a command go
      {3, "\"/d/a.pdb\", exclude, odbc_sync: no, \"\", HHTODK, delrows_dk: yes, delrows_hh: no, @@  run a,b@@, "
          "@@\tafter \"x\"@@, @@Cy@@, PocketPC",
       "\"/d/a.pdb\", exclude, odbc_sync: no, \"\", hhtodk, delrows_dk: yes, delrows_hh: no, @@run a,b@@, "
       "@@after \"x\"@@, vt: no, in_memory: yes, @@Cy@@, PocketPC, yes"},
      // version 4: the sharing flag
      {4, "\"/d/a.pdb\", all, odbc_sync: no, \"\", do_nothing, delrows_dk: no, delrows_hh: yes, @@@@, @@@@, vt: yes",
       "\"/d/a.pdb\", all, odbc_sync: no, \"\", do_nothing, delrows_dk: no, delrows_hh: yes, @@@@, @@@@, vt: yes, "
       "in_memory: yes"},
      // version 5: in-memory flags; the last user without its yes/no token
      {5, "\"/d/a.pdb\", include, odbc_sync: no, \"\", oneway_dktohh, delrows_dk: no, delrows_hh: no, @@@@, @@@@, "
          "vt: no, in_memory: no, @@Ann@@, Palm, NO, @@Bob@@, PocketPC, maybe, @@Cy@@, Palm",
       "\"/d/a.pdb\", include, odbc_sync: no, \"\", oneway_dktohh, delrows_dk: no, delrows_hh: no, @@@@, @@@@, "
       "vt: no, in_memory: no, @@Ann@@, Palm, no, @@Bob@@, PocketPC, yes, @@Cy@@, Palm, yes"},
      // flag rules: exactly " yes" after the first colon, any key
      {5, "\"p\", all, odbc_sync:yes, \"\", synchronize, delrows_dk: YES, delrows_hh: yes , @@@@, @@@@, "
          "vt yes, other: yes, @@u@@, Palm, yes",
       "\"p\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, "
       "in_memory: yes, @@u@@, Palm, yes"},
      // blanks and tabs around tokens; a trailing comma ends the users
      {5, " \t\"p\" \t, \tall,\todbc_sync: yes,\t\"s\"  ,synchronize,delrows_dk: no,delrows_hh: no,@@b@@ ,@@a@@\t, "
          "vt: no,in_memory: yes,",
       "\"p\", all, odbc_sync: yes, \"s\", synchronize, delrows_dk: no, delrows_hh: no, @@b@@, @@a@@, vt: no, "
       "in_memory: yes"},
      // a plain path, a plain user name
      {2, "/d/plain.pdb, all, odbc_sync: no, x.cvx, Ann, Palm",
       "\"/d/plain.pdb\", all, odbc_sync: no, \"x.cvx\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, "
       "vt: no, in_memory: yes, @@Ann@@, Palm, yes"},
      // missing and unknown words
      {2, "\"p\", all, odbc_sync: no", nullptr},
      {2, "\"p\", some, odbc_sync: no, \"\"", nullptr},
      {2, "\"p\", all , odbc_sync: no, \"\"", nullptr},  // plain words keep their trailing blanks
      {3, "\"p\", all, odbc_sync: no, \"\", merge, delrows_dk: no, delrows_hh: no, @@@@, @@@@", nullptr},
      {3, "\"p\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@", nullptr},
      {4, "\"p\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@", nullptr},
      {5, "\"p\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no",
       nullptr},
      {2, "\"p\", all, odbc_sync: no, \"\", @@Bob@@, Newton", nullptr},
      {2, "\"p\", all, odbc_sync: no, \"\", @@Bob@@", nullptr},
      {2, "\"p\", all, odbc_sync: no, \"\", @@Bob", nullptr},
      {2, "\"a,b.pdb\", all, odbc_sync: no, \"\"", nullptr},
      {2, "", nullptr},
  };
  // Each line is parsed as its own version.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    MultiSyncEntry entry;
    const bool read = entry.Parse(c.line, c.version);
    // Parsing fails exactly for the cases with no written form.
    ASSERT_EQ(read, c.written != nullptr);
    if (read) {
      // In every case the written form is version 5: quoted path and save file, lower-case words,
      // delimited commands and names, and yes or no after each user.
      EXPECT_EQ(entry.Serialize(), c.written);
      // Each line the reader takes also passes the check that its written form reads back.
      EXPECT_EQ(entry.CheckReadsBack(), SettingsValueCheck::kOk);
    }
  }
}

TEST(SettingsLineTest, AccessorsAndDatabaseNameFromThePath) {
  MultiSyncEntry entry;
  ASSERT_TRUE(entry.Parse("\"/home/u/My.Data.pdb\", include, odbc_sync: no, \"\", synchronize, delrows_dk: no, "
                          "delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes, @@Ann@@, PocketPC, no",
                          5));
  // The database name is the file name less its last extension: "My.Data.pdb" gives "My.Data".
  EXPECT_EQ(entry.databaseName, "My.Data");
  EXPECT_STREQ(entry.UsersModeName(), "include");
  EXPECT_STREQ(entry.UserName(0), "Ann");
  // An index out of range gives nullptr for the name and the unknown platform; UserInMemory of
  // index 5 gives true.
  EXPECT_EQ(entry.UserName(1), nullptr);
  EXPECT_EQ(entry.UserPlatform(0), kPocketPCPlatform);
  EXPECT_EQ(entry.UserPlatform(-1), kUnknownPlatform);
  EXPECT_FALSE(entry.UserInMemory(0));
  EXPECT_TRUE(entry.UserInMemory(5));
  // A backslash also separates, so "C:\\Data\\Old.PDB" gives "Old".
  entry.SetPath("C:\\Data\\Old.PDB");
  EXPECT_EQ(entry.databaseName, "Old");
  // Without a dot the whole file name stays.
  entry.SetPath("NoExtension");
  EXPECT_EQ(entry.databaseName, "NoExtension");
}

// ---- the file

TEST_F(SyncSettingsTest, WriterFormByteForByte) {
  // Builds two entries, saves, compares the file byte for byte, then loads it back.
  MultiSyncSettings settings;
  // A missing file loads as an empty, loaded list, so Save may then write one.
  ASSERT_TRUE(settings.Load());  // no file yet: loaded and empty
  EXPECT_TRUE(settings.IsLoaded());
  EXPECT_EQ(settings.Count(), 0);
  MultiSyncEntry* a = settings.AddEntry("/data/Contacts.pdb");
  ASSERT_NE(a, nullptr);
  a->odbcSync = true;
  a->saveFile = "cvxA1b2C3";
  a->syncMethod = kOneWayHandheldToDesktop;
  a->deleteHandheldRows = true;
  // The leading blanks and tab go; the quote and comma stay inside the "@@" form.
  EXPECT_EQ(a->SetCommandBefore("  \tbackup.sh \"x\", y"), SettingsValueCheck::kOk);
  a->sharing = true;
  MultiSyncEntry* b = settings.AddEntry("/data/Stock.pdb");
  ASSERT_NE(b, nullptr);
  b->usersMode = kExcludedUsers;
  b->inMemory = false;
  EXPECT_EQ(b->AddUser("Ann Lee", kPalmPlatform), SettingsValueCheck::kOk);
  // The platform name matches without letter case; false gives the "no" after Bo.
  EXPECT_EQ(b->AddUserByPlatformName("Bo", "pocketPC", false), SettingsValueCheck::kOk);
  // An unknown platform adds no user: the file lists only Ann Lee and Bo.
  EXPECT_EQ(b->AddUserByPlatformName("Cy", "Newton"), SettingsValueCheck::kUnknownPlatform);
  ASSERT_TRUE(settings.Save()) << settings.LastError();
  // Lines end in CRLF; entry a keeps "all" users, and sharing is written as "vt: yes".
  EXPECT_EQ(ReadFileText(InstallFile("MultiSyncSettings.dat")),
            kSig5 +
                "\"/data/Contacts.pdb\", all, odbc_sync: yes, \"cvxA1b2C3\", oneway_hhtodk, delrows_dk: no, "
                "delrows_hh: yes, @@backup.sh \"x\", y@@, @@@@, vt: yes, in_memory: yes\r\n"
                "\"/data/Stock.pdb\", exclude, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, "
                "@@@@, @@@@, vt: no, in_memory: no, @@Ann Lee@@, Palm, yes, @@Bo@@, PocketPC, no\r\n");

  MultiSyncSettings again;
  ASSERT_TRUE(again.Load()) << again.LastError();
  ASSERT_EQ(again.Count(), 2);
  // SameStoredSettings compares what the file stores for the two entries.
  EXPECT_TRUE(again.GetEntry(0)->SameStoredSettings(*a));
  EXPECT_TRUE(again.GetEntry(1)->SameStoredSettings(*b));
  // The loaded entry's database name comes from its path.
  EXPECT_EQ(again.GetEntry(1)->databaseName, "Stock");
}

TEST_F(SyncSettingsTest, TextsAreWindows1252InTheFile) {
  // Upper-case signature, LF line ends, and ö and ü as the single bytes 0xF6 and 0xFC.
  WriteText(InstallFile("MultiSyncSettings.dat"),
            "CORVALIN_MULTISYNC_V5_0\n\"/d/K\xF6ln.pdb\", include, odbc_sync: no, \"\", synchronize, delrows_dk: no, "
            "delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes, @@J\xFCrgen@@, Palm, yes\n");
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load()) << settings.LastError();
  ASSERT_EQ(settings.Count(), 1);
  // Loaded texts are held as UTF-8.
  EXPECT_EQ(settings.GetEntry(0)->Path(), "/d/K\u00f6ln.pdb");
  EXPECT_STREQ(settings.GetEntry(0)->UserName(0), "J\u00fcrgen");
  // The user matches with Ü in upper case, so folding covers letters outside ASCII.
  EXPECT_TRUE(settings.GetEntry(0)->AppliesToUser("J\u00dcRGEN", kPalmPlatform, kMainMemory));
  // The path has no Windows-1252 form, so nothing is added.
  EXPECT_EQ(settings.AddEntry("/d/\u65e5\u672c.pdb"), nullptr);  // no Windows-1252 form
  ASSERT_TRUE(settings.Save());
  // The save writes ö as its single byte again.
  EXPECT_NE(ReadFileText(InstallFile("MultiSyncSettings.dat")).find("K\xF6ln.pdb"), std::string::npos);
}

TEST_F(SyncSettingsTest, VersionOneLoadsEmptyAndSavesAsVersionFive) {
  // Version 1 lines are not read at all, not even the bad one, and the load succeeds.
  WriteText(InstallFile("MultiSyncSettings.dat"), "Corvalin_MultiSync_V1_0\r\n\"/d/a.pdb\", all\r\ngarbage\r\n");
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  EXPECT_EQ(settings.Count(), 0);
  ASSERT_TRUE(settings.Save());
  // The save writes only the version 5 signature.
  EXPECT_EQ(ReadFileText(InstallFile("MultiSyncSettings.dat")), kSig5);
}

TEST_F(SyncSettingsTest, AFailedLoadKeepsItsEntriesAndIsNeverOverwritten) {
  const std::string line = "\"/d/a.pdb\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, "
                           "@@@@, @@@@, vt: no, in_memory: yes";
  // 9950 'x' in the first command put the line over kSettingsLineLimit, as checked below.
  const std::string tooLong = "\"/d/b.pdb\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@" +
                              std::string(9950, 'x') + "@@, @@@@, vt: no, in_memory: yes";
  struct Case {
    std::string text;
    int kept;  // entries appended before the failure
  };
  // An empty file, an unknown or blank-led signature, an empty line, a missing token and an
  // overlong line each fail the load.
  const Case cases[] = {
      {"", 0},                                                  // empty file
      {"corvalin_multisync_v6_0\r\n", 0},                       // unknown signature
      {" corvalin_multisync_v5_0\r\n", 0},
      {kSig5 + line + "\r\n\r\n" + line + "\r\n", 1},           // an empty line
      {kSig5 + line + "\r\n\"/d/x.pdb\", all\r\n", 1},          // a missing token
      {kSig5 + line + "\r\n" + tooLong + "\r\n", 1},            // longer than the reader takes
  };
  ASSERT_GT(tooLong.size(), kSettingsLineLimit);
  // Each failed load keeps the entries read before the bad line, stays not loaded and makes Save
  // refuse, so the partial list never replaces the file on disk.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    WriteText(InstallFile("MultiSyncSettings.dat"), c.text);
    MultiSyncSettings settings;
    EXPECT_FALSE(settings.Load());
    EXPECT_FALSE(settings.LastError().empty());
    EXPECT_FALSE(settings.IsLoaded());
    EXPECT_EQ(settings.Count(), c.kept);
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(ReadFileText(InstallFile("MultiSyncSettings.dat")), c.text);
  }

  // A line of exactly the limit reads.
  std::string longest = tooLong;
  // The "@@" of the first command ends at offset 83, so erasing from 100 removes only 'x'
  // characters and leaves a well-formed line of exactly the limit.
  longest.erase(100, tooLong.size() - kSettingsLineLimit);
  ASSERT_EQ(longest.size(), kSettingsLineLimit);
  WriteText(InstallFile("MultiSyncSettings.dat"), kSig5 + longest + "\r\n");
  MultiSyncSettings settings;
  // The limit is inclusive.
  EXPECT_TRUE(settings.Load()) << settings.LastError();
}

TEST_F(SyncSettingsTest, AFileThatCannotBeReadIsNotTakenForAMissingOne) {
  // A folder where the file should be fails the load instead of reading as a missing file; Save
  // then refuses and the folder stays.
  std::filesystem::create_directories(InstallFile("MultiSyncSettings.dat"));
  MultiSyncSettings settings;
  EXPECT_FALSE(settings.Load());
  EXPECT_FALSE(settings.IsLoaded());
  EXPECT_FALSE(settings.Save());
  EXPECT_TRUE(std::filesystem::is_directory(InstallFile("MultiSyncSettings.dat")));
}

TEST_F(SyncSettingsTest, NoInstallFolderFailsLoadAndSave) {
  // "blocker" is a plain file, so an install folder under it can neither exist nor be made.
  WriteText((root / "blocker").string(), "x");
  ASSERT_TRUE(UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, (root / "blocker" / "sub").string()));
  std::string path;
  // The path lookup itself fails.
  EXPECT_FALSE(GetInstallFilePath(path, "MultiSyncSettings.dat"));
  MultiSyncSettings settings;
  EXPECT_FALSE(settings.Load());
  EXPECT_FALSE(settings.IsLoaded());
  SyncDbList list;
  // The last-sync list fails the same way on load and on save.
  EXPECT_FALSE(list.Load());
  EXPECT_FALSE(list.Save());
}

TEST_F(SyncSettingsTest, ValuesThatWouldNotReadBackAreRefused) {
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  SettingsValueCheck why = SettingsValueCheck::kOk;
  // AddEntry returns nullptr and sets `why` for a path the file could not hold.
  EXPECT_EQ(settings.AddEntry("/d/a,b.pdb", &why), nullptr);
  EXPECT_EQ(why, SettingsValueCheck::kHasComma);
  EXPECT_EQ(settings.AddEntry("/d/\"q\".pdb", &why), nullptr);
  EXPECT_EQ(why, SettingsValueCheck::kHasQuote);
  EXPECT_EQ(settings.AddEntry("/d/a\nb.pdb", &why), nullptr);
  EXPECT_EQ(why, SettingsValueCheck::kHasLineBreak);
  // No refused path was added.
  EXPECT_EQ(settings.Count(), 0);
  EXPECT_STREQ(SettingsValueMessage(SettingsValueCheck::kHasComma),
               "A database path or file name in the synchronization settings cannot contain a comma.");

  // On success `why` is set to kOk, not left as it was.
  MultiSyncEntry* entry = settings.AddEntry("/d/a.pdb", &why);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(why, SettingsValueCheck::kOk);
  struct Case {
    std::string text;
    SettingsValueCheck check;
  };
  // Each text trips one check: "@@" inside, a trailing '@', a line break, a line past the limit,
  // or bytes with no Windows-1252 reading.
  const Case cases[] = {
      {"run @@x", SettingsValueCheck::kHasDelimiter},
      {"mail me@", SettingsValueCheck::kEndsWithAt},
      {"a\r\nb", SettingsValueCheck::kHasLineBreak},
      {std::string(kSettingsLineLimit, 'c'), SettingsValueCheck::kLineTooLong},
      {"\xff\xfe", SettingsValueCheck::kNotWindows1252},
  };
  // Both commands and user names run the same checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(entry->SetCommandBefore(c.text), c.check);
    EXPECT_EQ(entry->SetCommandAfter(c.text), c.check);
    EXPECT_EQ(entry->AddUser(c.text, kPalmPlatform), c.check);
    EXPECT_NE(std::string(SettingsValueMessage(c.check)), "");
  }
  // Refused values leave the entry unchanged.
  EXPECT_EQ(entry->CommandBefore(), "");
  EXPECT_EQ(entry->UserCount(), 0);
  // 7 is no known platform.
  EXPECT_EQ(entry->AddUser("Ann", 7), SettingsValueCheck::kUnknownPlatform);
  // Commands that fill the line to its limit are taken; a user more is then refused.
  const size_t room = kSettingsLineLimit - entry->Serialize().size();
  // room is what the limit leaves after the current line, so a command of that length fills it
  // exactly and is taken.
  EXPECT_EQ(entry->SetCommandBefore(std::string(room, 'c')), SettingsValueCheck::kOk);
  // A one-letter user then pushes the line over the limit.
  EXPECT_EQ(entry->AddUser("A", kPalmPlatform), SettingsValueCheck::kLineTooLong);
  ASSERT_TRUE(settings.Save()) << settings.LastError();
  MultiSyncSettings again;
  ASSERT_TRUE(again.Load()) << again.LastError();
  // The full-length command reads back whole.
  EXPECT_EQ(again.GetEntry(0)->CommandBefore().size(), room);
}

TEST_F(SyncSettingsTest, SaveRefusesAnEntryThatWouldNotReadBackAndKeepsTheOldFile) {
  // A plain user name holding "@@" reads, but cannot be written as a delimited name.
  const std::string text = "corvalin_multisync_v2_0\r\n\"/d/a.pdb\", include, odbc_sync: no, \"\", Ann@@x, Palm\r\n";
  WriteText(InstallFile("MultiSyncSettings.dat"), text);
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load()) << settings.LastError();
  // Parse took the name, but CheckReadsBack reports it.
  EXPECT_EQ(settings.GetEntry(0)->CheckReadsBack(), SettingsValueCheck::kDoesNotReadBack);
  // Save refuses the whole file, names the entry's path in LastError and leaves the old file.
  EXPECT_FALSE(settings.Save());
  EXPECT_NE(settings.LastError().find("/d/a.pdb"), std::string::npos);
  EXPECT_EQ(ReadFileText(InstallFile("MultiSyncSettings.dat")), text);
  // The user can remove the entry, and the file saves.
  EXPECT_TRUE(settings.RemoveEntry(0));
  EXPECT_TRUE(settings.Save());
  // Values set directly on an entry are checked at Save as well.
  MultiSyncEntry* entry = settings.AddEntry("/d/b.pdb");
  ASSERT_NE(entry, nullptr);
  // Assigning the field skips the setters' checks; Save still refuses the comma.
  entry->saveFile = "x,y";
  EXPECT_FALSE(settings.Save());
  // The file is the one the last good save wrote: the signature alone.
  EXPECT_EQ(ReadFileText(InstallFile("MultiSyncSettings.dat")), kSig5);
}

TEST_F(SyncSettingsTest, EntriesAreAddedAndRemoved) {
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load());
  // For a database of this system the name comes from its header, not from the file name.
  const std::string db = MakeDatabase("file name.pdb", "Header Name");
  // A file with another creator is refused as kNotDatabase.
  const std::string other = MakeDatabase("other.pdb", "Other", "Abcd");
  MultiSyncEntry* a = settings.AddEntry(db);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->databaseName, "Header Name");
  SettingsValueCheck why;
  EXPECT_EQ(settings.AddEntry(other, &why), nullptr);
  EXPECT_EQ(why, SettingsValueCheck::kNotDatabase);
  // A path with no file behind it takes its name from the path.
  MultiSyncEntry* b = settings.AddEntry((root / "missing.pdb").string());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->databaseName, "missing");
  EXPECT_EQ(settings.Count(), 2);
  EXPECT_EQ(settings.GetEntry(2), nullptr);
  EXPECT_EQ(settings.GetEntry(-1), nullptr);
  // An index out of range returns true and removes nothing.
  EXPECT_TRUE(settings.RemoveEntry(5));
  EXPECT_EQ(settings.Count(), 2);
  MultiSyncEntry stranger;
  // An entry not in the list is refused.
  EXPECT_FALSE(settings.RemoveEntryObject(&stranger));
  EXPECT_TRUE(settings.RemoveEntryObject(a));
  ASSERT_EQ(settings.Count(), 1);
  // The later entry moves down to index 0 as the same object.
  EXPECT_EQ(settings.GetEntry(0), b);
  // Clear also unloads, so Save refuses afterwards.
  settings.Clear();
  EXPECT_FALSE(settings.IsLoaded());
  EXPECT_EQ(settings.Count(), 0);
  EXPECT_FALSE(settings.Save());
}

// ---- lookups

// An entry with the given mode and users ("name/platform/in-memory").
std::unique_ptr<MultiSyncEntry> Entry(int mode, bool inMemory, std::vector<SyncUser> users = {}) {
  // A fixed path; only the mode, the entry flag and the users vary.
  auto e = std::make_unique<MultiSyncEntry>();
  e->SetPath("/d/Stock.pdb");
  e->usersMode = mode;
  e->inMemory = inMemory;
  // AddUser results are ignored; each user given here is valid.
  for (const SyncUser& u : users) e->AddUser(u.name, u.platform, u.inMemory);
  return e;
}

TEST(SettingsLookupTest, AppliesToUserByModeUserPlatformAndLocation) {
  const std::vector<SyncUser> listed = {{"Ann", kPalmPlatform, true}, {"Bo", kPocketPCPlatform, false}};
  struct Case {
    int mode;
    bool entryInMemory;
    std::vector<SyncUser> users;
    const char* user;
    int platform;
    int location;
    int expected;  // -1 not applied, else the in-memory flag given (2: not written)
  };
  // From the cases: in "all" mode a true entry flag applies in main memory, a false one on a
  // storage card, and kAnyLocation either way; listed users of "include" use their own flag the
  // same way, on their platform only; "exclude" never applies to listed users and always to
  // others, leaving the flag unwritten. An unknown location such as 7 does not apply.
  const Case cases[] = {
      {kAllUsers, true, {}, "x", kPalmPlatform, kMainMemory, 1},
      {kAllUsers, true, {}, "x", kPalmPlatform, kStorageCard, -1},
      {kAllUsers, false, {}, "x", kPocketPCPlatform, kStorageCard, 0},
      {kAllUsers, false, {}, "x", kPalmPlatform, kMainMemory, -1},
      {kAllUsers, false, {}, "x", kPalmPlatform, kAnyLocation, 0},
      {kIncludedUsers, true, listed, "ANN", kPalmPlatform, kMainMemory, 1},
      {kIncludedUsers, true, listed, "ann", kPalmPlatform, kStorageCard, -1},
      {kIncludedUsers, true, listed, "Ann", kPocketPCPlatform, kAnyLocation, -1},  // other platform
      {kIncludedUsers, true, listed, "bo", kPocketPCPlatform, kStorageCard, 0},
      {kIncludedUsers, true, listed, "Bo", kPocketPCPlatform, kMainMemory, -1},
      {kIncludedUsers, true, listed, "Bo", kPocketPCPlatform, kAnyLocation, 0},
      {kIncludedUsers, true, listed, "Bo", kPocketPCPlatform, 7, -1},
      {kIncludedUsers, true, {}, "Ann", kPalmPlatform, kAnyLocation, -1},  // include nobody
      {kExcludedUsers, true, listed, "ann", kPalmPlatform, kAnyLocation, -1},
      {kExcludedUsers, true, listed, "Ann", kPocketPCPlatform, kStorageCard, 2},
      {kExcludedUsers, false, {}, "Cy", kPalmPlatform, kMainMemory, 2},   // exclude nobody: everybody,
      {kExcludedUsers, true, {}, "Cy", kPalmPlatform, kStorageCard, 2},   // every location
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.user << " " << c.platform << " " << c.location);
    const auto e = Entry(c.mode, c.entryInMemory, c.users);
    // The two calls start with opposite flags: a call that writes the flag makes them agree, one
    // that does not leaves them different, giving 2.
    bool a = true, b = false;  // the flag given is the one both calls leave, else it was not written
    const bool applies = e->AppliesToUser(c.user, c.platform, c.location, &a);
    EXPECT_EQ(e->AppliesToUser(c.user, c.platform, c.location, &b), applies);
    const int given = a == b ? (a ? 1 : 0) : 2;
    EXPECT_EQ(applies ? given : -1, c.expected);
  }
}

TEST_F(SyncSettingsTest, FindEntryForDatabaseAndNextUnmatchedEntry) {
  // Entries 0 to 5: a bare file name, a path without extension, Ann's include entry with Ann not
  // in memory, a Windows path, another Stock path, and Orders excluding Bo.
  WriteText(InstallFile("MultiSyncSettings.dat"),
            "corvalin_multisync_v5_0\r\n"
            "\"Stock.pdb\", all, odbc_sync: yes, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes\r\n"
            "\"/d/NoDot\", all, odbc_sync: yes, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes\r\n"
            "\"/d/stock.PDB\", include, odbc_sync: yes, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes, @@Ann@@, Palm, no\r\n"
            "\"C:\\win\\Stock.pdb\", all, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes\r\n"
            "\"/e/STOCK.pdb\", all, odbc_sync: yes, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes\r\n"
            "\"/d/Orders.pdb\", exclude, odbc_sync: no, \"\", synchronize, delrows_dk: no, delrows_hh: no, @@@@, @@@@, vt: no, in_memory: yes, @@Bo@@, Palm, yes\r\n");
  MultiSyncSettings settings;
  ASSERT_TRUE(settings.Load()) << settings.LastError();
  ASSERT_EQ(settings.Count(), 6);
  // A bare file name and a name without extension are never found.
  EXPECT_EQ(settings.FindEntryForDatabase("Bo", kPalmPlatform, "NoDot", true, kAnyLocation), nullptr);
  // Ann's card database: the include entry; in main memory: the Windows path (any entry) or the last one.
  EXPECT_EQ(settings.FindEntryForDatabase("ann", kPalmPlatform, "STOCK", false, kStorageCard), settings.GetEntry(2));
  // With the fourth argument true the Windows-path entry 3 is found; with false, entry 4, the last
  // Stock path.
  EXPECT_EQ(settings.FindEntryForDatabase("Ann", kPalmPlatform, "stock", true, kMainMemory), settings.GetEntry(3));
  EXPECT_EQ(settings.FindEntryForDatabase("Ann", kPalmPlatform, "stock", false, kMainMemory), settings.GetEntry(4));
  EXPECT_EQ(settings.FindEntryForDatabase("Ann", kPalmPlatform, "Stock", false, kStorageCard), settings.GetEntry(2));
  // Bo is excluded from Orders.
  EXPECT_EQ(settings.FindEntryForDatabase("Bo", kPalmPlatform, "Orders", false, kAnyLocation), nullptr);
  // Entries a lookup returned are marked matched; the bare-name entry 0 was never returned.
  EXPECT_TRUE(settings.GetEntry(2)->matched);
  EXPECT_FALSE(settings.GetEntry(0)->matched);

  // For Cy: the bare file name entry first, then the rest; entries of a name seen before are passed over.
  std::vector<int> found;
  // Starts before the first entry; each call leaves position at the entry it returned.
  int position = -1;
  bool inMemory = false;
  // Each returned entry is marked matched and its in-memory flag written.
  while (MultiSyncEntry* e = settings.NextUnmatchedEntry(position, "Cy", kPalmPlatform, &inMemory)) {
    found.push_back(position);
    EXPECT_TRUE(e->matched);
    EXPECT_TRUE(inMemory);
  }
  // Entry 2 includes only Ann, and entries 3 and 4 carry the Stock name of entry 0.
  EXPECT_EQ(found, (std::vector<int>{0, 1, 5}));
  EXPECT_TRUE(settings.GetEntry(4)->matched);  // passed over, but marked
  // Past the end, a further call finds nothing.
  EXPECT_EQ(settings.NextUnmatchedEntry(position, "Cy", kPalmPlatform), nullptr);
}

// ---- exchange files

TEST_F(SyncSettingsTest, PrepareExchangeFilesMakesTheSaveFileOnce) {
  MultiSyncEntry entry;
  entry.SetPath("/d/K\u00f6ln.pdb");
  // Something that is not a folder stands where the folder goes: it is replaced.
  WriteText(InstallFile("ODBCSync"), "not a folder");
  std::string program, save;
  // The arguments ask for the save file to be made, without sharing.
  ASSERT_TRUE(entry.PrepareExchangeFiles(program, save, true, false));
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(std::filesystem::is_directory(InstallFile("ODBCSync")));
  // The program is the DataExchange "InstallDir", "/opt/cvx/", followed by "cvxodbc".
  EXPECT_EQ(program, "/opt/cvx/cvxodbc");
  // The new save file's name begins with "cvx" and is kept on the entry.
  EXPECT_EQ(entry.saveFile.rfind("cvx", 0), 0u);
  // The save file sits in the ODBCSync folder of the install folder.
  EXPECT_EQ(save, InstallFile("ODBCSync/" + entry.saveFile));
  // Its one line holds the database path in Windows-1252, ö as 0xF6, between braces, ended by
  // CRLF.
  EXPECT_EQ(ReadFileText(save), "mergeodbcpdbFile:{/d/K\xF6ln.pdb}\r\n");
  struct stat facts {};
  ASSERT_EQ(stat(save.c_str(), &facts), 0);
  // Only the owner may read and write it.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  // With the save file set nothing is written, even without the create flag; sharing names cvxvt.
  const std::string first = entry.saveFile;
  std::filesystem::remove(save);
  // No create flag this time, with sharing on.
  ASSERT_TRUE(entry.PrepareExchangeFiles(program, save, false, true));
  EXPECT_EQ(entry.saveFile, first);
  EXPECT_EQ(program, "/opt/cvx/cvxvt");
  EXPECT_FALSE(std::filesystem::exists(save));
  // The removed file was not written again, and the folder stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(InstallFile("ODBCSync")));

  // A second entry gets a file of its own.
  MultiSyncEntry other;
  other.SetPath("/d/b.pdb");
  std::string otherSave;
  ASSERT_TRUE(other.PrepareExchangeFiles(program, otherSave, true, false));
  EXPECT_NE(other.saveFile, first);
}

TEST_F(SyncSettingsTest, PrepareExchangeFilesFailuresGiveTheirMessages) {
  MultiSyncEntry entry;
  entry.SetPath("/d/a.pdb");
  std::string program, save;
  // Without the create flag and with no save file, the call fails with "Not init" and an empty
  // caption.
  EXPECT_FALSE(entry.PrepareExchangeFiles(program, save, false, false));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::make_pair(std::string(), std::string("Not init")));
  EXPECT_TRUE(std::filesystem::is_directory(InstallFile("ODBCSync")));  // made before the check

  messages.clear();
  // Without the DataExchange key the program path cannot be found.
  ASSERT_TRUE(UserRegistry().DeleteKey(std::string(kInstallDirKey) + "\\DataExchange"));
  EXPECT_FALSE(entry.PrepareExchangeFiles(program, save, true, false));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, "2nd reg key failed");
  EXPECT_FALSE(entry.saveFile.empty());  // nothing is undone

  // Skipped for root, whom folder permissions do not stop.
  if (geteuid() != 0) {
    messages.clear();
    MultiSyncEntry fresh;
    fresh.SetPath("/d/c.pdb");
    // Read and search only: no file can be made inside.
    std::filesystem::permissions(InstallFile("ODBCSync"), std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
    EXPECT_FALSE(fresh.PrepareExchangeFiles(program, save, true, false));
    // Restored before the assertions, so a failure cannot leave a folder the scratch cleanup
    // cannot empty.
    std::filesystem::permissions(InstallFile("ODBCSync"), std::filesystem::perms::owner_all);
    ASSERT_EQ(messages.size(), 1u);
    // The caption names the folder.
    EXPECT_EQ(messages[0], std::make_pair(InstallFile("ODBCSync"), std::string("temp dir failed")));
  }

  messages.clear();
  // The install folder cannot be made under a plain file, which fails the first registry step.
  WriteText((root / "blocker").string(), "x");
  ASSERT_TRUE(UserRegistry().WriteString(kInstallDirKey, kInstallDirValue, (root / "blocker" / "sub").string()));
  EXPECT_FALSE(entry.PrepareExchangeFiles(program, save, true, false));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::make_pair(std::string(), std::string("First regopen key failed")));
}

// ---- syncdb.dat

TEST_F(SyncSettingsTest, SyncDbRowsReadAndWriteAsStored) {
  SyncDbList list;
  // A missing file returns false yet leaves an empty, usable list.
  EXPECT_FALSE(list.Load());  // no file: an empty list
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.Set(kDesktopRow, "/home/u/Partner1", "/home/u/Partner1/Stock.pdb", 1700000000));
  // A comma inside the quoted file key and a negative time are both accepted.
  EXPECT_TRUE(list.Set(kPalmRow, "Ann", "Stock, old", -5));
  EXPECT_TRUE(list.Set(kPocketPCRow, "Dev", "\\My Documents\\Stock.pdb", INT32_MIN));
  // Same Desktop row by keys that differ only in letter case: the time becomes 1700000100 while
  // the stored keys keep their first spelling.
  EXPECT_TRUE(list.Set(kDesktopRow, "/HOME/u/partner1", "/home/u/Partner1/STOCK.pdb", 1700000100));  // same row
  // A quote, a 500-character key and a line break are refused.
  EXPECT_FALSE(list.Set(kDesktopRow, "dev", "a\"b", 1));
  EXPECT_FALSE(list.Set(kDesktopRow, "dev", std::string(500, 'k'), 1));
  EXPECT_FALSE(list.Set(kDesktopRow, "dev\n", "a", 1));
  ASSERT_EQ(list.Count(), 3);
  ASSERT_TRUE(list.Save()) << list.LastError();
  // Each row is the kind word, quoted key, quoted file and time, then CRLF; rows keep the order in
  // which they were first set.
  EXPECT_EQ(ReadFileText(InstallFile("syncdb.dat")),
            "corvalin_syncdb_2_0\r\n"
            "Desktop, \"/home/u/Partner1\", \"/home/u/Partner1/Stock.pdb\", 1700000100\r\n"
            "Palm, \"Ann\", \"Stock, old\", -5\r\n"
            "PocketPC, \"Dev\", \"\\My Documents\\Stock.pdb\", -2147483648\r\n");
  SyncDbList again;
  ASSERT_TRUE(again.Load()) << again.LastError();
  ASSERT_EQ(again.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(again.Get(i)->Line(), list.Get(i)->Line());
}

// A row keeps a file's exact facts after its time; a reader of the time alone stops before them. A row
// without them, or with others, has changed; a time set alone drops them.
TEST_F(SyncSettingsTest, SyncDbRowsKeepExactFacts) {
  SyncDbList list;
  SyncFileFacts facts;
  facts.nanoseconds = 1700000000123456789LL;
  facts.size = 4096;
  facts.device = 2049;
  facts.fileNumber = 77;
  // Without a row the facts count as changed.
  EXPECT_TRUE(list.HasChangedFacts(kDesktopRow, "dev", "/a.pdb", facts));
  ASSERT_TRUE(list.SetFacts(kDesktopRow, "dev", "/a.pdb", facts));
  ASSERT_TRUE(list.Set(kPocketPCRow, "dev", "a.pdb", 1700000000));
  ASSERT_TRUE(list.Save()) << list.LastError();
  // The facts follow the seconds: nanoseconds, size, then device and file number joined by a
  // colon.
  EXPECT_EQ(ReadFileText(InstallFile("syncdb.dat")),
            "corvalin_syncdb_2_0\r\n"
            "Desktop, \"dev\", \"/a.pdb\", 1700000000, 1700000000123456789, 4096, 2049:77\r\n"
            "PocketPC, \"dev\", \"a.pdb\", 1700000000\r\n");
  SyncDbList again;
  ASSERT_TRUE(again.Load()) << again.LastError();
  // Mode 2 gives the stored seconds, 1700000000123456789 nanoseconds rounded down to 1700000000.
  EXPECT_EQ(again.TimeOf(kDesktopRow, "dev", "/a.pdb", 2), 1700000000);
  // The same facts under keys in other letter case are unchanged.
  EXPECT_FALSE(again.HasChangedFacts(kDesktopRow, "DEV", "/A.pdb", facts));
  EXPECT_FALSE(again.HasChanged(kDesktopRow, "dev", "/a.pdb", 1700000000));
  struct Case {
    const char* label;
    int64_t nanoseconds;
    uint64_t size, fileNumber;
  };
  // A difference in nanoseconds, size or file number alone counts as changed.
  for (const Case& c : {Case{"same second, other nanoseconds", facts.nanoseconds + 1, 4096, 77},
                        Case{"other size", facts.nanoseconds, 4095, 77},
                        Case{"another file", facts.nanoseconds, 4096, 78}}) {
    SyncFileFacts other = facts;
    other.nanoseconds = c.nanoseconds;
    other.size = c.size;
    other.fileNumber = c.fileNumber;
    EXPECT_TRUE(again.HasChangedFacts(kDesktopRow, "dev", "/a.pdb", other)) << c.label;
  }
  SyncFileFacts whole;
  whole.nanoseconds = 1700000000LL * 1000000000LL;
  // The PocketPC row holds seconds only, so even facts on that exact second count as changed.
  EXPECT_TRUE(again.HasChangedFacts(kPocketPCRow, "dev", "a.pdb", whole));  // a time alone cannot tell
  // Setting a time alone drops the desktop row's facts.
  ASSERT_TRUE(again.Set(kDesktopRow, "dev", "/a.pdb", 1700000000));
  EXPECT_TRUE(again.HasChangedFacts(kDesktopRow, "dev", "/a.pdb", facts));
  SyncFileFacts before1970;
  before1970.nanoseconds = -1;
  // Seconds rounds toward minus infinity: -1 nanosecond is -1 second, not 0.
  EXPECT_EQ(before1970.Seconds(), -1);
}

TEST_F(SyncSettingsTest, SyncDbReaderRules) {
  // Text after the signature on its line, and bare LF endings, are accepted.
  const std::string sig = "corvalin_syncdb_2_0 and more\n";
  struct Case {
    std::string text;
    bool result;
    std::vector<std::string> rows;  // the rows read, in the writer's form
  };
  // Kind words match in any letter case, and the time takes its leading digits after blanks, "\t
  // 12abc" giving 12. A time past 32 bits, an unknown kind, a 520-character file key or an empty
  // row fails the load, keeping the rows before it. Another first line, or an empty file, loads
  // with success as an empty list.
  const Case cases[] = {
      {sig + "pALM,\"a\"x\"b\",4\r\nDESKTOP, \"k\", \"f\",\t 12abc\n", true,
       {"Palm, \"a\", \"b\", 4", "Desktop, \"k\", \"f\", 12"}},
      {sig + "Palm, \"a\", \"b\", -7\n PocketPC, \"a\", \"b\", 1\nPalm, \"c\", \"d\", 2\n", false,
       {"Palm, \"a\", \"b\", -7"}},                                       // a leading blank fails the kind
      {sig + "Palm, \"a\", \"b\" , 1\n", false, {}},                         // the comma must follow the quote
      {sig + "Palm, \"a\", \"b\n", false, {}},
      {sig + "Handheld, \"a\", \"b\", 1\n", false, {}},
      {sig + "Palm, \"a\", \"b\", 2147483648\n", false, {}},                 // no 32-bit time
      {sig + "Palm, \"a\", \"b\", 1\n\n", false, {"Palm, \"a\", \"b\", 1"}},  // an empty row
      {sig + "Palm, \"a\", \"" + std::string(520, 'f') + "\", 1\n", false, {}},
      {"Corvalin_syncdb_2_0\nPalm, \"a\", \"b\", 1\n", true, {}},          // another first line: empty
      {"corvalin_syncdb_2_0\r\n", true, {}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    WriteText(InstallFile("syncdb.dat"), c.text);
    SyncDbList list;
    // A row set before Load is gone after every case, so Load starts from an empty list.
    list.Set(kPalmRow, "left", "over", 1);
    EXPECT_EQ(list.Load(), c.result);
    std::vector<std::string> rows;
    for (int i = 0; i < list.Count(); ++i) rows.push_back(list.Get(i)->Line());
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(SyncSettingsTest, SyncDbTimesInsideAndOutsideDaylightSaving) {
  SyncDbList list;
  list.Set(kPalmRow, "Ann", "Stock", 1000);
  list.Set(kPocketPCRow, "Dev", "Stock", 1000);
  list.Set(kDesktopRow, "/d", "/d/Stock.pdb", 1000);
  // Lookups ignore letter case in both keys.
  ASSERT_EQ(list.Find(kPalmRow, "ANN", "stock"), list.Get(0));
  // The kind is part of the key.
  EXPECT_EQ(list.Find(kDesktopRow, "Ann", "Stock"), nullptr);
  for (bool dst : {false, true}) {
    SCOPED_TRACE(dst);
    // The pinned clock decides whether daylight saving is in force.
    clock.SetDst(dst);
    const int64_t offset = dst ? 3600 : 0;
    EXPECT_EQ(DaylightSavingOffset(), offset);
    EXPECT_STREQ(list.Get(0)->KindName(), "Palm");
    // Palm rows: mode 0 gives the stored time and mode 1 subtracts the offset. PocketPC and
    // Desktop rows add it in mode 0; mode 1 for PocketPC, and modes 2 and 9 for Desktop, give the
    // stored time.
    EXPECT_EQ(list.TimeOf(kPalmRow, "ann", "STOCK", 0), 1000);
    EXPECT_EQ(list.TimeOf(kPalmRow, "ann", "STOCK", 1), 1000 - offset);
    EXPECT_EQ(list.TimeOf(kPocketPCRow, "Dev", "Stock", 0), 1000 + offset);
    EXPECT_EQ(list.TimeOf(kPocketPCRow, "Dev", "Stock", 1), 1000);
    EXPECT_EQ(list.TimeOf(kDesktopRow, "/d", "/d/Stock.pdb", 0), 1000 + offset);
    EXPECT_EQ(list.TimeOf(kDesktopRow, "/d", "/d/Stock.pdb", 2), 1000);
    EXPECT_EQ(list.TimeOf(kDesktopRow, "/d", "/d/Stock.pdb", 9), 1000);
    // No row gives 0.
    EXPECT_EQ(list.TimeOf(kDesktopRow, "/d", "/d/other.pdb", 0), 0);
    EXPECT_FALSE(list.HasChanged(kPocketPCRow, "dev", "stock", 1000));
    // With 1000 stored, 1000 is unchanged, while 1001 without daylight saving and 4601 with it
    // count as changed.
    EXPECT_TRUE(list.HasChanged(kPocketPCRow, "dev", "stock", 1000 + offset + 1));
    // A file with no row has changed.
    EXPECT_TRUE(list.HasChanged(kPocketPCRow, "dev", "new", 1000));
  }
  // A row at the largest 32-bit time.
  SyncDbEntry edge(kDesktopRow, "a", "b", INT32_MAX);
  // The loop left daylight saving on, so mode 0 adds 3600 in 64 bits, past INT32_MAX without
  // wrapping.
  EXPECT_EQ(edge.AdjustedTime(0), int64_t{INT32_MAX} + 3600);
  // Two rows that differ only in letter case: the first one wins.
  WriteText(InstallFile("syncdb.dat"), "corvalin_syncdb_2_0\nPalm, \"A\", \"b\", 1\nPalm, \"a\", \"B\", 2\n");
  // Load replaces the three rows set above.
  ASSERT_TRUE(list.Load());
  EXPECT_EQ(list.TimeOf(kPalmRow, "a", "b", 2), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Lookups find a row by keys that equal its own without letter case (Windows-1252 letters folded), among
// many rows and after rows are added, and the first of two such rows wins.
TEST_F(SyncSettingsTest, SyncDbFindsRowsByKeysWithoutLetterCase) {
  SyncDbList list;
  // Alternates the kinds; `other` flips the choice, so a lookup under the other kind must miss.
  auto kindOf = [](int i, bool other) { return (i % 2 != 0) != other ? kDesktopRow : kPocketPCRow; };
  // 2000 rows, so lookups run among many.
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(list.Set(kindOf(i, false), "/home/u/Partner", "/home/u/Partner/Db" + std::to_string(i) + ".pdb", i));
  ASSERT_TRUE(list.Set(kDesktopRow, "/d", "/d/\xc3\x89" "clair.pdb", 7001));        // É
  ASSERT_TRUE(list.Set(kDesktopRow, "/d", "/d/\xc5\x92uvre \xc5\xb8.pdb", 7002));  // Œ, Ÿ
  ASSERT_TRUE(list.Set(kDesktopRow, "/d", "/d/Stra\xc3\x9f" "e.pdb", 7004));      // ß
  // Every seventh row is looked up with both keys in upper case.
  for (int i = 0; i < 2000; i += 7) {
    SCOPED_TRACE(i);
    const std::string number = std::to_string(i);
    const SyncDbEntry* row = list.Find(kindOf(i, false), "/HOME/U/PARTNER", "/home/u/partner/DB" + number + ".PDB");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->time, i);
    EXPECT_EQ(list.Find(kindOf(i, true), "/home/u/Partner", "/home/u/Partner/Db" + number + ".pdb"), nullptr);
  }
  struct Case {
    std::string fileKey;
    int32_t time;  // 0: not found
  };
  const Case cases[] = {
      {"/d/\xc3\xa9" "CLAIR.PDB", 7001},         // é
      {"/D/\xc5\x93UVRE \xc3\xbf.pdb", 7002},  // œ, ÿ
      {"/d/\xe6\x97\xa5 Ab.pdb", 0},  // 日: outside Windows-1252, never stored
      {"/d/STRA\xc3\x9f" "E.pdb", 7004},
      {"/d/STRASSE.pdb", 0},                  // ß is no "SS"
      {"/d/eclair.pdb", 0},
      {"/d/\xc3\x89" "clair.pdb ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileKey);
    const SyncDbEntry* row = list.Find(kDesktopRow, "/D", c.fileKey);
    EXPECT_EQ(row ? row->time : 0, c.time);
    // HasChanged is false for a found row at its own time and true where no row exists.
    EXPECT_EQ(list.HasChanged(kDesktopRow, "/d", c.fileKey, c.time), c.time == 0);
  }
  // A row set after lookups is found; setting it again by other letter case changes that row.
  EXPECT_EQ(list.Find(kPalmRow, "Ann", "\xc3\x84pfel"), nullptr);
  // A row set after the lookups above is still found.
  ASSERT_TRUE(list.Set(kPalmRow, "Ann", "\xc3\x84pfel", 5));  // Ä
  ASSERT_TRUE(list.Set(kPalmRow, "ANN", "\xc3\xa4PFEL", 6));
  // 2000 rows, the three accented ones and one Äpfel row: the second Set changed the first.
  EXPECT_EQ(list.Count(), 2004);
  EXPECT_EQ(list.TimeOf(kPalmRow, "ann", "\xc3\xa4pfel", 2), 6);
  // Rows read from the file: the first of two equal ones wins; a cleared list finds nothing.
  WriteText(InstallFile("syncdb.dat"),
            "corvalin_syncdb_2_0\nDesktop, \"/d\", \"/d/\xc9t\xe9.pdb\", 1\nDesktop, \"/D\", \"/d/\xe9T\xc9.pdb\", 2\n");
  // Load drops the rows that were set in memory.
  ASSERT_TRUE(list.Load());
  // The bytes 0xC9 and 0xE9 are É and é in Windows-1252 and are read into UTF-8; both rows fold to
  // the same keys, and the first, at time 1, wins.
  EXPECT_EQ(list.TimeOf(kDesktopRow, "/d", "/D/\xc3\xa9t\xc3\xa9.PDB", 2), 1);
  EXPECT_EQ(list.Find(kPalmRow, "Ann", "\xc3\x84pfel"), nullptr);
  list.Clear();
  EXPECT_EQ(list.Find(kDesktopRow, "/d", "/d/\xc3\xa9t\xc3\xa9.pdb"), nullptr);
}

// ---- a writer killed in the middle of its saves

// A child process saves both files 1,000 times, reporting each save through a pipe; it is killed at
// several points. Every file the parent sees, before and after the kill, loads whole, and the next save
// leaves no temporary file.
TEST_F(SyncSettingsTest, KilledWriterLeavesFilesThatLoad) {
  // The child is killed after 1, 40 and 160 reported saves.
  for (int killAfter : {1, 40, 160}) {
    SCOPED_TRACE(killAfter);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, each round reloads the settings, drops the first entry once more than 20 are
    // held, adds one whose command is i % 300 long, sets one of 50 rows, saves both files and
    // reports with one byte.
    if (child == 0) {
      close(fds[0]);
      MultiSyncSettings settings;
      // Exit codes 2 to 5 mark the step that failed; _exit skips the test framework's exit
      // handlers copied into the child.
      if (!settings.Load()) _exit(2);
      SyncDbList list;
      for (int i = 0; i < 1000; ++i) {
        // Each round starts from the file saved last.
        settings.Clear();
        settings.Load();
        // Keeps the file near 21 entries.
        if (settings.Count() > 20) settings.RemoveEntry(0);
        MultiSyncEntry* e = settings.AddEntry("/d/db" + std::to_string(i) + ".pdb");
        if (!e || e->SetCommandAfter(std::string(static_cast<size_t>(i % 300), 'c')) != SettingsValueCheck::kOk) _exit(3);
        list.Set(kDesktopRow, "/d", "/d/db" + std::to_string(i % 50) + ".pdb", i);
        if (!settings.Save() || !list.Save()) _exit(4);
        // A byte is sent only after both saves have returned.
        const char tick = 1;
        if (write(fds[1], &tick, 1) != 1) _exit(5);
      }
      _exit(0);
    }
    // With its write end closed, the parent's read returns 0 if the child ends early, failing the
    // assertion.
    close(fds[1]);
    // After each tick the settings file must load, though the child may already be writing its
    // next save.
    for (int seen = 0; seen < killAfter; ++seen) {
      char tick;
      ASSERT_EQ(read(fds[0], &tick, 1), 1);
      MultiSyncSettings settings;
      ASSERT_TRUE(settings.Load()) << settings.LastError();
    }
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the child before checking how it ended.
    waitpid(child, &status, 0);
    close(fds[0]);
    // The child may also finish its 1000 rounds before the kill and exit with 0.
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load()) << settings.LastError();
    // At least one saved entry survived.
    EXPECT_GE(settings.Count(), 1);
    SyncDbList list;
    ASSERT_TRUE(list.Load()) << list.LastError();
    EXPECT_GE(list.Count(), 1);
    // Saving again must clear any temporary file the killed save left.
    ASSERT_TRUE(settings.Save());
    ASSERT_TRUE(list.Save());
    // Only the two data files may remain in the install folder.
    for (const auto& file : std::filesystem::directory_iterator(install))
      EXPECT_TRUE(file.path().filename() == "MultiSyncSettings.dat" || file.path().filename() == "syncdb.dat")
          << file.path();
  }
}

}  // namespace
