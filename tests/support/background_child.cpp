/*
 * Forks a child whose standard input and output are unlinked temporary files, and keeps its pid
 * and output descriptor for later calls. Both running and wait collect the exit status through
 * take_status, which sets m_reaped so that later calls leave the pid alone. The output is read
 * back once, in wait, after the child has ended.
 */
#include "background_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>


namespace kvp::test {

namespace {

// An unlinked temporary file holding `text`, positioned at its start.
int text_file(std::string_view text) {
    FILE* file = std::tmpfile();
    if (file == nullptr) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::fflush(file);
    // The duplicate keeps the unlinked file alive after fclose. It shares the file offset, which
    // the write left at the end, hence the lseek.
    int fd = dup(fileno(file));
    std::fclose(file);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
    return fd;
}

}  // namespace

BackgroundChild::BackgroundChild(const std::function<void()>& body, std::string_view input) {
    const int input_fd = text_file(input);
    m_output = text_file({});
    // Text still buffered here would be copied by fork and could be printed by the child as well.
    std::fflush(stdout);
    std::fflush(stderr);

    m_pid = fork();
    if (m_pid < 0) std::abort();
    if (m_pid == 0) run_child_body(input_fd, m_output, body);
    close(input_fd);
}

BackgroundChild::~BackgroundChild() {
    if (!m_reaped && m_pid > 0) {
        kill(m_pid, SIGKILL);
        wait();
    }
    if (m_output >= 0) close(m_output);
}

void BackgroundChild::take_status(int status) {
    m_reaped = true;
    if (WIFEXITED(status)) {
        m_result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        m_result.term_signal = WTERMSIG(status);
    }
}

bool BackgroundChild::running() {
    if (m_reaped) return false;
    int status = 0;
    pid_t got = waitpid(m_pid, &status, WNOHANG);
    if (got == 0) return true;
    if (got == m_pid) take_status(status);
    // No status was collected, so the result keeps its defaults, exit code -1 and signal 0.
    if (got < 0 && errno != EINTR) m_reaped = true;
    return !m_reaped;
}

void BackgroundChild::signal(int number) {
    if (!m_reaped) kill(m_pid, number);
}

const ChildResult& BackgroundChild::wait() {
    while (!m_reaped) {
        int status = 0;
        pid_t got = waitpid(m_pid, &status, 0);
        if (got == m_pid) {
            take_status(status);
        } else if (got < 0 && errno != EINTR) {
            std::abort();
        }
    }
    if (!m_read) {
        m_read = true;
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            // The child's writes moved the offset this descriptor shares, so each read names its
            // own position, starting at 0.
            ssize_t got = pread(m_output, buffer, sizeof buffer, at);
            if (got > 0) {
                m_result.output.append(buffer, static_cast<size_t>(got));
                at += got;
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    return m_result;
}

}  // namespace kvp::test
