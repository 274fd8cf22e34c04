/*
 * Runs the transforms within one task: each one is split into columns and rows until hnt_is_leaf
 * accepts the size, and the leaves do the arithmetic in place. Forward transforms do columns
 * before rows, and the inverse undoes them in the opposite order, with the element products made
 * just before the first inverse rows. Input coefficients are fetched by the forward's column
 * leaves. On the way out, each coefficient is scaled and added into the output words, while its
 * upper part stays in its own element as a tail for the next coefficient. This makes the order of
 * the output columns binding, and the tails between runs are added at the end.
 */
#include "transforms/fft/hybrid_ntt_recursion.h"

#include <algorithm>
#include <cassert>

#include "transforms/fft/float_fft.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_leaves.h"
#include "transforms/fft/hybrid_ntt_ring.h"
#include "transforms/ntt/crt.h"

namespace kvp {

namespace {

// 4N / K_a in half-bits: the twist step between the columns of a split.
inline uint64_t column_twist(const HybridNttContext& ctx, uint32_t a) { return (128 * ctx.element_words) >> a; }

// i counts elements of e + 1 words, so a stride in this file is in elements as well.
inline uint32_t* element_at(const HybridNttContext& ctx, uint32_t* data, uint64_t i) {
    return data + i * ctx.element_stride;
}

inline const uint32_t* element_at(const HybridNttContext& ctx, const uint32_t* data, uint64_t i) {
    return data + i * ctx.element_stride;
}

// The split of a transform of a levels: columns of d levels, rows of a − d.
struct Split {
    // d must stay declared before the other two: members are initialized in declaration order, and
    // both are computed from d. For a = 8 and d = 3 there are 32 columns of 8 elements and 8 rows
    // of 32.
    uint32_t d;
    uint64_t columns;  // K1 = 2^(a − d), also the row length
    uint64_t rows;     // K2 = 2^d, also the column length

    Split(const HybridNttContext& ctx, uint32_t a)
        : d(HybridNttContext::split_levels(ctx, a)), columns(uint64_t(1) << (a - d)), rows(uint64_t(1) << d) {}
};

// Writes e + 1 words, so that a top word left over from an earlier value of −1 is cleared too.
void set_one(uint32_t* work, uint64_t e) {
    std::fill(work, work + e + 1, 0u);
    work[0] = 1;
}

// The forward (columns, then rows) or the inverse (rows, then columns) of
// 2^a elements `stride` apart, twisted by θ^(b·j).
template <bool inverse>
void twisted_transform(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                       uint64_t b) {
    // A leaf takes the stride and twist directly, so the split below needs no separate
    // multiplication pass between columns and rows.
    if (hnt_is_leaf(a, ctx.element_words)) {
        if constexpr (inverse) {
            hnt_leaf_inverse_twisted(ctx, a, scratch, data, stride, b);
        } else {
            hnt_leaf_forward_twisted(ctx, a, scratch, data, stride, b);
        }
        return;
    }
    const Split s(ctx, a);
    // For e = 16 and a = 8 the step is 2048 >> 8 = 8, so column 3 has twist b + 24. With d = 3
    // each row has twist 8b, because moving one place along a row moves j by 8.
    const uint64_t step = column_twist(ctx, a);
    const auto columns = [&] {
        for (uint64_t i = 0; i < s.columns; i++)
            twisted_transform<inverse>(ctx, s.d, scratch, element_at(ctx, data, i * stride), stride * s.columns,
                                       b + i * step);
    };
    const auto rows = [&] {
        for (uint64_t r = 0; r < s.rows; r++)
            twisted_transform<inverse>(ctx, a - s.d, scratch, element_at(ctx, data, r * s.columns * stride), stride,
                                       b * s.rows);
    };
    // The inverse has to undo the rows first: the forward did them last, on values that the
    // columns had already mixed and twisted.
    if constexpr (inverse) {
        rows();
        columns();
    } else {
        columns();
        rows();
    }
}

}  // namespace

// Coefficient j is the M words from j * M on, padded with zeros. With M = 7 and length 17, j = 0
// and 1 copy 7 words, j = 2 copies 3, and from j = 3 on the element is zero.
void HybridNttInput::fetch(uint32_t* element, uint64_t j) const {
    const uint64_t M = piece_words;
    uint64_t n = 0;
    if (j <= length / M) {  // j·M ≤ length without overflow
        n = std::min(M, length - j * M);
        std::copy(words + j * M, words + j * M + n, element);
    }
    // The fill runs through the top word, which must be 0 here: a nonzero one would make the
    // element count as −1.
    std::fill(element + n, element + element_words + 1, 0u);
}

// Adds one coefficient of e words to the output. With e = 16 and M = 7, words 0 to 6 go to out and
// words 7 to 15 become the 9-word tail, to be added 7 words further on. A caller that wants a tail
// must pass out_words of at least M, since the second loop starts at word M with the carry of word
// M - 1.
uint32_t hnt_emit_coefficient(const uint32_t* tmp, const uint32_t* prev_tail, uint32_t* out, uint64_t out_words,
                              uint32_t* tail, uint64_t M, uint64_t e) {
    const uint64_t T = e - M;
    const uint64_t low = std::min(out_words, M);
    uint64_t carry = 0;
    for (uint64_t i = 0; i < low; i++) {
        carry += uint64_t(tmp[i]) + (prev_tail ? prev_tail[i] : 0u);
        out[i] = uint32_t(carry);
        carry >>= 32;
    }
    // Without a tail the upper words are dropped, and the carry returned is the one out of the
    // last word written.
    if (!tail) return uint32_t(carry);
    // Word i is read before tail[i − M] is written, so tail may be prev_tail.
    for (uint64_t i = M; i < e; i++) {
        // prev_tail has T words, two more than M, so its last two land in this coefficient's own
        // upper part. The test i < T stops the read at its end.
        carry += uint64_t(tmp[i]) + (prev_tail && i < T ? prev_tail[i] : 0u);
        tail[i - M] = uint32_t(carry);
        carry >>= 32;
    }
    return uint32_t(carry);
}

uint32_t HybridNttOutput::put(uint32_t* element, uint64_t j, bool has_prev, uint32_t* tmp) const {
    assert(start == 0);
    const uint64_t M = piece_words, e = element_words;
    // Coefficient j belongs at output word j * M. One that starts at or past end contributes
    // nothing, so its scaling and its check are skipped.
    const uint64_t P = j * M;
    if (P >= end) return 0;
    // Exponents count half-bits, so 2 * levels stands for 2^levels, the factor that a forward and
    // an inverse transform leave on each coefficient.
    ring_div_root(element, 2 * uint64_t(levels), tmp, e);
    // A true coefficient sums at most 2^levels products of two M-word numbers, which is below
    // 2^(64M + levels). As e = 2M + 2 and levels is below 32, word e - 1 must be 0. For e = 16
    // that is 448 + levels bits, short of bit 480, where word 15 starts. Anything else returns 1
    // before a word is written.
    if (tmp[e - 1] != 0 || tmp[e] != 0) return 1;
    // The element just before in memory is coefficient j - 1. It must already have been through
    // put, so that it holds a tail instead of a ring value.
    const uint32_t* prev = has_prev ? element - element_stride : nullptr;
    // The last coefficient may reach past end. It writes end - P words and keeps no tail, because
    // the next one would start beyond end.
    if (P + M > end) {
        hnt_emit_coefficient(tmp, prev, out + P, end - P, nullptr, M, e);
        return 0;
    }
    // The element is reused for its own tail, its value being in tmp by now. The returned carry
    // can be ignored: word e - 1 of tmp is 0 and no tail word is added there, so that sum is at
    // most 1.
    hnt_emit_coefficient(tmp, prev, out + P, M, element, M, e);
    return 0;
}

// Must run after every column has been output, because it needs the tail of each run's last
// element. With levels = 10, a = 3 and M = 7 there are 8 runs of 128; run 1 takes the tail of
// element 127 and adds it at output word 896.
void HybridNttOutput::add_run_tails(uint32_t* data, uint32_t a) const {
    assert(start == 0);
    const uint64_t R = uint64_t(1) << a;
    const uint64_t run = uint64_t(1) << (levels - a);
    const uint64_t M = piece_words, T = element_words - M;
    for (uint64_t r = 1; r < R; r++) {
        const uint64_t P = r * run * M;
        // P grows with r, so all later runs start past end as well.
        if (P >= end) break;
        const uint32_t* tail = data + (r * run - 1) * element_stride;
        const uint64_t n = std::min(T, end - P);
        uint32_t* o = out + P;
        uint64_t carry = 0;
        for (uint64_t i = 0; i < n; i++) {
            carry += uint64_t(o[i]) + tail[i];
            o[i] = uint32_t(carry);
            carry >>= 32;
        }
        // The carry can travel beyond the tail's words, through a row of all-ones words and even
        // into the next run, so it is followed until it dies out or reaches end.
        for (uint64_t i = n; carry != 0 && P + i < end; i++) {
            carry += o[i];
            o[i] = uint32_t(carry);
            carry >>= 32;
        }
    }
}

// A nonzero top word is read as −1 whatever the other words hold, so elements must arrive fully
// reduced. The case is handled apart because square_words gets just the value words, and 2^(32e)
// does not fit in them.
void hnt_square_element(const HybridNttContext& ctx, void* scratch, uint32_t* work, const uint32_t* source) {
    const uint64_t e = ctx.element_words;
    if (work != source) std::copy(source, source + e + 1, work);
    if (work[e] != 0) {
        set_one(work, e);  // (−1)² = 1
        return;
    }
    FloatFFT::square_words(ctx.plan, work, scratch);
}

void hnt_multiply_element(const HybridNttContext& ctx, void* scratch, uint32_t* work, const uint32_t* source) {
    const uint64_t e = ctx.element_words;
    // Both flags are read before work changes. If one operand is −1 the product is the other one
    // negated, and if both are it is 1. The negation's return value becomes the top word, since
    // the negative of 1 is −1 and needs it.
    const bool work_minus_one = work[e] != 0, source_minus_one = source[e] != 0;
    if (!work_minus_one && !source_minus_one)
        FloatFFT::multiply_words(ctx.plan, work, source, scratch);
    else if (!work_minus_one)
        work[e] = words32_negate(work, e, work, e);
    else if (source_minus_one)
        set_one(work, e);
    else
        work[e] = words32_negate(work, e, source, e);
}

void hnt_forward(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data) {
    if (hnt_is_leaf(a, ctx.element_words)) {
        hnt_leaf_forward(ctx, a, scratch, data);
        return;
    }
    // With no twist of its own, column i has i * step and the rows need none, so they recurse into
    // this untwisted function on contiguous elements.
    const Split s(ctx, a);
    const uint64_t step = column_twist(ctx, a);
    for (uint64_t i = 0; i < s.columns; i++)
        hnt_forward_twisted(ctx, s.d, scratch, element_at(ctx, data, i), s.columns, i * step);
    for (uint64_t r = 0; r < s.rows; r++) hnt_forward(ctx, a - s.d, scratch, element_at(ctx, data, r * s.columns));
}

void hnt_forward_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                         uint64_t b) {
    twisted_transform<false>(ctx, a, scratch, data, stride, b);
}

void hnt_inverse_twisted(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                         uint64_t b) {
    twisted_transform<true>(ctx, a, scratch, data, stride, b);
}

void hnt_forward_input(const HybridNttContext& ctx, const HybridNttInput& input, uint32_t a, void* scratch,
                       uint32_t* data) {
    if (hnt_is_leaf(a, ctx.element_words)) {
        hnt_leaf_forward_input(ctx, input, a, scratch, data);
        return;
    }
    // The columns bring the coefficients in from input, so the rows find data filled and use the
    // plain transform.
    const Split s(ctx, a);
    const uint64_t step = column_twist(ctx, a);
    for (uint64_t i = 0; i < s.columns; i++)
        hnt_forward_input_twisted(ctx, input, i, s.d, scratch, element_at(ctx, data, i), s.columns, i * step);
    for (uint64_t r = 0; r < s.rows; r++) hnt_forward(ctx, a - s.d, scratch, element_at(ctx, data, r * s.columns));
}

void hnt_forward_input_twisted(const HybridNttContext& ctx, const HybridNttInput& input, uint64_t j0, uint32_t a,
                               void* scratch, uint32_t* data, uint64_t stride, uint64_t b) {
    if (hnt_is_leaf(a, ctx.element_words)) {
        hnt_leaf_forward_input_twisted(ctx, input, j0, a, scratch, data, stride, b);
        return;
    }
    const Split s(ctx, a);
    const uint64_t step = column_twist(ctx, a);
    // Coefficient index and memory offset advance by the same stride. With j0 = 5, stride 64 and 4
    // columns, the inner columns start at coefficients 5, 69, 133 and 197, and each steps by 256.
    for (uint64_t i = 0; i < s.columns; i++)
        hnt_forward_input_twisted(ctx, input, j0 + i * stride, s.d, scratch, element_at(ctx, data, i * stride),
                                  stride * s.columns, b + i * step);
    for (uint64_t r = 0; r < s.rows; r++)
        hnt_forward_twisted(ctx, a - s.d, scratch, element_at(ctx, data, r * s.columns * stride), stride,
                            b * s.rows);
}

namespace {

using ElementProduct = void (*)(const HybridNttContext&, void*, uint32_t*, const uint32_t*);

void products(const HybridNttContext& ctx, ElementProduct product, uint64_t count, void* scratch, uint32_t* work,
              const uint32_t* source) {
    for (uint64_t i = 0; i < count; i++)
        product(ctx, scratch, element_at(ctx, work, i), element_at(ctx, source, i));
}

// G_a(0) after the products, with rows of two levels so that each group of
// four is transformed while its products are in cache.
void product_inverse(const HybridNttContext& ctx, ElementProduct product, uint32_t a, void* scratch, uint32_t* work,
                     const uint32_t* source) {
    if (hnt_is_leaf(a, ctx.element_words)) {
        products(ctx, product, uint64_t(1) << a, scratch, work, source);
        hnt_leaf_inverse(ctx, a, scratch, work);
        return;
    }
    (void)HybridNttContext::split_levels(ctx, a);  // its check of a
    // For a = 8 this makes 64 groups of four neighbouring elements, then 4 columns of 64 elements
    // at stride 4. The groups are the inverse's rows, so they must all be finished before the
    // first column.
    const uint32_t g = a - 2;
    for (uint64_t r = 0; r < (uint64_t(1) << g); r++) {
        uint32_t* group = element_at(ctx, work, 4 * r);
        products(ctx, product, 4, scratch, group, element_at(ctx, source, 4 * r));
        hnt_leaf_inverse(ctx, 2, scratch, group);
    }
    const uint64_t step = column_twist(ctx, a);
    for (uint64_t i = 0; i < 4; i++) hnt_inverse_twisted(ctx, g, scratch, element_at(ctx, work, i), 4, i * step);
}

// The inverse of a whole product of k levels with its output.
uint32_t blocks_inverse(const HybridNttContext& ctx, ElementProduct product, const HybridNttOutput& output,
                        uint32_t k, void* scratch, uint32_t* work, const uint32_t* source) {
    if (hnt_is_leaf(k, ctx.element_words)) {
        products(ctx, product, uint64_t(1) << k, scratch, work, source);
        return hnt_leaf_inverse_output(ctx, output, k, scratch, work);
    }
    // R rows of `run` elements are multiplied and inverted first. k has to equal output.levels,
    // because add_run_tails derives its run length from that field and must arrive at this one.
    const uint32_t a = HybridNttContext::split_levels(ctx, k);
    const uint64_t R = uint64_t(1) << a, run = uint64_t(1) << (k - a);
    for (uint64_t m = 0; m < R; m++)
        product_inverse(ctx, product, k - a, scratch, element_at(ctx, work, m * run),
                        element_at(ctx, source, m * run));
    const uint64_t step = column_twist(ctx, k);
    // The columns go in ascending i, since column i adds the tails that column i - 1 left in its
    // elements. Column 0 has no finished neighbour: the one before element m * run is in the last
    // column, and add_run_tails supplies it afterwards.
    uint32_t flag = 0;
    for (uint64_t i = 0; i < run; i++)
        flag |= hnt_inverse_output_twisted(ctx, output, i, i != 0, a, scratch, element_at(ctx, work, i), run,
                                           i * step);
    output.add_run_tails(work, a);
    return flag;
}

}  // namespace

void hnt_square_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                        const uint32_t* source) {
    product_inverse(ctx, hnt_square_element, a, scratch, work, source);
}

void hnt_multiply_inverse(const HybridNttContext& ctx, uint32_t a, void* scratch, uint32_t* work,
                          const uint32_t* source) {
    product_inverse(ctx, hnt_multiply_element, a, scratch, work, source);
}

uint32_t hnt_inverse_output_twisted(const HybridNttContext& ctx, const HybridNttOutput& output, uint64_t j0,
                                    bool has_prev, uint32_t a, void* scratch, uint32_t* data, uint64_t stride,
                                    uint64_t b) {
    if (hnt_is_leaf(a, ctx.element_words))
        return hnt_leaf_inverse_output_twisted(ctx, output, j0, has_prev, a, scratch, data, stride, b);
    const Split s(ctx, a);
    const uint64_t step = column_twist(ctx, a);
    for (uint64_t r = 0; r < s.rows; r++)
        hnt_inverse_twisted(ctx, a - s.d, scratch, element_at(ctx, data, r * s.columns * stride), stride,
                            b * s.rows);
    uint32_t flag = 0;
    // has_prev is passed on unchanged instead of becoming i != 0. The neighbour j - 1 of every
    // coefficient here lies in the caller's previous column, which is complete, and not in inner
    // column i - 1.
    for (uint64_t i = 0; i < s.columns; i++)
        flag |= hnt_inverse_output_twisted(ctx, output, j0 + i * stride, has_prev, s.d, scratch,
                                           element_at(ctx, data, i * stride), stride * s.columns, b + i * step);
    return flag;
}

// work needs no prepared content, as each element is copied from source before it is squared. A
// nonzero result means that at least one coefficient failed its check and the output must not be
// used.
uint32_t HybridNTT::square_blocks(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t k,
                                  void* scratch, uint32_t* work, const uint32_t* source) {
    return blocks_inverse(ctx, hnt_square_element, output, k, scratch, work, source);
}

// work must hold the first operand's transform on entry and is used up: it ends as leftover tails,
// while source is just read.
uint32_t HybridNTT::multiply_blocks(const HybridNttContext& ctx, const HybridNttOutput& output, uint32_t k,
                                    void* scratch, uint32_t* work, const uint32_t* source) {
    return blocks_inverse(ctx, hnt_multiply_element, output, k, scratch, work, source);
}

}  // namespace kvp
