// The windows around the forms designer's main window: the design windows (one per form being
// edited), the four tool windows that live for the whole run (property panel, form browser, item list,
// device preview settings) and the dialogs the main window runs (welcome, wizard, form chooser, copy
// dialog, preferences). The main window reaches each of them through these seams; until the real
// windows are built, the placeholders below keep the program whole and let tests watch the calls.
#pragma once

#include <QColor>
#include <QMdiSubWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QLabel;

namespace corvalin {

struct FormRecord;

namespace designer {

class TFormsForm;

// A design window: an MDI child of the main window showing one form record of the forms file. It
// tells the main window when it is activated (through the MDI area) and when it closes.
class DesignWindow : public QMdiSubWindow {
  Q_OBJECT

 public:
  explicit DesignWindow(TFormsForm& owner);
  ~DesignWindow() override;
  TFormsForm& Owner() { return owner_; }

  // The form index this window shows (-1: none yet).
  int FormIndex() const { return formIndex_; }
  // The selected item (-1: the form itself).
  int SelectedItem() const { return selectedItem_; }

  // Loads form n of the forms file and selects the form itself.
  virtual void LoadForm(int n);
  // The form's index changed because forms before it were deleted or moved; the window keeps its form.
  virtual void SetFormIndex(int n) { formIndex_ = n; }
  // Place mode for one item type (the palette buttons).
  virtual void EnterPlaceMode(int itemType);
  // Deletes the selected item (with its question); cuts, copies and pastes the item.
  virtual void DeleteSelectedItem();
  virtual void CutItem();
  virtual void CopyItem();
  virtual void PasteItem();
  // Redraws the form (after the grid settings changed).
  virtual void Redraw();
  // The property panel shows this window's selection: the selected item, or the form itself.
  virtual void ShowSelectionDetails();

  // The calls made by the main window, in order (for tests): "place 3", "delete", "cut", ...
  QStringList calls;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // For a window that shows the form in a widget of its own (no placeholder label).
  DesignWindow(TFormsForm& owner, bool placeholder);
  void SetSelectedItem(int item) { selectedItem_ = item; }
  void SetFormIndexOnly(int n) { formIndex_ = n; }

 private:
  TFormsForm& owner_;
  int formIndex_ = -1;
  int selectedItem_ = -1;
  QLabel* label_ = nullptr;
};

// The tool windows of the run.
class FormsToolWindows {
 public:
  virtual ~FormsToolWindows() = default;
  // Property panel: the form (item -1) or one of its items; empty panel.
  virtual void ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex) = 0;
  virtual void ClearPanel() = 0;
  // The design window whose form or item the panel shows (null: none).
  virtual DesignWindow* PanelWindow() const = 0;
  // The shown item's position and size changed (a drag): the panel's layout values follow.
  virtual void RefreshLayoutValues() {}
  // The panel's own window, which the user may close and show again.
  virtual void SetDetailsVisible(bool) {}
  virtual bool DetailsVisible() const { return true; }
  // Form browser.
  virtual void RefreshBrowser() = 0;
  virtual void SetBrowserVisible(bool visible) = 0;
  virtual bool BrowserVisible() const = 0;
  // Item list (TSelectItemForm): the design window whose items it lists (null: none).
  virtual void SetItemListWindow(DesignWindow* window) = 0;
  virtual DesignWindow* ItemListWindow() const = 0;
  virtual void SetItemListVisible(bool visible) = 0;
  virtual bool ItemListVisible() const = 0;
  // Device preview settings (TPlatformPreviewSettings): the design window it follows (null: none).
  virtual void SetPreviewWindow(DesignWindow* window) = 0;
  virtual DesignWindow* PreviewWindow() const = 0;
  virtual void SetPreviewVisible(bool visible) = 0;
  virtual bool PreviewVisible() const = 0;
};

// The colour dialog of the property panel and the wizard: true with the chosen colour, false when
// cancelled. Tests script it.
using ColourChooser = std::function<bool(QWidget* parent, QColor& colour)>;
ColourChooser QtColourChooser();

// What the copy dialog hands back.
struct CopyChoice {
  bool otherDatabase = false;
  QString databasePath;      // of the other database
  std::string databaseName;  // its header name (Windows-1252 bytes)
  QString formName;          // as typed
};

// The modal dialogs of the main window's commands.
class FormsDialogs {
 public:
  virtual ~FormsDialogs() = default;
  // The chooser's results.
  enum ChooseResult { kChooseCancel = 0, kChooseOk = 1, kChooseNew = 2 };
  // Welcome dialog (TEditStart): true when it ended with OK and the wizard was chosen.
  virtual bool RunWelcome() = 0;
  // Form creation wizard.
  virtual void RunWizard() = 0;
  // Form chooser (TSelectForm): kChooseOk with the chosen form index in *index, kChooseNew, or cancel.
  virtual int RunChooseForm(int* index) = 0;
  // Copy dialog (TCopyNameForm): true on OK with the choice filled in.
  virtual bool RunCopyForm(CopyChoice& choice) = 0;
  // Preferences (TPreferencesForm): true on OK.
  virtual bool RunPreferences() = 0;
};

// Stand-ins until the real windows exist: the tool windows keep only whether they are shown, the
// dialogs end at once with Cancel. Every call is noted in `calls`.
class PlaceholderToolWindows : public FormsToolWindows {
 public:
  void ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex) override;
  void ClearPanel() override {
    panelWindow = nullptr;
    calls << QStringLiteral("clear panel");
  }
  DesignWindow* PanelWindow() const override { return panelWindow; }
  void RefreshLayoutValues() override { ++layoutRefreshes; }
  void RefreshBrowser() override { calls << QStringLiteral("refresh browser"); }
  void SetBrowserVisible(bool visible) override;
  bool BrowserVisible() const override { return browser; }
  void SetItemListWindow(DesignWindow* window) override;
  DesignWindow* ItemListWindow() const override { return itemListWindow; }
  void SetItemListVisible(bool visible) override;
  bool ItemListVisible() const override { return itemList; }
  void SetPreviewWindow(DesignWindow* window) override;
  DesignWindow* PreviewWindow() const override { return previewWindow; }
  void SetPreviewVisible(bool visible) override;
  bool PreviewVisible() const override { return preview; }

  bool browser = false, itemList = false, preview = false;
  DesignWindow* itemListWindow = nullptr;
  DesignWindow* previewWindow = nullptr;
  DesignWindow* panelWindow = nullptr;
  int layoutRefreshes = 0;
  QStringList calls;
};

class PlaceholderDialogs : public FormsDialogs {
 public:
  bool RunWelcome() override;
  void RunWizard() override { calls << QStringLiteral("wizard"); }
  int RunChooseForm(int* index) override;
  bool RunCopyForm(CopyChoice& choice) override;
  bool RunPreferences() override;

  // Scripted answers (tests): the welcome asks for the wizard; the chooser's result and index; the copy
  // choice (OK when set); preferences OK.
  bool welcomeWizard = false;
  int chooseResult = kChooseCancel;
  int chooseIndex = -1;
  std::function<bool(CopyChoice&)> copyAnswer;
  bool preferencesOk = false;
  QStringList calls;
};

// Makes the design windows (the placeholder window until the design surface replaces it).
using DesignWindowFactory = std::function<DesignWindow*(TFormsForm& owner)>;

}  // namespace designer
}  // namespace corvalin
