/*
 * Reads a where clause into a tree of WhereNode conditions and writes that tree again as condition
 * text for one data source. Reader splits the clause into tokens with Next, always holding one
 * token of look-ahead in token_, and descends by precedence, Or then And then Not then Predicate,
 * so OR binds loosest. Any failure stops at once, with a message in why_ that names a character
 * position. Writer walks the tree and puts each text out as "?", with its value appended to
 * WrittenCondition::texts in the same order. It matches column names against the table's columns
 * and quotes them for the dialect. Write only has a condition to write after a successful Read; a
 * blank clause reads as no condition.
 */
#include "where_clause.h"

#include <cctype>

namespace corvalin::exchange {

namespace {

// Every read failure starts with this text, followed by ", but " and the reason Reader gives.
constexpr const char* kGrammarText =
    "The where clause must be one condition: column names, numbers and texts in single quotes, compared with "
    "= <> < <= > >=, BETWEEN, IN, LIKE or IS NULL and joined with AND, OR and NOT";

struct Token {
  enum Kind { kEnd, kName, kQuotedName, kNumber, kText, kCompare, kOpen, kClose, kComma, kAnd, kOr, kNot, kIn,
              kBetween, kLike, kIs, kNull };
  Kind kind = kEnd;
  std::string value;  // a name or text as meant, a number in the tool's form, an operator
  size_t at = 0;      // where it starts in the clause (bytes)
  size_t end = 0;     // just past it
};

// Only these ASCII blanks separate tokens. A NUL or any other control byte is not blank, so the
// tokenizer refuses it.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 0x80 up count as name characters, so UTF-8 letters pass into names without any
// decoding.
bool IsNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || IsDigit(c); }

// Only `text` is lowered, so `word` must already be lowercase: "BeTwEeN" matches "between".
bool EqualsWord(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t k = 0; k < text.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != word[k]) return false;
  return true;
}

// Unlike EqualsWord, this lowers both sides. It is used to match unquoted column names to the
// table's columns.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// One Reader reads one clause in a single pass. After each successful Next, token_ is the next
// unread token, and pos_ lies just past it.
class Reader {
 public:
  explicit Reader(std::string_view clause) : clause_(clause) {}

  // The condition, or false with why_ set.
  bool ReadAll(std::vector<WhereNode>* root) {
    // Primes token_. An empty or all-blank clause leaves root empty and still succeeds.
    if (!Next()) return false;
    if (token_.kind == Token::kEnd) return true;
    WhereNode node;
    if (!Or(&node, 0)) return false;
    // For example, "a = 1 b" fails here at "b", because a predicate ended and no joiner followed.
    if (token_.kind != Token::kEnd) return Refuse(token_, Shown(token_) + " stands where AND, OR or the end was expected");
    root->push_back(std::move(node));
    return true;
  }

  const std::string& Why() const { return why_; }

 private:
  // Character positions count from 1 and count a UTF-8 character once.
  size_t CharacterAt(size_t byte) const {
    // Counts the bytes before `byte` that are not UTF-8 continuation bytes. For "é = 1", the "="
    // at byte 3 is character 3, because é's two bytes count once.
    size_t n = 1;
    for (size_t k = 0; k < byte && k < clause_.size(); ++k)
      if ((static_cast<unsigned char>(clause_[k]) & 0xC0) != 0x80) ++n;
    return n;
  }

  bool RefuseAt(size_t byte, const std::string& what) {
    why_ = what + " (at character " + std::to_string(CharacterAt(byte)) + ")";
    return false;
  }
  bool Refuse(const Token& t, const std::string& what) {
    // The end token has no position worth naming, so the message carries none.
    if (t.kind == Token::kEnd) {
      why_ = what;
      return false;
    }
    return RefuseAt(t.at, what);
  }

  // A token as the user wrote it, for a message.
  std::string Shown(const Token& t) const {
    if (t.kind == Token::kEnd) return "the end";
    std::string text(clause_.substr(t.at, t.end - t.at));
    // A long token is cut to its first 40 bytes, followed by "...".
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return "\"" + text + "\"";
  }

  bool Next() {
    size_t i = pos_;
    while (i < clause_.size() && IsBlank(static_cast<unsigned char>(clause_[i]))) ++i;
    token_ = Token{};
    token_.at = i;
    // At the end of the clause the token is kEnd, placed at the clause length, so Next can be
    // called again with the same result.
    if (i >= clause_.size()) {
      token_.end = pos_ = i;
      return true;
    }
    const unsigned char c = static_cast<unsigned char>(clause_[i]);
    // at() yields 0 past the end, so the look-ahead below needs no separate bounds checks.
    const auto at = [&](size_t k) -> unsigned char {
      return k < clause_.size() ? static_cast<unsigned char>(clause_[k]) : 0;
    };
    size_t j = i + 1;
    // Inside quotes, a doubled quote stands for one, so 'it''s' reads as it's. Single quotes make
    // a text and double quotes a column name. An empty text '' is allowed, but an empty name is
    // refused.
    if (c == '\'' || c == '"') {
      std::string value;
      for (;; ++j) {
        if (j >= clause_.size())
          return RefuseAt(i, c == '\'' ? "the text that starts here is not closed" : "the name that starts here is not closed");
        if (clause_[j] == static_cast<char>(c)) {
          if (at(j + 1) == c) {
            value += clause_[j++];
            continue;
          }
          break;
        }
        if (clause_[j] == '\0') return RefuseAt(j, "a NUL character is no part of a condition");
        value += clause_[j];
      }
      ++j;
      if (c == '"' && value.empty()) return RefuseAt(i, "\"\" names no column");
      token_.kind = c == '\'' ? Token::kText : Token::kQuotedName;
      token_.value = std::move(value);
    } else if (IsDigit(c) || ((c == '.' || c == '-' || c == '+') && (IsDigit(at(i + 1)) ||
                                                                     (c != '.' && at(i + 1) == '.' && IsDigit(at(i + 2)))))) {
      // A number: [sign] digits [. digits] [e [sign] digits], written again in the tool's form.
      j = i;
      std::string sign;
      if (c == '-' || c == '+') {
        if (c == '-') sign = "-";
        ++j;
      }
      std::string whole, fraction, exponent;
      while (IsDigit(at(j))) whole += clause_[j++];
      if (at(j) == '.') {
        ++j;
        while (IsDigit(at(j))) fraction += clause_[j++];
      }
      // An 'e' counts as an exponent only when digits follow, optionally after a sign. Otherwise
      // the 'e' remains and is refused as a name character just after the number.
      if ((at(j) == 'e' || at(j) == 'E') &&
          (IsDigit(at(j + 1)) || ((at(j + 1) == '-' || at(j + 1) == '+') && IsDigit(at(j + 2))))) {
        ++j;
        if (at(j) == '-') exponent = "-";
        if (at(j) == '-' || at(j) == '+') ++j;
        while (IsDigit(at(j))) exponent += clause_[j++];
      }
      // A letter, digit or dot that is glued to the number refuses it whole, as in "12ab" or
      // "1.2.3".
      if (IsNameChar(at(j)) || at(j) == '.') {
        size_t k = j;
        while (IsNameChar(at(k)) || at(k) == '.') ++k;
        return RefuseAt(i, "\"" + std::string(clause_.substr(i, k - i)) + "\" is no number");
      }
      // Leading zeros of the whole part and trailing zeros of the fraction go, a plus sign is
      // dropped, and a zero loses its minus sign. So "-007.50e+3" becomes "-7.5e3", "-0.0" becomes
      // "0" and "+.5" becomes "0.5".
      const size_t first = whole.find_first_not_of('0');
      whole = first == std::string::npos ? "0" : whole.substr(first);
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      if (whole == "0" && fraction.empty()) sign.clear();
      token_.kind = Token::kNumber;
      token_.value = sign + whole + (fraction.empty() ? "" : "." + fraction) + (exponent.empty() ? "" : "e" + exponent);
    } else if (IsNameStart(c)) {
      while (IsNameChar(at(j))) ++j;
      const std::string_view word = clause_.substr(i, j - i);
      // Keywords match without regard to case. The value keeps the spelling that the user wrote.
      static constexpr std::pair<std::string_view, Token::Kind> kKeywords[] = {
          {"and", Token::kAnd}, {"or", Token::kOr},     {"not", Token::kNot}, {"in", Token::kIn},
          {"between", Token::kBetween}, {"like", Token::kLike}, {"is", Token::kIs}, {"null", Token::kNull}};
      token_.kind = Token::kName;
      for (const auto& [keyword, kind] : kKeywords)
        if (EqualsWord(word, keyword)) token_.kind = kind;
      token_.value = std::string(word);
    } else if (c == '=' || c == '<' || c == '>' || (c == '!' && at(i + 1) == '=')) {
      token_.kind = Token::kCompare;
      // Takes the two-character operators <=, <> and >=, and also !=, which is stored as "<>". A
      // second "=" after "=" becomes a token of its own.
      if ((c == '<' && (at(j) == '=' || at(j) == '>')) || ((c == '>' || c == '!') && at(j) == '=')) ++j;
      token_.value = std::string(clause_.substr(i, j - i));
      if (token_.value == "!=") token_.value = "<>";
    } else if (c == '(') {
      token_.kind = Token::kOpen;
    } else if (c == ')') {
      token_.kind = Token::kClose;
    } else if (c == ',') {
      token_.kind = Token::kComma;
    } else if ((c == '-' && at(i + 1) == '-') || (c == '/' && at(i + 1) == '*')) {
      return RefuseAt(i, "\"" + std::string(clause_.substr(i, 2)) + "\" starts a comment");
    } else {
      // Whatever else: one character (a whole UTF-8 one) named as it stands.
      while (j < clause_.size() && (static_cast<unsigned char>(clause_[j]) & 0xC0) == 0x80) ++j;
      if (c < 0x20 || c == 0x7F) return RefuseAt(i, "a control character is no part of a condition");
      return RefuseAt(i, "\"" + std::string(clause_.substr(i, j - i)) + "\" is no part of a condition");
    }
    token_.end = pos_ = j;
    return true;
  }

  // The count runs across the whole clause, including texts inside IN lists and LIKE patterns.
  size_t texts_ = 0;  // the texts read so far: each is a parameter of the statement

  bool Deeper(int depth) {
    // Depth grows only through NOT and parentheses. Chains of AND and OR stay at the same depth.
    if (depth < kWhereDepthLimit) return true;
    return Refuse(token_, "it nests deeper than " + std::to_string(kWhereDepthLimit) + " levels");
  }

  // One of `kind` or more joined with it: the node itself when there is only one.
  template <typename Part>
  bool Joined(WhereNode* node, Token::Kind joiner, WhereNode::Kind kind, int depth, Part part) {
    if (!(this->*part)(node, depth)) return false;
    if (token_.kind != joiner) return true;
    WhereNode joined;
    joined.kind = kind;
    joined.children.push_back(std::move(*node));
    while (token_.kind == joiner) {
      if (!Next()) return false;
      WhereNode next;
      if (!(this->*part)(&next, depth)) return false;
      joined.children.push_back(std::move(next));
    }
    *node = std::move(joined);
    return true;
  }

  // OR joins AND groups, and AND joins NOT parts. So "a OR b AND c" reads as OR(a, AND(b, c)).
  bool Or(WhereNode* node, int depth) { return Joined(node, Token::kOr, WhereNode::kOr, depth, &Reader::And); }
  bool And(WhereNode* node, int depth) { return Joined(node, Token::kAnd, WhereNode::kAnd, depth, &Reader::Not); }

  bool Not(WhereNode* node, int depth) {
    if (token_.kind == Token::kNot) {
      if (!Deeper(depth) || !Next()) return false;
      node->kind = WhereNode::kNot;
      node->children.emplace_back();
      // Each NOT nests one level deeper, so "NOT NOT a = 1" gives a kNot inside a kNot.
      return Not(&node->children.back(), depth + 1);
    }
    if (token_.kind == Token::kOpen) {
      // The opening token is kept so that the message about a missing ")" can name where the group
      // began.
      const Token open = token_;
      if (!Deeper(depth) || !Next() || !Or(node, depth + 1)) return false;
      if (token_.kind != Token::kClose)
        return Refuse(token_, Shown(token_) + " stands where \")\" was expected for the \"(\" at character " +
                                  std::to_string(CharacterAt(open.at)));
      return Next();
    }
    return Predicate(node);
  }

  // literalOnly is set for IN lists and LIKE patterns, which refuse column names.
  bool Operand(WhereOperand* operand, bool literalOnly) {
    const Token t = token_;
    switch (t.kind) {
      case Token::kName:
      case Token::kQuotedName:
        if (literalOnly) return Refuse(t, Shown(t) + " stands where a number or a text was expected");
        operand->kind = WhereOperand::kName;
        operand->quoted = t.kind == Token::kQuotedName;
        break;
      case Token::kNumber: operand->kind = WhereOperand::kNumber; break;
      case Token::kText:
        operand->kind = WhereOperand::kText;
        // Every text becomes a statement parameter. The clause is refused as soon as the count
        // passes kWhereTextLimit.
        if (++texts_ > kWhereTextLimit)
          return Refuse(t, "it holds more than " + std::to_string(kWhereTextLimit) +
                               " texts, more than a data source takes in one statement");
        break;
      default:
        return Refuse(t, Shown(t) + (literalOnly ? " stands where a number or a text was expected"
                                                 : " stands where a column name, a number or a text was expected"));
    }
    operand->value = t.value;
    if (!Next()) return false;
    // A "(" right after an operand is refused. After a name it is reported as a function call;
    // after a literal it is reported as a misplaced "(".
    if (token_.kind == Token::kOpen) {
      if (t.kind == Token::kName || t.kind == Token::kQuotedName)
        return Refuse(t, std::string(clause_.substr(t.at, t.end - t.at)) + "(...) is a function call, which no condition here holds");
      return Refuse(token_, "\"(\" stands where an operator was expected");
    }
    return true;
  }

  bool Predicate(WhereNode* node) {
    node->operands.emplace_back();
    if (!Operand(&node->operands.back(), false)) return false;
    bool negated = false;
    // NOT after the first operand is allowed only before BETWEEN, IN or LIKE, so "a NOT = 1" is
    // refused.
    if (token_.kind == Token::kNot) {
      negated = true;
      if (!Next()) return false;
      if (token_.kind != Token::kBetween && token_.kind != Token::kIn && token_.kind != Token::kLike)
        return Refuse(token_, Shown(token_) + " stands where BETWEEN, IN or LIKE was expected after NOT");
    }
    switch (token_.kind) {
      case Token::kCompare:
        node->kind = WhereNode::kCompare;
        node->op = token_.value;
        node->operands.emplace_back();
        if (!Next() || !Operand(&node->operands.back(), false)) return false;
        break;
      case Token::kBetween:
        node->kind = WhereNode::kBetween;
        node->operands.emplace_back();
        if (!Next() || !Operand(&node->operands.back(), false)) return false;
        // BETWEEN consumes this AND itself. In "a BETWEEN 1 AND 2 AND b = 3", the predicate ends
        // after 2, and the outer And joins b = 3.
        if (token_.kind != Token::kAnd) return Refuse(token_, Shown(token_) + " stands where the AND of BETWEEN was expected");
        node->operands.emplace_back();
        if (!Next() || !Operand(&node->operands.back(), false)) return false;
        break;
      case Token::kIn:
        node->kind = WhereNode::kIn;
        if (!Next()) return false;
        if (token_.kind != Token::kOpen) return Refuse(token_, Shown(token_) + " stands where the \"(\" of IN was expected");
        // The list needs at least one item, so "IN ()" is refused when ")" stands where a literal
        // was expected.
        do {
          node->operands.emplace_back();
          if (!Next() || !Operand(&node->operands.back(), true)) return false;
        } while (token_.kind == Token::kComma);
        if (token_.kind != Token::kClose) return Refuse(token_, Shown(token_) + " stands where \",\" or \")\" was expected in IN");
        if (!Next()) return false;
        break;
      case Token::kLike:
        node->kind = WhereNode::kLike;
        if (!Next()) return false;
        // The pattern must be a text literal, so a number or a name is refused here before Operand
        // runs.
        if (token_.kind != Token::kText) return Refuse(token_, Shown(token_) + " stands where the text of LIKE was expected");
        node->operands.emplace_back();
        if (!Operand(&node->operands.back(), true)) return false;
        break;
      case Token::kIs:
        node->kind = WhereNode::kIsNull;
        if (!Next()) return false;
        // IS NOT NULL reuses the same negation as NOT BETWEEN, NOT IN and NOT LIKE.
        if (token_.kind == Token::kNot) {
          negated = true;
          if (!Next()) return false;
        }
        if (token_.kind != Token::kNull) return Refuse(token_, Shown(token_) + " stands where NULL was expected");
        if (!Next()) return false;
        break;
      default:
        return Refuse(token_, Shown(token_) + " stands where an operator (= <> < <= > >=, BETWEEN, IN, LIKE, IS) was expected");
    }
    // A negated predicate is wrapped in a kNot. "a NOT IN (1, 2)" becomes NOT(IN(a, 1, 2)) and is
    // written as "NOT (a IN (1, 2))".
    if (negated) {
      WhereNode inner = std::move(*node);
      *node = WhereNode{};
      node->kind = WhereNode::kNot;
      node->children.push_back(std::move(inner));
    }
    return true;
  }

  std::string_view clause_;
  size_t pos_ = 0;
  Token token_;
  std::string why_;
};

// Appends to out_->text as it walks the tree. It stops at the first node it cannot write, with the
// reason in why_. The caller clears the partial output.
class Writer {
 public:
  Writer(const WhereDialect& dialect, const std::vector<std::string>& columns, WrittenCondition* out)
      : dialect_(dialect), columns_(columns), out_(out) {}

  bool Node(const WhereNode& node) {
    switch (node.kind) {
      case WhereNode::kOr:
      case WhereNode::kAnd:
        for (size_t k = 0; k < node.children.size(); ++k) {
          if (k) out_->text += node.kind == WhereNode::kOr ? " OR " : " AND ";
          // Child joins are put in parentheses, which keeps the grouping read from the clause, as
          // in "a AND (b OR c)".
          if (!Grouped(node.children[k], node.children[k].kind == WhereNode::kOr || node.children[k].kind == WhereNode::kAnd))
            return false;
        }
        return true;
      case WhereNode::kNot:
        out_->text += "NOT ";
        // The child of NOT is always put in parentheses, as in "NOT (a = 1)".
        return Grouped(node.children[0], true);
      case WhereNode::kCompare:
        return Operand(node.operands[0]) && Word(" " + node.op + " ") && Operand(node.operands[1]);
      case WhereNode::kBetween:
        return Operand(node.operands[0]) && Word(" BETWEEN ") && Operand(node.operands[1]) && Word(" AND ") &&
               Operand(node.operands[2]);
      case WhereNode::kIn:
        // Writes "a IN (1, 2)" as "(a = 1 OR a = 2)". The left operand is written once per item,
        // so a text there adds a "?" and a parameter each time, and the two stay in step.
        if (!dialect_.hasIn) {
          // The same test as a chain of equalities.
          out_->text += "(";
          for (size_t k = 1; k < node.operands.size(); ++k) {
            if (k > 1) out_->text += " OR ";
            if (!Operand(node.operands[0])) return false;
            out_->text += " = ";
            if (!Operand(node.operands[k])) return false;
          }
          out_->text += ")";
          return true;
        }
        if (!Operand(node.operands[0])) return false;
        out_->text += " IN (";
        for (size_t k = 1; k < node.operands.size(); ++k) {
          if (k > 1) out_->text += ", ";
          if (!Operand(node.operands[k])) return false;
        }
        out_->text += ")";
        return true;
      case WhereNode::kLike:
        if (!dialect_.hasLike) {
          // LIKE has no fallback, so the whole condition is refused.
          why_ = "the data source " + Named() + " cannot compare with LIKE: use =, <, > or BETWEEN";
          return false;
        }
        return Operand(node.operands[0]) && Word(" LIKE ") && Operand(node.operands[1]);
      case WhereNode::kIsNull:
        return Operand(node.operands[0]) && Word(" IS NULL");
    }
    return false;
  }

  const std::string& Why() const { return why_; }

 private:
  std::string Named() const { return dialect_.sourceName.empty() ? std::string("here") : "\"" + dialect_.sourceName + "\""; }

  bool Word(const std::string& word) {
    out_->text += word;
    return true;
  }

  bool Grouped(const WhereNode& node, bool parentheses) {
    if (parentheses) out_->text += "(";
    if (!Node(node)) return false;
    if (parentheses) out_->text += ")";
    return true;
  }

  bool Operand(const WhereOperand& operand) {
    switch (operand.kind) {
      case WhereOperand::kNumber: out_->text += operand.value; return true;
      case WhereOperand::kText:
        // The placeholder and its value are added together, so the parameter order follows the
        // order of the "?" marks in the text.
        out_->text += "?";
        out_->texts.push_back(operand.value);
        return true;
      case WhereOperand::kName: return Name(operand);
    }
    return false;
  }

  bool Name(const WhereOperand& operand) {
    std::string name = operand.value;
    // With no columns given, the name is written as it stands, unchecked. An exact match is looked
    // for first. Only an unquoted name then falls back to a case-insensitive match, and two such
    // matches are refused. With columns {"Name", "NAME"}, the name "name" is ambiguous, while
    // "Name" matches exactly.
    if (!columns_.empty()) {
      const std::string* found = nullptr;
      for (const std::string& c : columns_)
        if (c == name) found = &c;
      if (!found && !operand.quoted) {
        for (const std::string& c : columns_)
          if (SameIgnoringCase(c, name)) {
            if (found) {
              why_ = name + " could be the column \"" + *found + "\" or \"" + c + "\": write the name in double quotes as the table has it";
              return false;
            }
            found = &c;
          }
      }
      if (!found) {
        why_ = "\"" + name + "\" is no column of the table" +
               (operand.quoted ? std::string(" (a name in double quotes must be written as the table has it)") : "");
        return false;
      }
      name = *found;
    }
    const char q = dialect_.quote;
    // A blank or NUL quote means the source has no name quotes. Only a name made of plain name
    // characters that does not start with a digit can then be written.
    if (q == ' ' || q == '\0') {
      bool plain = !name.empty() && IsNameStart(static_cast<unsigned char>(name[0]));
      for (char c : name) plain = plain && IsNameChar(static_cast<unsigned char>(c));
      if (!plain) {
        why_ = "the data source " + Named() + " has no quotes for names, and the column \"" + name + "\" needs them";
        return false;
      }
      out_->text += name;
      return true;
    }
    // When doubledQuote is set, quotes inside the name are doubled: with q '"', the name a"b is
    // written "a""b".
    if (!dialect_.doubledQuote && name.find(q) != std::string::npos) {
      why_ = "the data source " + Named() + " cannot name the column \"" + name + "\", which holds its quote " +
             std::string(1, q);
      return false;
    }
    out_->text += q;
    for (char c : name) {
      out_->text += c;
      if (c == q) out_->text += q;
    }
    out_->text += q;
    return true;
  }

  const WhereDialect& dialect_;
  const std::vector<std::string>& columns_;
  WrittenCondition* out_;
  std::string why_;
};

}  // namespace

bool WhereCondition::Read(std::string_view clause, std::string* why) {
  // The clause is kept for Write's message. root_ is cleared again on failure, so a later Write
  // writes nothing.
  root_.clear();
  clause_ = std::string(clause);
  Reader reader(clause);
  if (reader.ReadAll(&root_)) return true;
  root_.clear();
  if (why) *why = std::string(kGrammarText) + ", but " + reader.Why() + ". Nothing was run.\nWhere clause: " + std::string(clause);
  return false;
}

bool WhereCondition::Write(const WhereDialect& dialect, const std::vector<std::string>& columns,
                           WrittenCondition* written, std::string* why) const {
  *written = WrittenCondition{};
  // No condition writes as empty text with no texts, and it succeeds.
  if (root_.empty()) return true;
  Writer writer(dialect, columns, written);
  if (writer.Node(root_.front())) return true;
  *written = WrittenCondition{};
  if (why) *why = "The where clause cannot be used: " + writer.Why() + ". Nothing was run.\nWhere clause: " + clause_;
  return false;
}

// Returns an empty string when the clause reads, and otherwise the full message that Read gives.
std::string WhereClauseProblem(std::string_view clause) {
  WhereCondition condition;
  std::string why;
  return condition.Read(clause, &why) ? std::string() : why;
}

}  // namespace corvalin::exchange
