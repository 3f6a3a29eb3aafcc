// Copying and moving records into another database of the same field types (dialog 159, Select
// Database, with its Categories popup), as the form items' Copy Record to.. and Move Record to.. do.
#pragma once

#include <QListWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// The record number meaning "every record of the filter".
constexpr uint32_t kAllFilteredRecords = 64999;

// Dialog 159, titled "Select Database" (not the placeholder "Dialog"): the databases of the documents
// folder and the storage card, by category; "Finish" 40151, the Categories popup (40119: "All" 40177, then
// one item 40120 + n per database file met, at most 21).
// Return (1) with a selected line ends with 1 and SelectedDatabasePath set.
class SelectDatabaseDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit SelectDatabaseDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void FillSelectCategories();
  void FillSelectDatabaseList();
  QListWidget* List() { return list_; }
  QMenu* CategoriesMenu();
  // The chosen file, empty when none.
  const std::string& SelectedDatabasePath() const { return selected_; }

 private:
  struct Entry {
    std::string path;
    std::string name;
    std::string category;
  };
  HandheldApp& app_;
  QListWidget* list_;
  std::vector<Entry> files_;
  std::vector<std::string> categories_;
  std::string selected_;
};

// CopyRecordsToDatabase: copies (move false) or moves record `record` (kAllFilteredRecords: every
// record of the source's filter) into the database the user selects. 1 when the records went into the
// same database (copy only), else 0.
int CopyRecordsToDatabase(HandheldApp& app, TimerTarget* parent, bool move, uint32_t record, CorvalinPDB* source);

}  // namespace corvalin::handheld
