// Captures every console byte (colour escapes included) for the lifetime of
// the object and feeds console input from a string. The previous backend and
// colour flag are restored on destruction.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "core/console_io.h"

namespace kvp::test {

class ConsoleCapture final : public kvp::ConsoleIO::Backend {
public:
    // `input` is what the console reads; at its end reads see end of input.
    explicit ConsoleCapture(std::string input = {});
    // Also turns colours on or off for this scope.
    ConsoleCapture(std::string input, bool colors);
    ~ConsoleCapture() override;

    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // Turns colours on or off until destruction (or the next call).
    void set_colors(bool on);
    // Replaces the input not yet read and clears the end-of-input state.
    void set_input(std::string input);

    // Everything written so far.
    std::string output() const;
    // Everything written so far; the capture starts empty again.
    std::string take();
    void clear();

    void write(std::string_view bytes) override;
    void write_wide(std::wstring_view text) override;
    bool output_is_wide() override { return false; }
    bool input_is_wide() override { return false; }
    std::string read_line() override;
    std::wstring read_wide_line() override;
    bool input_ended() override;

private:
    mutable std::mutex mutex_;
    std::string output_;
    std::string input_;
    size_t input_pos_ = 0;
    bool ended_ = false;
    kvp::ConsoleIO::Backend* previous_;
    bool previous_colors_;
};

}  // namespace kvp::test
