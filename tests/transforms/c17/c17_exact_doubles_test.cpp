// The exact-double forms the odd-length halves run on, against the lazy-word
// forms of the kernel steps: each must give the very integer the word form
// gives (read as a 52-bit value), at the smallest and the largest prime, over
// the ends of the ranges the halves use and random values between them.
#include "transforms/c17/kernels/c17_exact_doubles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {
namespace {

using test::c17_junk;
using test::c17_lane_word;
using test::c17_signed52;

// The case name serves both as the printed parameter and as the test name's suffix; largest picks
// the direction of the search in SetUp.
struct Extreme {
    const char* name;
    bool largest;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Extreme;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Extreme& e, std::ostream* os) { *os << e.name; }

class C17ExactDoubles : public ::testing::TestWithParam<Extreme> {
protected:
    void SetUp() override {
        // at = -1 makes the search take the first prime unconditionally; otherwise the starting
        // chosen = 0 would win every "smaller than" test. The four values change together because
        // the index at only has meaning within the set that count and odd describe.
        int count = 0, odd = 0, at = -1;
        uint64_t chosen = 0;
        for (const C17PrimeSet& set : c17_prime_sets)
            for (int i = 0; i < set.count; ++i)
                if (at < 0 || (GetParam().largest ? set.primes[i] > chosen : set.primes[i] < chosen))
                    count = set.count, odd = set.odd_factor, at = i, chosen = set.primes[i];
        // The rig comes first, since p and k are read from it, and it stays a member because the
        // lane stage test reads its twiddles from the record again.
        rig = std::make_unique<test::C17RecordRig>(count, odd, at, 5, 2, test::C17RecordSource::builder);
        p = static_cast<int64_t>(rig->p);
        k = c17_record_lanes(rig->record.get());
    }
    // The ends of [low, high], their neighbours, zero, and random values.
    std::vector<int64_t> values(int64_t low, int64_t high) {
        // With the 400 random draws this gives 405 entries, both bounds included. Zero goes in
        // whatever the bounds, so callers pass ranges that contain it.
        std::vector<int64_t> v = {low, low + 1, high - 1, high, 0};
        for (int i = 0; i < 400; ++i) v.push_back(std::uniform_int_distribution<int64_t>(low, high)(rng));
        return v;
    }
    // Four consecutive values of v from i on, as lane words with junk above bit 51.
    __m256i words(const std::vector<int64_t>& v, size_t i) const {
        // The first argument lands in the lowest lane, so lane l holds v[i + l]. The index wraps
        // because 405 is no multiple of 4: at i = 404 the lanes take entries 404, 0, 1 and 2.
        return _mm256_setr_epi64x(c17_lane_word(v[i % v.size()], c17_junk[0]),
                                  c17_lane_word(v[(i + 1) % v.size()], c17_junk[1]),
                                  c17_lane_word(v[(i + 2) % v.size()], c17_junk[2]),
                                  c17_lane_word(v[(i + 3) % v.size()], c17_junk[3]));
    }
    static void lanes(__m256i x, int64_t (&out)[4]) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x); }
    static void lanes(__m256d x, int64_t (&out)[4]) {
        double d[4];
        _mm256_storeu_pd(d, x);
        for (int i = 0; i < 4; ++i) out[i] = static_cast<int64_t>(d[i]);
    }
    // Both forms lane by lane: the double must be the integer the word stands for.
    static void expect_same(__m256d exact, __m256i word) {
        // The comparison is of integers, not of residues: a result off by p fails even though it
        // is congruent. Only the word side is read through c17_signed52.
        int64_t e[4], w[4];
        lanes(exact, e);
        lanes(word, w);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e[i], c17_signed52(w[i])) << "lane " << i;
    }

    std::unique_ptr<test::C17RecordRig> rig;
    int64_t p = 0;
    C17Lanes k{};
    // The seed is fixed and GoogleTest builds a new fixture for each test, so a test draws the
    // same values on every run, whatever ran before it.
    std::mt19937_64 rng{0x5eedc17};
};

TEST_P(C17ExactDoubles, WordsCrossBothWaysUnchanged) {
    const C17ExactLanes c(k);
    const std::vector<int64_t> v = values(-8 * p, 8 * p);
    for (size_t i = 0; i < v.size(); i += 4) {
        const __m256d x = c17_exact_from_word(c, words(v, i));
        int64_t e[4];
        lanes(x, e);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(e[l], v[(i + l) % v.size()]);
        int64_t back[4];
        // Compared as full 64-bit integers without c17_signed52, so a negative value must come
        // back sign-extended and the junk put in by words must be gone.
        lanes(c17_exact_to_word(c, x), back);
        for (int l = 0; l < 4; ++l) EXPECT_EQ(back[l], v[(i + l) % v.size()]) << "the word's top bits must be clean";
    }
}

TEST_P(C17ExactDoubles, ProductsAndReductionsGiveTheWordFormsRepresentative) {
    const C17ExactLanes c(k);
    const std::vector<int64_t> x = values(-8 * p, 8 * p);
    const std::vector<int64_t> w = values(0, p - 1);
    for (size_t i = 0; i < x.size(); i += 4) {
        const __m256i xw = words(x, i);
        const __m256d xd = c17_exact_from_word(c, xw);
        // The stride of 37 keeps the product count down: j takes 11 values, 0 to 370, for each x
        // vector. The first group is the edge case 0, 1, p - 2, p - 1.
        for (size_t j = 0; j < w.size(); j += 37) {
            const C17Twiddle t = c17_make_twiddle(k, _mm256_setr_epi64x(w[j], w[(j + 1) % w.size()],
                                                                       w[(j + 2) % w.size()], w[(j + 3) % w.size()]));
            // Both forms use the same t, so a mismatch can't come from differing twiddles. The
            // word product takes its operand through c17_lift, while the reduction below takes xw
            // directly.
            expect_same(c17_exact_mul(c, xd, c17_exact_twiddle(c, t)), c17_mul_tw(k, c17_lift(k, xw), t));
        }
        expect_same(c17_exact_reduce(c, xd), c17_reduce_lazy(k, xw));
    }
}

TEST_P(C17ExactDoubles, LaneStagesMatchTheWordForms) {
    const C17ExactLanes c(k);
    const std::vector<int64_t> v = values(-p, p - 1);
    const C17Twiddle w4 = c17_w4(rig->record.get()), w4_inv = c17_w4_inv(rig->record.get());
    // One step fills four registers of four lanes, 16 values; the last step, at i = 400, wraps
    // round to the start of v.
    for (size_t i = 0; i < v.size(); i += 16) {
        for (bool forward : {true, false}) {
            __m256i a[4];
            __m256d d[4];
            // The stages overwrite their operands, so the inputs are loaded anew for each
            // direction; the inverse then starts from the same values as the forward, not from its
            // output.
            for (int r = 0; r < 4; ++r) {
                a[r] = words(v, i + 4 * r);
                d[r] = c17_exact_from_word(c, a[r]);
            }
            if (forward) {
                c17_forward_lanes4(k, a[0], a[1], a[2], a[3], w4);
                c17_exact_forward_lanes4(c, d[0], d[1], d[2], d[3], c17_exact_twiddle(c, w4));
            } else {
                c17_inverse_lanes4(k, a[0], a[1], a[2], a[3], w4_inv);
                c17_exact_inverse_lanes4(c, d[0], d[1], d[2], d[3], c17_exact_twiddle(c, w4_inv));
            }
            for (int r = 0; r < 4; ++r) expect_same(d[r], a[r]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Primes, C17ExactDoubles,
                         ::testing::Values(Extreme{"smallest", false}, Extreme{"largest", true}),
                         [](const ::testing::TestParamInfo<Extreme>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvp
