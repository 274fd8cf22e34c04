/*
 * Runs a body in a forked child with redirected standard streams and turns its wait status into a
 * ChildResult. The child's side leaves through _exit, so it never returns into the caller's code,
 * while the parent collects the output first and the status after it.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/console_io.h"

namespace kvp::test {

void run_child_body(int input_fd, int output_fd, const std::function<void()>& body) {
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    close(input_fd);
    close(output_fd);
    // An end-of-input flag set on the parent's stdin is inherited by fork and could make the
    // child's reads fail at once.
    clearerr(stdin);
    kvp::ConsoleIO::set_backend(nullptr);
    int code = 0;
    try {
        body();
    } catch (...) {
        code = 125;
    }
    // _exit does not flush stdio, so output still buffered would be lost.
    std::fflush(stdout);
    _exit(code);
}

ChildResult run_in_child(const std::function<void()>& body, std::string_view input) {
    ChildResult result;

    // The input goes through an unlinked temporary file so that a large text
    // cannot block the parent while the child fills the output pipe.
    FILE* input_file = std::tmpfile();
    if (input_file == nullptr) std::abort();
    if (!input.empty() && std::fwrite(input.data(), 1, input.size(), input_file) != input.size()) std::abort();
    std::fflush(input_file);
    std::rewind(input_file);

    int out_pipe[2];
    if (pipe(out_pipe) != 0) std::abort();
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        close(out_pipe[0]);
        const int input_fd = dup(fileno(input_file));
        std::fclose(input_file);
        run_child_body(input_fd, out_pipe[1], body);
    }

    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(out_pipe[1]);
    std::fclose(input_file);
    char buffer[4096];
    // Draining comes before waitpid: a child with more output than the pipe holds would block in
    // its write and never end.
    for (;;) {
        ssize_t got = read(out_pipe[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(out_pipe[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) std::abort();
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace kvp::test
