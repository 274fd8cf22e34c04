#include "transforms/c17/layers/c17_outer_rows.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17PointResidues;
using test::C17PointValues;
using test::C17WorkArea;

using Pick = test::C17Pick;

// count blocks of 2^a points of one prime, point length odd << k; point m
// of the call is work slot m * s and packed point m * sp (the packed array
// holds two primes, the call's being the second). Entries from the
// builders for a sub-transform of 2^f rows from block B.
struct Case {
    uint32_t a;
    int odd;
    uint32_t k;
    uint64_t count, s, sp;
    int32_t f;
    uint64_t first_block;
    Pick pick = Pick::first;
};

test::C17PrimePick pick_of(const Case& c) { return test::c17_pick(c.pick, c.odd, {4, 2}); }

std::string describe(const Case& c) {
    const test::C17PrimePick pick = pick_of(c);
    return "a" + std::to_string(c.a) + "_L" + std::to_string(uint64_t(c.odd) << c.k) + "_n" +
           std::to_string(c.count) + "_s" + std::to_string(c.s) + "_sp" + std::to_string(c.sp) + "_f" +
           std::to_string(c.f) + "_B" + std::to_string(c.first_block) + "_set" + std::to_string(pick.count) + "p" +
           std::to_string(pick.i);
}
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

const Case kCases[] = {
    // the butterflies straight, several blocks, points farther apart than one slot
    {2, 3, 4, 3, 1, 1, 3, 0},
    {2, 1, 5, 2, 2, 3, 4, 5},
    {3, 1, 5, 2, 3, 2, 4, 1},
    {3, 7, 4, 1, 1, 1, 3, 0},
    // the splits 2 + 2, 2 + 3, 3 + 3, 4 + 3, 5 + 3, 6 + 6
    {4, 3, 4, 2, 1, 1, 5, 3},
    {4, 1, 4, 1, 2, 3, 5, 0},
    {5, 1, 5, 2, 1, 2, 6, 7},
    {6, 1, 4, 1, 3, 1, 6, 0},
    {7, 3, 4, 1, 1, 1, 8, 9},
    {8, 1, 4, 1, 1, 2, 8, 0},
    {12, 1, 4, 1, 1, 1, 12, 0},
    // the smallest and largest primes of the sets
    {5, 7, 4, 1, 1, 1, 5, 2, Pick::smallest},
    {4, 5, 4, 1, 1, 1, 5, 2, Pick::largest},
    {7, 5, 4, 1, 2, 1, 7, 1, Pick::largest},
};

enum class Entries { builder, ones };

class C17OuterRowsCase : public testing::TestWithParam<Case>, protected test::C17SecondPrimeRig {
  protected:
    C17OuterRowsCase()
        : C17SecondPrimeRig(pick_of(GetParam()), GetParam().odd, GetParam().k, std::max<uint32_t>(GetParam().a, 3),
                            GetParam().count << GetParam().a, GetParam().f, GetParam().first_block) {}

    const Case& c = GetParam();
    const uint64_t N = uint64_t{1} << c.a;
    const uint64_t points = c.count * N;
    std::mt19937_64 rng{c.count * 31 + L + uint64_t(c.a) * 7 + c.s};

    C17WorkArea make_work() const { return C17WorkArea(q, (points - 1) * c.s + 2); }
    C17PackedBlock make_packed() const { return C17PackedBlock(q, 2, (points - 1) * c.sp + 2); }

    // The entries of every prime and a spare past them.
    std::vector<C17TwiddleEntry> entries(C17TwiddleBuilder* builder, Entries kind) {
        auto e = C17SecondPrimeRig::entries(builder);
        if (kind == Entries::ones)
            for (uint64_t n = 0; n < points; ++n)
                for (int l = 0; l < 4; ++l) {
                    C17TwiddleEntry& entry = e[(uint64_t(i) << log_entries) + n];
                    entry.step[l] = entry.current[l] = 1;
                    entry.step_q[l] = uint64_t((static_cast<unsigned __int128>(1) << 52) / p);
                }
        return e;
    }
    // The root of order 2^a of the prime, from the set's own root.
    uint64_t root(bool forward) const { return C17SecondPrimeRig::root(N, forward); }
    void forward(C17WorkArea& work, C17PackedBlock& packed, C17TwiddleEntry* e) {
        C17OuterRows::forward(record, &plan, c.a, c.count, work.slot(0), c.s, packed.at(0, 1), c.sp, e);
        _mm_sfence();
    }
    void inverse(C17WorkArea& work, C17PackedBlock& packed, C17TwiddleEntry* e) {
        C17OuterRows::inverse(record, &plan, c.a, c.count, work.slot(0), c.s, packed.at(0, 1), c.sp, e);
    }
    // The call's points into the work area, their packed points marked as
    // the call's.
    void put_work(C17WorkArea& work, C17PackedBlock& packed, const C17PointValues& x) {
        for (uint64_t m = 0; m < points; ++m) {
            work.put(m * c.s, x[m]);
            packed.used[m * c.sp * 2 + 1] = true;
        }
    }
};

// Packed point k of a block holds t_k X_bitrev(k), canonical, from inputs
// at the forward limit 2p (both extremes, all +2p, all -2p); work spares,
// slots between, the other prime and the other entries stay as they were.
// One set of entries serves the calls in turn.
TEST_P(C17OuterRowsCase, ForwardIsTheTwiddledTransformOfEachBlock) {
    const uint64_t w = root(true);
    for (const Entries kind : {Entries::builder, Entries::ones}) {
        std::vector<C17TwiddleEntry> e = entries(c17_twiddles_fwd, kind);
        for (const int variant : {0, 1, 2}) {
            SCOPED_TRACE(std::string(kind == Entries::ones ? "ones" : "built") + " inputs " +
                         std::to_string(variant));
            const std::vector<C17TwiddleEntry> before = e;
            C17WorkArea work = make_work();
            C17PackedBlock packed = make_packed();
            C17PointValues x = test::c17_edge_values(points, L, 2, int64_t(p), rng, true);
            if (variant != 0)
                for (auto& point : x) std::fill(point.begin(), point.end(), (variant == 1 ? 2 : -2) * int64_t(p));
            put_work(work, packed, x);
            forward(work, packed, mine(e));
            const C17PointResidues r = test::c17_residues(x, p);
            for (uint64_t b = 0; b < c.count; ++b) {
                std::vector<std::vector<uint64_t>> X(L);
                for (uint64_t pos = 0; pos < L; ++pos) {
                    std::vector<uint64_t> column(N);
                    for (uint64_t m = 0; m < N; ++m) column[m] = r[b * N + m][pos];
                    X[pos] = test::prime_field_dft(field, column, w);
                }
                for (uint64_t k = 0; k < N; ++k) {
                    const uint64_t m = b * N + k;
                    const std::vector<uint64_t> y = packed.get(m * c.sp, 1);
                    for (uint64_t pos = 0; pos < L; ++pos)
                        ASSERT_EQ(y[pos], field.mul(twiddle(before, m, pos), X[pos][c17_bitrev(uint32_t(k), c.a)]))
                            << "block " << b << " point " << k << " position " << pos;
                }
            }
            work.expect_untouched();
            packed.expect_untouched();
            expect_entries_advanced(before, e);
        }
    }
}

// Packed values anywhere below 2^48: work point m is congruent to
// sum_k t_k u_k w^-(m bitrev(k)) and within 4p; the packed points are only
// read.
TEST_P(C17OuterRowsCase, InverseIsTheInverseTransformOfTheTwiddledPoints) {
    const uint64_t w = root(false);
    std::vector<C17TwiddleEntry> e = entries(c17_twiddles_inv, Entries::builder);
    const std::vector<C17TwiddleEntry> before = e;
    C17WorkArea work = make_work();
    C17PackedBlock packed = make_packed();
    const std::vector<std::vector<uint64_t>> u = packed_values(rng);
    for (uint64_t m = 0; m < points; ++m) {
        packed.put(m * c.sp, 1, u[m]);
        work.used[m * c.s] = true;
    }
    inverse(work, packed, mine(e));
    for (uint64_t b = 0; b < c.count; ++b) {
        // sum over k of v_k w^(-m bitrev(k)) is the transform of v in natural order.
        std::vector<std::vector<uint64_t>> Y(L);
        for (uint64_t pos = 0; pos < L; ++pos) {
            std::vector<uint64_t> column(N);
            for (uint64_t k = 0; k < N; ++k)
                column[c17_bitrev(uint32_t(k), c.a)] =
                    field.mul(twiddle(before, b * N + k, pos), u[b * N + k][pos] % p);
            Y[pos] = test::prime_field_dft(field, column, w);
        }
        C17PointValues got(N);
        C17PointResidues want(N, std::vector<uint64_t>(L));
        for (uint64_t m = 0; m < N; ++m) {
            got[m] = work.get((b * N + m) * c.s);
            for (uint64_t pos = 0; pos < L; ++pos) want[m][pos] = Y[pos][m];
        }
        SCOPED_TRACE("block " + std::to_string(b));
        test::c17_expect_matches(got, want, p, {4, 0, 1});
    }
    for (uint64_t m = 0; m < points; ++m) ASSERT_EQ(packed.get(m * c.sp, 1), u[m]) << "packed point " << m;
    work.expect_untouched();
    packed.expect_untouched();
    expect_entries_advanced(before, e);
}

// The inverse builder's entries undo the forward's, and unit twiddles are
// the bare transform: either way 2^a x comes back.
TEST_P(C17OuterRowsCase, InverseAfterForwardScalesByTheBlockLength) {
    for (const Entries kind : {Entries::builder, Entries::ones}) {
        SCOPED_TRACE(kind == Entries::ones ? "ones" : "built");
        std::vector<C17TwiddleEntry> fwd = entries(c17_twiddles_fwd, kind), inv = entries(c17_twiddles_inv, kind);
        C17WorkArea work = make_work();
        C17PackedBlock packed = make_packed();
        const C17PointValues x = test::c17_edge_values(points, L, 2, int64_t(p), rng, false);
        put_work(work, packed, x);
        forward(work, packed, mine(fwd));
        inverse(work, packed, mine(inv));
        C17PointValues got(points);
        C17PointResidues want = test::c17_residues(x, p);
        for (uint64_t m = 0; m < points; ++m) {
            got[m] = work.get(m * c.s);
            for (auto& v : want[m]) v = field.mul(v, N % p);
        }
        test::c17_expect_matches(got, want, p, {4, 0, 1});
        work.expect_untouched();
        packed.expect_untouched();
    }
}

INSTANTIATE_TEST_SUITE_P(C17OuterRows, C17OuterRowsCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// The sub-block sizes: 2 + 2 at a = 4, then the multiple of three
// 3 floor(a / 6), never below 3.
TEST(C17OuterRows, SplitPutsTheMultipleOfThreeLast) {
    const uint32_t want[][2] = {{4, 2},   {5, 3},   {6, 3},   {7, 3},   {8, 3},   {11, 3},  {12, 6},
                                {13, 6},  {17, 6},  {18, 9},  {23, 9},  {24, 12}, {29, 12}, {30, 15}};
    for (const auto& [a, g] : want) EXPECT_EQ(C17OuterRows::row_split(a), g) << "a " << a;
}

// The drivers' shape: the work points of all primes interleaved (work
// distance the prime count), each prime's part of the shared packed points,
// one call per prime; the inverse round trip gives every prime 2^a x, so no
// call reached another prime's points or entries.
TEST(C17OuterRows, InterleavedPrimesRoundTripOnePrimeAtATime) {
    for (const uint32_t a : {3u, 5u}) {
        SCOPED_TRACE("a " + std::to_string(a));
        const uint64_t q = 4, L = 16, points = uint64_t{1} << a;
        test::C17BuiltTables built{*c17_prime_set(5, 1), {6, a}};
        const C17Tables& tables = built.tables;
        const uint64_t n = tables.prime_count;
        C17Plan plan = c17_packed_plan(4, q, n);
        std::vector<C17TwiddleEntry> fwd(n << a), inv(n << a);
        C17TwiddleContext fc, ic;
        c17_twiddles_fwd(fc, fwd.data(), tables, plan, int32_t(a), int32_t(a), 1);
        c17_twiddles_inv(ic, inv.data(), tables, plan, int32_t(a), int32_t(a), 1);
        C17WorkArea work(q, points * n);
        C17PackedBlock packed(q, n, points);
        std::mt19937_64 rng{a};
        std::vector<C17PointValues> x(n);
        for (uint64_t i = 0; i < n; ++i) {
            x[i] = test::c17_edge_values(points, L, 2, int64_t(tables.records[i].prime), rng, true);
            for (uint64_t m = 0; m < points; ++m) {
                work.put(m * n + i, x[i][m]);
                packed.used[m * n + i] = true;
            }
        }
        for (uint64_t i = 0; i < n; ++i)
            C17OuterRows::forward(tables.records + i, &plan, a, 1, work.slot(i), n, packed.at(0, i), 1,
                                  fc.prime_entries(uint32_t(i)));
        _mm_sfence();
        for (uint64_t i = 0; i < n; ++i)
            C17OuterRows::inverse(tables.records + i, &plan, a, 1, work.slot(i), n, packed.at(0, i), 1,
                                  ic.prime_entries(uint32_t(i)));
        for (uint64_t i = 0; i < n; ++i) {
            SCOPED_TRACE("prime " + std::to_string(i));
            const uint64_t p = tables.records[i].prime;
            C17PointValues got(points);
            C17PointResidues want = test::c17_residues(x[i], p);
            for (uint64_t m = 0; m < points; ++m) {
                got[m] = work.get(m * n + i);
                for (auto& v : want[m]) v = test::PrimeField{p}.mul(v, points);
            }
            test::c17_expect_matches(got, want, p, {4, 0, 1});
        }
        work.expect_untouched();
        packed.expect_untouched();
    }
}

// The dispatch copies against the routines they stand for, on one prime of
// a built descriptor: blocks of 16-position points in slots of their own.
class C17OuterRowsDispatch : public testing::Test {
  protected:
    static constexpr uint64_t q = 4, L = 16, count = 2, points = 16;
    test::C17BuiltTables built{*c17_prime_set(4, 1), {6, 3}};
    const C17Prime* record = built.tables.records + 1;
    const uint64_t p = record->prime;
    C17Plan plan = c17_packed_plan(4, q, 1);
    std::vector<C17TwiddleEntry> entries = built_entries();
    C17PointValues x;

    std::vector<C17TwiddleEntry> built_entries() {
        std::vector<C17TwiddleEntry> all(uint64_t(built.tables.prime_count) * points);
        C17TwiddleContext context;
        c17_twiddles_fwd(context, all.data(), built.tables, plan, 5, 4, 0);
        return {context.prime_entries(1), context.prime_entries(1) + points};
    }
    C17OuterRowsDispatch() {
        std::mt19937_64 rng{17};
        x = test::c17_edge_values(points, L, 2, int64_t(p), rng, true);
    }

    // One way of running a forward and then an inverse from the same start.
    struct Run {
        C17WorkArea work{q, points};
        C17PackedBlock packed{q, 1, points};
        std::vector<C17TwiddleEntry> e;
    };
    template <class Forward, class Inverse>
    Run run(Forward forward, Inverse inverse) {
        Run r{.e = entries};
        for (uint64_t m = 0; m < points; ++m) r.work.put(m, x[m]);
        forward(r.work.slot(0), r.packed.at(0, 0), r.e.data());
        _mm_sfence();
        inverse(r.work.slot(0), r.packed.at(0, 0), r.e.data());
        return r;
    }
    static void expect_same(Run& got, Run& want) {
        ASSERT_EQ(std::memcmp(got.e.data(), want.e.data(), points * sizeof(C17TwiddleEntry)), 0);
        for (uint64_t m = 0; m < points; ++m) {
            ASSERT_EQ(got.work.get(m), want.work.get(m)) << "point " << m;
            ASSERT_EQ(got.packed.get(m, 0), want.packed.get(m, 0)) << "packed point " << m;
        }
    }
};

// Types 2 and 3: the forms copies are the entry on `count` blocks, the leaf
// copies its leaf block by block; each reports 1.
TEST_F(C17OuterRowsDispatch, TypesTwoAndThreeRunTheButterflies) {
    for (const uint32_t type : {2u, 3u}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const uint64_t R = uint64_t{1} << type, V = q + 1, P = 3 * q / 4;
        Run want = run(
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                C17OuterRows::forward(record, &plan, type, count, w, 1, pk, 1, e);
            },
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                C17OuterRows::inverse(record, &plan, type, count, w, 1, pk, 1, e);
            });
        Run forms = run(
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                EXPECT_EQ(C17OuterRows::dispatch_forward_forms(record, &plan, int32_t(type), count, w, 1, pk, 1, e),
                          1);
            },
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                EXPECT_EQ(C17OuterRows::dispatch_inverse_forms(record, &plan, int32_t(type), count, w, 1, pk, 1, e),
                          1);
            });
        Run leaves = run(
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                for (uint64_t b = 0; b < count; ++b)
                    EXPECT_EQ(C17OuterRows::dispatch_forward_leaf(record, &plan, int32_t(type), w + 4 * b * R * V, 1,
                                                                  pk + 4 * b * R * P, 1, e + b * R),
                              1);
            },
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                for (uint64_t b = 0; b < count; ++b)
                    EXPECT_EQ(C17OuterRows::dispatch_inverse_leaf(record, &plan, int32_t(type), w + 4 * b * R * V, 1,
                                                                  pk + 4 * b * R * P, 1, e + b * R),
                              1);
            });
        expect_same(forms, want);
        expect_same(leaves, want);
    }
}

// Any other type reports 0 and leaves the work points, the packed array and
// the entries as they were.
TEST_F(C17OuterRowsDispatch, OtherTypesTouchNothing) {
    for (const int32_t type : {-1, 0, 1, 4, 5}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Run r = run(
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                EXPECT_EQ(C17OuterRows::dispatch_forward_forms(record, &plan, type, count, w, 1, pk, 1, e), 0);
                EXPECT_EQ(C17OuterRows::dispatch_forward_leaf(record, &plan, type, w, 1, pk, 1, e), 0);
            },
            [&](int64_t* w, int64_t* pk, C17TwiddleEntry* e) {
                EXPECT_EQ(C17OuterRows::dispatch_inverse_forms(record, &plan, type, count, w, 1, pk, 1, e), 0);
                EXPECT_EQ(C17OuterRows::dispatch_inverse_leaf(record, &plan, type, w, 1, pk, 1, e), 0);
            });
        for (uint64_t m = 0; m < points; ++m) ASSERT_EQ(r.work.get(m), x[m]) << "point " << m;
        r.work.expect_untouched();
        r.packed.expect_untouched();
        ASSERT_EQ(std::memcmp(r.e.data(), entries.data(), points * sizeof(C17TwiddleEntry)), 0);
    }
}

}  // namespace
}  // namespace kvp
