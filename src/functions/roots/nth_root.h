// Inverse n-th roots y = x^(-1/n) of a positive float by Newton's iteration
// y <- y + y (1 - x y^n) / n, the precision roughly doubling per level.
//
// Below 10 words a kernel refines a double or double-double start value
// with plain products on one task; above, each level computes only the
// uncancelled window of x y^(n+1) (odd n) or x y^n (even n) through the
// transforms. The result and two temporaries rotate through the levels
// (result -> T1 -> T2 -> result), so a run needs no other number memory
// than those three, the argument and the context's scratch. The level's step
// is one body with the far root's (nth_root_step.h); its plan is that step
// run over a planning storage.
#pragma once

#include <cstdint>

#include "functions/newton/newton_layout.h"
#include "functions/roots/power.h"
#include "numbers/number_views.h"

namespace kvp {

class StatusNode;

// ---- layouts ----

// The figures of both n-th root levels: `words` is p + 4, the float power's
// squares at p, the two temporaries y1 and y2.
template <typename W>
struct NthRootFigures : NewtonLayout<W>, SquareScratch {
    uint64_t words = 0;
    uint64_t y1_words = 0;
    uint64_t y2_words = 0;
};

// The single-task first level (used at m = 10 words): p is m + 2, t its
// half precision.
template <typename W>
struct NthRootBaseLayout : NthRootFigures<W> {
    uint64_t t = 0;
};

template <typename W>
struct NthRootLayout : NthRootFigures<W> {
    NthRootBaseLayout<W> base;
};

// The half precision: floor(n/2) + 3 above 8 words, else n - 1.
constexpr uint64_t nth_root_half(uint64_t n) { return n > 8 ? n / 2 + 3 : n - 1; }

// Single task; `m` is 10 in every use.
template <typename W>
void plan_nth_root_base_memory(NthRootBaseLayout<W>& record, uint64_t m);
template <typename W>
void plan_nth_root_memory(NthRootLayout<W>& record, uint64_t n, uint64_t tds);

// The far-memory root's figures (swap/swap_nth_root.h).
template <typename W>
struct SwapNthRootLayout {
    SwapSquareLayout<W> square;  // two-spectrum form at n
    uint64_t result_words = 0;   // n + 2
    uint64_t ram = 0;
    uint64_t far = 0;
};

template <typename W>
void plan_swap_nth_root_memory(SwapNthRootLayout<W>& record, const SwapContext& context, uint64_t n);

// ---- what the in-memory and far-memory roots share ----

// n = 0 has no root, and n above 2^(w-1) cannot go through the signed word
// division unless it is a power of two: InvalidParametersException (name,
// "Root degree must be at least 1." / "Root degree is too large.").
template <typename W>
void check_root_degree(const char* name, W n);

// The word 2^w / n when n >= 2 is a power of two, so that a quotient by n is
// a product by it one word lower; 0 for every other n.
template <typename W>
W degree_reciprocal_word(W n);

// How the odd step's residual x y^(n+1) - y is formed from the words a (of
// the product window) and b (of the estimate below the window's top) at
// the window's top position: a plain difference when they agree or a borrow
// or carry from below moves one of them by one unit inside the word; the
// window's words alone when a borrow crosses into the words above it
// (`product_below`: the product is the smaller, a all ones over b = 0;
// `estimate_below` the other way round); `diverged` for every other pair.
enum class RootWindowTop { difference, product_below, estimate_below, diverged };
template <typename W>
RootWindowTop root_window_top(W a, W b);

// ---- the functions ----

// The kernel: y = x^(-1/n) to p + 2 words, p = 0 giving the start value.
// Single task; shows no progress.
template <typename W>
class InvNthRootFloat_BigFloatR_E {
public:
    Power_BF_uL_BigFloatR<W> power;  // y^(n+1) at p + 2 words, one task

    explicit InvNthRootFloat_BigFloatR_E(uint64_t power_p) : power(power_p, 1) {}

    void run(const ComputeContext& context, BigFloat<W>& y, W n, const BigFloat<W>& x, uint64_t p, BigFloat<W>& T1,
             BigFloat<W>& T2) const;
};

// The planned root. layout.result_words is the capacity y needs,
// layout.temp_words the block run() cuts T1 and T2 from, layout.scratch_bytes
// the context's scratch.
template <typename W>
class InvNthRootFloat_BigFloatR_P {
public:
    NthRootLayout<W> layout;
    InvNthRootFloat_BigFloatR_E<W> kernel;
    Power_BF_uL_BigFloatR<W> power;  // the full-precision levels
    uint64_t block_words;            // T1 and T2 at the largest precision

    InvNthRootFloat_BigFloatR_P(uint64_t p_max, uint64_t tds);

    // y = x^(-1/n) to p words, T1 and T2 cut from the bottom of the block.
    void run(const ComputeContext& context, StatusNode* node, BigFloat<W>& y, W n, const BigFloat<W>& x, uint64_t p,
             W* block, uint64_t block_words) const;
    // Odd n.
    void run_expanded(const ComputeContext& context, StatusNode* node, BigFloat<W>& y, W n, const BigFloat<W>& x,
                      uint64_t p, BigFloat<W>& T1, BigFloat<W>& T2) const;
    // Even n.
    void run_factored(const ComputeContext& context, StatusNode* node, BigFloat<W>& y, W n, const BigFloat<W>& x,
                      uint64_t p, BigFloat<W>& T1, BigFloat<W>& T2) const;

    // The temporaries' capacities at precision p.
    uint64_t t1_words(uint64_t p) const;
    uint64_t t2_words(uint64_t p) const;

    // One level of either form under its name: the checks, the kernel below
    // 10 words (single task), else the step over the views rotated for the
    // level below.
    void level(const char* name, const ComputeContext& context, StatusNode* node, BigFloat<W>& y, W n,
               const BigFloat<W>& x, uint64_t p, BigFloat<W>& T1, BigFloat<W>& T2) const;
};

extern template class InvNthRootFloat_BigFloatR_E<uint32_t>;
extern template class InvNthRootFloat_BigFloatR_E<uint64_t>;
extern template class InvNthRootFloat_BigFloatR_P<uint32_t>;
extern template class InvNthRootFloat_BigFloatR_P<uint64_t>;

}  // namespace kvp
