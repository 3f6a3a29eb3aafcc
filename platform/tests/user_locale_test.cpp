// The user's locale conventions read from the environment: strftime formats as the engine's patterns,
// and the defaults where the user has no locale of their own.
#include "user_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using corvalin::LocaleFormats;
using corvalin::LocaleFormatsFromEnvironment;
using corvalin::ShortDateFromStrftime;
using corvalin::TimeFormatFromStrftime;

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

}  // namespace
