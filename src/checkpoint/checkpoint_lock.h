// The lock of the working folder's checkpoint. Two computations in one
// folder would write and delete each other's checkpoint file, and a start
// that resumed a checkpoint still being written would run the same
// computation twice, so a swap run and the resume hold this lock from
// before the checkpoint file is first read or written to the end of the
// run. The lock is the file "Kalvenor Checkpoint File.lock" beside the
// checkpoint, locked exclusively (the system drops the lock when the
// process dies, however it dies) and removed when the last holder in the
// process lets go. Holders within one process share the lock.
#pragma once

#include <memory>
#include <string>

namespace kvp {

class CheckpointLock {
public:
    CheckpointLock(const CheckpointLock&) = delete;
    CheckpointLock& operator=(const CheckpointLock&) = delete;
    ~CheckpointLock();

    // Takes the lock. Held by another process: InvalidParametersException
    // ("", "Kalvenor Checkpoint File.txt is in use by another
    // computation."); a lock file that cannot be made or locked:
    // FileException.
    static std::shared_ptr<CheckpointLock> acquire();
    // As acquire, but null when another process holds the lock.
    static std::shared_ptr<CheckpointLock> try_acquire();

    static constexpr const char* file_name = "Kalvenor Checkpoint File.lock";

private:
    CheckpointLock(int descriptor, int process) : m_descriptor(descriptor), m_process(process) {}

    int m_descriptor;
    // A forked child inherits the record of its parent's lock, not the lock.
    int m_process;
};

}  // namespace kvp
