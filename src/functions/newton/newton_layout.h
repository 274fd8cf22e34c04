// What the scratch layouts of the Newton functions share. Each function
// (reciprocal, division, inverse square roots, powers, n-th roots, AGM)
// declares its own layout records and planners beside itself; this header
// holds their units, roundings, common records, the planning steps of their
// kernel, driver and swap-mode levels, what a driver step's planning run
// counts, and the product figures they read.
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
// their first swap_kernel_words words in memory, so every `ram` starts from
// an in-memory kernel total.
//
// Records are filled field by field, an inner level before the figures that
// depend on it; a planner that raises (a length past the last table row)
// leaves its record partly filled.
// All figures are unsigned 64-bit; word counts are in words of W.
#pragma once

#include <algorithm>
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

    // scratch_bytes + W * temp_words
    uint64_t scratch_total() const { return scratch_bytes + LayoutUnits<W>::word_bytes * temp_words; }
    // also the result buffer, in whole lines
    uint64_t total() const {
        using U = LayoutUnits<W>;
        return scratch_bytes + U::word_bytes * (U::round_words(result_words) + temp_words);
    }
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

// The first Newton level runs at e = min(n, 10) words.
constexpr uint64_t kernel_precision(uint64_t n) { return n < 10 ? n : 10; }

// Every swap-mode function computes this many leading words in memory.
inline constexpr uint64_t swap_kernel_words = 100;

// The in-memory total of `plan`'s layout at swap_kernel_words words: what
// the kernel of a swap-mode function needs.
template <typename Layout>
uint64_t swap_kernel_bytes(void (*plan)(Layout&, uint64_t, uint64_t), const SwapContext& context) {
    Layout kernel;
    plan(kernel, swap_kernel_words, context.task_count());
    return kernel.total();
}

// The status-code form of a planner: the three figures through out-arguments;
// returns 0.
template <typename Layout>
int layout_query(void (*plan)(Layout&, uint64_t, uint64_t), uint64_t* result_words, uint64_t* temp_words,
                 uint64_t* scratch_bytes, uint64_t n, uint64_t tds) {
    Layout record;
    plan(record, n, tds);
    *result_words = record.result_words;
    *temp_words = record.temp_words;
    *scratch_bytes = record.scratch_bytes;
    return 0;
}

// The product scratch of `length` words on `tds` tasks, as the in-memory
// planners count it (product_memory_bytes without the total).
template <typename W>
uint64_t newton_product_bytes(uint64_t length, uint64_t tds);

// A kernel level at e words (p and tds as given): `result_words`, the
// temporaries `temp_words` in whole lines and the scratch of one product of
// `product_length` words.
template <typename W>
void plan_kernel_level(NewtonLayout<W>& record, uint64_t e, uint64_t tds, uint64_t result_words, uint64_t temp_words,
                       uint64_t product_length);
// The figures of a driver level whose p, tds and kernel record are filled:
// the destination `result_words` with a 128-byte margin, two temporaries in
// whole lines, the scratch of a product of `product_length` words; each
// figure at least the kernel's, which runs in the same memory.
template <typename W>
void plan_driver_level(NewtonLayout<W>& record, const NewtonLayout<W>& kernel, uint64_t result_words,
                       uint64_t temp1_words, uint64_t temp2_words, uint64_t product_length);

// What a planning storage counts while a Newton driver's step runs over it:
// the destination's room, the workspace cuts in whole lines, a recursion
// that runs in this level's destination and the context's scratch, and the
// scratch of its transform products.
template <typename W>
struct NewtonStepCount {
    NewtonLayout<W> figures;  // p and tds as the step's

    void hold_destination(uint64_t words) { figures.result_words = std::max(figures.result_words, words); }
    void hold_cut(uint64_t words) { figures.temp_words += LayoutUnits<W>::round_words(words); }
    void hold_inner(const NewtonLayout<W>& inner) {
        figures.result_words = std::max(figures.result_words, inner.temp_words);
        figures.scratch_bytes = std::max(figures.scratch_bytes, inner.scratch_bytes);
    }
    void hold_product(uint64_t length) {
        figures.scratch_bytes =
            std::max(figures.scratch_bytes, round_up_64(newton_product_bytes<W>(length, figures.tds)));
    }
};

// A driver record from its step counted at n and its kernel's record, filled
// before: each figure the larger, so that the record serves runs below 10
// words too, where the kernel runs alone.
template <typename W>
void fill_driver_record(NewtonLayout<W>& record, const NewtonLayout<W>& step, const NewtonLayout<W>& kernel) {
    record.result_words = std::max(step.result_words, kernel.result_words);
    record.temp_words = std::max(step.temp_words, kernel.temp_words);
    record.scratch_bytes = std::max(step.scratch_bytes, kernel.scratch_bytes);
}

// Far bytes and ordinary memory bytes of a far product.
struct FarProductFigures {
    uint64_t far = 0;
    uint64_t memory = 0;
};

// The figures of a swap-mode level whose p and context are filled: its
// result and temporaries in far memory above its products' far bytes, its
// memory the larger of the kernel's total and the products'.
template <typename W>
void plan_swap_level(SwapNewtonLayout<W>& record, uint64_t result_words, uint64_t temp_words, uint64_t kernel_bytes,
                     const FarProductFigures& products);
// swap_product_sizes for `length` words.
template <typename W>
FarProductFigures far_product_figures(const SwapContext& context, uint64_t length);
// The in-place far product's figures; the far figure comes back doubled.
template <typename W>
FarProductFigures far_inplace_figures(const SwapContext& context, uint64_t length);
// Spectrum and work bytes of the far multiplier the table builds for
// `length` words; it is built only to read them.
template <typename W>
FarProductFigures far_multiplier_figures(const SwapContext& context, uint64_t length);

}  // namespace kvp
