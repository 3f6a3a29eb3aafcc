// The composition root of CorvalinDesktop: every part of the program, built once and plugged into the
// shell's seams (DesktopNeighbours), then wired to the main window. main() builds one with the Qt
// services, and a test builds one with its scripted services to check that every seam, command and
// dialog family of the program is the real one.
#pragma once

#include <memory>

#include "desktop_seams.h"

namespace corvalin {

class CommandLineConversions;
class CsvInterchange;
class DatabaseFiles;
class DesignPartDialogs;
class EditorPopupCommands;
class ExportOutputTypes;
class PlugInRunner;
class PopupListDesignDialogs;
class PrintCommands;
class RecordActions;
class RecordEditorWindows;
class ReportChoiceDialogs;
class ReportTemplateCommand;
class TQuickBrowser;

// The design and report dialogs of the program, each from the part that owns it: database properties
// and field definitions (design), deleting records, the field report and the print format (reports),
// popup lists (editor).
class ProgramDesignDialogs : public DesignDialogs {
 public:
  ProgramDesignDialogs(DesignDialogs& design, DesignDialogs& reports, DesignDialogs& popupLists)
      : design_(design), reports_(reports), popupLists_(popupLists) {}
  int RunDBProperties(TDatabaseListView& m, CorvalinPDB* db, DbInfoRecord& info, bool untitled) override {
    return design_.RunDBProperties(m, db, info, untitled);
  }
  int RunEditField(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return design_.RunEditField(m, db, field);
  }
  int RunDeleteRecords(TDatabaseListView& m, int& scope) override { return reports_.RunDeleteRecords(m, scope); }
  int RunSelectReportField(TDatabaseListView& m, const DbInfoRecord& info, int& field) override {
    return reports_.RunSelectReportField(m, info, field);
  }
  int RunReportResults(TDatabaseListView& m, const QString& label, const QString& results) override {
    return reports_.RunReportResults(m, label, results);
  }
  int RunPrintOutputFormat(TDatabaseListView& m, int& format) override {
    return reports_.RunPrintOutputFormat(m, format);
  }
  int RunEditPopupList(TDatabaseListView& m, CorvalinPDB* db, int field) override {
    return popupLists_.RunEditPopupList(m, db, field);
  }

 private:
  DesignDialogs& design_;
  DesignDialogs& reports_;
  DesignDialogs& popupLists_;
};

class DesktopComposition {
 public:
  DesktopComposition();
  ~DesktopComposition();
  DesktopComposition(const DesktopComposition&) = delete;
  DesktopComposition& operator=(const DesktopComposition&) = delete;

  // The seams the main window is built with.
  DesktopNeighbours& Neighbours() { return neighbours_; }
  // Wires the parts that act on the main window itself (the record actions' cascade, the engine host's
  // handheld user folders) and the DB Browser panel, docked in it when first shown. Once, right after the
  // main window.
  void Attach(TDatabaseListView& main);

  DatabaseFiles& Files() { return *files_; }
  RecordActions& Actions() { return *actions_; }
  // The DB Browser panel; null until it is first shown (made at once when it is to be shown at start-up).
  TQuickBrowser* Browser() const { return browser_; }

 private:
  TQuickBrowser* MakeBrowser(TDatabaseListView& main);

  DesktopNeighbours neighbours_;
  // In the order of building; destroyed the other way round.
  std::unique_ptr<CsvInterchange> csvInterchange_;
  std::unique_ptr<CommandLineConversions> conversions_;
  std::unique_ptr<DatabaseFiles> files_;
  std::unique_ptr<RecordEditorWindows> recordWindows_;
  std::unique_ptr<EditorPopupCommands> editorCommands_;
  std::unique_ptr<ReportChoiceDialogs> reportDialogs_;
  std::unique_ptr<PopupListDesignDialogs> popupListDialogs_;
  std::unique_ptr<DesignPartDialogs> designDialogs_;
  std::unique_ptr<ProgramDesignDialogs> programDialogs_;
  std::unique_ptr<RecordActions> actions_;
  std::unique_ptr<ReportTemplateCommand> reportTemplates_;
  std::unique_ptr<ExportOutputTypes> exportTypes_;
  std::unique_ptr<PlugInRunner> plugIns_;
  std::unique_ptr<PrintCommands> printCommands_;
  TQuickBrowser* browser_ = nullptr;  // owned by the main window
};

}  // namespace corvalin
