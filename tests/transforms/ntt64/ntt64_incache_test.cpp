// The 64-bit NTT's in-cache transforms against a scalar radix-2 reference:
// the forward levels of a row set alone and inside a larger span, the
// inverse levels, the factor 2^a of a round trip, the full DFT once the block
// kernel has done each row, the entry points other callers combine, and rows
// nobody may write.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_kernel_test_support.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;

// ---------------------------------------------------------------------------
// A row set in a guarded buffer: 2^a rows at row step s, this set's rows at
// prime slot `slot` of s interleaved primes; every other word holds a
// pattern that must survive.

class RowSet {
public:
    static constexpr uint64_t pattern = 0x5a5a5a5a5a5a5a5au;

    RowSet(const Ntt64Layout& layout, uint32_t a, uint64_t step, uint64_t slot = 0)
        : layout_(layout), rows_(uint64_t(1) << a), step_(step), slot_(slot),
          store_(rows_ * step * layout.block_stride + 4) {
        for (Vec4& v : store_)
            for (uint64_t& w : v.w) w = pattern;
    }
    uint64_t* data() { return word(0, 0); }
    uint64_t length() const { return rows_ * layout_.kernel_length; }

    void set(const std::vector<uint64_t>& sequence) {
        for (uint64_t i = 0; i < length(); ++i) *at(i) = sequence[i];
    }
    std::vector<uint64_t> get() {
        std::vector<uint64_t> out(length());
        for (uint64_t i = 0; i < length(); ++i) out[i] = *at(i);
        return out;
    }
    // Spare vectors, other primes' rows and the tail still hold the pattern.
    bool others_untouched() {
        std::vector<bool> mine(store_.size() * 4, false);
        for (uint64_t i = 0; i < length(); ++i) mine[size_t(at(i) - store_.data()->w)] = true;
        for (size_t i = 0; i < mine.size(); ++i)
            if (!mine[i] && store_.data()->w[i] != pattern) return false;
        return true;
    }
    // Row r of the set.
    uint64_t* row(uint64_t r) { return word(r, 0); }

private:
    uint64_t* word(uint64_t r, uint64_t column) {
        return store_.data()->w + ((r * step_ + slot_) * layout_.block_stride) * 4 + column;
    }
    uint64_t* at(uint64_t i) { return word(i / layout_.kernel_length, i % layout_.kernel_length); }

    const Ntt64Layout& layout_;
    uint64_t rows_, step_, slot_;
    std::vector<Vec4> store_;
};

Ntt64Layout layout_of(uint32_t base, uint32_t levels) {
    Ntt64Layout l;
    l.pick_kernel(base, levels);
    return l;
}

std::vector<uint64_t> filled(uint64_t length, uint64_t value) { return std::vector<uint64_t>(length, value); }

struct Shape {
    uint32_t base, levels;  // the kernel: b * 2^levels
    uint32_t a;
    uint64_t step;  // row step s, this set at slot s - 1 of s primes
};

std::string name_of(const Shape& s) {
    return "K=" + std::to_string(s.base << s.levels) + " a=" + std::to_string(s.a) + " s=" + std::to_string(s.step);
}

// Every split from 4 -> 2 + 2 to 12 -> 6 + 6 on the shortest kernel, the
// base kernels and a few splits on every other base, and the longest rows.
std::vector<Shape> shapes() {
    std::vector<Shape> out;
    for (uint32_t a = 2; a <= 12; ++a) out.push_back({1, 5, a, a % 2 == 0 ? 1u : 3u});
    for (auto [b, k] : {std::pair{3u, 4u}, std::pair{5u, 4u}, std::pair{7u, 4u}})
        for (uint32_t a : {2u, 3u, 4u, 7u}) out.push_back({b, k, a, a == 3 ? 1u : 5u});
    for (auto [b, k] : {std::pair{1u, 7u}, std::pair{7u, 5u}}) out.push_back({b, k, 5, 2});
    return out;
}

uint32_t table_levels_for(const Shape& s, uint32_t span) { return s.levels + span; }

// The forward of a set alone (span a, offset 0) equals the reference's first
// a levels of its sequence, every output below p; with row step s the set is
// one prime of s and the others, like the spare vectors, are not written.
TEST(Ntt64InCache, ForwardIsTheFirstLevelsOfTheSetsTransform) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr(3, s.a % 3, int32_t(s.base), table_levels_for(s, s.a));
        const Ntt64Layout layout = layout_of(s.base, s.levels);
        RowSet set(layout, s.a, s.step, s.step - 1);
        for (bool largest : {false, true}) {
            std::vector<uint64_t> x =
                largest ? filled(set.length(), kr.p - 1) : random_words(uint32_t(set.length()), kr.p, s.a);
            set.set(x);
            ntt64_transform_fwd(*kr.record, layout, s.a, s.step, set.data(), s.a, 0);
            oracle_dif_levels(x, s.a, kr.record->root[s.levels + s.a].value, kr.p);
            const std::vector<uint64_t> got = set.get();
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_LT(got[i], kr.p) << "residue " << i;
                ASSERT_EQ(got[i], x[i]) << "residue " << i;
            }
            ASSERT_TRUE(set.others_untouched());
        }
    }
}

// A set inside a span of 2^t rows (its rows c + i 2^(t - a)), for every
// offset: the span's first a levels restricted to the set's rows, in both
// directions. Splits at a >= 4 pass offsets and span levels down.
TEST(Ntt64InCache, ASetInsideASpanTakesTheSpansLevels) {
    for (auto [a, extra] : {std::pair{2u, 2u}, std::pair{3u, 1u}, std::pair{4u, 2u}, std::pair{6u, 1u}}) {
        const uint32_t t = a + extra, base = 3, levels = 4;
        const KernelRecord kr(5, 1, int32_t(base), levels + t);
        const Ntt64Layout layout = layout_of(base, levels);
        const uint64_t L = layout.kernel_length;
        const uint64_t rows = uint64_t(1) << a, stride = uint64_t(1) << (t - a);
        std::vector<uint64_t> span = random_words(uint32_t(L << t), kr.p, a);
        std::vector<uint64_t> forward = span, inverse = span;
        for (uint64_t& v : inverse) v += kr.p * (v & 1);  // lazy inputs
        std::vector<uint64_t> reference_inverse = inverse;
        oracle_dif_levels(forward, a, kr.record->root[levels + t].value, kr.p);
        oracle_dit_levels(reference_inverse, a, kr.record->root_inv[levels + t].value, kr.p);
        for (uint64_t c = 0; c < stride; ++c) {
            SCOPED_TRACE("a=" + std::to_string(a) + " t=" + std::to_string(t) + " c=" + std::to_string(c));
            const auto pick = [&](const std::vector<uint64_t>& whole) {
                std::vector<uint64_t> out(rows * L);
                for (uint64_t i = 0; i < rows; ++i)
                    for (uint64_t j = 0; j < L; ++j) out[i * L + j] = whole[(c + i * stride) * L + j];
                return out;
            };
            RowSet set(layout, a, 2, 1);
            set.set(pick(span));
            ntt64_transform_fwd(*kr.record, layout, a, 2, set.data(), t, c);
            ASSERT_EQ(set.get(), pick(forward));
            set.set(pick(inverse));
            ntt64_transform_inv(*kr.record, layout, a, 2, set.data(), t, c);
            expect_congruent_below_2p(set.get(), pick(reference_inverse), kr.p, "inverse");
            ASSERT_TRUE(set.others_untouched());
        }
    }
}

// The inverse levels are the reference's in time, on lazy inputs up to 2p - 1;
// after the forward they give 2^a x, lazy, some at or above p.
TEST(Ntt64InCache, InverseUndoesTheForwardUpToTwoToTheA) {
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr(7, s.a % 7, int32_t(s.base), table_levels_for(s, s.a));
        const Ntt64Layout layout = layout_of(s.base, s.levels);
        RowSet set(layout, s.a, s.step, 0);
        const uint64_t w_inv = kr.record->root_inv[s.levels + s.a].value;

        std::vector<uint64_t> lazy = random_words(uint32_t(set.length()), kr.p, 100 + s.a);
        for (size_t i = 0; i < lazy.size(); i += 3) lazy[i] += kr.p;
        for (const std::vector<uint64_t>& in : {lazy, filled(set.length(), 2 * kr.p - 1)}) {
            std::vector<uint64_t> want = in;
            oracle_dit_levels(want, s.a, w_inv, kr.p);
            set.set(in);
            ntt64_transform_inv(*kr.record, layout, s.a, s.step, set.data(), s.a, 0);
            expect_congruent_below_2p(set.get(), want, kr.p, "inverse");
        }

        const std::vector<uint64_t> x = random_words(uint32_t(set.length()), kr.p, 200 + s.a);
        set.set(x);
        ntt64_transform_fwd(*kr.record, layout, s.a, s.step, set.data(), s.a, 0);
        ntt64_transform_inv(*kr.record, layout, s.a, s.step, set.data(), s.a, 0);
        const std::vector<uint64_t> got = set.get();
        expect_scaled_round_trip(got, x, uint64_t(1) << s.a, kr.p);
        ASSERT_TRUE(set.others_untouched());
    }
}

// The point of the levels: followed by the block kernel on every row they
// give the DFT of length 2^a K of the set's sequence, row R holding the
// frequencies bitrev_a(R) + 2^a q in the kernel's order of q.
TEST(Ntt64InCache, ForwardThenTheKernelIsTheFullTransform) {
    const Shape cases[] = {{1, 5, 2, 1}, {1, 5, 5, 1}, {3, 4, 3, 3}, {5, 4, 2, 1},
                           {7, 4, 3, 2}, {1, 7, 3, 1}, {3, 6, 2, 1}, {5, 5, 2, 4}};
    for (const Shape& s : cases) {
        SCOPED_TRACE(name_of(s));
        const KernelRecord kr(11, int32_t(s.levels), int32_t(s.base), table_levels_for(s, s.a));
        const Ntt64Layout layout = layout_of(s.base, s.levels);
        ASSERT_NE(layout.kernel, nullptr);
        RowSet set(layout, s.a, s.step, 0);
        const std::vector<uint64_t> x = random_words(uint32_t(set.length()), kr.p, 300 + s.a);
        set.set(x);
        ntt64_transform_fwd(*kr.record, layout, s.a, s.step, set.data(), s.a, 0);
        const uint64_t rows = uint64_t(1) << s.a, L = layout.kernel_length;
        for (uint64_t r = 0; r < rows; ++r) layout.kernel->forward(*kr.record, set.row(r), nullptr);
        const std::vector<uint64_t> dft = prime_field_dft(PrimeField{kr.p}, x, kr.record->root[s.levels + s.a].value);
        const std::vector<uint64_t> got = set.get();
        for (uint64_t r = 0; r < rows; ++r)
            for (uint64_t i = 0; i < L; ++i) {
                const uint64_t f = oracle_bitrev(uint32_t(r), s.a) +
                                   rows * spectrum_frequency(uint32_t(i), s.base, s.levels);
                ASSERT_EQ(got[r * L + i], dft[f]) << "row " << r << " position " << i;
            }
        ASSERT_TRUE(set.others_untouched());
    }
}

// The fused kernels' pattern: the outer d levels of a sub-block through the
// interleaved entry, then each inner sub-block as a set of its own (span
// a - d, offset 0), is the whole forward; the inverse mirrors it.
TEST(Ntt64InCache, InterleavedOuterLevelsAndInnerSubBlocksMakeTheWhole) {
    for (auto [a, d] : {std::pair{4u, 2u}, std::pair{5u, 3u}, std::pair{6u, 2u}, std::pair{7u, 3u}}) {
        SCOPED_TRACE("a=" + std::to_string(a) + " d=" + std::to_string(d));
        const KernelRecord kr(4, 2, 1, 5 + a);
        const Ntt64Layout layout = layout_of(1, 5);
        RowSet set(layout, a, 1);
        const uint64_t inner = uint64_t(1) << (a - d);
        std::vector<uint64_t> x = random_words(uint32_t(set.length()), kr.p, 400 + a);
        set.set(x);
        ntt64_transform_fwd_interleaved(*kr.record, layout, d, inner, set.data(), inner, 1, a, 0, 0);
        for (uint64_t b = 0; b < (uint64_t(1) << d); ++b)
            ntt64_transform_fwd(*kr.record, layout, a - d, 1, set.row(b * inner), a - d, 0);
        const std::vector<uint64_t> spectrum = set.get();
        oracle_dif_levels(x, a, kr.record->root[5 + a].value, kr.p);
        ASSERT_EQ(spectrum, x);

        for (uint64_t b = 0; b < (uint64_t(1) << d); ++b)
            ntt64_transform_inv(*kr.record, layout, a - d, 1, set.row(b * inner), a - d, 0);
        ntt64_transform_inv_interleaved(*kr.record, layout, d, inner, set.data(), inner, 1, a, 0, 0);
        std::vector<uint64_t> want = spectrum;
        oracle_dit_levels(want, a, kr.record->root_inv[5 + a].value, kr.p);
        expect_congruent_below_2p(set.get(), want, kr.p, "inverse");
        ASSERT_TRUE(set.others_untouched());
    }
}

// The radix passes' pattern: n consecutive sets of 2^d rows at a general row
// step, all with one span level and offset, each the span's levels of its
// own rows.
TEST(Ntt64InCache, BlocksAreConsecutiveSetsWithOneSpanAndOffset) {
    const uint32_t d = 3, t = 5, count = 3, base = 5, levels = 4;
    const uint64_t step = 2, c = 2;
    const KernelRecord kr(6, 0, int32_t(base), levels + t);
    const Ntt64Layout layout = layout_of(base, levels);
    const uint64_t L = layout.kernel_length, rows = uint64_t(1) << d, stride = uint64_t(1) << (t - d);
    // count sets of 2^d rows: the buffer of one larger set, unused rows included.
    RowSet all(layout, 5, step, 1);
    std::vector<std::vector<uint64_t>> spans(count), sets(count);
    std::vector<uint64_t> x = all.get();
    for (uint32_t b = 0; b < count; ++b) {
        spans[b] = random_words(uint32_t(L << t), kr.p, 500 + b);
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < L; ++j) x[(b * rows + i) * L + j] = spans[b][(c + i * stride) * L + j];
        oracle_dif_levels(spans[b], d, kr.record->root[levels + t].value, kr.p);
    }
    all.set(x);
    ntt64_transform_fwd_blocks(*kr.record, layout, d, count, all.data(), step, t, c);
    const std::vector<uint64_t> got = all.get();
    for (uint32_t b = 0; b < count; ++b)
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < L; ++j)
                ASSERT_EQ(got[(b * rows + i) * L + j], spans[b][(c + i * stride) * L + j])
                    << "set " << b << " row " << i << " column " << j;
    // The rows after the last set are not touched.
    for (uint64_t i = count * rows * L; i < got.size(); ++i) ASSERT_EQ(got[i], x[i]) << i;
    ASSERT_TRUE(all.others_untouched());
}

}  // namespace
}  // namespace kvp
