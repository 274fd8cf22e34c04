// The base-3 row kernels (48, 96 and 192 points) against the tests'
// reference transforms, on records built by the program's builder for the
// smallest and the largest prime of the base-3 sets: slot 0 is the
// reference spectrum in the kept order, slots 4 and 5 are L times the cyclic
// square and product, their packed keeps are the canonical spectra, and
// every result stays within its stated range whatever the inputs' ends and
// top bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace c17_kernels_odd3 {

constexpr uint64_t mask52 = (uint64_t(1) << 52) - 1;

struct Length {
    uint32_t k;  // L = 3 << k
    const C17Kernel* (*kernel)();
    uint32_t output_half_p;  // fused outputs within (output_half_p p / 2 + 1) of 0
};
const Length kLengths[] = {{4, &c17_kernel_48, 5}, {5, &c17_kernel_96, 7}, {6, &c17_kernel_192, 5}};

// The records of the smallest and the largest prime among the base-3 sets,
// each with its twiddle tables up to the 192-point level.
class Records {
public:
    static const C17Prime* get(int which) {
        static Records records;
        return records.record_[which];
    }
    ~Records() {
        for (C17Prime* r : record_) aligned_free(r);
    }

private:
    Records() {
        const C17PrimeSet* low = nullptr;
        const C17PrimeSet* high = nullptr;
        int low_i = 0, high_i = 0;
        for (const C17PrimeSet& set : c17_prime_sets) {
            if (set.odd_factor != 3) continue;
            for (int i = 0; i < set.count; ++i) {
                if (low == nullptr || set.primes[i] < low->primes[low_i]) low = &set, low_i = i;
                if (high == nullptr || set.primes[i] > high->primes[high_i]) high = &set, high_i = i;
            }
        }
        C17Prime::alloc_single(record_[0], *low, low_i, C17TableLevels{6, 6});
        C17Prime::alloc_single(record_[1], *high, high_i, C17TableLevels{6, 6});
    }
    C17Prime* record_[2] = {};
};

// A row and the words right behind it, 32-byte aligned; the tail words are
// a canary that no call may touch.
struct alignas(32) Row {
    static constexpr uint32_t tail = 8;
    int64_t w[192 + tail];

    explicit Row(uint32_t L, uint64_t seed) : length(L) {
        std::mt19937_64 rng(seed);
        for (int64_t& x : w) x = int64_t(rng());
    }
    void set(const std::vector<int64_t>& words) { std::memcpy(w, words.data(), 8 * length); }
    std::vector<int64_t> words() const { return std::vector<int64_t>(w, w + length); }
    std::vector<int64_t> all() const { return std::vector<int64_t>(w, w + length + tail); }
    uint32_t length;
};

// A packed row (6L bytes) and a canary behind it.
struct alignas(32) Packed {
    int64_t w[144 + 4];
    Packed() {
        for (int64_t& x : w) x = int64_t(0x5a5a5a5a5a5a5a5aull);
    }
};

int64_t signed52(int64_t word) { return int64_t(uint64_t(word) << 12) >> 12; }

std::vector<uint64_t> residues(const std::vector<int64_t>& words, uint64_t p) {
    std::vector<uint64_t> r(words.size());
    for (size_t i = 0; i < words.size(); ++i) r[i] = test::c17_word_residue(uint64_t(words[i]), p);
    return r;
}

// The input shapes: random within [-2p, 2p], the ends of that range, and
// mixtures of them; `junk` fills the top 12 bits of every word.
enum class Shape { random, all_high, all_low, alternating, ends_mixture, impulse, ones };
struct Input {
    const char* name;
    Shape shape;
    bool junk;
};
const Input kInputs[] = {
    {"random", Shape::random, false},          {"random, junk top bits", Shape::random, true},
    {"all 2p", Shape::all_high, false},         {"all -2p, junk top bits", Shape::all_low, true},
    {"2p - 1 and -2p", Shape::alternating, true}, {"ends mixture", Shape::ends_mixture, false},
    {"1 at point 0", Shape::impulse, false},      {"all ones", Shape::ones, true},
};

std::vector<int64_t> input_words(const Input& in, uint32_t L, uint64_t p, std::mt19937_64& rng) {
    const int64_t P = int64_t(p);
    std::vector<int64_t> w(L);
    for (uint32_t n = 0; n < L; ++n) {
        int64_t v = 0;
        switch (in.shape) {
            case Shape::random: v = int64_t(rng() % (4 * p + 1)) - 2 * P; break;
            case Shape::all_high: v = 2 * P; break;
            case Shape::all_low: v = -2 * P; break;
            case Shape::alternating: v = n % 2 == 0 ? 2 * P - 1 : -2 * P; break;
            case Shape::ends_mixture: {
                const int64_t ends[] = {-2 * P, 2 * P, 2 * P - 1, -2 * P + 1, 0};
                v = ends[rng() % 5];
                break;
            }
            case Shape::impulse: v = n == 0 ? 1 : 0; break;
            case Shape::ones: v = 1; break;
        }
        const uint64_t top = in.junk ? (rng() << 52) : 0;
        w[n] = int64_t((uint64_t(v) & mask52) | top);
    }
    return w;
}

// The kept order and the reference transform of one length and prime.
struct Reference {
    Reference(const C17Prime* prime, uint32_t k)
        : order(test::c17_kept_order(3, k)), row(prime->prime, test::c17_record_root(*prime, k), order) {}
    std::vector<uint64_t> spectrum(const std::vector<int64_t>& words) const {
        std::vector<uint64_t> kept(order.size());
        row.forward(reinterpret_cast<const uint64_t*>(words.data()), kept.data());
        return kept;
    }
    std::vector<uint32_t> order;
    test::C17ReferenceRow row;
};

std::vector<uint64_t> unpacked(const Packed& packed, uint32_t L) {
    std::vector<uint64_t> v(L);
    test::c17_unpack_values(packed.w, L, v.data());
    return v;
}

void expect_within(const std::vector<int64_t>& words, int64_t bound, const std::string& what) {
    for (size_t o = 0; o < words.size(); ++o) {
        const int64_t v = signed52(words[o]);
        EXPECT_TRUE(v > -bound && v < bound) << what << ": point " << o << " holds " << v;
    }
}

class C17KernelsOdd3 : public testing::TestWithParam<std::tuple<int, int>> {
protected:
    const Length& length() const { return kLengths[std::get<0>(GetParam())]; }
    uint32_t L() const { return 3u << length().k; }
    const C17Kernel& kernel() const { return *length().kernel(); }
    const C17Prime* prime() const { return Records::get(std::get<1>(GetParam())); }
    uint64_t p() const { return prime()->prime; }
    int64_t fused_bound() const { return int64_t(length().output_half_p * p() / 2 + 1); }
};

// Slot 0 leaves the reference spectrum point for point in the kept order,
// within (-4p, 4p) (the points from a vector V = 0 mod 3 within about 2p,
// their three-point sums being reduced), and the same words with or without
// a prefetch pointer.
TEST_P(C17KernelsOdd3, ForwardIsTheReferenceSpectrum) {
    const Reference ref(prime(), length().k);
    std::mt19937_64 rng(48 + L());
    const Packed next;
    for (const Input& in : kInputs) {
        SCOPED_TRACE(in.name);
        const std::vector<int64_t> x = input_words(in, L(), p(), rng);
        Row row(L(), 1), hinted(L(), 1);
        row.set(x);
        hinted.set(x);
        const std::vector<int64_t> tail = row.all();
        kernel().forward(prime(), row.w, nullptr);
        kernel().forward(prime(), hinted.w, next.w);
        EXPECT_EQ(residues(row.words(), p()), ref.spectrum(x));
        expect_within(row.words(), int64_t(4 * p()), "forward");
        for (uint32_t o = 0; o < L(); ++o) {
            const uint32_t V = o / 16 * 4 + o % 4;
            if (V % 3 == 0) {
                EXPECT_LE(std::abs(signed52(row.w[o])), int64_t(2 * p() + 2)) << "point " << o;
            }
        }
        EXPECT_EQ(hinted.all(), row.all());
        EXPECT_TRUE(std::equal(tail.begin() + L(), tail.end(), row.all().begin() + L())) << "past the row";
    }
}

// 1 at point 1: the point that holds X[k] holds the k-th power of the root.
TEST_P(C17KernelsOdd3, SpikeAtOneGivesThePowersOfTheRoot) {
    const Reference ref(prime(), length().k);
    const uint64_t root = test::c17_record_root(*prime(), length().k);
    Row row(L(), 2);
    std::vector<int64_t> x(L(), 0);
    x[1] = 1;
    row.set(x);
    kernel().forward(prime(), row.w, nullptr);
    const std::vector<uint64_t> got = residues(row.words(), p());
    for (uint32_t o = 0; o < L(); ++o) EXPECT_EQ(got[o], test::c17_mod_pow(root, ref.order[o], p())) << o;
}

// Zeros stay exact zeros in every computing slot, and keep packs zeros.
TEST_P(C17KernelsOdd3, ZerosStayExactZeros) {
    const std::vector<int64_t> zeros(L(), 0);
    Row row(L(), 3), b(L(), 4);
    row.set(zeros);
    kernel().forward(prime(), row.w, nullptr);
    for (uint32_t o = 0; o < L(); ++o) EXPECT_EQ(uint64_t(row.w[o]) & mask52, 0u) << "forward " << o;
    Packed keep;
    row.set(zeros);
    kernel().fused_square(prime(), row.w, keep.w, nullptr);
    for (uint32_t o = 0; o < L(); ++o) EXPECT_EQ(uint64_t(row.w[o]) & mask52, 0u) << "square " << o;
    for (uint32_t i = 0; i < 3 * L() / 4; ++i) EXPECT_EQ(keep.w[i], 0) << "packed " << i;
    row.set(zeros);
    b.set(zeros);
    kernel().fused_multiply(prime(), row.w, b.w, nullptr, nullptr);
    for (uint32_t o = 0; o < L(); ++o) EXPECT_EQ(uint64_t(row.w[o]) & mask52, 0u) << "multiply " << o;
}

// Slot 4: L (x * x) within its range; keep holds x's canonical spectrum and
// nothing past it; keep and prefetch change no word of the row.
TEST_P(C17KernelsOdd3, FusedSquareIsLTimesTheCyclicSquare) {
    const Reference ref(prime(), length().k);
    std::mt19937_64 rng(4 + L());
    const Packed next;
    for (const Input& in : kInputs) {
        SCOPED_TRACE(in.name);
        const std::vector<int64_t> x = input_words(in, L(), p(), rng);
        const std::vector<uint64_t> xr = residues(x, p());
        Row plain(L(), 5), kept(L(), 5);
        plain.set(x);
        kept.set(x);
        const std::vector<int64_t> tail = plain.all();
        Packed keep;
        kernel().fused_square(prime(), plain.w, nullptr, nullptr);
        kernel().fused_square(prime(), kept.w, keep.w, next.w);
        EXPECT_EQ(residues(plain.words(), p()), test::prime_field_cyclic(test::PrimeField{p()}, xr, xr, xr.size()));
        expect_within(plain.words(), fused_bound(), "square");
        EXPECT_EQ(kept.all(), plain.all());
        EXPECT_TRUE(std::equal(tail.begin() + L(), tail.end(), plain.all().begin() + L())) << "past the row";
        EXPECT_EQ(unpacked(keep, L()), ref.spectrum(x));
        for (uint32_t i = 3 * L() / 4; i < 3 * L() / 4 + 4; ++i) EXPECT_EQ(keep.w[i], next.w[0]) << "past keep";
    }
}

// Slot 5: B is slot 0's spectrum of y, moved by multiples of p within
// [-8p, 8p) (at random, or every point to its lowest or its highest
// representative there) and given junk top bits; a becomes L (a * y), B is
// left as it was, keep holds y's canonical spectrum.
TEST_P(C17KernelsOdd3, FusedMultiplyIsLTimesTheCyclicProduct) {
    const Reference ref(prime(), length().k);
    std::mt19937_64 rng(5 + L());
    const Packed next;
    const int64_t P = int64_t(p());
    for (size_t t = 0; t < std::size(kInputs); ++t) {
        const Input& in = kInputs[t];
        SCOPED_TRACE(in.name);
        const std::vector<int64_t> a = input_words(in, L(), p(), rng);
        const std::vector<int64_t> y = input_words(kInputs[1], L(), p(), rng);
        Row b(L(), 6);
        b.set(y);
        kernel().forward(prime(), b.w, nullptr);
        for (uint32_t o = 0; o < L(); ++o) {
            int64_t v = signed52(b.w[o]);
            switch (t % 3) {
                case 0: {
                    const int64_t shift = int64_t(rng() % 9) - 4;
                    if (v + shift * P >= -8 * P && v + shift * P < 8 * P) v += shift * P;
                    break;
                }
                case 1: v = int64_t(test::c17_word_residue(uint64_t(v), p())) - 8 * P; break;
                default: v = int64_t(test::c17_word_residue(uint64_t(v), p())) + 7 * P; break;
            }
            b.w[o] = int64_t((uint64_t(v) & mask52) | (rng() << 52));
        }
        const std::vector<int64_t> b_before = b.all();
        Row plain(L(), 7), kept(L(), 7);
        plain.set(a);
        kept.set(a);
        Packed keep;
        kernel().fused_multiply(prime(), plain.w, b.w, nullptr, nullptr);
        kernel().fused_multiply(prime(), kept.w, b.w, keep.w, next.w);
        EXPECT_EQ(residues(plain.words(), p()),
                  test::prime_field_cyclic(test::PrimeField{p()}, residues(a, p()), residues(y, p()), a.size()));
        expect_within(plain.words(), fused_bound(), "multiply");
        EXPECT_EQ(kept.all(), plain.all());
        EXPECT_EQ(b.all(), b_before);
        EXPECT_EQ(unpacked(keep, L()), ref.spectrum(y));
        for (uint32_t i = 3 * L() / 4; i < 3 * L() / 4 + 4; ++i) EXPECT_EQ(keep.w[i], next.w[0]) << "past keep";
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, C17KernelsOdd3, testing::Combine(testing::Range(0, 3), testing::Range(0, 2)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return "L" + std::to_string(3u << kLengths[std::get<0>(info.param)].k) +
                                    (std::get<1>(info.param) == 0 ? "_smallest_prime" : "_largest_prime");
                         });

// For 48 points the spike at 1 puts w_48 at point 18, w_48^2 at point 3 and
// w_48^4 at point 1.
TEST(C17Kernel48, SpikeAtOneHoldsTheRootAtPoint18) {
    for (int which = 0; which < 2; ++which) {
        const C17Prime* prime = Records::get(which);
        const uint64_t p = prime->prime, w = test::c17_record_root(*prime, 4);
        Row row(48, 8);
        std::vector<int64_t> x(48, 0);
        x[1] = 1;
        row.set(x);
        c17_kernel_48()->forward(prime, row.w, nullptr);
        EXPECT_EQ(test::c17_word_residue(uint64_t(row.w[18]), p), w);
        EXPECT_EQ(test::c17_word_residue(uint64_t(row.w[3]), p), test::c17_mod_mul(w, w, p));
        EXPECT_EQ(test::c17_word_residue(uint64_t(row.w[1]), p), test::c17_mod_pow(w, 4, p));
    }
}

}  // namespace c17_kernels_odd3
}  // namespace kvp
