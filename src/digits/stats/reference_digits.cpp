/*
 * Checks written decimal digits against a table of known ones. The first reference file that opens
 * is parsed line by line into a map ordered by position, and each entry is compared with ten
 * digits read back through the reader. The comparison stops at the first mismatch or at the first
 * entry beyond the digits available, and the signed result tells the caller which it was.
 */
#include "digits/stats/reference_digits.h"

#include <memory>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "digits/files/digit_io.h"
#include "platform/aligned_malloc.h"
#include "platform/files/text_file.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

// Tried in this order; the first file that opens is the one used.
constexpr const char* search_folders[] = {"Binaries/Digits/", "Digits/", "../../Digits/", "../../../Digits/"};

constexpr uint64_t io_buffer_bytes = 8192;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view line, size_t& i) {
    while (i < line.size() && is_blank(line[i])) ++i;
}

// Decimal digits with commas skipped, up to the first other character.
uint64_t read_number(std::string_view line, size_t& i) {
    // "5,845,971,935" gives 5845971935. Without any digit the result is 0 and i stays put or has
    // passed only commas.
    uint64_t value = 0;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ',') continue;
        if (c < '0' || c > '9') break;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

// The ten digits ending at 1-based position p, as one number.
uint64_t digits_ending_at(BasicDigitReader& reader, uint64_t p, char* buffer) {
    char digits[10];
    SequentialParallelizer sequential;
    // The reader counts from 0, so the ten digits ending at 1-based p start at p - 10: p = 10
    // reads places 0 to 9. A p below 10 would wrap around; parse_line keeps such entries out of
    // the map.
    reader.load_digits(digits, nullptr, p - 10, 10, {buffer, io_buffer_bytes}, sequential, 1);
    uint64_t value = 0;
    for (char d : digits) value = value * 10 + uint64_t(d);
    return value;
}

}  // namespace

std::optional<ReferenceDigits> ReferenceDigits::load(const std::string& path) {
    std::string text;
    try {
        TextFileReader file(path, true, false);
        text = file.read_utf8();
    } catch (const FileIO::FileException&) {
        // A file that cannot be opened or read is no error here, which lets the search go on to
        // the next folder.
        return std::nullopt;
    }
    ReferenceDigits map;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // The rest after the last newline is a line too, so a file need not end with one. When
            // it is empty, parse_line adds nothing.
            parse_line(map, std::string_view(text).substr(start));
            break;
        }
        parse_line(map, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    return map;
}

void ReferenceDigits::parse_line(ReferenceDigits& map, std::string_view line) {
    size_t i = 0;
    skip_blanks(line, i);
    const uint64_t position = read_number(line, i);
    // Also drops lines that do not start with a number, which read as 0.
    if (position < 10) return;
    skip_blanks(line, i);
    if (i >= line.size() || line[i] != '|') return;
    ++i;
    skip_blanks(line, i);
    // Whatever follows the second number is ignored, the carriage return of a "\r\n" ending
    // included.
    const uint64_t digits = read_number(line, i);
    if (!map.entries.emplace(position, digits).second) {
        Console::print_warning("Error parsing digit file: Duplicate entries.");
    }
}

int64_t find_reference_digits(BasicDigitReader& reader, uint64_t digits, const std::string& name,
                              const std::string& executable_folder) {
    std::optional<ReferenceDigits> map;
    for (const char* folder : search_folders) {
        map = ReferenceDigits::load(executable_folder + folder + name + ".txt");
        if (map) break;
    }
    if (!map) {
        Console::print("Spot Check", 'w');
        Console::print(": ");
        Console::println_color("Unavailable - Digit file not found.", 'Y');
        return 0;
    }

    Console::print("Spot Check: ");
    std::unique_ptr<void, AlignedBlockRelease> buffer(aligned_malloc(io_buffer_bytes, 4096));
    uint64_t last = 0;
    for (const auto& [p, expected] : map->entries) {
        // The map is in ascending order, so no later entry can fit either.
        if (p > digits) break;
        if (digits_ending_at(reader, p, static_cast<char*>(buffer.get())) != expected) {
            Console::print("Mismatch at ", 'R');
            Console::print(to_string_commas(p));
            Console::println();
            Console::set_color('w');
            return -int64_t(p);
        }
        last = p;
    }
    // Positions start at 10, so 0 can only mean that no entry was compared.
    if (last == 0) {
        Console::println_color("Unavailable - No suitable spot check entry.", 'Y');
    } else {
        Console::print("Good through ", 'G');
        Console::print(to_string_commas(last));
        Console::println();
    }
    Console::set_color('w');
    return int64_t(last);
}

}  // namespace kvp
