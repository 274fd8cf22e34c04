// The system calls under the raw files, the folder probe, the opens and
// status of stream files, the free-space check of the folders a run fills,
// the listing of the folders whose leftover staged files are removed, and the
// folder locks of publications. Tests install their own calls to steer
// failures, short transfers, the per-call transfer size and the free space
// without touching a real disk; the program uses the system's.
//
// Every call behaves like its system namesake: -1 with errno set on failure.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvp {

class FileSystemCalls {
public:
    virtual ~FileSystemCalls() = default;

    virtual int open(const char* path, int flags, unsigned mode);
    virtual int64_t read(int fd, void* buffer, size_t bytes);
    virtual int64_t write(int fd, const void* buffer, size_t bytes);
    // lseek64 with SEEK_SET.
    virtual int64_t seek(int fd, int64_t offset);
    // What a stream file's kind and size are taken from.
    virtual int fstat(int fd, struct stat* info);
    // Which file system a folder is on (st_dev), and a file's size.
    virtual int stat(const char* path, struct stat* info);
    // The name itself, a symbolic link not followed.
    virtual int lstat(const char* path, struct stat* info);
    // The names in a folder, "." and ".." left out, in no given order.
    virtual int list_folder(const char* path, std::vector<std::string>& names);
    // The free space of the file system a path is on.
    virtual int statvfs(const char* path, struct statvfs* info);
    // fallocate with mode 0.
    virtual int fallocate(int fd, int64_t offset, int64_t length);
    virtual int ftruncate(int fd, int64_t length);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    // A second name for a file; fails (EEXIST) rather than replace one.
    virtual int link(const char* from, const char* to);
    virtual int remove(const char* path);
    // flock(2): the lock runs that publish into one folder take in turns.
    virtual int flock(int fd, int operation);
};

// The calls in use: the system's unless a test installed others.
FileSystemCalls& file_calls();

// Installs `calls` (nullptr: back to the system's) and returns the previous
// ones. Not for use while files are being worked on from other threads.
FileSystemCalls* set_file_calls(FileSystemCalls* calls);

}  // namespace kvp
