// How one Save of a database writes its file, and what it reports: the options go with the call (the
// database keeps none of them), and the result carries the cause and the words of a failure
// (DatabaseResult, as Open reports).
#pragma once

#include <memory>
#include <string>

#include "database_result.h"
#include "file_system.h"

namespace corvalin {

class PendingFolderSyncs;   // file_replace.h
class PreparedReplacement;  // file_replace.h

// The defaults are those of Save() without options.
struct SaveOptions {
  // Leave the file written open in the result (SaveResult::savedFile), opened before it took the file's
  // name, so that the caller can tell that very file from one a later writer put in its place.
  bool keepSavedFile = false;
  // Off: leave alone what interrupted saves left beside the file, for a writer of many files in one
  // folder that removes those itself, from one listing of the folder.
  bool removeStaleTemporaries = true;
  // Given a list, the sync of the file's folder is left to it (PendingFolderSyncs): for a writer of many
  // files that syncs each folder once after all its saves there. Null: the save syncs the folder itself.
  PendingFolderSyncs* deferredFolderSyncs = nullptr;
  // Given a place, the new file is written beside the old one but putting it in place (forcing it onto
  // the disk and renaming it) is left to the caller: the prepared replacement goes to *prepared and the
  // old file stays until the caller commits it (PreparedReplacement::Commit); a save that fails leaves
  // nothing there. Null: the file is put in place by the save.
  std::unique_ptr<PreparedReplacement>* prepared = nullptr;
};

// A save's result (database_result.h), with the file written when the options asked to keep it.
struct SaveResult : DatabaseResult {
  // With SaveOptions::keepSavedFile, the file written, still open (null otherwise or on failure).
  std::unique_ptr<ReadableFile> savedFile;
};

}  // namespace corvalin
