// The digit viewer: an interactive console tool over one text digit file or
// one set of compressed digit files. It shows what the file holds and runs
// one action on it: view a few digits, print digit statistics over a range,
// extract a range into a text file, or compress digits into compressed
// files. Positions typed and shown are 1-based; readers take 0-based offsets.
// A text file of digits only (an extraction from a later digit) opens too:
// its digit 1 is its first character, and its radix is asked when its first
// digits do not tell it.
//
// Every prompt ends the program with exit code 1 at the end of input. A range
// past the end of the digits, which a set without a count learns once it
// reaches its last file, is said so and asked again before anything is made.
// A copy is refused before anything is created when one of its destination
// files is a file it reads from (compared by device and inode).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvp {

class BasicDigitReader;
class BasicDigitWriter;
class Parallelizer;

// Banner, the file (the given path, or the one the prompt reads as
// typed_path takes it), the file's menu. Errors of opening or of an action
// leave as exceptions.
void Menu_DigitViewer(const std::optional<std::string>& path = std::nullopt);
// The mode "digitviewer" (its file word, when given) and the main menu's entry.
void run_digit_viewer(const std::optional<std::string>& path = std::nullopt);

// Option 0: asks a range of at most 100,000 digits and prints it.
void view_range(BasicDigitReader& reader);
// Prints count digit characters of text (stopping at a zero byte) in lines of
// 50 positions, the first at the 0-based offset start.
void print_digit_range(uint64_t start, const char* text, uint64_t count);

namespace DigitViewer {

// The digits between two rows of statistics.
inline constexpr uint64_t super_block_digits = 1000000000;
// The shortest copy into a text file and the fewest digits compressed.
inline constexpr uint64_t min_copy_digits = 1000000;

// One push pool for every action, made on first use, never destroyed.
Parallelizer& parallelizer();

// source_path: the file the reader was opened on, so that an extraction
// refuses to replace it (a set reader knows its own files).
void text_file_menu(BasicDigitReader& reader, const std::string& source_path = {});
// Loops while option 5 adds a search folder (as typed_path takes it).
void compressed_file_menu(BasicDigitReader& reader);

// Option 1.
void stats_menu(BasicDigitReader& reader);
// Prints the statistics of [start, start + count) with one row per
// super_block digits (and one for the rest).
void print_stats(BasicDigitReader& reader, uint64_t start, uint64_t count, uint64_t super_block = super_block_digits);

// "Processing ..." with the 1-based range, and whether it can be read.
void print_range_header(BasicDigitReader& reader, uint64_t start, uint64_t count);

// The block of digits one pass of read_range moves and its I/O buffer: the
// largest block of at most 10^9 digits (halved, rounding up) whose bytes and
// buffer fit into limit bytes; one digit when none does.
struct CopyBlock {
    uint64_t digits;
    uint64_t buffer_bytes;
};
CopyBlock plan_copy_block(BasicDigitReader& reader, BasicDigitWriter& writer, uint64_t count, uint64_t limit);

// Copies digits [start, start + count) of the reader to the writer, the first
// landing at write_position, printing a statistics row per super_block
// digits. The writer is left open.
void read_range(BasicDigitReader& reader, uint64_t start, uint64_t count, BasicDigitWriter& writer,
                uint64_t write_position, uint64_t super_block = super_block_digits);

// Options 2, 3 and 4. The destination file or folder is read as typed_path
// takes it; a folder line that begins with a blank is the working folder.
void extract_menu(BasicDigitReader& reader, const std::string& source_path = {});
void compress_menu(BasicDigitReader& reader, const std::string& source_path = {});
void compress_subset_menu(BasicDigitReader& reader, const std::string& source_path = {});

}  // namespace DigitViewer
}  // namespace kvp
