// The designed-form window: a form of 100 items stepped through 1,000 records (each step stores and
// writes the shown record, rebuilds the filter table, clears the controls and lays the form out again
// with its values), and 100 repaints of a form with 20 shapes conditioned on a Link field beside the
// same form with unconditioned shapes. The aim: the conditioned repaints within 2x of the unconditioned
// ones (a Link condition is looked up once per load or field change, never per paint), with the same
// picture. Run offscreen: QT_QPA_PLATFORM=offscreen form_view_qbench
#include "form_fixtures.h"

#include <QElapsedTimer>
#include <QTest>

#include "database_files.h"
#include "db_list_view.h"
#include "form_load_form.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

const int kSteps = qEnvironmentVariableIsSet("FORM_STEPS") ? qEnvironmentVariableIntValue("FORM_STEPS") : 1000;
constexpr int kRepaints = 100;

bool MakeForms(const std::string& path) {
  FormPDB forms;
  FormRecord& big = AddForm(forms, 1000, "Hundred");
  big.startDesktopEdit = 1;
  big.formWidth = 250;
  big.formHeight = 250;
  const int types[] = {kItemLabel, kItemTextEntry, kItemButton, kItemCheckBox, kItemTab, kItemShape, kItemLabel,
                       kItemPopup, kItemTextEntry, kItemList};
  const int fields[] = {kName, kCount, kPrice, kDone, kName, -1, kDue, kGroup, kNotes, kGroup};
  for (int k = 0; k < kMaxFormItems; ++k) {
    const int type = types[k % 10];
    FormItem item = MakeItem(type, 2000 + 10 * k, 1 + (k % 10) * 25, 1 + (k / 10) * 24, 23, 20, fields[k % 10]);
    item.captionSource = type == kItemShape ? 1 : kCaptionFieldValue;
    if (type == kItemShape) {
      item.width = static_cast<uint16_t>(item.left + 20);
      item.height = static_cast<uint16_t>(item.top + 18);
    }
    AddItem(big, item);
  }
  for (int conditioned = 0; conditioned < 2; ++conditioned) {
    FormRecord& shapes = AddForm(forms, conditioned ? 1100 : 1200, conditioned ? "Conditioned" : "Plain");
    for (int k = 0; k < 20; ++k) {
      FormItem shape = MakeItem(kItemShape, 3000 + 10 * k, 1 + (k % 5) * 30, 1 + (k / 5) * 30, 0, 0);
      shape.width = static_cast<uint16_t>(shape.left + 25);
      shape.height = static_cast<uint16_t>(shape.top + 25);
      shape.captionSource = 1;
      shape.backgroundColor[0] = static_cast<uint8_t>(10 * k);
      if (conditioned) {
        shape.visibility = kVisibleConditional;
        shape.conditionField = kParent;
      }
      AddItem(shapes, shape);
    }
  }
  return SaveForms(forms, path, "Stepping");
}

}  // namespace

class FormViewBench : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    path_ = scripted_.Path(QStringLiteral("Stepping.PDB")).toStdString();
    QVERIFY(MakeDatabase(path_, "Stepping", {.records = kSteps + 1}));
    QVERIFY(MakeChildDatabase(scripted_.Path(QStringLiteral("Orders.PDB")).toStdString(), path_, {0}));
    QVERIFY(MakeForms(path_));
    files_ = std::make_unique<DatabaseFiles>(stubs_.Neighbours());
    windows_ = std::make_unique<RecordEditorWindows>(stubs_.Neighbours());
    main_ = std::make_unique<TDatabaseListView>(scripted_.services, stubs_.Neighbours());
    main_->resize(1000, 800);
    main_->show();
    QCOMPARE(files_->OpenDatabaseFile(*main_, QString::fromStdString(path_), 0), 1);
    list_ = DatabaseFiles::DatabaseWindow(*main_, 0);
  }
  void cleanupTestCase() {
    if (main_) ForgetUnsavedChanges(*main_);
    main_.reset();
  }

  void nextStepsOnAHundredItems() {
    list_->GridClickCell(1, 0);
    auto* form = dynamic_cast<TFormLoadForm*>(list_->FormView());
    QVERIFY(form);
    QCOMPARE(form->ActivePage().size(), size_t(90));  // the ten Shapes are painted
    QBENCHMARK_ONCE {
      for (int i = 0; i < kSteps; ++i) {
        form->Navigate(TFormLoadForm::kNextRecord);
        QCoreApplication::processEvents();  // back in the event loop, as between two clicks
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
    }
    QCOMPARE(form->RecordShown(), static_cast<uint32_t>(kSteps));
    form->CancelClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void repaintsConditionedOnLinks() {
    list_->GridClickCell(1, 0);
    auto* form = dynamic_cast<TFormLoadForm*>(list_->FormView());
    QVERIFY(form);
    auto paint = [&](int formId, QImage* last) -> qint64 {
      if (!form->SwitchToForm(formId)) return -1;
      QElapsedTimer timer;
      timer.start();
      for (int i = 0; i < kRepaints; ++i) *last = form->grab().toImage();
      return timer.nsecsElapsed();
    };
    QImage plain, conditioned;
    qint64 plainNs = 0, conditionedNs = 0;
    // Alternated, the better of three each.
    for (int round = 0; round < 3; ++round) {
      const qint64 a = paint(1200, &plain);
      const qint64 b = paint(1100, &conditioned);
      QVERIFY(a > 0 && b > 0);
      plainNs = round == 0 ? a : qMin(plainNs, a);
      conditionedNs = round == 0 ? b : qMin(conditionedNs, b);
    }
    QVERIFY(plain == conditioned);  // every condition holds: the same picture
    qInfo("100 repaints: plain %.2f ms, conditioned on Link fields %.2f ms, ratio %.2f (%d Link lookups)",
          plainNs / 1e6, conditionedNs / 1e6, double(conditionedNs) / double(plainNs), form->LinkLookups());
    form->CancelClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

 private:
  ScriptedDesktop scripted_;
  StubNeighbours stubs_;
  std::unique_ptr<DatabaseFiles> files_;
  std::unique_ptr<RecordEditorWindows> windows_;
  std::unique_ptr<TDatabaseListView> main_;
  TDBListView* list_ = nullptr;
  std::string path_;
};

QTEST_MAIN(FormViewBench)
#include "form_view_qbench.moc"
