// The CSV export and import as a conversion run without windows takes them (Qt Core alone): the file
// written with the program's separator, the command line's export options, the import's records, the
// engine's hooks for Linked texts and the column mapping file. The dialogs are csv_export_dialog.cpp,
// csv_import_dialogs.cpp and import_mapping.cpp.
#include <QFile>
#include <cstdio>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "csv_export_dialog.h"
#include "csv_import.h"
#include "csv_import_dialogs.h"
#include "database_messages.h"
#include "desktop_state.h"
#include "export_progress.h"
#include "file_utils.h"
#include "identity.h"
#include "import_mapping.h"
#include "pdb_format.h"
#include "security.h"

namespace corvalin {

namespace {

constexpr int kManyRecords = 10000;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// A mapping line as a number: the text up to its first CR or LF; false for anything but a whole decimal
// number of -1..99.
bool MappingNumber(const QByteArray& line, int* value) {
  QByteArray text = line;
  const int end = text.indexOf('\r') >= 0 ? text.indexOf('\r') : text.indexOf('\n');
  if (end >= 0) text.truncate(end);
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  if (!ok || v < -1 || v >= kMappingEntries) return false;
  *value = v;
  return true;
}

}  // namespace

int ExportCsvFile(const DesktopState& state, CorvalinPDB& db, CsvExportOptions options, const QString& path,
                  std::string* failure) {
  options.separator = state.prefs.csvSeparator ? state.prefs.csvSeparator : ',';
  options.failure = failure;
  return ExportCsv(db, QFile::encodeName(path).constData(), options);
}

int TellCsvExport(MessageService& messages, int written, const std::string& failure) {
  if (written == 1) return 1;
  if (written < 0) {
    TellExportCancelled(messages);
    return -1;
  }
  messages.Show(QString::fromLocal8Bit(failure), QStringLiteral("ERROR"), DesktopIcon::Warning, DesktopButtons::Ok);
  return 0;
}

int WriteCsvFile(const DesktopState& state, MessageService& messages, CorvalinPDB& db, CsvExportOptions options,
                 const QString& path) {
  std::string failure;
  const int written = ExportCsvFile(state, db, options, path, &failure);
  return TellCsvExport(messages, written, failure);
}

CsvExportOptions CommandLineCsvOptions(const CommandLineOptions& options, int linkedAs) {
  CsvExportOptions csv;
  csv.quotes = options.placeQuotes;
  csv.fieldNames = options.fieldNames;
  csv.physicalOrder = options.physicalOrder;
  csv.showValueFrom = options.showValueFrom >= 0 ? (options.showValueFrom ? 1 : 0) : linkedAs;
  csv.recordIdColumn = options.showUid;
  csv.quiet = options.silent;
  return csv;
}

void TellExportCancelled(MessageService& messages) {
  messages.Show(QStringLiteral("The export was cancelled; no file was written."), QStringLiteral("UPDATE"),
                DesktopIcon::Information, DesktopButtons::Ok);
}

CsvImportHooks LinkedTextHooks(const LinkedTextLookUp& lookUp) {
  CsvImportHooks hooks;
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

int ImportCsvRecords(CorvalinPDB& db, const CsvImportRequest& request, const CsvImportSurroundings& around) {
  const QString& csvPath = request.csvPath;
  const int* mapping = request.mapping;
  const int mode = request.mode;
  const bool hasFieldNames = request.hasFieldNames;
  const char separator = request.separator ? request.separator : ',';
  const bool showProgress = around.progress != nullptr;
  const bool newDatabase = mode == kImportNewDatabase;
  // Access to the current database: replacing deletes and adds, appending adds. Refused, or the user
  // keeps the records: nothing is imported. Asked before the progress window shows.
  if (!newDatabase) {
    if (mode == kImportReplace && CheckAccessLevel(&db, kOpDeleteRecords, 1) == 0) return -1;
    if (CheckAccessLevel(&db, kOpAddRecords, 1) == 0) return -1;
    if (mode == kImportReplace && around.confirmReplace && !around.confirmReplace()) return -1;
  }
  // The window shows while the file is read, from its opening on (finding its character set and counting
  // its records read it whole): the reads go to the disk while the window answers, and a Cancel is taken
  // at every step. It goes at every return.
  struct Shown {
    CsvImportProgress* progress;
    ~Shown() {
      if (progress) progress->End();
    }
  } shown{around.progress};
  auto cancelled = [&] { return showProgress && around.progress->Cancelled(); };
  // A message is never drawn over a window that still shows a live Cancel: the window goes first.
  auto tell = [&](const QString& text, const QString& caption) {
    if (showProgress) around.progress->End();
    around.warn(text, caption);
  };
  if (showProgress)
    around.progress->Begin(newDatabase ? QStringLiteral("Inspecting .CSV File...")
                                       : QStringLiteral("Importing from .CSV File..."),
                           0);
  // The file's texts in the database's Windows-1252, whichever character set it is written in.
  CsvDecoding decoding;
  std::unique_ptr<std::FILE, FileCloser> file(
      OpenCsvForImport(QFile::encodeName(csvPath).constData(), separator,
                       static_cast<CsvEncoding>(request.encoding), &decoding));
  if (!file) {
    tell(QStringLiteral("ERROR:Opening CSV File for Reading"), QStringLiteral("Error"));
    return -1;
  }
  if (cancelled()) return kImportCancelled;
  // For a new database one pass counts the records and measures the columns for its layout.
  int count = 0;
  int widths[kCsvMaxValues];
  bool measured = false;
  if (newDatabase)
    measured = CsvColumnWidths(file.get(), separator, hasFieldNames, widths, &count);
  else
    count = GetNumberOfRecords(file.get(), hasFieldNames ? 1 : 0, separator);
  std::rewind(file.get());
  if (cancelled()) return kImportCancelled;
  CsvItemList items;
  int idColumn = -1;
  if (!newDatabase && hasFieldNames) {
    ReadCsvLine(file.get(), separator, &items);
    idColumn = FindRecordIdColumn(items);
  }
  // Records matched by their id are edited: that needs its own access, asked with the window away.
  if (mode == kImportAppend && idColumn >= 0 && AccessLevelOf(db.GetInfo(), kOpEditRecords) != kAccessFull) {
    if (showProgress) around.progress->End();
    if (CheckAccessLevel(&db, kOpEditRecords, 1) == 0) return -1;
    if (showProgress) around.progress->Begin(QStringLiteral("Importing from .CSV File..."), 0);
  }
  if (showProgress) around.progress->SetMaximum(count);

  if (newDatabase) {
    if (showProgress && count > kManyRecords)
      around.progress->SetStatusText(QStringLiteral("Inspecting .CSV File... This may take some time..."));
    db.SetName(ToCp1252(request.databaseName.left(19)).c_str());
    CreateLayoutFromCsv(db, file.get(), separator, hasFieldNames ? 1 : 0, measured ? widths : nullptr);
    std::rewind(file.get());
    if (hasFieldNames) ReadCsvLine(file.get(), separator, &items);
    if (showProgress) around.progress->SetStatusText(QStringLiteral("Importing from .CSV File..."));
  } else if (mode == kImportReplace) {
    if (around.beforeReplace) around.beforeReplace();
    db.DeleteRecordsByFilter(2, 0);
    db.Layout().SetNextUniqueValue(1);
    db.CreateFilterTable();
  }

  CsvRecordIndex index;
  CsvImportCuts cuts;
  std::string refused;
  const CsvLineOptions lineOptions{.order = newDatabase ? kCsvFieldOrder : request.order,
                                   .mapping = newDatabase ? nullptr : mapping,
                                   .idColumn = newDatabase ? -1 : idColumn,
                                   .hooks = &around.hooks,
                                   .index = &index,
                                   .cuts = &cuts,
                                   .refused = &refused};
  int result = 1;
  for (int line = 1; line <= count; ++line) {
    if (cancelled()) return kImportCancelled;
    if (showProgress) around.progress->SetStatusText(QStringLiteral("Reading CSV Line #%1").arg(line));
    if (!ReadCsvLine(file.get(), separator, &items)) {
      tell(QStringLiteral("Error:Reading Line %1!").arg(line), QStringLiteral("Error"));
      result = 0;
      break;
    }
    if (showProgress) {
      around.progress->SetStatusText(QStringLiteral("Writing PDB Record #%1").arg(line));
      around.progress->Step(line);
    }
    // Records are named as the file counts them, the names line first.
    const int stored = ImportCsvLine(db, items, lineOptions, line + (hasFieldNames ? 1 : 0));
    if (stored == kCsvValueRefused) {
      // A value its field cannot hold: named with its record and column; a command-line conversion saves
      // nothing, the window keeps the records before it.
      const QString which = FromCp1252(refused);
      tell(request.converting
                      ? QStringLiteral("%1 Nothing of the file %2 was imported.").arg(which, csvPath)
                      : QStringLiteral("%1 The records before it were imported; it and the records after it were "
                                       "not.")
                            .arg(which),
                  QStringLiteral("Error"));
      result = 0;
      break;
    }
    if (stored < 0) {
      // The database is full (or the record too long): the records read so far stay in the window; a
      // command-line conversion saves nothing of them.
      tell(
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
  if (!told.empty() && result == 1) tell(QString::fromStdString(told), QStringLiteral("Import"));
  // A silent import recalculates without progress; the database stays as quiet as it was.
  const RecalculateOptions recalculation{.quiet = request.silent};
  db.Recalculate(0, recalculation);
  if (mode != kImportNewDatabase) db.RecalculateAfterChange(0, recalculation);
  db.CreateFilterTable();
  return result;
}

int ReadMappingFile(const QString& path, ImportMapping& mapping) {
  mapping.fill(-1);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  for (int k = 0; k < kMappingEntries && !file.atEnd(); ++k) {
    int value = -1;
    if (MappingNumber(file.readLine(), &value)) mapping[k] = value;
  }
  return 1;
}

bool ReadMappingFileChecked(const QString& path, ImportMapping& mapping, QString* problem) {
  mapping.fill(-1);
  auto refuse = [&](const QString& why) {
    mapping.fill(-1);
    if (problem) *problem = why;
    return false;
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return refuse(QStringLiteral("The mapping file %1 cannot be read.").arg(path));
  bool anyColumn = false;
  for (int k = 0; !file.atEnd(); ++k) {
    const QByteArray line = file.readLine();
    if (file.error() != QFileDevice::NoError) {
      return refuse(QStringLiteral("The mapping file %1 cannot be read.").arg(path));
    }
    QByteArray text = line;
    while (!text.isEmpty() && (text.endsWith('\n') || text.endsWith('\r'))) text.chop(1);
    if (text.trimmed().isEmpty()) continue;  // a blank line leaves its entry without a column
    int value = -1;
    if (k >= kMappingEntries || !MappingNumber(text, &value)) {
      return refuse(k >= kMappingEntries
                        ? QStringLiteral("The mapping file %1 has more than %2 lines.").arg(path).arg(kMappingEntries)
                        : QStringLiteral("Line %1 of the mapping file %2 is not a column number from -1 to %3.")
                              .arg(k + 1)
                              .arg(path)
                              .arg(kMappingEntries - 1));
    }
    mapping[k] = value;
    anyColumn = anyColumn || value >= 0;
  }
  if (!anyColumn) return refuse(QStringLiteral("The mapping file %1 imports no column.").arg(path));
  return true;
}

}  // namespace corvalin
