// Running a prepared SqlStatement: the rows of an execution, the WHERE condition record by record, and
// the values that rows hand out.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "db_info.h"
#include "record_entry.h"
#include "sql_statement.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

constexpr int kMsgBadCondition = 10031;  // "Invalid search condition in WHERE clause"
constexpr int kMaxColumnNumber = 100;

// IS NULL holds for a value without type or data: exactly what a fetch hands out as no data (a Float,
// Date, Time, Image or Calculated field without a value). An empty text is the text '', which `= ''`
// selects.
bool IsNullValue(const SqlValue& value) { return value.IsNull(); }

}  // namespace

std::string SqlStatement::FieldName(int field) const {
  for (const auto& [name, column] : ColumnNameMap())
    if (column == field + 1) return name;
  return "PDBField" + std::to_string(field);
}

std::string SqlStatement::ParameterFieldName(int index) const {
  if (kind_ != kStatementUpdate && kind_ != kStatementInsert) return {};
  for (const ResultColumn& c : columns_)
    if (c.columnNumber > 0 && c.value && c.value->Length() == SqlValue::kReference &&
        c.value->IntegerData() == -(index + 1))
      return FieldName(c.columnNumber - 1);
  return {};
}

int SqlStatement::ReadGivenValue(int field, int fieldType, SqlValue* value, GivenUse use) {
  const FieldTypeInfo* typeInfo = FieldTypeInfoOf(fieldType);
  const SQLSMALLINT target = typeInfo ? typeInfo->sqlType : 0;
  if (value->IsNull() || target == 0 || value->Length() == SqlValue::kReference) return 0;
  const bool compare = use == GivenUse::kCompare;
  const int targetClass = TypeClassOf(target);
  // Comparing, only the fields whose values are numbers, dates or times read what they are given: a
  // text field compares texts as they stand.
  if (compare && targetClass != kClassInteger && targetClass != kClassFloating && targetClass != kClassDateTime)
    return 0;
  SqlValue read = *value;
  const bool text = TypeClassOf(read.Type()) == kClassCharacter;
  if (targetClass == kClassCharacter && TypeClassOf(read.Type()) == kClassFloating) {
    // A double given to a text field is stored as the shortest text that reads back as it, never cut to
    // a number of decimals.
    read = SqlValue::Text(ShortestDoubleText(read.DoubleData(), UserDecimalSeparator()), target);
  }
  if (fieldType == kFieldTime) {
    // A date alone is no time of day: a Time field would keep midnight of it.
    SQL_TIMESTAMP_STRUCT moment{};
    bool hasDate = false, hasTime = false;
    const bool dateAlone = text ? ReadMomentText(read.TextView(), &moment, &hasDate, &hasTime) && !hasTime
                                : read.Type() == SQL_DATE;
    if (dateAlone) {
      PostError("22007", kMsgFieldDateForTime, FieldName(field).c_str(), ValueTextForMessage(*value).c_str());
      return -1;
    }
  }
  const int converted = read.ConvertWhole(target);
  if (converted == SqlValue::kOutOfRange || converted == SqlValue::kNotWhole) {
    // A number the field cannot hold: compared as the number it is, never stored.
    if (compare) return 0;
    const std::string shown = ValueTextForMessage(*value);
    if (converted == SqlValue::kOutOfRange)
      PostError("22003", kMsgFieldOutOfRange, FieldName(field).c_str(), shown.c_str());
    else  // as ODBC's conversion of C data to SQL types refuses a fraction it would cut
      PostError("22001", kMsgFieldNotWhole, FieldName(field).c_str(), shown.c_str());
    return -1;
  }
  if (converted != 0 || TypeClassOf(read.Type()) != targetClass) {
    const std::string shown = ValueTextForMessage(*value);
    if (text && targetClass == kClassDateTime)
      PostError("22007", kMsgFieldNotADate, FieldName(field).c_str(), shown.c_str());
    else if (text && SqlValue::IsNumberTarget(target))
      PostError("22018", kMsgFieldNotANumber, FieldName(field).c_str(), shown.c_str());
    else
      PostError("07006", kMsgValueNotConvertible, FieldName(field).c_str());
    return -1;
  }
  if (read.Type() == SQL_TIMESTAMP && (fieldType == kFieldDate || fieldType == kFieldTime)) {
    // A date or a time that does not exist is no value of the field (named as it was given).
    const SQL_TIMESTAMP_STRUCT& t = read.TimestampData();
    if (!IsCalendarDate(t.year, t.month, t.day) || !IsClockTime(t.hour, t.minute, t.second)) {
      PostError("22007", kMsgFieldNoSuchDate, FieldName(field).c_str(), ValueTextForMessage(*value).c_str());
      return -1;
    }
    if (compare && fieldType == kFieldTime && (t.year != 1899 || t.month != 12 || t.day != 30)) {
      SQL_TIMESTAMP_STRUCT onTimeDay = t;
      onTimeDay.year = 1899;
      onTimeDay.month = 12;
      onTimeDay.day = 30;
      read.Clear();
      read.Set(SQL_TIMESTAMP, &onTimeDay, sizeof onTimeDay);
    }
  }
  *value = std::move(read);
  return 0;
}

bool SqlStatement::ReadConditionConstants() {
  readConstants_.assign(conditions_.size(), SqlValue());
  constantRead_.assign(conditions_.size(), 0);
  auto isField = [](const SqlToken& token) {
    return token.IsColumnReference() && token.value.IntegerData() <= kMaxColumnNumber;
  };
  auto givenValue = [this](const SqlToken& token) -> const SqlValue* {
    if (token.code != kTokValue) return nullptr;
    if (token.value.Length() != SqlValue::kReference) return &token.value;
    const int32_t reference = token.value.IntegerData();
    if (reference < 0 && -static_cast<int64_t>(reference) <= ParameterValueCount())
      return &Parameters()[-reference - 1];
    return nullptr;
  };
  for (size_t k = 0; k < conditions_.size(); ++k) {
    const int32_t code = conditions_[k].code;
    if (code < kTokGreater || code > kTokNotEqual || code == kTokIs) continue;
    const size_t operands = code == kTokBetween ? 3 : 2;
    if (k < operands) continue;  // a list without its operands fails when it is evaluated
    const size_t first = k - operands;
    for (size_t o = 1; o < operands; ++o) {
      // Each bound of a BETWEEN is compared with the tested value.
      for (const auto& [fieldAt, givenAt] : {std::pair{first, first + o}, std::pair{first + o, first}}) {
        const SqlToken& fieldToken = conditions_[fieldAt];
        const SqlValue* given = givenValue(conditions_[givenAt]);
        if (!isField(fieldToken) || !given || constantRead_[givenAt]) continue;
        const int column = fieldToken.value.IntegerData();
        SqlValue read = *given;
        if (ReadGivenValue(column - 1, ColumnFieldType(column), &read, GivenUse::kCompare) != 0) return false;
        // Kept when the reader made another value of it (a number that stays as it is compares as it is).
        if (read.Type() != given->Type() || TypeClassOf(read.Type()) == kClassDateTime) {
          readConstants_[givenAt] = std::move(read);
          constantRead_[givenAt] = 1;
        }
      }
    }
  }
  return true;
}

bool SqlStatement::CollectRows() {
  std::vector<ResultRow>& rows = Rows();
  if (kind_ == kStatementInsert) {
    ResultRow row;
    row.bookmark = -1;
    row.statementKind = kStatementInsert;
    rows.push_back(std::move(row));
  } else {
    conditionFailed_ = false;
    if (!ReadConditionConstants()) return false;
    const std::vector<int32_t>& unreadable = UnreadableRecords();
    size_t nextUnreadable = 0;
    for (int32_t i = 0; i < RecordCount(); ++i) {
      if (nextUnreadable < unreadable.size() && unreadable[nextUnreadable] == i) {
        ++nextUnreadable;
        continue;
      }
      if (EvaluateCondition(i)) {
        ResultRow row;
        row.bookmark = i;
        row.statementKind = kind_;
        row.recordEntry = RecordEntry(i);
        rows.push_back(std::move(row));
      }
      if (conditionFailed_) return false;
    }
  }
  Sort(sortKeys_.data(), static_cast<int>(sortKeys_.size()));
  return true;
}

void SqlStatement::TakeParameters(const SqlValue* parameters, int count) {
  // The statement keeps its own copies: the rows refer to them until they are freed.
  parameterValues_.clear();
  if (parameters && count > 0) parameterValues_.assign(parameters, parameters + count);
  SetParameters(parameterValues_.data(), static_cast<int>(parameterValues_.size()));
}

SQLRETURN SqlStatement::Execute(const SqlValue* parameters, int count) {
  CloseCursor();
  // What a refused text left half built (a condition cut short, a table never opened) must not run.
  if (!accepted_) return PostError("HY010", kMsgSequenceError);
  // INSERT, UPDATE and DELETE read, change and write the file under one hold of it.
  struct Release {
    SqlStatement* statement;
    ~Release() { statement->ReleaseTable(); }
  } release{this};
  if (kind_ != kStatementSelect && HoldTableForChange() != 0) return SQL_ERROR;
  if (ReloadDatabase(false) != 0) return SQL_ERROR;

  TakeParameters(parameters, count);
  if (!CollectRows()) return SQL_ERROR;
  const int applied = ApplyChanges();
  locatedEntry_ = nullptr;  // the changed records are not those whose fields were found
  if (applied < 0) return SQL_ERROR;
  if (SaveIfModified() != 0) return SQL_ERROR;
  const SQLRETURN reported = ReportReading();
  return applied > 0 ? SQL_SUCCESS_WITH_INFO : reported;
}

SQLRETURN SqlStatement::ExecuteRows(const std::vector<std::vector<SqlValue>>& parameterRows,
                                    std::vector<SQLRETURN>* results) {
  results->assign(parameterRows.size(), SQL_NO_DATA);
  CloseCursor();
  if (!accepted_) return PostError("HY010", kMsgSequenceError);
  if (kind_ == kStatementSelect) return PostError("HYC00", kMsgParameterArraySelect);
  struct Release {
    SqlStatement* statement;
    ~Release() {
      statement->savingDeferred_ = false;
      statement->ReleaseTable();
    }
  } release{this};
  if (HoldTableForChange() != 0 || ReloadDatabase(false) != 0) {
    results->assign(parameterRows.size(), SQL_ERROR);
    return SQL_ERROR;
  }

  // Every row's change is made in memory, then the file is written once. A row that is refused stops
  // the statement and nothing of it is written (the rows before it may have been applied in memory only).
  SQLLEN changed = 0;
  savingDeferred_ = true;
  for (size_t r = 0; r < parameterRows.size(); ++r) {
    CloseCursor();
    TakeParameters(parameterRows[r].data(), static_cast<int>(parameterRows[r].size()));
    const int applied = CollectRows() ? ApplyChanges() : -1;
    locatedEntry_ = nullptr;
    if (applied < 0) {
      ForgetChanges();
      (*results)[r] = SQL_ERROR;
      return SQL_ERROR;
    }
    (*results)[r] = applied > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    changed += static_cast<SQLLEN>(Rows().size());
  }
  savingDeferred_ = false;
  const int saved = SaveChanges();
  if (saved < 0) {
    ForgetChanges();
    results->assign(parameterRows.size(), SQL_ERROR);
    return SQL_ERROR;
  }
  CloseCursor();
  changedRows_ = changed;
  const SQLRETURN reported = ReportReading();
  return saved > 0 ? SQL_SUCCESS_WITH_INFO : reported;
}

SQLRETURN SqlStatement::RowCount(SQLLEN* count) {
  if (changedRows_ < 0) return ResultSet::RowCount(count);
  if (count) *count = changedRows_;
  return SQL_SUCCESS;
}

SQLRETURN SqlStatement::ReportReading() {
  const std::vector<std::string> warnings = TakeReadWarnings();
  for (const std::string& warning : warnings) PostError("01000", kMsgReadWarning, warning.c_str());
  const SQLRETURN unreadable = ReportUnreadableRecords();
  return warnings.empty() ? unreadable : SQL_SUCCESS_WITH_INFO;
}

SQLRETURN SqlStatement::ReportUnreadableRecords() {
  const std::vector<int32_t>& unreadable = UnreadableRecords();
  if (unreadable.empty()) return SQL_SUCCESS;
  constexpr size_t kListed = 20;
  std::string list;
  for (size_t k = 0; k < unreadable.size() && k < kListed; ++k) {
    if (!list.empty()) list += ", ";
    list += std::to_string(unreadable[k]);
  }
  if (unreadable.size() > kListed) list += " and " + std::to_string(unreadable.size() - kListed) + " more";
  PostError("01000", kMsgRecordsUnreadable, list.c_str());
  return SQL_SUCCESS_WITH_INFO;
}

const SqlValue* SqlStatement::ResolveOperand(int32_t record, SqlValue* scratch, const SqlValue& token) const {
  if (token.Length() != SqlValue::kReference) return &token;
  const int32_t reference = token.IntegerData();
  if (reference < 0 && -static_cast<int64_t>(reference) <= ParameterValueCount())
    return &Parameters()[-reference - 1];
  if (reference >= 1 && reference <= kMaxColumnNumber) {
    ReadField(RecordEntry(record), reference - 1, scratch);
    const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(reference));
    if (info && info->sqlType != 0) scratch->Convert(info->sqlType);  // a failed conversion keeps the value
    return scratch;
  }
  *scratch = SqlValue::Integer(record);
  return scratch;
}

int SqlStatement::CompareOperands(const SqlValue& left, const SqlValue& right, size_t rightIndex) {
  // Numbers of different classes compare as the numbers they are (CompareTo), never after one became
  // the other's type. A text constant against a date or a time is read as one once per type, not per
  // record; an exact constant against a double likewise becomes its double once, where that is the
  // comparison CompareTo makes (a number with a fraction, or a whole one that a double holds exactly).
  const int leftClass = TypeClassOf(left.Type()), rightClass = TypeClassOf(right.Type());
  const bool moment = leftClass == kClassDateTime && rightClass == kClassCharacter;
  const bool approximate = leftClass == kClassFloating && rightClass == kClassExact;
  if (left.IsNull() || right.IsNull() || !(moment || approximate) || right.Length() == SqlValue::kReference ||
      &right != &conditions_[rightIndex].value)
    return left.CompareTo(right);
  if (convertedConstants_.size() != conditions_.size()) convertedConstants_.assign(conditions_.size(), {});
  ConvertedConstant& converted = convertedConstants_[rightIndex];
  if (!converted.made || converted.type != left.Type()) {
    converted.value = right;
    converted.made = true;
    converted.type = left.Type();
    converted.ok = converted.value.Convert(left.Type()) == 0 &&
                   TypeClassOf(converted.value.Type()) == TypeClassOf(left.Type()) &&
                   (!approximate || std::fabs(converted.value.DoubleData()) <= 9007199254740992.0);
  }
  return converted.ok ? left.CompareTo(converted.value) : left.CompareTo(right);
}

void SqlStatement::LocateFields(const corvalin::RecordEntry*, int count, int* offsets, int* lengths) const {
  for (int k = 0; k < count; ++k) {
    offsets[k] = -1;
    lengths[k] = 0;
  }
}

void SqlStatement::ReadLocatedField(const corvalin::RecordEntry* entry, int field, int, int,
                                    SqlValue* value) const {
  ReadField(entry, field, value);
}

const SqlValue* SqlStatement::ConditionOperand(int32_t record, const corvalin::RecordEntry* entry,
                                               SqlValue* scratch, const SqlValue& token) const {
  if (token.Length() != SqlValue::kReference) return &token;
  const int32_t reference = token.IntegerData();
  if (reference < 1 || reference > kMaxColumnNumber) return ResolveOperand(record, scratch, token);
  const int field = reference - 1;
  ReadLocatedField(entry, field, fieldOffsets_[field], fieldLengths_[field], scratch);
  const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(reference));
  if (info && info->sqlType != 0) scratch->Convert(info->sqlType);  // a failed conversion keeps the value
  return scratch;
}

bool SqlStatement::EvaluateCondition(int32_t record) {
  if (conditions_.empty()) return true;
  // The fields the condition reads are found in one walk of the record's values, not one per operand.
  if (conditionFieldSpan_ == 0) {
    conditionFieldSpan_ = -1;
    for (const SqlToken& token : conditions_) {
      if (token.IsColumnReference() && token.value.IntegerData() <= kMaxColumnNumber)
        conditionFieldSpan_ = std::max(conditionFieldSpan_, static_cast<int>(token.value.IntegerData()));
    }
  }
  const corvalin::RecordEntry* entry = nullptr;
  if (conditionFieldSpan_ > 0) {
    entry = RecordEntry(record);
    LocateFields(entry, conditionFieldSpan_, fieldOffsets_, fieldLengths_);
  }
  auto fail = [this] {
    PostError("42000", kMsgBadCondition);
    conditionFailed_ = true;
    return false;
  };
  std::vector<char>& stack = conditionStack_;
  stack.clear();
  for (size_t k = 0; k < conditions_.size(); ++k) {
    const int32_t code = conditions_[k].code;
    if (code >= kTokGreater && code <= kTokNotEqual) {
      const size_t operands = code == kTokIs ? 1 : code == kTokBetween ? 3 : 2;
      if (k < operands) return fail();
      const size_t first = k - operands;
      const SqlValue* values[3];
      for (size_t o = 0; o < operands; ++o) {
        values[o] = constantRead_.size() == conditions_.size() && constantRead_[first + o]
                        ? &readConstants_[first + o]
                        : ConditionOperand(record, entry, &scratch_[o], conditions_[first + o].value);
      }
      bool result = false;
      switch (code) {
        case kTokIs:
          result = IsNullValue(*values[0]);
          break;
        case kTokBetween:
          result = CompareOperands(*values[0], *values[1], first + 1) >= 0 &&
                   CompareOperands(*values[0], *values[2], first + 2) <= 0;
          break;
        default: {
          const int c = CompareOperands(*values[0], *values[1], first + 1);
          switch (code) {
            case kTokGreater: result = c > 0; break;
            case kTokLess: result = c < 0; break;
            case kTokGreaterEqual: result = c >= 0; break;
            case kTokLessEqual: result = c <= 0; break;
            case kTokEqual: result = c == 0; break;
            default: result = c != 0; break;  // not equal
          }
        }
      }
      stack.push_back(result ? 1 : 0);
    } else if (code == kTokAnd || code == kTokOr) {
      if (stack.empty()) return fail();
      const char popped = stack.back();
      stack.pop_back();
      if (stack.empty()) return fail();
      stack.back() = code == kTokAnd ? (stack.back() && popped) : (stack.back() || popped);
    } else if (code == kTokNot) {
      if (stack.empty()) return fail();
      stack.back() = !stack.back();
    }
    // Operands are passed over; the comparisons read them.
  }
  if (stack.size() != 1) return fail();
  return stack.back() != 0;
}

SqlValue* SqlStatement::NewRowCache(ResultRow* row) const {
  const auto columns = static_cast<size_t>(ColumnEntries());
  if (cacheBlocks_.empty() || cacheBlocks_.back().taken == kCacheBlockRows) {
    cacheBlocks_.push_back(CacheBlock{std::make_unique<SqlValue[]>(kCacheBlockRows * columns), 0, 0});
  }
  CacheBlock& block = cacheBlocks_.back();
  row->cacheBlock = static_cast<uint32_t>(cacheBlocks_.size() - 1);
  ++block.held;
  return block.values.get() + columns * block.taken++;
}

void SqlStatement::ReleaseRowCache(ResultRow* row) {
  if (!row->cache) return;
  if (locatedEntry_ == row->recordEntry) locatedEntry_ = nullptr;
  if (row->cacheBlock >= cacheBlocks_.size()) {  // a cache this statement did not hand out
    row->cache = nullptr;
    return;
  }
  CacheBlock& block = cacheBlocks_[row->cacheBlock];
  const auto columns = static_cast<size_t>(ColumnEntries());
  for (size_t c = 0; c < columns; ++c) row->cache[c] = SqlValue();
  row->cache = nullptr;
  // A block goes once every cache it handed out is given back and it hands out no more: which rows
  // took its caches, and in which order the cursor leaves them, does not matter.
  if (block.held > 0) --block.held;
  if (block.held == 0 && block.taken == kCacheBlockRows) block.values.reset();
}

SQLRETURN SqlStatement::CloseCursor() {
  const SQLRETURN result = ResultSet::CloseCursor();
  changedRows_ = -1;
  locatedEntry_ = nullptr;  // records may change or go before the next rows are read
  cacheBlocks_.clear();
  return result;
}

SQLRETURN SqlStatement::NextRow() {
  const int left = CurrentRow();
  std::vector<ResultRow>& rows = Rows();
  if (left >= 0 && left < static_cast<int>(rows.size())) ReleaseRowCache(&rows[static_cast<size_t>(left)]);
  return ResultSet::NextRow();
}

const SqlValue* SqlStatement::ValueAt(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(Rows().size()) || column < 0 || column >= ColumnEntries()) return nullptr;
  const ResultColumn& description = Columns()[column];
  if (description.value && description.value->Length() != SqlValue::kReference) return description.value;

  int32_t reference = description.value ? description.value->IntegerData() : description.columnNumber;
  if (reference < 0) {
    if (-static_cast<int64_t>(reference) <= ParameterValueCount()) return &Parameters()[-reference - 1];
    reference = 0;  // a marker without a value shows the record index
  }

  // The row's values are its cache: made on first use, each filled when first read. Only the thread
  // that works on this statement touches them.
  ResultRow& target = const_cast<SqlStatement*>(this)->Rows()[static_cast<size_t>(row)];
  if (!target.cache) target.cache = NewRowCache(&target);
  SqlValue& cached = target.cache[column];
  if (cached.Type() == 0 && cached.Length() == SqlValue::kNull) {
    if (reference >= 1 && reference <= kMaxColumnNumber) {
      if (resultFieldSpan_ == 0) {
        for (const ResultColumn& c : columns_) {
          const int number = c.value && c.value->Length() == SqlValue::kReference ? c.value->IntegerData() : c.columnNumber;
          if (number >= 1 && number <= kMaxColumnNumber) resultFieldSpan_ = std::max(resultFieldSpan_, number);
        }
      }
      const uint8_t* image = target.recordEntry ? target.recordEntry->image.get() : nullptr;
      const bool located = target.recordEntry == locatedEntry_ && image == locatedImage_;
      if (!located && reference <= resultFieldSpan_) {
        LocateFields(target.recordEntry, resultFieldSpan_, rowOffsets_, rowLengths_);
        locatedEntry_ = target.recordEntry;
        locatedImage_ = image;
      }
      if (target.recordEntry == locatedEntry_ && reference <= resultFieldSpan_) {
        ReadLocatedField(target.recordEntry, reference - 1, rowOffsets_[reference - 1], rowLengths_[reference - 1],
                         &cached);
      } else {
        ReadField(target.recordEntry, reference - 1, &cached);
      }
    } else {
      cached = SqlValue::Integer(target.bookmark);
    }
  }
  return &cached;
}

}  // namespace corvalin::odbc
