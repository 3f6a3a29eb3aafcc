// The compiled-in string table of the driver.
#include "string_table.h"

#include <algorithm>
#include <iterator>

namespace corvalin::odbc {

namespace {

// One string of the table. The lookup compares entries by id alone, so ids must be unique and
// kStrings must stay in ascending id order, or DriverString misses entries.
struct DriverStringEntry {
  // The ids have gaps, such as 10002, 10012 and 10089. A missing number is answered with null, not
  // with a neighbour's text.
  int id;
  // A literal with static storage. Many texts are printf formats whose "%s" and "%d" the caller
  // fills in; 10010 and 10088 are "%s" alone, so the caller's argument is the whole message.
  const char* text;
};

// Ordered by number, so a lookup is a binary search.
constexpr DriverStringEntry kStrings[] = {
    {1, "Select the path to be used as default"},
    {2, "Select the file to be used as default"},
    {3, "Data Source Name you have entered is not valid."},
    {4, "File name you have entered is not valid."},
    {5, "The path you have specified is not valid."},
    {6, "[Corvalin][Corvalin ODBC Driver] "},
    {10000, "Transaction methods other than COMMIT not supported."},
    {10001, "Optional feature not implemented."},
    {10004, "Not enough memory to complete request."},
    {10005, "Function sequence error."},
    {10006,
     "The value specified for the column number was greater than the number of columns in the result "
     "set."},
    {10007, "Indicator variable required but not supplied."},
    {10008,
     "The data value of a column in the result set cannot be converted to the C data type specified by "
     "the argument."},
    {10009,
     "Not all of the data for the specified column could be retrieved in a single call to the function."},
    {10010, "%s"},
    {10011, "Syntax error or access violation."},
    {10013, "Parameter types other than \"input\" not supported."},
    {10014, "Unexpected exclamation point at position %d"},
    {10015, "Invalid table qualifier at position %d"},
    {10016, "Invalid field name at position %d"},
    {10018, "A number expected at position %d"},
    {10019, "Unterminated quoted string at position %d"},
    {10020, "Unexpected end of expression at position %d"},
    {10021, "Missing closing bracket at position %d"},
    {10022, "Identifier or constant expected at position %d"},
    {10023, "FROM clause expected at position %d"},
    {10024, "Table name expected at position %d"},
    {10026, "ORDER BY clause expected at position %d"},
    {10027, "Unexpected comma at position %d"},
    {10028, "Comma expected at position %d"},
    {10029, "Invalid sort list element at position %d"},
    {10030, "Predicate expected at position %d"},
    {10031, "Invalid search condition in WHERE clause"},
    {10032, "Unexpected symbol at position %d"},
    {10033, "Missing VALUES clause at position %d"},
    {10034, "Invalid SET list item at position %d."},
    {10035, "SET clause expected at position %d"},
    {10036, "Invalid fields list element at position %d."},
    {10037, "Invalid VALUES list item at position %d"},
    {10038, "VALUES list contains less elements than needed at position %d"},
    {10039, "NULL keyword expected at position %d"},
    {10040, "Option value changed."},
    {10041, "Incorrect password for Corvalin database"},
    {10043, "Driver only supports version 3.0 or higher Corvalin database files."},
    {10044, "The database's access level does not allow opening it."},
    {10045, "The database's access level does not allow %s records."},
    {10046, "The connection is read-only: INSERT, UPDATE and DELETE are refused."},
    {10047, "The value for field '%s' cannot be stored in a field of its type."},
    {10048, "The number for field '%s' is longer than 14 characters."},
    {10049, "The database holds 64999 records, the most a database file can hold."},
    {10050, "The Pop-Up field '%s' already holds 60 items: the value cannot be added."},
    {10051, "Record %d is still encrypted: it cannot be changed without its password."},
    {10052, "The file '%s' was changed by another program since it was read: nothing was saved."},
    {10053, "The file '%s' could not be saved (%s): it stays as it was."},
    {10054, "The date for field '%s' lies outside the years 1 to 9999."},
    {10055, "The value for field '%s' is too long to be stored encrypted."},
    {10056, "Invalid cursor state: the statement is not a SELECT and has no rows to fetch."},
    {10057, "The statement is too complex: conditions may nest at most %d levels deep."},
    {10058, "Parameters of C type %s are not supported: %s."},
    {10059, "These records are enciphered with a password other than the database's and were left out: %s."},
    {10060, "The value of parameter %d cannot be converted to the SQL type it is bound as."},
    {10061, "The value for field '%s' holds the character %s, which a database file cannot store (its texts "
            "are Windows-1252): nothing was written."},
    {10062, "The file '%s' is busy: another writer held it for the whole wait; nothing was saved."},
    {10063, "The value of parameter %d is no number: '%s' cannot be stored as the number it is bound as."},
    {10070, "The value for field '%s' is no number: '%s' cannot be stored in a field of its type; nothing was "
            "written."},
    {10071, "The value for field '%s', '%s', lies outside the numbers the field can hold; nothing was written."},
    {10072, "The value of parameter %d, '%s', lies outside the numbers of the type it is bound as."},
    {10073, "The text for field '%s' was cut to the %d characters the field holds."},
    {10074, "The value for field '%s', '%s', is no whole number, which is all the field can hold; nothing was "
            "written."},
    {10075, "The value of parameter %d, '%s', is no whole number, which is all the type it is bound as holds."},
    {10076, "Row %d of the parameter array was refused: nothing of the statement was written."},
    {10077, "Only INSERT, UPDATE and DELETE take an array of parameter rows."},
    {10078, "An array of parameter rows takes no data at execution: bind each value in its buffer."},
    {10079, "Invalid attribute value: an array of parameter rows has at least one row."},
    {10080, "Row %d of the parameter array, nothing of which was written: "},
    {10081, "The value for field '%s', '%s', is not written as a date or a time the driver reads (YYYY-MM-DD, "
            "YYYY/MM/DD, HH:MM:SS, or a date and a time); nothing was written."},
    {10082, "The value for field '%s', '%s', is no date or time that exists; nothing was written."},
    {10083, "The value of parameter %d, '%s', is not written as a date or a time the driver reads (YYYY-MM-DD, "
            "YYYY/MM/DD, HH:MM:SS, or a date and a time)."},
    {10084, "The field '%s' keeps %s: what the value held beyond that was not stored."},
    {10085, "The date for field '%s', 1904-01-01, is the day a database file keeps for no date: it cannot be "
            "stored as a date; nothing was written."},
    {10086, "The value for field '%s' holds a NUL character (character %d), which ends a text in a database "
            "file: nothing was written."},
    {10087, "The value for field '%s', '%s', is a date without a time of day, which a Time field does not take; "
            "nothing was written."},
    {10088, "%s"},
    {10090, "Column %d, '%s', was given without the part its C type cannot hold (a fraction, or a time of "
            "day)."},
    {10091, "Column %d, '%s', lies outside what its C type or buffer can hold: nothing was written."},
    {10092, "Column %d, '%s', is no number, date or time that its C type can take: nothing was written."},
    {10093, "The value for field '%s' was refused: %s Nothing was written."},
    {10094, "The field '%s' has no Unique number left: its numbers end at 2147483647. Nothing was written."},
};

}  // namespace

// Binary search over kStrings: lower_bound finds the first entry whose id is not below id. For
// example, 10005 lands on "Function sequence error.", 10002 lands on 10004, 7 lands on 10000, and
// 20000 runs past the end.
const char* DriverString(int id) {
  // The comparator takes the entry first and the key second, the order lower_bound passes them;
  // swapping the parameters would not compile against this table.
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const DriverStringEntry& e, int key) { return e.id < key; });
  // Both tests are needed. The end iterator must not be read, and for a missing id lower_bound
  // returns the next larger entry, as with 10002 giving 10004, which must not be mistaken for a
  // match.
  if (it == std::end(kStrings) || it->id != id) return nullptr;
  // The pointer is into the static table, so it stays valid after the call, and the caller must
  // neither change nor free it.
  return it->text;
}

}  // namespace corvalin::odbc
