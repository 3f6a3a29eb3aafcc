// The HTML page and the word-processor document of a conversion run without windows: the output table a
// database window fills for these writers, made without the window (Qt Gui: the table's pictures).
#include "codepage.h"
#include "command_line.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "db_list_view.h"
#include "export_tables.h"
#include "windowless_conversion.h"

namespace corvalin {

bool WriteOutputTableFile(CorvalinPDB& db, FilterTable& list, int kind, int linkedAs, const QString& path,
                          QString* message) {
  // The page's title is the database's name, as a window opened from the command line gives it.
  RecordListModel table;
  table.ResetForOutput(&db, &list, kind == kConvertToHtml ? 4 : 5, linkedAs);
  return kind == kConvertToHtml ? ExportHtmlTable(path, table, FromCp1252(db.GetName()), message)
                                : ExportRtfTable(path, table, message);
}

}  // namespace corvalin
