#include "transforms/c17/kernels/c17_kernels_pow2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "transforms/c17/c17_kept_rows.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"

namespace kvp {
namespace {

using test::c17_junk;
using test::c17_lane_word;
using test::c17_signed52;
using test::c17_word_residue;
using test::C17RecordRig;
namespace c17_kept = test::c17_kept;
using c17_kept::Bound;
using c17_kept::expect_residues;
using c17_kept::extreme_rig;
using c17_kept::make_row;
using c17_kept::Packed;
using c17_kept::Pattern;
using c17_kept::patterns;
using c17_kept::Row;

// One length under test with its reference and the bound of the fused slots'
// output.
struct Length {
    const char* name;
    uint32_t k;
    const C17Kernel* (*kernel)();
    const C17Kernel* reference;
    Bound fused_bound;
    uint32_t points() const { return 1u << k; }
};
void PrintTo(const Length& len, std::ostream* os) { *os << "L=" << len.name; }

const C17Kernel* reference_32() {
    static const test::C17ReferenceKernel<1, 5> k;
    return &k;
}

const C17Kernel* reference_64() {
    static const test::C17ReferenceKernel<1, 6> k;
    return &k;
}
const C17Kernel* reference_128() {
    static const test::C17ReferenceKernel<1, 7> k;
    return &k;
}

const std::vector<Length>& lengths() {
    static const std::vector<Length> all = {
        {"32", 5, c17_kernel_32, reference_32(), {3.5, 0, true}},
        {"64", 6, c17_kernel_64, reference_64(), {2.5, 0, true}},
        {"128", 7, c17_kernel_128, reference_128(), {3.5, 1, false}},
    };
    return all;
}

// The smallest and the largest prime of the base-1 sets.
const std::vector<const C17RecordRig*>& rigs() {
    static const std::vector<const C17RecordRig*> both = {&extreme_rig(1, false), &extreme_rig(1, true)};
    return both;
}

std::string where(const Length& len, uint64_t p, const char* what) { return c17_kept::where(len.name, p, what); }

class C17Pow2Kernels : public ::testing::TestWithParam<Length> {};

// The fused call in its four forms, keep and prefetch each given or not,
// from `in`: the reference's residues within the length's bound, `keep`
// the reference's when given and untouched when not, the prefetch target
// untouched, and every form the same words.
template <class Call>
void expect_fused_forms(const Length& len, const C17RecordRig* rig, const std::string& at, const Row& in,
                        const Row& want, const Packed& want_keep, Call call) {
    const uint32_t L = len.points();
    Row first;
    for (int variant = 0; variant < 4; ++variant) {
        Row got = in;
        Packed keep, next, untouched;
        const bool keeping = variant & 1, hinting = variant & 2;
        call(got, keeping ? keep.at() : nullptr, hinting ? next.bytes + 32 : nullptr);
        expect_residues(got, want, L, rig->p, at);
        for (uint32_t n = 0; n < L; ++n)
            EXPECT_TRUE(len.fused_bound.holds(c17_signed52(got.w[n]), rig->p))
                << at << " point " << n << " " << c17_signed52(got.w[n]);
        if (keeping) { EXPECT_EQ(std::memcmp(keep.bytes, want_keep.bytes, sizeof keep.bytes), 0) << at; }
        else EXPECT_EQ(std::memcmp(keep.bytes, untouched.bytes, sizeof keep.bytes), 0) << at;
        EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
        if (variant == 0) first = got;
        else EXPECT_EQ(std::memcmp(got.w, first.w, 8 * L), 0) << at << " variant " << variant;
    }
}

// Slot 0 against the reference transform in kept order, inside the ranges the
// pointwise and inverse slots rely on: lanes 0 and 2 within 2p + 8, lanes 1
// and 3 inside 4p.
TEST_P(C17Pow2Kernels, ForwardIsTheTransformInKeptOrder) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        const int64_t p = int64_t(rig->p);
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            Row got = make_row(pattern, L, p, 11, true), want = got;
            len.kernel()->forward(rig->record.get(), got.w, nullptr);
            len.reference->forward(rig->record.get(), want.w, nullptr);
            expect_residues(got, want, L, rig->p, at);
            for (uint32_t n = 0; n < L; ++n) {
                const int64_t v = c17_signed52(got.w[n]);
                if (n % 2 == 0) { EXPECT_LE(v < 0 ? -v : v, 2 * p + 8) << at << " point " << n; }
                else EXPECT_TRUE(v > -4 * p && v < 4 * p) << at << " point " << n << " " << v;
            }
        }
    }
}

// Junk above bit 51 and a prefetch address change no word's low 52 bits; the
// prefetch changes no word at all, and its memory is left alone.
TEST_P(C17Pow2Kernels, ForwardIgnoresJunkAndPrefetch) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        const std::string at = where(len, rig->p, "random");
        const Row clean = make_row(patterns().back(), L, int64_t(rig->p), 5, false);
        Row plain = clean, hinted = make_row(patterns().back(), L, int64_t(rig->p), 5, true), junk = hinted;
        Packed next, untouched;
        len.kernel()->forward(rig->record.get(), plain.w, nullptr);
        len.kernel()->forward(rig->record.get(), junk.w, nullptr);
        len.kernel()->forward(rig->record.get(), hinted.w, next.bytes + 32);
        for (uint32_t n = 0; n < L; ++n) {
            EXPECT_EQ(c17_signed52(junk.w[n]), c17_signed52(plain.w[n])) << at << " point " << n;
            EXPECT_EQ(hinted.w[n], junk.w[n]) << at << " point " << n;
        }
        EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
    }
}

// The square: L (x * x) within the length's bound; the kept spectrum is the
// reference's byte for byte and ends at 6L bytes; keep and prefetch, in all
// four combinations, leave the same words.
TEST_P(C17Pow2Kernels, FusedSquareIsLTimesTheCyclicSquare) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row in = make_row(pattern, L, int64_t(rig->p), 23, true);
            Row want = in;
            Packed want_keep;
            len.reference->fused_square(rig->record.get(), want.w, want_keep.at(), nullptr);
            expect_fused_forms(len, rig, at, in, want, want_keep, [&](Row& got, int64_t* keep, const void* next) {
                len.kernel()->fused_square(rig->record.get(), got.w, keep, next);
            });
        }
    }
}

// The product with b's spectrum as slot 0 leaves it: L (a * b); row_b stays
// as it was and `keep` receives b's reduced spectrum, not a's.
TEST_P(C17Pow2Kernels, FusedMultiplyIsLTimesTheCyclicProduct) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            Row b = make_row(pattern, L, int64_t(rig->p), 31, true);
            len.kernel()->forward(rig->record.get(), b.w, nullptr);
            const Row a = make_row(patterns().back(), L, int64_t(rig->p), 37, true);
            Row want = a;
            Packed want_keep;
            len.reference->fused_multiply(rig->record.get(), want.w, b.w, want_keep.at(), nullptr);
            expect_fused_forms(len, rig, at, a, want, want_keep, [&](Row& got, int64_t* keep, const void* next) {
                const Row b_before = b;
                len.kernel()->fused_multiply(rig->record.get(), got.w, b.w, keep, next);
                EXPECT_EQ(std::memcmp(b.w, b_before.w, sizeof b.w), 0) << at;
            });
        }
    }
}

// b's spectrum anywhere in [-8p, 8p), junk on top, is taken as it stands.
TEST_P(C17Pow2Kernels, FusedMultiplyTakesLazySpectraUpTo8p) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        const int64_t p = int64_t(rig->p);
        const int64_t ends[] = {-8 * p, 8 * p - 1, 0};
        for (int64_t end : ends) {
            std::mt19937_64 rng(uint64_t(end) ^ 0x5eed);
            Row b;
            for (uint32_t n = 0; n < L; ++n) {
                const int64_t v = end != 0 ? end : std::uniform_int_distribution<int64_t>(-8 * p, 8 * p - 1)(rng);
                b.w[n] = c17_lane_word(v, c17_junk[(n + 1) % 4]);
            }
            const Row a = make_row(patterns().back(), L, p, 41, true);
            Row got = a, want = a;
            Packed keep, want_keep;
            len.kernel()->fused_multiply(rig->record.get(), got.w, b.w, keep.at(), nullptr);
            len.reference->fused_multiply(rig->record.get(), want.w, b.w, want_keep.at(), nullptr);
            const std::string at = where(len, rig->p, ("b at " + std::to_string(end)).c_str());
            expect_residues(got, want, L, rig->p, at);
            EXPECT_EQ(std::memcmp(keep.bytes, want_keep.bytes, sizeof keep.bytes), 0) << at;
        }
    }
}

// What fused_square keeps, handed to fused_multiply as b's spectrum, gives
// the square again and is kept again unchanged.
TEST_P(C17Pow2Kernels, KeptSpectrumOfTheSquareServesTheProduct) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const C17RecordRig* rig : rigs()) {
        const Row in = make_row(patterns().back(), L, int64_t(rig->p), 43, true);
        Row square = in, product = in, b;
        Packed kept, kept_again;
        len.kernel()->fused_square(rig->record.get(), square.w, kept.at(), nullptr);
        test::c17_unpack_values(kept.bytes, L, reinterpret_cast<uint64_t*>(b.w));
        len.kernel()->fused_multiply(rig->record.get(), product.w, b.w, kept_again.at(), nullptr);
        expect_residues(product, square, L, rig->p, where(len, rig->p, "square by product"));
        EXPECT_EQ(std::memcmp(kept.bytes, kept_again.bytes, 6 * L), 0) << where(len, rig->p, "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, C17Pow2Kernels, ::testing::ValuesIn(lengths()),
                         [](const ::testing::TestParamInfo<Length>& info) { return std::string("L") + info.param.name; });

// The 32-point class's impulses come out exact, not only congruent.
TEST(C17Kernel32, ImpulsesGiveExactWords) {
    for (const C17RecordRig* rig : rigs()) {
        Row at0, at1;
        at0.w[0] = 1;
        at1.w[1] = 1;
        Packed keep;
        c17_kernel_32()->fused_square(rig->record.get(), at0.w, nullptr, nullptr);
        c17_kernel_32()->fused_square(rig->record.get(), at1.w, keep.at(), nullptr);
        for (uint32_t n = 0; n < 32; ++n) {
            EXPECT_EQ(c17_signed52(at0.w[n]), n == 0 ? 32 : 0) << rig->p << " point " << n;
            EXPECT_EQ(c17_signed52(at1.w[n]), n == 2 ? 32 : 0) << rig->p << " point " << n;
        }
        // The spectrum of x = point 1 is w^t at the position of t.
        uint64_t kept[32];
        test::c17_unpack_values(keep.bytes, 32, kept);
        const std::vector<uint32_t> order = test::c17_kept_order(1, 5);
        const uint64_t w = test::c17_record_root(*rig->record, 5);
        for (uint32_t o = 0; o < 32; ++o) EXPECT_EQ(kept[o], test::c17_mod_pow(w, order[o], rig->p)) << o;
    }
}

// The objects are constant and compute in every slot.
TEST(C17Pow2KernelObjects, ComputeInEverySlot) {
    for (const Length& len : lengths()) {
        const C17Kernel* k = len.kernel();
        EXPECT_EQ(k, len.kernel()) << len.name;
        EXPECT_TRUE(c17_kernel_runs(k)) << len.name;
        alignas(32) int64_t row[128] = {}, scratch[128] = {}, packed[96] = {};
        const C17Prime* record = rigs().front()->record.get();
        EXPECT_NO_THROW(k->forward_f(record, row, packed)) << len.name;
        EXPECT_NO_THROW(k->inverse_fsqr(record, row, packed, nullptr)) << len.name;
        EXPECT_NO_THROW(k->inverse_fmul(record, scratch, row, packed, packed, nullptr, nullptr)) << len.name;
        EXPECT_NO_THROW(k->mul_rf_x(record, scratch, row, packed, nullptr)) << len.name;
    }
}

}  // namespace
}  // namespace kvp
