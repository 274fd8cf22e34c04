/*
 * Prints the digit statistics as a header line and rows with matching columns. compute_stats()
 * resets the table, hashes the integer part when the reader has one, and fixes the label width
 * that print_row() reuses. The table's offset and statistics must then advance together, because a
 * row joins the two hashes by the number of digits counted.
 */
#include "digits/stats/digit_stats_table.h"

#include <string>

#include "core/console.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/files/digit_io.h"
#include "digits/text/digit_kernels.h"
#include "numbers/residue.h"

namespace kvp {

namespace {

constexpr uint64_t offset_width = 20;
constexpr uint64_t number_hash_width = 23;

// Takes the string by value because the conversion overwrites the characters with digit values in
// place.
uint64_t top_hash(uint8_t radix, std::string digits) {
    if (radix != 10 && radix != 16) throw_invalid_parameters("top_hash()", "Invalid radix.");
    if (radix == 10) {
        ascii_to_digits_dec(digits.data(), digits.data(), digits.size());
        return residue_canonical(hash_bytes(0, digits.data(), digits.size()));
    }
    ascii_to_digits_hex(digits.data(), digits.data(), digits.size());
    return residue_canonical(hash_bytes_hex(0, digits.data(), digits.size()));
}

}  // namespace

void DigitStatsTable::print_row() const {
    std::string row = pad_right(to_string_commas(current), offset_width);
    // The same condition as in compute_stats(), or the row would not line up with its header. It
    // needs start 0, as the hash must cover all digits after the point.
    if (start == 0 && whole_number) {
        uint64_t whole = top_hash;
        uint64_t shift = radix;
        // Shifts the integer part past the counted digits: with 3 before the point and 1, 4
        // counted, the hash is that of 3 * 10^2 + 14 = 314.
        hash_pow(shift, current);
        residue_mul(whole, shift);
        row += pad_right(std::to_string(residue_canonical(residue_add(residue_fold(whole), residue_fold(stats.hash)))),
                         number_hash_width);
    }
    row += pad_right(std::to_string(stats.reduced_hash()), label_width);
    row += stats.counts.to_string();
    row += '\n';
    Console::print(row);
}

void compute_stats(DigitStatsTable& table, BasicDigitReader& reader, uint64_t start, IntegerPart integer_part) {
    table.radix = reader.radix;
    table.start = start;
    table.current = start;
    table.stats = DigitStats(reader.radix, 0);
    table.whole_number = integer_part == IntegerPart::in_first_digits;
    if (table.whole_number) {
        const std::string first = reader.get_first_digits();
        const size_t point = first.find('.');
        if (point == std::string::npos) throw_invalid_parameters("compute_stats()", "No decimal place found.");
        table.top_hash = top_hash(table.radix, first.substr(0, point));
    } else {
        // The radix is checked all the same.
        table.top_hash = top_hash(table.radix, std::string());
    }

    // Offsets are 0-based inside and shown 1-based, so start 0 reads "Hash(1 - current)".
    const std::string from = std::to_string(start + 1);
    const std::string hash_label = "Hash(" + from + " - current)  ";
    // Long offsets widen the column: start 1000000 makes a label of 25 characters, above the
    // minimum of 21.
    table.label_width = std::max<uint64_t>(21, hash_label.size());
    std::string header = pad_right("Current Offset", offset_width);
    if (start == 0 && table.whole_number) header += pad_right("Hash(start - current)", number_hash_width);
    header += pad_right(hash_label, table.label_width);
    header += "Digit Counts (" + from + " - current)\n";
    // Printed last, so a missing point or a wrong radix raises before any output, though the table
    // has already been changed.
    Console::print(header);
}

}  // namespace kvp
