// Recalculation of Calculated and Conditional fields: the evaluator of formulas, evaluating one field of
// a full-size buffer, the dependency walks that decide when other records need recalculating, and
// whole-database recalculation with its resort and its progress window.
#include "recalc.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "kept_values.h"
#include "record_image.h"
#include "sort.h"
#include "internal/recalculation.h"

namespace corvalin {

namespace {

// Buffer size for the right operand text of an equality test on text, and the size given when a
// popup left operand is formatted.
constexpr size_t kOperandTextSize = 80;  // Conditional operand texts: at most 79 characters

// Calculated and Conditional are the two types whose slots the evaluators below write; the
// dependency walks only follow operands of these types.
bool IsComputedType(int type) { return type == kFieldCalculated || type == kFieldConditional; }

// The operand byte of a field token as the signed value it was stored as.
int OperandByte(double value) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<int>(value))); }

// Field operand bytes of the first tokenCount tokens of a Calculated field, through a callback; the
// callback returns true to stop. Returns whether it stopped.
template <class Visit>
bool ForEachFieldOperand(const FieldDefinition& f, Visit visit) {
  const uint8_t* kinds = f.tokenKinds();
  // A stored count above kFormulaTokenCount is clamped to it, the most tokens this loop reads.
  int n = f.tokenCount > kFormulaTokenCount ? kFormulaTokenCount : f.tokenCount;
  // Only field tokens are visited. The operand is the stored byte read back as signed; callers
  // decode a positive v as field v-1 of this record and a negative v as field -v-1 of the previous
  // record.
  for (int i = 0; i < n; ++i)
    if (kinds[i] == kTokenField && visit(static_cast<int>(static_cast<int8_t>(f.tokenValues[i]))))
      return true;
  return false;
}

// Writes a text into field j's slot of a full-size buffer of `size` bytes (cut to the slot, the rest
// cleared); true when the slot held a different text before.
bool StoreSlotText(uint8_t* buffer, uint32_t size, int field, const char* text) {
  int slot = 0;
  // FieldOffsetAndLength gives the slot's offset and fills its length; a negative offset or an
  // empty slot means there is nowhere to write, so nothing is stored or reported as changed.
  int offset = FieldOffsetAndLength(field, buffer, size, &slot);
  if (offset < 0 || slot <= 0) return false;
  char* p = reinterpret_cast<char*>(buffer + offset);
  // At most slot-1 characters are kept so a zero byte remains; e.g. a 12-byte slot takes 11
  // characters of a 15-character text.
  size_t length = strnlen(text, static_cast<size_t>(slot - 1));
  size_t old = strnlen(p, static_cast<size_t>(slot));
  // The old text is compared before the slot is cleared. A different length alone counts as a
  // change; a text that was cut counts as unchanged when the slot already held that cut text.
  bool changed = old != length || std::memcmp(p, text, length) != 0;
  // The whole slot is zeroed first, so no tail of a longer old text survives after the new one.
  std::memset(p, 0, static_cast<size_t>(slot));
  std::memcpy(p, text, length);
  return changed;
}

// Depth-first over operands of computed fields. visited marks each field once, which ends the walk
// on cyclic definitions; a field reached a second time answers false.
bool UsesPreviousRecordWalk(const DbInfoRecord& info, int field, bool visited[kFieldCount]) {
  if (field < 0 || field >= kFieldCount || visited[field]) return false;
  visited[field] = true;
  const FieldDefinition& f = info.fields[field];
  auto follow = [&](int other) {
    return other >= 0 && IsComputedType(info.fields[other].type) &&
           UsesPreviousRecordWalk(info, other, visited);
  };
  if (f.type == kFieldCalculated) {
    // For a Calculated field any operand of 0 or below answers true at once; a positive operand is
    // followed only when it decodes to a computed field.
    return ForEachFieldOperand(f, [&](int v) { return v <= 0 || follow(FieldNumberOrNone(v - 1)); });
  }
  if (f.type == kFieldConditional) {
    // A Conditional field is followed through its two compared fields and both result fields, each
    // only when it is computed.
    return follow(f.leftField()) || follow(f.rightField()) || follow(f.trueField()) ||
           follow(f.falseField());
  }
  return false;
}

}  // namespace

// Out-of-range field numbers are ignored. The evaluators in this file set the mark when a slot's
// text really changes.
void CorvalinPDB::MarkFieldChanged(int field) {
  if (field >= 0 && field < kFieldCount) state_->changedFields[field] = 1;
}

void CorvalinPDB::ClearFieldChanged(int field) {
  if (field >= 0 && field < kFieldCount) state_->changedFields[field] = 0;
}

// False for any out-of-range field, so a decoded operand can be passed without checking it first.
bool CorvalinPDB::IsFieldChanged(int field) const {
  return field >= 0 && field < kFieldCount && state_->changedFields[field] != 0;
}

// Clears all marks at once; the dependency checks below then see only changes marked after this
// call.
void Recalculation::ClearChangedFields(CorvalinPDB& db) {
  std::memset(db.State().changedFields, 0, sizeof db.State().changedFields);
}

// Scans every definition, not only those listed in fieldOrder.
int CorvalinPDB::HasCalculatedFields() const {
  for (const FieldDefinition& f : state_->info.fields)
    if (IsComputedType(f.type)) return 1;
  return 0;
}

// Looks only at a Calculated field's direct operands: true when some operand is negative and -v-1
// is a field number FieldNumberOrNone accepts; e.g. operand -3 gives field 2 of the previous
// record.
int Recalculation::UsesPreviousRecord(const CorvalinPDB& db, int field) {
  const DbInfoRecord& info = db.State().info;
  if (field < 0 || field >= kFieldCount || info.fields[field].type != kFieldCalculated) return 0;
  return ForEachFieldOperand(info.fields[field],
                             [](int v) { return v <= -1 && FieldNumberOrNone(-v - 1) >= 0; })
             ? 1
             : 0;
}

// True when a direct previous-record operand names a field whose changed mark is set; positive
// operands and their marks are not checked here.
int Recalculation::PreviousRecordOperandChanged(const CorvalinPDB& db, int field) {
  const DbInfoRecord& info = db.State().info;
  if (field < 0 || field >= kFieldCount || info.fields[field].type != kFieldCalculated) return 0;
  return ForEachFieldOperand(info.fields[field],
                             [&](int v) {
                               int other = v <= -1 ? FieldNumberOrNone(-v - 1) : -1;
                               return other >= 0 && db.IsFieldChanged(other);
                             })
             ? 1
             : 0;
}

// Any field with a direct previous-record operand; the callers below use it to decide whether a
// move or a resort needs another pass.
int CorvalinPDB::HasPreviousRecordCalculations() const {
  for (int j = 0; j < kFieldCount; ++j)
    if (Recalculation::UsesPreviousRecord(*this, j)) return 1;
  return 0;
}

// Unlike UsesPreviousRecord this follows operands through other computed fields, with a fresh
// visited set for each call.
int Recalculation::FieldUsesPreviousRecord(const CorvalinPDB& db, int field) {
  bool visited[kFieldCount] = {};
  return UsesPreviousRecordWalk(db.State().info, field, visited) ? 1 : 0;
}

// The only thing that yields 1 is a previous-record operand whose field is marked changed, found
// on this field or reached through operands that lead to other computed fields; plain fields
// reached return 0. The visited set belongs to the walk, so a field already seen in it returns 0.
int Recalculation::FieldDependsOnChanges(const CorvalinPDB& db, int field, DependencyWalk& walk) {
  if (field < 0 || field >= kFieldCount || walk.visited[field]) return 0;
  walk.visited[field] = true;
  const FieldDefinition& f = db.State().info.fields[field];
  if (f.type == kFieldConditional) {
    int left = f.leftField();
    // formulaFlags bits 0x01 and 0x02 skip the left and right sides, and a side naming the field
    // itself is skipped too. The true and false result fields are not followed here.
    if (left >= 0 && left != field && !(f.formulaFlags & 0x01) && FieldDependsOnChanges(db, left, walk)) return 1;
    int right = f.rightField();
    if (right >= 0 && right != field && !(f.formulaFlags & 0x02) && FieldDependsOnChanges(db, right, walk))
      return 1;
    return 0;
  }
  if (f.type == kFieldCalculated) {
    if (PreviousRecordOperandChanged(db, field)) return 1;
    return ForEachFieldOperand(f,
                               [&](int v) {
                                 // Only positive operands, this record's fields, are followed;
                                 // negative ones were covered by the check above.
                                 int other = v >= 1 ? FieldNumberOrNone(v - 1) : -1;
                                 return other >= 0 && other != field && FieldDependsOnChanges(db, other, walk);
                               })
               ? 1
               : 0;
  }
  return 0;
}

// One walk serves all fields, so each field is examined at most once overall; the scan stops at
// the first field that depends on a change.
int Recalculation::CalculationsDependOnChanges(const CorvalinPDB& db) {
  DependencyWalk walk;
  for (int j = 0; j < kFieldCount; ++j)
    if (FieldDependsOnChanges(db, j, walk)) return 1;
  return 0;
}

// ---- The evaluator of formulas ----

double FormulaOperandValue(const FormulaToken& token, uint32_t position, const uint8_t* image, uint32_t size,
                           CorvalinPDB* db) {
  switch (token.kind) {
    case kTokenInteger:
    case kTokenReal:
      return token.value;
    case kTokenField: {
      // Without a database every field operand is 0; number tokens need none.
      if (!db) return 0;
      // The token's value carries the operand byte, read back as signed: 1..127 name this record's
      // fields, -1..-128 the previous record's, 0 nothing.
      int v = OperandByte(token.value);
      if (v >= 1) {
        int field = FieldNumberOrNone(v - 1);
        // An operand of this record needs the record bytes; without an image it reads as 0.
        if (field < 0 || !image) return 0;
        return FieldNumericValue(*db, image, field, 0, size);
      }
      if (v <= -1) {
        int field = FieldNumberOrNone(-v - 1);
        if (field < 0) return 0;
        // Negative operands read another record through the filter, not the buffer that was passed
        // in.
        return Recalculation::PreviousRecordValue(*db, field, position);
      }
      return 0;
    }
    default:
      return 0;
  }
}

double EvaluateFormula(const Formula& formula, uint32_t position, const uint8_t* image, uint32_t size,
                       CorvalinPDB* db) {
  // Operands push one value each, functions replace the top and operators pop two and push one, so
  // the depth never exceeds count, which is at most kFormulaTokenCount.
  double stack[kFormulaTokenCount + 1];
  int depth = 0;
  int count = formula.count > kFormulaTokenCount ? kFormulaTokenCount : formula.count;
  for (int i = 0; i < count; ++i) {
    const FormulaToken& t = formula.tokens[i];
    switch (t.kind) {
      case kTokenInteger:
      case kTokenReal:
      case kTokenField:
        stack[depth++] = FormulaOperandValue(t, position, image, size, db);
        break;
      case kTokenFunction:
        if (depth < 1) {
          EngineMessage("Error", "Formula is invalid or corrupt, please verify", MessageIcon::Warning);
          return -1;
        }
        stack[depth - 1] = ApplyFunction(static_cast<int>(t.value), stack[depth - 1]);
        break;
      case kTokenOperator: {
        if (depth < 2) {
          EngineMessage("Error", "Formula is invalid or corrupt, please verify", MessageIcon::Warning);
          return -1;
        }
        // b is popped first, so for tokens A B op the operator gets a = A and b = B.
        double b = stack[--depth];
        double a = stack[--depth];
        stack[depth++] = ApplyBinaryOperator(static_cast<int>(t.value), a, b);
        break;
      }
      // Unknown token kinds are skipped and leave the stack as it was.
      default:
        break;
    }
  }
  // The bottom of the stack is returned, not the top: tokens 2 3 with no operator give 2.
  return depth > 0 ? stack[0] : 0;
}

double Recalculation::PreviousRecordValue(CorvalinPDB& db, int field, uint32_t position) {
  if (field < 0 || field >= kFieldCount) return 0;
  // Positions above INT32_MAX are clamped, as the filter search takes a signed position.
  int32_t p = position > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(position);
  // FindNextInFilter moves p to a record the filter shows; when it finds none the value is 0.
  if (FindNextInFilter(db, &p, 1, 1) < 0) return 0;
  const RecordEntry* e = db.State().records.Entry(static_cast<uint32_t>(p));
  // A record without an image reads as 0.
  if (!e || !e->image) return 0;
  return FieldNumericValue(db, e->image.get(), field, 0, e->size);
}

namespace {

// Field j of a full-size buffer of `size` bytes in the layout of `lay`; values of other records come from db.
int EvaluateCalculated(CorvalinPDB& db, int field, CorvalinPDB* lay, uint8_t* buffer, uint32_t size,
                       uint32_t position) {
  if (field < 0 || field >= kFieldCount) return 0;
  // Definitions and the formula come from lay, while values of other records come from db; they
  // are the same object unless a caller passes a separate layout.
  const DbInfoRecord& li = lay->State().info;
  // An encrypted field is left as it is and not marked.
  if (IsFieldEncrypted(buffer, size, field, li)) return 0;
  Formula formula;
  LoadFormula(&formula, field, li);
  double value = EvaluateFormula(formula, position, buffer, size, &db);
  if (!std::isfinite(value)) value = 0;  // NaN and infinity cannot be written as a number
  char text[kNumberTextSize];
  // The value is written as text with the decimals of the field's result type; a new value whose
  // text equals the stored text leaves no changed mark.
  FormatNumber(value, ResultDecimals(li.fields[field].resultType()), text, sizeof text);
  if (StoreSlotText(buffer, size, field, text)) db.MarkFieldChanged(field);
  return 0;
}

int EvaluateConditional(CorvalinPDB& db, int field, CorvalinPDB* lay, uint8_t* buffer, uint32_t size) {
  if (field < 0 || field >= kFieldCount) return 0;
  const DbInfoRecord& li = lay->State().info;
  const FieldDefinition& def = li.fields[field];
  // An encrypted target is left untouched; an encrypted left operand returns -1 without writing
  // anything.
  if (IsFieldEncrypted(buffer, size, field, li)) return 0;
  int left = def.leftField();
  int right = def.rightField();
  int op = def.conditionOperator();
  if (left >= 0 && IsFieldEncrypted(buffer, size, left, li)) return -1;

  // The left field's type alone decides whether the two sides are compared as text or as numbers.
  int leftType = left >= 0 ? li.fields[left].type : kFieldNotUsed;
  bool textual = leftType == kFieldText || leftType == kFieldDbPopup || leftType == kFieldNote ||
                 leftType == kFieldRelationship || leftType == kFieldConditional || leftType == kFieldPopup;
  int result = 0;
  // Text comparison is used only for equal and not-equal on a textual left side; any other
  // operator, even on a text field, compares FieldNumericValue results.
  if (textual && (op == kConditionEqual || op == kConditionNotEqual)) {
    char rightText[kOperandTextSize] = {};
    // Without a right field, the right side is constant 1 of the definition; otherwise the right
    // field's formatted text.
    if (right < 0)
      ConditionConstantText(def, 1, rightText, sizeof rightText);
    else
      FormatFieldValue(*lay, buffer, right, rightText, sizeof rightText, 0, 1, size);
    int length = 0;
    int offset = FieldOffsetAndLength(left, buffer, size, &length);
    // A left field without a slot leaves result at 0, so the false branch is chosen.
    if (offset >= 0) {
      char leftText[kComputedTextSlotSize + 1] = {};
      // A popup left field is compared by its formatted text, other textual fields by their slot
      // bytes copied with a bound.
      if (leftType == kFieldPopup) {
        FormatFieldValue(*lay, buffer, left, leftText, kOperandTextSize, 0, 1, size);
      } else {
        CopyTextBounded(leftText, sizeof leftText, reinterpret_cast<const char*>(buffer + offset),
                        static_cast<size_t>(length));
      }
      // strcmp compares every byte, so 'Yes' and 'yes' are not equal.
      bool equal = std::strcmp(leftText, rightText) == 0;
      result = op == kConditionEqual ? equal : !equal;
    }
  } else {
    double a = left >= 0 ? FieldNumericValue(*lay, buffer, left, 0, size) : 0;
    double b = 0;
    if (right < 0) {
      char constant[16] = {};
      // The numeric right constant is the same constant text, cut to 15 characters and read as a
      // number.
      ConditionConstantText(def, 1, constant, sizeof constant);
      b = ReadNumberText(constant, sizeof constant);
    } else {
      b = FieldNumericValue(*lay, buffer, right, 0, size);
    }
    result = CompareNumbers(op, a, b);
  }

  char chosen[kComputedTextSlotSize + 1] = {};
  // Nonzero picks the true source, 0 the false one; a missing source field uses constant 2 or 3 of
  // the definition.
  int source = result ? def.trueField() : def.falseField();
  if (source < 0)
    ConditionConstantText(def, result ? 2 : 3, chosen, sizeof chosen);
  else
    FormatFieldValue(*lay, buffer, source, chosen, kComputedTextSlotSize, 0, 1, size);
  // Written and marked like a Calculated result, so an unchanged outcome leaves no mark.
  if (StoreSlotText(buffer, size, field, chosen)) db.MarkFieldChanged(field);
  return 0;
}

// Every Calculated and Conditional field in field order.
void RecalculateFields(CorvalinPDB& db, CorvalinPDB* lay, uint8_t* buffer, uint32_t size, uint32_t position) {
  // Fields are evaluated in the layout's fieldOrder, so a computed field reads new values of
  // computed fields placed before it and old values of those after it; entries of kFieldCount or
  // more are skipped.
  for (int p = 0; p < kFieldCount; ++p) {
    int j = lay->State().info.fieldOrder[p];
    if (j >= kFieldCount) continue;
    int type = lay->State().info.fields[j].type;
    if (type == kFieldCalculated)
      EvaluateCalculated(db, j, lay, buffer, size, position);
    else if (type == kFieldConditional)
      EvaluateConditional(db, j, lay, buffer, size);
  }
}

}  // namespace

int Recalculation::EvaluateCalculatedField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                           uint32_t position) {
  // Without a buffer this gives -1. The buffer must be full-size for lay, since its size is taken
  // from lay's definitions.
  if (!buffer) return -1;
  CorvalinPDB* lay = layout ? layout : &db;
  return EvaluateCalculated(db, field, lay, buffer, FullRecordSizeOf(lay->State().info), position);
}

int Recalculation::EvaluateConditionalField(CorvalinPDB& db, int field, CorvalinPDB* layout, uint8_t* buffer,
                                            uint32_t position) {
  (void)position;  // a condition reads this record only
  // Unlike the Calculated entry point, a missing buffer here gives 0.
  if (!buffer) return 0;
  CorvalinPDB* lay = layout ? layout : &db;
  return EvaluateConditional(db, field, lay, buffer, FullRecordSizeOf(lay->State().info));
}

int CorvalinPDB::RecalculateRecordFields(CorvalinPDB* layout, uint8_t* buffer, uint32_t position) {
  if (!buffer) return -1;
  CorvalinPDB* lay = layout ? layout : this;
  RecalculateFields(*this, lay, buffer, FullRecordSizeOf(lay->state_->info), position);
  return 0;
}

namespace {

// A record expanded into a full-size buffer, with a copy of the buffer as expanded so that a
// recalculation that changed nothing can be told apart.
// Without memory for it, `data` stays null.
struct RecalcBuffer {
  // Twice the record size is allocated: the working half first, then room for the kept copy.
  explicit RecalcBuffer(uint32_t bytes)
      : size(bytes),
        data(GuardMemory<uint8_t*>(nullptr, [bytes] { return new uint8_t[2 * static_cast<size_t>(bytes)]; })) {}
  uint8_t* work() { return data.get(); }
  // Keep must run after the record is expanded and before it is recalculated, or Unchanged
  // compares against stale bytes.
  void Keep() { std::memcpy(data.get() + size, data.get(), size); }
  bool Unchanged() const { return std::memcmp(data.get(), data.get() + size, size) == 0; }
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;
};

// Stores a recalculated buffer back as record *position (resort flag as given, stamp set). A record
// whose values the recalculation did not change is left alone: it keeps its modification stamp and is
// not marked changed, so recalculation alone never makes a record look newer to the merge.
int StoreRecalculated(CorvalinPDB& db, uint32_t* position, RecalcBuffer& buffer, int resort) {
  // With resort set the record is stored even when unchanged.
  if (!resort && buffer.Unchanged()) return 0;
  // Values the recalculation did not change keep their stored bytes, also those longer than a buffer holds.
  return PutRecordKeepingValues(db, position, buffer.work(), resort, 1) ? 0 : -1;
}

}  // namespace

int Recalculation::RecalculateRecord(CorvalinPDB& db, uint32_t* position, int resort) {
  // position is handed on by pointer to the store, which may change it.
  if (!position || *position >= db.State().records.Count()) return -1;
  RecalcBuffer buffer(db.FullRecordSize());
  if (!buffer.data) return -1;
  // ExpandRecord fills the working half; on failure nothing has been stored.
  if (!db.ExpandRecord(*position, buffer.work())) return -1;
  buffer.Keep();
  RecalculateFields(db, &db, buffer.work(), buffer.size, *position);
  return StoreRecalculated(db, position, buffer, resort);
}

int Recalculation::RecalculatePreviousRecordFields(CorvalinPDB& db, uint32_t position) {
  if (position >= db.State().records.Count()) return -1;
  RecalcBuffer buffer(db.FullRecordSize());
  if (!buffer.data) return -1;
  if (!db.ExpandRecord(position, buffer.work())) return -1;
  buffer.Keep();
  // Only fields with direct previous-record operands are evaluated, in field order; Conditional
  // fields and other Calculated fields that read their results are not.
  for (int p = 0; p < kFieldCount; ++p) {
    int j = db.State().info.fieldOrder[p];
    if (j < kFieldCount && UsesPreviousRecord(db, j))
      EvaluateCalculated(db, j, &db, buffer.work(), buffer.size, position);
  }
  // Stored with resort 0.
  return StoreRecalculated(db, &position, buffer, 0);
}

// Every record the active filter shows, or every record when no filter is active, gets its
// previous-record fields evaluated again; the first failure stops the pass with -1 and later
// records are not touched.
int CorvalinPDB::RecalculateFiltered() {
  bool filtered = HasActiveFilter(*this) != 0;
  const LinkFilter* link = WindowLinkFilter(*this);
  for (uint32_t i = 0; i < state_->records.Count(); ++i) {
    if (filtered && !IsRecordInFilter(*this, i, link)) continue;
    if (Recalculation::RecalculatePreviousRecordFields(*this, i) < 0) return -1;
  }
  return 0;
}

int CorvalinPDB::Recalculate(uint32_t first) {
  return Recalculate(first, RecalculateOptions{.quiet = state_->settings.quiet != 0});
}

int CorvalinPDB::Recalculate(uint32_t first, const RecalculateOptions& options) {
  // Profiles that do not recalculate return at once, with the pending flags untouched.
  if (!Engine().profile.recalculates) return 0;
  EngineHost* host = Engine().host;
  const bool show = !options.quiet;
  if (show) host->ProgressBegin(kRecalculatingText, static_cast<long>(state_->records.Count()));
  // The pending flags are saved in record 0: setting or clearing one marks the database changed.
  const auto resortBefore = state_->info.resortPending;
  const auto pendingBefore = state_->info.pendingRecalc;
  int result = 0;
  if (HasCalculatedFields()) {
    uint32_t start = first;
    // When the sort uses a computed field, the resort waits until after the loop, which changes
    // the sort values.
    if (SortsByCalculatedField(*this)) {
      state_->info.resortPending = 1;
    } else if (state_->info.resortPending) {
      if (show) host->ProgressBegin(kResortingText, static_cast<long>(state_->records.Count()));
      Sort(1);
      state_->info.resortPending = 0;
      start = 0;
      if (show) host->ProgressBegin(kRecalculatingText, static_cast<long>(state_->records.Count()));
    }

    if (show) host->ProgressStep(static_cast<long>(start));
    bool filtered = HasActiveFilter(*this) != 0;
    const LinkFilter* link = WindowLinkFilter(*this);
    // Records are stored with resort 0; the count is read again on each pass.
    for (uint32_t i = start; i < state_->records.Count(); ++i) {
      if (show && i % kProgressInterval == 0) host->ProgressStep(static_cast<long>(i));
      if (filtered) {
        const RecordEntry* e = state_->records.Entry(i);
        // Under a filter, records without an image or hidden by the filter are skipped.
        if (!e || !e->image || !IsRecordInFilter(*this, i, link)) continue;
      }
      uint32_t position = i;
      if (Recalculation::RecalculateRecord(*this, &position, 0) < 0) {
        result = -1;
        break;
      }
    }

    // After a pass without failure a pending resort runs; moving records changes which record each
    // previous-record operand reads, so those fields are evaluated again over the filtered
    // records.
    if (result == 0 && state_->info.resortPending) {
      if (show) host->ProgressBegin(kResortingText, static_cast<long>(state_->records.Count()));
      Sort(1);
      state_->info.resortPending = 0;
      if (HasPreviousRecordCalculations()) {
        if (show) host->ProgressBegin(kPreviousRecordText, static_cast<long>(state_->records.Count()));
        result = RecalculateFiltered();
      }
    }
  }
  // pendingRecalc is cleared even when the pass failed. modified is set only when a flag differs
  // from its value on entry, e.g. resortPending 1 before and 0 after.
  state_->info.pendingRecalc = 0;
  if (state_->info.resortPending != resortBefore || state_->info.pendingRecalc != pendingBefore) state_->modified = 1;
  if (show) {
    // The bound window is saved before ProgressEnd and bound again after it.
    const WindowBinding* window = BoundWindow();
    host->ProgressEnd();
    BindWindow(window);
  }
  return result;
}

int CorvalinPDB::RecalculateAfterChange(uint32_t oldPosition, uint32_t newPosition) {
  if (!Engine().profile.recalculates) return 0;
  // A move of the record with any previous-record field recalculates from the lower position, e.g.
  // moving from 40 to 7 starts at 7; otherwise a pass runs only when a change reaches a
  // previous-record operand.
  uint32_t from = oldPosition < newPosition ? oldPosition : newPosition;
  if (oldPosition != newPosition && HasPreviousRecordCalculations()) return Recalculate(from);
  if (Recalculation::CalculationsDependOnChanges(*this)) return Recalculate(from);
  return 0;
}

int CorvalinPDB::RecalculateAfterChange(uint32_t from) { return RecalculateAfterChange(from, from); }

int CorvalinPDB::RecalculateAfterChange(uint32_t from, const RecalculateOptions& options) {
  // The same change check without the move case; options pass straight through to Recalculate.
  if (!Engine().profile.recalculates || !Recalculation::CalculationsDependOnChanges(*this)) return 0;
  return Recalculate(from, options);
}

int CorvalinPDB::SortAndRecalculate() {
  Sort(1);
  // Old 0 and new 1 differ, so when any field reads the previous record the pass starts at
  // position 0 after the sort.
  int result = RecalculateAfterChange(0, 1);
  // A resort still pending, e.g. after a failed pass, is cleared here and the database marked
  // changed.
  if (state_->info.resortPending) {
    state_->info.resortPending = 0;
    state_->modified = 1;
  }
  return result;
}

}  // namespace corvalin
