// What the page tests share: the offscreen application, a scratch folder and registry per test, the
// engine, scripted services, the real ODBC sources, and small helpers over controls and files.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "column_dialogs.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "engine_test_files.h"
#include "exchange_host.h"
#include "exchange_main_dialog.h"
#include "install_folder.h"
#include "odbc_sources.h"
#include "registry_store.h"
#include "row_texts.h"
#include "scripted_exchange_services.h"
#include "security.h"

namespace corvalin::exchange::testing_pages {

using namespace corvalin;
using namespace corvalin::exchange;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps "\r\n" in save files byte for byte; the temporary stream replaces any earlier
// content and closes at the end of the statement.
inline void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Finds a control by its object name, such as "1071"; a missing one is a non-fatal failure naming
// the id, and null is returned.
template <class T>
T* Child(QWidget* parent, const char* id) {
  T* child = parent->findChild<T*>(QString::fromLatin1(id));
  EXPECT_NE(child, nullptr) << id;
  return child;
}

// MatchFixedString matches the whole text without regard to case; when nothing matches, the ASSERT
// returns early and the current choice stays.
inline void Choose(QComboBox* list, const std::string& text) {
  const int index = list->findText(QString::fromStdString(text), Qt::MatchFixedString);
  ASSERT_GE(index, 0) << text;
  list->setCurrentIndex(index);
}

// Selects the rows of a list whose first cell is one of the names (any case).
inline void SelectRows(QDialog& dialog, const char* list, const QStringList& names) {
  auto* tree = dialog.findChild<QTreeWidget*>(QString::fromLatin1(list));
  ASSERT_NE(tree, nullptr);
  // Selection only adds, so rows selected before stay selected.
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (names.contains(tree->topLevelItem(i)->text(0), Qt::CaseInsensitive)) tree->topLevelItem(i)->setSelected(true);
}

class PageTest : public ::testing::Test {
 protected:
  // Every suite shares one application, created once with the offscreen platform set first; argc
  // and argv are static because QApplication keeps references to them for its whole life.
  static void SetUpTestSuite() {
    if (!QApplication::instance()) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "exchange_pages_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
  void SetUp() override {
    folder_ = NewScratchFolder("exchange_page");
    ::setenv("CORVALIN_REGISTRY", (folder_ / "registry").c_str(), 1);
    OdbcTestSources::Get();
    // The list of merged tables in the scratch folder, not in the user's data folder.
    RegistryStore((folder_ / "registry").string()).WriteString(kInstallDirKey, kInstallDirValue, PathOf("install"));
    host_ = std::make_unique<ExchangeHost>(LocaleFormats{});
    StartExchangeEngine(host_.get());
    pages_ = NewExchangePageFactory();
  }
  // The main dialog goes first, while the services and engine it uses still exist; then every
  // scripted box and dialog that never came, or anything unexpected, fails the test.
  void TearDown() override {
    main_.reset();
    EXPECT_EQ(services_.TakeFailures().toStdString(), "");
    // The engine's host is cleared here because host_ is destroyed with the fixture after
    // TearDown.
    SetEngineHost(nullptr);
    RemoveScratchFolder(folder_);
  }
  std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }

  // A table "people" (name, city, age) with two rows on the source.
  static void MakePeople(const std::string& source) {
    ASSERT_EQ(OdbcTestSources::Execute(source, {"DROP TABLE IF EXISTS people",
                                                "CREATE TABLE people (name VARCHAR(40), city VARCHAR(40), age INTEGER)",
                                                "INSERT INTO people VALUES ('Ada', 'Oslo', 36)",
                                                "INSERT INTO people VALUES ('Bo', 'Rome', 41)"}),
              "");
  }

  template <class Page>
  Page* StartPage(const std::string& text) {
    // Each start replaces main_, so a test can start pages several times; the earlier dialog is
    // destroyed.
    main_ = std::make_unique<ExchangeMainDialog>(services_, *pages_);
    main_->Start(text);
    // qobject_cast gives null when the dialog shows a page of another type.
    auto* page = qobject_cast<Page*>(main_->Page());
    EXPECT_NE(page, nullptr) << text;
    return page;
  }

  // Quiet mode keeps the database from showing boxes; a failed open gives null rather than a
  // half-open database.
  static std::unique_ptr<CorvalinPDB> Open(const std::string& path) {
    auto db = std::make_unique<CorvalinPDB>(path.c_str());
    db->SetQuiet(1);
    if (!db->Open(0).ok) return nullptr;
    return db;
  }
  static std::string Text(const CorvalinPDB& db, uint32_t i, int field) {
    // Zeroed, so a field with no text reads as an empty string.
    char text[512] = {};
    GetFieldText(db, i, field, text, sizeof text, 1);
    return text;
  }

  std::filesystem::path folder_;
  std::unique_ptr<ExchangeHost> host_;
  ScriptedServices services_;
  std::unique_ptr<ExchangePageFactory> pages_;
  std::unique_ptr<ExchangeMainDialog> main_;
};

}  // namespace corvalin::exchange::testing_pages
