// CVForms' main window TFormsForm "Corvalin Forms Desktop": an MDI frame that opens one database at a
// time, finds or prepares its forms data file, keeps one design window per form being edited, and
// saves the forms file whole (then offers it for installation to handheld users).
//
// The program state (database layout, forms file, paths, chosen form, design window list, settings,
// design scale) is one object, FormsProgram, which the tool windows receive. Everything outside the
// windows goes through the desktop's DesktopServices; the design and tool windows through the seams of
// forms_seams.h.
#pragma once

#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>

#include "desktop_state.h"
#include "forms_seams.h"

class QAction;
class QMdiArea;
class QMenu;
class QToolButton;

namespace corvalin {

class FormPDB;
struct DbInfoRecord;
struct DesktopServices;
struct FormItem;
class TInstallForm;

namespace designer {

struct FormsFileReading;

// Registry key and values of the designer (strings under HKEY_CURRENT_USER).
extern const char* const kFormsRegistryKey;      // "\Software\Brevik Software\Corvalin4"
extern const char* const kFormsGridRegistryKey;  // "\Software\Brevik Software\Corvalin4\Forms"
// The value under kFormsGridRegistryKey that keeps where the tool windows stand (the main window's
// saved state, base64), written when the main window closes.
extern const char* const kToolWindowPlaces;

// The application title and the main window's caption without a database.
extern const char* const kFormsTitle;  // "Corvalin Forms Desktop"

// A registry text read as a leading decimal number (text without digits gives 0); `fallback` when
// the value is missing or empty.
int ReadRegistryNumber(const char* key, const char* name, int fallback);

// The grid settings of the design windows.
struct GridSettings {
  bool showGridLines = true;
  int gridSize = 5;
  bool snapToGrid = false;
};

// The longest form name a form record keeps.
constexpr int kFormNameLength = 29;

// The program state, one object for the whole run.
struct FormsProgram {
  FormsProgram();
  ~FormsProgram();

  // Record 0 of the database (its layout, read from the file as it is opened; a new database's until
  // then): all the designer reads of the database besides its header name. Never saved.
  std::unique_ptr<DbInfoRecord> layout;
  std::unique_ptr<FormPDB> forms;
  QString databasePath;
  std::string databaseName;  // the header name (Windows-1252 bytes)
  QString formsPath;
  // The forms file when it was damaged as it was opened and only the forms that read well are held:
  // the next save asks first and keeps the damaged file under another name (empty otherwise).
  QString damagedFormsPath;
  // The form index passed between the chooser, the browser and the form commands (-1 none).
  int chosenForm = -1;
  // Design windows in opening order, and the entry activated last (-1 before any).
  QList<DesignWindow*> windows;
  int currentIndex = -1;
  GridSettings grid;
  float designScale = 2.0f;
  // The install reminder flag and the picker's selection (shared with the desktop's dialogs).
  DesktopState shared;
  // The item clipboard of the design windows (null: empty).
  std::unique_ptr<FormItem> itemClipboard;
  // The colour dialog (the property panel's and the wizard's).
  ColourChooser chooseColour = QtColourChooser();
  // Where the next design window goes on its first show, in the work area (moves by 40, 40 each time;
  // the tool windows stand beside the work area, so the first window goes to its top left).
  int nextWindowX = kFirstWindowX;
  int nextWindowY = kFirstWindowY;
  static constexpr int kFirstWindowX = 10;
  static constexpr int kFirstWindowY = 10;
  bool firstShow = true;
};

class TFormsForm : public QMainWindow {
  Q_OBJECT

 public:
  // FormCreate. The tool windows and dialogs are not owned; makeWindow makes each design window (null:
  // the placeholder window).
  TFormsForm(DesktopServices& services, FormsToolWindows& tools, FormsDialogs& dialogs,
             const QStringList& parameters, DesignWindowFactory makeWindow = nullptr);
  ~TFormsForm() override;

  FormsProgram& Program() { return program_; }
  DesktopServices& Services() { return services_; }
  FormsToolWindows& Tools() { return tools_; }
  QMdiArea* MdiArea() const { return mdi_; }

  // ---- Operations ----
  void FormShow();
  int OpenFromCommandLine();
  void OpenDatabase(const QString& path);
  int OpenFormsFile();
  // Prepares a new forms file of the database in forms (see designer_forms_file.h): 1 ok, 0 failed, and
  // then "Could not locate Forms Data File or create a new one." was said with the cause.
  int CreateFormsFile(FormPDB& forms, const std::string& databaseName, std::string& formsPath,
                      const std::string& databasePath);
  int CloseDatabase();
  // The forms file at path read damaged (or not at all): says what is wrong and, on the user's word,
  // opens the forms that read well or starts a new forms file, keeping the damaged one beside it. 1
  // with forms open, 0 without.
  int OpenDamagedFormsFile(const std::string& path, const FormsFileReading& reading);
  // A file in the forms file's place that cannot be used at all: says which and what is wrong and, on
  // the user's word, starts a new forms file, keeping the old one beside it (never a database file, a
  // device or a pipe, which are only named). 1 new file started; 0.
  int OpenUnusableFormsFile(const std::string& path, const QString& problem, bool leaveAlone);
  // Gives the file at path the name keptAs and starts a new forms file: 1; 0 after a message when it
  // could not be renamed (nothing changed).
  int StartNewFormsFileKeeping(const std::string& path, const std::string& keptAs, const QString& keptName);
  // A new, empty forms file of the database (nothing written until a save): 1, or 0 after its message.
  int StartNewFormsFile();
  // Before the first save over a damaged forms file: asks, then keeps the damaged file under another
  // name. False when the user says no or it cannot be kept (after the message).
  bool KeepDamagedFormsFile();
  void ChooseForm();
  // Brings every design window of form `index` to the front, or opens one (the chosen form := index).
  void ShowForm(int index);
  void OpenDesignWindow(int n);
  void CreateNewForm();
  void CopyFormHere(const QString& name);
  void CopyFormToDatabase(const QString& path, const std::string& databaseName, const QString& formName);
  void DeleteFormAt(int n);
  // Saves the forms file; 1 saved (and the install dialog offered), 0 failed after its message.
  int SaveForms();
  void InstallFormsFile();
  void LoadGridSettings();
  void ShowWelcome();
  void SetStatusText(const QString& text, int panel);
  void UpdateCommandState();
  // Forms a and b of the list changed places (the browser's moves): their windows keep their forms.
  void FormsSwapped(int a, int b);
  // A form name as the form record keeps it (Windows-1252): cut to 29 characters, the user told when
  // it was cut.
  std::string FittedFormName(const QString& name);
  // From the design windows.
  void DesignWindowActivated(DesignWindow* window);
  void DesignWindowClosed(DesignWindow* window);
  // The design window at the current index, or null.
  DesignWindow* CurrentWindow() const;

  // ---- Handlers ----
  void Open1Click();
  void Save1Click();
  void Close1Click();
  void PreferencesMenuItemClick();
  void Exit1Click();
  void NewFormClick();
  void OpenFormClick();
  void CreateCopyClick();
  void DeleteFormMenuClick();
  void FormCreationWizard1Click();
  void ShowFormBrowserClick();
  void SelectItem1Click();
  void ShowPreviewSettingsClick();
  // Closes or shows the property panel's window.
  void ShowDetailsPanelClick();
  void Cut1Click();
  void Copy1Click();
  void Paste1Click();
  void HelpItemClick();
  void About1Click();
  void PaletteClick(int itemType);
  void DeleteButtonClick();

  // Menu entries and tool buttons by objectName ("Open1", "ButtonButton", ...).
  QAction* Action(const QString& name) const;
  QToolButton* ToolButton(const QString& name) const;
  QLabel* StatusPanel(int panel) const { return panel == 0 ? status0_ : status1_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  // F1 in a modal dialog of the program (Preferences, the Form Creation Wizard, a message box): the
  // Help shortcut of the main window is blocked while such a dialog runs, so the key is taken here and
  // opens the help as Help > Index does.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  // The copy of the current window's form for another place: name, id, in use, no start flag.
  std::unique_ptr<FormRecord> CopyOfCurrentForm(const std::string& name, uint16_t id) const;
  // Keeps the windows' form indices in step after form n was removed from the list.
  void FormRemoved(int n);
  int Ask(const QString& text, const QString& caption, int buttons);
  void Message(const QString& text, const QString& caption);

  DesktopServices& services_;
  FormsToolWindows& tools_;
  FormsDialogs& dialogs_;
  QStringList parameters_;
  DesignWindowFactory makeWindow_;
  FormsProgram program_;
  QMdiArea* mdi_ = nullptr;
  TInstallForm* install_ = nullptr;
  QLabel* status0_ = nullptr;
  QLabel* status1_ = nullptr;
  std::map<QString, QAction*> actions_;
  std::map<QString, QToolButton*> buttons_;
  bool closing_ = false;
};

}  // namespace designer
}  // namespace corvalin
