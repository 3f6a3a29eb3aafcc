// The conduit set-up library: the set-up script reader and TidewellAdvancedSetup over a table of
// scripts, the simple set-ups and the removal of sharing entries against the settings file, and the
// six exports of the built libcvlconduit.so (loaded with dlopen) over a Palm Desktop set-up.
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "conduit_setup.h"
#include "file_checks.h"
#include "handheld_setup.h"
#include "setup_script_reader.h"
#include "sync_options.h"
#include "sync_settings.h"
#include "sync_settings_fixture.h"

namespace {

const std::string kKey = kConduitOptionsKey;

class ConduitTest : public SyncSettingsTest {
 protected:
  std::string Script(const std::string& text, const std::string& name = "setup.txt") {
    const std::string path = (root / name).string();
    WriteText(path, text);
    return path;
  }
  // The settings file as loaded now.
  std::unique_ptr<MultiSyncSettings> Loaded() {
    auto settings = std::make_unique<MultiSyncSettings>();
    EXPECT_TRUE(settings->Load()) << settings->LastError();
    return settings;
  }
  // A script refused (result not 0) was said so once, naming the script, the result and a reason; an
  // applied one gave no such message.
  void ExpectRefusalSaid(const std::string& script, int result) {
    int said = 0;
    for (const auto& [caption, text] : messages) {
      if (caption != kConduitSetupCaption) continue;
      ++said;
      const std::string head = "The set-up script \"" + script + "\" was not applied (result " + std::to_string(result) + "): ";
      EXPECT_TRUE(text.starts_with(head)) << text;
      EXPECT_GT(text.size(), head.size() + 3) << text;
    }
    EXPECT_EQ(said, result == kSetupDone ? 0 : 1);
  }
  // Every file below the scratch root, with its bytes (a link, a named pipe or a folder by its kind).
  std::map<std::string, std::string> FolderContents() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string name = entry.path().lexically_relative(root).string();
      if (entry.is_symlink()) files[name] = "link";
      else if (entry.is_regular_file() && entry.file_size() < (1u << 20)) files[name] = FileText(entry.path().string());
      else if (entry.is_regular_file()) files[name] = std::to_string(entry.file_size()) + " bytes";
      else files[name] = entry.is_directory() ? "folder" : "other";
    }
    return files;
  }
  // The script at `path` is refused with `result` and one message holding `reason`, and every file
  // below the scratch root is as it was.
  void ExpectRefusedLeavingAll(const std::string& path, int result, const std::string& reason) {
    messages.clear();
    const auto before = FolderContents();
    EXPECT_EQ(AdvancedSetup(path), result);
    ExpectRefusalSaid(path, result);
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.back().second.find(reason), std::string::npos) << messages.back().second;
    EXPECT_EQ(FolderContents(), before);
  }
  void SaveSettingsWith(const std::function<void(MultiSyncSettings&)>& fill) {
    MultiSyncSettings settings;
    ASSERT_TRUE(settings.Load());
    fill(settings);
    ASSERT_TRUE(settings.Save()) << settings.LastError();
  }
};

// ---- The reader ---------------------------------------------------------------------------------

TEST_F(ConduitTest, ReaderLinesTagsNumbersAndTexts) {
  const char* const tags[] = {"ALPHA", "Beta", nullptr};
  const std::string path = Script("alpha:  12 rest\r\nbETA:\t text with blanks  \r\nunknown: 1\nbeta: -7\n"
                                  "beta: 5x\nbeta: nope\nalpha: 3\nno colon here\n");
  SetupScriptReader reader;
  ASSERT_TRUE(reader.Open(path, tags));
  EXPECT_EQ(reader.ReadTag(), 0);
  int n = -1;
  EXPECT_TRUE(reader.ReadInt(n, 0, 0));
  EXPECT_EQ(n, 12);
  EXPECT_EQ(reader.ReadTag(), 1);
  std::string text;
  EXPECT_TRUE(reader.ReadString(text));
  EXPECT_EQ(text, "text with blanks  ");  // trailing blanks kept, CR gone
  EXPECT_EQ(reader.ReadTag(), -2);
  EXPECT_EQ(reader.LastError(), "unrecognized tag name: unknown");
  EXPECT_EQ(reader.ReadTag(), 1);
  EXPECT_FALSE(reader.ReadInt(n, 0, 2));
  EXPECT_EQ(reader.LastError(), "Data out of range [0, 2] in the line 'beta: -7'");
  EXPECT_EQ(n, 12);
  EXPECT_EQ(reader.ReadTag(), 1);
  EXPECT_TRUE(reader.ReadInt(n, 0, 9));
  EXPECT_EQ(n, 5);
  EXPECT_EQ(reader.ReadTag(), 1);
  bool flag = true;
  EXPECT_TRUE(reader.ReadBool(flag));  // no number: the flag stays
  EXPECT_TRUE(flag);
  EXPECT_EQ(reader.ReadTag(), 0);
  EXPECT_EQ(reader.ReadTag(), SetupScriptReader::kNotATagLine);  // a line without a colon
  EXPECT_EQ(reader.LastError(), "line 8 is not of the form \"tag: value\": it has no \":\".");
  EXPECT_EQ(reader.ReadTag(), -1);
  EXPECT_EQ(reader.LastError(), "Premature end of file");
  EXPECT_TRUE(reader.Close());

  EXPECT_FALSE(reader.Open((root / "none.txt").string(), tags));
  EXPECT_EQ(reader.LastError(), "Could not open file '" + (root / "none.txt").string() + "': it does not exist");

  // A line of the longest length is read whole; a longer one is refused whole (never read as pieces,
  // whose tail would pass for a line of its own), naming its line.
  const std::string longest = "alpha:" + std::string(kSetupLineLimit - 6, 'x');
  ASSERT_TRUE(reader.Open(Script(longest + "\r\n" + longest + "x\r\nbeta: 1\n"), tags));
  EXPECT_EQ(reader.ReadTag(), 0);
  EXPECT_EQ(reader.Line(), longest);
  EXPECT_EQ(reader.ReadTag(), SetupScriptReader::kLineTooLong);
  EXPECT_TRUE(reader.LineTooLong());
  EXPECT_EQ(reader.LastError(), "Line 2 is longer than 4999 characters");
  EXPECT_EQ(reader.ReadTag(), 1);
  EXPECT_EQ(reader.LineNumber(), 3);
}

TEST_F(ConduitTest, ScrambledLinesReadAsTheirPlainForm) {
  EXPECT_EQ(std::strlen(kSetupScriptKey), kSetupScriptKeyLength);
  const std::string plain = "cvl_txt_db_path: /data/Cars and Trucks.pdb";
  const std::string scrambled = ScrambleSetupLine(plain);
  EXPECT_TRUE(IsScrambledSetupLine(scrambled));
  EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(DescrambleSetupLine(scrambled), plain);
  EXPECT_EQ(DescrambleSetupLine(scrambled + "7"), plain);  // an odd last digit is ignored
  // Lower-case digits count as 0; a pair that comes out as 0 ends the line.
  EXPECT_EQ(SetupScriptReader::HexDigitValue('a'), 0);
  EXPECT_EQ(SetupScriptReader::HexDigitValue('F'), 15);
  std::string lower = scrambled.substr(0, 4) + "4a";
  const unsigned char third = SetupScriptReader::DescrambleByte(lower, 2);
  EXPECT_EQ(third, static_cast<unsigned char>(0x40 ^ static_cast<unsigned char>(kSetupScriptKey[2])));
  EXPECT_EQ(DescrambleSetupLine(ScrambleSetupLine("ab") + "00"), "ab" + std::string(1, kSetupScriptKey[2]));
  const std::string zeroAtTwo = ScrambleSetupLine(std::string(3, '\0')).substr(4, 2);
  EXPECT_EQ(DescrambleSetupLine(ScrambleSetupLine("ab") + zeroAtTwo + ScrambleSetupLine("abcd").substr(6)), "ab");
  // Plain lines whose first character is a digit or A-F would be scrambled ones: tags start lower case.
  EXPECT_FALSE(IsScrambledSetupLine("cvl_txt_db_path: x"));
  EXPECT_TRUE(IsScrambledSetupLine("CVL_TXT_DB_PATH: x"));
  EXPECT_FALSE(IsScrambledSetupLine("a1"));
}

// ---- TidewellAdvancedSetup --------------------------------------------------------------------

TEST_F(ConduitTest, ScriptCases) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const std::string boats = MakeDatabase("boats.pdb", "Boats");
  const std::string odbc = (root / "prepared.cvx").string();
  WriteText(odbc, "mergeodbc odbcsource:{Shop}\r\n");
  std::filesystem::create_symlink("/dev/zero", root / "zero.pdb");
  ASSERT_EQ(::mkfifo((root / "pipe.pdb").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string script;
    int result;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"shared options block", "cvl_conduit_options:\ncvl_conduit_numbackups: 5\n", 0,
       [&] {
         EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "true");
         EXPECT_EQ(Value(kKey, "NumBackups"), "5");
       }},
      {"named options block", "cvl_conduit_options: Ann Lee\ncvl_conduit_cmdbefore:  pre.sh\ncvl_conduit_saveBackups: 0\n"
                              "cvl_conduit_cmdoptionafter: 2\ncvl_conduit_verboselogging: 1\n",
       0,
       [&] {
         EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "false");
         EXPECT_EQ(Value(kKey + "\\Ann Lee", "CmdBefore"), "pre.sh");
         EXPECT_EQ(Value(kKey + "\\Ann Lee", "SaveBackups"), "false");
         EXPECT_EQ(Value(kKey + "\\Ann Lee", "CmdOptionAfter"), "2");
         EXPECT_EQ(Value(kKey + "\\Ann Lee", "VerboseLogging"), "true");
         EXPECT_EQ(Value(kKey, "CmdBefore"), "<none>");
       }},
      // An empty line ends the script only where nothing follows it: lines after it are never passed
      // over without a word.
      {"an empty line between lines", "cvl_txt_db_path: " + cars + "\n\ncvl_txt_db_path: " + boats + "\n",
       kSetupNotScriptLine,
       [&] {
         EXPECT_EQ(SettingsText(), "<none>");
         EXPECT_TRUE(messages.back().second.ends_with(
             "(result 21): line 2 is empty, but the script goes on at line 3: a set-up script has no empty lines "
             "between its lines."))
             << messages.back().second;
       }},
      {"empty lines at the end", "cvl_txt_db_path: " + cars + "\n\n\n", 0,
       [&] { EXPECT_EQ(Loaded()->Count(), 1); }},
      {"command option out of range", "cvl_txt_db_path: " + cars + "\ncvl_conduit_options:\ncvl_conduit_numbackups: 4\n"
                                      "cvl_conduit_cmdoptionbefore: 3\n",
       13,
       [&] {
         EXPECT_EQ(SettingsText(), "<none>");  // nothing saved
         EXPECT_EQ(Value(kKey, "NumBackups"), "<none>");  // the open block not written
       }},
      {"check word with a trailing blank", "cvl_txt_db_path: " + cars + "\ncvl_cb_sync_with_odbc: CVL_SYNC_CHECK \n", 11,
       [&] { EXPECT_EQ(SettingsText(), "<none>"); }},
      {"check word as a method", "cvl_txt_db_path: " + cars + "\ncvl_radio_sync_method: CVL_SYNC_CHECK\n", 12, [] {}},
      {"user name without platform", "cvl_txt_db_path: " + cars + "\ncvl_txt_user_name: Ann\ncvl_cb_veltrane: 1\n", 7,
       [] {}},
      {"user name at the end", "cvl_txt_db_path: " + cars + "\ncvl_txt_user_name: Ann\n", 7, [] {}},
      {"unknown platform", "cvl_txt_db_path: " + cars + "\ncvl_txt_user_name: Ann\ncvl_txt_user_platform: CVL_PLATFORM_BB\n",
       8, [] {}},
      {"unknown tag", "cvl_txt_db_path: " + cars + "\ncvl_txt_db_colour: red\n", 6, [] {}},
      {"missing ODBC settings file", "cvl_txt_db_path: " + cars + "\ncvl_txt_config_odbc_access: " + odbc + ".gone\n", 9,
       [] {}},
      {"a command the file cannot hold", "cvl_txt_db_path: " + cars + "\ncvl_txt_alt_com_before: a @@ b\n", 5,
       [&] { EXPECT_EQ(SettingsText(), "<none>"); }},
      {"a path the file cannot hold", "cvl_txt_db_path: /data/a,b.pdb\n", 5, [] {}},
      {"a first entry tag opens an entry named by its value", "cvl_cb_sync_with_odbc: " + cars + "\n", 0,
       [&] {
         auto s = Loaded();
         ASSERT_EQ(s->Count(), 1);
         EXPECT_EQ(s->GetEntry(0)->Path(), cars);
         EXPECT_FALSE(s->GetEntry(0)->odbcSync);
       }},
      // Paths that name no database file: each refused with its result, nothing saved.
      {"a value that is no path", "cvl_cb_sync_with_odbc: CVL_SYNC_CHECK\n", kSetupRelativePath,
       [&] { EXPECT_EQ(SettingsText(), "<none>"); }},
      {"an empty path", "cvl_txt_db_path:   \n", kSetupEmptyPath, [&] { EXPECT_EQ(SettingsText(), "<none>"); }},
      {"a relative path", "cvl_txt_db_path: " + cars + "\ncvl_txt_db_path: data/cars.pdb\n", kSetupRelativePath,
       [&] {
         EXPECT_EQ(SettingsText(), "<none>");
         ASSERT_FALSE(messages.empty());
         EXPECT_TRUE(messages.back().second.ends_with(
             "was not applied (result 18): line 2: The database path \"data/cars.pdb\" is not absolute: give the "
             "whole path, from \"/\"."))
             << messages.back().second;
       }},
      {"a folder", "cvl_txt_db_path: " + root.string() + "\n", kSetupPathIsFolder,
       [&] { EXPECT_EQ(SettingsText(), "<none>"); }},
      {"a device through a link", "cvl_txt_db_path: " + (root / "zero.pdb").string() + "\n", kSetupPathIsFolder,
       [&] {
         EXPECT_EQ(SettingsText(), "<none>");
         EXPECT_TRUE(messages.back().second.ends_with("names a device, not a database file.")) << messages.back().second;
       }},
      {"a named pipe", "cvl_txt_db_path: " + (root / "pipe.pdb").string() + "\n", kSetupPathIsFolder,
       [&] { EXPECT_TRUE(messages.back().second.ends_with("names a named pipe, not a database file.")); }},
      {"the same file through ..", "cvl_txt_db_path: " + cars + "\ncvl_radio_sync_method: CVL_SYNC_DK_OW_HH\n"
                                   "cvl_txt_db_path: " + root.string() + "/sub/../cars.pdb\n"
                                   "cvl_cb_delete_hh_after: CVL_SYNC_CHECK\n"
                                   "cvl_txt_db_path: " + root.string() + "/./new/../boats.pdb\n",
       0,
       [&] {
         auto s = Loaded();
         ASSERT_EQ(s->Count(), 2);
         EXPECT_EQ(s->GetEntry(0)->syncMethod, kDesktopOverwritesHandheld);
         EXPECT_TRUE(s->GetEntry(0)->deleteHandheldRows);
         EXPECT_EQ(s->GetEntry(1)->Path(), boats);  // kept with its ".." resolved
       }},
      // Lines and values too long: nothing applied, not even what comes before them.
      {"a line too long", "cvl_conduit_same_cmd: 1\ncvl_txt_db_path: " + cars + "\ncvl_txt_alt_com_before: run" +
                              std::string(4999, ' ') + "cvl_txt_db_path: /injected.pdb\n",
       kSetupLineTooLong,
       [&] {
         ASSERT_FALSE(messages.empty());
         EXPECT_TRUE(messages.back().second.ends_with("was not applied (result 14): Line 3 is longer than 4999 characters."))
             << messages.back().second;
         EXPECT_EQ(SettingsText(), "<none>");
         EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
       }},
      {"a value too long", "cvl_conduit_same_cmd: 1\ncvl_txt_db_path: /data/" + std::string(600, 'p') + ".pdb\n",
       kSetupValueTooLong,
       [&] {
         EXPECT_EQ(SettingsText(), "<none>");
         EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
       }},
      {"a platform word too long", "cvl_txt_db_path: " + cars + "\ncvl_txt_user_name: Ann\ncvl_txt_user_platform: " +
                                       std::string(484, 'P') + "\n",
       kSetupValueTooLong, [] {}},
      {"the whole entry", "cvl_txt_db_path: " + cars + "\ncvl_cb_sync_with_odbc: CVL_SYNC_CHECK\n"
                          "cvl_radio_sync_method: CVL_SYNC_ONEWAY_HH_TO_DK\ncvl_cb_delete_dk_after: CVL_SYNC_CHECK\n"
                          "cvl_cb_delete_hh_after: CVL_SYNC_UNCHECK\ncvl_txt_alt_com_before: \t  before.sh x\n"
                          "cvl_txt_alt_com_after: after.sh\ncvl_veltrane: 1\ncvl_txt_user_name: Ann Lee\n"
                          "cvl_txt_user_platform: CVL_PLATFORM_PALM\ncvl_txt_user_name: Bob\n"
                          "cvl_txt_user_platform: CVL_PLATFORM_POCKETPC\ncvl_txt_user_name: Bob\n"
                          "cvl_txt_user_platform: CVL_PLATFORM_POCKETPC\n",
       0,
       [&] {
         auto s = Loaded();
         ASSERT_EQ(s->Count(), 1);
         const MultiSyncEntry& e = *s->GetEntry(0);
         EXPECT_TRUE(e.odbcSync);
         EXPECT_EQ(e.syncMethod, kOneWayHandheldToDesktop);
         EXPECT_TRUE(e.deleteDesktopRows);
         EXPECT_FALSE(e.deleteHandheldRows);
         EXPECT_EQ(e.CommandBefore(), "before.sh x");
         EXPECT_EQ(e.CommandAfter(), "after.sh");
         EXPECT_TRUE(e.sharing);
         EXPECT_EQ(e.usersMode, kIncludedUsers);
         EXPECT_EQ(e.Users(), (std::vector<SyncUser>{{"Ann Lee", kPalmPlatform, true},
                                                     {"Bob", kPocketPCPlatform, true},
                                                     {"Bob", kPocketPCPlatform, true}}));
       }},
      {"the same path in two blocks", "cvl_txt_db_path: " + cars + "\ncvl_radio_sync_method: CVL_SYNC_DK_OW_HH\n"
                                      "cVL_TXT_DB_PATH: " + cars + "\ncvl_cb_delete_hh_after: CVL_SYNC_CHECK\n",
       0,
       [&] {
         auto s = Loaded();
         ASSERT_EQ(s->Count(), 1);
         EXPECT_EQ(s->GetEntry(0)->syncMethod, kDesktopOverwritesHandheld);
         EXPECT_TRUE(s->GetEntry(0)->deleteHandheldRows);
       }},
      {"delete, then entry tags go nowhere", "cvl_txt_db_path: " + cars + "\ncvl_txt_db_path: " + boats +
                                                 "\ncvl_sync_delete: " + cars + "\ncvl_txt_db_path: " + boats +
                                                 "\ncvl_sync_delete: " + boats + "\ncvl_conduit_options:\n"
                                                 "cvl_cb_sync_with_odbc: CVL_SYNC_CHECK\n",
       0, [&] { EXPECT_EQ(Loaded()->Count(), 0); }},
      {"nothing of a refused script is written, not what came before", "cvl_conduit_same_cmd: 1\ncvl_conduit_options:\n"
                                                                        "cvl_conduit_numbackups: 4\ncvl_txt_db_path: " +
                                                                            cars + "\ncvl_radio_sync_method: nope\n",
       12,
       [&] {
         EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
         EXPECT_EQ(Value(kKey, "NumBackups"), "<none>");
         EXPECT_EQ(SettingsText(), "<none>");
       }},
      {"a platform line out of place", "cvl_txt_db_path: " + cars +
                                           "\ncvl_txt_user_platform: CVL_PLATFORM_PALM\ncvl_txt_db_colour: x\n",
       kSetupNotScriptLine,
       [&] {
         EXPECT_TRUE(messages.back().second.ends_with(
             "(result 21): line 2: a CVL_TXT_USER_PLATFORM line follows no CVL_TXT_USER_NAME line."))
             << messages.back().second;
         EXPECT_EQ(SettingsText(), "<none>");
       }},
      {"two options blocks of one user", "cvl_conduit_options: Ann\ncvl_conduit_numbackups: 4\n"
                                         "cvl_conduit_options: Ann\ncvl_conduit_cmdafter: after.sh\n",
       0,
       [&] {
         EXPECT_EQ(Value(kKey + "\\Ann", "NumBackups"), "4");  // the second block starts from the first
         EXPECT_EQ(Value(kKey + "\\Ann", "CmdAfter"), "after.sh");
       }},
      {"options tags in an entry block are not written", "cvl_txt_db_path: " + cars + "\ncvl_conduit_numbackups: 3\n", 0,
       [&] { EXPECT_EQ(Value(kKey, "NumBackups"), "<none>"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(InstallFile(kSettingsFileName));
    Store().DeleteKey(kKey);
    SetupScriptReader reader;
    messages.clear();
    const std::string path = Script(c.script);
    EXPECT_EQ(AdvancedSetup(path, &reader), c.result) << reader.LastError() << reader.Notes();
    ExpectRefusalSaid(path, c.result);
    c.check();
    // The same script scrambled line by line gives the same result.
    std::filesystem::remove(InstallFile(kSettingsFileName));
    Store().DeleteKey(kKey);
    std::string scrambled;
    std::istringstream lines(c.script);
    for (std::string line; std::getline(lines, line);) scrambled += (line.empty() ? "" : ScrambleSetupLine(line)) + "\r\n";
    messages.clear();
    EXPECT_EQ(AdvancedSetup(Script(scrambled, "scrambled.txt")), c.result);
    ExpectRefusalSaid((root / "scrambled.txt").string(), c.result);
    c.check();
  }
}

// Entry tags with no entry open (after a delete line removed it, or in an options block) change
// nothing and say so in the reader's notes.
TEST_F(ConduitTest, EntryTagsWithoutAnEntryAreNoted) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  for (const std::string& script :
       {"cvl_txt_db_path: " + cars + "\ncvl_sync_delete: " + cars + "\ncvl_conduit_options: Ann\n"
        "cvl_radio_sync_method: CVL_SYNC_HH_OW_DK\n",
        std::string("cvl_conduit_options:\ncvl_txt_user_name: Ann\n")}) {
    SetupScriptReader reader;
    EXPECT_EQ(AdvancedSetup(Script(script), &reader), kSetupDone);
    EXPECT_NE(reader.Notes().find("no database entry is open"), std::string::npos) << reader.Notes();
    EXPECT_EQ(Loaded()->Count(), 0);
  }
}

TEST_F(ConduitTest, ScriptFilesAndSettingsFilesThatCannotBeUsed) {
  EXPECT_EQ(AdvancedSetup((root / "none.txt").string()), kSetupNoScript);
  EXPECT_EQ(AdvancedSetup(root.string()), kSetupScriptUnreadable);
  const std::string damaged = std::string(kSettingsSignature) + "\r\nnot, an \"entry\r\n";
  WriteText(InstallFile(kSettingsFileName), damaged);
  EXPECT_EQ(AdvancedSetup(Script("cvl_conduit_same_cmd: 1\n")), kSetupSettingsNotLoaded);
  EXPECT_EQ(SettingsText(), damaged);
  EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
  // Each refusal is said, with the settings file's own reason.
  messages.clear();
  const std::string a = MakeDatabase("a.pdb", "A");
  EXPECT_EQ(SimpleSetup(a), 0);
  EXPECT_EQ(DeleteSharingEntries(), -1);
  EXPECT_EQ(SettingsText(), damaged);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].second.starts_with("The database \"" + a + "\" was not set up: the synchronization settings "
                                             "could not be loaded: "))
      << messages[0].second;
  EXPECT_NE(messages[0].second.find("line 2 cannot be read"), std::string::npos) << messages[0].second;
  EXPECT_TRUE(messages[1].second.starts_with("The sharing entries were not removed: ")) << messages[1].second;
  // A settings file that is no file to read: named with its cause, never waited on.
  std::filesystem::remove(InstallFile(kSettingsFileName));
  ASSERT_EQ(::mkfifo(InstallFile(kSettingsFileName).c_str(), 0600), 0);
  messages.clear();
  EXPECT_EQ(AdvancedSetup(Script("cvl_conduit_same_cmd: 1\n")), kSetupSettingsNotLoaded);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].second.ends_with("(result 4): the synchronization settings could not be loaded: The "
                                           "settings file " + InstallFile(kSettingsFileName) +
                                           " is not a regular file (a device or a pipe)."))
      << messages[0].second;
  EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
  std::filesystem::remove(InstallFile(kSettingsFileName));
}

// Script files that are no script: each refused at once with its result and one message naming the
// script and the reason; nothing of the settings or the registry is changed, and nothing waits on a
// named pipe or reads a device without end.
TEST_F(ConduitTest, HostileScriptFilesAreRefusedWithTheirReason) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const std::string ok = "cvl_conduit_same_cmd: 1\ncvl_txt_db_path: " + cars + "\n";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes the script, gives its path
    int result;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing", [&] { return (root / "none.txt").string(); }, kSetupNoScript, "it does not exist."},
      {"a dangling link",
       [&] {
         const auto link = root / "dangling.txt";
         std::filesystem::create_symlink(root / "gone.txt", link);
         return link.string();
       },
       kSetupNoScript, "it does not exist."},
      {"a folder", [&] { return root.string(); }, kSetupScriptUnreadable, "it is a folder."},
      {"a named pipe",
       [&] {
         const std::string fifo = (root / "pipe.txt").string();
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       kSetupScriptUnreadable, "it is not a regular file."},
      {"a link to /dev/zero",
       [&] {
         const auto link = root / "zero.txt";
         std::filesystem::create_symlink("/dev/zero", link);
         return link.string();
       },
       kSetupScriptUnreadable, "it is not a regular file."},
      {"2 GB, sparse",
       [&] {
         const std::string big = Script(ok, "big.txt");
         std::filesystem::resize_file(big, 2ull << 30);
         return big;
       },
       kSetupScriptUnreadable, "it is larger than 16 MB, more than any set-up script."},
      {"a name with a line break", [&] { return Script(ok + "cvl_txt_db_path: " + cars, "set\nup.txt"); },
       kSetupScriptCut, "its last line (line 3) has no line end"},
      {"the last line cut in its path",
       [&] { return Script(ok + "cvl_txt_db_path: " + cars.substr(0, cars.size() - 6)); }, kSetupScriptCut,
       "its last line (line 3) has no line end: the script was cut short."},
      {"the last line cut, scrambled",
       [&] { return Script(ScrambleSetupLine("cvl_txt_db_path: " + cars) + "\r\n" + ScrambleSetupLine("cvl_txt_db_")); },
       kSetupScriptCut, "its last line (line 2) has no line end"},
  };
  const std::string settings = std::string(kSettingsSignature) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(InstallFile(kSettingsFileName), settings);
    Store().DeleteKey(kKey);
    ExpectRefusedLeavingAll(c.make(), c.result, c.reason);
    EXPECT_EQ(SettingsText(), settings);
    EXPECT_EQ(Value(kKey, "SameCmdsForAllUsers"), "<none>");
  }
  // An unreadable script (the super-user reads every file).
  if (::geteuid() != 0) {
    const std::string locked = Script(ok, "locked.txt");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    messages.clear();
    EXPECT_EQ(AdvancedSetup(locked), kSetupScriptUnreadable);
    ExpectRefusalSaid(locked, kSetupScriptUnreadable);
    EXPECT_EQ(SettingsText(), settings);
  }
}

// Scripts that are not of the script's form (the files that are no script at all are the table above):
// each is refused with its result and one message naming the line; nothing is applied and the folder
// holding the settings, the exchange files and the scripts is as it was.
TEST_F(ConduitTest, ScriptsNotOfTheScriptsFormApplyNothingAndLeaveNothing) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const std::string odbc = (root / "prepared.cvx").string();
  WriteText(odbc, "mergeodbc odbcsource:{Shop}\r\n");
  // Good lines that would write the registry, the settings and an exchange file.
  const std::string good = "cvl_conduit_same_cmd: 1\ncvl_conduit_options:\ncvl_conduit_numbackups: 4\n"
                           "cvl_txt_db_path: " + cars + "\ncvl_txt_config_odbc_access: " + odbc + "\n";
  // 10,000 lines of random bytes (a fixed seed), one that happens to hold no line break or colon first.
  std::string random;
  uint32_t seed = 12345;
  for (int line = 0; line < 10000; ++line) {
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245u + 12345u;
      const char c = static_cast<char>(seed >> 16);
      random += c == '\n' || c == ':' ? 'x' : c;
    }
    random += '\n';
  }
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes the script, gives its path
    int result;
    const char* reason;  // the end of the message
  };
  const std::vector<Case> cases = {
      {"no colon on the first line", [&] { return Script("cvl_txt_db_path " + cars + "\n" + good); },
       kSetupNotScriptLine, "line 1 is not of the form \"tag: value\": it has no \":\"."},
      {"random bytes", [&] { return Script(random); }, kSetupNotScriptLine,
       "line 1 is not of the form \"tag: value\": it has no \":\"."},
      {"random bytes after good lines", [&] { return Script(good + random); }, kSetupNotScriptLine,
       "line 6 is not of the form \"tag: value\": it has no \":\"."},
      {"one bad line in the middle", [&] { return Script(good + "cvl_txt_db_path " + cars + "\n" + good); },
       kSetupNotScriptLine, "line 6 is not of the form \"tag: value\": it has no \":\"."},
      {"a scrambled line without a colon",
       [&] { return Script(good + ScrambleSetupLine("cvl_cb_veltrane 1") + "\r\n" + good); }, kSetupNotScriptLine,
       "line 6 is not of the form \"tag: value\": it has no \":\"."},
      {"an over-long line in the middle",
       [&] { return Script(good + "cvl_txt_alt_com_before: " + std::string(5000, 'x') + "\n" + good); },
       kSetupLineTooLong, "Line 6 is longer than 4999 characters."},
      {"an unknown tag in the middle", [&] { return Script(good + "cvl_txt_db_colour: red\n" + good); },
       kSetupUnknownTag, "line 6: unrecognized tag name: cvl_txt_db_colour"},
  };
  // An entry with an exchange file already, so that a script could replace it.
  ASSERT_EQ(AdvancedSetup(Script("cvl_txt_db_path: " + cars + "\ncvl_txt_config_odbc_access: " + odbc + "\n")),
            kSetupDone);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store().DeleteKey(kKey);
    WriteText(odbc, "mergeodbc odbcsource:{Other}\r\n");
    ExpectRefusedLeavingAll(c.make(), c.result, c.reason);
    EXPECT_FALSE(Store().KeyExists(kKey));
    WriteText(odbc, "mergeodbc odbcsource:{Shop}\r\n");
  }
}

// Scripts of many entries: up to kSetupEntryLimit databases are listed, each path found again through
// another spelling of it; one more is refused with its line, and nothing of that script is saved.
TEST_F(ConduitTest, ManyEntriesAreBoundedAndFoundByTheirFile) {
  std::filesystem::create_directories(root / "db");
  auto entryPath = [&](int i) { return (root / "db" / ("n" + std::to_string(i) + ".pdb")).string(); };
  std::string script;
  for (int i = 0; i < kSetupEntryLimit; ++i) script += "cvl_txt_db_path: " + entryPath(i) + "\n";
  // The same files again, through ".." and in capitals: no new entries; then every other one removed.
  for (int i = 0; i < kSetupEntryLimit; ++i)
    script += "cvl_txt_db_path: " + (root / "db" / ".." / "db" / ("n" + std::to_string(i) + ".pdb")).string() +
              "\ncvl_radio_sync_method: CVL_SYNC_DK_OW_HH\n";
  for (int i = 0; i < kSetupEntryLimit; i += 2) script += "cvl_sync_delete: " + (root / "db" / ("N" + std::to_string(i) + ".PDB")).string() + "\n";
  ASSERT_EQ(AdvancedSetup(Script(script)), kSetupDone);
  auto s = Loaded();
  ASSERT_EQ(s->Count(), kSetupEntryLimit / 2);
  EXPECT_EQ(s->GetEntry(0)->Path(), entryPath(1));
  EXPECT_EQ(s->GetEntry(0)->syncMethod, kDesktopOverwritesHandheld);
  EXPECT_EQ(s->GetEntry(s->Count() - 1)->Path(), entryPath(kSetupEntryLimit - 1));

  // Twice the limit from an empty list: refused at the first entry beyond it.
  std::filesystem::remove(InstallFile(kSettingsFileName));
  std::string many;
  for (int i = 0; i < 2 * kSetupEntryLimit; ++i) many += "cvl_txt_db_path: " + entryPath(i) + "\n";
  messages.clear();
  const std::string path = Script(many);
  EXPECT_EQ(AdvancedSetup(path), kSetupTooManyEntries);
  ExpectRefusalSaid(path, kSetupTooManyEntries);
  EXPECT_TRUE(messages.back().second.ends_with("line " + std::to_string(kSetupEntryLimit + 1) +
                                               ": the synchronization settings would list more than 10000 databases."))
      << messages.back().second;
  EXPECT_EQ(SettingsText(), "<none>");
}

TEST_F(ConduitTest, ThePreparedOdbcSettingsReplaceTheEntrysSaveFile) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const std::string odbc = (root / "prepared.cvx").string();
  WriteText(odbc, "mergeodbc odbcsource:{Shop}\r\n");
  const std::string script = "cvl_txt_db_path: " + cars + "\ncvl_txt_config_odbc_access: " + odbc + "\n";
  ASSERT_EQ(AdvancedSetup(Script(script)), kSetupDone);
  std::string saveFile = Loaded()->GetEntry(0)->saveFile;
  ASSERT_FALSE(saveFile.empty());
  EXPECT_EQ(FileText(install + "/ODBCSync/" + saveFile), "mergeodbc odbcsource:{Shop}\r\n");
  // A second run keeps the entry's save file and copies over it.
  WriteText(odbc, "mergeodbc odbcsource:{Store}\r\n");
  ASSERT_EQ(AdvancedSetup(Script(script)), kSetupDone);
  EXPECT_EQ(Loaded()->GetEntry(0)->saveFile, saveFile);
  EXPECT_EQ(FileText(install + "/ODBCSync/" + saveFile), "mergeodbc odbcsource:{Store}\r\n");
  // No data exchange tool installed: the exchange files cannot be prepared. One message says why; no
  // exchange file is made for a new entry, and the settings stay as they were.
  ASSERT_TRUE(Store().DeleteKey(std::string(kInstallDirKey) + "\\DataExchange"));
  const std::string settings = SettingsText();
  const std::string boats = MakeDatabase("boats.pdb", "Boats");
  messages.clear();
  EXPECT_EQ(AdvancedSetup(Script("cvl_txt_db_path: " + boats + "\ncvl_txt_config_odbc_access: " + odbc + "\n")),
            kSetupOdbcFileNotCopied);
  ExpectRefusalSaid((root / "setup.txt").string(), kSetupOdbcFileNotCopied);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].second.ends_with("line 2: the ODBC settings file \"" + odbc + "\" cannot be used: the data "
                                           "exchange tool is not installed (no \"InstallDir\" under \"Software\\Brevik "
                                           "Software\\Corvalin4\\DataExchange\")."))
      << messages[0].second;
  EXPECT_EQ(SettingsText(), settings);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install + "/ODBCSync"), {}), 1);
}

// ---- Simple set-ups and sharing entries -------------------------------------------------------

TEST_F(ConduitTest, SimpleSetupListsForAllUsersAndKeepsTheRest) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  SaveSettingsWith([&](MultiSyncSettings& s) {
    MultiSyncEntry* e = s.AddEntry(cars);
    e->syncMethod = kHandheldOverwritesDesktop;
    ASSERT_EQ(e->SetCommandAfter("after.sh"), SettingsValueCheck::kOk);
    ASSERT_EQ(e->AddUser("Ann", kPalmPlatform), SettingsValueCheck::kOk);
    e->usersMode = kExcludedUsers;
    e->odbcSync = true;
  });
  std::string upper = cars;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(SimpleSetup(upper), 1);  // the listed entry, found without letter case
  auto s = Loaded();
  ASSERT_EQ(s->Count(), 1);
  const MultiSyncEntry& e = *s->GetEntry(0);
  EXPECT_EQ(e.usersMode, kAllUsers);
  EXPECT_FALSE(e.odbcSync);
  EXPECT_EQ(e.syncMethod, kHandheldOverwritesDesktop);
  EXPECT_EQ(e.CommandAfter(), "after.sh");
  EXPECT_EQ(e.UserCount(), 1);

  EXPECT_EQ(SimpleSetup((root / "Later Cars.pdb").string()), 1);  // a missing file: listed by its name
  ASSERT_EQ(Loaded()->Count(), 2);
  EXPECT_EQ(Loaded()->GetEntry(1)->databaseName, "Later Cars");

  const std::string before = SettingsText();
  const std::string notes = (root / "notes.pdb").string();
  WriteText(notes, std::string(100, 'x'));
  EXPECT_EQ(SimpleSetup(notes), 0);
  EXPECT_EQ(SimpleSetup("/data/a,b.pdb"), 0);
  EXPECT_EQ(SettingsText(), before);
}

// Paths that name no database file are refused, each with its own message, and leave the settings
// file alone; the same file reached another way is one entry.
TEST_F(ConduitTest, SimpleSetupRefusesPathsThatNameNoDatabaseFile) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const struct {
    std::string path;
    int code;
    const char* message;
  } refused[] = {
      {"", kSetupEmptyPath, "The database path is empty."},
      {"cars.pdb", kSetupRelativePath, "is not absolute"},
      {root.string(), kSetupPathIsFolder, "names a folder, not a database file"},
      {(root / "pipe.pdb").string(), kSetupPathIsFolder, "names a named pipe, not a database file"},
  };
  ASSERT_EQ(::mkfifo((root / "pipe.pdb").c_str(), 0600), 0);
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(CheckDatabasePath(r.path), r.code);
    messages.clear();
    EXPECT_EQ(SimpleSetup(r.path), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, kConduitSetupCaption);
    EXPECT_NE(messages[0].second.find(r.message), std::string::npos) << messages[0].second;
    EXPECT_EQ(SettingsText(), "<none>");
  }
  EXPECT_EQ(SimpleSetup(cars), 1);
  EXPECT_EQ(SimpleSetup(root.string() + "/other/../cars.pdb"), 1);
  std::filesystem::create_symlink(root, root / "link");
  EXPECT_EQ(SimpleSetup((root / "link" / "cars.pdb").string()), 1);
  EXPECT_EQ(Loaded()->Count(), 1);
}

// A file that is there is judged as Open judges it: a damaged database (a sound header over a record
// list the file cannot hold), a file of another creator and one too short for a header are each refused
// by the simple set-up, the folder set-up and a set-up script with the engine's sentence naming the file,
// listed before or not, and the settings file stays as it was.
TEST_F(ConduitTest, FilesThatDoNotOpenAsDatabasesAreRefusedInTheEnginesWords) {
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  const struct {
    const char* name;
    std::string path;
    const char* cause;  // the start of the engine's cause
  } cases[] = {
      {"damaged record list", MakeDamagedDatabase("damaged.pdb", "Damaged"), "is damaged: "},
      {"another creator", MakeDatabase("other.pdb", "Other", "Abcd"), "is not a "},
      {"shorter than a header", (root / "short.pdb").string(), "is 40 bytes long, too short for a "},
  };
  WriteText(cases[2].path, std::string(40, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sentence = DatabaseFileRefusal(c.path);
    ASSERT_EQ(sentence.rfind("The database " + c.path + " " + c.cause, 0), 0u) << sentence;
    // Simple set-up, not listed before.
    messages.clear();
    const std::string before = SettingsText();
    EXPECT_EQ(SimpleSetup(c.path), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, kConduitSetupCaption);
    EXPECT_EQ(messages[0].second, sentence);
    EXPECT_EQ(SettingsText(), before);
    // A set-up script naming it.
    const std::string script = Script("cvl_txt_db_path: " + c.path + "\n");
    messages.clear();
    EXPECT_EQ(AdvancedSetup(script), kSetupSettingsNotSaved);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].second.ends_with(sentence)) << messages[0].second;
    EXPECT_EQ(SettingsText(), before);
    // The folder set-up stops at it.
    const std::filesystem::path folder = root / (std::string("dir ") + c.name);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(c.path, folder / "x.pdb");
    messages.clear();
    EXPECT_EQ(SimpleDirSetup(folder.string()), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].second, DatabaseFileRefusal((folder / "x.pdb").string()));
  }
  // A database listed while it was sound and damaged since is refused all the same, by either set-up.
  ASSERT_EQ(SimpleSetup(cars), 1);
  const std::string listed = SettingsText();
  std::filesystem::copy_file(cases[0].path, cars, std::filesystem::copy_options::overwrite_existing);
  messages.clear();
  EXPECT_EQ(SimpleSetup(cars), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].second, DatabaseFileRefusal(cars));
  EXPECT_EQ(SettingsText(), listed);
  messages.clear();
  EXPECT_EQ(AdvancedSetup(Script("cvl_txt_db_path: " + cars + "\ncvl_radio_sync_method: CVL_SYNC_DK_OW_HH\n")),
            kSetupSettingsNotSaved);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].second.ends_with(DatabaseFileRefusal(cars))) << messages[0].second;
  EXPECT_EQ(SettingsText(), listed);
}

TEST_F(ConduitTest, FolderSetupTakesThePdbFilesInNameOrder) {
  const std::filesystem::path folder = root / "dbs";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(SimpleDirSetup(folder.string()), 1);  // empty: nothing touched
  EXPECT_EQ(SimpleDirSetup((root / "nowhere").string()), 1);
  EXPECT_EQ(SettingsText(), "<none>");

  MakeDatabase("dbs/b.PDB", "Bee");
  MakeDatabase("dbs/a.pdb", "Ay");
  WriteText((folder / "c.txt").string(), "not a database");
  EXPECT_EQ(SimpleDirSetup(folder.string()), 1);
  auto s = Loaded();
  ASSERT_EQ(s->Count(), 2);
  EXPECT_EQ(s->GetEntry(0)->databaseName, "Ay");
  EXPECT_EQ(s->GetEntry(1)->databaseName, "Bee");
  // A file that is no database stops the walk there.
  WriteText((folder / "0.pdb").string(), std::string(90, 'x'));
  EXPECT_EQ(SimpleDirSetup(folder.string()), 0);
}

TEST_F(ConduitTest, SharingEntriesAreRemoved) {
  EXPECT_EQ(DeleteSharingEntries(), 0);
  SaveSettingsWith([&](MultiSyncSettings& s) {
    for (const char* name : {"A", "B", "C", "D"}) {
      MultiSyncEntry* e = s.AddEntry(MakeDatabase(std::string(name) + ".pdb", name));
      e->sharing = std::string(name) != "A";
    }
  });
  EXPECT_EQ(DeleteSharingEntries(), 3);
  auto s = Loaded();
  ASSERT_EQ(s->Count(), 1);
  EXPECT_EQ(s->GetEntry(0)->databaseName, "A");
  EXPECT_EQ(FindEntryByPath(*s, "/nowhere"), nullptr);
  EXPECT_EQ(RemoveEntryByPath(*s, s->GetEntry(0)->Path()), 1);
}

// ---- The exports of the built library ---------------------------------------------------------

class ExportsTest : public ConduitTest {
 protected:
  void SetUp() override {
    ConduitTest::SetUp();
#ifdef CVLCONDUIT_LIBRARY_PATH
    const char* path = CVLCONDUIT_LIBRARY_PATH;
#else
    const char* path = nullptr;
    GTEST_SKIP() << "the shared library is not built in sanitizer builds";
#endif
    // The library keeps its own registry store: it follows CORVALIN_REGISTRY.
    setenv("CORVALIN_REGISTRY", (root / "registry").c_str(), 1);
    // Kept in memory when closed: the leak check at exit would take what an unloaded library's statics
    // hold for leaks.
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(library, nullptr) << dlerror();
    getPalmUser = reinterpret_cast<UserCall>(dlsym(library, "GetPalmUser"));
    install = reinterpret_cast<TextCall>(dlsym(library, "InstallPalmDatabase"));
    simple = reinterpret_cast<TextCall>(dlsym(library, "TidewellSimpleSetup"));
    ASSERT_TRUE(getPalmUser && install && simple);
  }
  void TearDown() override {
    if (library) dlclose(library);
    unsetenv("CORVALIN_REGISTRY");
    ConduitTest::TearDown();
  }
  void PalmDesktop() {
    std::string error;
    ASSERT_EQ(WriteHandheldSetUp((root / "registry").string(), root.string(),
                                 "palm-desktop|Palm\npalm-user|7|Ann Lee|LeeA\npalm-user|3|Bo|Bo1\npalm-conduit\n", &error),
              1)
        << error;
    std::filesystem::create_directories(root / "condinst");
    ASSERT_TRUE(Store().WriteString(kKey, "CondInst", (root / "condinst").string()));
  }
  // Where files installed for a user land (found by name below the root).
  std::vector<std::string> Installed(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "Palm"))
      if (entry.path().filename() == name) found.push_back(entry.path().string());
    return found;
  }
  using TextCall = int32_t (*)(uint32_t, int32_t*, const char*);
  using UserCall = int32_t (*)(uint32_t, uint32_t*, char*);
  void* library = nullptr;
  UserCall getPalmUser = nullptr;
  TextCall install = nullptr;
  TextCall simple = nullptr;
};

TEST_F(ExportsTest, PalmUsersByIndex) {
  uint32_t index = 0;
  char name[2000] = "untouched";
  EXPECT_EQ(getPalmUser(0, &index, name), -2);  // no user list
  PalmDesktop();
  EXPECT_EQ(getPalmUser(0, &index, name), 2);
  EXPECT_STREQ(name, "Ann Lee");
  index = 1;
  EXPECT_EQ(getPalmUser(0, &index, name), 2);
  EXPECT_STREQ(name, "Bo");
  index = 2;
  std::strcpy(name, "untouched");
  EXPECT_EQ(getPalmUser(0, &index, name), -1);
  EXPECT_STREQ(name, "untouched");
  // Without any HotSync user every index is past the end.
  WriteFileBytes((root / "Palm" / "users.dat").string(), std::vector<uint8_t>(13, 0));  // a count of 0
  index = 0;
  EXPECT_EQ(getPalmUser(0, &index, name), -1);
}

TEST_F(ExportsTest, InstallsByIndexAndByName) {
  PalmDesktop();
  const std::string cars = MakeDatabase("cars.pdb", "Cars");
  int32_t index = 1;
  EXPECT_EQ(install(0, &index, cars.c_str()), 1);
  std::vector<std::string> placed = Installed("Cars.PDB");
  ASSERT_FALSE(placed.empty());
  for (const std::string& path : placed) EXPECT_NE(path.find("/Bo1/"), std::string::npos) << path;
  index = 2;
  EXPECT_EQ(install(0, &index, cars.c_str()), 0);  // past the end

  // By name: the path, a NUL, the name, a NUL.
  const std::string boats = MakeDatabase("boats.pdb", "Boats");
  std::string buffer = boats + '\0' + "ann lee" + '\0';
  index = -1;
  EXPECT_EQ(install(0, &index, buffer.c_str()), 1);
  placed = Installed("Boats.PDB");
  ASSERT_FALSE(placed.empty());
  for (const std::string& path : placed) EXPECT_NE(path.find("/LeeA/"), std::string::npos) << path;
  // An empty name (only the path and its NUL, then another) names no user.
  buffer = boats + '\0' + '\0';
  EXPECT_EQ(install(0, &index, buffer.c_str()), 0);
  // A name without its NUL within 2,000 characters is not read further: the call fails.
  std::vector<char> unterminated(boats.begin(), boats.end());
  unterminated.push_back('\0');
  unterminated.insert(unterminated.end(), 2001, 'x');
  EXPECT_EQ(install(0, &index, unterminated.data()), 0);
  // 2,000 characters and the NUL are a name (no such user here).
  unterminated.back() = '\0';
  EXPECT_EQ(install(0, &index, unterminated.data()), 0);

  // A buffer that ends right after the path's NUL, at the end of the caller's memory: nothing past it is
  // read (an empty name, which names no user), and the call does not fault.
  const long page = sysconf(_SC_PAGESIZE);
  void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
  char* atEnd = static_cast<char*>(pages) + page - (boats.size() + 1);
  std::memcpy(atEnd, boats.c_str(), boats.size() + 1);
  EXPECT_EQ(install(0, &index, atEnd), 0);
  // A name that runs into the end of the memory without its NUL is no name.
  std::memcpy(atEnd - 4, boats.c_str(), boats.size() + 1);
  std::memcpy(atEnd + boats.size() - 3, "anne", 4);
  EXPECT_EQ(install(0, &index, atEnd - 4), 0);
  munmap(pages, 2 * page);

  // The library's simple set-up writes the same settings file as the code linked here reads.
  int32_t unused = 0;
  EXPECT_EQ(simple(0, &unused, cars.c_str()), 1);
  EXPECT_EQ(Loaded()->Count(), 1);
}

}  // namespace
