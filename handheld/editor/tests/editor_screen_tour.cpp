// Shows one screen of CorvalinSP's record editor in its phone window, for looking at it (screenshots):
//   handheld_tour editor SCREEN [WxH]
// SCREEN: editor, editor-end (scrolled to the last rows), editor-dates (the date and time rows), wide (the value column widened), masked,
// menu, chooser, fieldpopup, popupvalue, texteditor, viewimage, detail, detail-alarm, fromlist (the record
// list's Return on its second record), delete (Delete's question). The device is a scratch folder
// with the editor's test database (a field of every kind).
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTimer>

#include "kept_values.h"
#include "edit_record_dialog.h"
#include "encryption.h"
#include "editor_fixture.h"
#include "handheld_program.h"
#include "handheld_tours.h"
#include "popup_chooser.h"
#include "popup_dialogs.h"
#include "record_image.h"
#include "record_list.h"
#include "database_list.h"

#include <QTest>
#include "small_dialogs.h"
#include "layout_fixtures.h"
#include "internal/field_bytes.h"

using namespace corvalin;
using namespace corvalin::handheld;

int corvalin::handheld::EditorTour(const TourSetup& tour) {
  const QString screen = tour.Arg(0, "editor");
  const QSize size = tour.size;
  const std::filesystem::path device = tour.device;
  const std::filesystem::path file = device / "My Documents" / "Corvalin" / "Test.pdb";
  MakeEditorTestDatabase(file, [&](CorvalinPDB& db) {
    if (screen == "masked") {
      EditLayout(db, [&](auto& layout) {
        layout.encryptionMode = kEncryptManually;
        layout.fields[kName].encrypted = 1;
        layout.fields[kChildren].encrypted = 1;
      });
    }
    if (screen.startsWith("detail")) EditLayout(db, [&](auto& layout) { layout.alarmSettings[0] = 1; });
  });
  HandheldProgram program(size, device.string());
  std::string error;
  program.Start("", &error);
  HandheldApp& app = program.App();
  app.Settings().SetSamplesOffered(true);
  app.OpenDatabaseFile(file.string());
  {
    // A picture for View Image and an encrypted record for the masked rows.
    CorvalinPDB& db = *app.CurrentDatabase();
    RecordBuffer b = db.GetRecordCopy(0);
    uint8_t picture[kImageSlotSize] = {1};
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x)
        if ((x - 80) * (x - 80) + (y - 50) * (y - 50) < 40 * 40 && (x + y) % 3 == 0)
          picture[1 + y * 20 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    SetFieldValue(kPhoto, picture, b.get(), db.GetInfo());
    if (screen == "masked") EncryptRecord(db, b.get(), "secret");
    uint32_t zero = 0;
    PutRecordKeepingValues(db, &zero, b.get(), 0, 1);
  }
  app.State().CurrentRecord = 0;
  app.State().EditingNewRecord = 0;
  if (screen == "fromlist") {
    // The way a user comes: the database list, its record list, Return on the second record.
    app.SaveDatabase(app.CurrentDatabase());
    app.CloseCurrentDatabase(false);
    QTimer::singleShot(0, [&] {
      QTimer::singleShot(300, [&] {
        auto* list = program.Phone().findChild<RecordListDialog*>();
        if (!list) return;
        list->SelectRecordRow(1);
        QTest::keyClick(list->List(), Qt::Key_Return);
      });
      program.List().OpenSelected();
    });
    return QApplication::exec();
  }
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(300, [&] {
      auto* editor = program.Phone().findChild<EditRecordDialog*>();
      if (!editor) return;
      if (screen == "editor-end") editor->Scroller()->verticalScrollBar()->setValue(editor->Scroller()->verticalScrollBar()->maximum());
      if (screen == "editor-dates") {  // the date and time rows with their widest values, Due focused
        FieldRow* due = editor->RowOfField(kDue);
        due->picker->SetDate(QDate(2028, 12, 28));
        editor->RowOfField(kAt)->picker->SetTime(QTime(12, 58, 58));
        due->picker->setFocus();
        editor->Scroller()->ensureWidgetVisible(due->picker);
      }
      if (screen == "wide") {
        editor->OnCommand(EditRecordDialog::kIncreaseWidth);
        editor->OnCommand(EditRecordDialog::kIncreaseWidth);
      }
      if (screen == "menu") editor->Bar()->PressRight();
      if (screen == "chooser") editor->RowOfField(kStatus)->popup->click();
      if (screen == "fieldpopup") {
        app.State().CurrentField = kStatus;
        FieldPopupDialog popup(app);
        app.RunModalDialog(editor, popup);
      }
      if (screen == "popupvalue") {
        app.State().CurrentField = kName;
        QString text = "Pending";
        AskPopupValue(app, editor, "Enter new popup value:", &text);
      }
      if (screen == "texteditor") {
        app.State().CurrentField = kNotes;
        QString text = "line one\nline two\nA longer third line that wraps across the screen.";
        TextEditDialog edit(app, &text);
        app.RunModalDialog(editor, edit);
      }
      if (screen == "viewimage") {
        app.State().CurrentField = kPhoto;
        ViewImageDialog view(app);
        app.RunModalDialog(editor, view);
      }
      if (screen == "detail") editor->OnCommand(EditRecordDialog::kRecordDetails);
      if (screen == "delete") editor->OnCommand(EditRecordDialog::kDeleteRecord);
      if (screen == "detail-alarm") {
        EditorSeams seams = DeviceEditorSeams(app);
        RecordDetailDialog detail(app, seams);
        QTimer::singleShot(200, [&] { detail.AlarmBox()->setChecked(true); });
        app.RunModalDialog(editor, detail);
      }
    });
    RunRecordEditor(app, app.MainWindow(), DeviceEditorSeams(app));
  });
  return QApplication::exec();
}
