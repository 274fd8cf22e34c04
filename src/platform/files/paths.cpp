#include "platform/files/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/base_file.h"
#include "platform/files/file_calls.h"

namespace kvp {

bool file_exists(const std::string& path) {
    // O_NONBLOCK: a FIFO without a writer must not hold up the question.
    FileSystemCalls& calls = file_calls();
    const int fd = calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd != -1) {
        calls.close(fd);
        return true;
    }
    const int error = errno;
    if (error == ENOENT) return false;
    throw FileIO::FileException("FileExists()", path, "Unable to open file. errno = " + std::to_string(error));
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) names.emplace_back(entry->d_name);
    closedir(folder);
    return names;
}

bool path_check(const std::string& folder) {
    // A name of this process and call alone: runs probing one folder at once
    // never meet, and a probe left behind by a killed run blocks nothing.
    static std::atomic<uint64_t> counter{0};
    const std::string stem = join_path(folder, "pathcheck-" + std::to_string(::getpid()) + "-");
    // Only a probe this call created is removed: an existing file of that
    // name (or a link planted there) is never emptied or deleted.
    FileSystemCalls& calls = file_calls();
    for (int i = 0; i < 100; i++) {
        const std::string name = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".sf";
        const int fd = calls.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd != -1) {
            calls.close(fd);
            calls.remove(name.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

std::string path_error_words(int error) {
    switch (error) {
        case ENOENT: return "it does not exist";
        case ENOTDIR: return "a part of it is not a folder";
        case EACCES:
        case EPERM: return "permission is denied";
        case EISDIR: return "it is a folder";
        case EROFS: return "it is on a read-only file system";
        case ENOSPC: return "the disk is full";
        case ENAMETOOLONG: return "the name is too long";
        case ELOOP: return "it goes through too many symbolic links";
        default: return "error " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

std::string folder_problem(const std::string& folder) {
    // What path_check accepts is usable however it is written; only a refusal
    // is looked into.
    if (path_check(folder)) return {};
    const int error = errno;
    // Without its closing separators: "file/" is a file given as a folder,
    // not a path through one.
    std::string name = folder;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    struct stat info {};
    if (::stat(name.empty() ? "." : name.c_str(), &info) != 0) return path_error_words(errno);
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    // Every probe name taken: nothing says why.
    if (error == EEXIST) return "it cannot be written";
    // The folder is there: a file system that makes no files in it (as /proc)
    // answers that the new name does not exist.
    if (error == ENOENT) return "it cannot be written: no file can be created in it";
    return "it cannot be written: " + path_error_words(error);
}

std::string file_problem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return path_error_words(errno);
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    // Only regular files are read (open_file): a device or a FIFO gives no
    // end, or waits.
    if (!S_ISREG(info.st_mode)) return "it is not a regular file";
    if (::access(path.c_str(), R_OK) != 0) return path_error_words(errno);
    return {};
}

std::string join_path(const std::string& folder, const std::string& name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    return path;
}

uint64_t probe_file_size(const std::string& path) {
    BaseFile file = open_file(path, false);
    auto readable = [&](uint64_t offset) {
        unsigned char byte;
        return file.seek(offset) && file.read(&byte, 1) == 1;
    };

    uint64_t lo = 1;
    while (readable(lo)) lo *= 2;
    uint64_t hi = lo / 2;
    while (lo - hi > 1) {
        const uint64_t mid = hi + (lo - hi) / 2;
        if (!file.seek(mid) || !readable(mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const uint64_t size = (hi == 0 && !readable(0)) ? 0 : lo;
    file.close(false);
    return size;
}

void rename_file_retry(const std::string& source, const std::string& destination) {
    FileSystemCalls& calls = file_calls();
    for (;;) {
        if (calls.rename(source.c_str(), destination.c_str()) == 0) return;
        calls.remove(destination.c_str());
        if (calls.rename(source.c_str(), destination.c_str()) == 0) return;
        const int error = errno;

        Console::print_warning("Unable to rename file.", true);
        Console::println_color(destination, ' ');
        Console::println();
        Console::println_color("Re-attempting...", ' ');
        if (!Console::pause_by_level('w')) {
            throw FileIO::FileException(error, "rename_file_retry()", source, "Unable to rename file.");
        }
    }
}

namespace {

std::string& program_folder_slot() {
    static std::string folder;
    return folder;
}

}  // namespace

const std::string& program_folder() { return program_folder_slot(); }

void set_program_folder(std::string folder) { program_folder_slot() = std::move(folder); }

}  // namespace kvp
