// Records as plain text: one line per shown field ("<indent><name>: <value>"), the records that Link
// fields reach written beneath their parent one level deeper (three blanks per level), each block ended
// by 40 dashes. The text goes into a file the user names in dialog 161 (Save As), or into the print file
// "\My Documents\cvprnttemp.txt" that an installed print program prints.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// One export run: the chain of records being written (database file and record), so that a cycle of
// links ends at a record met again further down its own chain, and the linked databases borrowed by the
// run, given back once at its end (each linked file is opened once per run).
class TextExportRun {
 public:
  TextExportRun() = default;
  ~TextExportRun();
  TextExportRun(const TextExportRun&) = delete;
  TextExportRun& operator=(const TextExportRun&) = delete;

  // ExportRecordsAsText: record i of db and the records its Link fields reach, appended to out.
  void ExportRecordsAsText(uint32_t record, CorvalinPDB* db, std::string& out, int depth);

 private:
  std::set<std::pair<std::string, uint32_t>> chain_;
  std::vector<CorvalinPDB*> borrowed_;
};

// The text of CurrentRecord, or with `all` of every record of the current slot's filter in record order.
std::string RecordsText(HandheldApp& app, bool all);

// Dialog 161: Save As. The folder browsed (SaveAsFolder, a device path ending in '\') lists its
// folders; Return opens the selected one, "Reset" (1093) goes back to "\", "Done" (40028) ends with 1
// and the file's device path (the edit's text and ".txt") in SaveAsFolder, "Finish" (40035) ends with 2.
// A full path of more than 259 characters is refused with a message and the dialog stays.
class SaveAsDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit SaveAsDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  void ListSaveAsFolders();
  void OpenSaveAsSubfolder();
  void ResetSaveAsFolder();
  const std::string& SaveAsFolder() const { return folder_; }
  QLineEdit* NameEdit() { return edit_; }  // 1034
  QListWidget* List() { return list_; }    // 1078
  QLabel* FolderLabel() { return folderLabel_; }  // 1094

 private:
  HandheldApp& app_;
  std::string folder_;
  QLineEdit* edit_;
  QLabel* folderLabel_;
  QListWidget* list_;
};

// The longest full path of an exported file.
constexpr size_t kMaxExportPath = 259;

// ExportRecordsToFile: dialog 161, then CurrentRecord (or every record of the filter) into the chosen
// file: "File Exported OK" / "Update", or "ERROR: Unable to open file for writing." / "Error". Returns
// the dialog's result (10: the inactivity close ended it, nothing written).
int ExportRecordsToFile(HandheldApp& app, TimerTarget* parent, bool all);

// The print file and the command line given to the print program.
inline constexpr char kPrintFileDevicePath[] = "\\My Documents\\cvprnttemp.txt";
inline constexpr char kPrintCommandLine[] = "/E /F \"\\My Documents\\cvprnttemp.txt\"";
// The registry keys (below HKEY_LOCAL_MACHINE) whose "InstallDir" names a print program's folder, and
// the program's file in it, in the order they are tried.
struct PrintProgramKey {
  const char* key;
  const char* program;
};
inline constexpr PrintProgramKey kPrintProgramKeys[] = {
    {"HKEY_LOCAL_MACHINE\\Software\\Apps\\Bachmann Software PrintBoy PocketPC", "PrintBoy"},
    {"HKEY_LOCAL_MACHINE\\Software\\Apps\\Bachmann PrintBoy CE", "PrintBoy CE"},
    {"HKEY_LOCAL_MACHINE\\Software\\Apps\\FieldSoftware PrintPocketCE", "PrintPocketCE"},
};
// FindPrintProgram: the first installed program's path; false when none is installed.
bool FindPrintProgram(const RegistryStore& registry, std::string* path);
// The set-up's registration of the print helper built with the program (the third key), unless a print
// program is registered already.
void RegisterPrintHelper(RegistryStore& registry, const std::string& folder);
// FileSizeOf: bytes, 0 when the file is absent.
int64_t FileSizeOf(const std::string& path);

// PrintRecords: CurrentRecord (or every record of the filter) into the print file, printed by the
// print program, the file deleted afterwards; the outcome in a message box.
void PrintRecords(HandheldApp& app, bool all);

}  // namespace corvalin::handheld
