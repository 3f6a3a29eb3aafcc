// Loading External field plug-ins and calling them: the block of the record events carries every field's
// display text, and what the plug-in changed goes back into the record buffer by field type.
#include "external_fields.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "file_system.h"
#include "file_utils.h"
#include "identity.h"
#include "record_image.h"

// The project's own plug-in folder; the build sets it to the installed library folder.
#ifndef CORVALIN_PLUGIN_DIR
#define CORVALIN_PLUGIN_DIR "/usr/local/lib/corvalin/plugins"
#endif

namespace corvalin {

namespace {

constexpr int kPlugInNameSize = 40;  // the plug-in name's place in the field definition

struct LoadedPlugIn {
  std::string name;
  void* handle;
};

// The libraries loaded so far, shared by every thread; each use of the list holds the lock.
std::mutex g_plugInsMutex;

std::vector<LoadedPlugIn>& LoadedPlugIns() {
  static std::vector<LoadedPlugIn> loaded;
  return loaded;
}

// The plug-in name of a definition, cut at its place's end.
std::string PlugInNameOf(const FieldDefinition& f) {
  char name[kPlugInNameSize + 1] = {};
  std::memcpy(name, f.numberTexts, kPlugInNameSize);
  return name;
}

// Loads "<name>.so" from the first plug-in folder that holds it as a regular file. The loader only ever
// sees a full path, so the loader's own search (LD_LIBRARY_PATH, run paths, the system folders) never
// takes part; a file that is no regular file is never opened.
void* OpenLibrary(const char* name) {
  if (!name || !IsPlainFileName(name)) return nullptr;
  const std::string file = std::string(name) + ".so";
  FileSystem& files = EngineFiles();
  for (const std::string& folder : ExternalPlugInFolders()) {
    const std::string path = folder + file;
    FileInfo info;
    if (files.Stat(path, &info) != 0 || !info.regular) continue;
    if (void* handle = files.LoadLibrary(path, nullptr)) return handle;
  }
  return nullptr;
}

const char* EventExportName(int event) {
  switch (event) {
    case kExternalInitEvent:
      return "INITEXTERNAL";
    case kExternalSaveEvent:
      return "SAVEEXTERNAL";
    case kExternalSelectEvent:
      return "SELECTEXTERNAL";
    default:
      return nullptr;
  }
}

// Copies at most size - 1 bytes of a NUL-terminated text (or of `size` raw bytes) and terminates.
void CopyText(char* to, size_t toSize, const char* from, size_t fromSize) {
  if (toSize == 0) return;
  size_t n = 0;
  while (n + 1 < toSize && n < fromSize && from[n]) {
    to[n] = from[n];
    ++n;
  }
  to[n] = '\0';
}

}  // namespace

std::vector<std::string> ExternalPlugInFolders() {
  std::vector<std::string> folders;
  std::string program = ProgramFolder();
  if (!program.empty()) folders.push_back(std::move(program));
  std::string own = CORVALIN_PLUGIN_DIR;
  if (!own.empty() && own.front() == '/') {
    if (own.back() != '/') own += '/';
    folders.push_back(std::move(own));
  }
  return folders;
}

void* LoadExternalPlugIn(const char* name) {
  if (!name || !IsPlainFileName(name)) return nullptr;
  std::lock_guard<std::mutex> lock(g_plugInsMutex);
  for (const LoadedPlugIn& p : LoadedPlugIns())
    if (p.name == name) return p.handle;
  void* handle = OpenLibrary(name);
  if (handle) LoadedPlugIns().push_back({name, handle});
  return handle;
}

void UnloadExternalPlugIns() {
  std::lock_guard<std::mutex> lock(g_plugInsMutex);
  for (const LoadedPlugIn& p : LoadedPlugIns()) EngineFiles().UnloadLibrary(p.handle);
  LoadedPlugIns().clear();
}

void* FindExternalExport(void* library, const char* name) {
  if (!library || !name) return nullptr;
  std::string underscored = std::string("_") + name;
  FileSystem& files = EngineFiles();
  if (void* f = files.LibrarySymbol(library, underscored.c_str())) return f;
  return files.LibrarySymbol(library, name);
}

int CallExternalFieldPlugIn(int field, int event, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record,
                            uint8_t* buffer) {
  if (!db || !buffer || field < 0 || field >= kFieldCount) return 0;
  if (!layout) layout = db;
  const DbInfoRecord& info = layout->State().info;
  const FieldDefinition& def = info.fields[field];
  const char* exportName = EventExportName(event);
  if (def.type != kFieldExternal || !exportName) return 0;

  void* library = LoadExternalPlugIn(PlugInNameOf(def).c_str());
  if (!library) return 0;
  auto function = reinterpret_cast<ExternalEventFunction>(FindExternalExport(library, exportName));
  if (!function) return 0;

  std::unique_ptr<ExternalFieldBlock> block(
      GuardMemory<ExternalFieldBlock*>(nullptr, [] { return new ExternalFieldBlock(); }));
  if (!block) return 0;
  block->length = def.length;
  block->tokenValue0 = def.plugInByte();
  std::memcpy(block->defaultValue, def.defaultValue, sizeof block->defaultValue);
  block->field = field;
  CopyText(block->databaseName, sizeof block->databaseName, db->GetName(), sizeof(PdbHeader::name));
  std::memcpy(block->databaseName2, block->databaseName, sizeof block->databaseName2);
  for (int j = 0; j < kFieldCount; ++j) {
    block->fieldTypes[j] = info.fields[j].type;
    std::memcpy(block->fieldNames[j], info.fields[j].name, CORVALIN_EXTERNAL_NAME_SIZE);
  }
  block->recordNumber = static_cast<int32_t>(record);

  // One text buffer per field with its display text, and a copy to tell what the plug-in changed.
  const uint32_t size = FullRecordSizeOf(info);
  std::vector<std::unique_ptr<char[]>> texts(kFieldCount), before(kFieldCount);
  std::vector<int> sizes(kFieldCount, 0);
  for (int j = 0; j < kFieldCount; ++j) {
    int textSize = FieldTextBufferSize(j, *layout);
    if (textSize < 0) textSize = 0;
    sizes[j] = textSize;
    size_t allotted = static_cast<size_t>(textSize) + 1;
    if (!GuardMemory(false, [&] {
          texts[j] = std::make_unique<char[]>(allotted);
          before[j] = std::make_unique<char[]>(allotted);
          return true;
        }))
      return 0;
    if (textSize > 0) FormatFieldValue(*db, buffer, j, texts[j].get(), textSize, 0, 1, size);
    std::memcpy(before[j].get(), texts[j].get(), allotted);
    block->texts[j] = texts[j].get();
    block->sizes[j] = textSize;
  }
  block->changed = 0;

  int32_t returned = function(block.get());
  if (returned == 0 || block->changed == 0) return 0;

  for (int j = 0; j < kFieldCount; ++j) {
    char* text = texts[j].get();
    text[sizes[j]] = '\0';  // a plug-in that filled its buffer to the end still ends here
    if (std::strcmp(text, before[j].get()) == 0) continue;
    // The texts of enciphered values are placeholders; a plain value stored there could not be read.
    if (IsFieldEncrypted(buffer, size, j, info)) continue;
    SetFieldFromText(*db, j, text, layout, buffer);
  }
  return 1;
}

int InitExternalField(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer) {
  return CallExternalFieldPlugIn(field, kExternalInitEvent, layout, db, record, buffer);
}

int SaveExternalField(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer) {
  return CallExternalFieldPlugIn(field, kExternalSaveEvent, layout, db, record, buffer);
}

int SelectExternalValue(int field, CorvalinPDB* layout, CorvalinPDB* db, uint32_t record, uint8_t* buffer) {
  return CallExternalFieldPlugIn(field, kExternalSelectEvent, layout, db, record, buffer);
}

int ConfigureExternalFieldPlugIn(int field, const char* plugInName, CorvalinPDB* db, CorvalinPDB* layout,
                                 int32_t* length, uint8_t* tokenValue0, char* defaultValue) {
  char name[kPlugInNameSize + 1] = {};
  if (plugInName) CopyText(name, sizeof name, plugInName, kPlugInNameSize);
  void* library = OpenLibrary(name);
  if (!library) {
    char text[128];
    std::snprintf(text, sizeof text, "Could not locate or open Plug-in: %s to configure External field type",
                  name);
    EngineMessage("Error", text, MessageIcon::Error);
    return 0;
  }
  if (!layout) layout = db;
  std::unique_ptr<ExternalConfigBlock> block(
      GuardMemory<ExternalConfigBlock*>(nullptr, [] { return new ExternalConfigBlock(); }));
  if (block) {
    block->length = length ? *length : 0;
    block->tokenValue0 = tokenValue0 ? *tokenValue0 : 0;
    if (defaultValue) std::memcpy(block->defaultValue, defaultValue, sizeof block->defaultValue);
    block->field = field;
    if (db) CopyText(block->databaseName, sizeof block->databaseName, db->GetName(), sizeof(PdbHeader::name));
    if (layout) {
      for (int j = 0; j < kFieldCount; ++j) {
        block->fieldTypes[j] = layout->State().info.fields[j].type;
        std::memcpy(block->fieldNames[j], layout->State().info.fields[j].name, CORVALIN_EXTERNAL_NAME_SIZE);
      }
    }
    auto function = reinterpret_cast<ExternalConfigFunction>(FindExternalExport(library, "CONFIGEXTERNAL"));
    if (function && function(block.get()) != 0) {
      if (length) *length = block->length;
      if (tokenValue0) *tokenValue0 = block->tokenValue0;
      if (defaultValue) std::memcpy(defaultValue, block->defaultValue, sizeof block->defaultValue);
    }
  }
  EngineFiles().UnloadLibrary(library);
  return 1;
}

}  // namespace corvalin
