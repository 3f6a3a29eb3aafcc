// Statement calls over the current result set: bindings, fetching, SQLGetData, result descriptions,
// row count, cancel, more results, the statement options and the catalog calls.
#include <cstdint>
#include <cstring>
#include <new>

#include "catalog_result_sets.h"
#include "client_text.h"
#include "statement.h"
#include "string_table.h"

namespace corvalin::odbc {

// Stores one column binding for Fetch to fill. Bindings are keyed by column number, so binding
// column 3 twice keeps only the second binding. A call with both buffer and indicator null leaves
// the column unbound. The column number is not checked against the result set here.
SQLRETURN CODBCStatement::BindColumn(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                     SQLLEN bufferLength, SQLLEN* indicator) {
  ClearErrors();
  // The old binding is erased first, so a call that passes neither buffer nor indicator removes
  // the column from the map instead of storing an empty binding.
  columnBindings_.erase(column);
  // The application's pointers are stored as given and written at each Fetch, so they must stay
  // valid until the column is rebound or unbound.
  if (buffer || indicator) columnBindings_[column] = ColumnBinding{column, cType, buffer, bufferLength, indicator};
  return SQL_SUCCESS;
}

// Moves the result set to its next row, then copies every bound column of that row into the
// application's buffers.
SQLRETURN CODBCStatement::Fetch() {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  SQLRETURN result = resultSet_->NextRow();
  // The SQLGetData position is cleared before the result is checked. A column that was half read
  // in the previous row therefore starts again from its first byte, even when there is no next
  // row.
  getDataPosition_ = GetDataPosition{};
  // On SQL_NO_DATA or an error no bound buffer is touched.
  if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) return result;
  for (auto& [column, binding] : columnBindings_) {
    // Each bound column gets its own delivered count, starting at 0. A binding is therefore always
    // written from the value's start and does not move getDataPosition_.
    SQLLEN delivered = 0;
    SQLRETURN transfer = resultSet_->GetData(column, &delivered, binding.cType, binding.buffer,
                                             binding.bufferLength, binding.indicator);
    // The last transfer that was not plain success decides the answer. For example, column 2 cut
    // to its buffer (SQL_SUCCESS_WITH_INFO) followed by column 3 succeeding returns
    // SQL_SUCCESS_WITH_INFO. An error stops the loop, so the columns after it are not written for
    // this row.
    if (transfer != SQL_SUCCESS) result = transfer;
    if (transfer == SQL_ERROR) break;
  }
  return result;
}

// Reads one column of the current row, possibly in pieces. getDataPosition_ keeps one column
// number, the bytes already delivered and whether the value has gone out whole.
SQLRETURN CODBCStatement::GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                                  SQLLEN bufferLength, SQLLEN* indicator) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  // Only one position is kept. Reading column 2 partly, then column 3, then column 2 again
  // restarts column 2 at byte 0.
  if (getDataPosition_.column != column) getDataPosition_ = GetDataPosition{column, 0, false};
  // Once a column's value has gone out whole (its last piece, or a value of fixed size or NULL),
  // asking for it again answers SQL_NO_DATA, so that a loop reading pieces until then ends.
  if (getDataPosition_.finished) return SQL_NO_DATA;
  // The result set advances getDataPosition_.delivered by what it wrote, so the next call goes on
  // where this piece ended.
  const SQLRETURN result =
      resultSet_->GetData(column, &getDataPosition_.delivered, cType, buffer, bufferLength, indicator);
  // SQL_SUCCESS_WITH_INFO, as for a piece cut to fit the buffer, leaves the column open for the
  // next piece.
  if (result == SQL_SUCCESS) getDataPosition_.finished = true;
  return result;
}

// This call and the description, attribute and row-count calls below hand the work to the current
// result set. Each answers HY010 when the statement has none, that is, before Prepare or a catalog
// call.
SQLRETURN CODBCStatement::NumResultCols(SQLSMALLINT* count) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  return resultSet_->ResultColumnCount(count);
}

SQLRETURN CODBCStatement::DescribeColumn(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT bufferLength,
                                         SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* columnSize,
                                         SQLSMALLINT* decimalDigits, SQLSMALLINT* nullable) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  return resultSet_->DescribeColumn(column, name, bufferLength, nameLength, sqlType, columnSize, decimalDigits,
                                    nullable);
}

SQLRETURN CODBCStatement::ColumnAttributes(SQLUSMALLINT column, SQLUSMALLINT type, SQLPOINTER text,
                                           SQLSMALLINT textBufferLength, SQLSMALLINT* textLength,
                                           SQLLEN* number) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  return resultSet_->ColumnAttribute(column, type, text, textBufferLength, textLength, number);
}

SQLRETURN CODBCStatement::RowCount(SQLLEN* count) {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  return resultSet_->RowCount(count);
}

// A statement has a single result set here. The cursor is closed but the result set object stays
// in place, and the answer is always that no further result follows.
SQLRETURN CODBCStatement::MoreResults() {
  ClearErrors();
  if (!resultSet_) return PostError("HY010", kMsgSequenceError);
  resultSet_->CloseCursor();
  return SQL_NO_DATA_FOUND;
}

// Answers the ODBC 2 statement options with fixed values; SetOption stores nothing that could
// change them.
SQLRETURN CODBCStatement::GetOption(SQLUSMALLINT option, SQLPOINTER value) {
  ClearErrors();
  SQLUINTEGER number = 0;
  switch (option) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_NOSCAN:
    case SQL_ASYNC_ENABLE:
    case SQL_BIND_TYPE:
    case SQL_CURSOR_TYPE:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
      // Under the ODBC meanings, 0 is "no limit" for the timeout and the row maximum, forward-only
      // for the cursor type and column-wise for the bind type.
      number = 0;
      break;
    case SQL_MAX_LENGTH:
      number = 32000;
      break;
    case SQL_CONCURRENCY:
      number = SQL_CONCUR_READ_ONLY;
      break;
    case SQL_SIMULATE_CURSOR:
      number = 2;
      break;
    case SQL_RETRIEVE_DATA:
      number = SQL_RD_ON;
      break;
    case SQL_USE_BOOKMARKS:
      // Off, the ODBC default, since the application never turns bookmarks on here (the option cannot
      // be set). Column 0 still gives the bookmark to those that turn them on in the driver manager,
      // which refuses column 0 to everyone else: an answer of "on" sent such clients (LibreOffice's
      // sdbc:odbc reads column 0 after each fetch when told "on") into that refusal.
      number = SQL_UB_OFF;
      break;
    case SQL_GET_BOOKMARK:
    case SQL_ROW_NUMBER:
    {
      // The bookmark of the current row, read past the SQLGetData position (which it leaves alone).
      if (!resultSet_) return PostError("HY010", kMsgSequenceError);
      SQLLEN delivered = 0;
      // value must hold at least 4 bytes. The bookmark comes from column 0 with a local delivered
      // count, and SQL_ROW_NUMBER gives the same number.
      return resultSet_->GetData(0, &delivered, SQL_C_LONG, value, 4, nullptr);
    }
    default:
      // Any option not listed above, including one above SQL_ROW_NUMBER, is refused with HYC00.
      return PostError("HYC00", kMsgNotImplemented);
  }
  // With a null value only the return code reaches the caller.
  if (value) *static_cast<SQLUINTEGER*>(value) = number;
  return SQL_SUCCESS;
}

// The new value is ignored. Each ODBC 2 option up to SQL_USE_BOOKMARKS posts 01S02, so the fixed
// answers of GetOption stand; higher numbers get HYC00.
SQLRETURN CODBCStatement::SetOption(SQLUSMALLINT option, SQLULEN) {
  ClearErrors();
  if (option <= SQL_USE_BOOKMARKS) return PostError("01S02", kMsgOptionValueChanged);
  return PostError("HYC00", kMsgNotImplemented);
}

SQLRETURN CODBCStatement::SetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
  ClearErrors();
  // Integer attributes arrive in the pointer argument itself, so the pointer's bits are taken as
  // the number. Pointer attributes below use value directly.
  const auto number = static_cast<SQLULEN>(reinterpret_cast<uintptr_t>(value));
  switch (attribute) {
    case SQL_ATTR_PARAMSET_SIZE:
      // An empty parameter array is refused with HY024, and the previous paramsetSize_ is kept.
      if (number == 0) return PostError("HY024", kMsgInvalidAttributeValue);
      paramsetSize_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE:
      paramBindType_ = number;
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      // The pointers below are the application's and are only stored here, not read.
      paramBindOffset_ = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR:
      paramOperations_ = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR:
      paramStatuses_ = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      paramsProcessed_ = static_cast<SQLULEN*>(value);
      return SQL_SUCCESS;
    default:
      // Attribute numbers that coincide with the ODBC 2 options are handed to SetOption.
      if (attribute >= 0 && attribute <= SQL_USE_BOOKMARKS)
        return SetOption(static_cast<SQLUSMALLINT>(attribute), number);
      return PostError("HYC00", kMsgNotImplemented);
  }
}

SQLRETURN CODBCStatement::GetAttribute(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length) {
  ClearErrors();
  // Copies the bytes of whatever type it is given. length receives that type's size, for example
  // sizeof(SQLPOINTER) for the pointer attributes.
  auto give = [&](auto answer) {
    if (value) std::memcpy(value, &answer, sizeof answer);
    if (length) *length = static_cast<SQLINTEGER>(sizeof answer);
    return SQL_SUCCESS;
  };
  switch (attribute) {
    case SQL_ATTR_PARAMSET_SIZE: return give(paramsetSize_);
    case SQL_ATTR_PARAM_BIND_TYPE: return give(paramBindType_);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return give(static_cast<SQLPOINTER>(paramBindOffset_));
    case SQL_ATTR_PARAM_OPERATION_PTR: return give(static_cast<SQLPOINTER>(paramOperations_));
    case SQL_ATTR_PARAM_STATUS_PTR: return give(static_cast<SQLPOINTER>(paramStatuses_));
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return give(static_cast<SQLPOINTER>(paramsProcessed_));
    default:
      // The range reaches SQL_ROW_NUMBER, past SQL_USE_BOOKMARKS, because GetOption also answers
      // the bookmark and row-number options, which cannot be set.
      if (attribute >= 0 && attribute <= SQL_ROW_NUMBER) {
        // The ODBC 2 options are 32-bit values.
        SQLUINTEGER option = 0;
        const SQLRETURN result = GetOption(static_cast<SQLUSMALLINT>(attribute), &option);
        // The 32-bit answer is widened to SQLULEN before copying, and length reports
        // sizeof(SQLULEN). The code of GetOption is returned as it came, not the code of give.
        if (SQL_SUCCEEDED(result)) give(static_cast<SQLULEN>(option));
        return result;
      }
      return PostError("HYC00", kMsgNotImplemented);
  }
}

// Maps SQLParamOptions onto the parameter-array attributes. It sets the array size, switches to
// column-wise binding and records where the processed count goes, with the same zero check as
// SQL_ATTR_PARAMSET_SIZE.
SQLRETURN CODBCStatement::ParamOptions(SQLULEN rows, SQLULEN* processed) {
  ClearErrors();
  if (rows == 0) return PostError("HY024", kMsgInvalidAttributeValue);
  paramsetSize_ = rows;
  paramBindType_ = SQL_PARAM_BIND_BY_COLUMN;
  paramsProcessed_ = processed;
  return SQL_SUCCESS;
}

// Makes a catalog result set the current one and runs it without parameters. A null set means
// MakeSet's allocation failed, which is reported as HY001.
SQLRETURN CODBCStatement::RunCatalog(std::unique_ptr<ResultSet> resultSet) {
  if (!resultSet) return PostError("HY001", kMsgOutOfMemory);
  resultSet_ = std::move(resultSet);
  // A new result set starts with no SQLGetData position, so the first GetData reads from byte 0.
  getDataPosition_ = GetDataPosition{};
  return resultSet_->Execute(nullptr, 0);
}

namespace {

// Catalog arguments: folders and table names name files (UTF-8), column names are Windows-1252.
std::string FileArgument(const CODBCConnection* connection, SQLCHAR* text, SQLSMALLINT length) {
  return ClientToFileName(TextArgument(text, length), ClientCharSetOf(connection));
}

// Like FileArgument, this converts from the connection's client character set, but into the
// Windows-1252 used for column names.
std::string NameArgument(const CODBCConnection* connection, SQLCHAR* text, SQLSMALLINT length) {
  return ClientToCp1252(TextArgument(text, length), ClientCharSetOf(connection));
}

template <typename T, typename... Args>
std::unique_ptr<ResultSet> MakeSet(Args&&... args) {
  // With nothrow, a failed allocation gives a null pointer instead of an exception crossing the
  // driver's C interface; RunCatalog turns that null into HY001.
  return std::unique_ptr<ResultSet>(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace

SQLRETURN CODBCStatement::Tables(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                 SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength, SQLCHAR* type,
                                 SQLSMALLINT typeLength) {
  ClearErrors();
  // The old result set goes first. If the new one cannot be built, the statement is left with
  // none, and Fetch then answers HY010.
  resultSet_.reset();
  // The listings of table types (the type "%"), qualifiers (the qualifier "%") and owners (the owner "%"),
  // each with the other names given as empty strings. A missing argument (NULL) means any: the type "%"
  // alone lists the tables.
  const auto empty = [](SQLCHAR* text, SQLSMALLINT length) {
    // A null pointer is never "empty": null means any name, while an empty string takes part in
    // choosing a listing.
    return text != nullptr && TextArgument(text, length).empty();
  };
  const auto all = [](SQLCHAR* text, SQLSMALLINT length) {
    return text != nullptr && TextArgument(text, length) == "%";
  };
  TablesListing listing = TablesListing::kTables;
  // The type test comes first. Qualifier "%" with owner "" and table "" lists qualifiers whatever
  // the type, unless the type is also "%" with an empty qualifier. Qualifier "%" with a null owner
  // falls through to the table listing.
  if (all(type, typeLength) && empty(qualifier, qualifierLength) && empty(owner, ownerLength) &&
      empty(table, tableLength))
    listing = TablesListing::kTableTypes;
  else if (all(qualifier, qualifierLength) && empty(owner, ownerLength) && empty(table, tableLength))
    listing = TablesListing::kQualifiers;
  else if (all(owner, ownerLength) && empty(qualifier, qualifierLength) && empty(table, tableLength))
    listing = TablesListing::kOwners;
  // The type argument goes through the file-name conversion like the names, and the chosen listing
  // travels with the raw arguments.
  return RunCatalog(MakeSet<TablesResultSet>(connection_, FileArgument(connection_, qualifier, qualifierLength),
                                             FileArgument(connection_, owner, ownerLength), FileArgument(connection_, table, tableLength),
                                             FileArgument(connection_, type, typeLength), listing));
}

SQLRETURN CODBCStatement::Columns(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                  SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                  SQLCHAR* column, SQLSMALLINT columnLength) {
  ClearErrors();
  resultSet_.reset();
  return RunCatalog(MakeSet<ColumnsResultSet>(connection_, FileArgument(connection_, qualifier, qualifierLength),
                                              FileArgument(connection_, owner, ownerLength), FileArgument(connection_, table, tableLength),
                                              table != nullptr, NameArgument(connection_, column, columnLength)));
}

SQLRETURN CODBCStatement::SpecialColumns(SQLUSMALLINT identifierType, SQLCHAR* qualifier,
                                         SQLSMALLINT qualifierLength, SQLCHAR* owner, SQLSMALLINT ownerLength,
                                         SQLCHAR* table, SQLSMALLINT tableLength, SQLUSMALLINT scope,
                                         SQLUSMALLINT nullable) {
  ClearErrors();
  resultSet_.reset();
  return RunCatalog(MakeSet<SpecialColumnsResultSet>(connection_, identifierType,
                                                     FileArgument(connection_, qualifier, qualifierLength),
                                                     FileArgument(connection_, owner, ownerLength),
                                                     FileArgument(connection_, table, tableLength), scope, nullable));
}

SQLRETURN CODBCStatement::Statistics(SQLCHAR* qualifier, SQLSMALLINT qualifierLength, SQLCHAR* owner,
                                     SQLSMALLINT ownerLength, SQLCHAR* table, SQLSMALLINT tableLength,
                                     SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  ClearErrors();
  resultSet_.reset();
  return RunCatalog(MakeSet<StatisticsResultSet>(connection_, FileArgument(connection_, qualifier, qualifierLength),
                                                 FileArgument(connection_, owner, ownerLength),
                                                 FileArgument(connection_, table, tableLength), unique, accuracy));
}

SQLRETURN CODBCStatement::GetTypeInfo(SQLSMALLINT sqlType) {
  ClearErrors();
  resultSet_.reset();
  // The ODBC 3 date and time codes ask for the types of the ODBC 2 codes.
  if (sqlType >= SQL_TYPE_DATE && sqlType <= SQL_TYPE_TIMESTAMP) sqlType = static_cast<SQLSMALLINT>(sqlType - 82);
  return RunCatalog(MakeSet<TypeInfoResultSet>(connection_, sqlType));
}

}  // namespace corvalin::odbc
