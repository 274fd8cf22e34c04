// Shared pieces of the file tests: installing fake system calls for a scope,
// whole-file helpers, and running a check in a new run of the test program
// (so once-per-run warnings start unprinted).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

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
