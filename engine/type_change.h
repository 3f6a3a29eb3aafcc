// Changing an existing field's definition where its values must follow: a new type, or a Float's new
// decimals. Every value is read as the value it is by the field's old type (a text, a whole number, a
// date, a time, a check box, a Pop-Up item's text) and given to the one rule of a given value
// (given_values.h: StoredFormOf) of the new definition; what the rule stores is what the record keeps.
// A value the rule refuses is no value of the new field: it becomes the new type's empty value, named.
//
// The change is planned first (PlanFieldChange: how many values arrive as they are, how many change and
// how many cannot be carried, with a few of each), so that a program can ask before anything changes,
// and applied after (ApplyFieldChange), which rewrites every record through PutRecordKeepingValues
// (every other value keeps its stored bytes, whole) and stores the definition. Also the full-size buffer
// helpers the conversions share and the engine's small question box.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db_info.h"

namespace corvalin {

class CorvalinPDB;

// Shows text1 + text2 + text3 in one box. Kind 0: caption "UPDATE", OK, result 0. Kind 1: caption
// "QUESTION", Yes/No, result 0 for Yes and 1 for No.
int AskQuestion(int kind, const char* text1, const char* text2, const char* text3);

// Copies the values of fields first .. end-1 from a full-size source buffer of sourceSize bytes (fields
// found by its own length words) into the full-size target buffer laid out by `layout`.
void CopyFieldRange(const uint8_t* source, uint32_t sourceSize, uint8_t* target, int first, int end,
                    const CorvalinPDB& layout);

// 1 when some field is a Link field (type 10).
int HasLinkField(const DbInfoRecord& info);
int HasLinkField(const CorvalinPDB& db);

// One value of a planned change: the record (from 0), the value as it was and as it would be stored (as
// texts, for a question), and for a value that cannot be carried the rule's sentence why.
struct FieldChangeExample {
  uint32_t record = 0;
  std::string before;
  std::string after;
  std::string reason;
};

// What changing field `field` to `after` does to the values the records hold.
struct FieldChangePlan {
  int field = -1;
  FieldDefinition before{};  // the definition the plan was made from
  FieldDefinition after{};   // the definition asked for
  bool rewrites = false;     // the records are rewritten (else the definition alone changes)
  bool existingNumbers = true;  // Unique, Link, Linked from texts: the texts' numbers, else fresh ones
  uint32_t exact = 0;     // values that arrive as the value they were (5 as 5.00, "12" as 12)
  uint32_t changed = 0;   // values stored as another value (1.50 as 2 with no decimals, a text cut)
  uint32_t refused = 0;   // values the new definition cannot take: they become its empty value
  uint32_t numbered = 0;  // values that take fresh numbers (Unique, Link)
  std::vector<FieldChangeExample> changes;   // the first few changed values
  std::vector<FieldChangeExample> refusals;  // the first few refused values

  // A change that alters or drops some value is asked first; one that carries every value as it was
  // is not.
  bool Asks() const { return changed > 0 || refused > 0; }
};

// The examples a plan keeps of each kind.
constexpr size_t kFieldChangeExamples = 3;

// Whether changing field `field` to `newType` first asks whether the texts it holds are to give the
// numbers (a Text-like field becoming Unique, Link or Linked in a database with records), and the
// question ("Use the existing data in this field for the unique values? ...").
bool AsksForExistingNumbers(const CorvalinPDB& db, int field, int newType);
std::string ExistingNumbersQuestion(int newType);

// The plan of changing field `field` to `newDefinition`; nothing changes. A change of the type, or of a
// Float's decimals, carries the values; any other change (a name, a Text's length) rewrites no record.
// A change to Not Used rewrites no record either (a Not Used field keeps no values when the file is
// written): the values it holds are counted as refused. `useExistingNumbers` answers
// AsksForExistingNumbers.
FieldChangePlan PlanFieldChange(const CorvalinPDB& db, int field, const FieldDefinition& newDefinition,
                                bool useExistingNumbers = true);

// The one question a plan that Asks() puts (Windows-1252): the field, how many values change and to
// what, how many cannot be carried and why, and that those become empty. Empty when it asks nothing.
std::string FieldChangeQuestion(const FieldChangePlan& plan);

// Carries out a plan: every record's value as planned, the field's definition then `plan.after`, the
// database marked changed. Unique and Link numbers never lower the database's counter of Unique values.
// 1 done; 0 when the field's definition is no longer the one planned from (nothing changed).
int ApplyFieldChange(CorvalinPDB* db, const FieldChangePlan& plan);

// The one entry of a program that changes a field: plans the change, asks `confirm` when the plan
// Asks() (no `confirm`: the change is refused), and applies it when agreed. 1 applied; 0 declined or
// refused, the database as it was.
int ChangeField(CorvalinPDB* db, int field, const FieldDefinition& newDefinition,
                const std::function<bool(const FieldChangePlan&)>& confirm, bool useExistingNumbers = true);

// Field `field` becomes of type newType (newLength: the length of a Text, DB Popup or Float, its
// decimals), its values carried as planned without a question about them; a change to Unique, Link or
// Linked of a Text-like field asks ExistingNumbersQuestion through AskQuestion first. Returns 0.
int ChangeFieldType(CorvalinPDB* db, int field, int newType, int newLength);

}  // namespace corvalin
