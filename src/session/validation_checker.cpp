#include "session/validation_checker.h"

#include <sys/stat.h>

#include <bit>
#include <cstdint>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "core/unicode.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "platform/files/text_file.h"
#include "session/seed_digests.h"
#include "session/validation_file.h"
#include "session/validation_seal.h"

namespace kvp {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr char16_t kUtf16Mark = u'\xFEFF';
constexpr std::u16string_view kLegacyTag = u"Checksum:   ";
// The release that last read the formats before 1.2.
constexpr std::string_view kLastOldFormatReader = "0.6.5";
// The key of the 1.2 values, apart from both keys of 1.3.
constexpr unsigned char kLegacyKey[64] = {
    0xe7, 0xa2, 0x8e, 0x5b, 0xd1, 0x26, 0x32, 0x08, 0x4b, 0xd3, 0x93, 0x9c, 0x06, 0xbb, 0x1a, 0x32,
    0x50, 0xad, 0xb9, 0xa5, 0x83, 0x3b, 0x13, 0x01, 0x18, 0x7c, 0xe2, 0xf4, 0xe4, 0xef, 0xaf, 0x41,
    0x59, 0x12, 0x08, 0xba, 0x41, 0xef, 0x8d, 0x8c, 0xfb, 0x33, 0x55, 0x06, 0x6e, 0x1b, 0x8d, 0x26,
    0xe5, 0xd0, 0xe1, 0x8f, 0x0d, 0x87, 0xff, 0x38, 0xae, 0xf6, 0x1e, 0x59, 0x53, 0x52, 0x54, 0xbe,
};

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_value_digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

template <class Char>
std::basic_string<Char> tagged_value(std::basic_string_view<Char> text, std::basic_string_view<Char> tag) {
    const size_t at = text.rfind(tag);
    if (at == text.npos) return {};
    size_t i = at + tag.size();
    while (i < text.size() && is_blank(text[i])) i++;
    const size_t start = i;
    while (i < text.size() && is_value_digit(text[i])) i++;
    return std::basic_string<Char>(text.substr(start, i - start));
}

// Up to and including the last line feed followed by "----"; npos without one.
template <class Char>
size_t body_end(std::basic_string_view<Char> text) {
    static constexpr Char mark[] = {Char('\n'), Char('-'), Char('-'), Char('-'), Char('-')};
    const size_t at = text.rfind(std::basic_string_view<Char>(mark, 5));
    return at == text.npos ? at : at + 5;
}

void print_tampered() {
    Console::print_warning("Validation Failed: File is either invalid or has been tampered with.");
}

void print_passed() {
    Console::println_color("Validation Passed!", 'G');
    Console::set_color('w');
}

}  // namespace

std::string read_validation_version(std::string_view text) {
    constexpr std::string_view label = "Validation Version:";
    const size_t at = text.find(label);
    if (at == text.npos) return {};
    size_t i = at + label.size();
    while (i < text.size() && is_blank(static_cast<unsigned char>(text[i]))) i++;
    const size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) >= 32) i++;
    return std::string(text.substr(start, i - start));
}

std::string find_tagged_value(std::string_view text, std::string_view tag) { return tagged_value(text, tag); }

std::u16string find_tagged_value_utf16(std::u16string_view text, std::u16string_view tag) {
    return tagged_value(text, tag);
}

std::string validation_file_path(std::string path) {
    // A file of the very name given is the one meant, whatever it ends in.
    struct stat info;
    if (!path.empty() && file_calls().stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) return path;
    if (path.size() <= 4 || !path.ends_with(".txt")) path += ".txt";
    return path;
}

// ---------------------------------------------------------------------------

bool parse_validation_text(ValidationText& file, std::string text) {
    // A copy saved again without its mark ("UTF-8 without BOM") is the text
    // sealed once the mark is back; a second mark stays and fails.
    if (!text.starts_with(kUtf8Mark)) text.insert(0, kUtf8Mark);
    const size_t end = body_end<char>(text);
    if (end == std::string::npos) return false;
    file.body = text.substr(0, end);
    file.value0 = find_tagged_value(text, "Checksum0: ");
    file.value1 = find_tagged_value(text, "Checksum1: ");
    file.text = std::move(text);
    return true;
}

bool check_integrity(const ValidationText& file) {
    if (file.value0.size() < 128 || file.value1.size() < 128) {
        Console::print_warning("Validation Failed: Invalid Hash");
        return false;
    }
    // The mark is part of what was sealed: a body without it is not the
    // sealed text.
    const std::string_view text = file.text;
    if (!file.body.starts_with(kUtf8Mark) || !text.starts_with(file.body) ||
        text.substr(file.body.size()) != validation_trailer(file.body)) {
        print_tampered();
        return false;
    }
    print_passed();
    return true;
}

bool validate_benchmark_file(std::string text, std::string_view version) {
    Console::print("Validation Format " + std::string(version) + "\n\n");
    ValidationText file;
    if (!parse_validation_text(file, std::move(text))) {
        Console::print_warning("Validation Failed - Invalid File");
        return false;
    }
    return check_integrity(file);
}

// ---------------------------------------------------------------------------

std::string legacy_validation_value(std::u16string_view body, double computation_seconds, double total_seconds) {
    const std::string times =
        word_to_hex(std::bit_cast<uint64_t>(computation_seconds)) + word_to_hex(std::bit_cast<uint64_t>(total_seconds));
    std::string message;
    message.reserve(body.size() * 2 + times.size());
    for (char16_t unit : body) {
        message.push_back(static_cast<char>(unit & 0xFF));
        message.push_back(static_cast<char>(unit >> 8));
    }
    message += times;
    const std::string_view key(reinterpret_cast<const char*>(kLegacyKey), sizeof kLegacyKey);
    return times + hmac_sha512_hex(key, message);
}

bool LegacyValidationFile::parse(std::u16string text) {
    // As a 1.3 text: without its mark it is the text sealed once it is back.
    if (text.empty() || text[0] != kUtf16Mark) text.insert(text.begin(), kUtf16Mark);
    const size_t end = body_end<char16_t>(text);
    if (end == std::u16string::npos) return false;
    m_body = text.substr(0, end);
    m_value = utf16_to_utf8(find_tagged_value_utf16(text, kLegacyTag));
    m_text = std::move(text);
    return true;
}

bool LegacyValidationFile::check_integrity() const {
    if (m_value.size() < 64) {
        Console::print_warning("Validation Failed: Invalid Hash");
        return false;
    }
    const double computation = std::bit_cast<double>(hex_to_word(m_value.data()));
    const double total = std::bit_cast<double>(hex_to_word(m_value.data() + 16));
    const std::string expected = legacy_validation_value(m_body, computation, total);
    Console::println();
    const std::u16string sealed = m_body + u"\r\n\r\n" + std::u16string(kLegacyTag) + utf8_to_utf16(expected) + u"\r\n";
    if (m_body.empty() || m_body[0] != kUtf16Mark || m_value != expected || m_text != sealed) {
        print_tampered();
        return false;
    }
    print_passed();
    Console::println_color("", 'w');
    Console::print_labeled(20, "Computation Time: ", to_string_fixed(6, computation), 'Y');
    Console::println();
    Console::print_labeled(20, "Total Time:", to_string_fixed(6, total), 'Y');
    Console::println();
    Console::println();
    return true;
}

bool parse_legacy_validation_text(LegacyValidationFile& file, std::string_view text) {
    return file.parse(utf8_to_utf16(text));
}

bool validate_benchmark_file_v12(std::string_view text) {
    Console::print("Validation Format 1.2\n\n");
    LegacyValidationFile file;
    if (!parse_legacy_validation_text(file, text)) {
        Console::print_warning("Validation Failed - Invalid File");
        return false;
    }
    return file.check_integrity();
}

// ---------------------------------------------------------------------------

namespace {

// The mark is kept: it belongs to the sealed bytes, and a UTF-16 copy gives
// it back as U+FEFF. A file that cannot be opened is named with the reason,
// once asking again is over (a path of the command line is not asked again).
TextFileReader open_validation_file(const std::string& path, bool retry) {
    try {
        return TextFileReader(path, false, retry);
    } catch (const FileIO::FileException& e) {
        // A refusal without an errno (a device, a FIFO) is said in the same
        // words; its own text is the last resort, one sentence ending once.
        std::string reason = e.error_code != 0 ? path_error_words(e.error_code) : file_problem(path);
        if (reason.empty()) reason = e.message;
        if (!reason.ends_with('.')) reason += '.';
        throw_invalid_parameters("", "The validation file \"" + path + "\" cannot be opened: " + reason);
    }
}

constexpr const char* kValidationFileForm =
    "A validation file is the \"<constant> - <date>-<time>.txt\" a computation writes beside its digits.";

// A folder is no validation file, and the name with ".txt" after it names
// none either: say so, rather than that "<folder>.txt" does not exist.
void refuse_folder(const std::string& given, const std::string& path) {
    struct stat info;
    if (given.empty() || file_calls().stat(given.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    if (file_calls().stat(path.c_str(), &info) == 0) return;
    throw_invalid_parameters("", "The validation file \"" + given + "\" cannot be opened: it is a folder.\n" +
                                     kValidationFileForm);
}

}  // namespace

bool run_benchmark_validator(const std::optional<std::string>& given) {
    Console::println_color("Benchmark Validator", 'P');
    Console::println();
    std::string path;
    if (given) {
        path = validation_file_path(*given);
        refuse_folder(*given, path);
        Console::print_label_value_line("Validation File", path, 'T');
    } else {
        Console::println_color("Enter Path of Validation File:", 'w');
        const std::string typed = Console::read_path('T');
        // The empty line of the end of input names no file.
        if (typed.empty()) Console::stop_if_input_ended();
        path = validation_file_path(typed);
        Console::set_color('w');
        refuse_folder(typed, path);
    }
    Console::println();

    TextFileReader reader = open_validation_file(path, !given);
    Console::print_label_value_line("File Format", reader.encoding_name(), 'G');
    Console::println();
    const std::string text = reader.read_utf8();
    const std::string version = read_validation_version(text);

    bool passed = false;
    if (reader.encoding_name() == "UTF-8" && text.find('\0') != std::string::npos) {
        // No validation file holds a zero byte; UTF-16 text without its
        // mark, read as UTF-8, holds one beside every ASCII character.
        Console::print_warning("Validation Failed - Invalid File: it is not UTF-8 text (it holds zero bytes, as "
                               "UTF-16 text without its byte-order mark does).");
        Console::println_color("Save it as UTF-8, or as UTF-16 with its byte-order mark.", 'w');
    } else if (reader.lossy()) {
        // Bytes that are no character of the file's encoding were not read,
        // so the text checked would not be the file.
        Console::print_warning("Validation Failed - Invalid File");
    } else if (version == "1.0" || version == "1.1") {
        Console::print_warning("Validation file versions 1.0 an 1.1 are no longer supported.");
        Console::println_color("To validate this file, please use Kalvenor v" + std::string(kLastOldFormatReader) + ".",
                               'w');
    } else if (version == "1.2") {
        passed = validate_benchmark_file_v12(text);
    } else if (version == validation_format_version || version == validation_relabelled_version) {
        passed = validate_benchmark_file(text, version);
    } else if (text.find("Validation Version:") == std::string::npos) {
        // Without the label the text is no validation file of any version:
        // a digit file, say.
        Console::print_warning("Validation Failed - Not a validation file: it has no \"Validation Version:\" line.");
        Console::println_color(kValidationFileForm, 'w');
    } else {
        Console::print_warning("This validation file version is too new.");
        Console::println_color("Please use a newer version of Kalvenor.", 'w');
    }
    reader.close();
    return passed;
}

}  // namespace kvp
