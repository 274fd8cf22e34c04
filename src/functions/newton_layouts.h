// Scratch layouts of the Newton functions (reciprocal, division, inverse
// square roots, n-th roots, powers, AGM, log by the AGM).
//
// Each function runs on a workspace its caller cuts from one pre-allocated
// buffer, so before anything is allocated a planner fills a plain record from
// the target precision n (words) and the task count: the word counts of the
// buffers the function cuts and the bytes of product scratch it needs at
// every level of its recursion. The function checks its call against the
// record; the memory planners of constants, formulas and radix conversion add
// up its final figures.
//
// In-memory layouts mostly end in three figures:
//   result_words  - capacity the output buffer must have (words),
//   temp_words    - words of buffers cut from the word workspace,
//   scratch_bytes - bytes of product scratch.
// Swap-mode layouts end in `ram` (ordinary memory, bytes) and `far` (far
// memory at the worst moment, bytes). Swap-mode functions compute their first
// 100 words in memory, so every `ram` starts from an in-memory kernel total.
//
// Records are filled field by field in declaration order; a planner that
// raises (a length past the last table row) leaves its record partly filled.
// All figures are unsigned 64-bit; word counts are in words of W.
#pragma once

#include <cstdint>

#include "core/sizes.h"
#include "multiply/product_memory.h"

namespace kvp {

// Word-size constants and roundings shared by the layouts.
template <typename W>
struct LayoutUnits {
    static constexpr uint64_t word_bytes = sizeof(W);           // 4 or 8
    static constexpr uint64_t line_words = 64 / sizeof(W);      // words per 64 bytes
    static constexpr uint64_t words_128 = 128 / sizeof(W);      // words per 128 bytes
    // x words rounded up to whole 64-byte lines.
    static constexpr uint64_t round_words(uint64_t x) { return (x + line_words - 1) / line_words * line_words; }
};

// ---- kernel levels (the first Newton level, at e = min(n, 10) words) ----

template <typename W>
struct InvsqrtKernelLayout {
    uint64_t result_words = 0;   // e + 4
    uint64_t temp_words = 0;     // e + 7, whole lines
    uint64_t scratch_bytes = 0;  // product of e + 8 words, one task
};

template <typename W>
struct ReciprocalKernelLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    uint64_t result_words = 0;   // e + 3
    uint64_t temp_words = 0;     // e + 6, whole lines
    uint64_t scratch_bytes = 0;  // product of e + 8 words
};

// ---- in-memory layouts ----

// Inverse square root of a word (plan_newton_memory) or of a float
// (plan_newton_memory_ext, whose full-precision product is longer).
template <typename W>
struct InvsqrtLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    InvsqrtKernelLayout<W> kernel;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;

    uint64_t scratch_total() const;  // scratch_bytes + W * temp_words
    uint64_t total() const;          // also the result buffer, in whole lines
};

// AGM(a, b).
template <typename W>
struct AgmLayout {
    uint64_t p = 0;
    InvsqrtLayout<W> invsqrt;    // float inverse square root at n + 2
    uint64_t result_words = 0;   // max(n + 5, its result words)
    uint64_t scratch_bytes = 0;  // includes W * tail_words
    uint64_t tail_words = 0;     // n + 4, whole lines

    uint64_t total() const;  // scratch_bytes + two result buffers in whole lines
};

// AGM(1, x). The first record is carried for the run only.
template <typename W>
struct Agm1Layout {
    InvsqrtLayout<W> invsqrt;  // at n + 2
    AgmLayout<W> agm;          // at n
    uint64_t result_lines = 0;  // agm result words, whole lines
    uint64_t bytes = 0;         // agm scratch_bytes + W * result_lines
};

// Reciprocal (plan_newton_memory_b).
template <typename W>
struct ReciprocalLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    ReciprocalKernelLayout<W> kernel;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;

    uint64_t total() const;
};

// Division (plan_newton_memory_full): a reciprocal at m = floor(n/2) + 1,
// then full-precision products that share one operand's spectrum.
template <typename W>
struct DivisionLayout {
    uint64_t p = 0;
    uint64_t m = 0;
    uint64_t tds = 0;
    ReciprocalLayout<W> reciprocal;  // at m
    uint64_t spectrum_bytes = 0;     // of the table's multiplier for n + 9 words
    uint64_t work_bytes = 0;         // of the same multiplier
    uint64_t a_words = 0;
    uint64_t b1_words = 0;
    uint64_t b2_words = 0;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;  // not rounded

    uint64_t scratch_total() const;
    uint64_t total() const;
};

// Power of a machine word with a non-negative exponent.
template <typename W>
struct WordPowerLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    uint64_t result_words = 0;  // n + 4
    uint64_t scratch_bytes = 0;

    static constexpr uint64_t result_words_for(uint64_t n) { return n + 4; }
};

// A word power and a reciprocal at the same precision (plan_newton_memory_pair).
template <typename W>
struct PowerPairLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    WordPowerLayout<W> power;
    ReciprocalLayout<W> reciprocal;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;
};

// Powers of a float argument by repeated squaring.
template <typename W>
struct SquarePowerLayout {
    uint64_t p = 0;
    uint64_t tds = 0;
    uint64_t result_words = 0;  // n + 4
    uint64_t scratch_bytes = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
};

// The single-task first level of the n-th root (used at 10 words).
template <typename W>
struct NthRootBaseLayout {
    uint64_t q = 0;  // m + 2
    uint64_t tds = 0;  // 1
    uint64_t words = 0;  // m + 6
    uint64_t square_bytes = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
    uint64_t t = 0;
    uint64_t y1_words = 0;
    uint64_t y2_words = 0;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;
};

template <typename W>
struct NthRootLayout {
    NthRootBaseLayout<W> base;
    uint64_t p = 0;
    uint64_t tds = 0;
    uint64_t words = 0;  // n + 4
    uint64_t square_bytes = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
    uint64_t y1_words = 0;
    uint64_t y2_words = 0;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t scratch_bytes = 0;

    uint64_t scratch_total() const;
    uint64_t total() const;
};

// The n-th root's half precision: floor(n/2) + 3 above 8 words, else n - 1.
constexpr uint64_t nth_root_half(uint64_t n) { return n > 8 ? n / 2 + 3 : n - 1; }

// Logarithm by the AGM (64-bit words only).
struct LogAgmLayout {
    InvsqrtLayout<uint64_t> invsqrt;  // at n + 2
    AgmLayout<uint64_t> agm;          // at n
    uint64_t agm1_bytes = 0;          // agm scratch_bytes + 8 * agm1_lines
    uint64_t agm1_lines = 0;          // agm result words, whole lines
    DivisionLayout<uint64_t> division;  // at n
    uint64_t result_words = 0;
    uint64_t scratch_bytes = 0;
    uint64_t c_words = 0;
    uint64_t u_words = 0;
};

template <typename W>
void plan_invsqrt_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e);
template <typename W>
void plan_reciprocal_kernel_memory(ReciprocalKernelLayout<W>& record, uint64_t e, uint64_t tds);
template <typename W>
void plan_newton_memory(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_ext(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_agm_memory(AgmLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_agm1_memory(Agm1Layout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_b(ReciprocalLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_full(DivisionLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_word_power_memory(WordPowerLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_newton_memory_pair(PowerPairLayout<W>& record, uint64_t n, uint64_t tds);
template <typename W>
void plan_square_power_memory(SquarePowerLayout<W>& record, uint64_t n, uint64_t tds);
// Single task; `m` is 10 in every use.
template <typename W>
void plan_nth_root_base_memory(NthRootBaseLayout<W>& record, uint64_t m);
template <typename W>
void plan_nth_root_memory(NthRootLayout<W>& record, uint64_t n, uint64_t tds);
void plan_log_agm_memory(LogAgmLayout& record, uint64_t n, uint64_t tds);

// Status forms, referenced nowhere in the program; each returns 0.
template <typename W>
int plan_newton_memory_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                             uint64_t tds);
template <typename W>
int plan_newton_memory_b_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                               uint64_t tds);
template <typename W>
int plan_newton_memory_full_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds);
template <typename W>
int plan_newton_memory_pair_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds);
// n + 4 and the rounded scratch of the word power.
template <typename W>
int plan_word_power_memory_query(uint64_t* result_words, uint64_t* scratch_bytes, uint64_t n, uint64_t tds);

// ---- swap-mode layouts ----

// Far square of an n-word number (plan_swap_square_memory); the second form
// (plan_swap_square2_memory) keeps two far spectra.
template <typename W>
struct SwapSquareLayout {
    uint64_t p = 0;
    SwapContext context;
    uint64_t words = 0;  // n + 3
    uint64_t ram = 0;
    uint64_t far = 0;
};

template <typename W>
struct SwapReciprocalLayout {
    uint64_t p = 0;
    SwapContext context;
    uint64_t result_words = 0;  // n + 2
    uint64_t temp_words = 0;    // n + 2
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t product_far = 0;  // far bytes of its products alone
};

template <typename W>
struct SwapDivisionLayout {
    uint64_t p = 0;
    uint64_t m = 0;
    SwapContext context;
    SwapReciprocalLayout<W> reciprocal;  // at m
    uint64_t a_words = 0;
    uint64_t b1_words = 0;  // m + 2
    uint64_t b2_words = 0;  // m + 5
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t product_far = 0;
    uint64_t ram = 0;
    uint64_t far = 0;
};

// Inverse square root of a word (plan_swap_memory) or of a float
// (plan_swap_invsqrt_float_memory).
template <typename W>
struct SwapInvsqrtLayout {
    uint64_t p = 0;
    SwapContext context;
    uint64_t result_words = 0;  // n + 4
    uint64_t temp_words = 0;    // n + 7
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t product_far = 0;
};

template <typename W>
struct SwapNthRootLayout {
    SwapSquareLayout<W> square;  // two-spectrum form at n
    uint64_t result_words = 0;   // n + 2
    uint64_t ram = 0;
    uint64_t far = 0;
};

// AGM(a, b); a_words and b_words are the result words of the arguments.
template <typename W>
struct SwapAgmLayout {
    uint64_t p = 0;
    SwapContext context;
    SwapInvsqrtLayout<W> invsqrt;  // at n + 2
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t number_far = 0;  // two (n + 4)-word numbers
    uint64_t words = 0;       // max(n + 6, a_words, b_words)
};

template <typename W>
struct SwapAgm1Layout {
    SwapInvsqrtLayout<W> invsqrt;  // at n + 2
    SwapAgmLayout<W> agm;          // (a_words, n + 3, n)
};

// Logarithm by the AGM in far memory (64-bit words only).
struct SwapLogAgmLayout {
    uint64_t p = 0;
    SwapInvsqrtLayout<uint64_t> invsqrt;    // at n + 2
    SwapAgmLayout<uint64_t> agm;            // (a_words, n + 3, n)
    SwapDivisionLayout<uint64_t> division;  // at n
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t number_far = 0;  // far bytes the numbers hold, without product scratch
    uint64_t m = 0;           // max(a_words, n + 2)
};

template <typename W>
void plan_swap_square_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_square2_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_reciprocal_memory(SwapReciprocalLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_newton_memory(SwapDivisionLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_invsqrt_float_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_nth_root_memory(SwapNthRootLayout<W>& record, const SwapContext& context, uint64_t n);
template <typename W>
void plan_swap_agm_memory(SwapAgmLayout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t b_words,
                          uint64_t n);
template <typename W>
void plan_swap_agm1_memory(SwapAgm1Layout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t n);
void plan_swap_log_agm_memory(SwapLogAgmLayout& record, const SwapContext& context, uint64_t a_words, uint64_t n);

}  // namespace kvp
