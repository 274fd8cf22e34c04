/*
 * Stands in for the console backend: written bytes collect in output_, and reads take lines from
 * input_ at input_pos_. One mutex guards the text, the position and the end flag, so each write is
 * appended whole. The constructor installs the object and the destructor puts the earlier backend
 * and colour flag back, so nested captures must end in reverse order.
 */
#include "console_capture.h"

#include <utility>

#include "core/console.h"

namespace kvp::test {

// Members are initialised in declaration order, so the mutex and buffers exist before set_backend
// is given this object.
ConsoleCapture::ConsoleCapture(std::string input)
    : input_(std::move(input)),
      previous_(kvp::ConsoleIO::set_backend(this)),
      previous_colors_(kvp::Console::color_enabled) {}

ConsoleCapture::ConsoleCapture(std::string input, bool colors) : ConsoleCapture(std::move(input)) {
    set_colors(colors);
}

ConsoleCapture::~ConsoleCapture() {
    kvp::Console::color_enabled = previous_colors_;
    kvp::ConsoleIO::set_backend(previous_);
}

void ConsoleCapture::set_colors(bool on) { kvp::Console::color_enabled = on; }

void ConsoleCapture::set_input(std::string input) {
    std::lock_guard<std::mutex> lock(mutex_);
    input_ = std::move(input);
    input_pos_ = 0;
    ended_ = false;
}

std::string ConsoleCapture::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
}

std::string ConsoleCapture::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking and emptying happen under one lock, so a write from another thread lands in this
    // result or stays for the next.
    return std::exchange(output_, std::string());
}

void ConsoleCapture::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.clear();
}

void ConsoleCapture::write(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(bytes);
}

void ConsoleCapture::write_wide(std::wstring_view text) {
    // Kept as UTF-8 so that tests compare one kind of text.
    std::string bytes;
    for (wchar_t w : text) {
        auto c = static_cast<uint32_t>(w);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
        } else if (c < 0x800) {
            bytes += static_cast<char>(0xC0 | (c >> 6));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example 0x20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
            bytes += static_cast<char>(0xE0 | (c >> 12));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (c >> 18));
            bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // write takes the lock itself, and the mutex is not recursive, so it must not be held here.
    write(bytes);
}

std::string ConsoleCapture::read_line() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return {};
    size_t end = input_.find('\n', input_pos_);
    std::string line;
    // Text after the last newline is the final line and sets the end flag at once. Input of a,
    // newline, b gives "a", then "b" with the flag set; a trailing newline instead gives one more,
    // empty line that sets it.
    if (end == std::string::npos) {
        line = input_.substr(input_pos_);
        input_pos_ = input_.size();
        ended_ = true;
    } else {
        line = input_.substr(input_pos_, end - input_pos_);
        input_pos_ = end + 1;
    }
    return line;
}

std::wstring ConsoleCapture::read_wide_line() {
    // Only ASCII input is fed through this path in tests.
    std::string line = read_line();
    return std::wstring(line.begin(), line.end());
}

bool ConsoleCapture::input_ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

}  // namespace kvp::test
