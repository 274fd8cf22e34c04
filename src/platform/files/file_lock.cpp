#include "platform/files/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

int lock_named_file(const std::string& path, const char* function, FileSystemCalls& calls) {
    for (;;) {
        const int fd = calls.open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) FileIO::throw_path_error(errno, function, path, "Unable to create file.");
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

}  // namespace kvp
