// For tests of calls that must never block (a FIFO, a device, an open input
// nobody writes to): while the guard lives, a call that blocks after all ends
// the process with SIGALRM, so the test fails instead of hanging the run. The
// bound is far above any normal run; nothing is timed.
#pragma once

#include <unistd.h>

namespace kvp::test {

class HangGuard {
public:
    explicit HangGuard(unsigned seconds = 60) { alarm(seconds); }
    ~HangGuard() { alarm(0); }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;
};

}  // namespace kvp::test
