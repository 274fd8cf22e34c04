// A child process that holds the checkpoint lock of the working folder for
// as long as the object lives, for the tests of what others then do.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "checkpoint/checkpoint_lock.h"

namespace kvp::test {

class LockHolder {
public:
    LockHolder() {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0) std::abort();
        m_pid = ::fork();
        if (m_pid < 0) std::abort();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_release[1]);
            auto lock = CheckpointLock::acquire();
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) _exit(2);
            char ignored;
            while (::read(m_release[0], &ignored, 1) > 0) {
            }
            lock.reset();
            _exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1) std::abort();
        ::close(ready[0]);
    }
    ~LockHolder() {
        ::close(m_release[1]);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
};

}  // namespace kvp::test
