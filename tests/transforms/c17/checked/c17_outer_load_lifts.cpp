// The stage-side outer layer built with its lifts checked: forward_load from
// stand-in stage rows then inverse_store back, columns of 4 to 256 rows, both
// kinds, at the sets of the smallest and the largest prime, must keep every
// 8p + e inside [0, 2^52), and every lift must see a row within 2p (8p + e
// in [6p, 10p]); the stage gets 2^c times its rows back. The inverse alone
// also takes packed words at the top of their 48 bits.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_outer_load.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/c17_stage_doubles.h"
#include "transforms/c17/checked/c17_lift_rows.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"

#ifndef KVP_C17_CHECKED_LIFTS
#error "these tests call the checked layers"
#endif

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17RowInput;
using test::C17RowOutput;
using test::C17RowShape;
using test::c17_checked::extreme_odd;
using test::c17_checked::lift_faults;
using test::c17_checked::LiftFaults;

// Stage rows lie within (p - 1)/2: all (p - 1)/2, all -(p - 1)/2, all 0,
// the two against each other by the parity of the row's set bits and the
// position, and random centred.
enum class Row { half, minus_half, zero, parity, random };
const char* name(Row v) {
    switch (v) {
        case Row::half: return "(p-1)/2";
        case Row::minus_half: return "-(p-1)/2";
        case Row::zero: return "0";
        case Row::parity: return "+-(p-1)/2";
        default: return "random";
    }
}
constexpr Row kRows[] = {Row::half, Row::minus_half, Row::zero, Row::parity, Row::random};

struct Case {
    uint32_t c;
    bool cyclic;
    bool largest;
};
std::string describe(const Case& c) {
    return "c" + std::to_string(c.c) + (c.cyclic ? "_cyclic" : "_twisted") + (c.largest ? "_largest" : "_smallest");
}
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }
std::vector<Case> cases() {
    std::vector<Case> all;
    for (uint32_t c = 2; c <= 8; ++c)
        for (bool cyclic : {true, false})
            for (bool largest : {false, true}) all.push_back({c, cyclic, largest});
    return all;
}

// The set of the smallest or the largest prime of all, every prime of it;
// rows of odd << 4 points.
class C17CheckedOuterLoadLifts : public testing::TestWithParam<Case> {
  protected:
    const Case& c = GetParam();
    const int odd = extreme_odd(c.largest);
    static constexpr uint32_t k = 4;
    const test::C17PrimePick pick = test::c17_extreme_prime(odd, c.largest);
    const C17PrimeSet* set = c17_prime_set(pick.count, odd);
    const uint64_t L = uint64_t(odd) << k;
    const uint64_t q = L / 4;
    const uint64_t R = uint64_t{1} << c.c;
    test::C17BuiltTables built{*set, {k + 2, c.c + 2}};
    const C17Tables& tables = built.tables;
    const uint32_t n = tables.prime_count;
    const C17Plan plan = make_plan();
    const C17RowShape shape{n, q, q + 1};
    C17Rows work{R * plan.row_stride + 1};
    int64_t scratch[8] = {};

    C17Plan make_plan() const {
        C17Plan p = c17_packed_plan(k, q, n);
        p.row_stride = uint64_t(n) * (q + 1);
        return p;
    }
    uint64_t prime(uint32_t i) const { return set->primes[i]; }
    std::vector<C17TwiddleEntry> entries(bool forward) const {
        C17TwiddleBuilder* builder = forward ? (c.cyclic ? c17_twiddles_fwd : c17_twiddles_fwd_twisted)
                                             : (c.cyclic ? c17_twiddles_inv : c17_twiddles_inv_twisted);
        return test::c17_built_entries(builder, tables, plan, int32_t(c.c) + 1, int32_t(c.c), 3);
    }
    C17TwiddleContext context_of(std::vector<C17TwiddleEntry>& e) const {
        C17TwiddleContext context;
        context.entries = e.data();
        context.log_entries = c.c;
        context.prime_count = n;
        return context;
    }
    void fill(C17RowInput& input, Row v) const {
        std::mt19937_64 rng{c.c * 31 + c.cyclic * 7 + c.largest};
        input.fill_centred(std::vector<uint64_t>(set->primes, set->primes + n), 0, 1, R, rng());
        if (v == Row::random) return;
        for (uint64_t t = 0; t < R; ++t)
            for (uint32_t i = 0; i < n; ++i)
                for (uint64_t pos = 0; pos < L; ++pos) {
                    const int64_t half = int64_t((prime(i) - 1) / 2);
                    const bool odd_bits = (std::popcount(t) + pos) % 2 != 0;
                    input.row(t)[i * L + pos] = v == Row::half         ? half
                                                : v == Row::minus_half ? -half
                                                : v == Row::zero       ? 0
                                                : odd_bits             ? -half
                                                                       : half;
                }
    }
    void report(const char* what) const {
        if (LiftFaults::any_lift())
            std::printf("%s %-10s: 8p + e within [%.2fp, %.2fp]\n", describe(c).c_str(), what,
                        LiftFaults::lowest_in_own_p(), LiftFaults::highest_in_own_p());
        else
            std::printf("%s %-10s: no lift\n", describe(c).c_str(), what);
        EXPECT_EQ(lift_faults().count, 0u) << lift_faults().describe();
        // Rows within 2p: no lift sees more than 2p either way.
        if (LiftFaults::any_lift()) {
            EXPECT_GE(LiftFaults::lowest_in_own_p(), 6.0) << "a row below -2p";
            EXPECT_LE(LiftFaults::highest_in_own_p(), 10.0) << "a row above 2p";
        }
    }
};

// Forward then inverse with the builder's entries: 2^c times every row.
TEST_P(C17CheckedOuterLoadLifts, LoadThenStoreKeepEveryLiftInItsWindow) {
    for (const Row v : kRows) {
        SCOPED_TRACE(name(v));
        C17RowInput input(shape);
        fill(input, v);
        C17PackedBlock packed(q, n, R);
        std::vector<C17TwiddleEntry> fwd = entries(true), inv = entries(false);
        lift_faults().clear();
        C17Outer::forward_load(&tables, &plan, c.cyclic ? 1 : 0, input, 0, c.c, work.data(), scratch,
                               packed.at(0, 0), 1, context_of(fwd));
        _mm_sfence();
        C17RowOutput output(shape);
        EXPECT_EQ(C17Outer::inverse_store(&tables, &plan, c.cyclic ? 1 : 0, output, 0, c.c, work.data(), scratch,
                                          packed.at(0, 0), 1, context_of(inv)),
                  0u);
        report(name(v));
        ASSERT_EQ(output.calls.size(), R);
        for (uint64_t t = 0; t < R; ++t) {
            const std::vector<int64_t>* row = output.row(t);
            ASSERT_NE(row, nullptr) << "row " << t;
            for (uint32_t i = 0; i < n; ++i) {
                const test::PrimeField f{prime(i)};
                for (uint64_t pos = 0; pos < L; ++pos)
                    ASSERT_EQ(test::c17_mod((*row)[i * L + pos], f.p),
                              f.mul(R % f.p, test::c17_mod(input.row(t)[i * L + pos], f.p)))
                        << "prime " << i << " row " << t << " position " << pos;
            }
        }
    }
}

// The inverse alone on packed words anywhere below 2^48: all 2^48 - 1, and
// 2^48 - 1 against 0 by the parity of the row's set bits and the position.
TEST_P(C17CheckedOuterLoadLifts, StoreOfPackedExtremesKeepsEveryLiftInItsWindow) {
    constexpr uint64_t top = (uint64_t{1} << 48) - 1;
    for (const bool parity : {false, true}) {
        C17PackedBlock packed(q, n, R);
        std::vector<uint64_t> row(L);
        for (uint64_t r = 0; r < R; ++r)
            for (uint32_t i = 0; i < n; ++i) {
                for (uint64_t pos = 0; pos < L; ++pos)
                    row[pos] = !parity || (std::popcount(r) + pos) % 2 != 0 ? top : 0;
                packed.put(r, i, row);
            }
        std::vector<C17TwiddleEntry> inv = entries(false);
        C17RowOutput output(shape);
        lift_faults().clear();
        C17Outer::inverse_store(&tables, &plan, c.cyclic ? 1 : 0, output, 0, c.c, work.data(), scratch,
                                packed.at(0, 0), 1, context_of(inv));
        report(parity ? "2^48-1|0" : "2^48-1");
        ASSERT_EQ(output.calls.size(), R);
    }
}

INSTANTIATE_TEST_SUITE_P(C17CheckedOuterLoad, C17CheckedOuterLoadLifts, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

}  // namespace
}  // namespace kvp
