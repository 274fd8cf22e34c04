// How often each digit value occurs in a digit stream, and the stream's hash:
// the integer its digits spell in their radix, modulo 2^61-1. Readers fold the
// digits they pass over into a DigitStats while they read; a range read in
// chunks merges their statistics into what one pass gives.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

struct DigitCounts {
    uint8_t radix;
    // Only counts[0] to counts[radix - 1] are reported.
    uint64_t counts[16] = {};

    // A radix outside 2 to 16: InvalidParametersException
    // "DigitCounts::DigitCounts()" "Radix is too large.".
    explicit DigitCounts(uint8_t radix);

    // "{c0,c1,...}" over the radix's digits, no blanks.
    std::string to_string() const;
    DigitCounts& operator+=(const DigitCounts& other);
};

// Adds the digit values of n bytes to the counts. Radix 10 and 16 count
// exact matches of their digit values; any other radix counts byte & 15.
void count_digits_avx2(DigitCounts& counts, const char* digits, uint64_t n);

struct DigitStats {
    uint8_t radix;
    DigitCounts counts;
    // Congruent to the residue, below 2^62; fold before showing or comparing.
    uint64_t hash;

    explicit DigitStats(uint8_t radix, uint64_t hash = 0) : radix(radix), counts(radix), hash(hash) {}

    // Counts and hashes n digit values that follow those fed so far. Radixes
    // other than 10 and 16 leave the record unchanged.
    void feed(const char* digits, uint64_t n);
    // The hash fully reduced, in [0, 2^61 - 1).
    uint64_t reduced_hash() const;
};

// The merge of a request read in chunks: chunk 0 started from the caller's
// hash, the others from 0, and each chunk's hash was multiplied by R^k for
// the k digits after it (scale_chunk_hash). Adds every chunk's counts to the
// caller's and sets the caller's hash to the sum of the chunk hashes.
void scale_chunk_hash(DigitStats& chunk, uint64_t digits_after);
void merge_chunk_stats(DigitStats& caller, const DigitStats* chunks, uint64_t chunk_count);

}  // namespace kvp
