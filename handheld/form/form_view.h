// Dialog 156, the form view: the record in work shown and edited through a designed form of the
// database's forms data file. Every item becomes a control (or a drawing) at its scaled place on a form
// page; the four-way pad moves the focus between items by their designed geometry and the page scrolls
// to keep the focused item in view. Two control sets (two pages) take turns, so the controls of the next
// record or form exist before the old ones go. Image items are drawn once into an off-screen image and
// copied from it on every paint.
//
// What an item does when it is activated (its two actions, a Popup's chooser) is not this dialog's: it
// calls the FormItemActions its FormViewSeams make, which the program's composition root puts in.
#pragma once

#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "field_codec.h"
#include "form_geometry.h"
#include "handheld_app.h"
#include "phone_screen.h"

#pragma push_macro("slots")
#undef slots
#include "form_action_host.h"
#pragma pop_macro("slots")

namespace corvalin {
class FormPDB;
struct FormRecord;
struct FormItem;
}  // namespace corvalin

namespace corvalin::handheld {

class FormViewDialog;

// What happens when an item of the form is activated: a tap of "Done" on a focused item, a Button,
// Popup, CheckBox, Tab or Picture Button pressed, and the menu commands that are item actions' business.
class FormItemActions {
 public:
  virtual ~FormItemActions() = default;
  // Item `item` (an index into the shown form) was activated.
  virtual void OnItemCommand(FormViewDialog& view, int item) = 0;
  // A menu command the form view leaves to the actions ("Popup" 40011, "Delete Record" 40004, "Record
  // Details" 40010, "Export Record" 40023): true when handled.
  virtual bool OnMenuCommand(FormViewDialog& view, int command) {
    (void)view;
    (void)command;
    return false;
  }
  // A form was shown (start, another record, Jump to Form): the step buttons may change.
  virtual void FormShown(FormViewDialog& view) { (void)view; }
  // SaveAndCloseForm after the record was stored: true when the actions took the form view back to the
  // database it jumped from (the view then stays open on the parent's record).
  virtual bool ReturnToParent(FormViewDialog& view) {
    (void)view;
    return false;
  }
};

// The actions the form view has until the program puts in its own: a CheckBox marks its field changed;
// Buttons, Tabs and Picture Buttons run "Go to First/Last/Previous/Next Record", "Save and Close" and
// "Cancel" of their two actions (other codes do nothing).
class BasicFormItemActions : public FormItemActions {
 public:
  void OnItemCommand(FormViewDialog& view, int item) override;
};

// Makes the actions of a form view (null: BasicFormItemActions).
using FormItemActionsFactory = std::function<std::unique_ptr<FormItemActions>(FormViewDialog&)>;

// What the form view is given by the program: its items' actions and the Edit Record dialog's screens it
// borrows (Record Details, Field Popup, the popup chooser). An empty one gives BasicFormItemActions and
// no record dialogs.
struct FormViewSeams {
  FormItemActionsFactory makeActions;
  std::function<int(TimerTarget*)> recordDetails;
  std::function<int(TimerTarget*, int field)> fieldPopup;
  std::function<int(QWidget* owner, int field, bool noValue, bool editList, int y, RecordKey* key,
                    std::string* text)>
      popupChooser;
};

// Control ids are the item's itemId + 5321, as 16 bits; 65535 marks an empty slot.
constexpr uint16_t kControlIdBase = 5321;
constexpr uint16_t kEmptyControlId = 65535;
uint16_t ControlIdOfItem(const FormItem& item);

// The form page: one per control set; the item controls are its children at their scaled places, and it
// paints the form's background, title, Image and Shape items and the focus frame.
class FormPage : public QWidget {
  Q_OBJECT
 public:
  FormPage(FormViewDialog& view, int set, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FormViewDialog& view_;
  int set_;
};

class FormViewDialog : public HandheldDialog, public FormActionHost {
  Q_OBJECT
 public:
  // `screen`: the device's screen size (the scroll ranges are measured against it).
  FormViewDialog(HandheldApp& app, QSize screen = QSize(240, 320), FormViewSeams seams = {});
  ~FormViewDialog() override;

  void InitDialog() override;
  void OnCommand(int command) override;
  bool OwnsPadKeys() const override { return true; }
  void OnTimer(int id) override;
  void OnBack() override;

  // ---- The record in work (AppState: RecordBuffer, CurrentRecord, EditingNewRecord) ----
  // Fills a new buffer from CurrentRecord (an empty one with its automatic values for a new record),
  // deciphering an enciphered record as the database's encryption mode asks.
  void LoadCurrentRecord() override;
  void LoadRecord(int32_t record, bool isNew);
  // The controls' values into the record, the record written and the filter table rebuilt (nothing
  // after the form view entered another database slot).
  void StoreAndSaveRecord() override;
  // Writes the record buffer as it is (see the rules in the .cpp): false when the write failed (reported).
  // `source`: the stored record the buffer was read from when it is another one (a copy to a new record).
  bool WriteFormRecord(const std::vector<uint8_t>* source = nullptr);
  void SaveFormRecord() override { WriteFormRecord(); }
  void SaveFormRecordCopy(const std::vector<uint8_t>& source) override { WriteFormRecord(&source); }
  void SaveAndCloseForm() override;
  void CloseWithoutSaving() override;
  bool FormViewEnded() override { return Ended(); }
  // Shows another record: the control set switched, the record loaded and the start form for its state
  // shown.
  void ShowRecord(int32_t record, bool isNew);
  // "New Record" of the menu: the record in work stored and saved first, then an empty record in the
  // shown form. False when adding records is refused.
  bool NewRecordFromMenu();

  // ---- Forms ----
  void ShowStartForm() override;
  void ShowForm(int formIndex);
  // 1 when a form with the id exists (then shown in the other control set), else 0 and nothing changes.
  int ShowFormWithId(int formId);
  void JumpToForm(int formId) override { ShowFormWithId(formId); }
  void SwitchControlSet() override;

  // ---- Items ----
  void RefreshItemCaptions();
  void BuildItemControls();
  void LoadItemValues() override;
  void StoreItemValues() override;
  // The record in work as the database stores it (field_codec.h): what text entries show whole and keep.
  StoredRecordView StoredRecord() const;
  void RefreshFieldControls(int field) override;
  void RefreshCalculatedControls();
  void RecalculateIfOperand(int field) override;
  bool IsItemVisible(int item) const;

  // ---- Focus ----
  void SetInitialFocus();
  // 1 when the focus moved.
  int FocusItemAbove() { return MoveFocus(kFocusUp); }
  int FocusItemBelow() { return MoveFocus(kFocusDown); }
  int FocusItemLeft() { return MoveFocus(kFocusLeft); }
  int FocusItemRight() { return MoveFocus(kFocusRight); }
  int MoveFocus(int direction);
  // The index of the item whose control (in the active set) the widget is, -1 when none.
  int ItemIndexOfControl(const QWidget* control) const;
  QWidget* FindItemControl(uint16_t controlId) const;
  QWidget* ItemControl(int item) const;
  int FocusedItem() const;
  // Gives a control the focus (the last text entry focused is kept for the edit actions).
  void FocusControl(QWidget* control);
  void ScrollItemIntoView(int item);

  // ---- What the form view shows ----
  HandheldApp& App() { return app_; }
  CorvalinPDB* Database() override { return app_.CurrentDatabase(); }
  FormRecord* CurrentForm() const;
  uint8_t* Buffer();
  int CurrentFormId() override { return formId_; }
  int PreviousFormId() override { return previousFormId_; }
  void SetPreviousFormId(int id) override { previousFormId_ = id; }
  void SetCurrentFormId(int id) override { formId_ = id; }
  double Scale() const { return scale_; }
  QSize ScreenSize() const { return screen_; }
  ScrollPositions Scroll() const { return scroll_; }
  int VerticalMaximum() const { return verticalMax_; }
  int HorizontalMaximum() const { return horizontalMax_; }
  int ActiveControlSet() const { return active_; }
  int ControlSetCount(int set) const { return static_cast<int>(sets_[set].size()); }
  uint16_t ControlSlotId(int slot) const;
  // The form's title for the record shown, which the screen's caption shows.
  QString TitleText() const;
  int EditMode() const { return editMode_; }
  void SetEditMode(int mode) { editMode_ = mode; }
  bool ActionsEnabled() const { return actionsEnabled_; }
  FormItemActions& Actions() { return *actions_; }
  void SetActions(std::unique_ptr<FormItemActions> actions);
  FormPage* ActivePage() const { return pages_[active_]; }
  // The off-screen image of the Image items.
  const QImage& FormBitmap() const { return bitmap_; }
  bool FormBitmapReady() const { return bitmapReady_; }
  // The soft-key menu as it stands after the first opening (made at start for tests and looks).
  QMenu* Menu() { return Bar()->RightMenu(); }
  void AdjustMenu();

  // Runs the command of item `item` (as a press of its control or "Done" on it).
  void OnItemCommand(int item);

  // ---- What the item actions reach (FormActionHost) ----
  uint8_t* RecordBuffer() override { return Buffer(); }
  int32_t CurrentRecord() override { return app_.State().CurrentRecord; }
  void SetCurrentRecord(int32_t record) override { app_.State().CurrentRecord = record; }
  bool EditingNewRecord() override { return app_.State().EditingNewRecord != 0; }
  void SetEditingNewRecord(bool editing) override { app_.State().EditingNewRecord = editing ? 1 : 0; }
  void SetRecordAlreadySaved(bool saved) override { app_.State().RecordAlreadySaved = saved ? 1 : 0; }
  void SetSlotFilterDirty() override { app_.State().SlotFilterDirty[app_.State().CurrentSlot] = 1; }
  void SetRequestedFormId(int formId) override { app_.State().RequestedFormId = formId; }
  std::vector<FormItem> ShownItems() override;
  void SetItemVisible(uint16_t itemId, bool visible) override;
  bool ItemAcceptsField(const FormItem& item, int field) override;
  bool SetFocusToItem(uint16_t itemId) override;
  void SetFocusedText(const std::string& text) override;
  void PasteIntoFocused(const std::string& text) override;
  bool EditLastTextEntry(int actionCode) override;
  void EndFormView(int result) override { EndDialog(result); }
  TimerTarget* Window() override { return this; }
  // The record details (130), the Field Popup dialog (123) and the popup chooser belong to the Edit
  // Record dialog's screens (given in FormViewSeams); without them they do nothing.
  int ShowRecordDetailsDialog() override;
  int RunFieldPopupDialog(int field) override;
  int RunChooseDateDialog(int dateMode, int* a, int* b, int* c) override;
  int ShowPopupChooserMenu(int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                           std::string* text) override;
  // The forms data file of the current slot's database becomes the view's (after a move into another
  // database slot): false when that database has none.
  bool LoadFormsFileOfCurrentDatabase() override;
  // ShowFormWithId; the requested form is then used up.
  bool ShowFormById(int formId) override;
  // The face of a Tab or Picture Button control of `size`.
  void PaintOwnerDrawn(QPainter& painter, int item, bool focused, QSize size);
  void DrawTabItem(QPainter& painter, const FormItem& item, bool focused, QSize size);
  void PaintPictureButton(QPainter& painter, const FormItem& item, QSize size);
  // The file a Picture Button shows ("" when none): its caption or its field's text; a name without a
  // folder lies in the documents folder's "Corvalin\Images".
  QString PictureFileOf(const FormItem& item) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class FormPage;
  struct Slot {
    QPointer<QWidget> control;
    uint16_t id = kEmptyControlId;
  };
  QWidget* MakeControl(int item, const FormItem& form, QWidget* parent);
  void FillListControl(int item, const FormItem& formItem, QWidget* tree);
  void SelectListValue(const FormItem& formItem, QWidget* tree);
  // The record buffer when it is a full-size image of the database's records, else null.
  const uint8_t* RecordImage() const;
  QString CaptionOf(const FormItem& item) const;
  void SetControlText(QWidget* control, const FormItem& item, const QString& text);
  void ApplyControlColours(QWidget* control, const FormItem& item);
  void DrawImageFields();
  void EnsureFormBitmap();
  void PaintPage(FormPage& page, QPainter& painter);
  void PlacePage();
  void DrawFocusFrame(QWidget* control, bool scroll);
  bool TextEntryKey(QWidget* edit, QKeyEvent* key);
  bool TextEntryKeyRelease(QWidget* edit, QKeyEvent* key);
  void EndInactive();
  void ResetFormViewState();

  HandheldApp& app_;
  QSize screen_;
  FormViewSeams seams_;
  QWidget* viewport_;
  std::array<FormPage*, 2> pages_{};
  std::array<std::vector<Slot>, 2> sets_;
  int active_ = 0;
  std::array<QPointer<QWidget>, 100> textEntries_;
  std::array<QPointer<QWidget>, 100> popups_;
  std::array<QPointer<QWidget>, 100> pictureButtons_;
  FormPDB* forms_ = nullptr;
  int formIndex_ = -1;
  int formId_ = -1;
  int previousFormId_ = -1;
  double scale_ = 1.0;
  ScrollPositions scroll_;
  int verticalMax_ = 0;
  int horizontalMax_ = 0;
  QImage bitmap_;
  bool bitmapReady_ = false;
  int editMode_ = 0;
  bool actionsEnabled_ = true;
  bool menuNeedsAdjusting_ = true;
  bool swallowEnterChar_ = false;
  qint64 enterDownTick_ = 0;
  QPointer<QWidget> framed_;
  // The slot whose record the view shows (a link followed from it pushes the next).
  int openedSlot_ = -1;
  QPointer<QWidget> lastTextEntry_;
  bool loadingValues_ = false;
  std::unique_ptr<FormItemActions> actions_;
  QHash<QString, QImage> pictures_;
  // The palettes of the item controls by control class, item type and colours (ApplyControlColours).
  QHash<QString, QPalette> palettes_;
};

// Runs the form view on CurrentRecord / EditingNewRecord of the app's state: its result (1 saved and
// closed, 2 cancelled or deleted, 10 the inactivity close).
int RunFormView(HandheldApp& app, TimerTarget* parent, QSize screen, FormViewSeams seams = {});

}  // namespace corvalin::handheld
