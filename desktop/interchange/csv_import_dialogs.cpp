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
#include "engine_context.h"
#include "file_utils.h"
#include "identity.h"
#include "image_control.h"
#include "import_mapping.h"
#include "main_window.h"
#include "pdb_format.h"
#include "progress_form.h"
#include "record_actions.h"
#include "security.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

constexpr char kCsvOpenFilter[] = "Comma Separated Value (CSV) Files (*.CSV)|*.CSV|All Files (*.*)|*.*";
const QString kUntitled = QStringLiteral("Untitled*");
constexpr int kManyRecords = 10000;

void Warn(TDatabaseListView& main, const QString& text, const QString& caption) {
  main.Services().messages->Show(text, caption, DesktopIcon::Warning, DesktopButtons::Ok);
}

// A picture file drawn into a white 160 x 100 canvas from its top left corner and read as an Image value.
bool LoadPicture(const char* path, uint8_t* value) {
  const QImage picture(QFile::decodeName(path));
  if (picture.isNull()) return false;
  ImageFromControl(FitToControl(picture), value);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

CsvImportHooks ImportHooks(const LinkedTextLookUp& lookUp) {
  CsvImportHooks hooks;
  hooks.loadPicture = LoadPicture;
  hooks.linkedText = [lookUp](int field, int32_t linkNumber, const uint8_t key[20]) -> std::string {
    if (!lookUp) return std::string();
    uint8_t header[kSyncHeaderSize] = {};
    std::memcpy(header, key, 20);
    RecordSyncHeader h;
    DecodeRecordSyncHeader(&h, header);
    RecordKey recordKey;
    RecordKeyOfHeader(h, &recordKey);
    return lookUp(field, linkNumber, recordKey).toStdString();
  };
  return hooks;
}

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

// ---- The import ----

int ImportCsvRecords(CorvalinPDB& db, const CsvImportRequest& request, const CsvImportSurroundings& around) {
  const QString& csvPath = request.csvPath;
  const int* mapping = request.mapping;
  const int mode = request.mode;
  const bool hasFieldNames = request.hasFieldNames;
  const char separator = request.separator ? request.separator : ',';
  // The file's texts in the database's Windows-1252, whichever character set it is written in.
  CsvDecoding decoding;
  std::unique_ptr<std::FILE, FileCloser> file(
      OpenCsvForImport(QFile::encodeName(csvPath).constData(), separator,
                       static_cast<CsvEncoding>(request.encoding), &decoding));
  if (!file) {
    around.warn(QStringLiteral("ERROR:Opening CSV File for Reading"), QStringLiteral("Error"));
    return -1;
  }
  // For a new database one pass counts the records and measures the columns for its layout.
  int count = 0;
  int widths[kCsvMaxValues];
  bool measured = false;
  if (mode == kImportNewDatabase)
    measured = CsvColumnWidths(file.get(), separator, hasFieldNames, widths, &count);
  else
    count = GetNumberOfRecords(file.get(), hasFieldNames ? 1 : 0, separator);
  std::rewind(file.get());
  CsvItemList items;
  int idColumn = -1;
  if (mode != kImportNewDatabase && hasFieldNames) {
    ReadCsvLine(file.get(), separator, &items);
    idColumn = FindRecordIdColumn(items);
  }

  // Access to the current database: replacing deletes and adds, appending adds, and records matched by
  // their id are edited. Refused: nothing is imported.
  if (mode != kImportNewDatabase) {
    if (mode == kImportReplace && CheckAccessLevel(&db, kOpDeleteRecords, 1) == 0) return -1;
    if (CheckAccessLevel(&db, kOpAddRecords, 1) == 0) return -1;
    if (mode == kImportAppend && idColumn >= 0 && CheckAccessLevel(&db, kOpEditRecords, 1) == 0) return -1;
  }

  const bool showProgress = around.progress != nullptr;
  if (mode == kImportNewDatabase) {
    if (showProgress) {
      QString text = QStringLiteral("Inspecting .CSV File...");
      if (count > kManyRecords) text += QStringLiteral(" This may take some time...");
      around.progress->Begin(text, count);
    }
    db.SetName(ToCp1252(request.databaseName.left(19)).c_str());
    CreateLayoutFromCsv(db, file.get(), separator, hasFieldNames ? 1 : 0, measured ? widths : nullptr);
    std::rewind(file.get());
    if (hasFieldNames) ReadCsvLine(file.get(), separator, &items);
    if (showProgress) around.progress->SetStatusText(QStringLiteral("Importing from .CSV File..."));
  } else {
    if (mode == kImportReplace) {
      if (around.beforeReplace) around.beforeReplace();
      db.DeleteRecordsByFilter(2, 0);
      db.Layout().SetNextUniqueValue(1);
      db.CreateFilterTable();
    }
    if (showProgress) around.progress->Begin(QStringLiteral("Importing from .CSV File..."), count);
  }

  CsvRecordIndex index;
  CsvImportCuts cuts;
  const bool newDatabase = mode == kImportNewDatabase;
  const CsvLineOptions lineOptions{.order = newDatabase ? kCsvFieldOrder : request.order,
                                   .mapping = newDatabase ? nullptr : mapping,
                                   .idColumn = newDatabase ? -1 : idColumn,
                                   .hooks = &around.hooks,
                                   .index = &index,
                                   .cuts = &cuts};
  int result = 1;
  for (int line = 1; line <= count; ++line) {
    if (showProgress) around.progress->SetStatusText(QStringLiteral("Reading CSV Line #%1").arg(line));
    if (!ReadCsvLine(file.get(), separator, &items)) {
      around.warn(QStringLiteral("Error:Reading Line %1!").arg(line), QStringLiteral("Error"));
      result = 0;
      break;
    }
    if (showProgress) {
      around.progress->SetStatusText(QStringLiteral("Writing PDB Record #%1").arg(line));
      around.progress->Step(line);
    }
    // Records are named as the file counts them, the names line first.
    if (ImportCsvLine(db, items, lineOptions, line + (hasFieldNames ? 1 : 0)) < 0) {
      // The database is full (or the record too long): the records read so far stay in the window; a
      // command-line conversion saves nothing of them.
      around.warn(
           request.converting
               ? QStringLiteral("The database holds at most %1 records and the file %2 has %3; nothing was "
                                "imported.")
                     .arg(kMaxRecords)
                     .arg(csvPath)
                     .arg(count)
               : QStringLiteral("The database holds at most %1 records: %2 of the %3 records of the file were "
                                "imported.")
                     .arg(kMaxRecords)
                     .arg(line - 1)
                     .arg(count),
           QStringLiteral("Error"));
      result = 0;
      break;
    }
  }

  // Characters the database cannot keep were replaced, values cut to their fields or left out: say how
  // many and where.
  const std::string replaced = CsvReplacementMessage(decoding);
  const std::string cut = CsvCutsMessage(cuts);
  const std::string told = replaced + (replaced.empty() || cut.empty() ? "" : " ") + cut;
  if (!told.empty() && result == 1) around.warn(QString::fromStdString(told), QStringLiteral("Import"));
  // A silent import recalculates without progress; the database stays as quiet as it was.
  const RecalculateOptions recalculation{.quiet = request.silent};
  db.Recalculate(0, recalculation);
  if (mode != kImportNewDatabase) db.RecalculateAfterChange(0, recalculation);
  db.CreateFilterTable();
  if (showProgress) around.progress->End();
  return result;
}

int ImportCsvFile(TDatabaseListView& main, DesktopNeighbours& neighbours, CsvImportRequest request) {
  return ImportCsvFileInto(main, neighbours, nullptr, std::move(request));
}

int ImportCsvFileInto(TDatabaseListView& main, DesktopNeighbours& neighbours, TDBListView* target,
                      CsvImportRequest request) {
  const DesktopState& state = main.State();
  request.separator = state.prefs.csvSeparator ? state.prefs.csvSeparator : ',';
  request.encoding = state.importSettings.csvEncoding;
  request.converting = state.commandLine.converting;
  const int mode = request.mode;
  const bool silent = request.silent;
  // The file is judged before anything is made or changed: a file that is no CSV text (a NUL byte, a
  // quote left open over the rest of the file), or no regular file, is refused with its place.
  if (const std::string refusal = CsvFileRefusal(QFile::encodeName(request.csvPath).constData(), request.separator);
      !refusal.empty()) {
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

  CsvImportSurroundings around;
  around.warn = [&main](const QString& text, const QString& caption) { Warn(main, text, caption); };
  around.progress = !silent && !main.State().commandLine.windowless ? &main.ProgressForm() : nullptr;
  around.beforeReplace = [&main, db, window] {
    RecordActions::CommitOtherRecordWindows(main, QFile::decodeName(db->GetFilePath()), window);
  };
  around.hooks = ImportHooks([&main, &neighbours, db](int field, int32_t linkNumber, const RecordKey& key) {
    RecordActions* actions = neighbours.recordActions;
    return actions ? actions->LookUpLinkedValue(main, field, linkNumber, db, key) : QByteArray();
  });
  const int result = ImportCsvRecords(*db, request, around);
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
  ImportCsvFile(main, neighbours, std::move(request));
}

}  // namespace corvalin
