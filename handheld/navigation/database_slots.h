// The four database slots of the handheld program beyond opening slot 0: pushing another database into
// the next slot (header and access checks, reuse of an object a slot already holds), the return entry
// of the slot that is left, the engine's borrowing of other databases through the slots, and following
// Link, Linked, DB Popup and Relationship fields from a record screen (the Edit Record dialog, the form
// view) into the next slot.
#pragma once

#include <cstdint>
#include <string>

#include "handheld_app.h"
#include "slot_databases.h"

namespace corvalin::handheld {

// What the slot that is entered selects after the push.
struct SlotPushContext {
  int mode = 0;               // 0 nothing; 1 the record with a link number (Linked); 2 a text (DB Popup)
  int32_t linkNumber = 0;     // mode 1
  int otherField = -1;        // modes 1 and 2: the field of the other database
  RecordKey key;              // mode 1: the key the record must carry
  std::string text;           // mode 2: the text searched for
};

// Pushes the database file at `path` into slot CurrentSlot + 1: the file must be a database file whose
// record 0 reads and whose access level lets it open (the access password asked); refused when the
// current slot is the last one (nothing changes, the current window stays). A slot that holds the same
// file gives its object. The new slot is bound to its link filter and becomes current. 0 pushed, -1
// refused (after its message).
int PushDatabaseSlot(HandheldApp& app, const std::string& path, const SlotPushContext& context = {});

// SelectLinkedRecord: in the database of the current slot, the record whose field holds the link
// number (and carries the key, when it is not all zeros) becomes CurrentRecord and, when it passes the
// filter, the list's starting position. False when there is none.
bool SelectLinkedRecord(HandheldApp& app, int32_t linkNumber, int field, const RecordKey& key);
// FindLinkedValueRecord: the first record of the current slot's filter (with its link filter) whose
// field matches the text becomes CurrentRecord and the list's starting position. False when none.
bool FindLinkedValueRecord(HandheldApp& app, const std::string& text, int field);

// The record screen a field is followed from: the Edit Record dialog or the form view.
class LinkFollowSource {
 public:
  virtual ~LinkFollowSource() = default;
  // The database of the current slot and the record in work (a full-size buffer; null when none).
  virtual CorvalinPDB* Database() = 0;
  virtual const uint8_t* RecordBuffer() = 0;
  // Stores the record in work (SaveEditedRecord, SaveFormRecord); CurrentRecord may change.
  virtual void SaveRecord() = 0;
};

// How a field is followed.
enum class FollowKind {
  kLink,          // the records linked to this one (Link)
  kLinked,        // pick the parent record (Linked)
  kDbPopup,       // pick a value (DB Popup)
  kRelationship,  // the related records (Relationship)
};

// Following field j of the record in work into the next slot: the other database located by the
// field's database name ("Linked Database is not present on this device!" / "...present!" for a DB
// Popup, and nothing else when missing), the return entry of the current slot written (returnFormId =
// formId; returnOnDone: Done in the other database's form view comes back), the record saved, the database pushed. 1 pushed
// (Link and Relationship: CurrentRecord = -1), 0 refused (the record is stored; the caller's window
// stays), -1 the other database is missing (nothing saved).
int FollowFieldIntoSlot(HandheldApp& app, LinkFollowSource& source, int field, FollowKind kind, int formId = -1,
                        bool returnOnDone = false);

// Jump to Form in other DB by name: the database named `name` (beside the current one) pushed into the
// next slot without a link filter, the current slot's return entry noting the record, the form
// (returnFormId) and that Done returns. 1 pushed (CurrentRecord = -1), 0 refused, -1 missing (its
// message).
int PushOtherDatabaseByName(HandheldApp& app, const std::string& name, int formId);

// ReturnToParentDatabase: Done in the form view of a slot entered by Jump to Form in other DB. The
// database of the current slot is closed as the record list closes a linked slot (enciphered again,
// saved or asked); the parent slot becomes current with CurrentRecord = its returnRecord. True with
// *formId = the parent's returnFormId; false when the database could not be closed (the form stays).
bool ReturnToParentDatabase(HandheldApp& app, int* formId);

}  // namespace corvalin::handheld
