// The run of a BBP digit extraction: frac(16^N * Pi) to the session's
// precision, as the signed sum of the formula's term families, each summed
// on worker threads; the requested digits are shown in green, the guard
// digits in red.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "stress/bbp/bbp_summer.h"
#include "stress/bbp/bbp_term_sum.h"

namespace kvp {

struct BBPSession;

// One family of the formula and whether its sum is added or subtracted.
struct BbpFamily {
    BBPv2::Term term;
    bool add = true;
};

// The families of the 4-term and the 7-term formula at hexadecimal offset N.
std::vector<BbpFamily> bbp_4term_families(uint64_t hex_offset);
std::vector<BbpFamily> bbp_7term_families(uint64_t hex_offset);

// The 4-term formula when the session's formula is 0, the 7-term one when it
// is 1. A run in which a summation printed a coefficient warning shows no
// digit as correct and raises AlgorithmFailedException after the digits.
void run_bbp(const BBPSession& session);

void run_bbp_formula(const BbpModeFlags& modes, const std::vector<BbpFamily>& families, uint64_t hex_offset,
                     uint64_t digits, uint64_t terms, uint64_t words, uint64_t threads, bool pin_threads);

// The keys of the colours; without colours, which digits are the requested
// ones (`digits`, 0: none can be trusted) in words.
void print_bbp_legend(uint64_t digits);
// The header with 16^-(N+1), then the text in rows of eight groups of eight
// digits, the first `digits` in green and the rest in red.
void print_bbp_digits(uint64_t hex_offset, std::string_view text, uint64_t digits);

}  // namespace kvp
