#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/console.h"
#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

int lock_named_file(const std::string& path, const char* function, FileSystemCalls& calls) {
    for (;;) {
        const int fd = calls.open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) FileIO::throw_create_error(errno, function, path, "Unable to create file.");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            calls.close(fd);
            if (error == EWOULDBLOCK) return -1;
            FileIO::throw_path_error(error, function, path, "Unable to lock file.");
        }
        struct stat opened {};
        struct stat named {};
        if (calls.fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            return fd;
        }
        calls.close(fd);
    }
}

FolderLock::FolderLock(const std::string& folder) {
    FileSystemCalls& calls = file_calls();
    const std::string shown = folder.empty() ? std::string("./") : folder;
    const int fd = calls.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    int result = calls.flock(fd, LOCK_EX | LOCK_NB);
    if (result != 0 && errno == EWOULDBLOCK) {
        Console::println_color("Waiting for another run to finish publishing into: " + shown, 'Y');
        Console::set_color('w');
        do {
            result = calls.flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
    }
    if (result != 0) {
        warn_folder_lock_failed(shown);
        calls.close(fd);
        return;
    }
    m_descriptor = fd;
}

FolderLock::~FolderLock() {
    // Closing the descriptor drops the lock.
    if (m_descriptor >= 0) file_calls().close(m_descriptor);
}

}  // namespace kvp
