/*
 * Gives the record windows their shared behaviour. MouseLabel hands its mouse events to an
 * optional callback, and RecordWindowBase ties one record window to its owning list window. The
 * window closes with its owner and rebinds the owner into the database whenever its own MDI frame
 * becomes active. It loads and writes the owner's work buffer through LoadOwnerRecord and
 * WriteOwnerRecord, which keep recordIndex_ and isNew_ current. Copy To New, New, Delete, the
 * details dialog and the Edit menu build on those calls, and FormDestroy tells the owner once that
 * the window is gone.
 */
#include "record_window_base.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "details_form.h"
#include "desktop_host.h"
#include "encryption.h"
#include "identity.h"
#include "main_window.h"
#include "security.h"

namespace corvalin {

void MouseLabel::mousePressEvent(QMouseEvent* event) {
  if (onMouse) onMouse(event, kPress);
  else QLabel::mousePressEvent(event);
}

void MouseLabel::mouseMoveEvent(QMouseEvent* event) {
  if (onMouse) onMouse(event, kMove);
  else QLabel::mouseMoveEvent(event);
}

void MouseLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (onMouse) onMouse(event, kRelease);
  else QLabel::mouseReleaseEvent(event);
}

RecordWindowBase::RecordWindowBase(TDatabaseListView& main, TDBListView* owner, QWidget* parent)
    : QWidget(parent), main_(main), owner_(owner) {
  if (owner) {
    // Setting destroyDone_ makes a later FormDestroy return at once, because no owner is left to
    // tell. When the window sits in an MDI frame, the frame is deleted and takes this widget with
    // it as its child; otherwise the widget deletes itself, in both cases once control is back in
    // the event loop.
    connect(owner, &QObject::destroyed, this, [this] {
      // The window belongs to its list window and goes with it.
      owner_ = nullptr;
      destroyDone_ = true;
      if (QMdiSubWindow* sub = SubWindow()) sub->deleteLater();
      else deleteLater();
    });
  }
  // The area signals activation of every sub-window, so only this window's own frame runs
  // FormActivate; a null sub means that no window is active.
  connect(main.MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub && sub == SubWindow()) FormActivate();
  });
}

QMdiSubWindow* RecordWindowBase::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

CorvalinPDB* RecordWindowBase::Database() const { return owner_ ? owner_->Database() : nullptr; }

uint8_t* RecordWindowBase::Buffer() const { return owner_ ? owner_->WorkRecord() : nullptr; }

void RecordWindowBase::FormActivate() {
  main_.SetRecordActionCaptions(1);
  BindDatabase();
}

void RecordWindowBase::BindDatabase() {
  if (Database()) owner_->Bind();
}

// Its body runs at most once, and never for a window whose owner was destroyed first, since that
// path has already set destroyDone_.
void RecordWindowBase::FormDestroy() {
  if (destroyDone_) return;
  destroyDone_ = true;
  if (!owner_) return;
  owner_->RecordWindowClosed(this);
}

void RecordWindowBase::CloseWindow() {
  if (QMdiSubWindow* sub = SubWindow()) sub->close();
  else close();
}

void RecordWindowBase::RaiseWindow() {
  if (QMdiSubWindow* sub = SubWindow()) {
    main_.MdiArea()->setActiveSubWindow(sub);
    sub->raise();
  } else {
    raise();
  }
}

int RecordWindowBase::ShowMessage(const QString& text, const QString& caption, DesktopIcon icon,
                                  DesktopButtons buttons) {
  return ShowWindowMessage(main_, text, caption, icon, buttons);
}

bool RecordWindowBase::LoadRecord(bool isNew, uint32_t index) {
  recordIndex_ = index;
  isNew_ = isNew;
  if (!owner_ || !Database()) return false;
  return LoadOwnerRecord(main_, *owner_, isNew, index);
}

StoredRecordView RecordWindowBase::StoredRecord() const {
  CorvalinPDB* db = Database();
  if (!db) return {};
  return StoredRecordOf(*db, isNew_, recordIndex_);
}

// On success WriteOwnerRecord stores the record's position into recordIndex_. Only kSaved turns a
// new record into a stored one, so a refused or failed write leaves the window on a new record.
RecordWriteResult RecordWindowBase::WriteRecord(const CloseOptions& options, const std::vector<uint8_t>* source) {
  if (!owner_ || !Database() || !Buffer()) return RecordWriteResult::kNoRecord;
  const RecordWriteResult result = WriteOwnerRecord(main_, *owner_, isNew_, &recordIndex_, options, source);
  if (result == RecordWriteResult::kSaved) isNew_ = false;
  return result;
}

RecordWriteResult RecordWindowBase::WriteCopyAsNewRecord() {
  if (!owner_ || !Database() || !Buffer()) return RecordWriteResult::kNoRecord;
  const uint32_t copiedFrom = recordIndex_;
  const bool copiedFromNew = isNew_;
  // The copy takes the values of the record copied whole, also those longer than the buffer holds.
  std::vector<uint8_t> source;
  // The stored image must be taken here, before isNew_ and the owner's current record change
  // below, because StoredRecord reads by isNew_ and recordIndex_. An empty view leaves source
  // empty, and WriteOwnerRecord then stores without one.
  const StoredRecordView copied = StoredRecord();
  if (copied.image) source.assign(copied.image, copied.image + copied.size);
  // The buffer keeps the values shown, and PrepareRecord readies it for kNewRecordIndex so that
  // the write that follows stores it as a new record.
  owner_->SetCurrentRecord(kNewRecordIndex, true);
  owner_->PrepareRecord(Buffer(), true, 0, kNewRecordIndex);
  isNew_ = true;
  const RecordWriteResult written = WriteRecord({}, &source);
  owner_->SetNewRecordMode(0);
  if (written != RecordWriteResult::kSaved) {
    recordIndex_ = copiedFrom;
    isNew_ = copiedFromNew;
    owner_->SetCurrentRecord(copiedFrom, copiedFromNew);
  }
  return written;
}

bool RecordWindowBase::StartNewRecordAfter(RecordWriteResult written) {
  // Only kRefused and kWriteFailed stop here; kSaved, kViewOnly and kNoRecord go on to a new
  // record, and true is returned even when LoadRecord fails.
  if (!owner_ || WriteStopped(written)) return false;
  owner_->SetCurrentRecord(kNewRecordIndex, true);
  LoadRecord(true, kNewRecordIndex);
  return true;
}

bool RecordWindowBase::RefuseEncipheredCopy() {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  RecordSyncHeader header;
  // A missing database or buffer, or a sync header that cannot be decoded from the full record
  // size, counts as not enciphered, so the copy goes ahead.
  if (!db || !buffer || !DecodeImageSyncHeader(buffer, db->FullRecordSize(), &header) ||
      !(header.flags & kRecordEncryptedFlag))
    return false;
  ShowMessage(QString::fromLatin1(kEncryptedCopyText), QStringLiteral("Error"), DesktopIcon::Error);
  return true;
}

void RecordWindowBase::DeleteRecord() {
  // It is reset on every call, so -1 reports only this call's refused access check.
  deleteResult_ = 0;
  CorvalinPDB* db = Database();
  if (!db || Closing()) return;
  if (!isNew_) {
    if (CheckAccessLevel(db, kOpDeleteRecords, 1) == 0) {
      deleteResult_ = -1;
      return;
    }
    RecordDeleteSteps steps;
    // Other open windows on the same file are committed first, and the database is looked up again
    // afterwards rather than reused from before the commits.
    steps.commitOthers = [this] {
      CommitOtherRecordWindows(main_, *owner_);
      return Database();
    };
    steps.deleteLinked = [this](CorvalinPDB& database) { main_.Host().DeleteLinkedRecords(&database, recordIndex_); };
    // A false answer leaves the window open on its record, with deleteResult_ still 0.
    if (!owner_->DeleteRecordAfterQuestions(recordIndex_, steps)) return;
    RecordDeleted();
  }
  CloseWindow();
}

// ---- Edit menu ----

void RecordWindowBase::PasteToFocusedEdit() {
  QWidget* w = FocusedEdit();
  const QString text = main_.Services().clipboard->Text();
  // An empty clipboard pastes nothing: the selected value stays as it is (inserting "" would erase it).
  if (text.isEmpty()) return;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (!edit->isReadOnly()) edit->insert(text);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    if (!memo->isReadOnly()) memo->insertPlainText(text);
  }
}

void RecordWindowBase::CopyFromFocusedEdit() {
  QWidget* w = FocusedEdit();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->hasSelectedText()) main_.Services().clipboard->SetText(edit->selectedText());
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    // QTextCursor::selectedText marks line breaks with the Unicode paragraph separator, so they
    // become '\n' before they reach the clipboard.
    const QString selected = memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (!selected.isEmpty()) main_.Services().clipboard->SetText(selected);
  }
}

void RecordWindowBase::CutFromFocusedEdit() {
  QWidget* w = FocusedEdit();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (!edit->hasSelectedText()) return;
    main_.Services().clipboard->SetText(edit->selectedText());
    if (!edit->isReadOnly()) edit->del();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    QTextCursor cursor = memo->textCursor();
    const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (selected.isEmpty()) return;
    main_.Services().clipboard->SetText(selected);
    if (!memo->isReadOnly()) {
      cursor.removeSelectedText();
      memo->setTextCursor(cursor);
    }
  }
}

void RecordWindowBase::PlaceInWorkArea(QMdiSubWindow& sub) const {
  const QSize space = main_.MdiArea()->viewport()->size();
  const QRect free = main_.FreeWorkArea();
  // Example: a free area starting at x 200 and 800 wide, with a sub-window 400 wide, gives x 400.
  // If the free area is only 300 wide and the viewport is 1000, x is 600, flush right. Vertically
  // the window is centred in the whole viewport, so a 300-high window in 700 lands at y 200.
  const int x = free.width() >= sub.width() ? free.left() + (free.width() - sub.width()) / 2
                                            : std::max(0, space.width() - sub.width());
  sub.move(x, std::max(0, (space.height() - sub.height()) / 2));
}

void RecordWindowBase::RunRecordDetails(const std::function<void()>& reshow) {
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return;
  switch (TDetailsForm::RunForRecord(main_, this, db, Buffer(), recordIndex_)) {
    case TDetailsForm::kResultCiphered:
      reshow();
      if (QMdiSubWindow* sub = SubWindow()) sub->raise();
      break;
    case TDetailsForm::kResultDelete:
      DeleteRecord();
      break;
    default:
      break;
  }
}

}  // namespace corvalin
