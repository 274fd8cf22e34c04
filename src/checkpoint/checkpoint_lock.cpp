#include "checkpoint/checkpoint_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "checkpoint/checkpoint_file.h"
#include "core/raise.h"
#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

namespace {

std::mutex& lock_guard_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Weak, so that the last holder in the process frees the lock.
std::weak_ptr<CheckpointLock>& held_lock() {
    static std::weak_ptr<CheckpointLock> held;
    return held;
}

}  // namespace

CheckpointLock::~CheckpointLock() {
    if (m_process != ::getpid()) return;
    // Removed while still locked: a process waiting for it finds the file
    // gone and makes a new one.
    file_calls().remove(file_name);
    file_calls().close(m_descriptor);
}

std::shared_ptr<CheckpointLock> CheckpointLock::try_acquire() {
    std::lock_guard<std::mutex> guard(lock_guard_mutex());
    if (std::shared_ptr<CheckpointLock> held = held_lock().lock()) {
        if (held->m_process == ::getpid()) return held;
    }
    for (;;) {
        const int fd = file_calls().open(file_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) FileIO::throw_path_error(errno, "CheckpointLock::acquire()", file_name, "Unable to create file.");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            file_calls().close(fd);
            if (error == EWOULDBLOCK) return nullptr;
            FileIO::throw_path_error(error, "CheckpointLock::acquire()", file_name, "Unable to lock file.");
        }
        // The holder before may have removed the file between our open and
        // our lock: then the lock guards nothing, so take the new file.
        struct stat opened {};
        struct stat named {};
        if (file_calls().fstat(fd, &opened) == 0 && ::stat(file_name, &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            std::shared_ptr<CheckpointLock> lock(new CheckpointLock(fd, ::getpid()));
            held_lock() = lock;
            return lock;
        }
        file_calls().close(fd);
    }
}

std::shared_ptr<CheckpointLock> CheckpointLock::acquire() {
    std::shared_ptr<CheckpointLock> lock = try_acquire();
    if (!lock) throw_invalid_parameters("", std::string(checkpoint_file_name) + " is in use by another computation.");
    return lock;
}

}  // namespace kvp
