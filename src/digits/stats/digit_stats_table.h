// The digit viewer's running statistics: offset reached, hashes and counts
// of the digits counted from a start offset, printed as table rows.
#pragma once

#include <cstdint>

#include "digits/files/digit_stats.h"

namespace kvp {

class BasicDigitReader;

struct DigitStatsTable {
    uint8_t radix = 10;
    uint64_t start = 0;    // first digit counted, 0-based
    uint64_t current = 0;  // start + digits counted so far
    uint64_t label_width = 21;
    uint64_t top_hash = 0;  // of the digits before the radix point
    bool whole_number = true;  // the integer part is known
    DigitStats stats{10};

    // One row: the offset reached, the hash of the whole number up to it
    // (start 0 of a known integer part only), the hash and the counts from
    // start; colour unchanged.
    void print_row() const;
};

// What a reader holds before its digits.
enum class IntegerPart {
    in_first_digits,  // its first digits, up to their "."
    none,             // digits only: no column of the whole number
};

// Starts the table at the 0-based offset `start` of the reader and prints
// its header line. First digits without a "." where they should hold the
// integer part: InvalidParametersException "compute_stats()" "No decimal
// place found."; a radix other than 10 or 16: "top_hash()" "Invalid radix.".
void compute_stats(DigitStatsTable& table, BasicDigitReader& reader, uint64_t start,
                   IntegerPart integer_part = IntegerPart::in_first_digits);

}  // namespace kvp
