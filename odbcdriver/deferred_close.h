// Closing files after a statement rather than in it. When a save has replaced a database file, the
// statement's hold still has the old file open, and closing its last descriptor makes the kernel free the
// old file's pages and blocks then and there (about 10 ms for a file of 50 MB), which the statement's
// caller need not wait for. Such holds are handed to CloseLater and closed on a worker thread of the
// driver; the replaced file is no longer the one its path names, so no other writer waits on it.
//
// Threads: CloseLater may be called from any thread. The worker is started on first use and joined when
// the library is unloaded (or the process ends); in a child process made by fork, and when no thread can
// be started, the file is closed at once.
#pragma once

#include <memory>

#include "file_system.h"

namespace corvalin::odbc {

void CloseLater(std::unique_ptr<corvalin::FileLock> hold);

}  // namespace corvalin::odbc
