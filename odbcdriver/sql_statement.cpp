// The lexer and the recursive-descent parser of SqlStatement.
#include "sql_statement.h"

#include "connection.h"

#include <algorithm>
#include <array>
#include <utility>

#include "codepage.h"
#include "string_table.h"

namespace corvalin::odbc {

namespace {

constexpr const char* kSqlState = "42000";

// Pairs the lowercase spelling of a keyword with its token code; KeywordCode finds entries by
// binary search, so kKeywords must stay ordered by CompareFolded.
struct Keyword {
  const char* text;
  int32_t code;
};

// Sorted by text for the binary search.
constexpr std::array<Keyword, 19> kKeywords = {{
    {"and", kTokAnd},       {"asc", kTokAsc},       {"between", kTokBetween}, {"by", kTokBy},
    {"delete", kTokDelete}, {"desc", kTokDesc},     {"from", kTokFrom},       {"insert", kTokInsert},
    {"into", kTokInto},     {"is", kTokIs},         {"not", kTokNot},         {"null", kTokNull},
    {"or", kTokOr},         {"order", kTokOrder},   {"select", kTokSelect},   {"set", kTokSet},
    {"update", kTokUpdate}, {"values", kTokValues}, {"where", kTokWhere},
}};

// Lowers only the 26 ASCII capitals and passes every other byte through, so the result never
// depends on the C locale.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares ignoring ASCII letter case; bytes of 0x80 and above compare as they are.
int CompareFolded(std::string_view a, std::string_view b) {
  // After the shared prefix, the shorter string sorts first: comparing "Or" with "order" matches
  // 'o' and 'r', then returns -1 because 2 < 5.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto y = static_cast<unsigned char>(FoldAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Returns the token code of a keyword in any letter case, or -1 for any other word, which callers
// test with >= 0. For example, "WHERE" starts with low 0 and high 19. It tries "is" (index 9) and
// moves low to 10, tries "select" (14) and moves low to 15, tries "values" (17) and moves low to
// 18, then matches "where" at 18.
int KeywordCode(std::string_view word) {
  size_t low = 0, high = kKeywords.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    const int c = CompareFolded(word, kKeywords[mid].text);
    if (c == 0) return kKeywords[mid].code;
    if (c < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return -1;
}

// The same six bytes that isspace accepts in the "C" locale, tested directly so the locale has no
// effect.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// A name starts with an ASCII letter or underscore; digits may only follow.
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

// Relies on the comparison token codes forming one contiguous range from kTokGreater to
// kTokNotEqual.
bool IsComparison(int32_t code) { return code >= kTokGreater && code <= kTokNotEqual; }

// Builds a token with only its code set and a default value, which suits punctuation, keywords and
// errors.
SqlToken Token(int32_t code) {
  SqlToken token;
  token.code = code;
  return token;
}

// Wraps a number as a kReference value. NextToken passes positive table column numbers from
// LookUpColumn and negated marker numbers for '?', so the first marker gives -1.
SqlValue Reference(int32_t number) {
  SqlValue value;
  value.Set(0, &number, SqlValue::kReference);
  return value;
}

}  // namespace

SqlStatement::~SqlStatement() = default;

// ---------------------------------------------------------------------------------------------------
// Lexer

SqlToken SqlStatement::Fail(int message) {
  // Posts the message with the current scan offset and returns an error token, so each caller can
  // write return Fail(...).
  PostError(kSqlState, message, static_cast<int>(position_));
  return Token(kTokError);
}

// While no alias is set (as during the first pass over a select list), any qualifier passes.
// Afterwards it must equal the alias byte for byte: with alias "t", "t.x" passes while "T.x" posts
// 10015 and fails.
bool SqlStatement::CheckQualifier(std::string_view name) {
  if (tableAlias_.empty() || name == tableAlias_) return true;
  PostError(kSqlState, 10015, static_cast<int>(position_));
  return false;
}

// Resets only the scan state. Alias, table name and column map are kept, unlike in Parse, so text
// can be scanned against an already opened table.
void SqlStatement::StartScan(std::string_view text) {
  text_.assign(text);
  position_ = 0;
  tokenStart_ = 0;
  lastText_.clear();
  lastWasQualifier_ = false;
  parameterCounter_ = 0;
}

// Tries an exact match first, then a case-folded scan that returns the first hit in iteration
// order. A result of 0 means no such column, so real column numbers must be nonzero.
int SqlStatement::LookUpColumn(std::string_view name) const {
  auto exact = columnNames_.find(std::string(name));
  if (exact != columnNames_.end()) return exact->second;
  for (const auto& [key, number] : columnNames_) {
    if (CompareFolded(key, name) == 0) return number;
  }
  return 0;
}

SqlToken SqlStatement::NextToken() {
  // text_ always ends in a NUL, so reading one byte past any position inside it is safe.
  const char* s = text_.c_str();
  while (IsSpace(s[position_])) ++position_;
  // NUL or ';' ends the statement: nothing after a semicolon is read. Because position_ does not
  // move, every later call returns kTokEnd again.
  const char c = s[position_];
  if (c == '\0' || c == ';') return Token(kTokEnd);
  // tokenStart_ lets TakeTableName record where the table name began. Clearing lastWasQualifier_
  // here means the flag only marks the token directly before a dot.
  tokenStart_ = position_;
  lastWasQualifier_ = false;

  switch (c) {
    case '*': ++position_; return Token(kTokStar);
    case '(': ++position_; return Token(kTokOpenBracket);
    case ')': ++position_; return Token(kTokCloseBracket);
    case ',': ++position_; return Token(kTokComma);
    case '.': ++position_; return Token(kTokDot);
    case '=': ++position_; return Token(kTokEqual);
    case '{': ++position_; return Token(kTokOpenBrace);
    case '}': ++position_; return Token(kTokCloseBrace);
    // "<=" and "<>" are checked before the lone "<"; both "<>" and "!=" give kTokNotEqual.
    case '<':
      ++position_;
      if (s[position_] == '=') { ++position_; return Token(kTokLessEqual); }
      if (s[position_] == '>') { ++position_; return Token(kTokNotEqual); }
      return Token(kTokLess);
    case '>':
      ++position_;
      if (s[position_] == '=') { ++position_; return Token(kTokGreaterEqual); }
      return Token(kTokGreater);
    case '!':
      ++position_;
      if (s[position_] == '=') { ++position_; return Token(kTokNotEqual); }
      // A '!' without '=' posts 10014 with the offset just past the '!'.
      return Fail(10014);
    // Markers are numbered in order of appearance and stored negated, so the third '?' carries
    // reference -3. ParseSelect rewinds parameterCounter_ when it rereads the select list, so
    // markers keep the same numbers.
    case '?': {
      ++position_;
      ++parameterCounter_;
      SqlToken token = Token(kTokValue);
      token.value = Reference(-parameterCounter_);
      return token;
    }
    // Single quotes and backquotes give text literals, while double quotes give names (see
    // QuotedToken).
    case '\'':
    case '`':
    case '"':
      return QuotedToken(c);
    default:
      break;
  }
  // A sign is always taken as the start of a number: "a -1" scans as the name a and the value -1.
  // The grammar has no arithmetic operators.
  if (IsDigit(c) || c == '-' || c == '+') return NumberToken();
  // A word directly followed by '.' is a qualifier: it is checked against the alias and is never
  // looked up as a keyword or column. It also leaves lastText_ unchanged, so after "t.col"
  // lastText_ holds "col".
  if (IsNameStart(c)) {
    size_t end = position_;
    while (IsNameChar(s[end])) ++end;
    const std::string_view word(s + position_, end - position_);
    position_ = end;
    if (s[end] == '.') {
      if (!CheckQualifier(word)) return Token(kTokError);
      lastWasQualifier_ = true;
      return Token(kTokName);
    }
    // Keywords win over columns, so a column named order can only be reached in double quotes,
    // since QuotedToken does no keyword lookup. Keywords do not update lastText_.
    const int keyword = KeywordCode(word);
    if (keyword >= 0) return Token(keyword);
    lastText_.assign(word);
    // A known column becomes a value token that refers to it. Unknown words (table names, aliases,
    // or anything before OpenTable has filled the map) stay kTokName with their text in lastText_.
    const int column = LookUpColumn(word);
    if (column == 0) return Token(kTokName);
    SqlToken token = Token(kTokValue);
    token.value = Reference(column);
    return token;
  }
  // A byte no token starts with (among them every byte of 0x80 and above): the statement cannot be
  // read past it, so it is refused here rather than cut short.
  return Fail(10032);
}

// Collects the text up to the matching quote, leaving tokenStart_ on the first byte inside the
// quotes. 'it''s' gives the body "it's" and leaves position_ on the closing quote, which is
// consumed further down.
SqlToken SqlStatement::QuotedToken(char quote) {
  const char* s = text_.c_str();
  ++position_;
  tokenStart_ = position_;
  // Two quotes in a row stand for one quote of the text ('it''s').
  size_t end = position_;
  std::string unquoted;
  while (s[end] != '\0') {
    if (s[end] == quote) {
      if (s[end + 1] != quote) break;
      ++end;
    }
    unquoted += s[end++];
  }
  const std::string_view body(unquoted);
  position_ = end;

  SqlToken token;
  // Single-quoted and backquoted text becomes a VARCHAR literal. If it contains unstorableMarker_,
  // the value is marked with unstorableCharacter_.
  if (quote != '"') {
    token.code = kTokValue;
    token.value = SqlValue::Text(body, SQL_VARCHAR);
    if (unstorableMarker_ != 0 && body.find(unstorableMarker_) != std::string_view::npos)
      token.value.SetUnstorableCharacter(unstorableCharacter_);
  } else if (s[end] == quote && s[end + 1] == '.') {
    token.code = CheckQualifier(body) ? kTokName : kTokError;
    if (token.code == kTokName) lastWasQualifier_ = true;
  } else {
    // Any other double-quoted text goes through the same column lookup as a bare word, exact match
    // first and then case-folded.
    const int column = LookUpColumn(body);
    if (column == 0) {
      token.code = kTokName;
    } else {
      token.code = kTokValue;
      token.value = Reference(column);
    }
  }
  // Keeps the unquoted body, so a quoted alias or literal names later columns by its text, without
  // the quotes.
  lastText_.assign(body);
  // Reaching NUL without a closing quote posts 10019. No second error is posted after a failed
  // qualifier check, because CheckQualifier has already posted one.
  if (s[position_] == quote) {
    ++position_;
  } else if (token.code != kTokError) {
    return Fail(10019);
  }
  if (token.code == kTokError) token.value.Clear();
  return token;
}

// "-12.5e3" reads the sign, then 1 and 2, then '.', 5 and "e3", with three mantissa digits in all,
// and is flagged floating. In "12e" the exponent has no digits, so the token is "12" and 'e' is
// scanned next as a name.
SqlToken SqlStatement::NumberToken() {
  // The decimal form of a floating-point number: [sign] digits [. digits] [e [sign] digits], with at
  // least one digit before the exponent.
  const char* s = text_.c_str();
  size_t end = position_;
  if (s[end] == '-' || s[end] == '+') ++end;
  size_t digits = 0;
  while (IsDigit(s[end])) { ++end; ++digits; }
  bool floating = s[end] == '.';
  if (s[end] == '.') {
    ++end;
    while (IsDigit(s[end])) { ++end; ++digits; }
  }
  // A sign followed by no digits posts 10018 without moving position_.
  if (digits == 0) return Fail(10018);  // a lone sign: the scan stays on it
  if (s[end] == 'e' || s[end] == 'E') {
    size_t exponent = end + 1;
    if (s[exponent] == '-' || s[exponent] == '+') ++exponent;
    if (IsDigit(s[exponent])) {
      while (IsDigit(s[exponent])) ++exponent;
      end = exponent;
      floating = true;
    }
  }
  const std::string_view text(s + position_, end - position_);
  position_ = end;
  SqlToken token = Token(kTokValue);
  // A whole number of 32 bits is an INTEGER; any other number keeps its text exactly as a DECIMAL, so
  // that it is compared and stored as the number it is, never first rounded or clamped.
  token.value = SqlValue::Exact(text);
  // The INTEGER conversion runs on a copy, which replaces the value only when ConvertWhole returns
  // 0. So "42" becomes an INTEGER, while a failed conversion leaves the exact DECIMAL text intact.
  SqlValue whole = token.value;
  if (!floating && whole.ConvertWhole(SQL_INTEGER) == 0) token.value = std::move(whole);
  lastText_.assign(text);
  return token;
}

// ---------------------------------------------------------------------------------------------------
// Parser

int SqlStatement::Prepare(std::string_view text) {
  // accepted_ records the outcome. The return value follows the usual 0 for success and -1 for
  // failure.
  text_.assign(text);
  accepted_ = Parse();
  return accepted_ ? 0 : -1;
}

// Clears every piece of per-statement state before reading, so the same object can prepare another
// statement.
bool SqlStatement::Parse() {
  position_ = 0;
  tokenStart_ = 0;
  lastText_.clear();
  lastWasQualifier_ = false;
  parameterCounter_ = 0;
  tableAlias_.clear();
  tableName_.clear();
  columnNames_.clear();
  kind_ = kStatementSelect;
  SetColumns(nullptr, 0);
  columns_.clear();
  columnNameStore_.clear();
  columnValueStore_.clear();
  conditions_.clear();
  bracketDepth_ = 0;
  conditionFieldSpan_ = 0;
  resultFieldSpan_ = 0;
  locatedEntry_ = nullptr;
  convertedConstants_.clear();
  sortKeys_.clear();

  // The first token picks the statement kind. The tokens the sub-parsers return are dropped here,
  // so each of their rejecting paths must leave an error posted. An error token has already posted
  // its own, so only other unexpected tokens add kMsgSyntaxError.
  const SqlToken first = NextToken();
  switch (first.code) {
    case kTokSelect:
      kind_ = kStatementSelect;
      ParseSelect();
      break;
    case kTokUpdate:
      kind_ = kStatementUpdate;
      ParseUpdate();
      break;
    case kTokDelete:
      kind_ = kStatementDelete;
      ParseDelete();
      break;
    case kTokInsert:
      kind_ = kStatementInsert;
      ParseInsert();
      break;
    default:
      if (first.code != kTokError) PostError(kSqlState, kMsgSyntaxError);
      break;
  }
  // Publish runs whether or not parsing failed. Acceptance is decided only by the count of pending
  // errors.
  Publish();
  return PendingErrorCount() == 0;
}

// Index 0 of columns_ always holds the bookmark column, which is why ParseSortList and
// ParseValuesList start counting at 1 and why a sort ordinal of 0 is refused.
void SqlStatement::StartColumns() {
  columns_.clear();
  columnNameStore_.clear();
  columnValueStore_.clear();
  columns_.push_back(kBookmarkColumn);
}

// column.name points into the string kept by columnNameStore_, so that string must stay in place
// as long as the column exists. Callers use the returned reference before adding another column.
ResultColumn& SqlStatement::AddColumn(const std::string& name) {
  columnNameStore_.push_back(name);
  ResultColumn column;
  column.name = columnNameStore_.back().c_str();
  columns_.push_back(column);
  return columns_.back();
}

// The returned pointer is stored in ResultColumn::value, so entries of columnValueStore_ must keep
// their address until StartColumns or Parse clears them.
SqlValue* SqlStatement::StoreValue(const SqlValue& value) {
  columnValueStore_.push_back(value);
  return &columnValueStore_.back();
}

// Reverse lookup by linear scan. An unknown number yields a static empty string, so the reference
// returned stays valid.
const std::string& SqlStatement::MapName(int column) const {
  for (const auto& [name, number] : columnNames_) {
    if (number == column) return name;
  }
  static const std::string kNone;
  return kNone;
}

// Type, size and nullability come from the field type of the column. Without type info, sqlType is
// 0 and the column is reported as SQL_NO_NULLS. A value is copied into the store only when one is
// given, for example the new value in a SET list.
void SqlStatement::AddTableColumn(int column, const SqlValue* value) {
  ResultColumn& result = AddColumn(MapName(column));
  const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(column));
  result.sqlType = info ? info->sqlType : 0;
  result.columnSize = ColumnSize(column);
  result.nullable = info && info->nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  result.columnNumber = static_cast<SQLSMALLINT>(column);
  if (value) result.value = StoreValue(*value);
}

// Usually just converts the name from CP1252 to UTF-8. The original spelling is cut from
// clientText_ only when the name is the parsed table name, contains unstorableMarker_ and lies
// within text_. This treats tableNameStart_ and name.size() as character counts of clientText_,
// with one byte of text_ per client character.
std::string SqlStatement::TableFileName(const std::string& name) const {
  if (clientText_.empty() || unstorableMarker_ == 0 || name != tableName_ ||
      name.find(unstorableMarker_) == std::string::npos || tableNameStart_ + name.size() > text_.size())
    return Cp1252ToUtf8(name);
  // The byte offset of character `n` of the client's UTF-8 text (its end past the last).
  auto byteOfCharacter = [this](size_t n) {
    size_t at = 0;
    for (size_t seen = 0; at < clientText_.size(); ++at) {
      // UTF-8 continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted. In
      // "ab€c", character 2 starts at byte 2 and character 3 at byte 5, so a one-character name at
      // 2 gives substr(2, 3).
      if ((static_cast<uint8_t>(clientText_[at]) & 0xC0) == 0x80) continue;
      if (seen++ == n) return at;
    }
    return at;
  };
  const size_t begin = byteOfCharacter(tableNameStart_);
  const size_t end = byteOfCharacter(tableNameStart_ + name.size());
  return clientText_.substr(begin, end - begin);
}

// Falls back to the type's columnSize when precision is 0, and returns 0 when the field type is
// unknown.
int32_t SqlStatement::ColumnSize(int column) const {
  // The type's precision where it has one (digits, not bytes).
  const FieldTypeInfo* info = FieldTypeInfoOf(ColumnFieldType(column));
  return info ? (info->precision != 0 ? info->precision : info->columnSize) : 0;
}

// An error token is passed on unchanged, because its error is already posted. Otherwise the name
// text and its start offset are kept for OpenTable and TableFileName.
bool SqlStatement::TakeTableName(const SqlToken& token, SqlToken* failure) {
  if (token.code == kTokError) {
    *failure = token;
    return false;
  }
  // The end of the text, any other token or a qualified name (owner.table) names no table.
  if (token.code != kTokName || lastWasQualifier_) {
    *failure = Fail(10024);
    return false;
  }
  tableName_ = lastText_;
  tableNameStart_ = tokenStart_;
  return true;
}

// UPDATE, DELETE and INSERT take no alias: the alias is the table name, so qualifiers in these
// statements must repeat it exactly. A failed OpenTable gives an error token without posting
// anything here.
bool SqlStatement::OpenNamedTable(const SqlToken& token, SqlToken* failure) {
  if (!TakeTableName(token, failure)) return false;
  tableAlias_ = tableName_;
  if (OpenTable(tableName_) != 0) {
    *failure = Token(kTokError);
    return false;
  }
  StartColumns();
  return true;
}

// Reads the select list twice. The first pass only skips to FROM, while no columns are known and
// no alias restricts qualifiers. For "SELECT ? FROM t x WHERE a = ?", the first '?' counts as -1,
// the counter is rewound so the reread gives it -1 again, and the WHERE marker then gets -2.
SqlToken SqlStatement::ParseSelect() {
  const size_t listStart = position_;
  const int countersAtStart = parameterCounter_;
  size_t listEnd = position_;
  SqlToken token;
  for (;;) {
    // Taken before each read, so once FROM is found listEnd is the offset just after the last
    // token of the list.
    listEnd = position_;
    token = NextToken();
    if (token.code == kTokFrom) break;
    if (token.code == kTokEnd) return Fail(10023);
    if (token.code == kTokError) return token;
  }
  SqlToken failure;
  if (!TakeTableName(NextToken(), &failure)) return failure;
  token = NextToken();
  // An undotted name right after the table becomes the alias, as in "FROM t x". Otherwise the
  // token just read is kept for the WHERE and ORDER checks and the table name serves as the alias.
  if (token.code == kTokName && !lastWasQualifier_) {
    tableAlias_ = lastText_;
    token = NextToken();
  } else {
    tableAlias_ = tableName_;
  }
  if (token.code == kTokError) return token;
  if (OpenTable(tableName_) != 0) return Token(kTokError);
  StartColumns();

  // Re-read the select list with the column names known; the markers in it keep their numbers.
  const size_t resumeAt = position_;
  const size_t resumeTokenStart = tokenStart_;
  const int countersAfterFrom = parameterCounter_;
  parameterCounter_ = countersAtStart;
  // ParseSelectList moves the scan back into the list. The saved offset, token start and marker
  // count then resume scanning at the token already held in token.
  const SqlToken listResult = ParseSelectList(listStart, listEnd);
  if (listResult.code == kTokError) return listResult;
  position_ = resumeAt;
  tokenStart_ = resumeTokenStart;
  parameterCounter_ = countersAfterFrom;

  if (token.code == kTokWhere) {
    token = ParseOr(NextToken());
    if (token.code == kTokError) return token;
  }
  if (token.code == kTokEnd) return token;
  if (token.code != kTokOrder) return Fail(10026);
  token = NextToken();
  if (token.code == kTokError) return token;
  if (token.code != kTokBy) return Fail(10026);
  return ParseSortList(NextToken());
}

// An empty list ("SELECT FROM t") adds no columns. A comma at or past end was the last token of
// the list (10027). An item must be followed by FROM, which lies past end, so "SELECT a b c FROM
// t" stops on c and posts 10028.
SqlToken SqlStatement::ParseSelectList(size_t start, size_t end) {
  position_ = start;
  if (position_ >= end) return Token(kTokEnd);
  SqlToken token = NextToken();
  for (;;) {
    token = ParseSelectItem(std::move(token));
    if (token.code < 0) return token;
    if (token.code == kTokComma) {
      if (position_ >= end) return Fail(10027);
      token = NextToken();
      continue;
    }
    if (position_ <= end) return Fail(10028);
    return token;  // FROM
  }
}

SqlToken SqlStatement::ParseSelectItem(SqlToken token) {
  if (token.code == kTokEnd) return Fail(10020);
  if (token.code < 0) return token;
  // '*' adds every column of the table in the map's iteration order.
  if (token.code == kTokStar) {
    for (const auto& entry : columnNames_) AddTableColumn(entry.second, nullptr);
    return NextToken();
  }
  // Here kTokName is a qualifier or an unknown name. An unknown bare name fails with 10016 because
  // no dot follows it.
  if (token.code == kTokName) {
    // Only a qualified column: name "." column.
    token = NextToken();
    if (token.code == kTokError) return token;
    if (token.code != kTokDot) return Fail(10016);
    token = NextToken();
    if (token.code == kTokError) return token;
    if (!token.IsColumnReference()) return Fail(10016);
  }
  if (token.code != kTokValue) return Fail(10022);

  if (token.IsColumnReference()) {
    AddTableColumn(token.value.IntegerData(), &token.value);
  } else {
    // An expression column: a constant or a parameter.
    const SqlValue& value = token.value;
    ResultColumn& result = AddColumn(lastText_);
    result.sqlType = value.Type();
    const SQLINTEGER length =
        SqlValue::IsPointerType(value.Type()) ? static_cast<SQLINTEGER>(value.ByteLength()) : value.Length();
    // INTEGER reports 10 and DOUBLE 15. Other types report their byte length for pointer types or
    // their length otherwise, never below 0.
    switch (value.Type()) {
      case SQL_INTEGER: result.columnSize = 10; break;
      case SQL_DOUBLE: result.columnSize = 15; break;
      default: result.columnSize = std::max<SQLINTEGER>(length, 0); break;
    }
    result.nullable = value.IsNull() ? SQL_NULLABLE : SQL_NO_NULLS;
    result.columnNumber = 0;
    result.value = StoreValue(value);
    if (token.IsParameter()) columnNameStore_.back().clear();
  }
  // A bare name, or one that happens to be a column, after an item renames that column: "SELECT a
  // total FROM t" names column a total.
  SqlToken next = NextToken();
  if ((next.code == kTokName && !lastWasQualifier_) || next.IsColumnReference()) {
    columnNameStore_.push_back(lastText_);
    columns_.back().name = columnNameStore_.back().c_str();
    next = NextToken();
  }
  return next;
}

// Each key is an index into columns_, and descending keys are stored as their complement, so
// column 2 DESC becomes ~2 = -3. A named key is matched by folded name against the result columns.
// With "SELECT a total ... ORDER BY a" it matches nothing, and a is added again as an extra
// column.
SqlToken SqlStatement::ParseSortList(SqlToken token) {
  for (;;) {
    if (token.code < 0) return token;
    if (token.code == kTokName) {
      token = NextToken();
      if (token.code == kTokError) return token;
      if (token.code != kTokDot) return Fail(10029);
      token = NextToken();
      if (token.code == kTokError) return token;
    }
    int key = 0;
    if (token.IsColumnReference()) {
      int found = 0;
      for (size_t i = 1; i < columns_.size(); ++i) {
        if (CompareFolded(columns_[i].name, lastText_) == 0) {
          found = static_cast<int>(i);
          break;
        }
      }
      if (found == 0) {
        AddTableColumn(token.value.IntegerData(), nullptr);
        found = static_cast<int>(columns_.size()) - 1;
      }
      key = found;
    } else if (token.code == kTokValue && !token.IsParameter()) {
      SqlValue number = token.value;
      if (number.Convert(SQL_INTEGER) != 0) return Fail(10029);
      const int32_t ordinal = number.IntegerData();
      if (ordinal < 1 || ordinal >= static_cast<int32_t>(columns_.size())) return Fail(10029);
      key = ordinal;
    } else {
      return Fail(10029);
    }
    token = NextToken();
    if (token.code == kTokAsc) {
      token = NextToken();
    } else if (token.code == kTokDesc) {
      key = ~key;
      token = NextToken();
    }
    sortKeys_.push_back(static_cast<int16_t>(key));
    if (token.code == kTokComma) {
      token = NextToken();
      if (token.code == kTokEnd) return Fail(10027);
      continue;
    }
    if (token.code < 0) return token;
    return Fail(10029);
  }
}

// "UPDATE t" with nothing after it is accepted with no columns set. After a SET list only WHERE or
// the end may follow.
SqlToken SqlStatement::ParseUpdate() {
  SqlToken failure;
  if (!OpenNamedTable(NextToken(), &failure)) return failure;
  SqlToken token = NextToken();
  if (token.code == kTokEnd) return token;  // an empty set list
  if (token.code == kTokError) return token;
  if (token.code != kTokSet) return Fail(10035);
  token = ParseSetList(NextToken());
  if (token.code == kTokWhere) token = ParseOr(NextToken());
  if (token.code == kTokError || token.code == kTokEnd) return token;
  return Fail(10032);
}

// Each item is column = value, with an optional {type 'text'} escape. The value is stored with its
// column through AddTableColumn, so the result columns list the new values in the order written.
SqlToken SqlStatement::ParseSetList(SqlToken token) {
  for (;;) {
    if (token.code < 0 || token.code == kTokWhere) return token;
    if (!token.IsColumnReference() || LookUpColumn(lastText_) == 0) return Fail(10034);
    const int column = token.value.IntegerData();
    token = NextToken();
    if (token.code == kTokError) return token;
    if (token.code != kTokEqual) return Fail(10034);
    token = NextToken();
    if (token.code == kTokError) return token;
    if (token.code == kTokOpenBrace) {
      // An escape stands for its literal, as it does in a condition.
      token = EscapedLiteral(std::move(token));
      if (token.code == kTokError) return token;
    }
    if (token.code != kTokValue) return Fail(10034);
    AddTableColumn(column, &token.value);
    token = NextToken();
    if (token.code == kTokComma) {
      token = NextToken();
      if (token.code == kTokCloseBracket) return Fail(10027);
      continue;
    }
    if (token.code == kTokWhere || token.code < 0) return token;
    return Fail(10028);
  }
}

// FROM is optional, so "DELETE t" and "DELETE FROM t" are read alike.
SqlToken SqlStatement::ParseDelete() {
  SqlToken token = NextToken();
  if (token.code == kTokFrom) token = NextToken();
  SqlToken failure;
  if (!OpenNamedTable(token, &failure)) return failure;
  token = NextToken();
  if (token.code == kTokWhere) token = ParseOr(NextToken());
  if (token.code == kTokError || token.code == kTokEnd) return token;
  return Fail(10032);
}

// INTO is optional. Without a bracketed field list, values are matched to every column in the
// map's iteration order.
SqlToken SqlStatement::ParseInsert() {
  SqlToken token = NextToken();
  if (token.code == kTokInto) token = NextToken();
  SqlToken failure;
  if (!OpenNamedTable(token, &failure)) return failure;
  token = NextToken();
  if (token.code == kTokOpenBracket) {
    token = ParseFieldList(NextToken());
    if (token.code == kTokError) return token;
    if (token.code != kTokCloseBracket) return Fail(10021);
    token = NextToken();
  } else {
    for (const auto& entry : columnNames_) AddTableColumn(entry.second, nullptr);
  }
  if (token.code == kTokError) return token;
  if (token.code != kTokValues) return Fail(10033);
  token = NextToken();
  if (token.code == kTokError) return token;
  if (token.code != kTokOpenBracket) return Fail(10033);
  token = ParseValuesList(NextToken());
  if (token.code == kTokError) return token;
  if (token.code != kTokCloseBracket) return Fail(10021);
  token = NextToken();
  if (token.code == kTokError || token.code == kTokEnd) return token;
  return Fail(10032);
}

// Adds each named column in the order written, without values; ParseValuesList fills them in
// later. It returns on ')' or an error, and leaves a missing ')' to ParseInsert.
SqlToken SqlStatement::ParseFieldList(SqlToken token) {
  for (;;) {
    if (token.code < 0 || token.code == kTokCloseBracket) return token;
    if (!token.IsColumnReference() || LookUpColumn(lastText_) == 0) return Fail(10036);
    AddTableColumn(token.value.IntegerData(), nullptr);
    token = NextToken();
    if (token.code == kTokComma) {
      token = NextToken();
      if (token.code == kTokCloseBracket) return Fail(10027);
      continue;
    }
    if (token.code < 0 || token.code == kTokCloseBracket) return token;
    return Fail(10028);
  }
}

// Walks the result columns from index 1, skipping any with columnNumber 0, and stores one value in
// each. Once every column has its value it returns the current token, which must be ')'. For "(a,
// b) VALUES (1)", ')' arrives while b is still open, so 10038 is posted.
SqlToken SqlStatement::ParseValuesList(SqlToken token) {
  size_t index = 1;
  for (;;) {
    while (index < columns_.size() && columns_[index].columnNumber == 0) ++index;
    if (index >= columns_.size()) return token;  // every column has its value
    if (token.code == kTokCloseBracket || token.code == kTokEnd) break;
    if (token.code == kTokError) return token;
    if (token.code == kTokOpenBrace) {
      // An escape stands for its literal, as it does in a condition.
      token = EscapedLiteral(std::move(token));
      if (token.code == kTokError) return token;
    }
    if (token.code != kTokValue || token.IsColumnReference()) return Fail(10037);
    columns_[index].value = StoreValue(token.value);
    ++index;
    token = NextToken();
    if (token.code == kTokComma) {
      token = NextToken();
      if (token.code == kTokCloseBracket) return Fail(10027);
      continue;
    }
    if (token.code == kTokCloseBracket || token.code < 0) continue;
    return Fail(10028);
  }
  return Fail(10038);
}

// NOT binds tighter than AND and AND tighter than OR, so "a OR b AND c" gives a b c AND OR.
SqlToken SqlStatement::ParseOr(SqlToken token) {
  return ParseJoined(std::move(token), kTokOr, &SqlStatement::ParseAnd);
}

SqlToken SqlStatement::ParseAnd(SqlToken token) {
  return ParseJoined(std::move(token), kTokAnd, &SqlStatement::ParseNot);
}

// One level of the condition grammar: operands joined by one keyword. The chain is read in a loop, so
// its length costs no stack; its keywords go into the condition list after the last operand (postfix
// order: a AND b AND c gives a b c AND AND).
SqlToken SqlStatement::ParseJoined(SqlToken token, int joinCode, SqlToken (SqlStatement::*operand)(SqlToken)) {
  if (token.code == kTokEnd) return Fail(10020);
  if (token.code < 0) return token;
  token = (this->*operand)(std::move(token));
  size_t joins = 0;
  while (token.code == joinCode) {
    token = NextToken();
    if (token.code == kTokEnd) return Fail(10020);
    if (token.code < 0) return token;
    token = (this->*operand)(std::move(token));
    if (token.code == kTokError) return token;
    ++joins;
  }
  if (joins > 0) {
    SqlToken op;
    op.code = joinCode;
    conditions_.insert(conditions_.end(), joins, op);
  }
  return token;
}

// Takes a single NOT. Its operand is read as a predicate, so "NOT NOT x = 1" fails in
// ParseOperand. NOT is appended after its predicate, so "NOT a = 1" gives a 1 = NOT.
SqlToken SqlStatement::ParseNot(SqlToken token) {
  if (token.code == kTokEnd) return Fail(10020);
  if (token.code < 0) return token;
  if (token.code != kTokNot) return ParsePredicate(std::move(token));
  SqlToken op = std::move(token);
  token = ParsePredicate(NextToken());
  if (token.code == kTokError) return token;
  conditions_.push_back(std::move(op));
  return token;
}

// Postfix results: "a BETWEEN 1 AND 5" gives a 1 5 BETWEEN, "a IS NULL" gives a IS, and "a < 2"
// gives a 2 <. "IS NOT NULL" fails with 10039.
SqlToken SqlStatement::ParsePredicate(SqlToken token) {
  if (token.code == kTokEnd) return Fail(10020);
  if (token.code < 0) return token;
  if (token.code == kTokOpenBracket) {
    // Brackets are the one recursion of the condition grammar: their depth is bounded, so that no
    // statement text can use up the stack of the thread that prepares it.
    if (bracketDepth_ >= kMaxBracketDepth) {
      PostError(kSqlState, kMsgStatementTooComplex, kMaxBracketDepth);
      return Token(kTokError);
    }
    ++bracketDepth_;
    token = ParseBracketed(NextToken());
    --bracketDepth_;
    return token;
  }
  token = ParseOperand(std::move(token));
  // An operand followed directly by ')' stands on its own, so "(a)" is accepted as a bare operand.
  if (token.code == kTokError || token.code == kTokCloseBracket) return token;
  if (token.code == kTokBetween) {
    SqlToken op = std::move(token);
    token = ParseOperand(NextToken());
    if (token.code == kTokError) return token;
    if (token.code != kTokAnd) return token;
    token = ParseOperand(NextToken());
    if (token.code == kTokError) return token;
    conditions_.push_back(std::move(op));
    return token;
  }
  if (token.code == kTokIs) {
    SqlToken op = std::move(token);
    token = NextToken();
    if (token.code == kTokError) return token;
    if (token.code != kTokNull) return Fail(10039);
    conditions_.push_back(std::move(op));
    return NextToken();
  }
  if (IsComparison(token.code)) {
    SqlToken op = std::move(token);
    token = ParseOperand(NextToken());
    if (token.code == kTokError) return token;
    conditions_.push_back(std::move(op));
    return token;
  }
  return Fail(10030);
}

// The bracketed OR chain can be compared with a second chain, as in "(a = 1) = (b = 2)", which
// gives the left chain, the right chain, then the comparison. A ')' must follow.
SqlToken SqlStatement::ParseBracketed(SqlToken token) {
  token = ParseOr(std::move(token));
  if (token.code == kTokError) return token;
  if (IsComparison(token.code)) {
    SqlToken op = std::move(token);
    token = ParseOr(NextToken());
    if (token.code == kTokError) return token;
    conditions_.push_back(std::move(op));
  }
  if (token.code != kTokCloseBracket) return Fail(10021);
  return NextToken();
}

// Accepts a literal, a parameter, a bare column, a qualified column or an escape, appending each
// to the condition list as one entry.
SqlToken SqlStatement::ParseOperand(SqlToken token) {
  if (token.code == kTokEnd) return Fail(10020);
  if (token.code < 0) return token;
  if (token.code == kTokValue) {
    conditions_.push_back(std::move(token));
    return NextToken();
  }
  if (token.code == kTokName) {
    token = NextToken();
    if (token.code == kTokError) return token;
    if (token.code != kTokDot) return Fail(10022);
    token = NextToken();
    if (token.code == kTokError) return token;
    if (!token.IsColumnReference()) return Fail(10016);
    conditions_.push_back(std::move(token));
    return NextToken();
  }
  if (token.code == kTokOpenBrace) {
    token = EscapedLiteral(std::move(token));
    if (token.code != kTokValue) return token;
    conditions_.push_back(std::move(token));
    return NextToken();
  }
  return Fail(10022);
}

// The type word can be any token except an error or the end, and is dropped, so {x 'text'} yields
// the same value as 'text' itself.
SqlToken SqlStatement::EscapedLiteral(SqlToken token) {
  if (token.code != kTokOpenBrace) return token;
  // {type 'literal'}: the type word and the closing brace are read and dropped.
  token = NextToken();
  if (token.code == kTokError) return token;
  if (token.code == kTokEnd) return Fail(10020);
  SqlToken value = NextToken();
  if (value.code == kTokError) return value;
  if (value.code == kTokEnd) return Fail(10020);
  // Only a value can stand for a literal.
  if (value.code != kTokValue || value.IsColumnReference()) return Fail(10022);
  token = NextToken();
  if (token.code == kTokError) return token;
  if (token.code != kTokCloseBrace) return Fail(10022);
  return value;
}

// Only table columns on a UTF-8 connection report the wide character types, for example
// SQL_VARCHAR as SQL_WVARCHAR. Expression columns, or a missing connection, keep the stored type.
SQLSMALLINT SqlStatement::DescribedType(const ResultColumn& column) const {
  if (column.columnNumber == 0 || !Connection() || Connection()->CharSet() != ClientCharSet::kUtf8)
    return column.sqlType;
  switch (column.sqlType) {
    case SQL_CHAR: return SQL_WCHAR;
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return column.sqlType;
  }
}

}  // namespace corvalin::odbc
