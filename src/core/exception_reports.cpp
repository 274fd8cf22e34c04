// The console reports of the exception family. Every report shares one frame:
// two red line feeds, a title line with the type name, the body, two line
// feeds, and the colour back at 'w'. Body text uses the blank colour letter,
// so it stays red unless a line picks a colour of its own.
#include <string>

#include "core/console.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/text_format.h"

namespace kvp {

namespace {

// Prints each exception class as a console report and can also return that report as plain text.
// The print methods put their own body between open_report and close_report, with small helpers
// for the function name, the aligned lines and the numbers; UnknownException writes its frame
// itself. For the text form, exception_report_text swaps the console backend for a capturing one,
// runs the same print method and puts the console state back. The current colour is shared state,
// so a body line that sets one affects the lines after it.
constexpr const char* title_default = "Exception Encountered";

void open_report(const char* title, const Exception& e) {
    Console::println_color("\n", 'R');
    Console::print_label_value_line(title, e.get_typename(), ' ');
    Console::println();
}

void close_report() {
    Console::println_color("\n", ' ');
    Console::set_color('w');
}

void colon_line(std::string_view label, std::string_view value) { Console::print_label_value_line(label, value, ' '); }

// The label is cut to width - 1 bytes plus a blank, so the width must suit the longest label of a
// report. "    Convolution Size:" takes 21 bytes: a width of 20 would lose its "e:", which is why
// that report uses 24.
void column_line(size_t width, std::string_view label, std::string_view value) {
    Console::print_labeled_line(width, label, value, ' ');
}

// Unsigned members are shown through the signed formatter on purpose: values
// above 2^63 - 1 come out negative, as everywhere else in the reports.
std::string sep(uint64_t value) { return to_string_int(static_cast<int64_t>(value), 1); }
std::string plain(int64_t value) { return to_string_int(value, 0); }

// An empty name prints nothing, not even the separating blank line.
void function_block(const std::string& function) {
    if (function.empty()) return;
    colon_line("In Function", function);
    Console::println();
}

void default_body(const StringException& e) {
    function_block(e.function);
    Console::println_color(e.message, ' ');
}

// Needs only a function member in T. Unlike function_block it adds no blank line, so the error
// code or path follows directly beneath.
template <class T>
void file_like_head(const T& e) {
    if (!e.function.empty()) column_line(20, "In Function:", e.function);
}

}  // namespace

void StringException::print() const {
    open_report(title_default, *this);
    default_body(*this);
    close_report();
}

void ConvolutionFailedException::print() const {
    open_report(title_default, *this);
    default_body(*this);
    close_report();
}

void StdException::print() const {
    open_report(title_default, *this);
    Console::println_color(text, ' ');
    close_report();
}

// Shows its own type name and a fixed text; the kept payload is not printed, because its layout
// belongs to a class that is not registered here.
void UnknownException::print() const {
    Console::println_color("\n", 'R');
    colon_line(title_default, get_typename());
    Console::println_color("\nException type unknown to this module. Unable to display.\n", ' ');
    Console::set_color('w');
}

void BufferTooSmallException::print() const {
    open_report(title_default, *this);
    Console::println_color("Buffer is too small:", ' ');
    column_line(20, "    Function: ", function);
    column_line(20, "    Buffer Size: ", sep(buffer_size));
    column_line(20, "    Required Size: ", sep(required_size));
    close_report();
}

void ExponentOverflowException::print() const {
    open_report(title_default, *this);
    Console::println_color("Floating-point exponent has exceeded internal limit:", ' ');
    column_line(20, "    Function: ", function);
    column_line(20, "    Value: ", to_string_int(value, 1));
    column_line(20, "    Limit: ", to_string_int(limit, 1));
    close_report();
}

void FarMemoryOutOfBoundsException::print() const {
    open_report(title_default, *this);
    Console::println_color("Out-of-Bounds Access on FarMemory object:", ' ');
    column_line(20, "    Function: ", function);
    column_line(20, "    Object Size: ", sep(object_size));
    column_line(20, "    Access Offset: ", sep(access_offset));
    column_line(20, "    Access Length: ", sep(access_length));
    close_report();
}

void MemoryAllocationFailedException::print() const {
    open_report(title_default, *this);
    function_block(function);
    // Coloured values switch back to 'w': from here on the report is not red.
    Console::print_labeled_line(20, "Allocation Type:", allocation_type, 'Y');
    // Style 3 gives both forms, as in "1,234 (1.21 KiB)".
    Console::print_labeled_line(20, "Allocation Size:", to_string_int(static_cast<int64_t>(allocation_size), 3), 'Y');
    close_report();
}

void ConvolutionTooSmallException::print() const {
    open_report(title_default, *this);
    function_block(function);
    Console::println_color("Limit Exceeded:", ' ');
    if (!message.empty()) column_line(24, "    Message: ", message);
    // Two zeros count as sizes not given. If just one is zero, both lines are still printed.
    if (convolution_size != 0 || requested_size != 0) {
        column_line(24, "    Convolution Size: ", sep(convolution_size));
        column_line(24, "    Requested Size: ", sep(requested_size));
    }
    close_report();
}

void LimitExceededException::print() const {
    open_report(title_default, *this);
    Console::println_color("Limit Exceeded:", ' ');
    if (!function.empty()) {
        column_line(20, "    Function: ", function);
        Console::println();
    }
    if (!message.empty()) Console::println_color(message, ' ');
    Console::println();
    // Zero stands for a limit that is not known, so it is shown as a word rather than as 0.
    if (limit != 0) {
        column_line(20, "    Limit: ", sep(limit));
    } else {
        Console::println_color("    Limit: Unknown", ' ');
    }
    column_line(20, "    Attempted: ", sep(attempted));
    close_report();
}

void SystemException::print() const {
    open_report("System Exception Encountered", *this);
    file_like_head(*this);
    column_line(20, "Error Code: ", plain(error_code));
    Console::println();
    Console::println_color(message, ' ');
    close_report();
}

namespace {
// T must have function, error_code, path and message. The error code is printed even when it is 0,
// whereas FileException leaves a zero code out.
template <class T>
void raid_report(const T& e) {
    open_report("Raid03 Exception Encountered", e);
    file_like_head(e);
    column_line(20, "Error Code: ", plain(e.error_code));
    column_line(20, "Path: ", e.path);
    Console::println();
    Console::println_color(e.message, ' ');
    close_report();
}
}  // namespace

void DiskRaid0::Raid0Exception::print() const { raid_report(*this); }
void R03::Raid03Exception::print() const { raid_report(*this); }

void FileIO::FileException::print() const {
    open_report(title_default, *this);
    file_like_head(*this);
    if (error_code != 0) column_line(20, "Error Code: ", plain(error_code));
    column_line(8, "Path: ", path);
    Console::println();
    Console::println_color(message, ' ');
    close_report();
}

void BSRModularCheckFailedException::print() const {
    open_report(title_default, *this);
    function_block(function);
    Console::println_color(message, ' ');
    Console::println();
    column_line(20, "    a = ", sep(a));
    column_line(20, "    b = ", sep(b));
    // Residues modulo 2^61 - 1, shown fully reduced.
    constexpr uint64_t prime = (uint64_t(1) << 61) - 1;
    for (size_t i = 0; i < hashes.size(); i++) {
        uint64_t r = hashes[i];
        // 2^61 leaves 1 modulo the prime, so the bits from 61 upwards can be added to the low 61
        // bits: 2^61 + 5 becomes 5 + 1 = 6. The sum stays far below 2^63, so the signed cast
        // cannot make it negative.
        uint64_t v = (r & prime) + (r >> 61);
        // The prime and 0 are the same residue; a hash of 2^61 - 1 folds to itself and is shown as
        // 0.
        if (v == prime) v = 0;
        column_line(20, "    hash[" + std::to_string(i) + "] = ", plain(static_cast<int64_t>(v)));
    }
    close_report();
}

namespace {

// Takes what the console prints; reads from the backend it replaced.
struct ReportCapture final : ConsoleIO::Backend {
    explicit ReportCapture(ConsoleIO::Backend& input) : input(input) {}
    void write(std::string_view bytes) override { text.append(bytes); }
    void write_wide(std::wstring_view wide) override {
        // Each wide unit outside ASCII becomes one '?', while narrow writes are kept byte for
        // byte.
        for (wchar_t c : wide) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    bool output_is_wide() override { return false; }
    bool input_is_wide() override { return input.input_is_wide(); }
    std::string read_line() override { return input.read_line(); }
    std::wstring read_wide_line() override { return input.read_wide_line(); }
    bool input_ended() override { return input.input_ended(); }

    ConsoleIO::Backend& input;
    std::string text;
};

}  // namespace

// Runs the virtual print against a temporary backend, so the text matches the console report apart
// from colours, carriage returns and the line feeds at both ends.
std::string exception_report_text(const Exception& e) {
    // Takes the backend in use before the swap. If it referred to itself instead, a read would
    // call itself without end.
    ReportCapture capture(ConsoleIO::backend());
    ConsoleIO::Backend* previous = ConsoleIO::set_backend(&capture);
    const bool colors = Console::color_enabled;
    Console::color_enabled = false;
    try {
        e.print();
    } catch (...) {
        // The capture is a local object, so the old backend must be back before the exception
        // leaves; otherwise the console would keep a pointer to a destroyed object.
        Console::color_enabled = colors;
        ConsoleIO::set_backend(previous);
        throw;
    }
    Console::color_enabled = colors;
    ConsoleIO::set_backend(previous);
    std::string& text = capture.text;
    // Done before trimming, since a '\r' at either end would stop the search for line feeds.
    std::erase(text, '\r');
    const size_t first = text.find_first_not_of('\n');
    // Nothing but line feeds gives an empty string; substr would throw if it started at npos.
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of('\n');
    // For "\n\nA\nB\n\n" first is 2 and last is 4, so 3 bytes remain: "A\nB". Line feeds inside
    // the report are kept.
    return text.substr(first, last - first + 1);
}

}  // namespace kvp
