#include "platform/files/file_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace kvp {

int FileSystemCalls::open(const char* path, int flags, unsigned mode) { return ::open(path, flags, mode); }
int64_t FileSystemCalls::read(int fd, void* buffer, size_t bytes) { return ::read(fd, buffer, bytes); }
int64_t FileSystemCalls::write(int fd, const void* buffer, size_t bytes) { return ::write(fd, buffer, bytes); }
int64_t FileSystemCalls::seek(int fd, int64_t offset) { return ::lseek64(fd, offset, SEEK_SET); }
int FileSystemCalls::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileSystemCalls::stat(const char* path, struct stat* info) { return ::stat(path, info); }
int FileSystemCalls::lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int FileSystemCalls::list_folder(const char* path, std::vector<std::string>& names) {
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return -1;
    names.clear();
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(folder);
    errno = error;
    return error == 0 ? 0 : -1;
}
int FileSystemCalls::statvfs(const char* path, struct statvfs* info) { return ::statvfs(path, info); }
int FileSystemCalls::fallocate(int fd, int64_t offset, int64_t length) { return ::fallocate(fd, 0, offset, length); }
int FileSystemCalls::ftruncate(int fd, int64_t length) { return ::ftruncate(fd, length); }
int FileSystemCalls::fsync(int fd) { return ::fsync(fd); }
int FileSystemCalls::close(int fd) { return ::close(fd); }
int FileSystemCalls::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileSystemCalls::link(const char* from, const char* to) { return ::link(from, to); }
int FileSystemCalls::remove(const char* path) { return std::remove(path); }
int FileSystemCalls::flock(int fd, int operation) { return ::flock(fd, operation); }

namespace {
FileSystemCalls system_calls;
std::atomic<FileSystemCalls*> installed_calls{&system_calls};
}  // namespace

FileSystemCalls& file_calls() { return *installed_calls.load(std::memory_order_acquire); }

FileSystemCalls* set_file_calls(FileSystemCalls* calls) {
    return installed_calls.exchange(calls ? calls : &system_calls, std::memory_order_acq_rel);
}

}  // namespace kvp
