// Small text files of the device that several programs change (the notification store, the calendar):
// each change holds the file with the engine's file lock, reads it whole, edits the text and replaces the
// file whole, so a reader never sees half a file and two writers never lose each other's change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvalin::handheld {

// What a change did with the text.
enum class HeldChange { Keep, Write, Fail };

// Reads the file whole into *text (a missing file is empty): false with the reason in *error when it
// cannot be read or is larger than `limit` bytes.
bool ReadHeldFile(const std::string& file, uint64_t limit, std::string* text, std::string* error);

// Holds the file (made empty first when missing; its folder must exist), reads it and runs `change` on the
// text; Write replaces the file with the changed text, Keep leaves it, Fail (with *error set by the
// change) leaves it and gives false. False with the reason in *error when the file cannot be held, read
// or written; the file is then as it was.
bool ChangeHeldFile(const std::string& file, uint64_t limit,
                    const std::function<HeldChange(std::string& text, std::string* error)>& change, std::string* error);

// A decimal number of at most 32 bits, digits only.
bool ParseDecimal(const std::string& text, uint32_t* value);

}  // namespace corvalin::handheld
