// The exclusive lock of a named lock file, which both the checkpoint's lock
// and the swap folders' locks take: the system drops it when the process
// dies, so a killed run never leaves its folder locked.
#pragma once

#include <string>

namespace kvp {

class FileSystemCalls;

// Locks the file at `path` (made 0600 when missing, never through a link)
// with flock and returns its descriptor; -1 when another process holds it.
// Other failures: FileException naming `function`. A holder before may
// remove the file while we wait for it, and a lock on a removed file guards
// nothing: the file is taken again until the one locked is the one named.
// `calls` open, fstat and close it.
int lock_named_file(const std::string& path, const char* function, FileSystemCalls& calls);

}  // namespace kvp
