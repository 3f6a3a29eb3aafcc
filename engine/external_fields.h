// External fields: a field of type External takes its value from a plug-in, a shared object named by
// the field definition, which the engine loads and calls with a block of the record's field texts when
// a record is prepared for editing, saved, or the user activates the field, and with the field's
// settings when the user configures it. The blocks are defined in include/corvalin_external.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "include/corvalin_external.h"

namespace corvalin {

class CorvalinPDB;

constexpr int kExternalInitEvent = CORVALIN_EXTERNAL_INIT;      // INITEXTERNAL
constexpr int kExternalSaveEvent = CORVALIN_EXTERNAL_SAVE;      // SAVEEXTERNAL
constexpr int kExternalSelectEvent = CORVALIN_EXTERNAL_SELECT;  // SELECTEXTERNAL

// Calls the plug-in of External field j for an event (32001 init, 32002 save, 32003 select) on record
// `record` held in the full-size buffer (of the layout's full record size). The plug-in sees every
// field's display text and may rewrite them; when it returns non-zero and sets the changed flag, the
// texts it changed are stored back into the buffer by field type (fields enciphered in this record are
// left alone) and the result is 1. 0 otherwise, also when field j is no External field or the library
// or its export is missing (nothing is shown). A null layout means `db`.
int CallExternalFieldPlugIn(int field, int event, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record,
                            uint8_t* buffer);
int InitExternalField(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer);
int SaveExternalField(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer);
int SelectExternalValue(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer);

// The field editor's configure call of plug-in `plugInName` for field j. length, tokenValue0 and the
// 30-byte defaultValue are the editor's working copies: they are replaced by the plug-in's when
// CONFIGEXTERNAL returns non-zero. 0 after the message "Could not locate or open Plug-in: %s to
// configure External field type" (caption "Error") when the library cannot be loaded, else 1. The
// library is unloaded again.
int ConfigureExternalFieldPlugIn(int field, const char* plugInName, CorvalinPDB* db, CorvalinPDB* layout,
                                 int32_t* length, uint8_t* tokenValue0, char* defaultValue);

// The folders plug-in libraries load from, in order, each a full path ending in '/': the folder of the
// running program, then the project's own plug-in folder (<libdir>/corvalin/plugins).
std::vector<std::string> ExternalPlugInFolders();
// The plug-in library of a name: the regular file "<name>.so" in the first of ExternalPlugInFolders that
// holds it, never through the loader's own search path. An empty name, or one holding a path separator
// or "..", loads nothing. Event calls keep their libraries loaded; UnloadExternalPlugIns releases them,
// and is called only when no engine operation runs (at the program's end). Any thread may load.
void* LoadExternalPlugIn(const char* name);
void UnloadExternalPlugIns();
// The export of a library: "_<name>" first, then "<name>"; null when neither exists.
void* FindExternalExport(void* library, const char* name);

}  // namespace corvalin
