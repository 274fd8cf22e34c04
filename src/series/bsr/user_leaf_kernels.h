// The leaves of the user series: integer polynomials, given by their
// coefficients (constant term first), evaluated exactly at one index into
// signed multi-word results. A value never needs more words than its
// polynomial has coefficients (each Horner step adds at most one word), so
// each result view is checked for that many words, all of them before any
// word is written (BufferTooSmallException with the kernel's name).
#pragma once

#include <cstdint>
#include <vector>

namespace kvp {

// A signed magnitude over a caller's buffer: sign 1 positive, 0 negative or
// zero (a zero keeps the sign of the step that reached it, 0 when it came
// from a zero coefficient).
struct SignedWordsView {
    uint64_t* words = nullptr;
    uint64_t length = 0;
    uint8_t sign = 0;
    uint64_t capacity = 0;
};

using Coefficients = std::vector<int64_t>;

void SeriesHyperdescent_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q, const Coefficients& q,
                              int64_t x);
void SeriesBinaryBBP_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q, const Coefficients& q,
                           int64_t x);
void SeriesHypergeometric_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q,
                                const Coefficients& q, SignedWordsView& R, const Coefficients& r, int64_t x);

}  // namespace kvp
