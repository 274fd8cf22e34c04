/*
 * Works out, from a largest precision n and a task count, how many result words, temporary words
 * and scratch bytes the Newton, AGM, power, root and logarithm functions are given, and for the
 * swap mode how many bytes stay in memory and how many go to far storage. A planner writes into a
 * record passed by reference and computes no number. Composite planners first fill the nested
 * records of the functions they rely on, then read those figures, so the nested call has to come
 * first. A maximum joins needs that take turns in one area, a sum joins areas held at the same
 * time. Product costs come from the multiplication library through the short helpers at the top.
 */
#include "functions/newton_layouts.h"

#include <algorithm>

#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"

namespace kvp {

namespace {

// Every swap-mode function computes this many leading words in memory.
constexpr uint64_t swap_kernel_words = 100;

// Caps the kernel level at 10 words: n = 7 gives 7, while n = 500 gives 10, so the kernel's
// figures stop growing with n.
constexpr uint64_t kernel_precision(uint64_t n) { return std::min<uint64_t>(n, 10); }

// Bytes for one product of `length` words with tds tasks, as the library reports them. Rounding to
// 64 bytes is left to the caller, so a new use has to decide whether its area needs it.
template <typename W>
uint64_t PB(uint64_t length, uint64_t tds) {
    return product_memory_bytes<W>(length, tds, false);
}

// The two byte counts are kept apart because planners combine them differently: memory figures of
// successive products go into a maximum, while far figures are added to the far words of the
// numbers.
struct FarFigures {
    uint64_t far = 0;
    uint64_t memory = 0;
};

// Figures of a far product that does not work in place. The far count is the first out-argument
// and the memory count the second; both are uint64_t, so exchanging them would still compile and
// would swap the two budgets.
template <typename W>
FarFigures FS(const SwapContext& context, uint64_t length) {
    FarFigures f;
    swap_product_sizes<W>(context, f.far, f.memory, length);
    return f;
}

// In-place far product figures; the far figure comes back doubled.
template <typename W>
FarFigures FI(const SwapContext& context, uint64_t length) {
    // As the far figure is doubled already, callers add it once; a further factor of two would
    // count the product's far storage twice.
    FarFigures f;
    swap_product_inplace_sizes<W>(f.far, f.memory, length, context.far, context.task_count(), false);
    return f;
}

// Spectrum and work bytes of the far multiplier the table builds for
// `length` words; it is built only to read them.
template <typename W>
FarFigures far_multiplier_figures(const SwapContext& context, uint64_t length) {
    // Only the memory limit and the task count are carried over from the context; the record's
    // other settings keep their defaults.
    FarProductContext record;
    record.memory_bytes = context.memory_bytes;
    record.tasks = context.task_count();
    MultiplierBuffer buffer;
    FarMultiplier* m = far_build_multiplier<W>(&buffer, record, length);
    // The figures are copied out before the multiplier is destroyed. The initializers are
    // positional: spectrum bytes become the far figure, work bytes the memory figure.
    const FarFigures f{m->spectrum_bytes, m->work_bytes};
    // The object lives in the local buffer and not on the heap, so it is ended by an explicit
    // destructor call; delete would be wrong here.
    m->~FarMultiplier();
    return f;
}

}  // namespace

// ---- in-memory layouts ----

template <typename W>
uint64_t NewtonLayout<W>::scratch_total() const {
    // The result is left out, for a caller that keeps it in an area of its own: the AGM planner
    // runs the inverse square root this way inside its scratch.
    return scratch_bytes + LayoutUnits<W>::word_bytes * temp_words;
}

// Bytes for scratch, result and temporaries in one block. Only result_words is rounded here,
// because the in-memory planners store temp_words as a sum or maximum of counts that are rounded
// already; a planner that stored a raw count would break this sum.
template <typename W>
uint64_t NewtonLayout<W>::total() const {
    using U = LayoutUnits<W>;
    return scratch_bytes + U::word_bytes * (U::round_words(result_words) + temp_words);
}

// Counts two numbers of result_words, each rounded on its own. The AGM's tail is not added, since
// plan_agm_memory has already put it into scratch_bytes.
template <typename W>
uint64_t AgmLayout<W>::total() const {
    using U = LayoutUnits<W>;
    return scratch_bytes + 2 * U::word_bytes * U::round_words(result_words);
}

// Sized for a single task whatever the caller's count is, so a kernel run must not ask for more.
// For e = 10 this gives 14 result words, 17 temporary words before rounding and a product of 18
// words.
template <typename W>
void plan_invsqrt_kernel_memory(InvsqrtKernelLayout<W>& record, uint64_t e) {
    using U = LayoutUnits<W>;
    record.p = e;
    record.tds = 1;
    record.result_words = e + 4;
    record.temp_words = U::round_words(e + 7);
    record.scratch_bytes = round_up_64(PB<W>(e + 8, 1));
}

// Unlike the inverse square root's kernel, this one is sized for the caller's task count, so its
// product scratch may depend on tds. For e = 10 the result has 13 words and the temporaries 16
// before rounding.
template <typename W>
void plan_reciprocal_kernel_memory(ReciprocalKernelLayout<W>& record, uint64_t e, uint64_t tds) {
    using U = LayoutUnits<W>;
    record.p = e;
    record.tds = tds;
    record.result_words = e + 3;
    record.temp_words = U::round_words(e + 6);
    record.scratch_bytes = round_up_64(PB<W>(e + 8, tds));
}

namespace {

// The two inverse square roots differ only in the length of the
// full-precision product.
template <typename W>
void plan_invsqrt(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds, uint64_t product_length) {
    using U = LayoutUnits<W>;
    // The driver holds two half-length temporaries side by side, each rounded separately so that
    // the second also starts on a rounded boundary. For n = 100, h is 50 and they take 55 and 53
    // words before rounding.
    const uint64_t h = n / 2;
    record.p = n;
    record.tds = tds;
    plan_invsqrt_kernel_memory<W>(record.kernel, kernel_precision(n));
    // This and the next two figures are maxima with the kernel's, because the kernel level works
    // in the same three areas and not beside them.
    record.result_words = std::max(n + 4 + U::words_128, record.kernel.result_words);
    record.temp_words = std::max(U::round_words(h + 5) + U::round_words(h + 3), record.kernel.temp_words);
    record.scratch_bytes = std::max(round_up_64(PB<W>(product_length, tds)), record.kernel.scratch_bytes);
}

}  // namespace

// The shorter variant: for n = 100 its full-precision product is planned at 108 words.
template <typename W>
void plan_newton_memory(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, n + 8);
}

// The longer variant, used by the AGM and logarithm planners: for n = 100 its product is planned
// at 159 words instead of 108. Scratch sized by the shorter variant does not cover it.
template <typename W>
void plan_newton_memory_ext(InvsqrtLayout<W>& record, uint64_t n, uint64_t tds) {
    plan_invsqrt<W>(record, n, tds, n + n / 2 + 9);
}

// Plans the inverse square root two words above the AGM's own precision, so that record has to be
// complete before the result and scratch figures are derived from it.
template <typename W>
void plan_agm_memory(AgmLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    record.p = n;
    plan_newton_memory_ext<W>(record.invsqrt, n + 2, tds);
    // The inverse square root decides this maximum: planned at n + 2, it asks for at least n + 6
    // words. For n = 100 that is at least 106 against the AGM's own 105.
    record.result_words = std::max(n + 5, record.invsqrt.result_words);
    record.tail_words = U::round_words(n + 4);
    // A product of 2n + 10 words and a whole inverse square root, temporaries included, share one
    // area in turn. The tail is added outside the maximum because it is held beside either of
    // them.
    record.scratch_bytes = round_up_64(std::max(PB<W>(2 * n + 10, tds), record.invsqrt.scratch_total())) +
                           U::word_bytes * record.tail_words;
}

// The inverse square root is planned here with the same arguments as inside the AGM record, so the
// two copies agree; a change to n + 2 has to be made in both planners. The byte total holds one
// number beside the AGM scratch, one fewer than AgmLayout::total counts.
template <typename W>
void plan_agm1_memory(Agm1Layout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    plan_newton_memory_ext<W>(record.invsqrt, n + 2, tds);
    plan_agm_memory<W>(record.agm, n, tds);
    record.result_lines = U::round_words(record.agm.result_words);
    record.bytes = record.agm.scratch_bytes + U::word_bytes * record.result_lines;
}

template <typename W>
void plan_newton_memory_b(ReciprocalLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    // This h is one less than the h of reciprocal_step, which is p / 2 + 1. The temporaries h + 4
    // and h + 3 below are therefore the step's room of h + 3 and h + 2 words: for n = 100 both
    // forms give 54 and 53. The product of n + 8 words is the step's as well, so the two places
    // have to change together.
    const uint64_t h = n / 2;
    record.p = n;
    record.tds = tds;
    plan_reciprocal_kernel_memory<W>(record.kernel, kernel_precision(n), tds);
    // The step checks its destination for p + 3 words; the plan asks for words_128 more on top of
    // that.
    record.result_words = std::max(n + 3 + U::words_128, record.kernel.result_words);
    record.temp_words = std::max(U::round_words(h + 4) + U::round_words(h + 3), record.kernel.temp_words);
    record.scratch_bytes = std::max(round_up_64(PB<W>(n + 8, tds)), record.kernel.scratch_bytes);
}

template <typename W>
void plan_newton_memory_full(DivisionLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    record.p = n;
    // The reciprocal is needed to little more than half the quotient's precision: n = 100 gives m
    // = 51, and the nested plan is made for 51 words.
    record.m = n / 2 + 1;
    record.tds = tds;
    const uint64_t m = record.m;
    plan_newton_memory_b<W>(record.reciprocal, m, tds);
    {
        // The multiplier is built only to read its two sizes. The buffer is declared before the
        // guard, so the guard releases the multiplier while its storage still exists, and both are
        // gone at the closing brace.
        MultiplierBuffer buffer;
        MultiplierGuard multiplier(AlgorithmTable::build_multiplier<W>(&buffer, n + 9, tds));
        record.spectrum_bytes = multiplier->spectrum_bytes;
        record.work_bytes = multiplier->work_bytes;
    }
    // This area also has to take the reciprocal's result with its padding. For n = 100 the
    // division itself wants 54 words here, and the reciprocal asks for 54 plus words_128.
    record.a_words = U::round_words(std::max(n + 5 - m, record.reciprocal.result_words));
    record.b1_words = U::round_words(m + 2);
    record.b2_words = U::round_words(m + 5);
    record.result_words = n + 2;
    // The first area is held throughout. Beside it lie either the two b areas or the reciprocal's
    // temporaries, which take turns, so the larger of the two is added.
    record.temp_words = record.a_words + std::max(record.b1_words + record.b2_words, record.reciprocal.temp_words);
    // Three spectra are held at once with one work area, and the reciprocal's scratch is the
    // alternative use of the same bytes.
    record.scratch_bytes = std::max(3 * record.spectrum_bytes + record.work_bytes, record.reciprocal.scratch_bytes);
    // Short divisions multiply in full instead of through shared spectra.
    if (n <= 9) record.scratch_bytes = std::max(record.scratch_bytes, PB<W>(2 * n + 6, tds));
}

// There are no temporaries, only a result and the scratch of one product. The result count comes
// from the layout's own function so that the query form below gives the same number.
template <typename W>
void plan_word_power_memory(WordPowerLayout<W>& record, uint64_t n, uint64_t tds) {
    record.p = n;
    record.tds = tds;
    record.result_words = WordPowerLayout<W>::result_words_for(n);
    record.scratch_bytes = round_up_64(PB<W>(2 * n + 8, tds));
}

// Both nested functions are planned at the full n. A number of n + 4 words is counted on top of
// the reciprocal's temporaries, as it is held while they are in use; the scratch is shared in turn
// and takes the maximum.
template <typename W>
void plan_newton_memory_pair(PowerPairLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    record.p = n;
    record.tds = tds;
    plan_word_power_memory<W>(record.power, n, tds);
    plan_newton_memory_b<W>(record.reciprocal, n, tds);
    record.result_words = std::max(n + 4, record.reciprocal.result_words);
    record.temp_words = U::round_words(n + 4) + record.reciprocal.temp_words;
    record.scratch_bytes = std::max(record.reciprocal.scratch_bytes, record.power.scratch_bytes);
}

template <typename W>
void plan_square_power_memory(SquarePowerLayout<W>& record, uint64_t n, uint64_t tds) {
    record.p = n;
    record.tds = tds;
    record.result_words = n + 4;
    // The library reports spectrum and work bytes separately so that two spectra can be held with
    // a single work area. The parts are stored unrounded, and only their sum is rounded to 64
    // bytes.
    uint64_t b = 0, s = 0;
    product_memory_sizes<W>(b, s, 2 * n + 10, tds);
    record.scratch_bytes = round_up_64(2 * b + s);
    record.spectrum_bytes = b;
    record.work_bytes = s;
}

// Planned for one task and two words above m: with p = m + 2, the p + 4 words and the square's
// length of 2p + 10 match the driver's formulas. The one caller here passes m = 10, which gives p
// = 12, 16 words and a square of 34 words.
template <typename W>
void plan_nth_root_base_memory(NthRootBaseLayout<W>& record, uint64_t m) {
    using U = LayoutUnits<W>;
    record.p = m + 2;
    record.tds = 1;
    record.words = m + 6;
    uint64_t b = 0, s = 0;
    product_memory_sizes<W>(b, s, 2 * m + 14, 1);
    record.square_bytes = round_up_64(2 * b + s);
    record.spectrum_bytes = b;
    record.work_bytes = s;
    // Above 8 words the estimate has about half the precision; at or below, it is taken nearly at
    // full length. For m = 10, p = 12 gives t = 9; for m = 6, p = 8 gives t = 7.
    record.t = record.p > 8 ? record.p / 2 + 3 : m + 1;
    record.y1_words = U::round_words(record.t + 2);
    record.y2_words = U::round_words(m + 4);
    // A kernel run at 9 words raises its estimate to a power at 11 words,
    // which needs 15.
    record.result_words = m + 5;
    record.temp_words = record.y1_words + record.y2_words;
    record.scratch_bytes = round_up_64(std::max(PB<W>(m + 8, 1), record.square_bytes));
}

template <typename W>
void plan_nth_root_memory(NthRootLayout<W>& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<W>;
    // The base is planned at a fixed 10 words and does not shrink with n, so it sets a floor under
    // the figures below. The result is 15 words for n = 5, where n + 4 would be 9, and 104 for n =
    // 100.
    plan_nth_root_base_memory<W>(record.base, 10);
    record.p = n;
    record.tds = tds;
    record.words = n + 4;
    uint64_t b = 0, s = 0;
    product_memory_sizes<W>(b, s, 2 * n + 10, tds);
    record.square_bytes = round_up_64(2 * b + s);
    record.spectrum_bytes = b;
    record.work_bytes = s;
    const uint64_t d = nth_root_half(n);
    const NthRootBaseLayout<W>& base = record.base;
    record.y1_words = std::max(U::round_words(d + 4), base.y1_words);
    record.y2_words = std::max(U::round_words(d + 5), base.y2_words);
    record.result_words = std::max(n + 4, base.result_words);
    record.temp_words = std::max(U::round_words(d + 4) + U::round_words(d + 5), base.temp_words);
    record.scratch_bytes =
        std::max(round_up_64(std::max(PB<W>(d + n + 9, tds), record.square_bytes)), base.scratch_bytes);
}

// Exists for 64-bit words only. The fields for the inverse square root, the AGM and agm1 are
// derived as in plan_agm1_memory, so a change there has to be repeated here.
void plan_log_agm_memory(LogAgmLayout& record, uint64_t n, uint64_t tds) {
    using U = LayoutUnits<uint64_t>;
    constexpr uint64_t w = U::word_bytes;
    plan_newton_memory_ext<uint64_t>(record.invsqrt, n + 2, tds);
    plan_agm_memory<uint64_t>(record.agm, n, tds);
    record.agm1_lines = U::round_words(record.agm.result_words);
    record.agm1_bytes = record.agm.scratch_bytes + w * record.agm1_lines;
    plan_newton_memory_full<uint64_t>(record.division, n, tds);
    const DivisionLayout<uint64_t>& div = record.division;
    record.result_words = std::max(n + 2, div.result_words);
    record.c_words = std::max(U::round_words(record.agm.result_words), U::round_words(n + 3));
    record.u_words = U::round_words(n + 2);
    const uint64_t c = record.c_words;
    const uint64_t u = record.u_words;
    // Four alternative uses of one scratch block: a division with its temporaries beside a number
    // of c words, the agm1 block beside such a number, two numbers of u words, and one of them
    // beside a product of 2n + 6 words. For n = 100, u is 102 words rounded up and that product
    // 206 words.
    record.scratch_bytes = std::max({div.scratch_bytes + w * (div.temp_words + c), record.agm1_bytes + w * c,
                                     2 * w * u, w * u + PB<uint64_t>(2 * n + 6, tds)});
}

namespace {

// The status-code form of a planner: the three figures through out-arguments.
template <typename Layout>
int layout_query(void (*plan)(Layout&, uint64_t, uint64_t), uint64_t* result_words, uint64_t* temp_words,
                 uint64_t* scratch_bytes, uint64_t n, uint64_t tds) {
    // The record lives only for this call, so nested layouts and area splits are lost and just the
    // three totals reach the caller. The out-pointers are written without a check and must not be
    // null.
    Layout record;
    plan(record, n, tds);
    *result_words = record.result_words;
    *temp_words = record.temp_words;
    *scratch_bytes = record.scratch_bytes;
    return 0;
}

}  // namespace

// Reports the shorter inverse square root variant; its scratch figure does not cover the product
// that plan_newton_memory_ext plans.
template <typename W>
int plan_newton_memory_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                             uint64_t tds) {
    return layout_query<InvsqrtLayout<W>>(&plan_newton_memory<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
int plan_newton_memory_b_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                               uint64_t tds) {
    return layout_query<ReciprocalLayout<W>>(&plan_newton_memory_b<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
int plan_newton_memory_full_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds) {
    return layout_query<DivisionLayout<W>>(&plan_newton_memory_full<W>, result_words, temp_words, scratch_bytes, n, tds);
}

template <typename W>
int plan_newton_memory_pair_query(uint64_t* result_words, uint64_t* temp_words, uint64_t* scratch_bytes, uint64_t n,
                                  uint64_t tds) {
    return layout_query<PowerPairLayout<W>>(&plan_newton_memory_pair<W>, result_words, temp_words, scratch_bytes, n, tds);
}

// Repeats the two formulas of plan_word_power_memory without building a record, so the product
// length 2n + 8 has to stay the same in both.
template <typename W>
int plan_word_power_memory_query(uint64_t* result_words, uint64_t* scratch_bytes, uint64_t n, uint64_t tds) {
    *result_words = WordPowerLayout<W>::result_words_for(n);
    *scratch_bytes = round_up_64(PB<W>(2 * n + 8, tds));
    return 0;
}

// ---- swap-mode layouts ----

namespace {

// The spectra count multiplies only the far part of the product; the memory figure is the same for
// one spectrum or two. One number of n + 3 words is added in far storage.
template <typename W>
void plan_swap_square(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n, uint64_t spectra) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    record.words = n + 3;
    const FarFigures f = FS<W>(context, 2 * n + 8);
    record.ram = f.memory;
    record.far = spectra * f.far + w * (n + 3);
}

// Totals of the in-memory kernels that swap-mode functions run for their
// first words.
template <typename W>
uint64_t reciprocal_kernel_bytes(const SwapContext& context) {
    // Does not depend on the caller's n: the kernel is planned at 100 words, so the total varies
    // only with the context's task count. It includes the result, which is also held in memory at
    // this stage.
    ReciprocalLayout<W> kernel;
    plan_newton_memory_b<W>(kernel, swap_kernel_words, context.task_count());
    return kernel.total();
}

}  // namespace

template <typename W>
void plan_swap_square_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n) {
    plan_swap_square<W>(record, context, n, 1);
}

// Keeps a second spectrum, which costs one more far figure and no more memory. The nth root
// planner builds on this form.
template <typename W>
void plan_swap_square2_memory(SwapSquareLayout<W>& record, const SwapContext& context, uint64_t n) {
    plan_swap_square<W>(record, context, n, 2);
}

template <typename W>
void plan_swap_reciprocal_memory(SwapReciprocalLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    record.result_words = n + 2;
    record.temp_words = n + 2;
    const FarFigures f = FI<W>(context, n + 8);
    // The kernel and the far product do not need memory together, so the larger one counts.
    record.ram = std::max(reciprocal_kernel_bytes<W>(context), f.memory);
    record.far = f.far + w * (record.result_words + record.temp_words);
    // Stored apart from the total so that the division can compare product storage alone, without
    // counting the reciprocal's words again.
    record.product_far = f.far;
}

template <typename W>
void plan_swap_newton_memory(SwapDivisionLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    const uint64_t m = n / 2 + 1;
    record.p = n;
    record.m = m;
    record.context = context;
    plan_swap_reciprocal_memory<W>(record.reciprocal, context, m);
    // For n = 1000, m is 501 and this is the larger of 504 and 503, so the reciprocal's result of
    // m + 2 words fits too.
    record.a_words = std::max(n + 5 - m, m + 2);
    record.b1_words = m + 2;
    record.b2_words = m + 5;
    record.result_words = n + 2;
    // 2m + 7 is b1_words plus b2_words, so it has to follow any change to them. For n = 1000 the
    // sum is 504 + 1009 = 1513 words.
    record.temp_words = record.a_words + 2 * m + 7;

    uint64_t kernel_bytes = 0;
    // From 101 words on, only the reciprocal starts in memory. Up to 100 words the whole division
    // is planned there, at its actual n.
    if (n > swap_kernel_words) {
        kernel_bytes = reciprocal_kernel_bytes<W>(context);
    } else {
        DivisionLayout<W> kernel;
        plan_newton_memory_full<W>(kernel, n, context.task_count());
        kernel_bytes = kernel.total();
    }
    const FarFigures t = far_multiplier_figures<W>(context, n + 9);
    // Only the reciprocal's product storage is compared, because its result and temporaries fit
    // within the words added to record.far below.
    record.product_far = std::max(3 * t.far, record.reciprocal.product_far);
    record.ram = std::max(kernel_bytes, t.memory);
    record.far = record.product_far + w * (record.result_words + record.temp_words);
}

template <typename W>
void plan_swap_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    record.result_words = n + 4;
    record.temp_words = n + 7;
    const FarFigures f = FI<W>(context, n + 8);
    InvsqrtLayout<W> kernel;
    plan_newton_memory<W>(kernel, swap_kernel_words, context.task_count());
    record.ram = std::max(kernel.total(), f.memory);
    record.far = f.far + w * (record.result_words + record.temp_words);
    record.product_far = f.far;
}

// Two products of different lengths: their far storage is held together and added, while their
// memory is used in turn. For n = 1000 they have 1006 and 1509 words. The kernel is the longer
// variant to match.
template <typename W>
void plan_swap_invsqrt_float_memory(SwapInvsqrtLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    record.result_words = n + 4;
    record.temp_words = n + 7;
    const FarFigures f1 = FS<W>(context, n + 6);
    const FarFigures f2 = FI<W>(context, n + n / 2 + 9);
    InvsqrtLayout<W> kernel;
    plan_newton_memory_ext<W>(kernel, swap_kernel_words, context.task_count());
    record.ram = std::max({kernel.total(), f1.memory, f2.memory});
    record.product_far = f1.far + f2.far;
    record.far = record.product_far + w * (record.result_words + record.temp_words);
}

template <typename W>
void plan_swap_nth_root_memory(SwapNthRootLayout<W>& record, const SwapContext& context, uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    plan_swap_square2_memory<W>(record.square, context, n);
    record.result_words = n + 2;
    const uint64_t d = nth_root_half(n);
    const uint64_t q = d + 2;

    NthRootLayout<W> kernel;
    plan_nth_root_memory<W>(kernel, swap_kernel_words, context.task_count());
    // The first of three stages sets ram and far; the two blocks below can only raise them, so
    // this assignment has to stay ahead of them.
    record.ram = std::max(kernel.total(), record.square.ram);
    record.far = record.square.far + w * q;

    const FarFigures f1 = FI<W>(context, d + n + 8);
    record.ram = std::max(record.ram, f1.memory);
    record.far = std::max(record.far, f1.far + w * (n + 3 + q));

    const FarFigures f2 = FI<W>(context, 2 * d + 6);
    record.ram = std::max(record.ram, f2.memory);
    record.far = std::max(record.far, f2.far + w * (2 * d + 6));
}

template <typename W>
void plan_swap_agm_memory(SwapAgmLayout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t b_words,
                          uint64_t n) {
    constexpr uint64_t w = LayoutUnits<W>::word_bytes;
    record.p = n;
    record.context = context;
    plan_swap_invsqrt_float_memory<W>(record.invsqrt, context, n + 2);
    const SwapInvsqrtLayout<W>& inv = record.invsqrt;
    const uint64_t v = std::max({n + 6, a_words, b_words});
    const FarFigures f = FI<W>(context, 2 * n + 10);
    record.ram = std::max(f.memory, inv.ram);
    // The two running numbers of v words are held in every stage, so they are added after the
    // maximum. For n = 1000, v is 1006 unless a caller's width is larger.
    record.far = std::max({f.far + w * inv.result_words, w * (3 * n + 16), inv.far + w * (n + 5)}) + 2 * w * v;
    record.number_far = 2 * w * (n + 4);
    record.words = v;
}

// The second width, n + 3, is below the n + 6 that the AGM planner takes at least, so only a_words
// can widen its numbers.
template <typename W>
void plan_swap_agm1_memory(SwapAgm1Layout<W>& record, const SwapContext& context, uint64_t a_words, uint64_t n) {
    plan_swap_invsqrt_float_memory<W>(record.invsqrt, context, n + 2);
    plan_swap_agm_memory<W>(record.agm, context, a_words, n + 3, n);
}

void plan_swap_log_agm_memory(SwapLogAgmLayout& record, const SwapContext& context, uint64_t a_words, uint64_t n) {
    record.p = n;
    plan_swap_invsqrt_float_memory<uint64_t>(record.invsqrt, context, n + 2);
    plan_swap_agm_memory<uint64_t>(record.agm, context, a_words, n + 3, n);
    plan_swap_newton_memory<uint64_t>(record.division, context, n);
    const uint64_t m = std::max(a_words, n + 2);
    const FarFigures f = FI<uint64_t>(context, 2 * n + 6);
    const uint64_t v = record.agm.words;
    const uint64_t xd = record.division.result_words;
    record.ram = std::max({record.agm.ram, record.division.ram, f.memory});
    // The factor 8 is the size of a uint64_t word, and 32m stands for four numbers of m words.
    // With n = 1000 and a_words = 1000, m is 1002, v is 1006 and xd is 1002, so the first two
    // entries are 32080 and 24080 bytes.
    record.far = std::max({32 * m + 16, 8 * xd + 8 * (v + m), record.agm.far + 8 * m, f.far + 8 * xd});
    record.number_far = std::max({record.agm.number_far + 8 * (n + 3), 8 * xd, 8 * (n + 2), 8 * (n + 3 + v)});
    record.m = m;
}

// The templates are defined in this source file, so other files can link only to the instances
// named here; a new planner template has to be added to the list. The two logarithm planners are
// plain functions and need no entry.
#define KVP_NEWTON_LAYOUTS(W)                                                                                        \
    template struct NewtonLayout<W>;                                                                                 \
    template struct AgmLayout<W>;                                                                                    \
    template void plan_invsqrt_kernel_memory<W>(InvsqrtKernelLayout<W>&, uint64_t);                                  \
    template void plan_reciprocal_kernel_memory<W>(ReciprocalKernelLayout<W>&, uint64_t, uint64_t);                  \
    template void plan_newton_memory<W>(InvsqrtLayout<W>&, uint64_t, uint64_t);                                      \
    template void plan_newton_memory_ext<W>(InvsqrtLayout<W>&, uint64_t, uint64_t);                                  \
    template void plan_agm_memory<W>(AgmLayout<W>&, uint64_t, uint64_t);                                             \
    template void plan_agm1_memory<W>(Agm1Layout<W>&, uint64_t, uint64_t);                                           \
    template void plan_newton_memory_b<W>(ReciprocalLayout<W>&, uint64_t, uint64_t);                                 \
    template void plan_newton_memory_full<W>(DivisionLayout<W>&, uint64_t, uint64_t);                                \
    template void plan_word_power_memory<W>(WordPowerLayout<W>&, uint64_t, uint64_t);                                \
    template void plan_newton_memory_pair<W>(PowerPairLayout<W>&, uint64_t, uint64_t);                               \
    template void plan_square_power_memory<W>(SquarePowerLayout<W>&, uint64_t, uint64_t);                            \
    template void plan_nth_root_base_memory<W>(NthRootBaseLayout<W>&, uint64_t);                                     \
    template void plan_nth_root_memory<W>(NthRootLayout<W>&, uint64_t, uint64_t);                                    \
    template int plan_newton_memory_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);                   \
    template int plan_newton_memory_b_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);                 \
    template int plan_newton_memory_full_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);              \
    template int plan_newton_memory_pair_query<W>(uint64_t*, uint64_t*, uint64_t*, uint64_t, uint64_t);              \
    template int plan_word_power_memory_query<W>(uint64_t*, uint64_t*, uint64_t, uint64_t);                          \
    template void plan_swap_square_memory<W>(SwapSquareLayout<W>&, const SwapContext&, uint64_t);                    \
    template void plan_swap_square2_memory<W>(SwapSquareLayout<W>&, const SwapContext&, uint64_t);                   \
    template void plan_swap_reciprocal_memory<W>(SwapReciprocalLayout<W>&, const SwapContext&, uint64_t);            \
    template void plan_swap_newton_memory<W>(SwapDivisionLayout<W>&, const SwapContext&, uint64_t);                  \
    template void plan_swap_memory<W>(SwapInvsqrtLayout<W>&, const SwapContext&, uint64_t);                          \
    template void plan_swap_invsqrt_float_memory<W>(SwapInvsqrtLayout<W>&, const SwapContext&, uint64_t);            \
    template void plan_swap_nth_root_memory<W>(SwapNthRootLayout<W>&, const SwapContext&, uint64_t);                 \
    template void plan_swap_agm_memory<W>(SwapAgmLayout<W>&, const SwapContext&, uint64_t, uint64_t, uint64_t);      \
    template void plan_swap_agm1_memory<W>(SwapAgm1Layout<W>&, const SwapContext&, uint64_t, uint64_t);

KVP_NEWTON_LAYOUTS(uint32_t)
KVP_NEWTON_LAYOUTS(uint64_t)

#undef KVP_NEWTON_LAYOUTS

}  // namespace kvp
