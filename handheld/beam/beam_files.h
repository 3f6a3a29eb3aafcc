// The beam files of the handheld program, made by the sender and taken in by the receiver:
//   ".cvp" a whole database file, unchanged;
//   ".cvl" one record: its packed image exactly as the engine stores it;
//   ".cvm" a record set: u16 count (big-endian), then per record u16 length (big-endian) and the image.
// The file's name without extension is the name of the database the records belong to.
//
// Received files come from another device and are not trusted: every count, length and record image is
// checked against the file before anything is added. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::handheld {

// A record image inside a received file.
struct ImageSpan {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// The bytes of a record set of these images (each at most 65,535 bytes).
std::vector<uint8_t> RecordSetBytes(const std::vector<ImageSpan>& images);

// Whether `image` is a packed record image the engine can take in: a lead byte of 0 (no sync header) or 22
// (a 22-byte sync header follows), then at most 100 field entries (u16 length, little-endian, and its
// bytes) each wholly inside the image, ended by the image's end or the end mark 0xFFFF (bytes after it
// are slack, left out when the record is taken in); at most 65,535 bytes. The engine's RecordImageProblem:
// the shape RecordJudge holds every record to. False with the reason in *why.
bool CheckRecordImage(const uint8_t* image, size_t size, std::string* why);

// A received ".cvl": the one image. A ".cvm": its images; the count must match the records the file
// holds, every length must fit and nothing may follow the last record. False with the reason in *why
// (and nothing in *images).
bool ParseRecordFile(const std::vector<uint8_t>& bytes, std::vector<ImageSpan>* images, std::string* why);
bool ParseRecordSet(const std::vector<uint8_t>& bytes, std::vector<ImageSpan>* images, std::string* why);

// ReadWholeFile: the file's bytes (at most `limit`); false for a file that cannot be read, is larger or
// holds exactly the two bytes CR LF (an empty file).
bool ReadBeamFile(const std::string& path, std::vector<uint8_t>* bytes, uint64_t limit);
// The largest record set: 64,999 records of 65,535 bytes with their lengths and the count.
inline constexpr uint64_t kRecordSetFileLimit = 2 + 64999ull * (2 + 65535);

// Whether a received record image is a record of the database's layout as Open judges every record of a
// file (RecordJudge: fields of a fixed size hold that size; texts longer than their field, values in
// fields the layout does not use and bytes after the last entry are taken, as Open takes them). False
// with the reason in *why, for example "field 3 (Count) (Integer) holds 300 bytes where its type keeps 4".
// Its values are judged as the door that appends it judges them (value_judge.h): a value the rule of given
// values does not store ("1.005" in a Float of 2) is refused with the rule's sentence naming the field.
// *end (when given) is the bytes the record's entries take: the image without its slack.
bool CheckRecordFitsLayout(const CorvalinPDB& db, const ImageSpan& image, std::string* why, size_t* end = nullptr);

// The records of a received ".cvl" (`recordSet` false) or ".cvm" file added to `db`: the file is read as
// its kind, every record judged against the database's layout (CheckRecordFitsLayout), and only then are
// they all appended (AppendReceivedRecords), each without its slack. The index of the first new record,
// or -1 with the reason in *why and nothing added. *leftOut (when given) gets the words, after the file's
// name, of what was taken otherwise than the file holds it ("has 40 bytes after the fields of record 1,
// which were left out"; "" for nothing), as Open says it of a database.
int TakeInReceivedRecords(CorvalinPDB& db, const std::vector<uint8_t>& bytes, bool recordSet, std::string* why,
                          std::string* leftOut = nullptr);

// Whether a received database file (or, for a name holding "_CVF." or "_cvf.", a forms data file) reads
// whole through the engine's checked reader, and every record of a database fits its layout. False with
// the cause in *why ("it is not a Corvalin database", "it is damaged or cut short: ...").
bool CheckReceivedDatabase(const std::string& path, std::string* why);
// The same for a file whose name is not its own (a receiver's hidden file): `name` is the object's name.
bool CheckReceivedDatabase(const std::string& path, const std::string& name, std::string* why);

// What a receiver checks of a complete object before it answers its final PUT, so that the sender learns
// of a refusal: a database (".pdb", ".cvp") must read whole (CheckReceivedDatabase); a record (".cvl") or
// record set (".cvm") must read as its kind and, when the database of its name is in one of
// `databaseFolders`, fit that database's layout (one whose database is not on the device is taken: it
// waits there for its database, as the Receive Data dialog says). Other objects are taken. `path` holds
// the object's bytes, `name` is its name as received. False with the reason for the sender in *why,
// naming the object: "\"Sales.cvp\" was not received: it is damaged or cut short: ...".
bool CheckReceivedObject(const std::string& path, const std::string& name,
                         const std::vector<std::string>& databaseFolders, std::string* why);

// Appends the images to the database as new records (each gets a new sync header when the database keeps
// record headers, and fresh Unique numbers): the index of the first new record, or -1 when the database
// has no room for all of them, in which case none is added.
int AppendReceivedRecords(CorvalinPDB& db, const std::vector<ImageSpan>& images);

// The kind of a received file by its name: 'p' a database (".pdb", ".cvp"), 'l' a record (".cvl"),
// 'm' a record set (".cvm"), 0 anything else. As the device's shell did, the extension is looked for
// anywhere in the name in upper or lower case ("Sales.CVP", "sales.cvp").
char BeamFileKind(std::string_view name);
// Whether a received ".pdb"/".cvp" file can be taken in: its header reads as a database or as a forms
// data file.
bool IsReceivableDatabase(const std::string& path);
// The name without folder and extension.
std::string BaseNameOf(std::string_view name);
// A base name without the number the receiver gives a second file of one name ("Sales (2)" -> "Sales");
// other names as they are.
std::string WithoutCopyNumber(const std::string& base);
// The name (without extension) a received database file is stored under: its base name, without the
// receiver's copy number when the database inside bears the name without it ("Sales (2).cvp" holding
// Sales -> "Sales").
std::string ReceivedDatabaseBase(const std::string& path);
// Whether the path names a regular file itself (a link, even to a file, is not one).
bool IsPlainFile(const std::string& path);

}  // namespace corvalin::handheld
