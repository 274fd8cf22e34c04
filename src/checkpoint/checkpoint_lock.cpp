#include "checkpoint/checkpoint_lock.h"

#include <unistd.h>

#include <mutex>

#include "checkpoint/checkpoint_file.h"
#include "core/raise.h"
#include "platform/files/file_calls.h"
#include "platform/files/file_lock.h"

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
    const int fd = lock_named_file(file_name, "CheckpointLock::acquire()", file_calls());
    if (fd < 0) return nullptr;
    std::shared_ptr<CheckpointLock> lock(new CheckpointLock(fd, ::getpid()));
    held_lock() = lock;
    return lock;
}

std::shared_ptr<CheckpointLock> CheckpointLock::acquire() {
    std::shared_ptr<CheckpointLock> lock = try_acquire();
    if (!lock) throw_invalid_parameters("", std::string(checkpoint_file_name) + " is in use by another computation.");
    return lock;
}

}  // namespace kvp
