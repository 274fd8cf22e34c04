#include "transforms/c17/layers/c17_outer.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_packed_block.h"
#include "transforms/c17/layers/c17_boundary.h"
#include "transforms/c17/layers/c17_twiddle_contexts.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;
using test::C17PackedBlock;
using test::C17WorkArea;

using Residues = std::vector<std::vector<uint64_t>>;  // [point][position]

// 2^r call points of odd << k positions at distance sigma; the prime is
// the smallest or largest of the odd factor's sets, run alone (`whole` off:
// a descriptor of that one record, a spare prime's part in every packed
// point) or with the rest of its set.
struct Case {
    uint32_t r;
    int odd;
    uint32_t k;
    uint64_t sigma;
    bool largest;
    bool whole;
};

test::C17PrimePick pick_of(const Case& c) { return test::c17_extreme_prime(c.odd, c.largest); }

std::string describe(const Case& c) {
    return "r" + std::to_string(c.r) + "_L" + std::to_string(uint64_t(c.odd) << c.k) + "_sigma" +
           std::to_string(c.sigma) + (c.largest ? "_largest" : "_smallest") + (c.whole ? "_set" : "_alone");
}
void PrintTo(const Case& c, std::ostream* os) { *os << describe(c); }

const Case kCases[] = {
    // the small sets
    {2, 1, 4, 1, false, false},
    {2, 3, 4, 3, true, true},
    {3, 1, 4, 2, true, false},
    {3, 1, 4, 1, false, true},
    // the splits 2 + 2, 3 + 2, 3 + 3, 3 + 4, 5 + 3, 5 + 4
    {4, 1, 4, 1, false, false},
    {4, 1, 4, 2, true, true},
    {5, 1, 4, 1, false, true},
    {5, 3, 4, 2, true, false},
    {6, 1, 4, 3, false, false},
    {6, 1, 4, 1, true, true},
    {7, 1, 4, 2, false, true},
    {7, 1, 4, 1, true, false},
    {8, 1, 4, 1, false, false},
    {8, 1, 4, 2, true, true},
    {9, 1, 4, 1, true, false},
    {9, 1, 4, 1, false, true},
    // 6 + 6
    {12, 1, 4, 1, false, false},
    // the odd factor of the smallest primes, where 2^48 - 1 is above 6p
    {2, 7, 4, 1, false, false},
    {3, 7, 4, 2, false, true},
    {4, 7, 4, 1, false, true},
    {5, 7, 4, 1, false, false},
    {6, 7, 4, 2, false, false},
    {8, 7, 4, 1, false, false},
};

enum class Entries { random, built, ones };
const char* name(Entries e) { return e == Entries::random ? "random" : e == Entries::built ? "built" : "ones"; }

class C17OuterCase : public testing::TestWithParam<Case> {
  protected:
    const Case& c = GetParam();
    const uint64_t L = uint64_t(c.odd) << c.k;
    const uint64_t q = L / 4;
    const uint64_t N = uint64_t{1} << c.r;
    const uint32_t log_entries = c.r + 1;  // entries 2^r and up must stay as they were
    const test::C17PrimePick pick = pick_of(c);
    test::C17BuiltTables built{*c17_prime_set(pick.count, c.odd), {c.k + 2, std::max<uint32_t>(c.r, 3)}};
    const C17Tables tables = call_tables();
    const uint32_t n = tables.prime_count;
    // Alone, the packed points carry a spare prime nobody may touch.
    const uint64_t parts = c.whole ? n : 2;
    C17Plan plan = c17_packed_plan(c.k, q, parts);
    std::mt19937_64 rng{uint64_t(c.r) * 131 + L + c.sigma * 7 + c.largest};

    C17Tables call_tables() const {
        C17Tables t = built.tables;
        if (!c.whole) {
            t.prime_count = 1;
            t.records = built.tables.records + pick.i;
        }
        return t;
    }
    uint64_t prime(uint32_t i) const { return tables.records[i].prime; }
    uint64_t set_index(uint32_t i) const { return c.whole ? i : uint64_t(pick.i); }
    uint64_t root(uint32_t i, bool forward) const {
        const C17PrimeSet* set = c17_prime_set(pick.count, c.odd);
        const test::PrimeField f{prime(i)};
        const uint64_t w = f.pow(set->roots[set_index(i)], (uint64_t(c.odd) << set->max_log) / N);
        return forward ? w : f.inv(w);
    }

    C17PackedBlock make_packed() const { return C17PackedBlock(q, parts, (N - 1) * c.sigma + 2); }
    C17WorkArea make_work() const {
        C17WorkArea work(q, N);
        std::fill(work.used.begin(), work.used.end(), true);
        return work;
    }

    // Entries of the call's primes, 2^log_entries each, and a spare.
    std::vector<C17TwiddleEntry> entries(Entries kind, bool forward) {
        std::vector<C17TwiddleEntry> e((uint64_t(n) << log_entries) + 1);
        std::memset(static_cast<void*>(e.data()), 0x5a, e.size() * sizeof(C17TwiddleEntry));
        if (kind == Entries::built) {
            // The builder runs on the whole set; the call's primes take their parts.
            const auto all = test::c17_built_entries(forward ? c17_twiddles_fwd : c17_twiddles_inv, built.tables,
                                                     plan, int32_t(c.r), int32_t(log_entries), 1);
            for (uint32_t i = 0; i < n; ++i)
                std::copy_n(all.begin() + (set_index(i) << log_entries), uint64_t{1} << log_entries,
                            e.begin() + (uint64_t(i) << log_entries));
            return e;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t p = prime(i);
            std::uniform_int_distribution<uint64_t> any(0, p - 1);
            for (uint64_t m = 0; m < (uint64_t{1} << log_entries); ++m)
                for (int l = 0; l < 4; ++l) {
                    C17TwiddleEntry& entry = e[(uint64_t(i) << log_entries) + m];
                    entry.step[l] = kind == Entries::ones ? 1 : any(rng);
                    entry.current[l] = kind == Entries::ones ? 1 : any(rng);
                    entry.step_q[l] = uint64_t((static_cast<unsigned __int128>(entry.step[l]) << 52) / p);
                }
        }
        return e;
    }
    C17TwiddleContext context(std::vector<C17TwiddleEntry>& e) const {
        C17TwiddleContext t;
        t.entries = e.data();
        t.log_entries = log_entries;
        t.prime_count = n;
        return t;
    }
    uint64_t twiddle(const std::vector<C17TwiddleEntry>& e, uint32_t i, uint64_t k, uint64_t pos) const {
        return test::c17_entry_twiddle(test::PrimeField{prime(i)}, e, (uint64_t(i) << log_entries) + k, pos);
    }
    // Per prime: entries below 2^r advanced by step^Q, the rest as they were.
    void expect_entries_advanced(const std::vector<C17TwiddleEntry>& before,
                                 const std::vector<C17TwiddleEntry>& after) const {
        const uint64_t per = uint64_t{1} << log_entries;
        for (uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE("entries of prime " + std::to_string(i));
            const std::vector<C17TwiddleEntry> was(before.begin() + i * per, before.begin() + (i + 1) * per),
                now(after.begin() + i * per, after.begin() + (i + 1) * per);
            test::c17_expect_entries_advanced(test::PrimeField{prime(i)}, was, now, 0, N, q);
        }
        ASSERT_EQ(std::memcmp(&before.back(), &after.back(), sizeof(C17TwiddleEntry)), 0) << "spare entry";
    }

    // Packed inputs below 2^48 of every prime: 2^48 - 1, p, p - 1, 0 and
    // random, or one value throughout.
    std::vector<Residues> inputs(int variant) {
        const uint64_t top = (uint64_t{1} << 48) - 1;
        std::uniform_int_distribution<uint64_t> any(0, top);
        std::vector<Residues> x(n, Residues(N, std::vector<uint64_t>(L)));
        for (uint32_t i = 0; i < n; ++i) {
            const uint64_t p = prime(i);
            for (uint64_t m = 0; m < N; ++m)
                for (uint64_t pos = 0; pos < L; ++pos) {
                    const uint64_t pattern = (pos + pos / 4 + m) % 6;
                    uint64_t& v = x[i][m][pos];
                    if (variant == 0)
                        v = pattern == 0 ? top : pattern == 1 ? p : pattern == 2 ? p - 1 : pattern == 3 ? 0 : any(rng);
                    else v = variant == 1 ? p - 1 : variant == 2 ? 0 : top;
                }
        }
        return x;
    }
    void put(C17PackedBlock& packed, const std::vector<Residues>& x) const {
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t m = 0; m < N; ++m) packed.put(m * c.sigma, i, x[i][m]);
    }

    void forward(C17WorkArea& work, C17PackedBlock& packed, std::vector<C17TwiddleEntry>& e) {
        const C17TwiddleContext t = context(e);
        C17Outer::forward(&tables, &plan, c.r, work.slot(0), packed.at(0, 0), c.sigma, &t);
        _mm_sfence();
    }
    void inverse(C17WorkArea& work, C17PackedBlock& packed, std::vector<C17TwiddleEntry>& e) {
        const C17TwiddleContext t = context(e);
        C17Outer::inverse(&tables, &plan, c.r, work.slot(0), packed.at(0, 0), c.sigma, &t);
        _mm_sfence();
    }
    // One call on fresh areas with the variant's inputs; `check` sees the
    // entries as they stood, the packed block and the inputs, and whatever
    // the call was not handed stays as it was.
    template <class Check>
    void call_and_check(std::vector<C17TwiddleEntry>& e, bool fwd, int variant, Check check) {
        const std::vector<C17TwiddleEntry> before = e;
        C17WorkArea work = make_work();
        C17PackedBlock packed = make_packed();
        const std::vector<Residues> x = inputs(variant);
        put(packed, x);
        if (fwd) forward(work, packed, e);
        else inverse(work, packed, e);
        ASSERT_NO_FATAL_FAILURE(check(before, packed, x));
        packed.expect_untouched();
        work.expect_untouched();
        expect_entries_advanced(before, e);
    }
};

// Packed point k of every prime holds t_k sum_m x_m w^(m bitrev(k)),
// canonical, from any inputs below 2^48; the points between, the spare
// prime, the work slots' spare vectors and the entries past 2^r stay.
TEST_P(C17OuterCase, ForwardIsTheTwiddledTransformInBitReversedOrder) {
    for (const Entries kind : {Entries::random, Entries::built, Entries::ones}) {
        std::vector<C17TwiddleEntry> e = entries(kind, true);
        for (const int variant : {0, 1, 2, 3}) {
            SCOPED_TRACE(std::string(name(kind)) + " inputs " + std::to_string(variant));
            const auto check = [&](const std::vector<C17TwiddleEntry>& before, C17PackedBlock& packed,
                                   const std::vector<Residues>& x) {
                for (uint32_t i = 0; i < n; ++i) {
                    const test::PrimeField f{prime(i)};
                    const uint64_t w = root(i, true);
                    Residues X(L);
                    for (uint64_t pos = 0; pos < L; ++pos) {
                        std::vector<uint64_t> column(N);
                        for (uint64_t m = 0; m < N; ++m) column[m] = x[i][m][pos] % f.p;
                        X[pos] = test::prime_field_dft(f, column, w);
                    }
                    for (uint64_t k = 0; k < N; ++k) {
                        const std::vector<uint64_t> y = packed.get(k * c.sigma, i);
                        for (uint64_t pos = 0; pos < L; ++pos)
                            ASSERT_EQ(y[pos], f.mul(twiddle(before, i, k, pos), X[pos][c17_bitrev(uint32_t(k), c.r)]))
                                << "prime " << i << " point " << k << " position " << pos;
                    }
                }
            };
            ASSERT_NO_FATAL_FAILURE(call_and_check(e, true, variant, check));
        }
    }
}

// Packed point m of every prime holds sum_k t_k x_k w^(-m bitrev(k)),
// canonical, the twiddles applied before the transform.
TEST_P(C17OuterCase, InverseTwiddlesAndThenTransformsToNaturalOrder) {
    for (const Entries kind : {Entries::random, Entries::built}) {
        std::vector<C17TwiddleEntry> e = entries(kind, false);
        for (const int variant : {0, 1, 3}) {
            SCOPED_TRACE(std::string(name(kind)) + " inputs " + std::to_string(variant));
            const auto check = [&](const std::vector<C17TwiddleEntry>& before, C17PackedBlock& packed,
                                   const std::vector<Residues>& x) {
                for (uint32_t i = 0; i < n; ++i) {
                    const test::PrimeField f{prime(i)};
                    const uint64_t w = root(i, false);
                    Residues Y(L);
                    for (uint64_t pos = 0; pos < L; ++pos) {
                        // Input k sits at bitrev(k): the sum is then the plain transform.
                        std::vector<uint64_t> column(N);
                        for (uint64_t k = 0; k < N; ++k)
                            column[c17_bitrev(uint32_t(k), c.r)] =
                                f.mul(twiddle(before, i, k, pos), x[i][k][pos] % f.p);
                        Y[pos] = test::prime_field_dft(f, column, w);
                    }
                    for (uint64_t m = 0; m < N; ++m) {
                        const std::vector<uint64_t> y = packed.get(m * c.sigma, i);
                        for (uint64_t pos = 0; pos < L; ++pos)
                            ASSERT_EQ(y[pos], Y[pos][m]) << "prime " << i << " point " << m << " position " << pos;
                    }
                }
            };
            ASSERT_NO_FATAL_FAILURE(call_and_check(e, false, variant, check));
        }
    }
}

// Unit twiddles, or the inverse builder's entries after the forward's:
// 2^r x comes back, canonical.
TEST_P(C17OuterCase, InverseAfterForwardScalesByThePointCount) {
    for (const Entries kind : {Entries::ones, Entries::built}) {
        SCOPED_TRACE(name(kind));
        std::vector<C17TwiddleEntry> fwd = entries(kind, true), inv = entries(kind, false);
        C17WorkArea work = make_work();
        C17PackedBlock packed = make_packed();
        const std::vector<Residues> x = inputs(0);
        put(packed, x);
        forward(work, packed, fwd);
        inverse(work, packed, inv);
        for (uint32_t i = 0; i < n; ++i) {
            const test::PrimeField f{prime(i)};
            for (uint64_t m = 0; m < N; ++m) {
                const std::vector<uint64_t> y = packed.get(m * c.sigma, i);
                for (uint64_t pos = 0; pos < L; ++pos)
                    ASSERT_EQ(y[pos], f.mul(x[i][m][pos] % f.p, N % f.p))
                        << "prime " << i << " point " << m << " position " << pos;
            }
        }
        packed.expect_untouched();
    }
}

// What the row layer is handed: the first levels as the forward runs them,
// on the extremes of the packed inputs, must leave every work value
// congruent to its column sum and within the row layer's 2p (at r = 5 and
// 6 the last of those levels is the radix-8 step whose column 0 feeds
// block 6).
class C17OuterSplitCase : public C17OuterCase {};

TEST_P(C17OuterSplitCase, FirstLevelsHandTheRowLayerValuesWithinTwoP) {
    const uint32_t d = C17Outer::outer_split(c.r);
    const uint64_t columns = N >> d;
    for (const int variant : {0, 1, 2, 3}) {
        SCOPED_TRACE("inputs " + std::to_string(variant));
        const std::vector<Residues> x = inputs(variant);
        for (uint32_t i = 0; i < n; ++i) {
            C17WorkArea work = make_work();
            C17PackedBlock packed = make_packed();
            put(packed, x);
            const uint64_t p = prime(i);
            const test::PrimeField f{p};
            C17Boundary::forward_columns(tables.records + i, &plan, d, columns, work.slot(0), columns, 1,
                                         packed.at(0, i), c.sigma * columns, c.sigma, c.r, 0, 0);
            std::vector<uint64_t> powers(N, 1);
            for (uint64_t e = 1; e < N; ++e) powers[e] = f.mul(powers[e - 1], root(i, true));
            // Work point j + bitrev_d(k) 2^(r - d) holds sum_m x_(j + m 2^(r - d)) w^((j + m 2^(r - d)) k).
            for (uint64_t j = 0; j < columns; ++j)
                for (uint64_t k = 0; k < (uint64_t{1} << d); ++k) {
                    const std::vector<int64_t> got =
                        work.get(j + uint64_t(c17_bitrev(uint32_t(k), d)) * columns);
                    for (uint64_t pos = 0; pos < L; ++pos) {
                        uint64_t want = 0;
                        for (uint64_t m = 0; m < (uint64_t{1} << d); ++m) {
                            const uint64_t point = j + m * columns;
                            want = (want + f.mul(x[i][point][pos] % p, powers[point * k % N])) % p;
                        }
                        const int64_t v = got[pos];
                        ASSERT_EQ(c17_mod(v, p), want) << "prime " << i << " column " << j << " output " << k;
                        ASSERT_LE(uint64_t(v < 0 ? -v : v), 2 * p)
                            << "prime " << i << " column " << j << " output " << k << " position " << pos;
                    }
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(C17Outer, C17OuterCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// The cases that split (r >= 4).
std::vector<Case> split_cases() {
    std::vector<Case> split;
    for (const Case& c : kCases)
        if (c.r >= 4) split.push_back(c);
    return split;
}
INSTANTIATE_TEST_SUITE_P(C17Outer, C17OuterSplitCase, testing::ValuesIn(split_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return describe(info.param); });

// The split of every size the drivers reach, and its table.
TEST(C17Outer, SplitKeepsTheBoundaryLevelsAMultipleOfThreeFromTwelve) {
    const uint32_t want[][2] = {{4, 2},   {5, 3},   {6, 3},   {7, 3},   {8, 5},   {9, 5},   {10, 5},
                                {11, 5},  {12, 6},  {13, 6},  {17, 6},  {18, 9},  {23, 9},  {24, 12},
                                {29, 12}, {30, 15}};
    for (const auto& [r, d] : want) EXPECT_EQ(C17Outer::outer_split(r), d) << "r " << r;
}

// The dispatch copies on one prime of a built set: types 2 and 3 are the
// small-set transforms and report 1, any other type reports 0 and touches
// neither the packed points, the work area nor the entries.
class C17OuterDispatch : public testing::Test {
  protected:
    static constexpr uint64_t q = 4, L = 16, points = 8, log_entries = 4;
    test::C17BuiltTables built{*c17_prime_set(4, 1), {6, 3}};
    C17Plan plan = c17_packed_plan(4, q, 4);
    std::vector<C17TwiddleEntry> entries =
        test::c17_built_entries(c17_twiddles_fwd, built.tables, plan, 3, int32_t(log_entries), 1);
    std::vector<std::vector<uint64_t>> x;

    C17OuterDispatch() {
        std::mt19937_64 rng{23};
        std::uniform_int_distribution<uint64_t> any(0, (uint64_t{1} << 48) - 1);
        x.assign(4 * points, std::vector<uint64_t>(L));
        for (auto& point : x)
            for (auto& v : point) v = any(rng);
    }
    struct Run {
        C17WorkArea work{q, points};
        C17PackedBlock packed{q, 4, points};
        std::vector<C17TwiddleEntry> e;
    };
    template <class Call>
    Run run(Call call) {
        Run r{.e = entries};
        for (uint64_t m = 0; m < points; ++m)
            for (uint64_t i = 0; i < 4; ++i) r.packed.put(m, i, x[m * 4 + i]);
        C17TwiddleContext t;
        t.entries = r.e.data();
        t.log_entries = log_entries;
        t.prime_count = 4;
        call(r.work.slot(0), r.packed.at(0, 0), &t);
        _mm_sfence();
        return r;
    }
    static void expect_same(Run& got, Run& want) {
        ASSERT_EQ(std::memcmp(got.e.data(), want.e.data(), got.e.size() * sizeof(C17TwiddleEntry)), 0);
        for (uint64_t m = 0; m < points; ++m)
            for (uint64_t i = 0; i < 4; ++i) ASSERT_EQ(got.packed.get(m, i), want.packed.get(m, i)) << "point " << m;
    }
};

TEST_F(C17OuterDispatch, TypesTwoAndThreeRunTheSmallSets) {
    for (const int32_t type : {2, 3}) {
        SCOPED_TRACE("type " + std::to_string(type));
        for (const bool fwd : {true, false}) {
            Run want = run([&](int64_t* w, int64_t* pk, const C17TwiddleContext* t) {
                if (fwd) C17Outer::forward(&built.tables, &plan, uint32_t(type), w, pk, 1, t);
                else C17Outer::inverse(&built.tables, &plan, uint32_t(type), w, pk, 1, t);
            });
            Run got = run([&](int64_t* w, int64_t* pk, const C17TwiddleContext* t) {
                EXPECT_EQ(fwd ? C17Outer::dispatch_forward_leaf(&built.tables, &plan, type, w, pk, 1, t)
                              : C17Outer::dispatch_inverse_leaf(&built.tables, &plan, type, w, pk, 1, t),
                          1);
            });
            expect_same(got, want);
            // The run did something: the points are no longer the inputs.
            bool moved = false;
            for (uint64_t m = 0; m < points; ++m) moved |= got.packed.get(m, 0) != x[m * 4];
            EXPECT_TRUE(moved);
        }
    }
}

TEST_F(C17OuterDispatch, OtherTypesTouchNothing) {
    for (const int32_t type : {0, 1, 4, -1}) {
        SCOPED_TRACE("type " + std::to_string(type));
        Run r = run([&](int64_t* w, int64_t* pk, const C17TwiddleContext* t) {
            EXPECT_EQ(C17Outer::dispatch_forward_leaf(&built.tables, &plan, type, w, pk, 1, t), 0);
            EXPECT_EQ(C17Outer::dispatch_inverse_leaf(&built.tables, &plan, type, w, pk, 1, t), 0);
        });
        for (uint64_t m = 0; m < points; ++m)
            for (uint64_t i = 0; i < 4; ++i) ASSERT_EQ(r.packed.get(m, i), x[m * 4 + i]) << "point " << m;
        r.work.expect_untouched();
        ASSERT_EQ(std::memcmp(r.e.data(), entries.data(), entries.size() * sizeof(C17TwiddleEntry)), 0);
    }
}

}  // namespace
}  // namespace kvp
