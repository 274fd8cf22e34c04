// The row kernels of 80 and 160 points against the tests' reference kernel
// (the shared scalar reference): the forward spectrum point by point
// in the kept order and within its stated range, the fused square and
// product as L times the cyclic convolution within theirs, the packed keep
// rows byte for byte, and the five-point stage on its own. Records come
// from the real builder, for the smallest and the largest prime of the
// odd-5 sets.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "support/guarded_block.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace c17_kernels_odd5 {

using namespace c17_layer_rig;
using test::c17_word_residue;
using test::C17RecordSource;
using test::C17ReferenceKernel;

// Where the smallest or the largest prime of the odd-5 sets sits.
struct PrimeAt {
    // count selects the prime set and index the entry in its primes array. SetUp and the
    // five-point test pass both on to the record rig, so the pair has to name an existing entry.
    int count, index;
};
// Scans the odd-5 sets for counts 4 to 9. The comparisons are strict, so a prime that occurs in
// several sets stays with the first place found, the one with the lowest count.
PrimeAt odd5_prime(bool largest) {
    PrimeAt best{0, 0};
    uint64_t value = 0;
    for (int count = 4; count <= 9; ++count) {
        const C17PrimeSet* set = c17_prime_set(count, 5);
        for (int i = 0; i < set->count; ++i) {
            const uint64_t p = set->primes[i];
            // Zero stands for nothing found yet, so the first prime is taken whichever way the
            // search goes. Without that test the search for the smallest would never replace the
            // initial 0.
            if (value == 0 || (largest ? p > value : p < value)) {
                value = p;
                best = {count, i};
            }
        }
    }
    return best;
}

// One test case. The row has 5 * 2^k points, so k = 4 gives 80 and k = 5 gives 160; SetUp treats
// any k other than 4 as the 160-point case.
struct Shape {
    uint32_t k;
    bool largest;
};
// Also serves as the suffix of the instantiated test names, so it keeps to letters, digits and
// underscores: {4, false} becomes 80_SmallestPrime.
std::string shape_name(const Shape& s) {
    return std::to_string(5u << s.k) + (s.largest ? "_LargestPrime" : "_SmallestPrime");
}
// GoogleTest finds this overload by argument-dependent lookup and prints the name in failures
// instead of the raw bytes of the struct.
void PrintTo(const Shape& s, std::ostream* os) { *os << shape_name(s); }

// A bound on lazy values, in halves of p plus a few units: the forward
// spectrum's sums of four centred values stay within 2p + 8, the fused
// results within 2.5p + 1 (80) or 3.5p + 1 (160).
struct Bound {
    uint64_t halves;  // of p
    uint64_t extra;
    // Both sides are doubled so that an odd number of halves needs no fraction. With {5, 1} and p
    // = 101 the limit is 2a <= 505 + 2, which admits a = 253 and rejects 254, just as 2.5p + 1 =
    // 253.5 does.
    bool holds(int64_t v, uint64_t p) const {
        const uint64_t a = uint64_t(v < 0 ? -v : v);
        return 2 * a <= halves * p + 2 * extra;
    }
};

// Holds one record together with the kernel under test and the reference kernel of the same
// length, both run on that record. The slots work in place, so the tests give each call its own
// copy of the input through row_of and compare afterwards.
class C17KernelsOdd5 : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        const Shape s = GetParam();
        const PrimeAt at = odd5_prime(s.largest);
        // The rig comes first, because p and the record that every later call reads are taken from
        // it.
        rig_ = std::make_unique<C17RecordRig>(at.count, 5, at.index, s.k, 2, C17RecordSource::builder);
        L = 5u << s.k;
        p = rig_->p;
        kernel = s.k == 4 ? c17_kernel_80() : c17_kernel_160();
        // The two reference kernels are different template instances with unrelated pointer types.
        // Casting one branch to the base pointer gives the conditional a common type to which the
        // other converts.
        reference = s.k == 4 ? static_cast<const C17Kernel*>(&reference_80_) : &reference_160_;
        fused_bound = s.k == 4 ? Bound{5, 1} : Bound{7, 1};
    }

    // The pointer is borrowed from the rig and holds for as long as the fixture does.
    const C17Prime* record() const { return rig_->record.get(); }
    uint64_t root() const { return rig_->root(L); }

    // A row of L points with two canary vectors behind it.
    C17Rows row_of(const std::vector<int64_t>& values) const {
        // C17Rows is sized in vectors of four words: for L = 80 this is 22 vectors or 88 words, of
        // which the copy fills 80 and leaves 8 canaries. The values must number exactly L, since
        // more would overwrite the canaries and fewer would leave canary words inside the row.
        C17Rows rows(L / 4 + 2);
        std::copy(values.begin(), values.end(), rows.data());
        return rows;
    }
    // Copies out the L row words only, so comparisons of whole rows never involve the canaries.
    std::vector<int64_t> words(C17Rows& rows) const { return {rows.data(), rows.data() + L}; }
    void expect_canaries(C17Rows& rows) const {
        // Covers the eight words behind the row, 80 to 87 for L = 80. EXPECT rather than ASSERT
        // lets one run report every word that was overwritten.
        for (uint32_t i = L; i < L + 8; ++i) EXPECT_EQ(rows.data()[i], C17Rows::canary) << "word " << i;
    }

    // The inputs of the tests: point words within [-2p, high] by pattern,
    // with junk above bit 51 when asked.
    enum class Pattern { zeros, impulse0, impulse1, ones, all_high, all_negated, all_low, mixture, random };
    // The impulses, zeros and ones ignore high, which is why some callers pass 0, and seed matters
    // to the random pattern alone. all_negated stays in the stated range only while high is at
    // most 2p.
    std::vector<int64_t> input(Pattern pattern, int64_t high, bool junk, uint64_t seed = 5) const {
        const int64_t P = int64_t(p);
        std::vector<int64_t> v(L, 0);
        std::mt19937_64 rng(seed);
        for (uint32_t n = 0; n < L; ++n) {
            switch (pattern) {
                case Pattern::zeros: break;
                case Pattern::impulse0: v[n] = n == 0; break;
                case Pattern::impulse1: v[n] = n == 1; break;
                case Pattern::ones: v[n] = 1; break;
                case Pattern::all_high: v[n] = high; break;
                case Pattern::all_negated: v[n] = -high; break;
                case Pattern::all_low: v[n] = -2 * P; break;
                case Pattern::mixture: {
                    // The period 7 shares no factor with the 4 lanes or the 5-point columns, so
                    // the extremes move through both: the entry at n = 0 sits in lane 0 and comes
                    // back at n = 7 in lane 3.
                    const int64_t m[] = {high, -2 * P, P - 1, -P, high, high, -2 * P};
                    v[n] = m[n % 7];
                    break;
                }
                // There are high + 2p + 1 values from -2p to high with both ends included. The
                // remainder is taken unsigned and made signed before 2p is subtracted, so that the
                // lower part comes out negative.
                case Pattern::random: v[n] = int64_t(rng() % uint64_t(high + 2 * P + 1)) - 2 * P; break;
            }
            // Changes only the bits above the 52-bit value, so the residue and the range of the
            // word stay as the pattern set them. The index depends on n modulo 4, hence a lane
            // carries the same junk along the whole row.
            if (junk) v[n] = c17_lane_word(v[n], c17_junk[(n + 1) % 4]);
        }
        return v;
    }
    static constexpr Pattern all_patterns[] = {Pattern::zeros, Pattern::impulse0, Pattern::impulse1, Pattern::ones,
                                              Pattern::all_high, Pattern::all_negated, Pattern::all_low,
                                              Pattern::mixture, Pattern::random};

    // Lazy words may differ by multiples of p and still be right, so rows of the two kernels are
    // compared through their residues. With p = 101 the words -3 and 98 both give 98.
    std::vector<uint64_t> residues(const std::vector<int64_t>& w) const {
        std::vector<uint64_t> r(w.size());
        for (size_t i = 0; i < w.size(); ++i) r[i] = c17_word_residue(uint64_t(w[i]), p);
        return r;
    }
    // What the reference leaves for the same call, as residues.
    std::vector<uint64_t> reference_forward(const std::vector<int64_t>& x) const {
        // The transform overwrites its row, so it runs on a private copy and the caller's x
        // remains usable.
        C17Rows rows = row_of(x);
        reference->forward(record(), rows.data(), nullptr);
        return residues(words(rows));
    }

    uint32_t L = 0;
    uint64_t p = 0;
    const C17Kernel* kernel = nullptr;
    const C17Kernel* reference = nullptr;
    Bound fused_bound{};

private:
    std::unique_ptr<C17RecordRig> rig_;
    // Both sizes live in the fixture, which keeps the reference pointer valid; a given case uses
    // just one of them.
    C17ReferenceKernel<5, 4> reference_80_;
    C17ReferenceKernel<5, 5> reference_160_;
};

// A 6L-byte packed row with a canary line behind it.
struct PackedRow {
    static constexpr int64_t canary = 0x0ddba11c0ffee000ll;
    test::GuardedArray<int64_t> words;
    // Six bytes a point make 6L / 8 = 3L / 4 words, 60 for L = 80. The row itself starts out
    // filled with the canary too, which is how the prefetch tests notice a write to it; the 8
    // guard words sit only behind the row.
    explicit PackedRow(uint32_t L) : words(3 * L / 4, canary, 0, 8) {}
    int64_t* data() { return words.data(); }
    std::vector<int64_t> row() { return words.values(); }
    bool tail_intact() { return words.guards_intact(); }
};

// ---- forward ----

TEST_P(C17KernelsOdd5, ForwardIsTheSpectrumInKeptOrderWithinItsRange) {
    const Bound column{4, 8};
    for (const Pattern pattern : all_patterns) {
        for (const bool junk : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pattern " << int(pattern) << " junk " << junk);
            // The forward slot is tried with 2p itself as the upper end, while the fused tests
            // below stop at 2p - 1.
            const std::vector<int64_t> x = input(pattern, 2 * int64_t(p), junk);
            C17Rows rows = row_of(x);
            kernel->forward(record(), rows.data(), nullptr);
            const std::vector<int64_t> out = words(rows);
            const std::vector<uint64_t> want = reference_forward(x);
            for (uint32_t o = 0; o < L; ++o) {
                ASSERT_EQ(c17_word_residue(uint64_t(out[o]), p), want[o]) << "point " << o;
                const int64_t v = c17_signed52(out[o]);
                // This looser limit covers all points; the tighter column bound below applies to a
                // fifth of them.
                ASSERT_LT(uint64_t(v < 0 ? -v : v), 4 * p) << "point " << o << " " << v;
                // Source vector V = 4g + lane: multiples of 5 are sums of four centred values.
                const uint32_t V = 4 * (o / 16) + o % 4;
                // Point 17 has V = 4 * 1 + 1 = 5 and is held to 2p + 8, while point 1 has V = 1
                // and is not. For L = 80 the multiples are 0, 5, 10 and 15 with four points each,
                // 16 points in all.
                if (V % 5 == 0) {
                    ASSERT_TRUE(column.holds(v, p)) << "point " << o << " " << v;
                }
            }
            if (pattern == Pattern::zeros) {
                // Stricter than the residue check: a zero row must give true zeros, and a multiple
                // of p would fail.
                for (uint32_t o = 0; o < L; ++o) EXPECT_EQ(c17_signed52(out[o]), 0) << "point " << o;
            }
            expect_canaries(rows);
        }
    }
}

// The impulse at point 1 puts omega_L^kappa at the point holding X[kappa];
// omega is the set's root raised to N / L, not the builder's ladder.
TEST_P(C17KernelsOdd5, ForwardPutsThePowersOfTheRootAtTheirPoints) {
    struct Known {
        uint32_t L, point, exponent;
    };
    // Each entry reads length, point, exponent. In {80, 4, 40} point 4 holds the root to the power
    // 40, which is p - 1 because the root has order 80.
    const Known known[] = {
        {80, 0, 0},   {80, 1, 4},    {80, 4, 40},  {80, 8, 20},  {80, 17, 2},  {80, 34, 1},  {80, 79, 79},
        {160, 0, 0},  {160, 1, 8},   {160, 4, 80}, {160, 17, 4}, {160, 34, 2}, {160, 37, 116},
        {160, 80, 1}, {160, 159, 159},
    };
    C17Rows rows = row_of(input(Pattern::impulse1, 0, false));
    kernel->forward(record(), rows.data(), nullptr);
    const test::PrimeField field{p};
    for (const Known& c : known) {
        // root() belongs to the length of the current case, so entries of the other length cannot
        // be checked here.
        if (c.L != L) continue;
        EXPECT_EQ(c17_word_residue(uint64_t(rows.data()[c.point]), p), field.pow(root(), c.exponent))
            << "point " << c.point;
    }
}

TEST_P(C17KernelsOdd5, ForwardIgnoresHighBitsAndPrefetch) {
    const std::vector<int64_t> x = input(Pattern::random, 2 * int64_t(p), true, 77);
    std::vector<int64_t> clean(x);
    // Taking the signed 52-bit value and repacking it with 0 removes the junk but keeps the
    // number, so a and b start from equal values in different words.
    for (int64_t& w : clean) w = c17_lane_word(c17_signed52(w), 0);
    C17Rows a = row_of(x), b = row_of(clean), c = row_of(x);
    PackedRow next(L);
    kernel->forward(record(), a.data(), nullptr);
    kernel->forward(record(), b.data(), nullptr);
    kernel->forward(record(), c.data(), next.data());
    for (uint32_t o = 0; o < L; ++o) {
        // The inputs of a and b differ above bit 51, so only the 52-bit values are required to
        // agree. Those of a and c are identical, so there the whole words must match.
        EXPECT_EQ(c17_signed52(a.data()[o]), c17_signed52(b.data()[o])) << "point " << o;
        EXPECT_EQ(a.data()[o], c.data()[o]) << "point " << o;
    }
    EXPECT_TRUE(next.tail_intact());
    // The next row is passed only as a prefetch address and must not be written, so its first word
    // still holds the fill value.
    EXPECT_EQ(next.data()[0], PackedRow::canary);
}

// ---- fused square ----

TEST_P(C17KernelsOdd5, FusedSquareIsLTimesTheCyclicSquareAndKeepsTheSpectrum) {
    for (const Pattern pattern : all_patterns) {
        for (const bool junk : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pattern " << int(pattern) << " junk " << junk);
            const std::vector<int64_t> x = input(pattern, 2 * int64_t(p) - 1, junk, 11);
            C17Rows want_row = row_of(x);
            PackedRow want_keep(L);
            // The reference supplies both expected results: the row, compared by residue, and the
            // packed keep.
            reference->fused_square(record(), want_row.data(), want_keep.data(), nullptr);
            const std::vector<uint64_t> want = residues(words(want_row));

            C17Rows plain = row_of(x), kept = row_of(x);
            PackedRow keep(L);
            kernel->fused_square(record(), plain.data(), nullptr, nullptr);
            kernel->fused_square(record(), kept.data(), keep.data(), nullptr);
            // Orders any non-temporal stores of the keep before what follows, ahead of the
            // comparison of the packed rows.
            _mm_sfence();
            for (uint32_t n = 0; n < L; ++n) {
                ASSERT_EQ(c17_word_residue(uint64_t(plain.data()[n]), p), want[n]) << "point " << n;
                ASSERT_TRUE(fused_bound.holds(c17_signed52(plain.data()[n]), p))
                    << "point " << n << " " << c17_signed52(plain.data()[n]);
                // Whole words are compared here, not residues: asking for a keep may not change
                // even the choice of representative in the result.
                ASSERT_EQ(kept.data()[n], plain.data()[n]) << "point " << n;
            }
            // No reduction comes first, so both kernels have to pack the same representative of
            // each spectrum point.
            EXPECT_EQ(keep.row(), want_keep.row());
            EXPECT_TRUE(keep.tail_intact());
            expect_canaries(plain);
            expect_canaries(kept);
            if (pattern == Pattern::zeros) {
                for (uint32_t n = 0; n < L; ++n) EXPECT_EQ(c17_signed52(plain.data()[n]), 0) << "point " << n;
            }
        }
    }
}

// The impulses square exactly: L at point 0 from point 0, at point 2 from point 1.
TEST_P(C17KernelsOdd5, FusedSquareOfAnImpulseIsExact) {
    const struct {
        Pattern pattern;
        uint32_t point;
    } cases[] = {{Pattern::impulse0, 0}, {Pattern::impulse1, 2}};
    for (const auto& c : cases) {
        C17Rows rows = row_of(input(c.pattern, 0, false));
        kernel->fused_square(record(), rows.data(), nullptr, nullptr);
        // The signed value itself is compared, so L + p or -p would fail although they are
        // congruent to the right answer.
        for (uint32_t n = 0; n < L; ++n)
            EXPECT_EQ(c17_signed52(rows.data()[n]), n == c.point ? int64_t(L) : 0) << "point " << n;
    }
}

TEST_P(C17KernelsOdd5, FusedSlotsIgnorePrefetch) {
    const std::vector<int64_t> x = input(Pattern::random, 2 * int64_t(p) - 1, true, 21);
    const std::vector<int64_t> y = input(Pattern::random, 2 * int64_t(p) - 1, true, 22);
    PackedRow next(L);
    C17Rows a = row_of(x), b = row_of(x);
    kernel->fused_square(record(), a.data(), nullptr, nullptr);
    kernel->fused_square(record(), b.data(), nullptr, next.data());
    EXPECT_EQ(words(a), words(b));
    C17Rows spectrum = row_of(y);
    kernel->forward(record(), spectrum.data(), nullptr);
    C17Rows c = row_of(x), d = row_of(x);
    // The same spectrum row serves both products, which relies on fused_multiply leaving B as it
    // was; the next test checks that.
    kernel->fused_multiply(record(), c.data(), spectrum.data(), nullptr, nullptr);
    kernel->fused_multiply(record(), d.data(), spectrum.data(), nullptr, next.data());
    EXPECT_EQ(words(c), words(d));
    EXPECT_TRUE(next.tail_intact());
    EXPECT_EQ(next.data()[0], PackedRow::canary);
}

// ---- fused product ----

// B is the kernel's own spectrum of b, or that spectrum moved by multiples
// of p to the ends of [-8p, 8p): the product and the keep do not change.
TEST_P(C17KernelsOdd5, FusedMultiplyIsLTimesTheCyclicProductAndKeepsB) {
    const int64_t P = int64_t(p);
    const std::vector<int64_t> b = input(Pattern::mixture, 2 * P - 1, true, 31);
    C17Rows spectrum = row_of(b);
    kernel->forward(record(), spectrum.data(), nullptr);
    const std::vector<int64_t> own = words(spectrum);
    const std::vector<uint64_t> r = residues(own);
    std::vector<int64_t> low(L), high(L);
    for (uint32_t i = 0; i < L; ++i) {
        // A residue r in [0, p) lands in [-8p, -7p) here and in [7p, 8p) in the line below. With p
        // = 101 and r = 3 the two are -805 and 710, both congruent to 3.
        low[i] = c17_lane_word(int64_t(r[i]) - 8 * P, c17_junk[i % 4]);
        high[i] = c17_lane_word(int64_t(r[i]) + 7 * P, c17_junk[(i + 2) % 4]);
    }
    for (const Pattern pattern : all_patterns) {
        SCOPED_TRACE(testing::Message() << "pattern " << int(pattern));
        const std::vector<int64_t> a = input(pattern, 2 * P - 1, true, 32);
        C17Rows want_row = row_of(a);
        PackedRow want_keep(L);
        // The reference receives its own copy of the kernel's spectrum, so nothing it does to B
        // can reach the forms tried below.
        C17Rows want_b = row_of(own);
        reference->fused_multiply(record(), want_row.data(), want_b.data(), want_keep.data(), nullptr);
        const std::vector<uint64_t> want = residues(words(want_row));

        std::vector<int64_t> first;
        // The unshifted spectrum has to come first, because its product becomes the baseline for
        // the two shifted forms.
        const std::vector<int64_t>* const forms[] = {&own, &low, &high};
        for (const std::vector<int64_t>* form : forms) {
            C17Rows row = row_of(a), rb = row_of(*form);
            PackedRow keep(L);
            kernel->fused_multiply(record(), row.data(), rb.data(), keep.data(), nullptr);
            _mm_sfence();
            for (uint32_t n = 0; n < L; ++n) {
                ASSERT_EQ(c17_word_residue(uint64_t(row.data()[n]), p), want[n]) << "point " << n;
                ASSERT_TRUE(fused_bound.holds(c17_signed52(row.data()[n]), p))
                    << "point " << n << " " << c17_signed52(row.data()[n]);
            }
            // The comparison includes the junk above bit 51, so even a harmless rewrite of B in
            // cleaned form would fail.
            EXPECT_EQ(words(rb), *form) << "B changed";
            EXPECT_EQ(keep.row(), want_keep.row());
            EXPECT_TRUE(keep.tail_intact());
            expect_canaries(row);
            if (first.empty()) {
                first = words(row);
            } else {
                // Exact equality asks more than the residue check above: the offset of B must
                // vanish before it can influence the lazy result.
                EXPECT_EQ(words(row), first) << "B's offset reached the product";
            }
            C17Rows unkept = row_of(a);
            // Runs again on the same rb with no keep, and the words must still equal the baseline.
            kernel->fused_multiply(record(), unkept.data(), rb.data(), nullptr, nullptr);
            EXPECT_EQ(words(unkept), first);
        }
    }
}

// The spectrum of the unit impulse is all ones: the product is L a.
TEST_P(C17KernelsOdd5, FusedMultiplyByTheImpulseSpectrumScalesByL) {
    C17Rows ones = row_of(input(Pattern::impulse0, 0, false));
    kernel->forward(record(), ones.data(), nullptr);
    const std::vector<int64_t> a = input(Pattern::random, 2 * int64_t(p) - 1, true, 41);
    C17Rows row = row_of(a);
    // Multiplying by a spectrum of ones leaves the spectrum of a unchanged, so only the factor L
    // from the round trip remains. The inputs carry junk, hence the expected value starts from the
    // residue of a[n].
    kernel->fused_multiply(record(), row.data(), ones.data(), nullptr, nullptr);
    const test::PrimeField field{p};
    for (uint32_t n = 0; n < L; ++n)
        EXPECT_EQ(c17_word_residue(uint64_t(row.data()[n]), p), field.mul(L, c17_word_residue(uint64_t(a[n]), p)))
            << "point " << n;
}

// Slot 4's keep of x and slot 5's keep of B = forward(x) are the same row.
TEST_P(C17KernelsOdd5, SquareAndMultiplyKeepTheSameRow) {
    const std::vector<int64_t> x = input(Pattern::random, 2 * int64_t(p) - 1, true, 51);
    // The row named other is merely the first factor of the product. The keep of fused_multiply
    // depends on B alone, so any valid row would do.
    C17Rows squared = row_of(x), spectrum = row_of(x), other = row_of(input(Pattern::ones, 0, false));
    PackedRow from_square(L), from_multiply(L);
    kernel->fused_square(record(), squared.data(), from_square.data(), nullptr);
    kernel->forward(record(), spectrum.data(), nullptr);
    kernel->fused_multiply(record(), other.data(), spectrum.data(), from_multiply.data(), nullptr);
    _mm_sfence();
    // One keep comes from the spectrum formed inside the square and the other from the lazy output
    // of forward. They agree only if both are reduced to the same representative before packing.
    EXPECT_EQ(from_square.row(), from_multiply.row());
}

// Both lengths are paired with both extreme primes, and the lambda names the cases through
// shape_name.
INSTANTIATE_TEST_SUITE_P(Lengths, C17KernelsOdd5,
                         ::testing::Values(Shape{4, false}, Shape{4, true}, Shape{5, false}, Shape{5, true}),
                         [](const ::testing::TestParamInfo<Shape>& info) { return shape_name(info.param); });

// ---- the objects ----

TEST(C17KernelsOdd5Objects, EachLengthHasOneObject) {
    // Compares addresses: repeated calls must return the same object, and the two lengths
    // different ones.
    EXPECT_EQ(c17_kernel_80(), c17_kernel_80());
    EXPECT_EQ(c17_kernel_160(), c17_kernel_160());
    EXPECT_NE(c17_kernel_80(), c17_kernel_160());
    EXPECT_TRUE(c17_kernel_runs(c17_kernel_80()));
    EXPECT_TRUE(c17_kernel_runs(c17_kernel_160()));
}

// ---- the five-point stage ----

// Outputs congruent to sum z_j tau^(j t) for tau = each primitive fifth
// root; lifted outputs 1..4 in (0, 16p), plain ones within 7p.
TEST(C17Radix5, IsTheFivePointTransformForEveryFifthRoot) {
    // Runs the stage directly on four independent lanes, apart from any row kernel, and checks it
    // against a sum computed in scalar arithmetic.
    for (const bool largest : {false, true}) {
        const PrimeAt at = odd5_prime(largest);
        C17RecordRig rig(at.count, 5, at.index, 4, 2, C17RecordSource::builder);
        const C17Prime& r = *rig.record;
        const test::PrimeField field{rig.p};
        const C17Lanes k = c17_record_lanes(&r);
        const int64_t P = int64_t(rig.p);
        std::mt19937_64 rng(61);
        for (uint32_t e = 1; e < 5; ++e) {
            // tau = theta^e: roots tau, tau^2, tau^3 from the record's theta powers.
            C17Twiddle roots[3];
            // zeta_powers[m - 1] holds theta^m, and exponents wrap because theta^5 = 1. For e = 3
            // the exponents 3, 6, 9 become 3, 1, 4 and the indices 2, 0, 3. With e from 1 to 4 and
            // i + 1 up to 3 the product is never a multiple of 5, so the index cannot become -1.
            for (uint32_t i = 0; i < 3; ++i) roots[i] = c17_load_twiddle(r.zeta_powers[(e * (i + 1)) % 5 - 1]);
            // Computed from the rig's root by scalar powers and not from the twiddles loaded
            // above, so a wrong entry there shows up as a mismatch.
            const uint64_t tau = field.pow(rig.root(5), e);
            for (const bool lifted : {false, true}) {
                SCOPED_TRACE(testing::Message() << "tau theta^" << e << " lifted " << lifted << " largest " << largest);
                for (int trial = 0; trial < 8; ++trial) {
                    // in[j][l] is input z_j of lane l, so each inner array is one aligned 256-bit
                    // vector and the four columns are separate transforms.
                    alignas(32) int64_t in[5][4];
                    for (auto& v : in)
                        for (int64_t& w : v) {
                            // Ends of [-p, p) first, then random values.
                            const int64_t ends[] = {-P, P - 1, 0, -P};
                            // Rows hold four words, so the index modulo 4 is the lane and all five
                            // inputs of a lane get the same end value. In trial 0 lane 0 is -p
                            // throughout, which drives output 0 to -5p; trial 1 shifts the values
                            // by one lane.
                            w = trial < 2 ? ends[(&w - &in[0][0] + trial) % 4] : int64_t(rng() % (2 * rig.p)) - P;
                            w = c17_lane_word(w, c17_junk[rng() % 4]);
                        }
                    __m256i z[5];
                    for (int j = 0; j < 5; ++j) z[j] = lanes_load(in[j]);
                    // The stage works in place: z[j] goes in as input j and comes back as output t
                    // = j.
                    if (lifted) c17_radix5<true>(k, roots, z);
                    else c17_radix5<false>(k, roots, z);
                    alignas(32) int64_t out[5][4];
                    for (int t = 0; t < 5; ++t) lanes_store(out[t], z[t]);
                    for (int l = 0; l < 4; ++l)
                        for (uint32_t t = 0; t < 5; ++t) {
                            // The defining sum, reduced after every term. The input words still
                            // carry junk, so each is first turned into its residue.
                            uint64_t want = 0;
                            for (uint32_t j = 0; j < 5; ++j)
                                want = (want + field.mul(c17_word_residue(uint64_t(in[j][l]), rig.p),
                                                         field.pow(tau, j * t))) % rig.p;
                            // Lifted outputs are read unsigned: up to 16p passes bit 51.
                            const bool unsigned52 = lifted && t != 0;
                            // A lifted value with bit 51 set would come out negative if read as
                            // signed, so those outputs are masked instead. Output 0 is signed in
                            // both variants.
                            const int64_t v = unsigned52 ? int64_t(uint64_t(out[t][l]) & test::c17_mask52)
                                                         : c17_signed52(out[t][l]);
                            ASSERT_EQ(c17_mod(v, rig.p), want) << "lane " << l << " t " << t;
                            if (t == 0) {
                                // Output 0 is the plain sum of five inputs from [-p, p), so -5p is
                                // attainable and the limit is inclusive.
                                ASSERT_LE(v < 0 ? -v : v, 5 * P);
                            } else if (lifted) {
                                // Zero is excluded as well: a lifted output congruent to 0 has to
                                // appear as a positive multiple of p.
                                ASSERT_TRUE(v > 0 && v < 16 * P) << v;
                            } else {
                                ASSERT_LT(v < 0 ? -v : v, 8 * P) << v;
                            }
                        }
                }
            }
        }
    }
}

}  // namespace c17_kernels_odd5
}  // namespace kvp
