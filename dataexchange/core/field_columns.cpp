// Database fields seen as table columns, and the comparison of a database's fields with a table's columns.
#include <cstring>

#include "corvalin_pdb.h"
#include "codepage.h"
#include "field_column_names.h"
#include "odbc_converter.h"
#include "row_texts.h"

namespace corvalin::exchange {

namespace {

constexpr size_t kCompareLength = 19;  // table column names are compared on their first 19 characters

// The table column a field type becomes: its SQL type, a fixed size or -1 for the field's own
// length, and whether the field's length is given as the column's decimals.
struct FieldColumnType {
  int16_t sqlType;
  int32_t size;  // -1: the field's length
  bool decimals;
  const char* typeName;
};

// The column of each field type; null type name: no column.
const FieldColumnType* ColumnTypeOf(int type) {
  // Indexed by field type number, so an entry's position is the type it serves; an entry with a
  // null type name makes no column.
  static const FieldColumnType kTypes[] = {
      {0, 0, false, nullptr},                          // 0 Not Used
      {SQL_VARCHAR, -1, false, "Text"},                // 1
      {SQL_INTEGER, 0, false, "Integer"},              // 2
      {SQL_DOUBLE, 0, true, "Float"},                  // 3
      {SQL_VARCHAR, 255, false, "Pop-Up"},             // 4
      {SQL_BIT, 0, false, "Check-Box"},                // 5
      {SQL_INTEGER, 0, false, "Unique"},               // 6
      {0, 0, false, nullptr},                          // 7 Image
      {SQL_TIMESTAMP, 0, false, "Date"},               // 8
      {SQL_TIMESTAMP, 0, false, "Time"},               // 9
      {SQL_VARCHAR, 255, false, "Link"},               // 10
      {SQL_VARCHAR, 255, false, "Linked"},             // 11
      {SQL_LONGVARCHAR, 2001, false, "Note"},          // 12
      {0, 0, false, nullptr},                          // 13 Heading
      {SQL_VARCHAR, -1, false, "LinkList"},            // 14 DB Popup
      {SQL_VARCHAR, -1, false, "Calculated"},          // 15
      {0, 0, false, nullptr},                          // 16 Relationship
      {SQL_VARCHAR, -1, false, "Conditional"},         // 17
      {0, 0, false, nullptr},                          // 18 External
  };
  // A type outside the table gives null, which FieldToColumn treats like an entry without a type
  // name.
  return type >= 0 && type < static_cast<int>(std::size(kTypes)) ? &kTypes[type] : nullptr;
}

// True when a field column of `fieldType` takes a table column of `tableType` (SQL type codes, and the
// C type codes some drivers report for unsigned and 64-bit integers).
bool CompatibleTypes(int fieldType, int tableType, bool reading) {
  // The test is one-way. For example, a field of 4 takes a table column of -5, but a field of -5
  // takes only -5.
  if (fieldType == tableType) return true;
  // Only when reading does a field of 8 take these three codes. When writing they reach case 8
  // below, which does not list them.
  if (reading && fieldType == 8 && (tableType == -5 || tableType == -25 || tableType == -27)) return true;
  switch (fieldType) {
    case 9:
    case 10: return tableType == 11;
    case 11: return tableType == 9 || tableType == 10;
    case -7: return tableType == -6;
    case -1: return tableType == 12;
    case 12: return tableType == 1;
    case 8: return tableType == 2 || tableType == 3 || tableType == 6 || tableType == 7;
    case 4:
      switch (tableType) {
        case 5: case -5: case -6: case -15: case -16: case -17: case -18: case -25: case -26: case -27: case -28:
          return true;
        default: return false;
      }
    default: return false;
  }
}

// A field's name as the tool's names are: UTF-8 (the database keeps Windows-1252).
std::string FieldName(const FieldDefinition& field) {
  // strnlen bounds the name by its array, so a name that fills the array with no terminating zero
  // is read in full and no further.
  return Cp1252ToUtf8(std::string_view(field.name, strnlen(field.name, sizeof field.name)));
}

}  // namespace

// Keeps only ASCII letters, digits and the characters " #$-/_". Every byte of a non-ASCII
// character is dropped, so the field name "é" with field number 7 becomes "PDBField7".
void SanitizeColumnName(std::string& name, int32_t field) {
  std::string kept;
  for (char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (letter || std::strchr(" #$-/_", c) != nullptr) kept += c;
  }
  if (kept.empty()) kept = "PDBField" + std::to_string(field);
  name = kept;
}

// Only ASCII letters are lowered. The second try turns blanks into underscores on the field's side
// only, so column "due_on" matches field "Due On", but column "due on" does not match field
// "due_on".
bool ColumnNameMatches(std::string_view columnName, std::string_view fieldName) {
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string column = lower(columnName);
  std::string field = lower(fieldName);
  if (column == field) return true;
  for (char& c : field)
    if (c == ' ') c = '_';
  return column == field;
}

// `name` is tested for the "_Date" ending, but the next column is compared by its stored name.
// Columns "Due_Date" then "Due_Time" form a pair; a last column never starts one.
bool IsTimestampPair(const ColumnList& columns, size_t i, std::string_view name) {
  constexpr std::string_view kDate = "_Date";
  if (i + 1 >= columns.size()) return false;
  if (name.size() < kDate.size() || name.rfind(kDate) != name.size() - kDate.size()) return false;
  std::string time(name.substr(0, name.size() - kDate.size()));
  time += "_Time";
  return columns[i + 1].name == time;
}

// An index out of range gives false rather than reading past the list.
bool IsTimestampPair(const ColumnList& columns, size_t i) {
  return i < columns.size() && IsTimestampPair(columns, i, columns[i].name);
}

// The cleaned names are indexed by field number and left empty for unused fields; both the layout
// and these names go to FieldColumnNames.
std::vector<std::string> FieldColumnNamesOf(const DbInfoRecord& layout) {
  std::vector<std::string> cleaned(kFieldCount);
  for (int j = 0; j < kFieldCount; ++j) {
    if (layout.fields[j].type == kFieldNotUsed) continue;
    cleaned[j] = FieldName(layout.fields[j]);
    SanitizeColumnName(cleaned[j], j);
  }
  return FieldColumnNames(layout.fields, cleaned);
}

// An unused field adds nothing and gives 0; a type without a column gives kResultNoColumn. The
// UTF-8 name stays unless `sanitize` is set or a non-empty entry of `names` differs from the plain
// sanitized name.
int OdbcConverter::FieldToColumn(ColumnList* columns, const FieldDefinition& field, int32_t fieldNumber,
                                 bool sanitize, const std::vector<std::string>* names) {
  if (field.type == kFieldNotUsed) return 0;
  const FieldColumnType* type = ColumnTypeOf(field.type);
  if (type == nullptr || type->typeName == nullptr) return kResultNoColumn;
  ColumnInfo column;
  column.name = FieldName(field);
  std::string sanitized = column.name;
  SanitizeColumnName(sanitized, fieldNumber);
  const bool named = names && fieldNumber >= 0 && static_cast<size_t>(fieldNumber) < names->size() &&
                     !(*names)[fieldNumber].empty();
  const std::string& own = named ? (*names)[fieldNumber] : sanitized;
  if (sanitize || own != sanitized) column.name = own;
  column.typeName = type->typeName;
  column.sqlType = type->sqlType;
  // A Float field's length becomes its decimals; every other type gets -1 decimals.
  column.size = type->size < 0 ? field.length : type->size;
  column.decimals = type->decimals ? static_cast<int16_t>(field.length) : -1;
  column.fieldIndex = fieldNumber;
  column.secondFieldIndex = -1;
  columns->push_back(std::move(column));
  return 0;
}

// Always gives 0 and appends to `columns`. A database that does not open, or whose password check
// fails, adds no columns. db.Clear() runs in both cases.
int OdbcConverter::ListDatabaseFields(ColumnList* columns, const std::string& path, bool rowHeader) {
  CorvalinPDB db(path.c_str());
  db.SetQuiet(1);
  if (rowHeader) db.SetRowHeaderMode(true);
  if (OpenJudged(db).ok && CheckDecryptPassword(&db)) {
    const DbInfoRecord& layout = db.LayoutImage(false);
    const std::vector<std::string> names = FieldColumnNamesOf(layout);
    for (int j = 0; j < kFieldCount; ++j) FieldToColumn(columns, layout.fields[j], j, false, &names);
  }
  db.Clear();
  return 0;
}

namespace {

// A text already found anywhere in `warnings` is not added again, so repeated checks give one
// line.
void AddWarning(std::string& warnings, const std::string& text) {
  if (warnings.find(text) != std::string::npos) return;
  if (!warnings.empty()) warnings += "\n";
  warnings += text;
}

const std::string kMoreThan98FieldsText = std::string("This Corvalin database contains more than ") + "98" +
                                          " fields. If you merge this database, the last two fields will not be "
                                          "synchronized at all";

}  // namespace

// Stops at the first used field from kExposedFieldCount on, so the warning is added at most once
// per call.
bool OdbcConverter::WarnOfUnmergedFields(const DbInfoRecord& own) {
  for (int j = kExposedFieldCount; j < kFieldCount; ++j)
    if (own.fields[j].type != kFieldNotUsed) {
      AddWarning(warning_, kMoreThan98FieldsText);
      return true;
    }
  return false;
}

// For each field column, the first table column whose first kCompareLength characters match takes
// it. With `assign`, the field numbers are written into the table columns. The first failing name
// or type sets error_ and ends the comparison.
int OdbcConverter::CompareSchema(ColumnList& tableColumns, ColumnList& fieldColumns, bool assign, bool reading) {
  bool warning = false;
  // The row-header columns of a merge are no fields of the database.
  size_t fields = 0;
  for (const ColumnInfo& c : fieldColumns)
    if (c.name != kRowIdColumnName && c.name != kRowInfoColumnName) ++fields;
  // Only the database's own fields are counted against 98, since the row-header columns were left
  // out above.
  if (fields > 98) {
    AddWarning(warning_, kMoreThan98FieldsText);
    warning = true;
  }
  for (size_t i = 0; i < fieldColumns.size(); ++i) {
    ColumnInfo& field = fieldColumns[i];
    std::string sanitized = field.name;
    SanitizeColumnName(sanitized, field.fieldIndex);
    // The pair is judged on the sanitized name. "Due_Date" followed by "Due_Time" gives the wanted
    // name "Due", so the table column "Due" takes both fields.
    const bool pair = IsTimestampPair(fieldColumns, i, sanitized);
    std::string wanted = pair ? sanitized.substr(0, sanitized.size() - 5) : sanitized;

    ColumnInfo* match = nullptr;
    for (ColumnInfo& column : tableColumns) {
      if (ColumnNameMatches(std::string_view(column.name).substr(0, kCompareLength), wanted)) {
        match = &column;
        break;
      }
    }
    if (match) {
      if (assign) match->fieldIndex = field.fieldIndex;
      // A matched single field takes its sanitized name; a pair keeps its own names.
      if (!pair && sanitized != field.name) field.name = sanitized;
    }
    if (pair) {
      wanted += "_Time";
      // The Time partner is compared by its stored name, not a sanitized one. A pair with no table
      // column fails here as a name mismatch.
      if (!match || fieldColumns[i + 1].name != wanted) {
        error_ = kNameMismatchText;
        return kResultSchemaMismatch;
      }
      // The Time field of the pair: the next field column's own number (fields need not be numbered
      // one after the other).
      if (assign) match->secondFieldIndex = fieldColumns[i + 1].fieldIndex;
    }
    if (!match) {
      error_ = kNameMismatchText;
      return kResultSchemaMismatch;
    }
    // A pair is checked by the Date field's type against the one table column.
    if (!CompatibleTypes(field.sqlType, match->sqlType, reading)) {
      error_ = kTypeMismatchText;
      return kResultSchemaMismatch;
    }
    // Skips the Time field just consumed with its Date field.
    if (pair) ++i;
  }
  return warning ? kResultWarning : kResultDone;
}

}  // namespace corvalin::exchange
