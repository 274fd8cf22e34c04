/*
 * Carries console text between the program and stdin and stdout, or a backend installed in their
 * place. backend() loads one atomic pointer on each call, null standing for the stdio instance, so
 * a change by set_backend counts from the next lookup. The installed object is only pointed to and
 * must outlive its use.
 */
#include "core/console_io.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace kvp::ConsoleIO {

namespace {

class StdioBackend final : public Backend {
public:
    void write(std::string_view bytes) override {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    }

    void write_wide(std::wstring_view text) override {
        for (wchar_t c : text) std::fputwc(c, stdout);
        std::fflush(stdout);
    }

    // Mode 0 only queries; a stream with no orientation yet gives 0 and counts as not wide.
    bool output_is_wide() override { return std::fwide(stdout, 0) > 0; }
    bool input_is_wide() override { return std::fwide(stdin, 0) > 0; }

    std::string read_line() override {
        std::string line;
        if (input_ended()) return line;
        for (;;) {
            // An int keeps EOF apart from the byte 0xFF. Text before an end without a line feed is
            // still returned.
            int c = std::getc(stdin);
            if (c == EOF || c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        return line;
    }

    std::wstring read_wide_line() override {
        std::wstring line;
        if (input_ended()) return line;
        for (;;) {
            wint_t c = std::getwc(stdin);
            if (c == WEOF || c == L'\n') break;
            line.push_back(static_cast<wchar_t>(c));
        }
        return line;
    }

    // The stream's own state, so clearerr(stdin) starts afresh. A read or
    // decoding error ends the input too: no answer can come after it.
    bool input_ended() override { return std::feof(stdin) != 0 || std::ferror(stdin) != 0; }
};

std::atomic<Backend*> current{nullptr};

}  // namespace

Backend& stdio_backend() {
    static StdioBackend instance;
    return instance;
}

Backend& backend() {
    Backend* installed = current.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : stdio_backend();
}

Backend* set_backend(Backend* backend) {
    Backend* previous = current.exchange(backend, std::memory_order_acq_rel);
    // Never null, so a caller can pass the result back to restore the earlier backend.
    return previous != nullptr ? previous : &stdio_backend();
}

}  // namespace kvp::ConsoleIO
