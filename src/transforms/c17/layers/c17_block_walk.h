// The one walk behind the row-boundary kernels, the second-level passes and
// the full-block operations of Code 17 (private to this folder).
//
// A shape names what happens to a point: which kernel slot it gets, which
// buffers ride along and how far they advance per point, and whether the
// twiddled levels run before the slots (forward), after them (inverse) or
// both (fused). The leaf walk does blocks of 4 or 8 points, each block's
// butterfly at column 0 fused with its slot calls, so `more` (whether a
// point follows) runs on across blocks. The split recursion is the twiddled
// layer's, with the shape's leaves underneath.
#pragma once

#include <cstdint>

#include "transforms/c17/layers/c17_butterflies.h"
#include "transforms/c17/layers/c17_row_boundary.h"
#include "transforms/c17/layers/c17_twiddled_layer.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"

namespace kvp::c17_walk {

// Words of `vecs` vectors.
constexpr uint64_t words(uint64_t vecs) { return 4 * vecs; }

template <int R>
constexpr uint32_t leaf_level = R == 4 ? 2 : 3;

// n consecutive blocks of R points of the shape, block b's first point being
// point b R; point i at sh.point(i).
template <int R, class Shape>
void leaf(const C17Prime* prime, const C17Plan* plan, uint64_t n, const Shape& sh) {
    const uint64_t points = n * R;
    for (uint64_t b = 0; b < n; ++b) {
        int64_t* block = sh.point(b * R);
        if constexpr (Shape::forward_levels)
            c17_butterfly_detail::twiddled<R, true>(prime, plan, 1, block, sh.s, 0, leaf_level<R>, 0, 0);
        for (uint64_t i = b * R; i < (b + 1) * R; ++i) sh.slot(prime, plan, i, i + 1 < points);
        if constexpr (Shape::inverse_levels)
            c17_butterfly_detail::twiddled<R, false>(prime, plan, 1, block, sh.s, 0, leaf_level<R>, 0, 0);
    }
}

// The recursion over blocks of 2^a points in slots of `prime_stride`
// vectors (the shape's s). A batched shape hands a repeat of 4- or 8-point
// blocks to its row-boundary kernel in one call; the others repeat the
// single block.
template <class Shape>
struct Walk {
    static void one(const C17Prime* prime, const C17Plan* plan, uint32_t a, const Shape& sh) {
        if (a == 2) return leaf<4>(prime, plan, 1, sh);
        if (a == 3) return leaf<8>(prime, plan, 1, sh);
        const uint32_t d = C17Layer::twiddled_split(a);
        const uint64_t m = uint64_t{1} << (a - d);
        if constexpr (Shape::forward_levels)
            C17Layer::forward_twiddled_strided(prime, plan, d, m, sh.point(0), m, 1, a, 0, 0);
        repeat(prime, plan, a - d, uint64_t{1} << d, sh);
        if constexpr (Shape::inverse_levels)
            C17Layer::inverse_twiddled_strided(prime, plan, d, m, sh.point(0), m, 1, a, 0, 0);
    }

    static void repeat(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, const Shape& sh) {
        if constexpr (Shape::batched) {
            if (a <= 3) return Shape::batch(prime, plan, a, count, sh);
        }
        for (uint64_t i = 0; i < count; ++i) one(prime, plan, a, sh.at(i << a));
    }

    // Type 2 or 3: the leaf of 4 or 8 points, 1; else nothing, 0.
    static int32_t choose(const C17Prime* prime, const C17Plan* plan, int32_t type, const Shape& sh) {
        if (type != 2 && type != 3) return 0;
        one(prime, plan, static_cast<uint32_t>(type), sh);
        return 1;
    }
};

// The shapes. x/s: the points and their distance (vectors); packed buffers
// advance by t vectors a point, a second work block by s, a temp not at all.
// A null keep stays null.

// Slot 1: the point's spectrum packed into y.
struct ForwardStore {
    static constexpr bool forward_levels = true, inverse_levels = false, batched = true;
    int64_t* x;
    uint64_t s;
    int64_t* y;
    uint64_t t;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    ForwardStore at(uint64_t i) const { return {point(i), s, y + words(i * t), t}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool) const {
        plan->kernel->forward_f(prime, point(i), y + words(i * t));
    }
    static void batch(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count, const ForwardStore& sh) {
        (a == 2 ? c17_radix4_fwd_store : c17_radix8_fwd_store)(prime, plan, count, sh.x, sh.s, sh.y, sh.t);
    }
};

// Slot 2 from y, the next source as hint.
struct InverseSquare {
    static constexpr bool forward_levels = false, inverse_levels = true, batched = true;
    int64_t* x;
    uint64_t s;
    const int64_t* y;
    uint64_t t;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    InverseSquare at(uint64_t i) const { return {point(i), s, y + words(i * t), t}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool more) const {
        const int64_t* src = y + words(i * t);
        plan->kernel->inverse_fsqr(prime, point(i), src, more ? src + words(t) : nullptr);
    }
    static void batch(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count,
                      const InverseSquare& sh) {
        (a == 2 ? c17_radix4_inv_sqr : c17_radix8_inv_sqr)(prime, plan, count, sh.x, sh.s, sh.y, sh.t);
    }
};

// Slot 3 from y and z, the slot behind the point as scratch.
struct InverseMultiply {
    static constexpr bool forward_levels = false, inverse_levels = true, batched = true;
    int64_t* x;
    uint64_t s;
    const int64_t* y;
    const int64_t* z;
    uint64_t t;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    InverseMultiply at(uint64_t i) const { return {point(i), s, y + words(i * t), z + words(i * t), t}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool more) const {
        int64_t* row = point(i);
        const int64_t* a = y + words(i * t);
        const int64_t* b = z + words(i * t);
        plan->kernel->inverse_fmul(prime, row + words(plan->row_vecs_pad), row, a, b, more ? a + words(t) : nullptr,
                                   more ? b + words(t) : nullptr);
    }
    static void batch(const C17Prime* prime, const C17Plan* plan, uint32_t a, uint64_t count,
                      const InverseMultiply& sh) {
        (a == 2 ? c17_radix4_inv_mul : c17_radix8_inv_mul)(prime, plan, count, sh.x, sh.s, sh.y, sh.z, sh.t);
    }
};

// Slot 0 in place.
struct ForwardFull {
    static constexpr bool forward_levels = true, inverse_levels = false, batched = false;
    int64_t* x;
    uint64_t s;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    ForwardFull at(uint64_t i) const { return {point(i), s}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool) const {
        plan->kernel->forward(prime, point(i), nullptr);
    }
};

// Slot 4, the spectrum kept unless keep is null.
struct SquareKeep {
    static constexpr bool forward_levels = true, inverse_levels = true, batched = false;
    int64_t* x;
    uint64_t s;
    int64_t* keep;
    uint64_t t;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    int64_t* kept(uint64_t i) const { return keep ? keep + words(i * t) : nullptr; }
    SquareKeep at(uint64_t i) const { return {point(i), s, kept(i), t}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool) const {
        plan->kernel->fused_square(prime, point(i), kept(i), nullptr);
    }
};

// Slot 6 with a kept spectrum, one temp point for every call. The slots run
// in point order across the leaves, so each hints the next point's kept
// spectrum, of the `points` from point 0 on, while its inverse runs.
struct MultiplyPacked {
    static constexpr bool forward_levels = true, inverse_levels = true, batched = false;
    int64_t* x;
    uint64_t s;
    int64_t* temp;
    const int64_t* kept;
    uint64_t t;
    uint64_t points;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    MultiplyPacked at(uint64_t i) const { return {point(i), s, temp, kept + words(i * t), t, points - i}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool) const {
        const int64_t* own = kept + words(i * t);
        plan->kernel->mul_rf_x(prime, temp, point(i), own, i + 1 < points ? own + words(t) : nullptr);
    }
};

// Slot 5 with a second block in work layout, its spectrum kept unless keep
// is null.
struct MultiplyKeep {
    static constexpr bool forward_levels = true, inverse_levels = true, batched = false;
    int64_t* x;
    uint64_t s;
    const int64_t* second;
    int64_t* keep;
    uint64_t t;
    int64_t* point(uint64_t i) const { return x + words(i * s); }
    int64_t* kept(uint64_t i) const { return keep ? keep + words(i * t) : nullptr; }
    MultiplyKeep at(uint64_t i) const { return {point(i), s, second + words(i * s), kept(i), t}; }
    void slot(const C17Prime* prime, const C17Plan* plan, uint64_t i, bool) const {
        plan->kernel->fused_multiply(prime, point(i), second + words(i * s), kept(i), nullptr);
    }
};

}  // namespace kvp::c17_walk
