// The inventory of every action of the desktop manager, the forms designer and the handheld program that
// removes or overwrites what the user has (records, values, fields, popup items, views, forms, files,
// settings), and of the actions beside them that remove nothing, with how each is guarded. One table for
// the three programs: the desktop's test (desktop/composition/tests/destroying_actions_test.cpp) fails for
// an action of its main window, its list window's buttons or its list popups that has no row, for a
// control of a dialog or window the commands bring up whose name or caption says it removes or
// overwrites (found in their widget trees) that has no row, and for a row no control answers; it walks
// every one of them answering every question and dialog by Return and by Escape; the handheld's test
// (handheld/composition/tests/handheld_composition_test.cpp) does the same for the record list's and the
// database list's menu commands. The forms designer's test (formsdesigner/shell/tests/forms_form_test.cpp)
// fails for a menu entry or tool bar button of its main window without a row; forms_windows_test walks
// every other window and dialog of the designer (tests/window_controls.h finds their controls), presses
// F1 in each, and runs every command with every question and dialog answered by Return and by Escape,
// holding the saved forms file to the forms and items it had. The handheld's inner screens are walked by
// handheld_composition_test (everyInnerScreenControlHasARow), from every screen to the ones it opens.
// The sync settings dialogs that cvlcondcfg and CVLSync share have rows too: conduitconfig_test finds
// every button of their widget trees and fails for one without a row, and walks cvlcondcfg's windows
// by generated keys and clicks, holding the settings file to what the questions answered Yes named;
// cvlsync_test does the same for CVLSync's progress window, exchange_ui_test for cvxodbc's menus and
// pages, setup_dialogs_test for the ODBC driver's dialogs (cvlodbcinst's).
#pragma once

#include <cstring>
#include <string>

namespace corvalin::destroying_actions {

// How an action keeps the user's things from a key pressed by habit.
enum class Guard {
  // Removes or overwrites nothing the user has (it reads, shows, adds, or starts another dialog).
  kKeeps,
  // Asks through the one way to ask a destroying question (ConfirmDestroying on the desktop and in the
  // forms designer, HandheldApp::AskBeforeDestroying on the handheld): the answer that keeps is the
  // default and Escape's.
  kAsks,
  // A dialog whose changes apply only on its OK: Cancel and Escape leave everything as it was. Where its OK
  // destroys something it asks as kAsks does, or its OK is not the default.
  kOnOk,
  // Writes a file of a name the user chose in a save dialog, which asks before replacing a file, or asks
  // "Overwrite?" through ConfirmDestroying for a name typed in.
  kFileChosen,
  // Closes or saves: a changed database asks whether to save (Return saves, so nothing is lost), and a file
  // another program changed asks "File Changed" before it is written over (ConfirmDestroying's default).
  kSaveQuestion,
};

// kSync: the sync settings dialogs that cvlcondcfg and CVLSync share (platform/sync/dialogs), named
// "<dialog>.<control>" (tools/conduitconfig/tests/conduitconfig_test.cpp walks them).
// kExchange: cvxodbc's main window ("main.<id>") and pages ("<page class>.<control>"), walked by
// dataexchange/ui/tests/exchange_ui_test.cpp.
// kOdbcSetup: the ODBC driver's data source and password dialogs (cvlodbcinst's and the ODBC
// administrator's), walked by odbcdriver/setupui/tests/setup_dialogs_test.cpp.
enum class Program { kDesktop, kForms, kHandheld, kSync, kExchange, kOdbcSetup };

struct Action {
  Program program;
  // The control's objectName (desktop, forms designer) or the menu command's text (handheld).
  const char* name;
  // What it removes or overwrites ("" for nothing).
  const char* destroys;
  Guard guard;
};

using enum Guard;
using enum Program;

// clang-format off
inline constexpr Action kInventory[] = {
    // ---- CorvalinDesktop: the main window's menus and tool bar ----
    {kDesktop, "FileNew", "", kKeeps},
    {kDesktop, "FileOpen", "", kKeeps},
    {kDesktop, "ReopenFile1", "", kKeeps}, {kDesktop, "ReopenFile2", "", kKeeps}, {kDesktop, "ReopenFile3", "", kKeeps},
    {kDesktop, "ReopenFile4", "", kKeeps}, {kDesktop, "ReopenFile5", "", kKeeps}, {kDesktop, "ReopenFile6", "", kKeeps},
    {kDesktop, "ReopenFile7", "", kKeeps}, {kDesktop, "ReopenFile8", "", kKeeps}, {kDesktop, "ReopenFile9", "", kKeeps},
    {kDesktop, "ReopenFile10", "", kKeeps},
    {kDesktop, "FileSave", "the database file", kSaveQuestion},
    {kDesktop, "FileSaveAs", "a file of the chosen name", kFileChosen},
    {kDesktop, "FileClose", "unsaved changes", kSaveQuestion},
    {kDesktop, "InstallToHandheld", "the copy in the handheld user's folder", kFileChosen},
    {kDesktop, "FileImport", "records (Into Current Database, replacing existing records)", kAsks},
    {kDesktop, "FileExport", "an export file of the chosen name", kFileChosen},
    {kDesktop, "MergeDatabase", "records and values of both databases", kOnOk},
    {kDesktop, "PlugIn1Run", "what the plug-in's configured action does", kOnOk},
    {kDesktop, "PlugIn2Run", "what the plug-in's configured action does", kOnOk},
    {kDesktop, "PlugIn3Run", "what the plug-in's configured action does", kOnOk},
    {kDesktop, "PlugIn4Run", "what the plug-in's configured action does", kOnOk},
    {kDesktop, "FilePrint", "", kKeeps},
    {kDesktop, "PrintReport", "a report file of the chosen name", kFileChosen},
    {kDesktop, "FileDBProperties", "fields, popup items, views, security and settings", kOnOk},
    {kDesktop, "FileExit", "unsaved changes", kSaveQuestion},
    {kDesktop, "VeltraneOpenDatabase", "", kKeeps}, {kDesktop, "VeltraneGroupManagement", "", kKeeps},
    {kDesktop, "VeltraneSyncModeManagement", "", kKeeps}, {kDesktop, "VeltraneActivityLog", "", kKeeps},
    {kDesktop, "VeltraneServerSettings", "", kKeeps},
    {kDesktop, "EditUndo", "", kKeeps}, {kDesktop, "EditCut", "", kKeeps}, {kDesktop, "EditCopy", "", kKeeps},
    {kDesktop, "EditPaste", "", kKeeps}, {kDesktop, "EditSelectAll", "", kKeeps},
    {kDesktop, "FilePreferences", "settings", kOnOk},
    {kDesktop, "ConfigurePreferences", "settings", kOnOk},
    {kDesktop, "ConfigureDBProperties", "fields, popup items, views, security and settings", kOnOk},
    {kDesktop, "ConduitOptions1", "conduit settings", kOnOk}, {kDesktop, "Tidewell1", "conduit settings", kOnOk},
    {kDesktop, "ConduitOptions2", "conduit settings", kOnOk}, {kDesktop, "Tidewell2", "conduit settings", kOnOk},
    {kDesktop, "BlackBerryUsers", "handheld users", kOnOk},
    {kDesktop, "CustomUsers", "handheld users (Delete asks)", kAsks},
    {kDesktop, "ActionsMoveRecordsTo", "records of this database (moved into the chosen one)", kFileChosen},
    {kDesktop, "MoveRecordsTo1", "records of this database (moved into the chosen one)", kFileChosen},
    {kDesktop, "ActionsCopyRecordsTo", "", kKeeps}, {kDesktop, "CopyRecordsTo1", "", kKeeps},
    {kDesktop, "ActionsCopyRecordToNew", "", kKeeps}, {kDesktop, "CopyRecordToNew1", "", kKeeps},
    {kDesktop, "CopyRecordToClipboard", "", kKeeps},
    {kDesktop, "ActionsExportRecords", "a text file of the chosen name", kFileChosen},
    {kDesktop, "ExportRecords1", "a text file of the chosen name", kFileChosen},
    {kDesktop, "ActionsDeleteRecords", "records (within, outside the filter, all)", kOnOk},
    {kDesktop, "DeleteRecords1", "records (within, outside the filter, all)", kOnOk},
    {kDesktop, "ActionsRunReports", "", kKeeps}, {kDesktop, "RunReport1", "", kKeeps},
    {kDesktop, "ActionsFilters", "", kKeeps}, {kDesktop, "ActionsSorting", "", kKeeps},
    {kDesktop, "MoveToTop", "", kKeeps}, {kDesktop, "MoveToBottom", "", kKeeps},
    {kDesktop, "WindowCascade", "", kKeeps}, {kDesktop, "WindowTileHorizontal", "", kKeeps},
    {kDesktop, "WindowTileVertical", "", kKeeps}, {kDesktop, "WindowMinimizeAll", "", kKeeps},
    {kDesktop, "ShowDBExplorer", "", kKeeps},
    {kDesktop, "DB1", "", kKeeps}, {kDesktop, "DB2", "", kKeeps}, {kDesktop, "DB3", "", kKeeps},
    {kDesktop, "DB4", "", kKeeps}, {kDesktop, "DB5", "", kKeeps}, {kDesktop, "DB6", "", kKeeps},
    {kDesktop, "DB7", "", kKeeps}, {kDesktop, "DB8", "", kKeeps}, {kDesktop, "DB9", "", kKeeps},
    {kDesktop, "DB10", "", kKeeps},
    {kDesktop, "HelpTopics", "", kKeeps}, {kDesktop, "Tips", "", kKeeps}, {kDesktop, "CheckCVNews", "", kKeeps},
    {kDesktop, "CheckUpdate", "", kKeeps}, {kDesktop, "HelpAbout", "", kKeeps},
    // ---- CorvalinDesktop: the list window's buttons, its views list and its popups ----
    {kDesktop, "DoneGraphicButton", "unsaved changes", kSaveQuestion},
    {kDesktop, "NewButton", "", kKeeps}, {kDesktop, "NewRecord", "", kKeeps},
    {kDesktop, "FiltersImageButton", "the filter settings", kOnOk}, {kDesktop, "FiltersButton", "the filter settings", kOnOk},
    {kDesktop, "SortingGraphicButton", "the sort settings", kOnOk}, {kDesktop, "SortingButton", "the sort settings", kOnOk},
    {kDesktop, "FindGraphicButton", "", kKeeps}, {kDesktop, "FindButton", "", kKeeps},
    {kDesktop, "FindAgainGraphicButton", "", kKeeps}, {kDesktop, "FindAgainButton", "", kKeeps},
    {kDesktop, "ViewsList", "views (Edit Views: Delete asks; Edit applies on OK)", kAsks},
    {kDesktop, "CopyRecordTo", "", kKeeps},
    {kDesktop, "MoveRecordTo", "the record (moved into the chosen database)", kFileChosen},
    {kDesktop, "CopyRecordToNew", "", kKeeps},
    {kDesktop, "DeleteRecord", "the record (and its linked records: asked apart)", kAsks},
    {kDesktop, "PrintRecord", "", kKeeps},
    {kDesktop, "ExportRecord", "a text file of the chosen name", kFileChosen},
    {kDesktop, "EditRecord", "values (applied on OK)", kOnOk},
    {kDesktop, "SortForward", "", kKeeps}, {kDesktop, "SortReverse", "", kKeeps},
    {kDesktop, "FieldProperties", "the field and its values (a lossy type change, Not Used or a shorter length asks)", kAsks},
    {kDesktop, "RunReport", "", kKeeps},
    {kDesktop, "SetValueTo", "the field's values in the records of the filter (OK asks, naming how many)", kAsks},
    {kDesktop, "HideField", "", kKeeps},
    // ---- CorvalinDesktop: inside the dialogs and the record window (found in their widget trees by the
    // desktop's test: a control whose name or caption says it removes or overwrites fails there without a
    // row, and so does a row whose dialog or control the program no longer has) ----
    // The record window deletes its record through Details > Delete.
    {kDesktop, "TDetailsForm.Delete", "the record (the record window asks before it deletes)", kAsks},
    {kDesktop, "TEditPopupList.DeleteButton", "a popup item (the editing copy; applied on OK)", kOnOk},
    {kDesktop, "TEditFieldForm.FieldType", "the field's values (lossy change, Not Used, shorter length)", kAsks},
    {kDesktop, "TSelectView.Delete", "a view", kAsks},
    {kDesktop, "TDeleteRecords.OKButton", "records (Cancel is the default; Tab reaches Cancel first)", kOnOk},
    // Which records the OK deletes (within the filter, outside it, all): a choice that removes nothing.
    {kDesktop, "TDeleteRecords.DeleteScope0", "", kKeeps}, {kDesktop, "TDeleteRecords.DeleteScope1", "", kKeeps},
    {kDesktop, "TDeleteRecords.DeleteScope2", "", kKeeps},
    {kDesktop, "ManageCustomUsers.DeleteUser", "a handheld user's settings (asked, naming the user)", kAsks},
    {kDesktop, "TExportDatabase.ExportButton", "a CSV file of the name typed in (Overwrite? asked)", kFileChosen},
    {kDesktop, "TImportSelectFile.ImportButton", "records of the open database (Continue? asked; Cancel restores)", kAsks},
    // Where an import goes and how its columns are read: choices that change nothing until the import.
    {kDesktop, "TImportData.ImportInto0", "", kKeeps}, {kDesktop, "TImportData.ImportInto1", "", kKeeps},
    {kDesktop, "TImportData.ImportInto2", "", kKeeps},
    {kDesktop, "TImportSelectFile.ImportUsing0", "", kKeeps}, {kDesktop, "TImportSelectFile.ImportUsing1", "", kKeeps},
    {kDesktop, "TImportSelectFile.ImportUsing2", "", kKeeps},
    {kDesktop, "TExportOutputForm.OKButton", "an export file of the chosen name", kFileChosen},
    {kDesktop, "TProgressForm.CancelButton", "", kKeeps},
    {kDesktop, "TSetAllValuesTo.OK", "the field's value in every record of the range (asked, naming how many)", kAsks},
    {kDesktop, "EditCategories.Delete", "a category (asked, naming it)", kAsks},
    {kDesktop, "command line: -import into an existing file", "the output file (OVERWRITE, else asked)", kFileChosen},
    // ---- CVForms: the main window's menus and tool bar (the forms designer's tests hold them) ----
    {kForms, "Open1", "", kKeeps},
    {kForms, "Save1", "the forms file (another program's change: File Changed asked)", kSaveQuestion},
    {kForms, "Close1", "unsaved forms", kSaveQuestion},
    {kForms, "PreferencesMenuItem", "settings", kOnOk},
    {kForms, "Exit1", "unsaved forms", kSaveQuestion},
    {kForms, "NewForm", "", kKeeps},
    {kForms, "OpenForm", "", kKeeps},
    {kForms, "CreateCopy", "", kOnOk},
    {kForms, "DeleteFormMenu", "a form", kAsks},
    {kForms, "FormCreationWizard1", "", kOnOk},
    {kForms, "ShowFormBrowser", "", kKeeps}, {kForms, "SelectItem1", "", kKeeps},
    {kForms, "ShowPreviewSettings", "", kKeeps}, {kForms, "ShowDetailsPanel", "", kKeeps},
    {kForms, "Cut1", "a form item (kept on the clipboard; Paste puts it back; unsaved until Save)", kSaveQuestion},
    {kForms, "Copy1", "", kKeeps}, {kForms, "Paste1", "", kKeeps},
    {kForms, "HelpItem", "", kKeeps}, {kForms, "About1", "", kKeeps},
    {kForms, "DeleteButton", "a form item", kAsks},
    // The item palette: each adds an item of its kind to the form.
    {kForms, "ButtonButton", "", kKeeps}, {kForms, "CheckboxButton", "", kKeeps}, {kForms, "FieldButton", "", kKeeps},
    {kForms, "ImageButton", "", kKeeps}, {kForms, "LabelButton", "", kKeeps}, {kForms, "ListButton", "", kKeeps},
    {kForms, "PopupButton", "", kKeeps}, {kForms, "TabButton", "", kKeeps}, {kForms, "ShapeButton", "", kKeeps},
    {kForms, "PictureButton", "", kKeeps},
    {kForms, "TEditForm.Delete key", "a form item", kAsks},
    // ---- CVForms: its other windows and dialogs (formsdesigner/tests/forms_windows_test.cpp walks them) ----
    // The design window: the items drawn on the form (a click selects them) and its window menu.
    {kForms, "TEditForm.OKButton", "", kKeeps}, {kForms, "TEditForm.CancelButton", "", kKeeps},
    {kForms, "TEditForm.DetailsButton", "", kKeeps}, {kForms, "TEditForm.NewButton", "", kKeeps},
    {kForms, "TEditForm.Checkbox", "", kKeeps},
    {kForms, "TEditForm.Restore", "", kKeeps}, {kForms, "TEditForm.Move", "", kKeeps},
    {kForms, "TEditForm.Size", "", kKeeps}, {kForms, "TEditForm.Minimize", "", kKeeps},
    {kForms, "TEditForm.Maximize", "", kKeeps}, {kForms, "TEditForm.Stay on Top", "", kKeeps},
    {kForms, "TEditForm.Close", "", kKeeps},  // the window only: the form stays in the forms file
    // The property panel: each edit is one setting of the shown form or item, unsaved until Save (closing
    // asks) and set back by the same control; the choosers change it only on their own OK.
    {kForms, "TDetailsForm.PalmNewRecordCheck", "", kKeeps}, {kForms, "TDetailsForm.PalmEditRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.PPCNewRecordCheck", "", kKeeps}, {kForms, "TDetailsForm.PPCEditRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.DesktopNewRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.DesktopEditRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.SmartphoneNewRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.SmartphoneEditRecordCheck", "", kKeeps},
    {kForms, "TDetailsForm.OKButtonCheck", "", kKeeps}, {kForms, "TDetailsForm.CancelButtonCheck", "", kKeeps},
    {kForms, "TDetailsForm.DetailsButtonCheck", "", kKeeps}, {kForms, "TDetailsForm.NewButtonCheck", "", kKeeps},
    {kForms, "TDetailsForm.ActiveCheckbox", "", kKeeps}, {kForms, "TDetailsForm.Editable", "", kKeeps},
    {kForms, "TDetailsForm.UnderlineCheck", "", kKeeps}, {kForms, "TDetailsForm.AutoShiftCheck", "", kKeeps},
    {kForms, "TDetailsForm.ScrollBarCheck", "", kKeeps}, {kForms, "TDetailsForm.ScaleToFit", "", kKeeps},
    {kForms, "TDetailsForm.Field Name", "", kKeeps}, {kForms, "TDetailsForm.Field Value", "", kKeeps},
    {kForms, "TDetailsForm.Other..", "", kKeeps}, {kForms, "TDetailsForm.Other", "", kKeeps},
    {kForms, "TDetailsForm.FormColorButton", "the form's colour (on the colour chooser's OK)", kOnOk},
    {kForms, "TDetailsForm.TextColorButton", "the item's text colour (on the colour chooser's OK)", kOnOk},
    {kForms, "TDetailsForm.BackgroundColorButton", "the item's background colour (on the colour chooser's OK)", kOnOk},
    {kForms, "TDetailsForm.BrowseImageButton", "the picture's path (on the file dialog's OK)", kOnOk},
    {kForms, "TDetailsForm.BrowseDatabase1", "the first action's database (on the picker's OK)", kOnOk},
    {kForms, "TDetailsForm.BrowseDatabase2", "the second action's database (on the picker's OK)", kOnOk},
    // The tool windows.
    {kForms, "TFormBrowser.OpenButton", "", kKeeps}, {kForms, "TFormBrowser.NewButton", "", kKeeps},
    {kForms, "TFormBrowser.DeleteButton", "a form with its items (asked, naming the form and how many items)", kAsks},
    {kForms, "TFormBrowser.MoveFormUp", "", kKeeps}, {kForms, "TFormBrowser.MoveFormDown", "", kKeeps},
    {kForms, "TSelectItemForm.MoveFormUp", "", kKeeps}, {kForms, "TSelectItemForm.MoveFormDown", "", kKeeps},
    {kForms, "TPlatformPreviewSettings.UseScaling", "", kKeeps},
    {kForms, "TDeviceResolutionHints.OKButton", "", kKeeps},
    // The dialogs of the commands.
    {kForms, "TEditStart.Edit and Create Forms Manually", "", kKeeps},
    {kForms, "TEditStart.Create new set of forms using Forms Wizard", "", kKeeps},
    {kForms, "TEditStart.DoNotShow", "", kKeeps},
    {kForms, "TEditStart.OKButton", "the welcome setting (as the dialog shows it)", kOnOk},
    {kForms, "TSelectForm.OKButton", "", kKeeps}, {kForms, "TSelectForm.CancelButton", "", kKeeps},
    {kForms, "TSelectForm.NewButton", "", kKeeps},
    {kForms, "TCopyNameForm.Current Database", "", kKeeps}, {kForms, "TCopyNameForm.Other Database", "", kKeeps},
    {kForms, "TCopyNameForm.SelectButton", "", kKeeps},
    {kForms, "TCopyNameForm.OKButton", "", kKeeps},  // adds a copy; another database's damaged forms file is left alone
    {kForms, "TCopyNameForm.CancelButton", "", kKeeps},
    {kForms, "TPreferencesForm.ShowGridLines", "", kKeeps}, {kForms, "TPreferencesForm.SnapToGrid", "", kKeeps},
    {kForms, "TPreferencesForm.OKButton", "settings", kOnOk}, {kForms, "TPreferencesForm.CancelButton", "", kKeeps},
    {kForms, "TAboutBox.OKButton", "", kKeeps},
    // Install: the copy of the same forms file waiting in the users' folders is replaced by the one just saved.
    {kForms, "TInstallForm.OK", "", kKeeps}, {kForms, "TInstallForm.Cancel", "", kKeeps},
    {kForms, "TPDBSelectForm.Button1", "", kKeeps},  // Manage Users (its own dialog)
    {kForms, "TPDBSelectForm.BrowseFileButton", "", kKeeps}, {kForms, "TPDBSelectForm.SelectPDBButton", "", kKeeps},
    {kForms, "TPDBSelectForm.CancelButton", "", kKeeps},
    {kForms, "TManageCustomUsers.NewUser", "", kKeeps}, {kForms, "TManageCustomUsers.Browse", "", kKeeps},
    {kForms, "TManageCustomUsers.DeleteUser", "a handheld user's settings (asked, naming the user)", kAsks},
    {kForms, "TManageCustomUsers.OK", "the shown user's settings (as the dialog shows them)", kOnOk},
    // The form creation wizard: the pages choose; the last Next adds forms and removes none.
    {kForms, "TFormWizardBegin.ByViewButton", "", kKeeps}, {kForms, "TFormWizardBegin.ByHandButton", "", kKeeps},
    {kForms, "TFormWizardBegin.NextButton", "", kKeeps}, {kForms, "TFormWizardBegin.CancelButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.AddButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.RemoveButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.SelectAllButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.SelectNoneButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.PreviousButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.NextButton", "", kKeeps},
    {kForms, "TCreateFormWizardSelectFields.CancelButton", "", kKeeps},
    {kForms, "TCreateFormWizardFieldOrder.UpButton", "", kKeeps},
    {kForms, "TCreateFormWizardFieldOrder.DownButton", "", kKeeps},
    {kForms, "TCreateFormWizardFieldOrder.PreviousButton", "", kKeeps},
    {kForms, "TCreateFormWizardFieldOrder.NextButton", "", kKeeps},
    {kForms, "TCreateFormWizardFieldOrder.CancelButton", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.Edit Record Screen", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.Tabbed Pages", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.ColorButton", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.OKButtonCheck", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.CancelButtonCheck", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.DetailsButtonCheck", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.NewButtonCheck", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.PreviousButton", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.NextButton", "", kKeeps},
    {kForms, "TCreateFormWizardOptions.CancelButton", "", kKeeps},
    // ---- CorvalinSP: the record list's menu ----
    {kHandheld, "New Record", "", kKeeps},
    {kHandheld, "Infrared", "", kKeeps},
    {kHandheld, "Receive Data", "a database of the same name (Replace? asked, naming the stored file)", kAsks},
    {kHandheld, "Within Filter", "records", kAsks},
    {kHandheld, "Outside Filter", "records", kAsks},
    {kHandheld, "All Records", "records", kAsks},
    {kHandheld, "Reports", "", kKeeps},
    {kHandheld, "Find", "", kKeeps},
    {kHandheld, "Find Again", "", kKeeps},
    {kHandheld, "Sort", "the sort settings", kOnOk},
    {kHandheld, "Filter", "the filter settings", kOnOk},
    {kHandheld, "Preferences", "settings", kOnOk},
    {kHandheld, "Save", "the database file (File Changed asked)", kSaveQuestion},
    {kHandheld, "Close", "unsaved changes", kSaveQuestion},
    {kHandheld, "Edit Views ", "views (Delete asks)", kAsks},
    {kHandheld, "Views menu: a view", "", kKeeps},
    // ---- CorvalinSP: the database list's menu ----
    {kHandheld, "Categories menu: a category", "", kKeeps},
    {kHandheld, "Open", "", kKeeps},
    {kHandheld, "Info", "", kKeeps},
    {kHandheld, "Delete", "the database file (asked)", kAsks},
    {kHandheld, "Refresh", "", kKeeps},
    {kHandheld, "Exit", "unsaved changes", kSaveQuestion},
    // ---- CorvalinSP: its inner screens, named "<screen class>.<soft key, menu entry or control>" (the
    // composition test's everyInnerScreenControlHasARow walks them from the record list, the database
    // list and the form view) ----
    {kHandheld, "EditRecordDialog.Done", "the record's values (as edited)", kOnOk},
    {kHandheld, "EditRecordDialog.Cancel", "", kKeeps},
    {kHandheld, "EditRecordDialog.Delete Record", "the record (asked, naming it as the list shows it; its linked records asked apart)", kAsks},
    {kHandheld, "EditRecordDialog.New Record", "", kKeeps},
    {kHandheld, "EditRecordDialog.Popup", "", kKeeps},
    {kHandheld, "EditRecordDialog.Increase Width", "", kKeeps},
    {kHandheld, "EditRecordDialog.Decrease Width", "", kKeeps},
    {kHandheld, "EditRecordDialog.Encrypt Record", "", kKeeps},
    {kHandheld, "EditRecordDialog.Beam Record", "", kKeeps},
    {kHandheld, "EditRecordDialog.Record Details", "", kKeeps},
    {kHandheld, "EditRecordDialog.1011", "", kKeeps},  // a row's button: the popup chooser, the picture, the linked record
    {kHandheld, "EditRecordDialog.2604", "", kKeeps},  // a Check-Box field's row (2600 + its row): applied on Done
    {kHandheld, "EditRecordDialog.Check", "", kKeeps},
    {kHandheld, "FormViewDialog.Done", "the record's values (as edited)", kOnOk},
    {kHandheld, "FormViewDialog.Cancel", "", kKeeps},
    {kHandheld, "FormViewDialog.Delete Record", "the record (asked, naming it as the list shows it; its linked records asked apart)", kAsks},
    {kHandheld, "FormViewDialog.New Record", "", kKeeps},
    {kHandheld, "FormViewDialog.Popup", "", kKeeps},
    {kHandheld, "FormViewDialog.Increase Width", "", kKeeps},
    {kHandheld, "FormViewDialog.Decrease Width", "", kKeeps},
    {kHandheld, "FormViewDialog.Encrypt Record", "", kKeeps},
    {kHandheld, "FormViewDialog.Beam Record", "", kKeeps},
    {kHandheld, "FormViewDialog.Record Details", "", kKeeps},
    {kHandheld, "RecordDetailDialog.Done", "the record's category, alarm and privacy (as shown)", kOnOk},
    {kHandheld, "RecordDetailDialog.Finish", "", kKeeps},
    {kHandheld, "RecordDetailDialog.1049", "", kKeeps},
    {kHandheld, "RecordDetailDialog.Check", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Done", "the popup list as edited", kOnOk},
    {kHandheld, "FieldPopupDialog.Cancel", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Delete", "a popup item (asked, naming it and how many records hold it)", kAsks},
    {kHandheld, "FieldPopupDialog.New", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Rename", "a popup item's text (on its screen's Done)", kOnOk},
    {kHandheld, "FieldPopupDialog.Move Up", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Move Down", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Demote", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Promote", "", kKeeps},
    {kHandheld, "FieldPopupDialog.Back Level", "", kKeeps},
    {kHandheld, "PopupValueDialog.Done", "", kKeeps},
    {kHandheld, "PopupValueDialog.Finish", "", kKeeps},
    {kHandheld, "TextEditDialog.Done", "the text (as edited)", kOnOk},
    {kHandheld, "TextEditDialog.Popup", "", kKeeps},
    {kHandheld, "TextEditDialog.Cancel", "", kKeeps},
    {kHandheld, "ViewImageDialog.Done", "", kKeeps},
    {kHandheld, "ChooseDateDialog.Done", "", kKeeps},
    {kHandheld, "ChooseDateDialog.Check", "", kKeeps},
    {kHandheld, "ChooseDateDialog.January", "", kKeeps},
    {kHandheld, "ChooseDateDialog.February", "", kKeeps},
    {kHandheld, "ChooseDateDialog.March", "", kKeeps},
    {kHandheld, "ChooseDateDialog.April", "", kKeeps},
    {kHandheld, "ChooseDateDialog.May", "", kKeeps},
    {kHandheld, "ChooseDateDialog.June", "", kKeeps},
    {kHandheld, "ChooseDateDialog.July", "", kKeeps},
    {kHandheld, "ChooseDateDialog.August", "", kKeeps},
    {kHandheld, "ChooseDateDialog.September", "", kKeeps},
    {kHandheld, "ChooseDateDialog.October", "", kKeeps},
    {kHandheld, "ChooseDateDialog.November", "", kKeeps},
    {kHandheld, "ChooseDateDialog.December", "", kKeeps},
    {kHandheld, "CalendarDialog.Done", "", kKeeps},
    {kHandheld, "CalendarDialog.Finish", "", kKeeps},
    {kHandheld, "CalendarDialog.January", "", kKeeps},
    {kHandheld, "CalendarDialog.February", "", kKeeps},
    {kHandheld, "CalendarDialog.March", "", kKeeps},
    {kHandheld, "CalendarDialog.April", "", kKeeps},
    {kHandheld, "CalendarDialog.May", "", kKeeps},
    {kHandheld, "CalendarDialog.June", "", kKeeps},
    {kHandheld, "CalendarDialog.July", "", kKeeps},
    {kHandheld, "CalendarDialog.August", "", kKeeps},
    {kHandheld, "CalendarDialog.September", "", kKeeps},
    {kHandheld, "CalendarDialog.October", "", kKeeps},
    {kHandheld, "CalendarDialog.November", "", kKeeps},
    {kHandheld, "CalendarDialog.December", "", kKeeps},
    {kHandheld, "EditViewsDialog.Done", "", kKeeps},
    {kHandheld, "EditViewsDialog.New", "", kKeeps},
    {kHandheld, "EditViewsDialog.Edit", "", kKeeps},
    {kHandheld, "EditViewsDialog.Copy", "", kKeeps},
    {kHandheld, "EditViewsDialog.Delete", "a view (asked, naming it)", kAsks},
    {kHandheld, "EditViewDialog.Done", "the view's settings", kOnOk},
    {kHandheld, "EditViewDialog.Fields", "", kKeeps},
    {kHandheld, "EditViewDialog.Sort", "", kKeeps},
    {kHandheld, "EditViewDialog.Filter", "", kKeeps},
    {kHandheld, "EditViewDialog.Cancel", "", kKeeps},
    {kHandheld, "FieldsSetupDialog.Done", "the view's columns", kOnOk},
    {kHandheld, "FieldsSetupDialog.Move Up", "", kKeeps},
    {kHandheld, "FieldsSetupDialog.Move Down", "", kKeeps},
    {kHandheld, "FieldsSetupDialog.Cancel", "", kKeeps},
    {kHandheld, "SortDialog.Done", "the sort settings", kOnOk},
    {kHandheld, "SortDialog.Finish", "", kKeeps},
    {kHandheld, "FilterDialog.Done", "the filter settings", kOnOk},
    {kHandheld, "FilterDialog.Disable", "the filter (its rows turned off, their values kept)", kOnOk},
    {kHandheld, "FilterDialog.Cancel", "", kKeeps},
    // A row's "(", "Filter n", "NOT", ")" and value boxes, its value button and the AND and OR between rows:
    // the dialog's own state, applied on Done.
    {kHandheld, "FilterDialog.123", "", kKeeps}, {kHandheld, "FilterDialog.124", "", kKeeps},
    {kHandheld, "FilterDialog.149", "", kKeeps}, {kHandheld, "FilterDialog.150", "", kKeeps},
    {kHandheld, "FilterDialog.151", "", kKeeps}, {kHandheld, "FilterDialog.152", "", kKeeps},
    {kHandheld, "FilterDialog.165", "", kKeeps}, {kHandheld, "FilterDialog.166", "", kKeeps},
    {kHandheld, "FilterDialog.167", "", kKeeps}, {kHandheld, "FilterDialog.168", "", kKeeps},
    {kHandheld, "FilterDialog.187", "", kKeeps}, {kHandheld, "FilterDialog.188", "", kKeeps},
    {kHandheld, "FilterDialog.189", "", kKeeps}, {kHandheld, "FilterDialog.190", "", kKeeps},
    {kHandheld, "FilterDialog.191", "", kKeeps}, {kHandheld, "FilterDialog.192", "", kKeeps},
    {kHandheld, "FilterDialog.205", "", kKeeps}, {kHandheld, "FilterDialog.206", "", kKeeps},
    {kHandheld, "FilterDialog.207", "", kKeeps}, {kHandheld, "FilterDialog.208", "", kKeeps},
    {kHandheld, "FilterDialog.209", "", kKeeps}, {kHandheld, "FilterDialog.210", "", kKeeps},
    {kHandheld, "FilterDialog.211", "", kKeeps}, {kHandheld, "FilterDialog.212", "", kKeeps},
    {kHandheld, "FilterDialog.213", "", kKeeps}, {kHandheld, "FilterDialog.214", "", kKeeps},
    {kHandheld, "FilterDialog.215", "", kKeeps}, {kHandheld, "FilterDialog.216", "", kKeeps},
    {kHandheld, "FilterDialog.217", "", kKeeps}, {kHandheld, "FilterDialog.218", "", kKeeps},
    {kHandheld, "FilterDialog.219", "", kKeeps}, {kHandheld, "FilterDialog.220", "", kKeeps},
    {kHandheld, "FilterDialog.221", "", kKeeps}, {kHandheld, "FilterDialog.222", "", kKeeps},
    {kHandheld, "FilterDialog.223", "", kKeeps}, {kHandheld, "FilterDialog.224", "", kKeeps},
    {kHandheld, "FilterDialog.225", "", kKeeps}, {kHandheld, "FilterDialog.226", "", kKeeps},
    {kHandheld, "FilterDialog.227", "", kKeeps}, {kHandheld, "FilterDialog.228", "", kKeeps},
    {kHandheld, "FilterDialog.229", "", kKeeps}, {kHandheld, "FilterDialog.230", "", kKeeps},
    {kHandheld, "FilterDialog.231", "", kKeeps}, {kHandheld, "FilterDialog.232", "", kKeeps},
    {kHandheld, "FilterDialog.233", "", kKeeps}, {kHandheld, "FilterDialog.234", "", kKeeps},
    {kHandheld, "SearchDialog.Find", "", kKeeps},
    {kHandheld, "SearchDialog.Cancel", "", kKeeps},
    {kHandheld, "RunReportDialog.Done", "", kKeeps},
    {kHandheld, "RunReportDialog.Finish", "", kKeeps},
    {kHandheld, "ReportResultsDialog.Done", "", kKeeps},
    {kHandheld, "PreferencesDialog.Done", "settings", kOnOk},
    {kHandheld, "PreferencesDialog.Finish", "", kKeeps},
    {kHandheld, "PreferencesDialog.1064", "", kKeeps},
    {kHandheld, "PreferencesDialog.1066", "", kKeeps},
    {kHandheld, "PreferencesDialog.1088", "", kKeeps},
    {kHandheld, "PreferencesDialog.1089", "", kKeeps},
    {kHandheld, "SaveAsDialog.Done", "a text file of the name typed (Replace? asked, naming it)", kFileChosen},
    {kHandheld, "SaveAsDialog.Finish", "", kKeeps},
    {kHandheld, "SaveAsDialog.1093", "", kKeeps},
    {kHandheld, "ReceiveDataDialog.Receive in Corvalin", "a database of the same name (Replace? asked, naming the stored file)", kAsks},
    {kHandheld, "ReceiveDataDialog.Finish", "", kKeeps},
    {kHandheld, "FormsFileConflictDialog.1171", "the stored file (the screen is the question: Ignore has the focus, Back ignores)", kAsks},  // Overwrite
    {kHandheld, "FormsFileConflictDialog.1172", "the stored file (synchronised with the received one; asked as Overwrite is)", kAsks},  // Sync
    {kHandheld, "FormsFileConflictDialog.1061", "", kKeeps},  // Ignore
    {kHandheld, "FormsFileConflictDialog.1173", "", kKeeps},
    {kHandheld, "PasswordDialog.OK", "", kKeeps},
    {kHandheld, "PasswordDialog.Cancel", "", kKeeps},
    {kHandheld, "PasswordDialog.1176", "", kKeeps},
    {kHandheld, "AboutDialog.Done", "", kKeeps},
    {kHandheld, "DatabaseInfoDialog.Done", "", kKeeps},
    {kHandheld, "SelectDatabaseDialog.Finish", "", kKeeps},
    {kHandheld, "SelectDatabaseDialog.All", "", kKeeps},
    {kHandheld, "SelectDatabaseDialog.Unfiled", "", kKeeps},
    {kHandheld, "AlarmReminderDialog.Dismiss", "", kKeeps},
    {kHandheld, "AlarmReminderDialog.Snooze", "", kKeeps},
    {kHandheld, "AlarmReminderDialog.Goto Record", "", kKeeps},
    // ---- cvlcondcfg and CVLSync: the sync settings dialogs (their walk is conduitconfig_test's) ----
    {kSync, "TidewellOptionsDialog.ctl1026", "", kKeeps},  // Add...
    {kSync, "TidewellOptionsDialog.ctl1027", "a database's entry of the list (asked, naming it; written on OK)", kAsks},
    {kSync, "TidewellOptionsDialog.ctl1003", "", kKeeps},  // Sync options... (its own dialog)
    {kSync, "TidewellOptionsDialog.ctl1030", "", kKeeps},  // Users... (its own dialog)
    {kSync, "TidewellOptionsDialog.ctl1001", "", kKeeps},  // Sync data with ODBC/Access
    {kSync, "TidewellOptionsDialog.ctl1002", "", kKeeps},  // Configure ODBC/Access Sync... (the exchange tool)
    {kSync, "TidewellOptionsDialog.IDOK", "the settings file (the list as the dialog shows it)", kSaveQuestion},
    {kSync, "TidewellOptionsDialog.IDCANCEL", "", kKeeps},
    {kSync, "SyncOptionsDialog.ctl1004", "", kKeeps},
    {kSync, "SyncOptionsDialog.ctl1005", "what the next sync overwrites on the handheld (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.ctl1006", "what the next sync overwrites on the desktop (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.ctl1007", "", kKeeps},
    {kSync, "SyncOptionsDialog.ctl1014", "what the next sync overwrites on the handheld (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.ctl1015", "what the next sync overwrites on the desktop (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.ctl1012", "desktop records after the next sync (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.ctl1013", "handheld records after the next sync (a setting, applied on OK)", kOnOk},
    {kSync, "SyncOptionsDialog.IDOK", "the database's sync settings (in memory; written by the list's OK)", kOnOk},
    {kSync, "SyncOptionsDialog.IDCANCEL", "", kKeeps},
    {kSync, "SelectUsersDialog.ctl1033", "", kKeeps}, {kSync, "SelectUsersDialog.ctl1034", "", kKeeps},
    {kSync, "SelectUsersDialog.ctl1035", "", kKeeps},
    {kSync, "SelectUsersDialog.ctl1038", "", kKeeps},  // a user into the selected list
    {kSync, "SelectUsersDialog.ctl1039", "a user of the selected list (back to the available ones; applied on OK)", kOnOk},
    {kSync, "SelectUsersDialog.ctl1018", "", kKeeps},
    {kSync, "SelectUsersDialog.IDOK", "the database's users (in memory; written by the list's OK)", kOnOk},
    {kSync, "SelectUsersDialog.IDCANCEL", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1021", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1016", "", kKeeps}, {kSync, "ActiveSyncSettingsDialog.ctl1017", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1018", "", kKeeps}, {kSync, "ActiveSyncSettingsDialog.ctl1028", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1029", "", kKeeps}, {kSync, "ActiveSyncSettingsDialog.ctl1030", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1009", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1011", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1040", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1008", "", kKeeps},
    {kSync, "ActiveSyncSettingsDialog.ctl1012", "", kKeeps},  // Tidewell (the database list's dialog)
    {kSync, "ActiveSyncSettingsDialog.IDOK", "the sync settings (applied on OK)", kOnOk},
    {kSync, "ActiveSyncSettingsDialog.IDCANCEL", "", kKeeps},
    // CVLSync's progress window (cvlsync_test walks it).
    {kSync, "SyncProgressDialog.ctl1008", "", kKeeps},  // Always close dialog when sync done
    {kSync, "SyncProgressDialog.ctl1004", "", kKeeps},  // Show Log
    {kSync, "SyncProgressDialog.ctl1010", "the sync settings (their dialog applies them on OK)", kOnOk},
    {kSync, "SyncProgressDialog.IDCANCEL", "", kKeeps},  // Cancel sync: the databases not reached stay as they were
    {kSync, "SyncProgressDialog.IDOK", "", kKeeps},
    // ---- cvxodbc: the main window's menus and its pages (exchange_ui_test walks them) ----
    {kExchange, "main.32777", "a settings file of the chosen name", kFileChosen},  // Save Configuration
    {kExchange, "main.32775", "", kKeeps},  // Load Configuration (into the page)
    {kExchange, "main.32771", "", kKeeps},  // Exit
    {kExchange, "main.32774", "", kKeeps}, {kExchange, "main.32780", "", kKeeps}, {kExchange, "main.32779", "", kKeeps},
    {kExchange, "main.32772", "", kKeeps}, {kExchange, "main.32773", "", kKeeps},
    {kExchange, "ConversionTypePage.1034", "", kKeeps}, {kExchange, "ConversionTypePage.1035", "", kKeeps},
    {kExchange, "ConversionTypePage.1096", "", kKeeps}, {kExchange, "ConversionTypePage.1037", "", kKeeps},
    {kExchange, "ConversionTypePage.2", "", kKeeps},
    {kExchange, "ExportPage.1001", "", kKeeps}, {kExchange, "ExportPage.1087", "", kKeeps},
    {kExchange, "ExportPage.1002", "", kKeeps}, {kExchange, "ExportPage.1039", "", kKeeps},
    {kExchange, "ExportPage.1004", "", kKeeps}, {kExchange, "ExportPage.1006", "", kKeeps},
    {kExchange, "ExportPage.1023", "the destination table (Export Data asks, naming it)", kAsks},
    {kExchange, "ExportPage.1078", "the destination table's rows (Export Data asks, naming it)", kAsks},
    {kExchange, "ExportPage.1025", "", kKeeps},
    {kExchange, "ExportPage.1081", "", kKeeps}, {kExchange, "ExportPage.1082", "", kKeeps},
    {kExchange, "ExportPage.1071", "", kKeeps}, {kExchange, "ExportPage.1083", "", kKeeps},
    {kExchange, "ExportPage.1085", "", kKeeps},
    {kExchange, "ExportPage.1110", "the tool's options (applied on OK)", kOnOk},
    {kExchange, "ExportPage.2", "", kKeeps},
    {kExchange, "ExportPage.1012", "the destination table or its rows in the Delete modes (asked, naming it)", kAsks},
    {kExchange, "ImportPage.1065", "", kKeeps}, {kExchange, "ImportPage.1039", "", kKeeps},
    {kExchange, "ImportPage.1066", "", kKeeps}, {kExchange, "ImportPage.1006", "", kKeeps},
    {kExchange, "ImportPage.1086", "the import's filter (applied on OK)", kOnOk},
    {kExchange, "ImportPage.1016", "", kKeeps},
    {kExchange, "ImportPage.1038", "the Corvalin database (Import asks, naming it)", kAsks},
    {kExchange, "ImportPage.1078", "the Corvalin database's records (Import asks, naming it)", kAsks},
    {kExchange, "ImportPage.1025", "", kKeeps},
    {kExchange, "ImportPage.1055", "", kKeeps}, {kExchange, "ImportPage.1056", "", kKeeps},
    {kExchange, "ImportPage.1071", "", kKeeps}, {kExchange, "ImportPage.1057", "", kKeeps},
    {kExchange, "ImportPage.1049", "", kKeeps},
    {kExchange, "ImportPage.1110", "the tool's options (applied on OK)", kOnOk},
    {kExchange, "ImportPage.2", "", kKeeps},
    {kExchange, "ImportPage.1054", "the Corvalin database or its records in the Delete modes (asked, naming it)", kAsks},
    {kExchange, "MergePage.1001", "", kKeeps}, {kExchange, "MergePage.1087", "", kKeeps},
    {kExchange, "MergePage.1002", "", kKeeps}, {kExchange, "MergePage.1039", "", kKeeps},
    {kExchange, "MergePage.1004", "", kKeeps}, {kExchange, "MergePage.1006", "", kKeeps},
    {kExchange, "MergePage.1086", "the merge's filter (applied on OK)", kOnOk},
    {kExchange, "MergePage.1102", "", kKeeps}, {kExchange, "MergePage.1103", "", kKeeps},
    {kExchange, "MergePage.1071", "", kKeeps}, {kExchange, "MergePage.1104", "", kKeeps},
    {kExchange, "MergePage.1085", "", kKeeps},
    {kExchange, "MergePage.1110", "the tool's options (applied on OK)", kOnOk},
    {kExchange, "MergePage.2", "", kKeeps},
    {kExchange, "MergePage.1100", "records and rows deleted or changed on the other side (asked, naming both)", kAsks},
    // ---- the ODBC driver's dialogs (cvlodbcinst and the ODBC administrator; setup_dialogs_test walks them) ----
    {kOdbcSetup, "DataSourceSetupDialog.button3", "", kKeeps},  // Browse... (the path)
    {kOdbcSetup, "DataSourceSetupDialog.button4", "", kKeeps},  // Browse... (the file)
    {kOdbcSetup, "DataSourceSetupDialog.button1",
     "the data source's settings (as the dialog shows them: values left alone are written as they were)", kOnOk},
    {kOdbcSetup, "DataSourceSetupDialog.button2", "", kKeeps},
    {kOdbcSetup, "DatabasePasswordDialog.button1", "", kKeeps},  // OK: the password typed, for this connection
    {kOdbcSetup, "DatabasePasswordDialog.button2", "", kKeeps},
};
// clang-format on

// The row of an action of a program; null when it has none.
inline const Action* Find(Program program, const std::string& name) {
  for (const Action& a : kInventory)
    if (a.program == program && name == a.name) return &a;
  return nullptr;
}

}  // namespace corvalin::destroying_actions
