// The form view's window: start, forms, control sets, values in and out, painting, keys, menu, saving.
#include "alarms.h"
#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "db_info.h"
#include "display_text.h"
#include "field_codec.h"
#include "filters.h"
#include "form_action_dispatch.h"
#include "form_view_rules.h"
#include "formulas.h"
#include "identity.h"
#include "image_bits.h"
#include "kept_values.h"
#include "pdb_format.h"
#include "record_edit_rules.h"
#include "given_values.h"
#include "record_image.h"
#include "security.h"
#include "sort.h"
#include "text_utils.h"

#pragma push_macro("slots")
#undef slots
#include "forms_file.h"
#pragma pop_macro("slots")

#include "form_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>

#include "beam_screens.h"
#include "choose_date_dialog.h"
#include "form_item_controls.h"
#include "form_item_widgets.h"
#include "form_layout.h"
#include "form_tab_picture.h"
#include "forms_lookup.h"
#include "encryption.h"
#include "engine_context.h"

namespace corvalin::handheld {

namespace {

// Three bytes read as red, green and blue.
QColor ColourOf(const uint8_t rgb[3]) { return QColor(rgb[0], rgb[1], rgb[2]); }

// Field indices run from 0 to kFieldCount - 1; the helpers below check this before they touch the
// field table.
bool InField(int field) { return field >= 0 && field < kFieldCount; }

// Caption text read as CP-1252 within kCaptionTextSize bytes.
QString ItemText(const char* text) { return FromCp1252Bounded(text, kCaptionTextSize); }

// The slot of field j in a full-size buffer and its stored length.
const uint8_t* FieldSlot(const CorvalinPDB& db, int field, const uint8_t* buffer, int* length) {
  *length = 0;
  // Null with length 0 when there is no buffer, the field is out of range or FieldOffsetAndLength
  // gives a negative offset.
  if (!buffer || !InField(field)) return nullptr;
  const int offset = FieldOffsetAndLength(field, buffer, db.FullRecordSize(), length);
  return offset >= 0 ? buffer + offset : nullptr;
}

bool HeaderOf(const uint8_t* buffer, uint32_t size, RecordSyncHeader* header) {
  // A decode result of 0 is a failure, and then the header is not read.
  return buffer && DecodeImageSyncHeader(buffer, size, header) != 0;
}

// A Float value as the text entry shows it: read, rounded to single precision, written with the field's
// decimals.
std::string FloatEntryText(const char* text, int decimals) {
  // The value is cut to single precision before formatting; a negative decimals count formats with
  // 0 decimals and leading spaces are skipped.
  const float value = static_cast<float>(ParseNumber(text));
  char out[kNumberTextSize] = {};
  FormatNumber(static_cast<double>(value), decimals < 0 ? 0 : decimals, out, sizeof out);
  const char* p = out;
  while (*p == ' ') ++p;
  return p;
}

}  // namespace

// Control ids are item ids plus kControlIdBase; FindItemControl callers add the same base to an
// item id.
uint16_t ControlIdOfItem(const FormItem& item) { return static_cast<uint16_t>(item.itemId + kControlIdBase); }

// ---- FormPage ----

FormPage::FormPage(FormViewDialog& view, int set, QWidget* parent) : QWidget(parent), view_(view), set_(set) {
  setObjectName(QString("FormPage%1").arg(set));
  // PaintPage fills the whole page before drawing, so Qt need not clear it.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FormPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The view paints, since only it knows which page is active and where the focus frame goes.
  view_.PaintPage(*this, painter);
}

// ---- FormViewDialog ----

FormViewDialog::FormViewDialog(HandheldApp& app, QSize screen, FormViewSeams seams)
    : HandheldDialog(156, "Edit Record"), app_(app), screen_(screen), seams_(std::move(seams)) {
  // The viewport clips the page; PlacePage scrolls by moving the page inside it.
  viewport_ = new QWidget(Body());
  viewport_->setObjectName("FormViewport");
  // Two pages, one per control set: the next form is built on the hidden page while the old one
  // stays shown until BuildItemControls swaps them.
  for (int s = 0; s < 2; ++s) {
    pages_[s] = new FormPage(*this, s, viewport_);
    pages_[s]->hide();
  }
  // Done sends command 1; the right key opens the menu built below.
  Bar()->SetKeys({"Done", 1, false}, {"Menu", 115, true});
  QMenu* menu = Bar()->RightMenu();
  AddMenuCommand(menu, "Popup", 40011);
  menu->addSeparator();
  AddMenuCommand(menu, "Increase Width", 40023);
  AddMenuCommand(menu, "Decrease Width", 40024);
  menu->addSeparator();
  AddMenuCommand(menu, "New Record", 40002);
  AddMenuCommand(menu, "Delete Record", 40004);
  AddMenuCommand(menu, "Encrypt Record", 40040);
  menu->addSeparator();
  AddMenuCommand(menu, "Beam Record", 40134);
  AddMenuCommand(menu, "Record Details", 40010);
  menu->addSeparator();
  AddMenuCommand(menu, "Cancel", 40028);
  // Adjusted each time it opens, so the encrypt entry follows the record in work.
  connect(menu, &QMenu::aboutToShow, this, [this] { AdjustMenu(); });
  std::unique_ptr<FormItemActions> actions;
  if (seams_.makeActions) actions = seams_.makeActions(*this);
  // Without a seam, or when it returns null, the basic actions are used, so actions_ is always
  // set.
  actions_ = actions ? std::move(actions) : std::make_unique<BasicFormItemActions>();
}

FormViewDialog::~FormViewDialog() { app_.Services().StopAllTimers(this); }

void FormViewDialog::SetActions(std::unique_ptr<FormItemActions> actions) {
  // A null replacement keeps the current actions.
  if (actions) actions_ = std::move(actions);
}

void FormViewDialog::resizeEvent(QResizeEvent* event) {
  HandheldDialog::resizeEvent(event);
  // The viewport follows the body and the page is placed again, since its size depends on the
  // viewport's.
  viewport_->setGeometry(Body()->rect());
  PlacePage();
}

void FormViewDialog::ResetFormViewState() {
  AppState& state = app_.State();
  // The next save stores again; the record list is marked to refresh.
  state.RecordAlreadySaved = 0;
  state.RecordListDirty = 1;
  bitmapReady_ = false;
  for (auto& set : sets_) {
    // Both sets' controls are deleted; a slot whose control is already gone holds null, and
    // deleting null does nothing.
    for (Slot& slot : set) delete slot.control.data();
    set.clear();
  }
  textEntries_.fill(nullptr);
  popups_.fill(nullptr);
  pictureButtons_.fill(nullptr);
  previousFormId_ = -1;
  formId_ = -1;
  active_ = 0;
  // After a reset page 0 is the active page.
  pages_[0]->show();
  pages_[1]->hide();
}

void FormViewDialog::InitDialog() {
  // The inactivity timer ends the view with 10 through OnTimer.
  app_.RestartInactivityTimer(this);
  ResetFormViewState();
  viewport_->setGeometry(Body()->rect());
  // Without a forms file nothing is loaded or shown, and methods that need CurrentForm return
  // early.
  forms_ = LoadFormsFileOfDatabase(Database());
  AppState& state = app_.State();
  // The slot the view opened on; SaveAndCloseForm compares it with CurrentSlot to tell whether a
  // link moved to a later slot.
  openedSlot_ = state.CurrentSlot;
  if (forms_) {
    LoadCurrentRecord();
    ShowStartForm();
    // Back from a followed link: the item that followed it has the keys again.
    int32_t& back = state.SlotReturnStack[state.CurrentSlot].returnItemId;
    // returnItemId is an item id, turned into a control id with kControlIdBase; it is reset to -1
    // once read, even when the item has no control.
    if (back >= 0) {
      if (QWidget* control = FindItemControl(static_cast<uint16_t>(back + kControlIdBase))) {
        FocusControl(control);
        DrawFocusFrame(control, true);
      }
      back = -1;
    }
  }
  menuNeedsAdjusting_ = true;
  // The phone gives a dialog that starts the focus on its first control; the form's own initial focus
  // (or none) is put back once the dialog runs.
  QTimer::singleShot(0, this, [this] {
    if (framed_ && framed_->isVisible()) framed_->setFocus();
    else setFocus();
  });
}

FormRecord* FormViewDialog::CurrentForm() const {
  // Both a form index and a form id are needed; -1 in either means no form is shown.
  if (!forms_ || formIndex_ < 0 || formId_ < 0) return nullptr;
  return forms_->GetForm(formIndex_);
}

uint8_t* FormViewDialog::Buffer() {
  std::vector<uint8_t>& buffer = app_.State().RecordBuffer;
  CorvalinPDB* db = Database();
  // The buffer counts only at the database's full record size; an empty or other-sized buffer
  // gives null, which callers treat as no record in work.
  if (buffer.empty() || !db || buffer.size() != db->FullRecordSize()) return nullptr;
  return buffer.data();
}

// ---- The record in work ----

void FormViewDialog::LoadRecord(int32_t record, bool isNew) {
  // Only AppState and the buffer change here; callers bring the controls up to date with
  // LoadItemValues or ShowStartForm.
  app_.State().CurrentRecord = record;
  app_.State().EditingNewRecord = isNew ? 1 : 0;
  LoadCurrentRecord();
}

void FormViewDialog::LoadCurrentRecord() {
  AppState& state = app_.State();
  CorvalinPDB* db = Database();
  // On an unloaded database the buffer stays empty, so Buffer() returns null.
  state.RecordBuffer.clear();
  if (!db || !db->IsLoaded()) return;
  const uint32_t size = db->FullRecordSize();
  state.RecordBuffer.assign(size, 0);
  uint8_t* buffer = state.RecordBuffer.data();
  InitRecordBuffer(buffer, *db, size);
  // A new record keeps the initialised buffer; only a stored record is read and, if enciphered,
  // decrypted.
  const bool isNew = state.EditingNewRecord != 0;
  if (!isNew) {
    // A record that cannot be read returns with the initialised buffer and without
    // PrepareRecordInWork.
    if (state.CurrentRecord < 0 || !db->ExpandRecord(static_cast<uint32_t>(state.CurrentRecord), buffer)) return;
    RecordSyncHeader header;
    // Flag 0x20 of the sync header marks an enciphered record; a password is asked for only in
    // encryption mode 1.
    if (HeaderOf(buffer, size, &header) && (header.flags & 0x20) && db->GetInfo().encryptionMode == 1) {
      // Each wrong password (result 0) gives a warning and asks again; 1 decrypts and clears the
      // flag in the buffer's header.
      for (;;) {
        const int result = DecryptRecordInteractive(*db, buffer, *Engine().host);
        if (result == 1) {
          if (HeaderOf(buffer, size, &header) && (header.flags & 0x20)) {
            header.flags = static_cast<uint8_t>(header.flags & ~0x20);
            PutRecordSyncHeader(header, buffer);
          }
          break;
        }
        if (result != 0) break;  // abandoned: the record stays enciphered
        app_.Message("ACCESS DENIED", "ERROR: Password does not properly decrypt this data.  Please Try again.",
                     MessageIcon::Warning);
      }
    }
  }
  // Runs for a new and a read record alike, after any decryption.
  PrepareRecordInWork(state, *db);
}

// Returns false only when the store itself fails; no database or buffer, a lock, or an unchanged
// record return true without writing.
bool FormViewDialog::WriteFormRecord(const std::vector<uint8_t>* source) {
  AppState& state = app_.State();
  CorvalinPDB* db = Database();
  bool saved = true;
  uint8_t* buffer = Buffer();
  if (db && buffer) {
    const uint32_t size = db->FullRecordSize();
    const bool isNew = state.EditingNewRecord != 0;
    RecordSyncHeader header;
    // The alarm needs both alarm settings non-zero and a readable header; it goes into the header
    // before a store is decided.
    if (db->GetInfo().alarmSettings[0] && db->GetInfo().alarmSettings[1] && HeaderOf(buffer, size, &header)) {
      ComputeAlarm(*db, &header, static_cast<uint32_t>(state.CurrentRecord), buffer);
      PutRecordSyncHeader(header, buffer);
    }
    // Access level 3 for editing locks stored records only; a new record is still stored.
    if (!isNew && AccessLevelOf(db->GetInfo(), kOpEditRecords) == 3) {
      // Changing records is locked: nothing is stored.
      for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
      return true;
    }
    // A record only looked at keeps its bytes and its modification stamp.
    if (!RecordInWorkChanged(state)) {
      for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
      return true;
    }
    const uint32_t position = static_cast<uint32_t>(state.CurrentRecord);
    // A copy to a new record is stored at once and stays the record in work in the new-record mode: it
    // took its serial and numbers then, and takes none again.
    const bool stored = position != static_cast<uint32_t>(kNewRecordNumber) && position < db->GetRecordCount();
    db->ApplyAutomaticValues(isNew && !stored ? 1 : 0, db, buffer, position);
    db->RecalculateRecordFields(db, buffer, position);
    // The copy's record, when the buffer was read from another one: its values are kept whole where the
    // buffer holds them as read (for a stored record, the store reads the record itself).
    const uint8_t* copied = source && !source->empty() ? source->data() : nullptr;
    const uint32_t copiedSize = copied ? static_cast<uint32_t>(source->size()) : 0;
    // Encryption is offered in mode 1 while the buffer is not yet enciphered; on success the
    // header gets flag 0x20.
    if (db->GetInfo().encryptionMode == 1 && HeaderOf(buffer, size, &header) && !(header.flags & 0x20)) {
      uint32_t readSize = copiedSize;
      // What the record held before: the copy's source when given, nothing for an unstored new
      // record, else the stored image with its size.
      const uint8_t* read = copied ? copied : (isNew && !stored ? nullptr : db->GetRecordImage(position, &readSize));
      if (EncryptRecordInteractive(*db, buffer, *Engine().host, read, read ? readSize : 0) == 1 &&
          HeaderOf(buffer, size, &header) && !(header.flags & 0x20)) {
        header.flags = static_cast<uint8_t>(header.flags | 0x20);
        PutRecordSyncHeader(header, buffer);
      }
    }
    uint32_t index = position;
    // Values the user left alone keep their stored bytes, also those longer than the buffer holds.
    if (PutRecordKeepingValues(*db, &index, buffer, SortFieldChanged(*db), 1, ChangedFieldMarks(*db), copied,
                               copiedSize) == 1) {
      state.CurrentRecord = static_cast<int32_t>(index);
      NoteRecordInWorkStored(state);
    } else {
      saved = false;
      app_.Message("ERROR", "ERROR: Saving record!", MessageIcon::Warning);
      // On failure the position is kept, so RecalculateAfterChange sees no move.
      index = position;
    }
    db->RecalculateAfterChange(position, index);
  }
  // The marks are cleared whatever happened, so the next save starts from none.
  if (db)
    for (int j = 0; j < kFieldCount; ++j) db->ClearFieldChanged(j);
  return saved;
}

void FormViewDialog::StoreAndSaveRecord() {
  AppState& state = app_.State();
  // RecordAlreadySaved skips the whole step, controls into buffer included.
  if (state.RecordAlreadySaved) return;
  StoreItemValues();
  SaveFormRecord();
  // The filter table is rebuilt at once, so the slot's dirty mark is cleared.
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  state.SlotFilterDirty[state.CurrentSlot] = 0;
}

void FormViewDialog::SaveAndCloseForm() {
  AppState& state = app_.State();
  // A link followed into the next slot: the item that had the keys is noted for the way back.
  if (state.CurrentSlot > openedSlot_ && openedSlot_ >= 0) {
    // The focused item's id is kept, or -1 when the focus is on no item of the form; InitDialog
    // reads it on the way back.
    const FormRecord* form = CurrentForm();
    const int focused = FocusedItem();
    state.SlotReturnStack[openedSlot_].returnItemId =
        form && focused >= 0 && focused < form->itemCount ? form->items[focused].itemId : -1;
  }
  if (!state.RecordAlreadySaved) {
    StoreAndSaveRecord();
    // Back to the database this one was entered from when the jump asked for it (the view stays open on
    // the parent's record); else the list of this database is brought up to date.
    if (actions_->ReturnToParent(*this)) return;
    if (CorvalinPDB* db = Database()) db->CreateFilterTable();
    state.SlotFilterDirty[state.CurrentSlot] = 0;
  }
  // Ends with 1 also when the record was already saved.
  EndDialog(1);
}

void FormViewDialog::CloseWithoutSaving() {
  AppState& state = app_.State();
  // Cancel stores nothing but still rebuilds a filter table marked dirty.
  if (state.SlotFilterDirty[state.CurrentSlot] == 1) {
    if (CorvalinPDB* db = Database()) db->CreateFilterTable();
    state.SlotFilterDirty[state.CurrentSlot] = 0;
  }
  EndDialog(2);
}

void FormViewDialog::ShowRecord(int32_t record, bool isNew) {
  // The switch comes first, so the old controls stay shown while the record's start form is built
  // on the other page.
  SwitchControlSet();
  LoadRecord(record, isNew);
  ShowStartForm();
}

bool FormViewDialog::NewRecordFromMenu() {
  CorvalinPDB* db = Database();
  // Anything but 1 from CheckAccessLevel refuses, and the record in work stays as it is.
  if (!db || CheckAccessLevel(db, kOpAddRecords, 1) != 1) return false;
  // The record in work is kept before the new one takes its place.
  StoreAndSaveRecord();
  // The form stays; only the values of the new record are loaded into its controls.
  LoadRecord(static_cast<int32_t>(kAppendIndex), true);
  LoadItemValues();
  // The first of the first 100 entry slots holding a control takes the focus and the frame.
  for (int i = 0; i < 100; ++i) {
    if (QWidget* edit = textEntries_[i].data()) {
      FocusControl(edit);
      DrawFocusFrame(edit, true);
      break;
    }
  }
  update();
  return true;
}

void FormViewDialog::EndInactive() {
  // The record in work is kept, as the Edit Record dialog keeps it, before everything closes.
  StoreAndSaveRecord();
  // 10 is the inactivity result, which RunChooseDateDialog also passes on.
  EndDialog(10);
}

void FormViewDialog::OnTimer(int id) {
  // Only timer 10, the inactivity timer, is handled.
  if (id == 10) EndInactive();
}

// ---- Forms ----

void FormViewDialog::ShowStartForm() {
  AppState& state = app_.State();
  if (!forms_) {
    state.RequestedFormId = -1;
    return;
  }
  const bool isNew = state.EditingNewRecord != 0;
  // A requested form applies only to a stored record; a new record starts on its start form. E.g.
  // RequestedFormId 7 while editing shows the form with id 7, and none when no form has it (chosen
  // -1, the shown form stays).
  const int chosen = !isNew && state.RequestedFormId != -1 ? FormSlotOfId(*forms_, state.RequestedFormId)
                                                           : StartFormSlot(*forms_, FormShownOn::kDevice, isNew);
  if (chosen >= 0) {
    formIndex_ = chosen;
    formId_ = forms_->GetForm(chosen)->formId;
    ShowForm(chosen);
  }
  // The request is used once: it is cleared whether or not a form was shown.
  state.RequestedFormId = -1;
}

void FormViewDialog::ShowForm(int formIndex) {
  FormRecord* form = forms_ ? forms_->GetForm(formIndex) : nullptr;
  if (!form) return;
  formIndex_ = formIndex;
  // The scale comes first since captions, controls and scroll range use it; captions are filled
  // before the controls take them.
  scale_ = DeviceFormScale(*form);
  RefreshItemCaptions();
  BuildItemControls();
  verticalMax_ = ScrollMaximum(ScaleCoord(form->formHeight, scale_), screen_.height());
  horizontalMax_ = ScrollMaximum(ScaleCoord(form->formWidth, scale_), screen_.width());
  // A new form starts unscrolled.
  scroll_ = {};
  PlacePage();
  LoadItemValues();
  SetInitialFocus();
  update();
  // The actions hear of the form after its values and focus are set.
  actions_->FormShown(*this);
}

int FormViewDialog::ShowFormWithId(int formId) {
  const int slot = forms_ ? FormSlotOfId(*forms_, formId) : -1;
  // 0 when no form has that id: the shown form and its controls stay.
  if (slot < 0) return 0;
  SwitchControlSet();
  formIndex_ = slot;
  formId_ = formId;
  ShowForm(slot);
  return 1;
}

void FormViewDialog::SwitchControlSet() {
  FormPage* old = pages_[active_];
  active_ = 1 - active_;
  // The set about to become active held the form shown two switches ago; it is emptied.
  for (Slot& slot : sets_[active_]) delete slot.control.data();
  sets_[active_].clear();
  textEntries_.fill(nullptr);
  popups_.fill(nullptr);
  pictureButtons_.fill(nullptr);
  // framed_ is cleared so no frame is drawn round a control of the old set.
  framed_ = nullptr;
  // The new page is shown once its controls exist (BuildItemControls); the old one goes then.
  pages_[active_]->hide();
  (void)old;
}

uint16_t FormViewDialog::ControlSlotId(int slot) const {
  const auto& set = sets_[active_];
  // An index outside the set gives kEmptyControlId, for which FindItemControl returns null.
  return slot >= 0 && slot < static_cast<int>(set.size()) ? set[static_cast<size_t>(slot)].id : kEmptyControlId;
}

void FormViewDialog::PlacePage() {
  FormPage* page = pages_[active_];
  const FormRecord* form = CurrentForm();
  const QSize view = viewport_->size();
  QSize size = view;
  if (form) {
    // The page is at least the viewport and the scaled form, grown to each control's bottom-right
    // plus 2.
    size = size.expandedTo(QSize(ScaleCoord(form->formWidth, scale_), ScaleCoord(form->formHeight, scale_)));
    // Items may lie beyond the form's own size; the page holds them all.
    for (const Slot& slot : sets_[active_])
      if (slot.control) size = size.expandedTo(QSize(slot.control->geometry().right() + 2, slot.control->geometry().bottom() + 2));
  }
  // Scrolling moves the page: vertical 20 puts its top at -20 in the viewport.
  page->setGeometry(-scroll_.horizontal, -scroll_.vertical, size.width(), size.height());
}

// ---- Items ----

bool FormViewDialog::IsItemVisible(int i) const {
  const FormRecord* form = CurrentForm();
  if (!form || i < 0 || i >= form->itemCount) return false;
  const FormItem& item = form->items[i];
  CorvalinPDB* db = app_.CurrentDatabase();
  // Without a current database only an item set to kVisibleNo is hidden.
  if (!db) return item.visibility != kVisibleNo;
  // A Link condition holds: the device does not look up the linked records.
  return ItemVisibleForRecord(*db, item, RecordImage(), nullptr);
}

const uint8_t* FormViewDialog::RecordImage() const {
  CorvalinPDB* db = app_.CurrentDatabase();
  const std::vector<uint8_t>& buffer = app_.State().RecordBuffer;
  // The same size test as Buffer, against CurrentDatabase.
  return db && !buffer.empty() && buffer.size() == db->FullRecordSize() ? buffer.data() : nullptr;
}

void FormViewDialog::RefreshItemCaptions() {
  FormRecord* form = CurrentForm();
  CorvalinPDB* db = Database();
  // Captions depend on the record, so they are filled from the current image before the controls
  // take them.
  if (form && db) FillItemCaptions(*db, *form, RecordImage(), FormShownOn::kDevice);
}

// Builds item k's control, wires its clicks to OnItemCommand(k) and records Popups, Text Entries
// and Picture Buttons by k; any other item type gets null.
QWidget* FormViewDialog::MakeControl(int k, const FormItem& item, QWidget* parent) {
  CorvalinPDB* db = Database();
  const uint16_t id = ControlIdOfItem(item);
  const QString caption = ItemText(item.captionText);
  QWidget* control = nullptr;
  switch (item.itemType) {
    case kItemButton:
    case kItemPopup: {
      auto* button = new FormPushButton(caption, parent);
      if (item.itemType == kItemPopup) {
        // A Popup is disabled when its item is not editable; a Button stays enabled.
        button->setEnabled(item.editable != 0);
        popups_[k] = button;
      }
      connect(button, &QPushButton::clicked, button, [this, k] {
        // Clicks act only while actionsEnabled_ is set.
        if (actionsEnabled_) OnItemCommand(k);
      });
      control = button;
      break;
    }
    case kItemCheckBox: {
      auto* box = new QCheckBox(caption, parent);
      box->setTristate(true);
      box->setEnabled(item.editable != 0);
      // An automatic check box: a press turns it on or off (the third state only comes from a value).
      connect(box, &QCheckBox::clicked, box, [this, box, k] {
        if (box->checkState() == Qt::PartiallyChecked) box->setCheckState(Qt::Unchecked);
        if (actionsEnabled_) OnItemCommand(k);
      });
      control = box;
      break;
    }
    case kItemTextEntry: {
      auto* edit = new FormTextEntry(parent);
      // A non-editable item becomes read-only; Insert and OnBack check this before changing text.
      edit->setReadOnly(item.editable == 0);
      // A box round the entry, as the desktop draws it: the user sees where to type.
      edit->setFrameShape(QFrame::Box);
      edit->setLineWidth(1);
      edit->setVerticalScrollBarPolicy(item.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      // A non-zero attrFlag22 turns on Insert's digit filter.
      edit->SetDigitsOnly(item.attrFlag22 != 0);
      // styleChoice 1 centres, 2 aligns right, any other value aligns left.
      edit->SetAlignment(item.styleChoice == 1 ? Qt::AlignHCenter : item.styleChoice == 2 ? Qt::AlignRight : Qt::AlignLeft);
      int limit = 0;
      if (db && InField(item.dataField)) {
        const FieldDefinition& def = db->GetInfo().fields[item.dataField];
        // The limit follows the field type: 17 characters for Float, 12 for Integer, 2000 for
        // Note, the field's length otherwise; no field gives 0, no limit.
        limit = def.type == kFieldFloat ? 17 : def.type == kFieldInteger ? 12 : def.type == kFieldNote ? 2000 : def.length;
      }
      edit->SetTextLimit(limit);
      edit->setProperty("fieldLimit", limit);  // a longer stored value widens it while shown
      textEntries_[k] = edit;
      control = edit;
      break;
    }
    case kItemLabel: {
      QLabel* label = NewFormLabel(caption, parent);
      label->setAutoFillBackground(false);
      control = label;
      break;
    }
    case kItemList: {
      auto* tree = new FormList(parent);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      const int type = db && InField(item.dataField) ? db->GetInfo().fields[item.dataField].type : 0;
      // Branches are drawn for Note fields and types 1 to 4.
      tree->setRootIsDecorated((type >= 1 && type <= 4) || type == kFieldNote);
      tree->setIndentation(10);
      tree->header()->setStretchLastSection(true);
      tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      tree->setEnabled(item.editable != 0);
      FillListControl(k, item, tree);
      control = tree;
      break;
    }
    case kItemTab:
    case kItemPictureButton: {
      auto* button = new FormOwnerDrawButton(*this, k, parent);
      if (item.itemType == kItemPictureButton) pictureButtons_[k] = button;
      connect(button, &QAbstractButton::clicked, button, [this, k] {
        const FormRecord* form = CurrentForm();
        // Tabs act only through "Done".
        if (actionsEnabled_ && form && form->items[k].itemType != kItemTab) OnItemCommand(k);
      });
      control = button;
      break;
    }
    default:
      return nullptr;
  }
  // The object name carries the control id; the itemIndex property holds k.
  control->setObjectName(QString::number(id));
  control->setProperty("itemIndex", k);
  control->setFocusPolicy(item.itemType == kItemLabel ? Qt::NoFocus : Qt::StrongFocus);
  // The view filters the control's events, and a text entry's viewport too, since its keys arrive
  // there; eventFilter maps the viewport back to its entry.
  control->installEventFilter(this);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(control)) area->viewport()->installEventFilter(this);
  ApplyControlColours(control, item);
  QFont font = control->font();
  // At least 1 pixel, since a height that scales to 0 is not a valid pixel size.
  font.setPixelSize(std::max(1, ScaledFontHeight(item.font, scale_)));
  font.setBold(FontIsBold(item.font));  // the bold fonts, as the desktop and the designer draw them
  control->setFont(font);
  const DeviceRect rect = DeviceItemRect(item, scale_);
  // Placed at the scaled item rectangle, a Text Entry one pixel taller.
  control->setGeometry(rect.x, rect.y, rect.width, rect.height);
  return control;
}

void FormViewDialog::ApplyControlColours(QWidget* control, const FormItem& item) {
  const FormRecord* form = CurrentForm();
  if (!form) return;
  // One palette per kind of control and colours, made once and given to every control that shows them:
  // a palette made for each new control would be a new palette for the style's pixmap cache on every
  // record shown (its keys name the palette), which grows without end.
  const QColor text = ColourOf(item.textColor);
  QColor back;
  // Buttons and Lists take the item's background, Popups, Check Boxes and Labels the form's
  // colour; other kinds keep their own palette.
  switch (item.itemType) {
    case kItemButton:
    case kItemList:
      back = ColourOf(item.backgroundColor);
      break;
    case kItemPopup:
    case kItemCheckBox:
    case kItemLabel:
      back = ColourOf(form->formColor);
      break;
    default:
      return;
  }
  // E.g. two Buttons with black text on white give the same key and share one palette.
  const QString key = QStringLiteral("%1/%2/%3/%4")
                          .arg(QLatin1String(control->metaObject()->className()))
                          .arg(item.itemType)
                          .arg(text.rgba())
                          .arg(back.rgba());
  auto it = palettes_.find(key);
  if (it == palettes_.end()) {
    // The palette starts from the first such control's own, so its other roles are shared too.
    QPalette palette = control->palette();
    switch (item.itemType) {
      case kItemButton:
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Button, back);
        break;
      case kItemList:
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Base, back);
        break;
      default:
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Button, back);
        palette.setColor(QPalette::Window, back);
        break;
    }
    it = palettes_.insert(key, palette);
  }
  // Push buttons and lists keep the palette for painting; other controls get it set.
  if (auto* button = qobject_cast<FormPushButton*>(control)) button->SetFacePalette(*it);
  else if (auto* list = qobject_cast<FormList*>(control)) list->SetFacePalette(*it);
  else control->setPalette(*it);
}

void FormViewDialog::BuildItemControls() {
  FormRecord* form = CurrentForm();
  if (!form) return;
  FormPage* page = pages_[active_];
  auto& set = sets_[active_];
  // At most kMaxFormItems slots; every item gets a slot, with or without a control, so slot k
  // stays item k.
  const int n = std::min<int>(form->itemCount, kMaxFormItems);
  for (int k = 0; k < n; ++k) {
    if (set.size() >= static_cast<size_t>(kMaxFormItems)) break;
    const FormItem& item = form->items[k];
    Slot slot;
    // A visible Image makes sure the off-screen image exists; Shapes and Images get no control,
    // since PaintPage draws them.
    if (item.itemType == kItemImage && IsItemVisible(k)) EnsureFormBitmap();
    if (item.itemType != kItemShape && item.itemType != kItemImage && IsItemVisible(k)) {
      if (QWidget* control = MakeControl(k, item, page)) {
        slot.control = control;
        slot.id = ControlIdOfItem(item);
      }
    }
    set.push_back(slot);
  }
  // The page is sized before it shows, as its size depends on the controls' geometry.
  PlacePage();
  for (Slot& slot : set)
    if (slot.control) slot.control->show();
  // The other page is hidden only now, so one page stays shown throughout; lower keeps this page
  // under the rest of the viewport.
  pages_[1 - active_]->hide();
  page->show();
  page->lower();
}

void FormViewDialog::FillListControl(int, const FormItem& item, QWidget* control) {
  auto* tree = qobject_cast<QTreeWidget*>(control);
  CorvalinPDB* db = Database();
  if (!tree || !db) return;
  FillFormListRows(*tree, db->GetInfo(), db->Popups(), item.dataField);
}

void FormViewDialog::SelectListValue(const FormItem& item, QWidget* control) {
  auto* tree = qobject_cast<QTreeWidget*>(control);
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // Nothing is selected when the item does not show the field or its value is enciphered.
  if (!tree || !db || !buffer || !ItemShowsField(*db, item, FormShownOn::kDevice)) return;
  if (FieldValueEnciphered(*db, buffer, item.dataField)) return;
  const int found = PopupIndexOfField(*db, buffer, item.dataField);
  // The value's row, or "No Value" for a Pop-Up field without one.
  QTreeWidgetItem* row = nullptr;
  if (found >= 0) row = FormListRowOfTag(*tree, found);
  else if (db->GetInfo().fields[item.dataField].type == kFieldPopup) row = FormListRowOfTag(*tree, kFormListNoValueTag);
  if (row) {
    tree->setCurrentItem(row);
    tree->scrollToItem(row);
  }
}

void FormViewDialog::SetControlText(QWidget* control, const FormItem& item, const QString& text) {
  // Buttons, labels and text entries take text; the font is set again on any control.
  if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(text);
  else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(text);
  else if (auto* edit = qobject_cast<FormTextEntry*>(control)) edit->SetEntryText(text);
  QFont font = control->font();
  font.setPixelSize(std::max(1, ScaledFontHeight(item.font, scale_)));
  control->setFont(font);
}

QString FormViewDialog::CaptionOf(const FormItem& item) const { return ItemText(item.captionText); }

void FormViewDialog::LoadItemValues() {
  FormRecord* form = CurrentForm();
  CorvalinPDB* db = Database();
  if (!form || !db) return;
  loadingValues_ = true;
  uint8_t* buffer = Buffer();
  const uint32_t size = db->FullRecordSize();
  bool imagesDrawn = false;
  const auto& set = sets_[active_];
  // Items beyond the control set are skipped.
  for (int k = 0; k < std::min<int>(form->itemCount, static_cast<int>(set.size())); ++k) {
    FormItem& item = form->items[k];
    if (item.itemType == kItemImage) {
      // All Image items are drawn at once, on the first one met.
      if (!imagesDrawn) {
        EnsureFormBitmap();
        DrawImageFields();
        imagesDrawn = true;
      }
      continue;
    }
    QWidget* control = set[static_cast<size_t>(k)].control.data();
    if (!control) continue;
    const int f = item.dataField;
    const bool inField = InField(f);
    const int type = inField ? db->GetInfo().fields[f].type : 0;
    const bool accepted = ItemShowsField(*db, item, FormShownOn::kDevice);
    auto setCaption = [&] {
      std::string caption;
      if (ItemCaptionFromRecord(*db, item, buffer, FormShownOn::kDevice, &caption)) SetItemCaption(item, caption);
      // Items captioned from the field's name or value get the new caption into their control.
      if (inField && (item.captionSource == kCaptionFieldName || item.captionSource == kCaptionFieldValue))
        SetControlText(control, item, CaptionOf(item));
    };
    switch (item.itemType) {
      case kItemButton:
      case kItemPopup:
      case kItemLabel:
        setCaption();
        break;
      case kItemTab:
        setCaption();
        control->update();
        break;
      case kItemCheckBox: {
        setCaption();
        auto* box = qobject_cast<QCheckBox*>(control);
        int length = 0;
        const uint8_t* slot = accepted ? FieldSlot(*db, f, buffer, &length) : nullptr;
        // Byte 0 shows unchecked, 2 half ticked, anything else checked; a missing or empty slot
        // leaves the box as built.
        if (box && slot && length > 0)
          box->setCheckState(slot[0] == 0 ? Qt::Unchecked : slot[0] == 2 ? Qt::PartiallyChecked : Qt::Checked);
        break;
      }
      case kItemTextEntry: {
        // An entry that does not show the field, or has no record, keeps its text.
        if (!accepted || !buffer) break;
        QString text;
        if (IsFieldEncrypted(buffer, size, f, db->GetInfo())) {
          text = "XXXXXX";
        } else if (type == kFieldInteger) {
          int length = 0;
          const uint8_t* slot = FieldSlot(*db, f, buffer, &length);
          char number[24] = {};
          // An Integer is read as a 32-bit little-endian value; a slot shorter than 4 bytes shows
          // 0.
          FormatLong(slot && length >= 4 ? static_cast<int32_t>(DecodeLE32(slot)) : 0, number);
          text = number;
        } else if (type == kFieldText || type == kFieldNote || type == kFieldDbPopup) {
          // Shown whole, also a stored value longer than its field: left alone it stays as stored.
          FieldControlValue value;
          LoadFieldControlValue(*db, f, buffer, &value, StoredRecord());
          text = FromCp1252(value.text);
          text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        } else {
          std::vector<char> value(kNoteSlotSize + 1, '\0');
          FormatFieldValue(*db, buffer, f, value.data(), value.size(), 0, 0, size);
          // A Float goes through FloatEntryText with the field's length as its decimals; other
          // types are cut to 2000 characters.
          if (type == kFieldFloat) text = FromCp1252(FloatEntryText(value.data(), db->GetInfo().fields[f].length));
          else text = FromCp1252(value.data()).left(2000);
        }
        if (auto* entry = qobject_cast<FormTextEntry*>(control)) {
          const int limit = entry->property("fieldLimit").toInt();
          // The limit grows to a longer loaded text, so SetEntryText does not cut it: limit 10 and
          // a 14-character value give 14.
          if (limit > 0) entry->SetTextLimit(std::max(limit, static_cast<int>(text.size())));
        }
        SetControlText(control, item, text);
        // What the entry shows as loaded: an entry left alone stores nothing.
        if (auto* entry = qobject_cast<FormTextEntry*>(control)) entry->setProperty("loaded", entry->toPlainText());
        break;
      }
      case kItemList:
        SelectListValue(item, control);
        break;
      default:
        break;
    }
  }
  loadingValues_ = false;
  // The record's title ("Record n of m", or what the form's title mode gives) in the screen's caption.
  SetCaption(TitleText());
  update();
}

StoredRecordView FormViewDialog::StoredRecord() const {
  const CorvalinPDB* db = app_.CurrentDatabase();
  const AppState& state = app_.State();
  // No database or a negative record gives an empty view.
  if (!db || state.CurrentRecord < 0) return {};
  return StoredRecordOf(*db, state.EditingNewRecord != 0, static_cast<uint32_t>(state.CurrentRecord));
}

void FormViewDialog::StoreItemValues() {
  FormRecord* form = CurrentForm();
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!form || !db || !buffer) return;
  const auto& set = sets_[active_];
  for (int k = 0; k < std::min<int>(form->itemCount, static_cast<int>(set.size())); ++k) {
    const FormItem& item = form->items[k];
    QWidget* control = set[static_cast<size_t>(k)].control.data();
    const int f = item.dataField;
    if (!control || !InField(f)) continue;
    const int type = db->GetInfo().fields[f].type;
    // Fields the item cannot show, or whose value is enciphered, are left untouched.
    if (!ItemShowsField(*db, item, FormShownOn::kDevice) || FieldValueEnciphered(*db, buffer, f)) continue;
    int length = 0;
    const uint8_t* slot = FieldSlot(*db, f, buffer, &length);
    const int dataLength = FieldDataLength(f, *db);
    if (!slot || dataLength <= 0) continue;
    // The field's bytes before storing, compared at the end of the generic path.
    std::vector<uint8_t> old(slot, slot + dataLength);
    if (item.itemType == kItemCheckBox) {
      auto* box = qobject_cast<QCheckBox*>(control);
      // A box showing the stored byte as loaded keeps it (2 shows half ticked).
      const Qt::CheckState loaded = slot[0] == 0 ? Qt::Unchecked : slot[0] == 2 ? Qt::PartiallyChecked : Qt::Checked;
      if (!box || box->checkState() == loaded) continue;
      // A half-ticked box not as loaded stores 0, like unchecked.
      const uint8_t value = box->checkState() == Qt::Checked ? 1 : 0;
      // The field is marked changed only when the byte differs and StoreGivenValue does not
      // refuse.
      if (slot[0] != value && !StoreGivenValue(db->GetInfo(), f, GivenValue::Whole(value), buffer).Refused())
        db->MarkFieldChanged(f);
      continue;
    }
    auto* edit = qobject_cast<FormTextEntry*>(control);
    if (item.itemType != kItemTextEntry || !edit) continue;
    // An entry showing what was loaded holds the stored value, whatever its form: it stays as stored.
    if (edit->toPlainText() == edit->property("loaded").toString()) continue;
    if (type == kFieldText || type == kFieldNote || type == kFieldDbPopup) {
      FieldControlValue typed;
      // unstorable collects what CP-1252 cannot hold, and a refusal message names it.
      typed.text = ToCp1252(edit->toPlainText(), &typed.unstorable);
      std::string kept;
      // A decimal comma in the settings selects numeric format 1.
      const int numericFormat = Engine().settings.decimalComma ? 1 : 0;
      const StoreResult result = StoreFieldControlValue(*db, f, typed, buffer, numericFormat, &kept, StoredRecord());
      // A cut value is shown as the field keeps it and noted as loaded, so it is not stored again
      // as a change.
      if (result == kStoreCut) {
        // The entry shows what the field keeps now, and the user is told what was cut.
        QString shown = FromCp1252(kept);
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        edit->SetEntryText(shown);
        edit->setProperty("loaded", edit->toPlainText());
        app_.Message("Value Cut", FromCp1252(CutValueText(*db, f, typed.text)), MessageIcon::Information);
      } else if (result == kStoreRefused) {
        app_.Message("ERROR", FromCp1252(CharacterRefusalText(*db, f, typed.unstorable)), MessageIcon::Warning);
      }
      continue;
    }
    if (type == kFieldInteger || type == kFieldFloat) {
      // A number by the record editors' rule (the engine's stored form); one the field cannot hold is
      // refused with a word and the field keeps its value.
      FieldControlValue typed;
      typed.text = ToCp1252(edit->toPlainText());
      std::string kept;
      const int numericFormat = Engine().settings.decimalComma ? 1 : 0;
      if (StoreFieldControlValue(*db, f, typed, buffer, numericFormat, &kept, StoredRecord()) == kStoreRefused)
        app_.Message("ERROR", FromCp1252(NumberRefusalText(*db, f, typed.text, kept)), MessageIcon::Warning);
      continue;
    }
    // Any other field takes a typed text only by the engine's rule of a given value: a type that holds no
    // typed text (a date, a time, a calculated value) keeps its stored value.
    const std::string text = ToCp1252(edit->toPlainText());
    StoreGivenValue(db->GetInfo(), f, GivenValue::EditedText(text), buffer);
    // Called again only for the length; slot still points into the same buffer, whose bytes are
    // compared with old for the change mark.
    FieldSlot(*db, f, buffer, &length);
    if (std::memcmp(old.data(), slot, static_cast<size_t>(dataLength)) != 0) db->MarkFieldChanged(f);
  }
}

void FormViewDialog::RefreshFieldControls(int field) {
  FormRecord* form = CurrentForm();
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!form || !db || !InField(field)) return;
  const uint32_t size = db->FullRecordSize();
  const auto& set = sets_[active_];
  const int type = db->GetInfo().fields[field].type;
  for (int k = 0; k < std::min<int>(form->itemCount, static_cast<int>(set.size())); ++k) {
    FormItem& item = form->items[k];
    QWidget* control = set[static_cast<size_t>(k)].control.data();
    if (!control || item.dataField != field) continue;
    // Judged by the item's and field's types only.
    const bool accepted = ItemShowsFieldType(item.itemType, type, FormShownOn::kDevice);
    switch (item.itemType) {
      case kItemCheckBox: {
        // A Check Box's value caption is set before its state is read again.
        if (item.captionSource == kCaptionFieldValue) {
          SetItemCaption(item, FieldValueCaption(*db, buffer, field));
          SetControlText(control, item, CaptionOf(item));
        }
        int length = 0;
        const uint8_t* slot = FieldSlot(*db, field, buffer, &length);
        if (auto* box = qobject_cast<QCheckBox*>(control); box && slot && length > 0)
          box->setCheckState(slot[0] == 0 ? Qt::Unchecked : slot[0] == 2 ? Qt::PartiallyChecked : Qt::Checked);
        break;
      }
      case kItemTextEntry: {
        if (!accepted || !buffer) break;
        if (IsFieldEncrypted(buffer, size, field, db->GetInfo())) {
          SetControlText(control, item, "XXXXXX");
        } else if (type == kFieldInteger) {
          int length = 0;
          const uint8_t* slot = FieldSlot(*db, field, buffer, &length);
          char number[24] = {};
          FormatLong(slot && length >= 4 ? static_cast<int32_t>(DecodeLE32(slot)) : 0, number);
          SetControlText(control, item, number);
        } else {
          std::vector<char> value(kNoteSlotSize + 1, '\0');
          FormatFieldValue(*db, buffer, field, value.data(), value.size(), 0, 0, size);
          // Here every type but Integer is shown through FormatFieldValue, cut to 2000 characters.
          SetControlText(control, item, FromCp1252(value.data()).left(2000));
        }
        break;
      }
      case kItemLabel:
      case kItemButton:
      case kItemPopup:
      case kItemTab:
        if (item.captionSource == kCaptionFieldValue) {
          // The caption takes the value only when the item type accepts the field; the control
          // shows the current caption either way.
          if (accepted) SetItemCaption(item, FieldValueCaption(*db, buffer, field));
          SetControlText(control, item, CaptionOf(item));
          control->update();
        }
        break;
      default:
        break;
    }
  }
}

void FormViewDialog::RefreshCalculatedControls() {
  CorvalinPDB* db = Database();
  if (!db) return;
  for (int j = 0; j < kFieldCount; ++j)
    if (FieldTypeRecalculated(db->GetInfo().fields[j].type)) RefreshFieldControls(j);
}

void FormViewDialog::RecalculateIfOperand(int field) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // Nothing runs unless the field is an operand of some calculation.
  if (!db || !buffer || !FieldUsedInCalculations(field, db->GetInfo())) return;
  db->RecalculateRecordFields(db, buffer, static_cast<uint32_t>(app_.State().CurrentRecord));
  RefreshCalculatedControls();
}

// ---- Image items ----

void FormViewDialog::EnsureFormBitmap() {
  const FormRecord* form = CurrentForm();
  // Without a form the image has the screen's size.
  QSize size = screen_;
  if (forms_ && form) {
    size = QSize(ScaleCoord(form->formWidth, scale_), ScaleCoord(form->formHeight, scale_));
    // Every Image item's picture lies within the image, however the form's own size was set.
    for (int k = 0; k < std::min<int>(form->itemCount, kMaxFormItems); ++k) {
      const FormItem& item = form->items[k];
      if (item.itemType != kItemImage) continue;
      const DeviceRect r = DeviceItemRect(item, scale_);
      size = size.expandedTo(QSize(r.x + r.width + 2, r.y + r.height + 2));
    }
    // Capped at 4096 x 4096.
    size = size.boundedTo(QSize(4096, 4096));
  }
  // An image at least that large is kept with what it holds; a new one starts white.
  if (bitmapReady_ && bitmap_.width() >= size.width() && bitmap_.height() >= size.height()) return;
  bitmap_ = QImage(size, QImage::Format_RGB32);
  bitmap_.fill(Qt::white);
  bitmapReady_ = true;
}

void FormViewDialog::DrawImageFields() {
  const FormRecord* form = CurrentForm();
  CorvalinPDB* db = Database();
  if (!form || !db || bitmap_.isNull()) return;
  uint8_t* buffer = Buffer();
  QPainter painter(&bitmap_);
  for (int k = 0; k < std::min<int>(form->itemCount, kMaxFormItems); ++k) {
    const FormItem& item = form->items[k];
    if (item.itemType != kItemImage) continue;
    const DeviceRect r = DeviceItemRect(item, scale_);
    // White paper with the line round it, as the desktop and the designer draw an Image item; the line
    // runs along the edge of the item's own rectangle, the paper within it.
    const ItemBox box = ImageItemPaper({r.x, r.y, r.width, r.height});
    const QRect paper(box.x, box.y, box.width, box.height);
    // An item too small for paper is skipped, frame included.
    if (paper.isEmpty()) continue;
    painter.fillRect(paper, Qt::white);
    // An Image not bound to an Image field, or without a record, gets empty paper with its frame.
    if (!InField(item.dataField) || db->GetInfo().fields[item.dataField].type != kFieldImage || !buffer) {
      PaintImageItemFrame(painter, paper);
      continue;
    }
    int length = 0;
    const uint8_t* slot = FieldSlot(*db, item.dataField, buffer, &length);
    // A slot whose first byte is 0 draws paper only.
    if (slot && length > 0 && slot[0] != 0) {
      // A slot shorter than a picture reads as paper where it ends. The picture fits the paper, kept in
      // proportion.
      uint8_t value[kImageValueSize] = {};
      std::memcpy(value, slot, static_cast<size_t>(std::min(length, kImageValueSize)));
      QImage picture(kImageWidth, kImageHeight, QImage::Format_RGB32);
      for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
          picture.setPixel(x, y, ImagePixelIsInk(value, x, y) ? 0xFF000000u : 0xFFFFFFFFu);
      // Scaled only when fitting changes the size, with fast sampling so each pixel stays ink or
      // paper.
      const QSize fitted = picture.size().scaled(paper.size(), Qt::KeepAspectRatio);
      painter.drawImage(QRect(paper.topLeft(), fitted),
                        fitted == picture.size() ? picture
                                                 : picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    PaintImageItemFrame(painter, paper);
  }
}

// ---- Painting ----

QString FormViewDialog::TitleText() const {
  FormRecord* form = CurrentForm();
  if (!forms_ || !form) return "Error";
  CorvalinPDB* db = app_.CurrentDatabase();
  const AppState& state = app_.State();
  std::string title;
  const uint32_t count = db ? db->GetRecordCount() : 0;
  // A negative CurrentRecord counts as 0; a failed title gives Error.
  if (!UpdateFormTitle(*form, state.EditingNewRecord != 0, static_cast<uint32_t>(std::max(0, state.CurrentRecord)),
                       count, &title))
    return "Error";
  return FromCp1252(title);
}

void FormViewDialog::PaintPage(FormPage& page, QPainter& painter) {
  const FormRecord* form = CurrentForm();
  const QRect all = page.rect();
  // The whole page gets the form colour, or the page's window colour without a form; the inactive
  // page gets only this.
  painter.fillRect(all, forms_ && form ? ColourOf(form->formColor) : page.palette().color(QPalette::Window));
  if (&page != pages_[active_]) return;
  // The visible part of the page in page coordinates, at the screen's size.
  const QRect view(scroll_.horizontal, scroll_.vertical, screen_.width(), screen_.height());
  if (form) {
    // Image items: copied from the off-screen image when their top-left corner lies in view.
    for (int k = 0; k < std::min<int>(form->itemCount, kMaxFormItems); ++k) {
      const FormItem& item = form->items[k];
      if (item.itemType != kItemImage || !IsItemVisible(k) || bitmap_.isNull()) continue;
      const DeviceRect r = DeviceItemRect(item, scale_);
      // An Image whose top-left corner is out of view is not drawn, even if part of it shows.
      if (!view.contains(QPoint(r.x, r.y))) continue;
      // The paper and the line round it, within the item's rectangle.
      painter.drawImage(QPoint(r.x, r.y), bitmap_, QRect(r.x, r.y, r.width, r.height));
    }
    // Shapes: a line or a rectangle between two scaled points, each of which must lie in view.
    for (int k = 0; k < std::min<int>(form->itemCount, kMaxFormItems); ++k) {
      const FormItem& item = form->items[k];
      if (item.itemType != kItemShape || !IsItemVisible(k)) continue;
      const QPoint a(ScaleCoord(item.left, scale_), ScaleCoord(item.top, scale_));
      // A Shape's width and height are its second point, not a size.
      const QPoint b(ScaleCoord(item.width, scale_), ScaleCoord(item.height, scale_));
      const QRect inView = view.adjusted(0, 0, 1, 1);  // edges included
      if (!inView.contains(a) || !inView.contains(b)) continue;
      painter.setPen(QPen(ColourOf(item.backgroundColor), 1));
      painter.setBrush(Qt::NoBrush);
      // captionSource 0 draws a line, 1 a rectangle, other values nothing; the rectangle is cut by
      // one so its outline runs through both points.
      if (item.captionSource == 0) painter.drawLine(a, b);
      else if (item.captionSource == 1) painter.drawRect(QRect(a, b).normalized().adjusted(0, 0, -1, -1));
    }
  }
  // The title is the screen's caption (ShowTitle), as the desktop's form window has it: drawn on the
  // form it would cover the items at its top.
  // The focus frame: one pixel around the focused control.
  if (framed_ && framed_->parentWidget() == &page && framed_->isVisible()) {
    QStyleOptionFocusRect option;
    option.initFrom(&page);
    option.rect = framed_->geometry().adjusted(-1, -1, 1, 1);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(option.rect.adjusted(0, 0, -1, -1));
  }
}

// ---- Focus ----

QWidget* FormViewDialog::ItemControl(int item) const {
  const auto& set = sets_[active_];
  return item >= 0 && item < static_cast<int>(set.size()) ? set[static_cast<size_t>(item)].control.data() : nullptr;
}

int FormViewDialog::ItemIndexOfControl(const QWidget* control) const {
  if (!control) return -1;
  const auto& set = sets_[active_];
  for (size_t k = 0; k < set.size(); ++k) {
    const QWidget* c = set[k].control.data();
    // A child of a control, such as a list's viewport, counts as that control.
    if (c && (c == control || c->isAncestorOf(control))) return static_cast<int>(k);
  }
  return -1;
}

QWidget* FormViewDialog::FindItemControl(uint16_t controlId) const {
  // kEmptyControlId marks slots without a control, so it matches nothing.
  if (controlId == kEmptyControlId) return nullptr;
  for (const Slot& slot : sets_[active_])
    if (slot.id == controlId) return slot.control.data();
  return nullptr;
}

namespace {

bool IsTextEntry(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
         qobject_cast<const QPlainTextEdit*>(w);
}

}  // namespace

void FormViewDialog::FocusControl(QWidget* control) {
  if (!control) return;
  control->setFocus();
  // Kept for EditLastTextEntry.
  if (IsTextEntry(control)) lastTextEntry_ = control;
}

// The focused widget's item index, or -1 when the focus is in no control of the active set.
int FormViewDialog::FocusedItem() const { return ItemIndexOfControl(focusWidget()); }

void FormViewDialog::SetInitialFocus() {
  const FormRecord* form = CurrentForm();
  if (!form) return;
  const int n = std::min<int>(form->itemCount, static_cast<int>(sets_[active_].size()));
  for (int k = 0; k < n; ++k) {
    if (form->items[k].itemType != kItemTextEntry) continue;
    if (QWidget* edit = textEntries_[k].data()) {
      FocusControl(edit);
      DrawFocusFrame(edit, true);
      // Edit mode 1: arrows move the caret, not the focus (MoveFocus and TextEntryKey).
      editMode_ = 1;
    }
    return;  // the first Text Entry decides, shown or not
  }
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    bool takes = false;
    switch (item.itemType) {
      case kItemButton:
      case kItemPopup:
      case kItemCheckBox:
      case kItemList:
      case kItemTab:
        takes = true;
        break;
      case kItemPictureButton:
        // A Picture Button takes the focus only when it has an action.
        takes = item.action1.actionCode != 0 || item.action2.actionCode != 0;
        break;
      default:
        break;
    }
    QWidget* control = ItemControl(k);
    if (!takes || !control) continue;
    FocusControl(control);
    DrawFocusFrame(control, true);
    return;
  }
}

int FormViewDialog::MoveFocus(int direction) {
  const FormRecord* form = CurrentForm();
  if (!forms_ || !form) return 0;
  const int focused = FocusedItem();
  if (focused < 0) return 0;
  // A focused Text Entry in edit mode keeps the arrows; any other item leaves edit mode.
  if (form->items[focused].itemType == kItemTextEntry) {
    if (editMode_ == 1) return 0;
  } else {
    editMode_ = 0;
  }
  std::vector<NavItem> items;
  const int n = std::min<int>(form->itemCount, kMaxFormItems);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    // Hidden items, Labels, Shapes, Images and Picture Buttons without actions stay in the list as
    // unfocusable, so list index k stays item k.
    bool focusable = IsItemVisible(k);
    switch (item.itemType) {
      case kItemLabel:
      case kItemShape:
      case kItemImage:
        focusable = false;
        break;
      case kItemPictureButton:
        focusable = focusable && (item.action1.actionCode != 0 || item.action2.actionCode != 0);
        break;
      default:
        break;
    }
    items.push_back(NavItemOf(item, focusable));
  }
  const int target = ChooseFocusTarget(items, focused, direction);
  if (target < 0) return 0;
  // The target is found through its control; an item built without one gives 0.
  QWidget* control = FindItemControl(ControlIdOfItem(form->items[target]));
  if (!control) return 0;
  FocusControl(control);
  DrawFocusFrame(control, true);
  // 1 when the focus moved, else 0.
  return 1;
}

void FormViewDialog::DrawFocusFrame(QWidget* control, bool scroll) {
  framed_ = control;
  // Scrolls only when asked and the control is an item of the active set; the page repaints to
  // move the frame.
  if (scroll && control) {
    const int item = ItemIndexOfControl(control);
    if (item >= 0) ScrollItemIntoView(item);
  }
  pages_[active_]->update();
}

void FormViewDialog::ScrollItemIntoView(int item) {
  const FormRecord* form = CurrentForm();
  if (!form || item < 0 || item >= form->itemCount) return;
  const FormItem& formItem = form->items[item];
  DeviceRect r = DeviceItemRect(formItem, scale_);
  if (formItem.itemType == kItemTextEntry) r.height -= 1;  // the designed height
  // The client area is the viewport; the vertical clamp uses the scaled form height.
  const ScrollPositions next = handheld::ScrollItemIntoView(r, viewport_->width(), viewport_->height(), scroll_,
                                                            ScaleCoord(form->formHeight, scale_));
  // An unchanged position moves nothing.
  if (next == scroll_) return;
  scroll_ = next;
  PlacePage();
  update();
}

// ---- Keys ----

bool FormViewDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      break;
    default:
      return false;  // painting, layout and the rest go their way untouched
  }
  auto* widget = qobject_cast<QWidget*>(watched);
  // A text entry's keys arrive at its viewport's owner; the area itself is the control.
  QWidget* control = widget;
  if (widget && widget->parentWidget() && qobject_cast<FormTextEntry*>(widget->parentWidget()))
    control = widget->parentWidget();
  const int item = ItemIndexOfControl(control);
  // Widgets outside the active set go to the dialog's own filter.
  if (item < 0) return HandheldDialog::eventFilter(watched, event);
  const FormRecord* form = CurrentForm();
  const int type = form ? form->items[item].itemType : 0;
  // Focus arriving at a control by any way moves the frame to it.
  if (event->type() == QEvent::FocusIn) {
    if (IsTextEntry(control)) lastTextEntry_ = control;
    framed_ = control;
    pages_[active_]->update();
  }
  // Leaving a Text Entry ends edit mode and stores all item values, so typing reaches the buffer
  // at once.
  if (event->type() == QEvent::FocusOut && type == kItemTextEntry && watched == control) {
    editMode_ = 0;
    StoreItemValues();
  }
  if (event->type() == QEvent::KeyRelease && type == kItemTextEntry && watched == control)
    return TextEntryKeyRelease(control, static_cast<QKeyEvent*>(event));
  if (event->type() != QEvent::KeyPress) return HandheldDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // F1, F2 and Escape go to the dialog without restarting the inactivity timer.
  if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_F2 || key->key() == Qt::Key_Escape)
    return HandheldDialog::eventFilter(watched, event);
  app_.RestartInactivityTimer(this);
  // A Text Entry's keys are decided by TextEntryKey; those seen on its viewport pass on.
  if (type == kItemTextEntry) return watched == control ? TextEntryKey(control, key) : false;
  switch (key->key()) {
    case Qt::Key_Up: MoveFocus(kFocusUp); return true;
    case Qt::Key_Down: MoveFocus(kFocusDown); return true;
    case Qt::Key_Left: MoveFocus(kFocusLeft); return true;
    case Qt::Key_Right: MoveFocus(kFocusRight); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The action key works the focused item as "Done" does.
      if (type != kItemList) {
        if (actionsEnabled_) OnItemCommand(item);
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool FormViewDialog::TextEntryKey(QWidget* control, QKeyEvent* key) {
  auto* edit = qobject_cast<FormTextEntry*>(control);
  if (!edit) return false;
  const int k = key->key();
  // An arrow at the start (Up, Left) or end (Down, Right) with no selection ends edit mode;
  // outside edit mode the value is stored and the focus moves. E.g. caret at 0, Up: store, then
  // MoveFocus up.
  if (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right) {
    const QTextCursor cursor = edit->textCursor();
    const bool empty = !cursor.hasSelection();
    const bool atStart = empty && cursor.position() == 0;
    // characterCount includes the closing separator, so the end is count - 1.
    const bool atEnd = empty && cursor.position() == edit->document()->characterCount() - 1;
    if (((k == Qt::Key_Up || k == Qt::Key_Left) && atStart) || ((k == Qt::Key_Down || k == Qt::Key_Right) && atEnd))
      editMode_ = 0;
    if (editMode_ == 0) {
      StoreItemValues();
      MoveFocus(k == Qt::Key_Up ? kFocusUp : k == Qt::Key_Down ? kFocusDown : k == Qt::Key_Left ? kFocusLeft : kFocusRight);
      return true;
    }
    return false;
  }
  if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    // Repeats are swallowed; the press is timed for the release.
    if (key->isAutoRepeat()) return true;
    enterDownTick_ = QDateTime::currentMSecsSinceEpoch();
    swallowEnterChar_ = true;
    return true;
  }
  // Any other key starts edit mode and goes to the entry.
  editMode_ = 1;
  return false;
}

bool FormViewDialog::TextEntryKeyRelease(QWidget* control, QKeyEvent* key) {
  auto* edit = qobject_cast<FormTextEntry*>(control);
  if (!edit || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->isAutoRepeat()) return false;
  const qint64 held = QDateTime::currentMSecsSinceEpoch() - enterDownTick_;
  // Not in edit mode: Return enters it. In edit mode: held over 500 ms leaves it and stores, e.g.
  // released 600 ms after the press; a shorter press types a line break unless read-only.
  if (editMode_ != 1) {
    editMode_ = 1;
    swallowEnterChar_ = true;
  } else if (held > 500) {
    editMode_ = 0;
    StoreItemValues();
    swallowEnterChar_ = true;
  } else {
    swallowEnterChar_ = false;
    if (!edit->isReadOnly()) edit->InsertLineBreak();
  }
  return true;
}

void FormViewDialog::keyPressEvent(QKeyEvent* event) {
  app_.RestartInactivityTimer(this);
  switch (event->key()) {
    case Qt::Key_Up: FocusItemAbove(); return;
    case Qt::Key_Down: FocusItemBelow(); return;
    case Qt::Key_Left: FocusItemLeft(); return;
    case Qt::Key_Right: FocusItemRight(); return;
    default: HandheldDialog::keyPressEvent(event);
  }
}

void FormViewDialog::OnBack() {
  // Back types a backspace in a text entry; elsewhere the form view does not close on it.
  const int item = FocusedItem();
  // Only a focused Text Entry with a control takes the backspace.
  if (item >= 0 && textEntries_[item]) {
    auto* edit = qobject_cast<FormTextEntry*>(textEntries_[item].data());
    if (edit && !edit->isReadOnly()) edit->textCursor().deletePreviousChar();
  }
}

// ---- Menu and commands ----

void FormViewDialog::AdjustMenu() {
  QMenu* menu = Bar()->RightMenu();
  // Once after a start: the entry at position 2 goes three times, which with the constructor's
  // menu is Increase Width, Decrease Width and the separator after them; Export Record is added
  // last.
  if (menuNeedsAdjusting_) {
    for (int n = 0; n < 3; ++n) {
      const QList<QAction*> actions = menu->actions();
      if (actions.size() > 2) {
        QAction* action = actions[2];
        menu->removeAction(action);
        delete action;
      }
    }
    AddMenuCommand(menu, "Export Record", 40023);
    menuNeedsAdjusting_ = false;
  }
  if (QAction* encrypt = FindMenuCommand(menu, 40040)) {
    CorvalinPDB* db = Database();
    uint8_t* buffer = Buffer();
    // Only encryption mode 2 enables the entry, its text following the record's flag 0x20; other
    // modes disable it.
    if (db && db->GetInfo().encryptionMode == 2) {
      RecordSyncHeader header;
      const bool enciphered = buffer && HeaderOf(buffer, db->FullRecordSize(), &header) && (header.flags & 0x20);
      encrypt->setText(enciphered ? "Decrypt Record" : "Encrypt Record");
      encrypt->setEnabled(true);
    } else {
      encrypt->setEnabled(false);
    }
  }
  app_.RestartInactivityTimer(this);
  update();
}

void FormViewDialog::OnItemCommand(int item) {
  const FormRecord* form = CurrentForm();
  // Indices outside the form are ignored before the actions see them.
  if (!form || item < 0 || item >= form->itemCount) return;
  actions_->OnItemCommand(*this, item);
}

void FormViewDialog::OnCommand(int command) {
  // Done on a focused item works that item instead of closing; with no item focused it saves and
  // closes.
  if (command == 1) {
    const int item = FocusedItem();
    if (item >= 0) {
      OnItemCommand(item);
      return;
    }
  }
  app_.RestartInactivityTimer(this);
  update();
  switch (command) {
    case 1:
      SaveAndCloseForm();
      break;
    case 2:
      OnBack();
      break;
    case 40002:
      NewRecordFromMenu();
      break;
    case 40028:
      CloseWithoutSaving();
      break;
    case 40040:
      break;  // no handler: choosing it changes nothing
    case 40134:
      // Only a stored record is beamed: the record in work is stored first.
      StoreAndSaveRecord();
      // The record is stored now, so it no longer counts as new.
      app_.State().EditingNewRecord = 0;
      BeamRecords(app_, 0);
      break;
    case 40010:
      // The program's actions show the Detail dialog; without them the form view shows it itself.
      if (actions_->OnMenuCommand(*this, command)) break;
      // A details dialog ending with 10 (inactivity) ends the view with 10 too.
      if (ShowRecordDetailsDialog() == 10) EndDialog(10);
      break;
    default:
      // Other commands go to the actions.
      actions_->OnMenuCommand(*this, command);
      break;
  }
}

// ---- The actions the form view has of its own ----

namespace {

// The form view's own side of the action table: the record steps, Save and Close and Cancel.
class BasicActionHost final : public ItemActionHost {
 public:
  explicit BasicActionHost(FormViewDialog& view) : view_(view) {}
  // Actions need a database and a view not yet ended.
  bool ActionsAllowed() override { return view_.Database() && !view_.Ended(); }
  void StepRecord(FormActionCode step) override {
    CorvalinPDB* db = view_.Database();
    // A step needs edit access; it stores the record in work first, and a step finding no record
    // (negative) stays put.
    if (CheckAccessLevel(db, kOpEditRecords, 1) != 1) return;
    view_.StoreAndSaveRecord();
    const int32_t found = FilterRecordOfStep(*db, view_.App().State().CurrentRecord, step);
    if (found >= 0) view_.ShowRecord(found, false);
  }
  void SaveAndClose() override { view_.SaveAndCloseForm(); }
  void CancelForm() override { view_.CloseWithoutSaving(); }

 private:
  FormViewDialog& view_;
};

}  // namespace

void BasicFormItemActions::OnItemCommand(FormViewDialog& view, int item) {
  const FormRecord* form = view.CurrentForm();
  CorvalinPDB* db = view.Database();
  if (!form || !db) return;
  const FormItem& formItem = form->items[item];
  if (formItem.itemType == kItemCheckBox) {
    // A Check Box only marks its field changed; StoreItemValues takes its value.
    if (InField(formItem.dataField)) db->MarkFieldChanged(formItem.dataField);
    return;
  }
  // Only Buttons, Tabs and Picture Buttons run actions.
  if (formItem.itemType != kItemButton && formItem.itemType != kItemTab && formItem.itemType != kItemPictureButton) return;
  BasicActionHost host(view);
  RunFormItemActions(host, formItem, FormActionProgram::kHandheld);
}

// ---- Tabs and Picture Buttons ----

void FormViewDialog::PaintOwnerDrawn(QPainter& painter, int item, bool focused, QSize size) {
  const FormRecord* form = CurrentForm();
  if (!form || item < 0 || item >= form->itemCount) return;
  const FormItem& formItem = form->items[item];
  if (formItem.itemType == kItemTab) DrawTabItem(painter, formItem, focused, size);
  else if (formItem.itemType == kItemPictureButton) PaintPictureButton(painter, formItem, size);
}

void FormViewDialog::DrawTabItem(QPainter& painter, const FormItem& item, bool focused, QSize) {
  CorvalinPDB* db = Database();
  // Drawn at the scaled item size.
  const QRect rect(0, 0, ScaleCoord(item.width, scale_), ScaleCoord(item.height, scale_));
  QFont font = painter.font();
  // Fonts 1 and 2 get 10 pixels, bold for 1; others keep the painter's font.
  if (item.font == 1 || item.font == 2) {
    font.setPixelSize(10);
    font.setBold(item.font == 1);
  }
  painter.setFont(font);
  // A focused tab is filled almost black; the fill is used again for the corners.
  const QColor fill = focused ? QColor(0x0A, 0x0A, 0x0A) : ColourOf(item.backgroundColor);
  painter.fillRect(rect, fill);
  QString caption = ItemText(item.captionText);
  if (item.captionSource == kCaptionFieldName && db && InField(item.dataField))
    caption = FromCp1252(FieldNameText(*db, item.dataField));
  painter.setPen(ColourOf(item.textColor));
  const QSize text = painter.fontMetrics().size(Qt::TextSingleLine, caption);
  Qt::Alignment align;
  QRect textRect = rect;
  // Text wider than the tab is left-aligned from x 2 and clipped; taller text is top-aligned from
  // y 2.
  if (text.width() <= rect.width()) align |= Qt::AlignHCenter;
  else { align |= Qt::AlignLeft; textRect.setLeft(2); }
  if (text.height() <= rect.height()) align |= Qt::AlignVCenter;
  else { align |= Qt::AlignTop; textRect.setTop(2); }
  painter.save();
  painter.setClipRect(rect);
  painter.drawText(textRect, static_cast<int>(align) | Qt::TextSingleLine, caption);
  painter.restore();
  // The outline on three sides, open towards the content; the fourth side only on a tab not active.
  painter.setPen(QPen(Qt::black, 2));
  // A 2-pixel pen; the left and top lines start one pixel in.
  const int l = rect.left() + 1, t = rect.top() + 1, r = rect.right(), b = rect.bottom();
  const QLine left(l, t, l, b), top(l, t, r, t), right(r, t, r, b), bottom(l, b, r, b);
  QLine sides[3], open;
  QPoint corners[2];
  switch (item.styleChoice) {
    case 1:  // South
      sides[0] = left; sides[1] = bottom; sides[2] = right; open = top;
      corners[0] = QPoint(rect.left(), rect.bottom()); corners[1] = QPoint(rect.right(), rect.bottom());
      break;
    case 2:  // East
      sides[0] = top; sides[1] = right; sides[2] = bottom; open = left;
      corners[0] = QPoint(rect.right(), rect.top()); corners[1] = QPoint(rect.right(), rect.bottom());
      break;
    case 3:  // West
      sides[0] = top; sides[1] = left; sides[2] = bottom; open = right;
      corners[0] = QPoint(rect.left(), rect.top()); corners[1] = QPoint(rect.left(), rect.bottom());
      break;
    default:  // North
      sides[0] = left; sides[1] = top; sides[2] = right; open = bottom;
      corners[0] = QPoint(rect.left(), rect.top()); corners[1] = QPoint(rect.right(), rect.top());
      break;
  }
  for (const QLine& side : sides) painter.drawLine(side);
  if (item.activeTab() == 0) painter.drawLine(open);
  painter.setPen(QPen(fill, 1));
  // The two corners on the closed side are painted back in the fill colour.
  for (const QPoint& corner : corners) painter.drawPoint(corner);
}

QString FormViewDialog::PictureFileOf(const FormItem& item) const {
  QString name;
  // kCaptionOther: the caption is the file name; else the bound field's value when its type names
  // a picture.
  if (item.captionSource == kCaptionOther) {
    name = ItemText(item.captionText);
  } else {
    CorvalinPDB* db = app_.CurrentDatabase();
    const std::vector<uint8_t>& buffer = app_.State().RecordBuffer;
    if (!db || !InField(item.dataField) || buffer.empty() || buffer.size() != db->FullRecordSize()) return QString();
    const int type = db->GetInfo().fields[item.dataField].type;
    if (!FieldNamesPicture(type)) return QString();
    std::vector<char> text(kNoteSlotSize + 1, '\0');
    FormatFieldValue(*db, buffer.data(), item.dataField, text.data(), text.size(), 0, 0,
                     static_cast<uint32_t>(buffer.size()));
    name = FromCp1252(text.data()).trimmed();
  }
  if (name.isEmpty()) return QString();
  // A bare name is looked for in the images folder; one with a slash or backslash is a path. E.g.
  // "cat.jpg" becomes \My Documents\Corvalin\Images\cat.jpg before HostPath maps it.
  const std::string device = name.contains('\\') || name.contains('/')
                                 ? ToCp1252(name)
                                 : "\\My Documents\\Corvalin\\Images\\" + ToCp1252(name);
  return QString::fromStdString(app_.Folders().HostPath(device));
}

void FormViewDialog::PaintPictureButton(QPainter& painter, const FormItem& item, QSize) {
  const QSize size(ScaleCoord(item.width, scale_), ScaleCoord(item.height, scale_));
  const QString file = PictureFileOf(item);
  QImage picture;
  if (!file.isEmpty()) {
    auto it = pictures_.find(file);
    // Cached by file name; a file that fails to load is cached as a null image.
    if (it == pictures_.end()) it = pictures_.insert(file, QImage(file));
    picture = it.value();
  }
  // A file that is missing or cannot be read: the stand-in all three programs show.
  if (picture.isNull()) picture = MissingPictureFace();
  // scaleToFit stretches to the item; otherwise the picture's top-left part of the item's size is
  // drawn unscaled.
  if (item.scaleToFit) painter.drawImage(QRect(QPoint(0, 0), size), picture);
  else painter.drawImage(QPoint(0, 0), picture, QRect(QPoint(0, 0), size));
}

// ---- What the item actions reach ----

std::vector<FormItem> FormViewDialog::ShownItems() {
  std::vector<FormItem> items;
  if (const FormRecord* form = CurrentForm())
    items.assign(form->items, form->items + std::min<int>(form->itemCount, kMaxFormItems));
  return items;
}

void FormViewDialog::SetItemVisible(uint16_t itemId, bool visible) {
  // Only an existing control is shown or hidden; the form's items are not changed.
  if (QWidget* control = FindItemControl(static_cast<uint16_t>(itemId + kControlIdBase))) control->setVisible(visible);
}

bool FormViewDialog::ItemAcceptsField(const FormItem& item, int field) {
  CorvalinPDB* db = Database();
  return db && InField(field) && ItemShowsFieldType(item.itemType, db->GetInfo().fields[field].type, FormShownOn::kDevice);
}

bool FormViewDialog::SetFocusToItem(uint16_t itemId) {
  QWidget* control = FindItemControl(static_cast<uint16_t>(itemId + kControlIdBase));
  if (!control) return false;  // a control no longer on the form
  FocusControl(control);
  return true;
}

void FormViewDialog::SetFocusedText(const std::string& text) {
  QWidget* focus = focusWidget();  // the view's focused control, also while it is not the active window
  const QString value = FromCp1252(text);
  if (auto* line = qobject_cast<QLineEdit*>(focus)) line->setText(value);
  else if (auto* edit = qobject_cast<QTextEdit*>(focus)) edit->setPlainText(value);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->setPlainText(value);
}

void FormViewDialog::PasteIntoFocused(const std::string& text) {
  // The clipboard keeps the text afterwards.
  QApplication::clipboard()->setText(FromCp1252(text));
  QWidget* focus = focusWidget();  // the view's focused control, also while it is not the active window
  if (auto* line = qobject_cast<QLineEdit*>(focus)) line->paste();
  else if (auto* edit = qobject_cast<QTextEdit*>(focus)) edit->paste();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) plain->paste();
}

bool FormViewDialog::EditLastTextEntry(int actionCode) {
  QWidget* target = lastTextEntry_.data();
  // A missing control or one outside this view fails.
  if (!target || !isAncestorOf(target)) return false;
  target->setFocus();
  // The whole text is selected first: cut, copy and paste take or replace all of it.
  auto run = [actionCode](auto* edit) {
    edit->selectAll();
    switch (actionCode) {
      case kActionCut: edit->cut(); break;
      case kActionCopy: edit->copy(); break;
      case kActionPaste: edit->paste(); break;
      default: break;  // Select All leaves the text selected
    }
  };
  if (auto* line = qobject_cast<QLineEdit*>(target)) {
    run(line);
    // Copy leaves a line edit deselected; other kinds keep the selection.
    if (actionCode == kActionCopy) line->deselect();
  } else if (auto* edit = qobject_cast<QTextEdit*>(target)) {
    run(edit);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(target)) {
    run(plain);
  }
  return true;
}

int FormViewDialog::ShowRecordDetailsDialog() {
  // Without a seam the dialogs give 0.
  return seams_.recordDetails ? seams_.recordDetails(this) : 0;
}

int FormViewDialog::RunFieldPopupDialog(int field) {
  return seams_.fieldPopup ? seams_.fieldPopup(this, field) : 0;
}

int FormViewDialog::RunChooseDateDialog(int dateMode, int* a, int* b, int* c) {
  ChooseDateState state;
  // Any non-zero dateMode is a date.
  state.ChooseDateMode = dateMode ? 1 : 0;
  if (dateMode) {
    state.ChosenMonth = *a, state.ChosenDay = *b, state.ChosenYear = *c;
  } else {
    state.ChosenHour = *a, state.ChosenMinute = *b, state.ChosenSecond = *c;
  }
  // E.g. time mode with 9, 30, 0 opens checked on 9:30:00; Done with the box unchecked writes 255,
  // 0, 0 back.
  const int result = RunChooseDate(app_, this, state);
  if (result == 10) {
    EndDialog(10);  // the inactivity close ends the form view too
    return 0;
  }
  // Any other result leaves a, b, c as given.
  if (result != 1) return 0;
  *a = dateMode ? state.ChosenMonth : state.ChosenHour;
  *b = dateMode ? state.ChosenDay : state.ChosenMinute;
  *c = dateMode ? state.ChosenYear : state.ChosenSecond;
  return 1;
}

int FormViewDialog::ShowPopupChooserMenu(int field, bool offerNoValue, bool offerEditList, RecordKey* key,
                                         std::string* text) {
  // Without a seam the chooser counts as cancelled (-1).
  if (!seams_.popupChooser) return -1;
  // The form view shows the chooser at the vertical position 20.
  return seams_.popupChooser(this, field, offerNoValue, offerEditList, 20, key, text);
}

bool FormViewDialog::LoadFormsFileOfCurrentDatabase() {
  // forms_ is replaced, with null when the database has no forms file.
  forms_ = LoadFormsFileOfDatabase(Database());
  return forms_ != nullptr;
}

bool FormViewDialog::ShowFormById(int formId) {
  const int shown = ShowFormWithId(formId);
  // The request is cleared whether or not the form was shown.
  app_.State().RequestedFormId = -1;
  return shown == 1;
}

// ---- Running it ----

int RunFormView(HandheldApp& app, TimerTarget* parent, QSize screen, FormViewSeams seams) {
  FormViewDialog dialog(app, screen, std::move(seams));
  return app.RunModalDialog(parent, dialog);
}

}  // namespace corvalin::handheld
