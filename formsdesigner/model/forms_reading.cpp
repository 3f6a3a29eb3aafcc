#include "forms_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "codepage.h"
#include "engine_context.h"
#include "file_system.h"
#include "forms_file.h"
#include "pdb_format.h"
#include "record_io.h"

namespace corvalin {
namespace designer {

namespace {

// A record reader over bytes held elsewhere: one record, read from its first byte.
class RecordWindow : public RecordIO {
 public:
  void Use(const uint8_t* bytes, int32_t n) {
    data_ = bytes;
    size = n;
    position = 0;
  }
};

// The form name a record holds (bytes 8 to 37), for messages: printable Windows-1252 as UTF-8, or
// empty when the bytes are no name.
std::string NameInRecord(const uint8_t* bytes, size_t length) {
  if (length < 8 + static_cast<size_t>(kFormNameSize)) return std::string();
  const char* name = reinterpret_cast<const char*>(bytes + 8);
  const std::string raw(name, strnlen(name, kFormNameSize));
  for (const char c : raw)
    if (static_cast<unsigned char>(c) < 0x20) return std::string();
  return Cp1252ToUtf8(raw);
}

// The items of FormItemsOutside that refuse their form.
std::vector<FormItemOutside> RefusedItems(const FormPDB& forms, const DbInfoRecord& layout) {
  std::vector<FormItemOutside> refused = FormItemsOutside(forms, layout);
  std::erase_if(refused, [](const FormItemOutside& o) { return !o.refused; });
  return refused;
}

std::string Which(int record, const std::string& name) {
  std::string text = "form record " + std::to_string(record + 1);
  if (!name.empty()) text += " (\"" + name + "\")";
  return text;
}

}  // namespace

std::string GroupedNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
  return digits;
}

int ReadFormsFileChecked(FormPDB& forms, const std::string& path, FormsFileReading& reading,
                         const DbInfoRecord* layout) {
  reading = FormsFileReading();
  forms.BeginReading(path.c_str());  // the stamp before the read, so that a change meanwhile is seen at the save
  std::unique_ptr<ReadableFile> file;
  if (const int error = EngineFiles().OpenForReading(path, &file)) {
    reading.error = error;
    return 0;
  }
  const uint64_t size = file->Size();
  reading.fileSize = size;
  auto problem = [&reading](std::string text) { reading.problems.push_back(std::move(text)); };

  uint8_t head[kPdbHeaderSize];
  if (size < static_cast<uint64_t>(kPdbHeaderSize)) {
    problem("the file is " + GroupedNumber(size) + " bytes long, shorter than the header of a forms data file (" +
            std::to_string(kPdbHeaderSize) + " bytes)");
    forms.FinishReading();
    return 0;
  }
  if (const int error = ReadExactly(*file, 0, head, sizeof head)) {
    reading.error = error;
    return 0;
  }
  PdbHeader header;
  DecodePdbHeader(&header, head);
  forms.TakeReadHeader(header);
  const int claimed = header.numRecords;
  reading.claimed = claimed;

  // The record list. A header that claims more forms than the list has room for (the list runs into
  // the first record, or past the end of the file) is read for the entries that are there.
  const uint64_t roomForList = (size - kPdbHeaderSize) / kRecordListEntrySize;
  int count = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(claimed), roomForList));
  std::vector<RecordListEntry> list(static_cast<size_t>(count));
  if (count > 0) {
    std::vector<uint8_t> raw(static_cast<size_t>(count) * kRecordListEntrySize);
    if (const int error = ReadExactly(*file, kPdbHeaderSize, raw.data(), raw.size())) {
      reading.error = error;
      forms.Unload();
      forms.SetFilePath(path.c_str());
      return 0;
    }
    for (int i = 0; i < count; ++i) DecodeRecordListEntry(&list[static_cast<size_t>(i)], raw.data() + i * kRecordListEntrySize);
    const uint64_t firstRecord = list[0].offset;
    if (firstRecord >= static_cast<uint64_t>(kPdbHeaderSize) && firstRecord <= size) {
      const int listed = static_cast<int>((firstRecord - kPdbHeaderSize) / kRecordListEntrySize);
      if (listed < count) {
        count = std::max(listed, 1);
        list.resize(static_cast<size_t>(count));
      }
    }
  }
  if (count < claimed) {
    problem("the header claims " + GroupedNumber(static_cast<uint64_t>(claimed)) +
            " forms, but the file of " + GroupedNumber(size) + " bytes holds a record list of only " +
            GroupedNumber(static_cast<uint64_t>(count)));
  }
  if (claimed > kMaxForms) count = std::min(count, kMaxForms);
  reading.held = count;
  const uint64_t listEnd = static_cast<uint64_t>(kPdbHeaderSize) + static_cast<uint64_t>(count) * kRecordListEntrySize;

  std::vector<uint8_t> bytes;
  std::vector<int> recordOfForm;  // the file's record of each form kept
  RecordWindow io;
  for (int i = 0; i < count; ++i) {
    const RecordListEntry& entry = list[static_cast<size_t>(i)];
    const uint64_t start = entry.offset;
    if (start < listEnd) {
      problem(Which(i, std::string()) + " starts at byte " + GroupedNumber(start) +
              ", inside the header and record list (which end at byte " + GroupedNumber(listEnd) + ")");
      continue;
    }
    if (start >= size) {
      problem(Which(i, std::string()) + " starts at byte " + GroupedNumber(start) + ", past the end of the file (" +
              GroupedNumber(size) + " bytes)");
      continue;
    }
    // A record ends where the next one starts; the last one (or one whose successor lies before it)
    // at the end of the file.
    uint64_t end = size;
    if (i + 1 < count) {
      const uint64_t next = list[static_cast<size_t>(i) + 1].offset;
      if (next > start && next < size) end = next;
    }
    const uint64_t length = std::min<uint64_t>(end - start, kMaxRecordSize);
    bytes.assign(static_cast<size_t>(length), 0);
    if (const int error = ReadExactly(*file, start, bytes.data(), bytes.size())) {
      reading.error = error;
      forms.Unload();
      forms.SetFilePath(path.c_str());
      return 0;
    }
    const std::string name = NameInRecord(bytes.data(), bytes.size());
    const std::string where = end == size ? "the file ends there" : "the next record starts there";
    if (length < static_cast<uint64_t>(kFormHeaderSize)) {
      problem(Which(i, name) + " is " + GroupedNumber(length) + " bytes long (" + where + "); a form needs at least " +
              std::to_string(kFormHeaderSize));
      continue;
    }
    const unsigned items = (static_cast<unsigned>(bytes[196]) << 8) | bytes[197];
    if (items > static_cast<unsigned>(kMaxFormItems)) {
      problem(Which(i, name) + " claims " + GroupedNumber(items) + " items; a form holds at most " +
              std::to_string(kMaxFormItems));
      continue;
    }
    const uint64_t needed = kFormHeaderSize + static_cast<uint64_t>(items) * kFormItemSize;
    if (length < needed) {
      problem(Which(i, name) + " holds " + std::to_string(items) + " items, which need " + GroupedNumber(needed) +
              " bytes, but it is " + GroupedNumber(length) + " bytes long (" + where + ")");
      continue;
    }
    auto slot = std::make_unique<FormSlot>();
    io.Use(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!ReadFormRecord(&slot->form, io)) {
      problem(Which(i, name) + " could not be decoded");
      continue;
    }
    int unknown = -1;
    for (int k = 0; k < slot->form.itemCount && unknown < 0; ++k)
      if (!KnownFormItemType(slot->form.items[k].itemType)) unknown = k;
    if (unknown >= 0) {
      problem(Which(i, name) + ": item " + std::to_string(unknown + 1) + " is of the unknown type " +
              std::to_string(slot->form.items[unknown].itemType) + " (the record's bytes are garbled)");
      continue;
    }
    slot->attributes = entry.attributes;
    std::memcpy(slot->uniqueId, entry.uniqueId, 3);
    slot->fileOffset = entry.offset;
    slot->size = static_cast<uint32_t>(length);
    slot->unreadBytes = io.Remaining();
    forms.TakeReadForm(std::move(slot));
    recordOfForm.push_back(i);
  }
  // The items of the forms read, against the database and the file: a form with an item that no form can
  // show (bound to a field number no database has, placed past the largest form) is not kept.
  for (std::vector<FormItemOutside> outside; layout && !(outside = RefusedItems(forms, *layout)).empty();) {
    for (const FormItemOutside& item : outside) {
      const char* name = forms.GetForm(item.form)->formName;
      problem(Which(recordOfForm[static_cast<size_t>(item.form)],
                    Cp1252ToUtf8(std::string(name, strnlen(name, kFormNameSize)))) +
              ": " + item.text);
    }
    int taken = -1;  // the form last taken out (the entries of a form follow each other)
    for (auto k = outside.rbegin(); k != outside.rend(); ++k) {
      if (k->form == taken) continue;
      taken = k->form;
      forms.DeleteForm(k->form, 0);
      recordOfForm.erase(recordOfForm.begin() + k->form);
    }
  }
  // Then what the forms kept are shown without, as the form views take them: an item whose field was
  // deleted keeps its place without a field, an action to a form or item the file does not hold is left
  // out (judged after the forms not kept are gone, so that a jump to one of them is left out too).
  if (layout) reading.settled = SettleFormItems(forms, FormItemsOutside(forms, *layout), &recordOfForm);
  reading.formsRead = forms.GetFormCount();
  forms.FinishReading();
  return reading.problems.empty() ? 1 : 0;
}

std::string DamagedCopyPath(const std::string& path) {
  for (int n = 1; n <= 100; ++n) {
    const std::string candidate = path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
    FileInfo info;
    if (EngineFiles().Stat(candidate, &info) == ENOENT) return candidate;
  }
  return std::string();
}

int KeepCopyOf(const std::string& path, const std::string& copy) {
  if (EngineFiles().Link(path, copy) == 0) {
    const std::string folder = std::filesystem::path(copy).parent_path().string();
    EngineFiles().SyncFolder(folder.empty() ? std::string(".") : folder);
    return 0;
  }
  // A file system without hard links: the bytes are copied (never over an existing file).
  std::unique_ptr<ReadableFile> in;
  if (const int error = EngineFiles().OpenForReading(path, &in)) return error;
  std::unique_ptr<WritableFile> out;
  if (const int error = EngineFiles().OpenForWriting(copy, WriteMode::CreateNew, &out)) return error;
  std::vector<uint8_t> buffer(1 << 16);
  int error = 0;
  for (uint64_t at = 0; at < in->Size() && !error;) {
    size_t got = 0;
    error = in->Read(at, buffer.data(), buffer.size(), &got);
    if (!error && got == 0) error = EIO;
    if (!error) error = out->Append(buffer.data(), got);
    at += got;
  }
  if (!error) error = out->Sync();
  const int closed = out->Close();
  if (!error) error = closed;
  if (error) EngineFiles().Remove(copy);
  return error;
}

}  // namespace designer
}  // namespace corvalin
