// Where console bytes go and where console input comes from. Every console
// write and read of the program passes through the installed backend, so
// tests can capture output and feed input without touching the real streams.
#pragma once

#include <string>
#include <string_view>

namespace kvp::ConsoleIO {

struct Backend {
    virtual ~Backend() = default;

    // Writes and flushes; failures are ignored.
    virtual void write(std::string_view bytes) = 0;
    virtual void write_wide(std::wstring_view text) = 0;

    // Orientation that the output/input stream already has; never set here.
    virtual bool output_is_wide() = 0;
    virtual bool input_is_wide() = 0;

    // One line without its line feed. At the end of input the line ends
    // there; once the input has ended every later read gives an empty line.
    virtual std::string read_line() = 0;
    virtual std::wstring read_wide_line() = 0;

    // True once a read has met the end of input.
    virtual bool input_ended() = 0;
};

// The C library's standard streams.
Backend& stdio_backend();

// The backend in use (the stdio one unless another is installed).
Backend& backend();

// Installs a backend (nullptr: back to stdio) and returns the previous one.
Backend* set_backend(Backend* backend);

}  // namespace kvp::ConsoleIO
