// Runs a function in a forked child, for paths that end the process. The
// child's standard output goes to a pipe and its standard input comes from
// the given text (then end of input); the console uses the real stdio path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvp::test {

struct ChildResult {
    int exit_code = -1;    // -1 when the child was ended by a signal
    int term_signal = 0;   // the signal that ended it, else 0
    std::string output;    // every byte the child wrote to standard output
};

// A body that returns normally ends the child with exit code 0 (without
// running exit handlers); an escaping exception ends it with 125.
ChildResult run_in_child(const std::function<void()>& body, std::string_view input = {});

// The child's side of a fork: standard input from `input_fd`, standard
// output to `output_fd` (both closed after), the console on the real stdio
// path, then the body as above.
[[noreturn]] void run_child_body(int input_fd, int output_fd, const std::function<void()>& body);

}  // namespace kvp::test
