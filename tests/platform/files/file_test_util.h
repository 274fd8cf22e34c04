// Shared pieces of the file tests: installing fake system calls for a scope,
// a fake that refuses one kind of call, one that sees a second thread wait
// for a folder's lock, one that stops the process at a rename or removal,
// whole-file helpers, and running a check in a new run of the test program
// (so once-per-run warnings start unprinted).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/console_io.h"
#include "core/fatal.h"
#include "platform/files/file_calls.h"
#include "support/console_capture.h"

namespace kvp::test {

class ScopedFileCalls {
public:
    explicit ScopedFileCalls(FileSystemCalls& calls) : m_previous(set_file_calls(&calls)) {}
    ~ScopedFileCalls() { set_file_calls(m_previous); }
    ScopedFileCalls(const ScopedFileCalls&) = delete;
    ScopedFileCalls& operator=(const ScopedFileCalls&) = delete;

private:
    FileSystemCalls* m_previous;
};

// The system's calls, but no new file can be made whose path begins with one
// of `prefixes`: the "no such entry" that /proc answers for a folder that is
// there.
struct NoNewFilesIn final : FileSystemCalls {
    explicit NoNewFilesIn(std::vector<std::string> prefixes) : prefixes(std::move(prefixes)) {}
    std::vector<std::string> prefixes;

    int open(const char* path, int flags, unsigned mode) override {
        const std::string name(path);
        for (const std::string& prefix : prefixes) {
            if ((flags & O_CREAT) != 0 && name.starts_with(prefix)) {
                errno = ENOENT;
                return -1;
            }
        }
        return FileSystemCalls::open(path, flags, mode);
    }
};

// The system's calls, except that one kind of call fails: the calls of that
// kind whose path contains `path_part` (any path when empty; calls on a
// descriptor always match) fail in turn with the errors of `errors`, then
// succeed again. `pass_first` matching calls go through before that.
struct RefusedCall final : FileSystemCalls {
    enum Kind { open_call, seek_call, fstat_call, ftruncate_call, fsync_call, rename_call, remove_call };
    RefusedCall(Kind kind, std::vector<int> errors, std::string path_part = "", int pass_first = 0)
        : kind(kind), errors(std::move(errors)), path_part(std::move(path_part)), pass_first(pass_first) {}

    Kind kind;
    std::vector<int> errors;
    std::string path_part;
    int pass_first;
    int refused = 0;

    int open(const char* path, int flags, unsigned mode) override {
        return refuses(open_call, path) ? -1 : FileSystemCalls::open(path, flags, mode);
    }
    int64_t seek(int fd, int64_t offset) override {
        return refuses(seek_call, nullptr) ? -1 : FileSystemCalls::seek(fd, offset);
    }
    int fstat(int fd, struct stat* info) override {
        return refuses(fstat_call, nullptr) ? -1 : FileSystemCalls::fstat(fd, info);
    }
    int ftruncate(int fd, int64_t length) override {
        return refuses(ftruncate_call, nullptr) ? -1 : FileSystemCalls::ftruncate(fd, length);
    }
    int fsync(int fd) override { return refuses(fsync_call, nullptr) ? -1 : FileSystemCalls::fsync(fd); }
    int rename(const char* from, const char* to) override {
        return refuses(rename_call, from) ? -1 : FileSystemCalls::rename(from, to);
    }
    int remove(const char* path) override { return refuses(remove_call, path) ? -1 : FileSystemCalls::remove(path); }

private:
    bool refuses(Kind call, const char* path) {
        if (call != kind || static_cast<size_t>(refused) >= errors.size()) return false;
        if (path != nullptr && std::string(path).find(path_part) == std::string::npos) return false;
        if (pass_first > 0) {
            pass_first--;
            return false;
        }
        errno = errors[static_cast<size_t>(refused++)];
        return true;
    }
};

// The system's calls, noting when a thread other than `first` (the one that
// made the object) finds a folder's lock held and is about to wait for it;
// `done` is for the test to set when that thread ends without waiting.
struct LockWaitWatch : FileSystemCalls {
    std::thread::id first = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool other_waits = false;
    bool done = false;
    int flock(int fd, int operation) override {
        const int result = FileSystemCalls::flock(fd, operation);
        const int error = errno;
        if (result != 0 && error == EWOULDBLOCK && std::this_thread::get_id() != first) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                other_waits = true;
            }
            changed.notify_all();
        }
        errno = error;
        return result;
    }
    void mark_done() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
    }
    // Until the other thread waits for the lock, or is done.
    void await_other() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return other_waits || done; });
    }
};

// The system's calls, but the `step`-th rename or removal of a path that
// contains `path_part` raises `signal_number` first, in the file call.
struct SignalAtStep final : FileSystemCalls {
    std::string path_part;
    int left;
    int signal_number;
    SignalAtStep(std::string path_part, int step, int signal_number)
        : path_part(std::move(path_part)), left(step), signal_number(signal_number) {}
    int rename(const char* from, const char* to) override {
        if (reached(from)) ::raise(signal_number);
        return FileSystemCalls::rename(from, to);
    }
    int remove(const char* path) override {
        if (reached(path)) ::raise(signal_number);
        return FileSystemCalls::remove(path);
    }

private:
    bool reached(const char* path) { return std::string(path).find(path_part) != std::string::npos && --left == 0; }
};

inline void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Somebody at the keyboard while the object lives: the console is `console`,
// the pause level lets pauses wait, and `act` runs before each answer (the
// user fixing what the warning was about).
class UserAtKeyboard final : public ConsoleIO::Backend {
public:
    UserAtKeyboard(ConsoleCapture& console, std::function<void()> act)
        : m_console(console), m_act(std::move(act)), m_previous(ConsoleIO::set_backend(this)), m_level(pause_level) {
        pause_level = 0;
    }
    ~UserAtKeyboard() override {
        pause_level = m_level;
        ConsoleIO::set_backend(m_previous);
    }
    UserAtKeyboard(const UserAtKeyboard&) = delete;
    UserAtKeyboard& operator=(const UserAtKeyboard&) = delete;

    void write(std::string_view bytes) override { m_console.write(bytes); }
    void write_wide(std::wstring_view text) override { m_console.write_wide(text); }
    bool output_is_wide() override { return false; }
    bool input_is_wide() override { return false; }
    std::string read_line() override {
        m_act();
        return m_console.read_line();
    }
    std::wstring read_wide_line() override {
        m_act();
        return m_console.read_wide_line();
    }
    bool input_ended() override { return m_console.input_ended(); }

private:
    ConsoleCapture& m_console;
    std::function<void()> m_act;
    ConsoleIO::Backend* m_previous;
    int32_t m_level;
};

inline size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) count++;
    return count;
}

}  // namespace kvp::test

// Runs `check` (a callable returning "" on success, else what went wrong) in a
// new run of the test program: the death-test child is started afresh, so no
// once-only flag of this process carries over.
#define KVP_EXPECT_IN_FRESH_PROCESS(...)                                     \
    EXPECT_EXIT(                                                             \
        {                                                                    \
            std::string kvp_failure = (__VA_ARGS__)();                        \
            std::fputs(kvp_failure.c_str(), stderr);                         \
            std::fflush(stderr);                                             \
            std::_Exit(kvp_failure.empty() ? 0 : 1);                         \
        },                                                                   \
        ::testing::ExitedWithCode(0), "")
