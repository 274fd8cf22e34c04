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
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/c17_slot_calls.h"

namespace kvp {
namespace {

using test::c17_junk;
using test::c17_lane_word;
using test::c17_signed52;
using test::c17_word_residue;

// One length under test with its reference and the bound of the fused slots'
// output (|v| < bound p, or <= bound p + 1 when `inclusive`).
struct Length {
    const char* name;
    uint32_t k;
    const C17Kernel* (*kernel)();
    const C17Kernel* reference;
    double fused_bound;
    bool inclusive;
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
        {"32", 5, c17_kernel_32, reference_32(), 3.5, false},
        {"64", 6, c17_kernel_64, reference_64(), 2.5, false},
        {"128", 7, c17_kernel_128, reference_128(), 3.5, true},
    };
    return all;
}

// The smallest and the largest prime of the base-1 sets, each with a record
// from the program's builder (vector levels to 7, pair levels to 2).
struct Primes {
    std::vector<std::unique_ptr<test::C17RecordRig>> rigs;
    Primes() {
        int best[2][2] = {{-1, -1}, {-1, -1}};  // (count, index) of the smallest, the largest
        uint64_t lo = ~uint64_t{0}, hi = 0;
        for (int count = 4; count <= 9; ++count) {
            const C17PrimeSet* set = c17_prime_set(count, 1);
            for (int i = 0; i < set->count; ++i) {
                if (set->primes[i] < lo) lo = set->primes[i], best[0][0] = count, best[0][1] = i;
                if (set->primes[i] > hi) hi = set->primes[i], best[1][0] = count, best[1][1] = i;
            }
        }
        for (auto& b : best)
            rigs.push_back(std::make_unique<test::C17RecordRig>(b[0], 1, b[1], 7, 2, test::C17RecordSource::builder));
    }
    static const Primes& get() {
        static const Primes primes;
        return primes;
    }
};

struct alignas(64) Row {
    int64_t w[128] = {};
};
// A packed row with room behind it, so a write past 6L bytes shows.
struct alignas(64) Packed {
    uint8_t bytes[768 + 96];
    Packed() { std::memset(bytes, 0xA5, sizeof bytes); }
    int64_t* at() { return reinterpret_cast<int64_t*>(bytes); }
    const int64_t* at() const { return reinterpret_cast<const int64_t*>(bytes); }
};

// Input rows within [-2p, 2p], junk above bit 51 unless asked otherwise.
struct Pattern {
    const char* name;
    std::function<int64_t(uint32_t n, uint32_t L, int64_t p, std::mt19937_64& rng)> value;
};
const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> all = {
        {"zeros", [](uint32_t, uint32_t, int64_t, std::mt19937_64&) { return int64_t{0}; }},
        {"impulse at 0", [](uint32_t n, uint32_t, int64_t, std::mt19937_64&) { return int64_t{n == 0}; }},
        {"impulse at 1", [](uint32_t n, uint32_t, int64_t, std::mt19937_64&) { return int64_t{n == 1}; }},
        {"ones", [](uint32_t, uint32_t, int64_t, std::mt19937_64&) { return int64_t{1}; }},
        {"all 2p", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return 2 * p; }},
        {"all -2p", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return -2 * p; }},
        {"all p - 1", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return p - 1; }},
        {"all 2p - 1", [](uint32_t, uint32_t, int64_t p, std::mt19937_64&) { return 2 * p - 1; }},
        {"alternating", [](uint32_t n, uint32_t, int64_t p, std::mt19937_64&) { return n % 2 ? -2 * p + 1 : 2 * p - 1; }},
        {"halves", [](uint32_t n, uint32_t L, int64_t p, std::mt19937_64&) { return n < L / 2 ? 2 * p : -2 * p; }},
        {"rows alternating", [](uint32_t n, uint32_t, int64_t p, std::mt19937_64&) { return n / 16 % 2 ? -2 * p : 2 * p; }},
        {"random", [](uint32_t, uint32_t, int64_t p, std::mt19937_64& rng) {
             return std::uniform_int_distribution<int64_t>(-2 * p, 2 * p)(rng);
         }},
    };
    return all;
}

Row make_row(const Pattern& pattern, uint32_t L, int64_t p, uint64_t seed, bool junk) {
    std::mt19937_64 rng(seed);
    Row row;
    for (uint32_t n = 0; n < L; ++n) row.w[n] = c17_lane_word(pattern.value(n, L, p, rng), junk ? c17_junk[n % 4] : 0);
    return row;
}

std::string where(const Length& len, uint64_t p, const char* what) {
    return std::string("L=") + len.name + " p=" + std::to_string(p) + " " + what;
}

// Point by point: the same residue, and |v| within the bound.
void expect_residues(const Row& got, const Row& want, uint32_t L, uint64_t p, const std::string& at) {
    for (uint32_t n = 0; n < L; ++n)
        EXPECT_EQ(c17_word_residue(uint64_t(got.w[n]), p), c17_word_residue(uint64_t(want.w[n]), p)) << at << " point " << n;
}

bool within(int64_t v, double bound, uint64_t p, bool inclusive) {
    const double a = double(v < 0 ? -v : v), b = bound * double(p);
    return inclusive ? a <= b + 1 : a < b;
}

// A row as a slot finds it on entry when it must not read it.
Row junk_row() {
    Row row;
    for (uint32_t n = 0; n < 128; ++n) row.w[n] = int64_t(0x5A5A5A5A5A5A5A5Aull ^ (uint64_t(n) * 0x9E3779B97F4A7C15ull));
    return row;
}

// What forward_f of `in` packs; the bytes past 6L stay 0xA5.
Packed packed_of(const Length& len, const C17Prime* record, Row in) {
    Packed out;
    len.kernel()->forward_f(record, in.w, out.at());
    return out;
}

// The unpacked values of a packed row, as words.
Row unpacked(const Packed& packed, uint32_t L) {
    Row row;
    test::c17_unpack_values(packed.bytes, L, reinterpret_cast<uint64_t*>(row.w));
    return row;
}

// Packed rows of canonical values the forward does not easily reach: every
// value p - 1, 1 and p - 1 alternating, and random values just under p, which
// put the lanes near 2^48 for the largest prime.
std::vector<std::pair<std::string, Packed>> edge_spectra(uint32_t L, uint64_t p) {
    std::vector<std::pair<std::string, Packed>> out;
    std::mt19937_64 rng(p);
    uint64_t v[128];
    for (int kind = 0; kind < 3; ++kind) {
        for (uint32_t n = 0; n < L; ++n)
            v[n] = kind == 0 ? p - 1 : kind == 1 ? (n % 2 ? p - 1 : 1) : p - 1 - rng() % 4096;
        Packed packed;
        test::c17_pack_values(v, L, packed.at());
        out.emplace_back(kind == 0 ? "all p - 1" : kind == 1 ? "1 and p - 1" : "just under p", packed);
    }
    return out;
}

// Every point inside the bound of the slots that end in the inverse.
void expect_within(const Length& len, const Row& got, uint64_t p, const std::string& at) {
    for (uint32_t n = 0; n < len.points(); ++n)
        EXPECT_TRUE(within(c17_signed52(got.w[n]), len.fused_bound, p, len.inclusive))
            << at << " point " << n << " " << c17_signed52(got.w[n]);
}

class C17Pow2Kernels : public ::testing::TestWithParam<Length> {};

// Slot 0 against the direct sums in kept order, inside the ranges the
// pointwise and inverse slots rely on: lanes 0 and 2 within 2p + 8, lanes 1
// and 3 inside 4p.
TEST_P(C17Pow2Kernels, ForwardIsTheTransformInKeptOrder) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const int64_t p = int64_t(rig->p);
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            Row got = make_row(pattern, L, p, 11, true), want = got;
            len.kernel()->forward(rig->record.get(), got.w, nullptr);
            len.reference->forward(rig->record.get(), want.w, nullptr);
            expect_residues(got, want, L, rig->p, at);
            for (uint32_t n = 0; n < L; ++n) {
                const int64_t v = c17_signed52(got.w[n]);
                if (n % 2 == 0) EXPECT_LE(v < 0 ? -v : v, 2 * p + 8) << at << " point " << n;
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
    for (const auto& rig : Primes::get().rigs) {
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

// A row of zeros stays exactly zero through every slot, and its kept
// spectrum is all zero bytes.
TEST_P(C17Pow2Kernels, ZerosStayExactlyZero) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        Row f, s, a, b, ff, scratch, sq = junk_row(), mu = junk_row(), rf;
        Packed keep_s, keep_m, packed;
        len.kernel()->forward(rig->record.get(), f.w, nullptr);
        len.kernel()->fused_square(rig->record.get(), s.w, keep_s.at(), nullptr);
        len.kernel()->fused_multiply(rig->record.get(), a.w, b.w, keep_m.at(), nullptr);
        len.kernel()->forward_f(rig->record.get(), ff.w, packed.at());
        len.kernel()->inverse_fsqr(rig->record.get(), sq.w, packed.at(), nullptr);
        len.kernel()->inverse_fmul(rig->record.get(), scratch.w, mu.w, packed.at(), packed.at(), nullptr, nullptr);
        len.kernel()->mul_rf_x(rig->record.get(), scratch.w, rf.w, packed.at(), nullptr);
        const std::pair<const char*, const Row*> rows[] = {{"forward", &f},      {"square", &s},
                                                           {"multiply", &a},     {"forward_f", &ff},
                                                           {"inverse_fsqr", &sq}, {"inverse_fmul", &mu},
                                                           {"mul_rf_x", &rf}};
        for (const auto& [what, row] : rows)
            for (uint32_t n = 0; n < L; ++n)
                EXPECT_EQ(c17_signed52(row->w[n]), 0) << where(len, rig->p, what) << " point " << n;
        for (uint32_t i = 0; i < 6 * L; ++i) {
            ASSERT_EQ(keep_s.bytes[i], 0) << where(len, rig->p, "square keep") << " byte " << i;
            ASSERT_EQ(keep_m.bytes[i], 0) << where(len, rig->p, "multiply keep") << " byte " << i;
            ASSERT_EQ(packed.bytes[i], 0) << where(len, rig->p, "forward_f") << " byte " << i;
        }
    }
}

// The square: L (x * x) within the length's bound; the kept spectrum is the
// reference's byte for byte and ends at 6L bytes; keep and prefetch, in all
// four combinations, leave the same words.
TEST_P(C17Pow2Kernels, FusedSquareIsLTimesTheCyclicSquare) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row in = make_row(pattern, L, int64_t(rig->p), 23, true);
            Row want = in;
            Packed want_keep;
            len.reference->fused_square(rig->record.get(), want.w, want_keep.at(), nullptr);
            Row first;
            for (int variant = 0; variant < 4; ++variant) {
                Row got = in;
                Packed keep, next, untouched;
                const bool keeping = variant & 1, hinting = variant & 2;
                len.kernel()->fused_square(rig->record.get(), got.w, keeping ? keep.at() : nullptr,
                                           hinting ? next.bytes + 32 : nullptr);
                expect_residues(got, want, L, rig->p, at);
                for (uint32_t n = 0; n < L; ++n)
                    EXPECT_TRUE(within(c17_signed52(got.w[n]), len.fused_bound, rig->p, len.inclusive))
                        << at << " point " << n << " " << c17_signed52(got.w[n]);
                if (keeping) EXPECT_EQ(std::memcmp(keep.bytes, want_keep.bytes, sizeof keep.bytes), 0) << at;
                else EXPECT_EQ(std::memcmp(keep.bytes, untouched.bytes, sizeof keep.bytes), 0) << at;
                EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
                if (variant == 0) first = got;
                else EXPECT_EQ(std::memcmp(got.w, first.w, 8 * L), 0) << at << " variant " << variant;
            }
        }
    }
}

// The product with b's spectrum as slot 0 leaves it: L (a * b); row_b stays
// as it was and `keep` receives b's reduced spectrum, not a's.
TEST_P(C17Pow2Kernels, FusedMultiplyIsLTimesTheCyclicProduct) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            Row b = make_row(pattern, L, int64_t(rig->p), 31, true);
            len.kernel()->forward(rig->record.get(), b.w, nullptr);
            const Row a = make_row(patterns().back(), L, int64_t(rig->p), 37, true);
            Row want = a;
            Packed want_keep;
            len.reference->fused_multiply(rig->record.get(), want.w, b.w, want_keep.at(), nullptr);
            Row first;
            for (int variant = 0; variant < 4; ++variant) {
                Row got = a;
                const Row b_before = b;
                Packed keep, next, untouched;
                const bool keeping = variant & 1, hinting = variant & 2;
                len.kernel()->fused_multiply(rig->record.get(), got.w, b.w, keeping ? keep.at() : nullptr,
                                             hinting ? next.bytes + 32 : nullptr);
                expect_residues(got, want, L, rig->p, at);
                for (uint32_t n = 0; n < L; ++n)
                    EXPECT_TRUE(within(c17_signed52(got.w[n]), len.fused_bound, rig->p, len.inclusive))
                        << at << " point " << n << " " << c17_signed52(got.w[n]);
                EXPECT_EQ(std::memcmp(b.w, b_before.w, sizeof b.w), 0) << at;
                if (keeping) EXPECT_EQ(std::memcmp(keep.bytes, want_keep.bytes, sizeof keep.bytes), 0) << at;
                else EXPECT_EQ(std::memcmp(keep.bytes, untouched.bytes, sizeof keep.bytes), 0) << at;
                EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
                if (variant == 0) first = got;
                else EXPECT_EQ(std::memcmp(got.w, first.w, 8 * L), 0) << at << " variant " << variant;
            }
        }
    }
}

// b's spectrum anywhere in [-8p, 8p), junk on top, is taken as it stands.
TEST_P(C17Pow2Kernels, FusedMultiplyTakesLazySpectraUpTo8p) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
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
    for (const auto& rig : Primes::get().rigs) {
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

// forward_f leaves forward's words in the row and packs exactly what the
// fused slots keep for the same row: fused_square's keep of x, and
// fused_multiply's keep of b = x. Junk above bit 51 changes nothing, and
// nothing is written past 6L bytes.
TEST_P(C17Pow2Kernels, ForwardFPacksWhatTheFusedSlotsKeep) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row in = make_row(pattern, L, int64_t(rig->p), 13, true);
            Row row = in, forward = in, square = in;
            Row product = make_row(patterns().back(), L, int64_t(rig->p), 17, true);
            Packed packed, keep_s, keep_m, want;
            len.kernel()->forward_f(record, row.w, packed.at());
            len.kernel()->forward(record, forward.w, nullptr);
            len.kernel()->fused_square(record, square.w, keep_s.at(), nullptr);
            len.kernel()->fused_multiply(record, product.w, forward.w, keep_m.at(), nullptr);
            Row ref = in;
            len.reference->forward_f(record, ref.w, want.at());
            EXPECT_EQ(std::memcmp(row.w, forward.w, 8 * L), 0) << at;
            EXPECT_EQ(std::memcmp(packed.bytes, keep_s.bytes, sizeof packed.bytes), 0) << at;
            EXPECT_EQ(std::memcmp(packed.bytes, keep_m.bytes, sizeof packed.bytes), 0) << at;
            EXPECT_EQ(std::memcmp(packed.bytes, want.bytes, sizeof packed.bytes), 0) << at;
            const Packed clean = packed_of(len, record, make_row(pattern, L, int64_t(rig->p), 13, false));
            EXPECT_EQ(std::memcmp(packed.bytes, clean.bytes, sizeof packed.bytes), 0) << at << " clean";
        }
    }
}

// inverse_fsqr of a kept spectrum: L (x * x) in natural order, as the
// reference gives it, within the length's bound, and word for word what
// fused_square leaves for x. The row's old words and a prefetch address
// change nothing, and the prefetched memory is left alone.
TEST_P(C17Pow2Kernels, InverseFsqrIsLTimesTheCyclicSquare) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row in = make_row(pattern, L, int64_t(rig->p), 29, true);
            const Packed spectrum = packed_of(len, record, in);
            Row fused = in, want = in;
            len.kernel()->fused_square(record, fused.w, nullptr, nullptr);
            len.reference->fused_square(record, want.w, nullptr, nullptr);
            for (int hinting = 0; hinting < 2; ++hinting) {
                Row got = junk_row();
                Packed next, untouched;
                len.kernel()->inverse_fsqr(record, got.w, spectrum.at(), hinting ? next.bytes + 32 : nullptr);
                expect_residues(got, want, L, rig->p, at);
                expect_within(len, got, rig->p, at);
                EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L), 0) << at << " hint " << hinting;
                EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
            }
        }
    }
}

// inverse_fmul of two kept spectra: L (a * b) as the reference gives it,
// within the bound, word for word what fused_multiply leaves for a and b's
// forward; the scratch holds a's values; either order of the spectra gives
// the same residues; equal spectra give inverse_fsqr's words.
TEST_P(C17Pow2Kernels, InverseFmulIsLTimesTheCyclicProduct) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row a = make_row(patterns().back(), L, int64_t(rig->p), 47, true);
            Row b = make_row(pattern, L, int64_t(rig->p), 53, true);
            const Packed sa = packed_of(len, record, a), sb = packed_of(len, record, b);
            Row fused = a, want = junk_row(), want_scratch;
            len.kernel()->forward(record, b.w, nullptr);
            len.kernel()->fused_multiply(record, fused.w, b.w, nullptr, nullptr);
            len.reference->inverse_fmul(record, want_scratch.w, want.w, sa.at(), sb.at(), nullptr, nullptr);
            for (int hinting = 0; hinting < 2; ++hinting) {
                Row got = junk_row(), scratch = junk_row();
                Packed next_a, next_b, untouched;
                len.kernel()->inverse_fmul(record, scratch.w, got.w, sa.at(), sb.at(),
                                           hinting ? next_a.bytes + 32 : nullptr, hinting ? next_b.bytes : nullptr);
                expect_residues(got, want, L, rig->p, at);
                expect_within(len, got, rig->p, at);
                EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L), 0) << at << " hint " << hinting;
                EXPECT_EQ(std::memcmp(scratch.w, unpacked(sa, L).w, 8 * L), 0) << at << " scratch";
                EXPECT_EQ(std::memcmp(next_a.bytes, untouched.bytes, sizeof next_a.bytes), 0) << at;
                EXPECT_EQ(std::memcmp(next_b.bytes, untouched.bytes, sizeof next_b.bytes), 0) << at;
            }
            Row swapped = junk_row(), scratch;
            len.kernel()->inverse_fmul(record, scratch.w, swapped.w, sb.at(), sa.at(), nullptr, nullptr);
            expect_residues(swapped, want, L, rig->p, at + " swapped");
            Row square = junk_row(), same = junk_row();
            len.kernel()->inverse_fsqr(record, square.w, sb.at(), nullptr);
            len.kernel()->inverse_fmul(record, scratch.w, same.w, sb.at(), sb.at(), nullptr, nullptr);
            EXPECT_EQ(std::memcmp(same.w, square.w, 8 * L), 0) << at << " equal spectra";
        }
    }
}

// mul_rf_x: the row x becomes L (x * y) for y's kept spectrum, as the
// reference gives it, within the bound, word for word what fused_multiply
// leaves for x and y's forward; the scratch holds y's values. Junk above
// bit 51 and a prefetch address change no word.
TEST_P(C17Pow2Kernels, MulRfXIsLTimesTheCyclicProduct) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row x = make_row(pattern, L, int64_t(rig->p), 59, true);
            Row y = make_row(patterns().back(), L, int64_t(rig->p), 61, true);
            const Packed sy = packed_of(len, record, y);
            Row fused = x, want = x, want_scratch;
            len.kernel()->forward(record, y.w, nullptr);
            len.kernel()->fused_multiply(record, fused.w, y.w, nullptr, nullptr);
            len.reference->mul_rf_x(record, want_scratch.w, want.w, sy.at(), nullptr);
            for (int variant = 0; variant < 3; ++variant) {
                Row got = variant == 2 ? make_row(pattern, L, int64_t(rig->p), 59, false) : x, scratch = junk_row();
                Packed next, untouched;
                len.kernel()->mul_rf_x(record, scratch.w, got.w, sy.at(), variant == 1 ? next.bytes + 32 : nullptr);
                expect_residues(got, want, L, rig->p, at);
                expect_within(len, got, rig->p, at);
                EXPECT_EQ(std::memcmp(got.w, fused.w, 8 * L), 0) << at << " variant " << variant;
                EXPECT_EQ(std::memcmp(scratch.w, want_scratch.w, 8 * L), 0) << at << " scratch";
                EXPECT_EQ(std::memcmp(next.bytes, untouched.bytes, sizeof next.bytes), 0) << at;
            }
        }
    }
}

// The impulse's spectrum (all ones) makes mul_rf_x L x: all p - 1 gives -L
// at every point, and each pattern comes back times L.
TEST_P(C17Pow2Kernels, MulRfXByTheImpulseIsLTimesTheRow) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        Row impulse;
        impulse.w[0] = 1;
        const Packed ones = packed_of(len, record, impulse);
        for (const Pattern& pattern : patterns()) {
            const std::string at = where(len, rig->p, pattern.name);
            const Row x = make_row(pattern, L, int64_t(rig->p), 67, true);
            Row got = x, scratch;
            len.kernel()->mul_rf_x(record, scratch.w, got.w, ones.at(), nullptr);
            for (uint32_t n = 0; n < L; ++n) {
                const uint64_t want = test::c17_mod_mul(c17_word_residue(uint64_t(x.w[n]), rig->p), L, rig->p);
                EXPECT_EQ(c17_word_residue(uint64_t(got.w[n]), rig->p), want) << at << " point " << n;
            }
        }
    }
}

// Packed values at the top of the range (lanes near 2^48 for the largest
// prime) through the three slots that read packed rows, against the
// reference, within the bound.
TEST_P(C17Pow2Kernels, PackedSlotsTakeValuesJustUnderP) {
    const Length& len = GetParam();
    const uint32_t L = len.points();
    for (const auto& rig : Primes::get().rigs) {
        const C17Prime* record = rig->record.get();
        const Packed other = packed_of(len, record, make_row(patterns().back(), L, int64_t(rig->p), 71, true));
        for (const auto& [name, spectrum] : edge_spectra(L, rig->p)) {
            const std::string at = where(len, rig->p, name.c_str());
            Row got = junk_row(), want = junk_row(), scratch, want_scratch;
            len.kernel()->inverse_fsqr(record, got.w, spectrum.at(), nullptr);
            len.reference->inverse_fsqr(record, want.w, spectrum.at(), nullptr);
            expect_residues(got, want, L, rig->p, at + " square");
            expect_within(len, got, rig->p, at + " square");
            len.kernel()->inverse_fmul(record, scratch.w, got.w, other.at(), spectrum.at(), nullptr, nullptr);
            len.reference->inverse_fmul(record, want_scratch.w, want.w, other.at(), spectrum.at(), nullptr, nullptr);
            expect_residues(got, want, L, rig->p, at + " product");
            expect_within(len, got, rig->p, at + " product");
            const Row x = make_row(patterns().back(), L, int64_t(rig->p), 73, true);
            got = x;
            want = x;
            len.kernel()->mul_rf_x(record, scratch.w, got.w, spectrum.at(), nullptr);
            len.reference->mul_rf_x(record, want_scratch.w, want.w, spectrum.at(), nullptr);
            expect_residues(got, want, L, rig->p, at + " mul_rf_x");
            expect_within(len, got, rig->p, at + " mul_rf_x");
            EXPECT_EQ(std::memcmp(scratch.w, want_scratch.w, 8 * L), 0) << at << " scratch";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, C17Pow2Kernels, ::testing::ValuesIn(lengths()),
                         [](const ::testing::TestParamInfo<Length>& info) { return std::string("L") + info.param.name; });

// The 32-point class's impulses come out exact, not only congruent.
TEST(C17Kernel32, ImpulsesGiveExactWords) {
    for (const auto& rig : Primes::get().rigs) {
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
        const C17Prime* record = Primes::get().rigs.front()->record.get();
        EXPECT_NO_THROW(k->forward_f(record, row, packed)) << len.name;
        EXPECT_NO_THROW(k->inverse_fsqr(record, row, packed, nullptr)) << len.name;
        EXPECT_NO_THROW(k->inverse_fmul(record, scratch, row, packed, packed, nullptr, nullptr)) << len.name;
        EXPECT_NO_THROW(k->mul_rf_x(record, scratch, row, packed, nullptr)) << len.name;
    }
}

}  // namespace
}  // namespace kvp
