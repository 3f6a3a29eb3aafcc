// TFormLoadForm, the designed-form record window: an MDI child of the main window that shows one record of
// a database window (TDBListView, its owner) through a form of the database's forms data file (FormPDB).
// The form's items sit at their designed places times the form's desktop scale, with the standard OK,
// Cancel, Details and New buttons the form asks for. Like the record editor it never holds a record of
// its own: it edits the owner's full-size record buffer and writes it with PutRecord.
//
// Item controls are plain widgets, each carrying its item's itemId as its "tag" property; Shapes are
// painted. Controls are registered in two pages: a form switch hides the controls of the active page and
// flips the page. Hidden controls are deleted only once control is back in the event loop, so a switch
// started from a control's own handler (a jump, New, Copy To New) never frees the control whose handler
// is running, however many switches that handler starts.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db_list_view.h"
#include "desktop_seams.h"
#include "record_window_base.h"
#include "record_window_steps.h"

class QLabel;
class QMdiSubWindow;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvalin {

class CorvalinPDB;
class FormPDB;
class TDatabaseListView;
struct FollowContext;
struct FormItem;
struct FormItemAction;
struct FormRecord;

// Whether the database's forms data file (attached to it) holds at least one form.
bool DatabaseHasForms(const CorvalinPDB* database);

class TFormLoadForm : public RecordWindowBase {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 100;
  // The window's client area before the first layout.
  static constexpr int kInitialSize = 360;

  // Navigation within the filter (action codes 5-8).
  enum Step { kFirstRecord, kLastRecord, kPreviousRecord, kNextRecord };

  // FormCreate runs here: the owner's record is loaded and the requested or start form laid out.
  // `neighbours` are the program's other parts, handed over by the part that makes record windows.
  TFormLoadForm(TDatabaseListView& main, TDBListView* owner, DesktopNeighbours& neighbours, QWidget* parent = nullptr);
  ~TFormLoadForm() override;
  TFormLoadForm(const TFormLoadForm&) = delete;
  TFormLoadForm& operator=(const TFormLoadForm&) = delete;

  // Puts the window into its MDI sub-window, centred, sized to the shown form, and shows it.
  void Open();

  // ---- RecordWindow ----
  bool IsDesignedForm() const override { return true; }
  void ShowRecord() override;
  void OKClick() override { CommitRecord(); }
  // OK with the closing step's options: the controls' values stored and written, then the window closed
  // (it stays after a refused or failed write).
  void CommitRecord(const CloseOptions& options = {}) override;
  void CopyRecordToNew() override;
  void SetCloseListWindowFlag(bool flag) override { closeListWindow = flag; }

  // ---- Handlers ----
  void CancelClick();
  void NewClick();
  void DetailsClick();
  // A click on the item control with the tag (Button, Popup, CheckBox, Picture Button; a Tab on mouse-up).
  void ItemClicked(int itemId);
  void ListSelectionChanged(QTreeWidget* tree);

  // ---- Forms ----
  bool OpenStartForm();
  bool OpenFormById(int formId);
  bool SwitchToForm(int formId);
  void ClearControls();
  void LayoutForm();

  // ---- Records ----
  void NewRecord();
  void Navigate(Step step);
  void FinishJump();

  // ---- Values ----
  void LoadControlValues();
  void StoreControlValues();
  void RefreshFieldControls(int field);
  void RecalculateIfUsed(int field);
  // The common tail after an item changed field f: marked changed, recalculated, refreshed.
  void FieldValueChanged(int field);
  // Whether the conditional item shows (evaluated now; the window keeps the last result per item).
  bool IsConditionMet(const FormItem& item);
  // The last evaluated condition of item k of the shown form (true for an unconditional item).
  bool ConditionShown(int k) const;
  // Whether item k takes part: its dataField is a field whose type the item may show.
  bool ItemTakesPart(const FormItem& item) const;
  void UpdatePrevNextButtons();

  // ---- Actions and menus ----
  // The item's actions through the shared action table (form_action_dispatch.h).
  void RunActions(const FormItem& item);
  // The popup list (Text, Integer, Float, Note, Pop-Up), the date or time menu, or a DB Popup pick of the
  // item's field.
  void ShowPopupList(const FormItem& item);
  void PopupListItemClick(int field, int tag);
  void DateMenuItemClick(int field, int entry);
  void TimeMenuItemClick(int field, int entry);
  // Action 21 and 22 and the List's choose entries: the picker on the stored value, the result stored.
  void SelectDate(int field);
  void SelectTime(int field);
  // Drawing on an Image item (left button) and its image menu (right button).
  void ImageItemMouse(QLabel* image, QMouseEvent* event, int what);
  // The steps of the longer actions (form_actions.cpp).
  // Follow Link/Relationship/External (9) on field f: the external value chosen, or the link followed.
  void FollowItemField(int f);
  // Jump to Form in other DB (25): through the item's field when it links, else by the item's name.
  void JumpToFormInOtherDatabase(const FormItem& item, const FormItemAction& action);
  // Clear (10): field f, or every field for -1.
  void ClearItemField(int f, bool usable);
  // Set Value to Caption / Append Caption to Value (11, 12): the item's field, or the focused text entry
  // for an item without a field; `writable`: the item takes part and its value is not encrypted.
  void CaptionToValue(const FormItem& item, bool append, bool writable);
  // Cut, Copy, Paste, Select All (29-32) on the text entry of field f, or the focused one for -1.
  void EditItemText(int f, int code);
  // Backspace (34): the last character of field f's value, or of the focused text entry for -1.
  void Backspace(int f, bool writable);

  // ---- State ----
  FormPDB* Forms() const;
  FormRecord* ShownForm() const;
  int ShownFormId() const { return shownFormId_; }
  int PreviousFormId() const { return previousFormId_; }
  bool IsActive() const { return active_; }
  float Scale() const { return scale_; }
  // The controls of the active page in item order, and the control carrying the tag (null when none).
  const std::vector<QWidget*>& ActivePage() const { return pages_[activePage_]; }
  QWidget* ControlOfItem(int itemId) const;
  // The item of the shown form with the id, null when none.
  const FormItem* ItemOfId(int itemId) const;
  int ItemIndexOfId(int itemId) const;
  // Link conditions looked up since the window was made (each is looked up once per load or change).
  int LinkLookups() const { return linkLookups_; }

  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Details = nullptr;
  QPushButton* New = nullptr;

  // Set at creation: finishing a jump closes the jump-opened list window. Printing and exporting clear it
  // before they press OK, since they close that window themselves.
  bool closeListWindow = true;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  QWidget* FocusedEdit() const override;
  bool Closing() const override { return closing_; }
  void RecordDeleted() override { FinishJump(); }
  // Closes the window; the list window that a jump opened goes after it.
  void CloseWindow() override;

 private:
  DesktopNeighbours& neighbours_;
  // The window's side of the action table (form_actions.cpp).
  class ActionHost;
  void CreateFixedControls();
  void FormCreate();
  void FillCaptions();
  void BuildControls();
  QWidget* BuildControl(const FormItem& item, int k);
  void Register(QWidget* control, const FormItem& item);
  void ApplyItemFont(QWidget* control, const FormItem& item) const;
  void FitWindowToClient(int width, int height);
  void EvaluateConditions();
  void ApplyCondition(int k);
  bool EvaluateCondition(const FormItem& item);
  bool LinkHasRecords(int field);
  QString CaptionOf(const FormItem& item) const;
  void SetControlCaption(QWidget* control, const FormItem& item);
  void LoadItemValue(const FormItem& item, QWidget* control);
  void LoadTextEntry(const FormItem& item, QPlainTextEdit* entry);
  void LoadListSelection(const FormItem& item, QTreeWidget* tree);
  void LoadPictureButton(const FormItem& item, QLabel* picture);
  void DrawImageItem(const FormItem& item, QLabel* image);
  void DrawTabItem(const FormItem& item, QLabel* tab, bool pressed);
  void FillListTree(const FormItem& item, QTreeWidget* tree);
  void StoreItem(const FormItem& item, QWidget* control);
  void TextEntryEnter(QPlainTextEdit* entry);
  void TextEntryExit();
  void ClearFieldValue(int field);
  // Stores popup item `tag` (or the empty key for "No Value") as field f's value, appending to a text or
  // number within `room` characters when the field appends popup values; false when nothing was stored.
  bool StorePopupChoice(int field, int tag, int room);
  void EditPopupList(int field);
  FollowContext FollowFrom(int recordMode, int formId, int show);
  void RunShellCommand(const char* name);
  bool StepValue(int field, int direction);
  QPlainTextEdit* FocusedTextEntry() const;

  FormPDB* forms_ = nullptr;
  int shownSlot_ = -1;
  int shownFormId_ = -1;
  int previousFormId_ = -1;
  std::array<std::vector<QWidget*>, 2> pages_;
  // The control of each item of the shown form by item index (null: none), so that lookups by tag need
  // no property reads.
  std::array<QWidget*, 100> itemControls_{};
  int activePage_ = 0;
  QPointer<QPlainTextEdit> lastTextEntry_;
  bool active_ = true;
  bool openedOnRequestedForm_ = false;
  bool closeOwnerAfterClose_ = false;
  bool closing_ = false;
  float scale_ = 2.0f;
  int linkLookups_ = 0;
  QPoint imagePen_;
  // The condition of each item of the shown form as last evaluated (1 shown), by item index.
  std::array<int8_t, 100> conditionMet_{};
};

}  // namespace corvalin
