#include "transforms/c17/layers/c17_butterflies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "transforms/c17/c17_layer_rig.h"

namespace kvp {
namespace {

using namespace c17_layer_rig;

using Butterfly = C17Butterfly*;

struct Kernel {
    const char* name;
    Butterfly run;
    uint32_t bits;  // 2: radix 4, 3: radix 8
    bool forward;
    bool column;  // one twiddle pair per column; else one unit per vector
};

// An output bound |y| <= (num p + add) / den, or -p <= y < p for a product.
struct Bound {
    int64_t num, add, den;
    bool product;
    bool holds(int64_t y, int64_t p) const {
        if (product) return y >= -p && y < p;
        const __int128 m = static_cast<__int128>(y < 0 ? -y : y) * den;
        return m <= static_cast<__int128>(num) * p + add;
    }
};
constexpr Bound kMul{0, 0, 1, true};
constexpr Bound kHalf{1, 1, 2, false};       // one reduction
constexpr Bound kOne{1, 1, 1, false};        // two reductions summed
constexpr Bound kTwo{2, 0, 1, false};        // two products summed
constexpr Bound kThreeHalf{3, 1, 2, false};  // a reduction and a product
constexpr Bound kTwoOne{2, 2, 1, false};
constexpr Bound kFiveHalf{5, 1, 2, false};
constexpr Bound kSevenHalf{7, 1, 2, false};

// Per output row, by direction, radix and whether the block is a column-0 one.
std::vector<Bound> bounds(const Kernel& k, bool column0) {
    if (k.forward && k.bits == 2)
        return column0 ? std::vector<Bound>{kOne, kOne, kThreeHalf, kThreeHalf}
                       : std::vector<Bound>{kHalf, kMul, kTwo, kMul};
    if (k.forward)
        return column0 ? std::vector<Bound>{kOne, kOne, kThreeHalf, kThreeHalf, kOne, kOne, kThreeHalf, kThreeHalf}
                       : std::vector<Bound>{kOne, kMul, kTwo, kMul, kHalf, kMul, kTwo, kMul};
    if (k.bits == 2)
        return column0 ? std::vector<Bound>{kOne, kThreeHalf, kOne, kThreeHalf} : std::vector<Bound>(4, kFiveHalf);
    return column0
               ? std::vector<Bound>{kTwoOne, kFiveHalf, kFiveHalf, kFiveHalf, kTwoOne, kFiveHalf, kFiveHalf, kFiveHalf}
               : std::vector<Bound>(8, kSevenHalf);
}

// The input limit in multiples of p the kernel must take.
int64_t input_limit(const Kernel& k, bool column0) {
    if (column0) return k.forward && k.bits == 3 ? 2 : 4;
    if (k.forward) return 2;
    return k.bits == 2 ? 7 : 6;
}

const Kernel kKernels[] = {
    {"radix4_fwd_column", c17_radix4_fwd_column, 2, true, true},
    {"radix8_fwd_column", c17_radix8_fwd_column, 3, true, true},
    {"radix4_inv_column", c17_radix4_inv_column, 2, false, true},
    {"radix8_inv_column", c17_radix8_inv_column, 3, false, true},
    {"radix4_fwd_twiddled", c17_radix4_fwd_twiddled, 2, true, false},
    {"radix8_fwd_twiddled", c17_radix8_fwd_twiddled, 3, true, false},
    {"radix4_inv_twiddled", c17_radix4_inv_twiddled, 2, false, false},
    {"radix8_inv_twiddled", c17_radix8_inv_twiddled, 3, false, false},
};

// One call: the prime (set count, odd factor, index), the row (k, Q), the
// blocks (n, level i, column c, step d) and their layout in rows of Q + 1
// vectors: block b at b * a_rows rows, row r of a block r * s_rows rows on.
struct Case {
    int count, odd, prime;
    uint32_t k;
    uint64_t q;
    uint64_t n;
    uint32_t i;
    uint64_t c, d;
    uint64_t s_rows, a_rows;
};

struct Call {
    const Kernel* kernel;
    Case cs;
    test::C17RecordSource source;
};

std::string describe_call(const Call& call) {
    const Case& c = call.cs;
    return std::string(call.kernel->name) + "_L" + std::to_string(4 * c.q) + "_i" + std::to_string(c.i) + "_c" +
           std::to_string(c.c) + "_d" + std::to_string(c.d) + "_n" + std::to_string(c.n) + "_s" +
           std::to_string(c.s_rows) + "_a" + std::to_string(c.a_rows) +
           (call.source == test::C17RecordSource::builder ? "_built" : "");
}
std::string call_name(const testing::TestParamInfo<Call>& info) { return describe_call(info.param); }
void PrintTo(const Call& call, std::ostream* os) { *os << describe_call(call); }

// Radix-4 cases (Q even) and radix-8 cases; columns stay below 2^(i-2) or
// 2^(i-3). Contiguous blocks (a = R s) and interleaved ones (a = 1, s = n).
const Case kRadix4Cases[] = {
    // the lowest level: every block at column 0
    {4, 1, 0, 3, 2, 2, 2, 0, 0, 1, 4},
    // column 0 then 1, 2, 3: the column-0 block among general ones
    {4, 3, 0, 4, 12, 4, 4, 0, 1, 1, 4},
    {4, 5, 0, 4, 20, 4, 4, 0, 1, 4, 1},
    // general columns only, a high level, the largest prime of the sets
    {4, 5, 0, 4, 20, 3, 7, 5, 9, 2, 9},
    // two vectors a row: one step per row
    {4, 1, 0, 3, 2, 3, 5, 1, 2, 1, 4},
    {4, 7, 3, 4, 28, 2, 6, 0, 7, 3, 1},
};
const Case kRadix8Cases[] = {
    {4, 1, 0, 2, 1, 2, 3, 0, 0, 1, 8},
    {4, 3, 0, 4, 12, 4, 5, 0, 1, 1, 8},
    {4, 5, 0, 4, 20, 4, 5, 0, 1, 4, 1},
    {4, 5, 0, 4, 20, 3, 7, 3, 4, 1, 8},
    // one vector a row
    {4, 1, 0, 2, 1, 3, 6, 1, 2, 3, 1},
    {4, 7, 3, 4, 28, 2, 6, 0, 5, 1, 8},
};

std::vector<Call> all_calls() {
    std::vector<Call> calls;
    for (const Kernel& k : kKernels)
        for (const Case& c : (k.bits == 2 ? std::vector<Case>(std::begin(kRadix4Cases), std::end(kRadix4Cases))
                                          : std::vector<Case>(std::begin(kRadix8Cases), std::end(kRadix8Cases))))
            for (const auto source : {test::C17RecordSource::definitions, test::C17RecordSource::builder})
                calls.push_back({&k, c, source});
    return calls;
}

class C17Butterflies : public testing::TestWithParam<Call> {};

// Every output of every block, vector and lane is the block's transform
// modulo p and within its bound, inputs at the kernel's limits (all -B, all
// +B, alternating, random) with junk above bit 51; everything but the
// blocks' first Q vectors of each row stays as it was.
TEST_P(C17Butterflies, EachBlockIsItsTransformWithinItsBound) {
    const Kernel& k = *GetParam().kernel;
    const Case& cs = GetParam().cs;
    const uint32_t R = 1u << k.bits;
    const uint32_t max_depth = cs.k + cs.i;
    C17RecordRig rig(cs.count, cs.odd, cs.prime, max_depth, cs.i, GetParam().source);
    const C17Plan plan = test::c17_rig_plan(cs.k, cs.q);
    const uint64_t V = cs.q + 1;
    const int64_t p = static_cast<int64_t>(rig.p);

    uint64_t rows = 0;
    for (uint64_t b = 0; b < cs.n; ++b) rows = std::max(rows, b * cs.a_rows + (R - 1) * cs.s_rows + 1);
    C17Rows buffer(rows * V + 1);
    std::vector<bool> written(buffer.vectors, false);
    std::mt19937_64 rng(cs.i * 1000 + cs.c * 10 + k.bits + (k.forward ? 0 : 500));

    // inputs[b][r][position]
    std::vector<std::vector<std::vector<int64_t>>> inputs(cs.n, std::vector<std::vector<int64_t>>(R));
    for (uint64_t b = 0; b < cs.n; ++b) {
        const bool column0 = k.column && cs.c == 0 && b == 0;
        const int64_t B = input_limit(k, column0) * p;
        std::uniform_int_distribution<int64_t> any(-B, B);
        for (uint32_t r = 0; r < R; ++r) {
            inputs[b][r].resize(4 * cs.q);
            const uint64_t row = b * cs.a_rows + r * cs.s_rows;
            for (uint64_t e = 0; e < 4 * cs.q; ++e) {
                const uint64_t pattern = (e + b + e / 4) % 4;
                const int64_t v = pattern == 0 ? -B : pattern == 1 ? B : pattern == 2 ? ((r & 1) ? -B : B) : any(rng);
                inputs[b][r][e] = v;
                buffer.at(row * V)[e] = c17_lane_word(v, c17_junk[(r + e) % 4]);
                written[row * V + e / 4] = true;
            }
        }
    }

    k.run(rig.record.get(), &plan, cs.n, buffer.at(0), cs.s_rows * V, cs.a_rows * V, cs.i, cs.c, cs.d);

    for (uint64_t b = 0; b < cs.n; ++b) {
        const bool column0 = k.column && cs.c == 0 && b == 0;
        const uint64_t col = cs.c + b * cs.d;
        const uint64_t L = 4 * cs.q;
        const C17Transform transform =
            k.column ? C17Transform{rig.root(uint64_t{1} << cs.i), uint64_t{1} << cs.i, k.bits, cs.i, col, 1, 0}
                     : C17Transform{rig.root(L << cs.i), L << cs.i, k.bits, cs.i, col, L, 1};
        std::vector<std::vector<uint64_t>> x(R, std::vector<uint64_t>(L));
        for (uint32_t r = 0; r < R; ++r)
            for (uint64_t e = 0; e < L; ++e) x[r][e] = c17_mod(inputs[b][r][e], rig.p);
        const auto y = transform(rig.field, k.forward, x);
        const std::vector<Bound> bound = bounds(k, column0);
        for (uint32_t r = 0; r < R; ++r) {
            const uint64_t row = b * cs.a_rows + r * cs.s_rows;
            for (uint64_t e = 0; e < L; ++e) {
                const int64_t got = c17_signed52(buffer.at(row * V)[e]);
                ASSERT_EQ(c17_mod(got, rig.p), y[r][e]) << "block " << b << " row " << r << " position " << e;
                ASSERT_TRUE(bound[r].holds(got, p))
                    << "block " << b << " row " << r << " position " << e << " value " << got;
            }
        }
    }
    for (uint64_t v = 0; v < buffer.vectors; ++v) {
        if (written[v]) continue;
        for (int l = 0; l < 4; ++l) ASSERT_EQ(buffer.at(v)[l], C17Rows::canary) << "vector " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(AllForms, C17Butterflies, testing::ValuesIn(all_calls()), call_name);

// The high 12 bits of an input lane are never read: rows with junk there
// give the same low 52 bits as clean rows.
TEST(C17ButterflyLanes, JunkAboveBit51ChangesNoResult) {
    for (const Kernel& k : kKernels) {
        SCOPED_TRACE(k.name);
        const uint32_t R = 1u << k.bits;
        const uint64_t q = 12;
        C17RecordRig rig(4, 3, 1, 4 + 6, 6);
        const C17Plan plan = test::c17_rig_plan(4, q);
        const uint64_t V = q + 1;
        C17Rows clean(2 * R * V), junk(2 * R * V);
        std::mt19937_64 rng(k.bits * 7 + k.forward);
        const int64_t B = 2 * static_cast<int64_t>(rig.p);
        std::uniform_int_distribution<int64_t> any(-B, B);
        for (uint64_t row = 0; row < 2 * R; ++row)
            for (uint64_t e = 0; e < 4 * q; ++e) {
                const int64_t v = any(rng);
                clean.at(row * V)[e] = c17_lane_word(v, 0);
                junk.at(row * V)[e] = c17_lane_word(v, c17_junk[1 + (row + e) % 3]);
            }
        // two blocks: column 0 (the special block of the column forms) and column 1
        k.run(rig.record.get(), &plan, 2, clean.at(0), V, R * V, 6, 0, 1);
        k.run(rig.record.get(), &plan, 2, junk.at(0), V, R * V, 6, 0, 1);
        for (uint64_t row = 0; row < 2 * R; ++row)
            for (uint64_t e = 0; e < 4 * q; ++e)
                ASSERT_EQ(c17_signed52(clean.at(row * V)[e]), c17_signed52(junk.at(row * V)[e]))
                    << "row " << row << " position " << e;
    }
}

}  // namespace
}  // namespace kvp
