// The engine as the exchange tool sets it up: the registry through the shared store, the tool's profile
// and settings.
#include "exchange_host.h"

#include <gtest/gtest.h>

#include <string>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_files.h"
#include "identity.h"
#include "registry_store.h"

namespace {

using corvalin::exchange::ExchangeHost;
using corvalin::exchange::StartExchangeEngine;

class ExchangeEngineTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetEngineHost(nullptr);
    SetEngineProfile(DesktopProfile());
    Engine().settings = EngineSettings{};
    SetRegistryPath("");
  }
};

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
  EXPECT_NE(db.BoundFilterTable(), nullptr);
  EXPECT_STREQ(db.GetInfo().author, "Other Corvalin");
  uint8_t id[8];
  NewRecordId(id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 5), "pdblb");
  // An engine message goes to the log sink, which keeps nothing: no box, no failure.
  db.SetFilePath("/nonexistent/folder/missing.pdb");
  const DatabaseResult opened = db.Open(1);
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.message, "The database /nonexistent/folder/missing.pdb does not exist.");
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
