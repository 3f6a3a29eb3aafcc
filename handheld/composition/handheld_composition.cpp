#include "handheld_composition.h"

#include "beam_screens.h"
#include "database_list.h"
#include "edit_record_dialog.h"
#include "editor_seams.h"
#include "filter_dialog.h"
#include "form_view_actions.h"
#include "forms_lookup.h"
#include "handheld_app.h"
#include "obex_receiver.h"
#include "popup_chooser.h"
#include "popup_dialogs.h"
#include "receive_dialog.h"
#include "record_list.h"
#include "small_dialogs.h"
#include "view_dialogs.h"

namespace corvalin::handheld {

HandheldComposition::HandheldComposition(HandheldApp& app, QSize screen) : app_(app), screen_(screen) {
  // The form view: its items' actions (FormViewActions, through FormActionRunner) and the record
  // editor's Detail (130), Field Popup (123) and popup chooser.
  formView_.makeActions = [](FormViewDialog& view) -> std::unique_ptr<FormItemActions> {
    return std::make_unique<FormViewActions>(view);
  };
  formView_.recordDetails = [&app](TimerTarget* parent) {
    EditorSeams seams = DeviceEditorSeams(app);
    RecordDetailDialog detail(app, seams);
    return app.RunModalDialog(parent, detail);
  };
  formView_.fieldPopup = [&app](TimerTarget* parent, int field) {
    app.State().CurrentField = field;
    FieldPopupDialog popup(app);
    return app.RunModalDialog(parent, popup);
  };
  formView_.popupChooser = [&app](QWidget* owner, int field, bool noValue, bool editList, int y, RecordKey* key,
                                  std::string* text) {
    const CorvalinPDB* db = app.CurrentDatabase();
    if (!db) return kChooserDismissed;
    QString chosen;
    const int result = ShowPopupChooserMenu(app.Services(), owner, *db, field,
                                            {.noValue = noValue, .editList = editList, .y = y}, key, &chosen);
    if (text) *text = ToCp1252(chosen);
    return result;
  };

  // The record list's screens. A record opens in the form view when a designed form with a Smartphone
  // start flag shows its database, else in the Edit Record dialog with the device's seams.
  RecordScreens& screens = app.Screens();
  screens.formApplies = [](CorvalinPDB* db) { return FormApplies(db, 0) == 1; };
  screens.formView = [this](TimerTarget* parent) { return RunFormView(app_, parent, screen_, formView_); };
  screens.editRecord = [&app](TimerTarget* parent) { return RunRecordEditor(app, parent, DeviceEditorSeams(app)); };
  screens.filter = [&app](TimerTarget* parent) {
    FilterDialog dialog(app);
    return app.RunModalDialog(parent, dialog);
  };
  screens.editViews = [&app](TimerTarget* parent) {
    EditViewsDialog dialog(app);
    return app.RunModalDialog(parent, dialog);
  };

  // Beaming and receiving over the device's infrared port, with the program's own receiver.
  // What arrives is checked against the device's databases before the sender is answered.
  receiver_ = std::make_unique<BackgroundReceiver>(ReceiverLimits(), DeviceObjectCheck([&app] {
    return std::vector<std::string>{app.Folders().DocumentsFolder(), app.Folders().StorageCardFolder()};
  }));
  app.Beaming() = DeviceBeaming(*receiver_);
  screens.beamDatabase = [&app] { BeamCurrentDatabase(app); };
  screens.receiveData = [&app] { return ShowReceiveDataDialog(app); };
}

void HandheldComposition::Attach(DatabaseListScreen& list) {
  HandheldApp& app = app_;
  list.openRecordList = [&app](const QString& name, const QString& path) { OpenRecordList(app, name, path); };
  list.beamFile = [&app](const QString& path, const QString& name) { BeamFile(app, path.toStdString(), name); };
  list.receiveData = [&app, &list] {
    ShowReceiveDataDialog(app);
    list.FillDatabaseList();
  };
  list.startReceiver = [&app] { StartObexReceiver(app); };
}

HandheldComposition::~HandheldComposition() {
  app_.Screens() = RecordScreens();
  app_.Beaming() = BeamPlatform();
}

}  // namespace corvalin::handheld
