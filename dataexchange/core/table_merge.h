// The two-way merge of a database with the image of an ODBC table: records and rows are matched by
// their sync headers (the rows carry them as "rhdrid_" and "rhdrinfo_"), the newer modification stamp
// wins, the database's deleted-record log tells records deleted there, and the snapshot of the last
// merge (tidewell_list.h) tells rows deleted from the table. What must change in the table is done
// through MergeCallbacks (merge_handler.h).
#pragma once

#include <string>

#include "file_system.h"
#include "merge_handler.h"
#include "registry_store.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::exchange {

// Opens the database's file into `other` (which the caller has put into row-header mode) and deletes
// all its records, so that it keeps the layout, popup lists and filter table: true when the file opened.
bool MakeEmptyCopy(CorvalinPDB& db, CorvalinPDB& other);

// Sets the fields `fields[0 .. n)` (all table fields 0-97 when null) of record dstRecord of dst from
// record srcRecord of src (Pop-Up values by their texts) and stamps the destination record changed now.
bool CopyRecordFields(CorvalinPDB& dst, CorvalinPDB& src, uint32_t dstRecord, uint32_t srcRecord, const int* fields,
                      int n);
// True when the fields (all table fields when null) of the two records compare equal.
bool RecordFieldsEqual(const CorvalinPDB& db, const CorvalinPDB& image, uint32_t dbRecord, uint32_t imageRecord,
                       const int* fields, int n);

// Merges the table image into the database and the database into the table (through `callbacks`),
// saves the database and copies it over the pair's snapshot. False with the reason in *message when the
// list of merged pairs does not load, a callback fails (the database is then not saved), the save fails
// or the snapshot cannot be copied.
bool MergeWithTable(CorvalinPDB& db, CorvalinPDB& image, const std::string& key, MergeCallbacks& callbacks,
                    const int* fields, int n, bool useFilters, std::string* message, RegistryStore& store,
                    FileSystem& files);

}  // namespace corvalin::exchange
