#include "csv_import_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "csv_import.h"
#include "database_files.h"
#include "db_cache.h"
#include "db_list_view.h"
#include "desktop_state.h"
#include "dialog_buttons.h"
#include "dialog_rows.h"
#include "disk_off_window_thread.h"
#include "engine_context.h"
#include "file_system.h"
#include "file_utils.h"
#include "identity.h"
#include "image_control.h"
#include "import_mapping.h"
#include "main_window.h"
#include "pdb_format.h"
#include "progress_form.h"
#include "record_actions.h"
#include "record_entry.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

constexpr char kCsvOpenFilter[] = "Comma Separated Value (CSV) Files (*.CSV)|*.CSV|All Files (*.*)|*.*";
const QString kUntitled = QStringLiteral("Untitled*");

void Warn(TDatabaseListView& main, const QString& text, const QString& caption) {
  main.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

}  // namespace

// A picture file drawn into a white 160 x 100 canvas from its top left corner and read as an Image value.
bool LoadPictureValue(const char* path, uint8_t* value) {
  // The file is read through the engine's file layer (off the window's thread while the progress window
  // shows), then decoded from memory.
  std::unique_ptr<ReadableFile> file;
  if (!path || EngineFiles().OpenForReading(path, &file) != 0) return false;
  // Read whole into memory: a file far larger than any picture file is not read as one (as one that is
  // no picture is not), instead of taking the memory it would need.
  constexpr uint64_t kLargestPictureFile = uint64_t{256} << 20;
  if (file->Size() > kLargestPictureFile) return false;
  QByteArray bytes(static_cast<qsizetype>(file->Size()), Qt::Uninitialized);
  size_t got = 0;
  if (file->Read(0, bytes.data(), static_cast<size_t>(bytes.size()), &got) != 0) return false;
  bytes.truncate(static_cast<qsizetype>(got));
  const QImage picture = QImage::fromData(bytes);
  if (picture.isNull()) return false;
  ImageFromControl(FitToControl(picture), value);
  return true;
}

CsvImportHooks ImportHooks(const LinkedTextLookUp& lookUp) {
  CsvImportHooks hooks = LinkedTextHooks(lookUp);
  hooks.loadPicture = LoadPictureValue;
  return hooks;
}

namespace {

// The progress window as an import's progress; with `cancellable` it shows its Cancel button.
class ProgressWindow : public CsvImportProgress {
 public:
  ProgressWindow(TProgressForm& form, bool cancellable) : form_(form), cancellable_(cancellable) {}
  void Begin(const QString& text, long maximum) override { form_.Begin(text, maximum, cancellable_); }
  void SetMaximum(long maximum) override { form_.SetMaximum(maximum); }
  void SetStatusText(const QString& text) override { form_.SetStatusText(text); }
  void Step(long position) override { form_.Step(position); }
  void End() override { form_.End(); }
  bool Cancelled() const override { return cancellable_ && form_.CancelRequested(); }

 private:
  TProgressForm& form_;
  bool cancellable_;
};

// What an import into an open database may change, kept to put the database back when the import is
// cancelled: everything but the records (file header, record 0, popup lists, deleted-record log) in a
// copy, and the records' images with their unique ids and changed marks, and the database's changed mark.
class DatabaseSnapshot {
 public:
  bool Take(const CorvalinPDB& db) {
    kept_ = std::make_unique<CorvalinPDB>();
    if (!kept_->CopyWithoutRecords(db)) {
      kept_.reset();
      return false;
    }
    records_.clear();
    records_.reserve(db.GetRecordCount());
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
      const RecordEntry* entry = db.GetRecordEntry(i);
      uint32_t size = 0;
      const uint8_t* image = db.GetRecordImage(i, &size);
      if (!entry || !image) continue;
      Record r;
      r.image.assign(image, image + size);
      std::memcpy(r.uniqueId, entry->uniqueId, sizeof r.uniqueId);
      r.dirty = (entry->attributes & 0x40) != 0;
      records_.push_back(std::move(r));
    }
    return true;
  }
  bool Taken() const { return kept_ != nullptr; }
  // The database as it was when taken.
  void Restore(CorvalinPDB& db) const {
    if (!kept_ || !db.CopyWithoutRecords(*kept_)) return;
    for (const Record& r : records_) {
      const int i = db.AppendRecordImage(r.image.data(), static_cast<uint32_t>(r.image.size()), 0, r.uniqueId);
      if (i >= 0 && r.dirty) db.MarkRecordDirty(static_cast<uint32_t>(i));
    }
    // The changed mark is what the database now holds beside its file: as it was when taken.
  }

 private:
  struct Record {
    std::vector<uint8_t> image;
    uint8_t uniqueId[3] = {};
    bool dirty = false;
  };
  std::unique_ptr<CorvalinPDB> kept_;
  std::vector<Record> records_;
};

}  // namespace

// ---- Import Data ----

TImportData::TImportData(QWidget* parent)
    : TChoiceDialog(QStringLiteral("TImportData"), QStringLiteral("Import Data"), QStringLiteral("ImportInto"),
                    QStringLiteral("Import Data"),
                    {QStringLiteral("Into New Database"),
                     QStringLiteral("Into Current Database, replacing existing records"),
                     QStringLiteral("Into Current Database, appending to existing records")},
                    parent, 380) {}

// ---- Import File Information ----

TImportSelectFile::TImportSelectFile(DesktopServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TImportSelectFile"));
  setWindowTitle(QStringLiteral("Import File Information"));
  QGroupBox* fileBox = FileNameBox(this, QStringLiteral("Input File (.CSV)"), &CSVFileName, &BrowseButton);
  HasFieldNames = new QCheckBox(QStringLiteral("Input (.CSV) File has Field Names as first Line of File"), this);
  HasFieldNames->setObjectName(QStringLiteral("HasFieldNames"));
  QGroupBox* usingBox = RadioGroupBox(this, QStringLiteral("ImportUsing"), QStringLiteral("Import Using"),
                                      {QStringLiteral("Field Order of fields"),
                                       QStringLiteral("Physical Order of fields"), QStringLiteral("Custom Field Order")},
                                      &ImportUsing);
  // The file's character set: found from the file unless the user knows better.
  auto* encodingLabel = new QLabel(QStringLiteral("Character Set:"), this);
  CSVEncoding = new QComboBox(this);
  CSVEncoding->setObjectName(QStringLiteral("CSVEncoding"));
  CSVEncoding->addItems({QStringLiteral("Found from the file"), QStringLiteral("UTF-8"),
                         QStringLiteral("Windows-1252 (Western)")});
  encodingLabel->setBuddy(CSVEncoding);
  DatabaseNameLabel = new QLabel(QStringLiteral("Database Name:"), this);
  DatabaseNameLabel->setObjectName(QStringLiteral("DatabaseNameLabel"));
  DatabaseName = new QLineEdit(this);
  DatabaseName->setObjectName(QStringLiteral("DatabaseName"));
  DatabaseName->setMaxLength(19);
  DatabaseNameLabel->setBuddy(DatabaseName);
  ImportButton = new QPushButton(QStringLiteral("&Import from .CSV File"), this);
  ImportButton->setObjectName(QStringLiteral("ImportButton"));
  ImportButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(BrowseButton, &QPushButton::clicked, this, &TImportSelectFile::BrowseButtonClick);
  connect(ImportButton, &QPushButton::clicked, this, &TImportSelectFile::ImportButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TImportSelectFile::CancelButtonClick);
  auto* encodingRow = new QHBoxLayout;
  encodingRow->addWidget(encodingLabel);
  encodingRow->addWidget(CSVEncoding, 1);
  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(DatabaseNameLabel);
  nameRow->addWidget(DatabaseName, 1);
  // The new database's name first: both refusals of the Import button point "above" it, and the name is
  // what the import makes.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(nameRow);
  layout->addWidget(fileBox);
  layout->addWidget(HasFieldNames);
  layout->addLayout(encodingRow);
  layout->addWidget(usingBox);
  layout->addSpacing(6);
  setTabOrder(DatabaseName, CSVFileName);
  layout->addWidget(DialogButtonRow(this, ImportButton, CancelButton));
  HasFieldNames->setChecked(true);
  resize(500, sizeHint().height());
}

void TImportSelectFile::Load(const ImportDialogSettings& settings, bool showDatabaseName) {
  CSVFileName->setText(settings.csvFileName);
  HasFieldNames->setChecked(settings.hasFieldNames);
  if (QAbstractButton* b = ImportUsing->button(settings.importUsing)) b->setChecked(true);
  DatabaseName->setText(settings.databaseName);
  CSVEncoding->setCurrentIndex(std::clamp(settings.csvEncoding, 0, CSVEncoding->count() - 1));
  DatabaseName->setVisible(showDatabaseName);
  DatabaseNameLabel->setVisible(showDatabaseName);
}

void TImportSelectFile::Store(ImportDialogSettings& settings) const {
  settings.csvFileName = CSVFileName->text().trimmed();
  settings.hasFieldNames = HasFieldNames->isChecked();
  settings.importUsing = std::max(0, ImportUsing->checkedId());
  settings.csvEncoding = std::max(0, CSVEncoding->currentIndex());
  settings.databaseName = DatabaseName->text().left(19);
}

void TImportSelectFile::BrowseButtonClick() {
  const QString path = services_.files->OpenFile(this, QStringLiteral("Import File"), CSVFileName->text(),
                                                 QLatin1String(kCsvOpenFilter));
  if (!path.isEmpty()) CSVFileName->setText(path);
}

void TImportSelectFile::ImportButtonClick() {
  if (!QFileInfo(CSVFileName->text().trimmed()).isFile()) {
    services_.messages->Show(QStringLiteral("You must select a valid CSV file name above!"), QStringLiteral("Error"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
    return;
  }
  if (DatabaseName->isVisibleTo(this) && DatabaseName->text().trimmed().isEmpty()) {
    services_.messages->Show(QStringLiteral("You must first enter a database name above!"), QStringLiteral("Error"),
                             DesktopIcon::Warning, DesktopButtons::Ok);
    DatabaseName->setFocus();
    return;
  }
  done(kModalOk);
}

// The import's records: csv_conversion.cpp.

int ImportCsvFile(TDatabaseListView& main, DesktopNeighbours& neighbours, CsvImportRequest request) {
  return ImportCsvFileInto(main, neighbours, nullptr, std::move(request));
}

int ImportCsvFileInto(TDatabaseListView& main, DesktopNeighbours& neighbours, TDBListView* target,
                      CsvImportRequest request) {
  const DesktopState& state = main.State();
  request.separator = state.prefs.csvSeparator ? state.prefs.csvSeparator : ',';
  request.encoding = state.importSettings.csvEncoding;
  const int mode = request.mode;
  const bool silent = request.silent;
  // An import the user asked for in a window into the open database can be cancelled; the database is
  // then put back as it was before the import (taken once the other record windows have given in their
  // records, for a replace just before its records go). So can a conversion's import into an existing
  // database, which then writes nothing.
  const bool showProgress = !silent && !main.State().commandLine.windowless;
  const bool cancellable = (request.interactive || request.converting) && showProgress && mode != kImportNewDatabase;
  auto tellCancelled = [&main, &request] {
    // A conversion tells its own cancel (it writes nothing).
    if (request.converting) return kImportCancelled;
    main.Services().messages->Show(QStringLiteral("The import was cancelled; the database is as it was."),
                                   QStringLiteral("UPDATE"), DesktopIcon::Information, DesktopButtons::Ok);
    return 0;
  };
  // The file is judged before anything is made or changed: a file that is no CSV text (a NUL byte, a
  // quote left open over the rest of the file), or no regular file, is refused with its place. The judge
  // reads the file whole: with the window up, off the window's thread; the window goes before a refusal
  // is told or a question asked.
  std::string refusal;
  bool cancelledWhileJudged = false;
  if (showProgress) {
    TProgressForm& form = main.ProgressForm();
    form.Begin(QStringLiteral("Inspecting .CSV File..."), 0, cancellable);
    {
      DiskOffWindowThread disk(form);
      refusal = CsvFileRefusal(QFile::encodeName(request.csvPath).constData(), request.separator);
    }
    cancelledWhileJudged = cancellable && form.CancelRequested();
    form.End();
  } else {
    refusal = CsvFileRefusal(QFile::encodeName(request.csvPath).constData(), request.separator);
  }
  if (cancelledWhileJudged) return tellCancelled();
  if (!refusal.empty()) {
    Warn(main, QString::fromLocal8Bit(refusal), QStringLiteral("Error"));
    return 0;
  }
  TDBListView* window = nullptr;
  CorvalinPDB* db = nullptr;
  if (mode == kImportNewDatabase) {
    const int slot = main.FindFreeWindowSlot();
    if (slot < 0) return -1;
    db = main.Cache().NewDatabase();
    if (!db) {
      Warn(main, QStringLiteral("There are too many databases already open."), QStringLiteral("ERROR"));
      return 0;
    }
    window = DatabaseFiles::NewWindow(main, neighbours, slot);
    if (!window) {
      main.Cache().Release(db);
      return 0;
    }
    window->AttachDatabase(db, slot, -1);
    db->SetFilePath("Untitled*");
    db->SetLoaded(1);
  } else {
    window = target ? target : RecordActions::GetActiveListWindow(main);
    db = window ? window->Database() : nullptr;
    if (!db || !db->IsLoaded()) return -1;
    window->Bind();
  }

  DatabaseSnapshot before;
  CsvImportSurroundings around;
  around.warn = [&main](const QString& text, const QString& caption) { Warn(main, text, caption); };
  ProgressWindow progress(main.ProgressForm(), cancellable);
  around.progress = showProgress ? &progress : nullptr;
  around.beforeReplace = [&main, db, window, cancellable, &before] {
    RecordActions::CommitOtherRecordWindows(main, QFile::decodeName(db->GetFilePath()), window);
    if (cancellable) before.Take(*db);
  };
  if (cancellable && mode == kImportAppend) before.Take(*db);
  if (request.interactive && mode == kImportReplace) {
    const QString csvPath = request.csvPath;
    around.confirmReplace = [&main, db, csvPath] {
      return ConfirmDestroying(*main.Services().messages,
                               QStringLiteral("Every record of the database %1 will be deleted and replaced by the "
                                              "records of %2.  Continue?")
                                   .arg(QFile::decodeName(db->GetFilePath()), csvPath),
                               QStringLiteral("QUESTION"));
    };
  }
  around.hooks = ImportHooks([&main, &neighbours, db](int field, int32_t linkNumber, const RecordKey& key) {
    RecordActions* actions = neighbours.recordActions;
    return actions ? actions->LookUpLinkedValue(main, field, linkNumber, db, key) : QByteArray();
  });
  int result = 0;
  {
    // The file and its pictures are read off the window's thread while the window shows.
    std::optional<DiskOffWindowThread> disk;
    if (showProgress) disk.emplace(main.ProgressForm());
    result = ImportCsvRecords(*db, request, around);
  }
  if (result == kImportCancelled) {
    // Nothing of the cancelled import stays.
    if (before.Taken()) before.Restore(*db);
    window->Bind();
    db->CreateFilterTable();
    window->FillGrid();
    window->Refresh();
    window->UpdateStatusBar();
    return tellCancelled();
  }
  if (result < 0) return 0;
  window->FillGrid();
  if (mode == kImportNewDatabase) {
    window->ShowStatus(QStringLiteral("OK"), 0);
    window->ShowStatus(kUntitled, 4);
    window->EnableToolButtons();
    window->setWindowTitle(FromCp1252Bounded(db->GetName(), 32));
    main.EnableDatabaseActions(true);
    main.EnableSaveAction(true);
    main.UpdateWindowMenu();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
      sub->show();
      main.MdiArea()->setActiveSubWindow(sub);
    }
  } else {
    window->Refresh();
    window->UpdateStatusBar();
  }
  return result;
}

int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) {
  ImportDialogSettings& settings = main.State().importSettings;
  TImportSelectFile form(main.Services(), &main);
  form.Load(settings, showDatabaseName);
  if (!csvPath.isEmpty()) form.CSVFileName->setText(csvPath);
  const int result = main.Services().dialogs->Run(form);
  form.Store(settings);
  return result;
}

void FileImportExecute(TDatabaseListView& main, DesktopNeighbours& neighbours, int& mode) {
  const bool windowActive = main.FindActiveSlot() >= 0;
  int chosen = kImportNewDatabase;
  if (windowActive) {
    TImportData data(&main);
    data.SetMode(mode);
    const int answer = main.Services().dialogs->Run(data);
    mode = data.Mode();
    if (answer != kModalOk) return;
    chosen = mode;
  }
  if (ShowImportSelectFile(main, QString(), chosen == kImportNewDatabase) != kModalOk) return;
  const ImportDialogSettings& settings = main.State().importSettings;
  const int order = windowActive ? settings.importUsing : kCsvFieldOrder;
  ImportMapping mapping;
  mapping.fill(-1);
  if (order == kCsvCustomOrder && chosen != kImportNewDatabase) {
    TDBListView* window = RecordActions::GetActiveListWindow(main);
    CorvalinPDB* db = window ? window->Database() : nullptr;
    if (!db) return;
    TImportMapping form(main.Services(), &main);
    form.CSVPath = settings.csvFileName;
    form.Separator = main.State().prefs.csvSeparator;
    form.DatabasePath = QFile::decodeName(db->GetFilePath());
    form.Activate();
    if (main.Services().dialogs->Run(form) != kModalOk) return;
    mapping = form.Mapping();
  }
  CsvImportRequest request;
  request.csvPath = settings.csvFileName;
  request.databaseName = settings.databaseName;
  request.mapping = mapping.data();
  request.order = order;
  request.mode = chosen;
  request.hasFieldNames = settings.hasFieldNames;
  request.interactive = true;
  ImportCsvFile(main, neighbours, std::move(request));
}

}  // namespace corvalin
