// The exclusive lock of a named lock file, which both the checkpoint's lock
// and the swap folders' locks take, and that of a folder itself, which runs
// publishing into it take: the system drops either when the process dies, so
// a killed run never leaves its folder locked.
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

// Holds the folder's own flock (no file is made in it) while it lives, so
// that runs publishing files into one folder, or finishing what ended runs
// left half published there, take turns; two holders in one process wait for each other
// too. A hold by another is waited for, said once on the console. A folder
// that cannot be opened is not locked (what needs it fails on its own), and
// one whose file system cannot lock it is not locked, warned of once a run.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_descriptor = -1;
};

}  // namespace kvp
