// RecordWindowBase: what the two record windows share, the record editor (TEditRecord) and the
// designed-form window (TFormLoadForm). Each is an MDI child of the main window that shows one record of
// its list window (TDBListView, the owner) and edits the owner's full-size record buffer; neither holds a
// record of its own.
//
// The base keeps the owner and the record in work (its index, whether it is new), goes with its owner,
// binds the owner's record list and link state into the database when its sub-window becomes active,
// loads and writes the buffer through the shared steps (record_window_steps.h), deletes the shown record
// through the delete step the list window uses too, and runs the Edit menu's clipboard commands on the
// text control the window names as focused.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "db_list_view.h"
#include "desktop_seams.h"
#include "desktop_services.h"
#include "field_codec.h"
#include "record_window_steps.h"

class QMdiSubWindow;
class QMouseEvent;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;

// A label that reports mouse presses, moves and releases to onMouse (without one it is a plain label):
// the record windows' value labels, encrypted-value placeholders, images and item panels.
class MouseLabel : public QLabel {
 public:
  enum Event { kPress, kMove, kRelease };
  using QLabel::QLabel;
  std::function<void(QMouseEvent*, Event)> onMouse;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

class RecordWindowBase : public QWidget, public RecordWindow {
  Q_OBJECT

 public:
  static constexpr uint32_t kNewRecordIndex = 65000;

  RecordWindowBase(TDatabaseListView& main, TDBListView* owner, QWidget* parent);
  RecordWindowBase(const RecordWindowBase&) = delete;
  RecordWindowBase& operator=(const RecordWindowBase&) = delete;

  // ---- RecordWindow ----
  QWidget* Widget() override { return this; }
  uint32_t RecordShown() const override { return recordIndex_; }
  // Deletes the shown record (nothing for a new one) and closes the window. Result in DeleteResult():
  // -1 refused by the access level, 0 otherwise.
  void DeleteRecord() override;
  void CopyFromFocusedEdit() override;
  void CutFromFocusedEdit() override;
  void PasteToFocusedEdit() override;

  TDBListView* Owner() const { return owner_; }
  TDatabaseListView& Main() const { return main_; }
  CorvalinPDB* Database() const;
  uint8_t* Buffer() const;
  QMdiSubWindow* SubWindow() const;
  bool IsNewRecord() const { return isNew_; }
  bool ReadOnlyValues() const { return readOnly_; }
  int DeleteResult() const { return deleteResult_; }

  // Record `index` (kNewRecordIndex with isNew) into the owner's buffer (LoadOwnerRecord): false when
  // there is no buffer afterwards or the stored record could not be read.
  bool LoadRecord(bool isNew, uint32_t index);
  // The owner's buffer written as the record in work (WriteOwnerRecord); once written, a new record is
  // new no longer.
  RecordWriteResult WriteRecord(const CloseOptions& options = {}, const std::vector<uint8_t>* source = nullptr);
  // The record in work as the database stores it (field_codec.h): what the rows show whole and keep.
  StoredRecordView StoredRecord() const;
  // Copy To New, once the shown record is written: the owner's buffer written again as a new record, with
  // a record id of its own (writing it needs "Add Records"). kSaved: the copy is the record in work;
  // otherwise nothing was added and the record copied from is the record in work again.
  RecordWriteResult WriteCopyAsNewRecord();
  // New, once "Add Records" is granted and the shown record was written with `written`: unless that write
  // stopped (WriteStopped), a new record becomes the record in work, loaded into the owner's buffer.
  // False when the window stays on its record.
  bool StartNewRecordAfter(RecordWriteResult written);

 protected:
  // Places the window's new sub-window (at its size) in the middle of the work area that the DB Browser
  // panel leaves free; where that part is too narrow, as far right as it goes, so that the panel covers
  // as little of it as can be.
  void PlaceInWorkArea(QMdiSubWindow& sub) const;
  // The record details dialog over the record in work (the caller has stored the window's values into
  // it): Delete there deletes the record; after the record was enciphered or deciphered there, `reshow`
  // shows it again and the window comes to the front.
  void RunRecordDetails(const std::function<void()>& reshow);
  // The window's sub-window became the active one: the record-action captions of one record and the
  // database bound to the owner.
  virtual void FormActivate();
  // The window's text control (QLineEdit or QPlainTextEdit) that has the keyboard focus; null when none.
  virtual QWidget* FocusedEdit() const = 0;
  // Whether the window is on its way out: no record commands then.
  virtual bool Closing() const { return false; }
  // The shown record was deleted; the window closes next.
  virtual void RecordDeleted() {}
  virtual void CloseWindow();
  // The owner's record list and window binding into the database (TDBListView::Bind).
  void BindDatabase();
  // The owner forgets this window, refreshes its list and takes grid clicks again; once.
  void FormDestroy();
  // The sub-window (or the window) made the active one and raised.
  void RaiseWindow();
  int ShowMessage(const QString& text, const QString& caption, DesktopIcon icon = DesktopIcon::Warning,
                  DesktopButtons buttons = DesktopButtons::Ok);
  // Whether the owner's buffer holds an enciphered record, which Copy To New refuses: then the message
  // that asks to decrypt first is shown.
  bool RefuseEncipheredCopy();

  TDatabaseListView& main_;
  QPointer<TDBListView> owner_;
  uint32_t recordIndex_ = kNewRecordIndex;
  bool isNew_ = true;
  bool readOnly_ = false;
  bool loadingValues_ = false;
  bool destroyDone_ = false;
  int deleteResult_ = 0;
};

}  // namespace corvalin
