// The field cipher's steps below the operations of encryption.h: enciphering the marked fields of a
// record buffer with an expanded key, and record 0's marks of the cipher (the password check block and
// the mark that the records are enciphered with a password). Like the other cipher marks these leave
// the modified flag alone: the cipher operations say whether the database changed.
#pragma once

#include "engine_internal.h"

#include <cstddef>
#include <cstdint>

#include "corvalin_pdb.h"
#include "encryption.h"

namespace corvalin {

class FieldCipher {
 public:
  // Enciphers every marked field, then sets flag 0x20 and the check byte in the buffer's header. 0 and
  // nothing changed when the buffer has no sync header, is already enciphered, or a value would not fit.
  static int EncryptRecordFields(const CorvalinPDB& db, uint8_t* record, const CipherKey& key);
  // Record 0's mark that the records are enciphered with a password (flag 0x10), set.
  static void SetPasswordEncryptedMark(CorvalinPDB& db);
  // The password check block (the enciphered drawn bytes, at most 10, and their sum), stored or forgotten.
  static void SetPasswordCheck(CorvalinPDB& db, const uint8_t* check, size_t size, uint8_t sum);
  static void ForgetPasswordCheck(CorvalinPDB& db);
};

}  // namespace corvalin
