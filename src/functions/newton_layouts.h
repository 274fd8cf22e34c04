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
// Most in-memory layouts are a NewtonLayout (precision, tasks, and the three
// figures result_words, temp_words, scratch_bytes) with the records of their
// inner levels. Swap-mode layouts have `ram` (ordinary memory, bytes) and
// `far` (far memory at the worst moment, bytes). Swap-mode functions compute
// their first 100 words in memory, so every `ram` starts from an in-memory
// kernel total.
//
// Records are filled field by field, an inner level before the figures that
// depend on it; a planner that raises (a length past the last table row)
// leaves its record partly filled.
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

// The figures the in-memory layouts share; a level without temporaries
// leaves temp_words 0.
template <typename W>
struct NewtonLayout {
    uint64_t p = 0;              // precision in words
    uint64_t tds = 0;            // tasks
    uint64_t result_words = 0;   // capacity the output buffer must have
    uint64_t temp_words = 0;     // buffers cut from the word workspace
    uint64_t scratch_bytes = 0;  // product scratch

    uint64_t scratch_total() const;  // scratch_bytes + W * temp_words
    uint64_t total() const;          // also the result buffer, in whole lines
};

// ---- kernel levels (the first Newton level, at p = e = min(n, 10) words) ----

// Result e + 4, temporaries e + 7 in whole lines, a product of e + 8 words on
// one task.
template <typename W>
struct InvsqrtKernelLayout : NewtonLayout<W> {};

// Result e + 3, temporaries e + 6 in whole lines, a product of e + 8 words.
template <typename W>
struct ReciprocalKernelLayout : NewtonLayout<W> {};

// ---- in-memory layouts ----

// Inverse square root of a word (plan_newton_memory) or of a float
// (plan_newton_memory_ext, whose full-precision product is longer).
template <typename W>
struct InvsqrtLayout : NewtonLayout<W> {
    InvsqrtKernelLayout<W> kernel;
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
struct ReciprocalLayout : NewtonLayout<W> {
    ReciprocalKernelLayout<W> kernel;
};

// Division (plan_newton_memory_full): a reciprocal at m = floor(n/2) + 1,
// then full-precision products that share one operand's spectrum. Its
// scratch_bytes is not rounded.
template <typename W>
struct DivisionLayout : NewtonLayout<W> {
    uint64_t m = 0;
    ReciprocalLayout<W> reciprocal;  // at m
    uint64_t spectrum_bytes = 0;     // of the table's multiplier for n + 9 words
    uint64_t work_bytes = 0;         // of the same multiplier
    uint64_t a_words = 0;
    uint64_t b1_words = 0;
    uint64_t b2_words = 0;
};

// Power of a machine word with a non-negative exponent: n + 4 result words,
// no temporaries.
template <typename W>
struct WordPowerLayout : NewtonLayout<W> {
    static constexpr uint64_t result_words_for(uint64_t n) { return n + 4; }
};

// A word power and a reciprocal at the same precision (plan_newton_memory_pair).
template <typename W>
struct PowerPairLayout : NewtonLayout<W> {
    WordPowerLayout<W> power;
    ReciprocalLayout<W> reciprocal;
};

// Powers of a float argument by repeated squaring: n + 4 result words, no
// temporaries.
template <typename W>
struct SquarePowerLayout : NewtonLayout<W> {
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
};

// The figures of both n-th root levels: `words` is p + 4, the square of
// 2p + 10 words, the two temporaries y1 and y2.
template <typename W>
struct NthRootFigures : NewtonLayout<W> {
    uint64_t words = 0;
    uint64_t square_bytes = 0;
    uint64_t spectrum_bytes = 0;
    uint64_t work_bytes = 0;
    uint64_t y1_words = 0;
    uint64_t y2_words = 0;
};

// The single-task first level of the n-th root (used at m = 10 words): p is
// m + 2, t its half precision.
template <typename W>
struct NthRootBaseLayout : NthRootFigures<W> {
    uint64_t t = 0;
};

template <typename W>
struct NthRootLayout : NthRootFigures<W> {
    NthRootBaseLayout<W> base;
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

// The figures the swap-mode Newton layouts share: result and temporary
// words (in far memory), and the far bytes of the products alone.
template <typename W>
struct SwapNewtonLayout {
    uint64_t p = 0;
    SwapContext context;
    uint64_t result_words = 0;
    uint64_t temp_words = 0;
    uint64_t ram = 0;
    uint64_t far = 0;
    uint64_t product_far = 0;
};

// Result and temporaries n + 2 words each.
template <typename W>
struct SwapReciprocalLayout : SwapNewtonLayout<W> {};

template <typename W>
struct SwapDivisionLayout : SwapNewtonLayout<W> {
    uint64_t m = 0;
    SwapReciprocalLayout<W> reciprocal;  // at m
    uint64_t a_words = 0;
    uint64_t b1_words = 0;  // m + 2
    uint64_t b2_words = 0;  // m + 5
};

// Inverse square root of a word (plan_swap_memory) or of a float
// (plan_swap_invsqrt_float_memory): result n + 4 words, temporaries n + 7.
template <typename W>
struct SwapInvsqrtLayout : SwapNewtonLayout<W> {};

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
