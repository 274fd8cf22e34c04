// The shared schedule's row drivers (the block engines) over the 64-bit
// NTT's family, with the layout's in-cache and buffer levels shrunk so that
// blocks split into column passes around smaller blocks, against the same
// blocks done whole by the operation's fused entry (whose results the entry
// tests hold against the scalar outer transform): every operation and base,
// equal modulo each prime; where the recursion turns; and the runs form as
// the one-run form in turn.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/console.h"
#include "support/child_process.h"
#include "transforms/ntt/ntt_pass_drivers.h"
#include "transforms/ntt64/ntt64_drivers.h"
#include "transforms/ntt64/ntt64_schedule_rig.h"

namespace kvp {
namespace {

using namespace test;
using F = Ntt64Family;

// One operation's row family with its name; `second` says whether its
// second area is a result (a kept spectrum).
template <class R>
struct Op {
    using Rows = R;
    const char* name;
    bool second_result;
};

// The areas of a family from X and its second array.
template <class R>
typename R::Areas areas(uint64_t* X, uint64_t* S) {
    using A = typename R::Areas;
    if constexpr (std::is_same_v<A, ntt_pass_detail::OneArea>) return A{X};
    else return A{X, S};
}

// Calls f(op) for each of the eight operations.
template <class Fn>
void each_op(Fn&& f) {
    f(Op<NttFwdRows<F>>{"forward", false});
    f(Op<NttSqrInvRows<F>>{"inverse_fsqr", false});
    f(Op<NttMulInvRows<F>>{"inverse_fmul", false});
    f(Op<NttSqrRows<F>>{"sqr", false});
    f(Op<NttSqrKeepRows<F>>{"sqr_keep", true});
    f(Op<NttMulSpectrumRows<F>>{"mul_stored_b", false});
    f(Op<NttMulRows<F>>{"mul", false});
    f(Op<NttMulKeepRows<F>>{"mul_keep", true});
}

template <class R>
constexpr bool two_operand = std::is_same_v<R, NttMulRows<F>> || std::is_same_v<R, NttMulKeepRows<F>>;

// Whether the engines can run a run of a levels: it goes whole, or it has
// four levels at least to split and the rest can run.
template <class R>
bool runnable(const Ntt64FamilyLayout& l, uint32_t a) {
    if (R::whole(l, a)) return true;
    if (a < 4) return false;
    return runnable<R>(l, a - std::min(l.buffer_levels, a - 2));
}

// The arrays of n runs of 2^a rows.
struct RunArrays {
    StoredArray X, S;
    RunArrays(const EngineTables& t, const Ntt64Layout& l, uint32_t a, uint64_t n, uint64_t seed)
        : X(l, n << a), S(l, n << a) {
        X.fill_random(t, seed);
        S.fill_random(t, seed + 1);
    }
};

class Ntt64BlockEngines : public ::testing::TestWithParam<EngineShape> {};

// In-cache 6 and buffer 7 take every run of up to 6 levels whole.
TEST_P(Ntt64BlockEngines, ShrunkLevelsEqualTheFusedEntry) {
    const EngineTables t(GetParam());
    const Ntt64FamilyLayout whole = t.layout(6, 7);
    struct Limits {
        uint32_t incache, buffer;
    };
    each_op([&](auto op) {
        using R = typename decltype(op)::Rows;
        uint32_t splits = 0;
        for (const Limits lim : {Limits{2, 2}, Limits{2, 3}, Limits{3, 4}, Limits{4, 4}}) {
            const Ntt64FamilyLayout shrunk = t.layout(lim.incache, lim.buffer);
            for (uint32_t a = 2; a <= 6; ++a) {
                if (!runnable<R>(shrunk, a)) continue;
                SCOPED_TRACE(std::string(op.name) + " a " + std::to_string(a) + " in-cache " +
                             std::to_string(lim.incache) + " buffer " + std::to_string(lim.buffer));
                RunArrays expected(t, whole, a, 1, 40 + a), actual(t, shrunk, a, 1, 40 + a);
                EngineSlots ws(whole, 1), ss(shrunk, 1);
                NttRowDrivers<R>::run(t.tables, whole, a, ws.slice(0), areas<R>(expected.X.data(), expected.S.data()));
                NttRowDrivers<R>::run(t.tables, shrunk, a, ss.slice(0), areas<R>(actual.X.data(), actual.S.data()));
                _mm_sfence();
                ASSERT_EQ(actual.X.reduced(t), expected.X.reduced(t));
                if (op.second_result) { ASSERT_EQ(actual.S.reduced(t), expected.S.reduced(t)); }
                splits += R::whole(shrunk, a) ? 0 : 1;
            }
        }
        EXPECT_GE(splits, 5u) << op.name << ": too few splits";
    });
}

// The runs form: each run as the one-run form on its own rows.
TEST_P(Ntt64BlockEngines, RunsFormRunsEachRunInTurn) {
    const EngineTables t(GetParam());
    const Ntt64FamilyLayout l = t.layout(2, 3);
    const uint32_t a = 4;
    each_op([&](auto op) {
        using R = typename decltype(op)::Rows;
        for (uint64_t n : {uint64_t(1), uint64_t(3)}) {
            SCOPED_TRACE(std::string(op.name) + " n " + std::to_string(n));
            RunArrays runs(t, l, a, n, 7), single(t, l, a, n, 7);
            EngineSlots slots(l, 1);
            NttRowDrivers<R>::runs(t.tables, l, a, n, slots.slice(0), areas<R>(runs.X.data(), runs.S.data()));
            const uint64_t step = 4 * (uint64_t(1) << a) * l.stored_row;
            for (uint64_t i = 0; i < n; ++i)
                NttRowDrivers<R>::run(t.tables, l, a, slots.slice(0),
                                      areas<R>(single.X.data() + i * step, single.S.data() + i * step));
            _mm_sfence();
            ASSERT_EQ(runs.X.bytes(), single.X.bytes());
            ASSERT_EQ(runs.S.bytes(), single.S.bytes());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Bases, Ntt64BlockEngines, ::testing::ValuesIn(engine_shapes), engine_shape_name);

// Whether one run built twiddle records, i.e. split its block.
template <class R>
bool splits(const EngineTables& t, const Ntt64FamilyLayout& l, uint32_t a) {
    RunArrays run(t, l, a, 1, 3);
    EngineSlots slots(l, 1);
    std::memset(static_cast<void*>(slots.twiddles.data()), 0xa5, slots.twiddles.size() * sizeof(Ntt64TwiddleRow));
    const std::vector<Ntt64TwiddleRow> before = slots.twiddles;
    NttRowDrivers<R>::run(t.tables, l, a, slots.slice(0), areas<R>(run.X.data(), run.S.data()));
    _mm_sfence();
    return std::memcmp(before.data(), slots.twiddles.data(), before.size() * sizeof(Ntt64TwiddleRow)) != 0;
}

// A block of exactly the in-cache levels goes to the entry, one more level
// splits; mul and mul_keep split at the buffer levels even when the block
// fits in cache, as both operands' rows must fit the buffer.
TEST(Ntt64BlockEngineTurns, InCacheAndBufferLimits) {
    const EngineTables t(engine_shapes[0]);
    const Ntt64FamilyLayout l = t.layout(4, 4), roomy = t.layout(4, 5);
    each_op([&](auto op) {
        using R = typename decltype(op)::Rows;
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(splits<R>(t, l, 3));
        EXPECT_EQ(splits<R>(t, l, 4), two_operand<R>);
        EXPECT_TRUE(splits<R>(t, l, 5));
        EXPECT_FALSE(splits<R>(t, roomy, 4));
    });
}

// The arrays only an entry reads stay as they were through a split.
TEST(Ntt64BlockEngineTurns, ReadOnlyArraysStayUntouched) {
    const EngineTables t(engine_shapes[1]);
    const Ntt64FamilyLayout l = t.layout(2, 3);
    each_op([&](auto op) {
        using R = typename decltype(op)::Rows;
        if (!std::is_same_v<typename R::Areas, ntt_pass_detail::TwoAreas<const void*>>) return;
        SCOPED_TRACE(op.name);
        RunArrays run(t, l, 5, 1, 9);
        const std::vector<uint64_t> before = run.S.bytes();
        EngineSlots slots(l, 1);
        NttRowDrivers<R>::run(t.tables, l, 5, slots.slice(0), areas<R>(run.X.data(), run.S.data()));
        _mm_sfence();
        EXPECT_EQ(run.S.bytes(), before);
    });
}

// A block that can neither go to its entry whole nor lose two levels to
// column passes is refused: mul at two levels in a two-level buffer would
// split off no level and recurse on itself, sqr at three levels in a
// two-level in-cache limit would leave a column pass of one level.
TEST(Ntt64BlockEngineTurns, UnsplittableBlocksAreRefused) {
    for (int which : {0, 1}) {
        const ChildResult r = run_in_child([which] {
            Console::color_enabled = false;
            const EngineTables t(engine_shapes[0]);
            const Ntt64FamilyLayout l = t.layout(2, 2);
            if (which == 0) splits<NttMulRows<F>>(t, l, 2);
            else splits<NttSqrRows<F>>(t, l, 3);
        });
        EXPECT_EQ(r.exit_code, 1) << (which == 0 ? "mul" : "sqr");
        EXPECT_NE(r.output.find("Invalid Function Parameters"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace kvp
