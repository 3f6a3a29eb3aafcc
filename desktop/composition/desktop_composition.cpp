#include "desktop_composition.h"

#include "command_line_runner.h"
#include "csv_export_dialog.h"
#include "csv_interchange.h"
#include "database_files.h"
#include "db_list_view.h"
#include "design_dialogs.h"
#include "desktop_host.h"
#include "export_output_form.h"
#include "desktop_user_dialogs.h"
#include "main_window.h"
#include "merge_database.h"
#include "plugin_runner.h"
#include "popup_menus.h"
#include "print_commands.h"
#include "quick_browser.h"
#include "record_actions.h"
#include "record_editor_windows.h"
#include "report_choice_dialogs.h"
#include "report_template_command.h"
#include "startup_options.h"

namespace corvalin {

DesktopComposition::DesktopComposition() {
  // The parts that fill a seam of their own.
  csvInterchange_ = std::make_unique<CsvInterchange>(neighbours_);
  files_ = std::make_unique<DatabaseFiles>(neighbours_);
  conversions_ = std::make_unique<CommandLineConversions>(neighbours_, *files_);
  conversions_->exportCsv = [](TDatabaseListView& m, TDBListView& w, const CommandLineOptions& o,
                               const QString& path) {
    CorvalinPDB* db = w.Database();
    return db ? WriteCsvFile(m, *db, CommandLineCsvOptions(o, m.State().prefs.exportLinkedAs), path) : 0;
  };
  recordWindows_ = std::make_unique<RecordEditorWindows>(neighbours_);
  editorCommands_ = std::make_unique<EditorPopupCommands>(neighbours_);

  // The design and report dialogs, one family each, behind one seam.
  reportDialogs_ = std::make_unique<ReportChoiceDialogs>(neighbours_);
  popupListDialogs_ = std::make_unique<PopupListDesignDialogs>(neighbours_);
  designDialogs_ = std::make_unique<DesignPartDialogs>(neighbours_);
  programDialogs_ = std::make_unique<ProgramDesignDialogs>(*designDialogs_, *reportDialogs_, *popupListDialogs_);
  neighbours_.design = programDialogs_.get();
  // The database properties dialog opens the start-up options and the forms designer's information.
  neighbours_.runStartupOptions = [](TDatabaseListView& m, QWidget* parent, DbInfoRecord& info, bool* changed) {
    TDBStartupOptionsForm form(parent);
    form.LoadOptions(info);
    const int result = m.Services().dialogs->Run(form);
    *changed = result == kModalOk && form.Changed();
    return result;
  };
  neighbours_.showFormsAd = [](TDatabaseListView& m, QWidget* parent) {
    TFormsAd ad(m.Services(), parent);
    m.Services().dialogs->Run(ad);
  };

  // The menu commands of the parts.
  RegisterHandheldCommands(neighbours_);
  actions_ = std::make_unique<RecordActions>(neighbours_);
  reportTemplates_ = std::make_unique<ReportTemplateCommand>(neighbours_, *actions_);
  // The choice of export types, in front of the CSV export it offers as one of them.
  exportTypes_ = std::make_unique<ExportOutputTypes>(neighbours_);
  RegisterMergeCommand(neighbours_);
  plugIns_ = std::make_unique<PlugInRunner>(neighbours_, *files_);
  printCommands_ = std::make_unique<PrintCommands>(neighbours_, *actions_);
}

DesktopComposition::~DesktopComposition() = default;

void DesktopComposition::Attach(TDatabaseListView& main) {
  main.Host().userFolderOfDatabase = [](const char* path, std::string& folder) {
    return UserFolderOfDatabase(path ? path : "", folder);
  };
  actions_->Attach(main);
  // The panel is made when it is first shown, or at once when it is to be shown at start-up: database
  // windows opened before that keep clear of where it will be.
  if (main.State().explorerShown) MakeBrowser(main);
  actions_->showExplorerPanel = [this](TDatabaseListView& window, bool shown) {
    if (shown || browser_) MakeBrowser(window)->setVisible(shown);
  };
}

TQuickBrowser* DesktopComposition::MakeBrowser(TDatabaseListView& main) {
  if (browser_) return browser_;
  browser_ = new TQuickBrowser(main);
  browser_->openDatabaseByPath = [this, &main](const QString& path) { actions_->OpenDatabaseByPath(main, path); };
  browser_->focusActiveListWindow = [&main] { RecordActions::FocusActiveListWindow(main); };
  return browser_;
}

}  // namespace corvalin
