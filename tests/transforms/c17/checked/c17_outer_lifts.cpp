// The outer transform built with its lifts checked: forward then inverse on
// the packed points, through the boundary layer's first levels (the radix-8
// column-0 step among them) and the outer row layer, must keep every 8p + e
// inside [0, 2^52) on the packed extremes, at the smallest and the largest
// prime, and every lift must see a row within 2p (8p + e in [6p, 10p]). A
// lift outside the window is masked into a wrong residue without a sign, so
// only this build sees it; the round trip's 2^r x is checked too.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/checked/c17_lift_rows.h"
#include "transforms/c17/layers/c17_outer.h"
#include "transforms/c17/layers/c17_plain_layer.h"
#include "transforms/c17/layers/c17_row_twist.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

#ifndef KVP_C17_CHECKED_LIFTS
#error "these tests call the checked layers"
#endif

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;
using test::c17_checked::extreme_odd;
using test::c17_checked::lift_faults;
using test::c17_checked::LiftFaults;

// The packed inputs: p - 1, 0, (p - 1)/2 and (p + 1)/2 (that is -(p - 1)/2)
// alternating, 2^48 - 1 (the largest a packed word holds), random below 2^48;
// and p - 1 or 2^48 - 1 against 0 by the parity of the point's set bits, so
// every pair a butterfly level takes differs by the most it can.
enum class Input { top_residue, zero, half_pm, packed_max, random, parity_residue, parity_packed };
const char* name(Input v) {
    switch (v) {
        case Input::top_residue: return "p-1";
        case Input::zero: return "0";
        case Input::half_pm: return "+-(p-1)/2";
        case Input::packed_max: return "2^48-1";
        case Input::parity_residue: return "p-1|0";
        case Input::parity_packed: return "2^48-1|0";
        default: return "random";
    }
}
constexpr Input kInputs[] = {Input::top_residue, Input::zero,           Input::half_pm,      Input::packed_max,
                             Input::random,      Input::parity_residue, Input::parity_packed};

// One prime of odd factor `odd`, the smallest or the largest of its sets,
// alone in the packed points; row length odd << 4.
struct Case {
    uint32_t r;
    int odd;
    bool largest;
};
std::string describe(const Case& c) {
    return "r" + std::to_string(c.r) + "_L" + std::to_string(16 * c.odd) + (c.largest ? "_largest" : "_smallest");
}

void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

std::vector<Case> cases() {
    std::vector<Case> all;
    for (uint32_t r : {5u, 6u, 12u, 13u})
        for (bool largest : {false, true}) all.push_back({r, extreme_odd(largest), largest});
    // One prime at 2^18 points, the largest: 8p is nearest the top of the window.
    all.push_back({18, extreme_odd(true), true});
    return all;
}

class C17CheckedOuterLifts : public testing::TestWithParam<Case> {
  protected:
    const Case& c = GetParam();
    static constexpr uint32_t k = 4;
    const uint64_t L = uint64_t(c.odd) << k;
    const uint64_t q = L / 4;
    const uint64_t N = uint64_t{1} << c.r;
    const test::C17PrimePick pick = test::c17_extreme_prime(c.odd, c.largest);
    test::C17BuiltTables built{*c17_prime_set(pick.count, c.odd), {k + 2, std::max<uint32_t>(c.r, 3)}};
    const C17Tables tables = alone();
    const uint64_t p = tables.records[0].prime;
    C17Plan plan = c17_packed_plan(k, q, 1);

    C17Tables alone() const {
        C17Tables t = built.tables;
        t.prime_count = 1;
        t.records = built.tables.records + pick.i;
        return t;
    }
    uint64_t input(Input v, uint64_t m, uint64_t pos, std::mt19937_64& rng) const {
        switch (v) {
            case Input::top_residue: return p - 1;
            case Input::zero: return 0;
            case Input::half_pm: return (std::popcount(m) + pos) % 2 ? (p + 1) / 2 : (p - 1) / 2;
            case Input::packed_max: return (uint64_t{1} << 48) - 1;
            case Input::parity_residue: return (std::popcount(m) + pos) % 2 ? p - 1 : 0;
            case Input::parity_packed: return (std::popcount(m) + pos) % 2 ? (uint64_t{1} << 48) - 1 : 0;
            default: return rng() >> 16;
        }
    }
    C17TwiddleContext context(std::vector<C17TwiddleEntry>& e) const {
        C17TwiddleContext t;
        t.entries = e.data();
        t.log_entries = c.r;
        t.prime_count = 1;
        return t;
    }
    // Forward with the forward builder's entries, inverse with the inverse
    // builder's: every point comes back as 2^r x mod p. Block 0: the
    // descriptor holds one record of its set, so the set's block powers
    // would not be this prime's.
    void round_trip(Input v) {
        SCOPED_TRACE(name(v));
        std::mt19937_64 rng{c.r * 977 + c.largest};
        C17PackedBlock packed(q, 1, N);
        C17WorkArea work(q, N);
        std::vector<uint64_t> row(L);
        for (uint64_t m = 0; m < N; ++m) {
            for (uint64_t pos = 0; pos < L; ++pos) row[pos] = input(v, m, pos, rng);
            packed.put(m, 0, row);
        }
        std::vector<C17TwiddleEntry> fwd = test::c17_built_entries(c17_twiddles_fwd, tables, plan, int32_t(c.r),
                                                                   int32_t(c.r), 0),
                                     inv = test::c17_built_entries(c17_twiddles_inv, tables, plan, int32_t(c.r),
                                                                   int32_t(c.r), 0);
        const C17TwiddleContext tf = context(fwd), ti = context(inv);
        lift_faults().clear();
        C17Outer::forward(&tables, &plan, c.r, work.slot(0), packed.at(0, 0), 1, &tf);
        _mm_sfence();
        C17Outer::inverse(&tables, &plan, c.r, work.slot(0), packed.at(0, 0), 1, &ti);
        _mm_sfence();
        const LiftFaults faults = lift_faults();
        std::printf("%s %-10s: 8p + e within [%.2fp, %.2fp], p = %llu\n", describe(c).c_str(), name(v),
                    LiftFaults::lowest_in_own_p(), LiftFaults::highest_in_own_p(),
                    static_cast<unsigned long long>(p));
        EXPECT_EQ(faults.count, 0u) << faults.describe();
        // The layers keep their rows within 2p, so no lift sees more than 2p
        // either way: far inside the window, which leaves 16p.
        EXPECT_GE(LiftFaults::lowest_in_own_p(), 6.0) << "a row below -2p";
        EXPECT_LE(LiftFaults::highest_in_own_p(), 10.0) << "a row above 2p";

        const test::PrimeField f{p};
        rng.seed(c.r * 977 + c.largest);
        for (uint64_t m = 0; m < N; ++m) {
            const std::vector<uint64_t> y = packed.get(m, 0);
            for (uint64_t pos = 0; pos < L; ++pos)
                ASSERT_EQ(y[pos], f.mul(input(v, m, pos, rng) % p, N % p)) << "point " << m << " position " << pos;
        }
    }
};

TEST_P(C17CheckedOuterLifts, ForwardThenInverseKeepEveryLiftInItsWindow) {
    for (const Input v : kInputs) {
        // The large transform takes the extremes only.
        if (c.r == 18 && v == Input::random) continue;
        round_trip(v);
    }
}

INSTANTIATE_TEST_SUITE_P(C17CheckedOuter, C17CheckedOuterLifts, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// The check runs inside the layers: a work row far out of range, straight
// into the checked twist and plain layer, is counted.
TEST(C17CheckedOuterLiftFaults, AnOutOfRangeRowIntoACheckedLayerIsCounted) {
    const test::C17PrimePick pick = test::c17_extreme_prime(1, true);
    test::C17BuiltTables built{*c17_prime_set(pick.count, 1), {6, 3}};
    const C17Prime* prime = built.tables.records + pick.i;
    const int64_t P = int64_t(prime->prime);
    const C17Plan plan = c17_packed_plan(4, 4, 1);
    C17WorkArea work(4, 4);
    const C17Pair one{1, uint64_t((static_cast<unsigned __int128>(1) << 52) / uint64_t(P))};

    // -8p - 1 lifts to -1 in every lane; -8p, the window's edge, is no fault.
    work.put(0, std::vector<int64_t>(16, -8 * P));
    lift_faults().clear();
    c17_twist_row(prime, 4, work.slot(0), one);
    EXPECT_EQ(lift_faults().count, 0u) << lift_faults().describe();
    work.put(0, std::vector<int64_t>(16, -8 * P - 1));
    lift_faults().clear();
    c17_twist_row(prime, 4, work.slot(0), one);
    EXPECT_GE(lift_faults().count, 16u) << lift_faults().describe();
    EXPECT_EQ(lift_faults().first_p, uint64_t(P));
    EXPECT_EQ(int64_t(lift_faults().first_e << 12) >> 12, -8 * P - 1);

    // Column 1 of eight: the difference of points 0 and 2 is multiplied, so
    // -8p - 1 against 0 is lifted as it stands.
    for (uint64_t m = 0; m < 4; ++m) work.put(m, std::vector<int64_t>(16, m < 2 ? -8 * P - 1 : 0));
    lift_faults().clear();
    C17Layer::forward_plain(prime, &plan, 2, 1, work.slot(0), 3, 1);
    EXPECT_GT(lift_faults().count, 0u) << lift_faults().describe();
    lift_faults().clear();
}

}  // namespace
}  // namespace kvp
