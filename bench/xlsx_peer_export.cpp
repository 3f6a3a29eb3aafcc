// The peer of the desktop program's spreadsheet conversion in peer_tools_bench, as a whole program: the
// rows of the benchmarks' mixed SQLite table written with libxlsxwriter (constant-memory mode, as ours
// writes), the field names as the first row, Integer and Float values as numbers (formats "0" and
// "0.00"), the others as the texts the conversion writes (dates mm/dd/yyyy, times hh:mm am/pm); a missing
// or empty value is no cell.
// Usage: xlsx_peer_export IN.sqlite OUT.xlsx; ends with 0 when the file was written.
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <cstdio>

namespace {

const char* const kQuery =
    "SELECT name, city, comment, amount, round(price, 2),"
    " strftime('%m/%d/%Y', '1904-01-01', day || ' days'),"
    " printf('%02d:%02d %s', (minutes / 60 + 11) % 12 + 1, minutes % 60,"
    "        CASE WHEN minutes < 720 THEN 'am' ELSE 'pm' END),"
    " status, done, note FROM records ORDER BY id";

const char* const kNames[] = {"Field1", "Field2", "Field3", "Field4", "Field5",
                              "Field6", "Field7", "Field8", "Field9", "Field10"};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: xlsx_peer_export IN.sqlite OUT.xlsx\n");
    return 2;
  }
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, kQuery, -1, &select, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_close(db);
    return 1;
  }
  lxw_workbook_options options = {};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(argv[2], &options);
  if (!workbook) return 1;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Mixed");
  lxw_format* whole = workbook_add_format(workbook);
  format_set_num_format(whole, "0");
  lxw_format* cents = workbook_add_format(workbook);
  format_set_num_format(cents, "0.00");
  const int columns = sqlite3_column_count(select);
  for (int c = 0; c < columns && c < 10; ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kNames[c], nullptr);
  lxw_row_t row = 1;
  while (sqlite3_step(select) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const lxw_col_t col = static_cast<lxw_col_t>(c);
      if (sqlite3_column_type(select, c) == SQLITE_NULL) continue;
      if (c == 3 || c == 4) {
        worksheet_write_number(sheet, row, col, sqlite3_column_double(select, c), c == 4 ? cents : whole);
      } else {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
        if (text && *text) worksheet_write_string(sheet, row, col, text, nullptr);
      }
    }
    ++row;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return workbook_close(workbook) == LXW_NO_ERROR ? 0 : 1;
}
