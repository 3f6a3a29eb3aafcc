// The engine as the exchange tool sets it up: locale conventions from the environment, the registry
// through the shared store, the tool's profile and settings.
#include "exchange_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_files.h"
#include "identity.h"
#include "registry_store.h"

namespace {

using corvalin::exchange::ExchangeHost;
using corvalin::exchange::LocaleFormatsFromEnvironment;
using corvalin::exchange::ShortDateFromStrftime;
using corvalin::exchange::StartExchangeEngine;
using corvalin::exchange::TimeFormatFromStrftime;

// Sets an environment variable for the scope, and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

class ExchangeEngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetEngineHost(nullptr);
    SetEngineProfile(DesktopProfile());
    Engine().settings = EngineSettings{};
    SetRegistryPath("");
  }
};

TEST(LocalePatterns, DateFormatsOfTheLocales) {
  const struct {
    const char* format;
    const char* pattern;
    char separator;
  } cases[] = {
      {"%m/%d/%y", "MM/dd/yy", '/'},     {"%d.%m.%Y", "dd.MM.yyyy", '.'}, {"%Y-%m-%d", "yyyy-MM-dd", '-'},
      {"%D", "MM/dd/yy", '/'},           {"%F", "yyyy-MM-dd", '-'},       {"%-d/%-m/%Y", "d/M/yyyy", '/'},
      {"%e %b %Y", "d MMM yyyy", ' '},   {"%Y. %m. %d.", "yyyy.MM.dd", '.'}, {"%d/%m/%Ey", "dd/MM/yy", '/'},
  };
  for (const auto& c : cases) {
    char pattern[20] = "unchanged";
    char separator = 0;
    ASSERT_TRUE(ShortDateFromStrftime(c.format, pattern, sizeof pattern, &separator)) << c.format;
    EXPECT_STREQ(pattern, c.pattern) << c.format;
    EXPECT_EQ(separator, c.separator) << c.format;
  }
  char pattern[20] = "unchanged";
  EXPECT_FALSE(ShortDateFromStrftime("%H:%M", pattern, sizeof pattern, nullptr));
  EXPECT_FALSE(ShortDateFromStrftime("", pattern, sizeof pattern, nullptr));
  EXPECT_STREQ(pattern, "unchanged");
}

TEST(LocalePatterns, TimeFormatsOfTheLocales) {
  const struct {
    const char* format;
    const char* pattern;
    char separator;
  } cases[] = {{"%H:%M:%S", "HH:mm:ss", ':'},
               {"%T", "HH:mm:ss", ':'},
               {"%I:%M:%S %p", "hh:mm:ss tt", ':'},
               {"%r", "hh:mm:ss tt", ':'},
               {"%k.%M", "H.mm", '.'}};
  for (const auto& c : cases) {
    char pattern[20] = {};
    char separator = 0;
    ASSERT_TRUE(TimeFormatFromStrftime(c.format, pattern, sizeof pattern, &separator)) << c.format;
    EXPECT_STREQ(pattern, c.pattern) << c.format;
    EXPECT_EQ(separator, c.separator) << c.format;
  }
}

// Without a locale of the user's own (none set, C, POSIX, or one that is not installed) the engine keeps
// the United States conventions.
TEST(LocalePatterns, PlainOrMissingLocalesGiveTheDefaults) {
  const LocaleFormats defaults;
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8", ""}) {
    ScopedEnv all("LC_ALL", name);
    ScopedEnv time("LC_TIME", nullptr);
    ScopedEnv numbers("LC_NUMERIC", nullptr);
    ScopedEnv lang("LANG", nullptr);
    const LocaleFormats f = LocaleFormatsFromEnvironment();
    EXPECT_STREQ(f.shortDate, defaults.shortDate) << name;
    EXPECT_EQ(f.dateSeparator, defaults.dateSeparator) << name;
    EXPECT_EQ(f.decimalSeparator, '.') << name;
    EXPECT_STREQ(f.timeFormat, defaults.timeFormat) << name;
  }
}

TEST_F(ExchangeEngineTest, EngineOfTheTool) {
  LocaleFormats german;
  std::snprintf(german.shortDate, sizeof german.shortDate, "dd.MM.yyyy");
  german.dateSeparator = '.';
  german.decimalSeparator = ',';
  ExchangeHost host(german);
  StartExchangeEngine(&host);
  EXPECT_EQ(Engine().profile.build, EngineBuild::DataExchange);
  EXPECT_TRUE(Engine().settings.silent);
  EXPECT_EQ(Engine().host, &host);

  // The locale reaches the engine's date texts.
  char text[kDateTextSize];
  FormatDateLocale(3, 5, 2008, text, false);
  EXPECT_STREQ(text, "05.03.2008");
  EXPECT_EQ(DecimalSeparatorFromLocale(), 1);

  // A database object of the tool.
  EXPECT_EQ(Engine().profile.recordSlots, 65000u);
  CorvalinPDB db;
  EXPECT_NE(db.filterTable, nullptr);
  EXPECT_STREQ(db.info.author, "Other Corvalin");
  uint8_t id[8];
  NewRecordId(id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 5), "pdblb");
  // An engine message goes to the log sink, which keeps nothing: no box, no failure.
  db.SetFilePath("/nonexistent/folder/missing.pdb");
  char message[256];
  EXPECT_EQ(db.Open(message, sizeof message, 1), 0);
  EXPECT_STREQ(message, "ERROR: Cannot Open File: /nonexistent/folder/missing.pdb for reading");
}

// The engine's registry calls reach the store every program shares.
TEST_F(ExchangeEngineTest, RegistryThroughTheSharedStore) {
  const auto folder = NewScratchFolder("exchange_registry");
  const std::string file = (folder / "registry").string();
  SetRegistryPath(file);
  ExchangeHost host{LocaleFormats{}};
  StartExchangeEngine(&host);
  ASSERT_TRUE(Engine().host->WriteRegistryString("Software\\Brevik Software\\Corvalin4", "TerminateSync", "no"));
  std::string value;
  EXPECT_TRUE(RegistryStore(file).ReadString("Software\\Brevik Software\\Corvalin4", "TerminateSync", value));
  EXPECT_EQ(value, "no");
  ASSERT_TRUE(RegistryStore(file).WriteString("Software\\Brevik Software\\Corvalin4", "TerminateSync", "yes"));
  EXPECT_TRUE(Engine().host->ReadRegistryString("Software\\Brevik Software\\Corvalin4", "TerminateSync", value));
  EXPECT_EQ(value, "yes");
  RemoveScratchFolder(folder);
}

}  // namespace
