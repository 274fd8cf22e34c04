// Runs a function in a forked child that the test leaves running: the parent
// goes on (watching files, starting other runs) and later waits for it or
// ends it with a signal. The child's standard output goes to an unlinked
// temporary file, so a child nobody reads from never blocks on a full pipe,
// and its standard input comes from the given text (then end of input).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>

#include "child_process.h"

namespace kvp::test {

class BackgroundChild {
public:
    // As run_in_child: a body that returns ends the child with 0, an
    // escaping exception with 125.
    explicit BackgroundChild(const std::function<void()>& body, std::string_view input = {});
    // A child still running is killed (SIGKILL) and reaped.
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    pid_t pid() const { return m_pid; }
    // Whether the child is still running; reaps it once it has ended.
    bool running();
    // Sends the signal unless the child has already been reaped.
    void signal(int number);
    // Waits for the end and gives exit code or signal with every byte the
    // child wrote; later calls give the same result.
    const ChildResult& wait();

private:
    void take_status(int status);

    pid_t m_pid = -1;
    int m_output = -1;  // the child's standard output, read after its end
    bool m_reaped = false;
    bool m_read = false;
    ChildResult m_result;
};

}  // namespace kvp::test
