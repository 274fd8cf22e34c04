// The Hybrid NTT's parallel drivers: binary splits of ranges of independent
// transforms down to the sequential recursion. Each split runs its halves
// as one pair of tasks; the second half takes the scratch slices from
// 2^(depth - 1) on, so the 2^depth tasks of a tree use disjoint slices.
#include <cstdint>
#include <type_traits>

#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_recursion.h"
#include "transforms/transform_merge_sides.h"

namespace kvp {

namespace {

// Both halves, as a pair of tasks, or in order without a parallelizer.
template <class First, class Second>
void run_halves(Parallelizer* par, First first, Second second) {
    if (par == nullptr) {
        first();
        second();
    } else {
        run_side_by_side(*par, first, second);
    }
}

// depth must be at least 1 because the shift uses depth - 1, and split_items calls this under its
// depth > 0 test. With depth 3 the tree has 8 slices: the first half keeps slices 0 to 3, the
// second starts at slice 4, and each then divides its own four with depth 2.
void* second_slice(const HybridNttContext& ctx, void* scratch, uint32_t depth) {
    return static_cast<unsigned char*>(scratch) + (ctx.task_scratch_bytes << (depth - 1));
}

// Offsets count elements, not words. An element takes its e value words and one top word, so with
// e = 16 element 3 starts 51 words in.
uint32_t* pass_element(const HybridNttContext& ctx, uint32_t* data, uint64_t elements) {
    return data + elements * ctx.element_stride;
}
const uint32_t* pass_element(const HybridNttContext& ctx, const uint32_t* data, uint64_t elements) {
    return data + elements * ctx.element_stride;
}

// The root of unity of order 2^levels, as an exponent of sqrt(2), whose order modulo 2^(32e) + 1
// is 128e. For e = 16 and levels = 5 it is 2048 >> 5 = 64. The shift is exact while levels does
// not exceed the row's k, because 128e = c * 2^k.
uint64_t neighbour_twist(const HybridNttContext& ctx, uint32_t levels) { return (128 * ctx.element_words) >> levels; }

// Items [first, first + n) in binary splits down to `depth`. An item alone,
// or each item of a split with no depth left, is item(i, scratch, depth,
// follows), follows false for the first of its run; the items' flags (none
// when they return nothing) are or-ed.
template <class Item>
uint32_t split_items(const HybridNttContext& ctx, uint64_t first, uint64_t n, void* scratch, Parallelizer* par,
                     uint32_t depth, const Item& item) {
    // Depth is spent on the range first, and an item left alone gets the rest to split itself: n =
    // 2 with depth 3 gives two items with depth 2 each. An odd n puts the extra item in the second
    // half, so 5 becomes 2 and 3. With n = 0 the loop below does nothing and the flag is 0.
    if (depth > 0 && n > 1) {
        const uint64_t h = n / 2;
        // Each half writes its own variable, so the two tasks share no flag. They are combined
        // after run_halves has returned, and both lambdas refer to these locals until then.
        uint32_t low = 0, high = 0;
        run_halves(
            par, [&] { low = split_items(ctx, first, h, scratch, par, depth - 1, item); },
            [&] { high = split_items(ctx, first + h, n - h, second_slice(ctx, scratch, depth), par, depth - 1, item); });
        return low | high;
    }
    // The items of a run go in ascending order through one scratch slice, so an item must be
    // finished with the slice when it returns. The index restarts in each run: 1024 items at depth
    // 3 make 8 runs of 128, and so 8 items with follows false.
    uint32_t flag = 0;
    for (uint64_t i = 0; i < n; i++) {
        if constexpr (std::is_void_v<std::invoke_result_t<const Item&, uint64_t, void*, uint32_t, bool>>) {
            item(first + i, scratch, depth, i != 0);
        } else {
            flag |= item(first + i, scratch, depth, i != 0);
        }
    }
    return flag;
}

// The twisted transforms of the forward (inverse false) or the inverse:
// ranges of columns (n transforms `step` apart, twists advancing by
// twist_step) and of rows (n transforms 2^a·stride apart, one twist), and
// one transform, split into its columns and rows over the tasks (the
// forward's columns first, the inverse's rows first).
template <bool inverse>
struct TwistedDrivers {
    static void one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                    uint64_t twist, Parallelizer* par, uint32_t depth) {
        // The recursion ends when no tasks are left to share out, or when the transform has at
        // most 16 elements. From a = 5 on, split_levels returns at least 2 and at most a/2, so
        // both parts below are smaller than a.
        if (depth == 0 || a < 5) {
            if constexpr (inverse) {
                hnt_inverse_twisted(ctx, a, scratch, data, stride, twist);
            } else {
                hnt_forward_twisted(ctx, a, scratch, data, stride, twist);
            }
            return;
        }
        const uint32_t c = HybridNttContext::split_levels(ctx, a);
        const uint64_t n = uint64_t(1) << (a - c);
        // Write an index of the twist as j = j0 + 2^c * j1. The column at i covers the exponents
        // (twist + i * neighbour_twist) * j0 and the rows cover twist * 2^c * j1, hence the shift
        // by c. Both phases work on the same elements and the same slices, so the first must be
        // complete before the second begins; that is also why each can have the full depth.
        if constexpr (inverse) {
            rows(ctx, a - c, uint64_t(1) << c, scratch, data, stride, twist << c, par, depth);
            columns(ctx, c, n, scratch, data, stride * n, stride, twist, neighbour_twist(ctx, a), par, depth);
        } else {
            columns(ctx, c, n, scratch, data, stride * n, stride, twist, neighbour_twist(ctx, a), par, depth);
            rows(ctx, a - c, uint64_t(1) << c, scratch, data, stride, twist << c, par, depth);
        }
    }
    // Column i starts i * step elements into data and has its own twist, computed from i rather
    // than accumulated, so any task can start in the middle of the range. Spare depth reaches one
    // when there are fewer columns than tasks.
    static void columns(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* data,
                        uint64_t stride, uint64_t step, uint64_t twist0, uint64_t twist_step, Parallelizer* par,
                        uint32_t depth) {
        split_items(ctx, 0, n, scratch, par, depth, [&](uint64_t i, void* slice, uint32_t left, bool) {
            one(ctx, a, slice, pass_element(ctx, data, i * step), stride, twist0 + i * twist_step, par, left);
        });
    }
    // A row spans 2^a elements that are `stride` apart, so row r begins (r * stride) << a elements
    // in. With a = 3 and stride 4, row 2 begins at element 64.
    static void rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* data,
                     uint64_t stride, uint64_t twist, Parallelizer* par, uint32_t depth) {
        split_items(ctx, 0, n, scratch, par, depth, [&](uint64_t r, void* slice, uint32_t left, bool) {
            one(ctx, a, slice, pass_element(ctx, data, (r * stride) << a), stride, twist, par, left);
        });
    }
};

// A range of transforms of a levels each, blocks of 2^a contiguous elements,
// with work and source advancing together: the inverse's element products.
// Small transforms are not split.
template <class One>
void inverse_pass(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* work,
                  const uint32_t* source, Parallelizer* par, uint32_t depth, One one) {
    // With at most 16 elements per transform the whole range stays in the caller's task, as the
    // depth handed to split_items is 0. The same offset is applied to work and source, so element
    // i of one is combined with element i of the other.
    split_items(ctx, 0, n, scratch, par, a <= 4 ? 0 : depth, [&](uint64_t r, void* slice, uint32_t left, bool) {
        one(ctx, a, slice, pass_element(ctx, work, r << a), pass_element(ctx, source, r << a), par, left);
    });
}

// One transform of a levels with its element products: rows (with the
// products) split over the tasks, then the columns.
template <class Pass, class Leaf>
void inverse_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work, const uint32_t* source,
                 Parallelizer* par, uint32_t depth, Pass pass, Leaf leaf) {
    // The leaf does the products and the inverse together. Above it, pass calls back into this
    // function with a - c levels, so the products are still made once per element, at the bottom
    // of the row recursion.
    if (depth == 0 || a < 5) {
        leaf(ctx, a, scratch, work, source);
        return;
    }
    // For a = 5, c is 2: four rows of 8 contiguous elements are multiplied and inverted, then 8
    // columns of 4 elements at stride 8 get the twists 0, s, 2s and so on up to 7s, s being 128e
    // >> 5. The columns take no source, because every product has been made by then.
    const uint32_t c = HybridNttContext::split_levels(ctx, a);
    pass(ctx, a - c, uint64_t(1) << c, scratch, work, source, par, depth);
    TwistedDrivers<true>::columns(ctx, c, uint64_t(1) << (a - c), scratch, work, uint64_t(1) << (a - c), 1, 0,
                                  neighbour_twist(ctx, a), par, depth);
}

}  // namespace

// The index of the coefficient and the offset in data both advance by step. The leftover depth is
// ignored: a single column is not split further, so fewer than 2^depth columns occupy fewer tasks.
void HybridNTT::parallel_forward_columns(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0,
                                         uint32_t d, uint64_t n, void* scratch, uint32_t* data, uint64_t stride,
                                         uint64_t step, uint64_t twist0, uint64_t twist_step, Parallelizer* par,
                                         uint32_t depth) {
    split_items(ctx, 0, n, scratch, par, depth, [&](uint64_t i, void* slice, uint32_t, bool) {
        hnt_forward_input_twisted(ctx, input, j0 + i * step, d, slice, pass_element(ctx, data, i * step), stride,
                                  twist0 + i * twist_step);
    });
}

// Calls parallel_forward_one for each row, which calls back here with fewer levels. Rows are
// contiguous and untwisted, so row r begins at element r << a; up to a = 4 the range is handled
// without splitting.
void HybridNTT::parallel_forward_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, Parallelizer* par, uint32_t depth) {
    split_items(ctx, 0, n, scratch, par, a <= 4 ? 0 : depth, [&](uint64_t r, void* slice, uint32_t left, bool) {
        parallel_forward_one(ctx, a, slice, pass_element(ctx, data, r << a), par, left);
    });
}

void HybridNTT::parallel_forward_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     Parallelizer* par, uint32_t depth) {
    if (depth == 0 || a < 5) {
        hnt_forward(ctx, a, scratch, data);
        return;
    }
    // The columns must be finished before the rows, since each row reads one element from every
    // column. The base twist is 0, so column i has just i times the neighbour twist, and the rows
    // need none: 0 shifted by c stays 0.
    const uint32_t c = HybridNttContext::split_levels(ctx, a);
    const uint64_t columns = uint64_t(1) << (a - c);
    parallel_twisted_columns(ctx, c, columns, scratch, data, columns, 1, 0, neighbour_twist(ctx, a), par, depth);
    parallel_forward_rows(ctx, a - c, uint64_t(1) << c, scratch, data, par, depth);
}

void HybridNTT::parallel_twisted_columns(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                         uint32_t* data, uint64_t stride, uint64_t step, uint64_t twist0,
                                         uint64_t twist_step, Parallelizer* par, uint32_t depth) {
    TwistedDrivers<false>::columns(ctx, a, n, scratch, data, stride, step, twist0, twist_step, par, depth);
}

void HybridNTT::parallel_twisted_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     uint64_t stride, uint64_t twist, Parallelizer* par, uint32_t depth) {
    TwistedDrivers<false>::one(ctx, a, scratch, data, stride, twist, par, depth);
}

void HybridNTT::parallel_twisted_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, uint64_t stride, uint64_t twist, Parallelizer* par,
                                      uint32_t depth) {
    TwistedDrivers<false>::rows(ctx, a, n, scratch, data, stride, twist, par, depth);
}

// Takes the same geometry and twists as parallel_twisted_columns, so a caller undoes a forward
// split by passing equal arguments and running its rows before its columns.
void HybridNTT::parallel_inverse_columns(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                         uint32_t* data, uint64_t stride, uint64_t step, uint64_t twist0,
                                         uint64_t twist_step, Parallelizer* par, uint32_t depth) {
    TwistedDrivers<true>::columns(ctx, a, n, scratch, data, stride, step, twist0, twist_step, par, depth);
}

void HybridNTT::parallel_inverse_rows(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch,
                                      uint32_t* data, uint64_t stride, uint64_t twist, Parallelizer* par,
                                      uint32_t depth) {
    TwistedDrivers<true>::rows(ctx, a, n, scratch, data, stride, twist, par, depth);
}

void HybridNTT::parallel_inverse_one(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data,
                                     uint64_t stride, uint64_t twist, Parallelizer* par, uint32_t depth) {
    TwistedDrivers<true>::one(ctx, a, scratch, data, stride, twist, par, depth);
}

// work receives the squares and source is read. The two may be the same array, because the element
// square skips its copy when the pointers are equal.
void HybridNTT::inverse_pass_sqr(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* work,
                                 const uint32_t* source, Parallelizer* par, uint32_t depth) {
    inverse_pass(ctx, a, n, scratch, work, source, par, depth, &inverse_one_sqr);
}

// Unlike the squaring, work must already hold one transformed operand; it is overwritten by the
// products with source and then by their inverse.
void HybridNTT::inverse_pass_mul(const HybridNttContext& ctx, uint32_t a, uint64_t n, void* scratch, uint32_t* work,
                                 const uint32_t* source, Parallelizer* par, uint32_t depth) {
    inverse_pass(ctx, a, n, scratch, work, source, par, depth, &inverse_one_mul);
}

// Handing over inverse_pass_sqr together with hnt_square_inverse keeps the operation the same at
// every depth of the mutual recursion; the multiplying pair below must match in the same way.
void HybridNTT::inverse_one_sqr(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                                const uint32_t* source, Parallelizer* par, uint32_t depth) {
    inverse_one(ctx, a, scratch, work, source, par, depth, &inverse_pass_sqr, &hnt_square_inverse);
}

void HybridNTT::inverse_one_mul(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                                const uint32_t* source, Parallelizer* par, uint32_t depth) {
    inverse_one(ctx, a, scratch, work, source, par, depth, &inverse_pass_mul, &hnt_multiply_inverse);
}

// Within a run, column i has to follow column i - 1, whose elements by then hold the tails that it
// adds. The first column of each run goes without, since its neighbour belongs to another task,
// and those tails are not added here. A nonzero result means that some column raised its flag.
uint32_t HybridNTT::parallel_pass(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0, uint32_t d,
                                  uint64_t n, void* scratch, uint32_t* data, uint64_t stride, uint64_t step,
                                  uint64_t twist0, uint64_t twist_step, Parallelizer* par, uint32_t depth) {
    return split_items(ctx, 0, n, scratch, par, depth, [&](uint64_t i, void* slice, uint32_t, bool follows) {
        return hnt_inverse_output_twisted(ctx, output, j0 + i * step, follows, d, slice,
                                          pass_element(ctx, data, i * step), stride, twist0 + i * twist_step);
    });
}

}  // namespace kvp
