// The top passes against the exact transform across the run's blocks in
// 128-bit integers, every point twisted by its state's current * step^v,
// prime by prime; the states left advanced by one block; and the rows
// between the run's untouched.
#include "transforms/vst/passes/vst_top_passes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/passes/vst_conv_oracle.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

// Keeps the low `bits` bits of k in reversed order and drops those above: reverse(1, 3) is 4 and
// reverse(6, 3) is 3. For k below 2^bits it is its own inverse, so the same function maps a block
// to its frequency and a frequency to its block.
uint64_t reverse(uint64_t k, int bits) {
    uint64_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
    return r;
}

// A run of 2^a blocks at rows first + t * stride of a packed area, with a
// twiddle table of 2^a states per prime.
struct TopRun {
    // The extent handed to the run, first + stride * 2^a, reaches past the last block's row first
    // + (2^a - 1) * stride. With first 1, stride 3 and a 2 it is 13, and the blocks sit at rows 1,
    // 4, 7 and 10.
    TopRun(int primes, int base, int k, int a, uint64_t first, uint64_t stride)
        : run(primes, base, k, int(first + (stride << a))), a(a), first(first), stride(stride),
          states(uint64_t(primes) << a) {
        // The table points into this object's own vector, so a pass advances the very states the
        // checks read. A copied TopRun would still point at the source's states.
        table.base = states.data();
        table.row_exponent = uint32_t(a);
        table.primes = uint32_t(primes);
    }
    ConvRun run;
    int a;
    uint64_t first, stride;
    std::vector<RowTwiddleState> states;
    RowTwiddleTable table;

    uint64_t row(uint64_t t) const { return first + t * stride; }
    uint32_t length() const { return run.length(); }
    // packed_row counts vectors of 32 bytes, hence the byte arithmetic. The passes are given this
    // address and the stride, never `first` itself.
    void* start(const Buffer& x) { return static_cast<char*>(x.data()) + first * run.layout().packed_row * 32; }
    // A prime's 2^a states are consecutive: with a = 3, state 5 of prime 2 is entry 21.
    RowTwiddleState& state(int i, uint64_t r) { return states[(uint64_t(i) << a) + r]; }
    // Random balanced residues in every state's step and current.
    void randomize(std::mt19937_64& rng) {
        for (int i = 0; i < run.primes(); ++i) {
            std::uniform_int_distribution<int64_t> value(-(run.p(i) - 1) / 2, (run.p(i) - 1) / 2);
            for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                for (int j = 0; j < 4; ++j) {
                    state(i, r).step.lane[j] = double(value(rng));
                    state(i, r).current.lane[j] = double(value(rng));
                }
        }
    }
    // Point x (4v + j) of the block state r of `at` serves: current * step^v.
    int64_t twist(const std::vector<RowTwiddleState>& at, int i, uint64_t r, uint32_t x) {
        // Point 9 is lane 1 of vector 2, so its twist is current[1] * step[1]^2. The states come
        // in as an argument because a pass advances the live ones; the checks need the values from
        // before it ran.
        const int64_t p = run.p(i);
        const RowTwiddleState& s = at[(uint64_t(i) << a) + r];
        return mul(int64_t(s.current.lane[x % 4]), power(int64_t(s.step.lane[x % 4]), x / 4, p), p);
    }
    // The root of order 2^a, inverted for the inverse.
    int64_t root(int i, bool inverse) const {
        const VstPrimeRecord& record = run.tables().prime_records[i];
        return int64_t((inverse ? record.scalar_tables_inv : record.scalar_tables)[a][1]);
    }
    // What the pass leaves: prime i's points of every row, and each state's
    // current after one block.
    void expect(const std::vector<std::vector<int64_t>>& in, const std::vector<std::vector<int64_t>>& got,
                const std::vector<RowTwiddleState>& before, bool inverse) {
        const uint64_t n = uint64_t(1) << a;
        const uint32_t L = length();
        for (int i = 0; i < run.primes(); ++i) {
            SCOPED_TRACE("prime " + std::to_string(i));
            const int64_t p = run.p(i), w = root(i, inverse);
            // Starting from the input makes it the expected content of the rows outside the run as
            // well, so the comparison below also proves those unchanged.
            std::vector<int64_t> want = in[i];
            for (uint32_t x = 0; x < L; ++x)
                for (uint64_t out = 0; out < n; ++out) {
                    // Forward: output block rev(k) = sum_t x_t w^(kt), twisted.
                    // Inverse: output t = sum_k twisted(block rev(k)) w^(-kt).
                    int64_t sum = 0;
                    // A direct sum of n terms for each output, sharing no butterfly with the pass
                    // under test. The products are formed in 128 bits and the sum is reduced after
                    // each term, so nothing can overflow.
                    for (uint64_t s = 0; s < n; ++s) {
                        if (!inverse) {
                            // With a = 2, output block 1 holds frequency 2 and block 2 holds
                            // frequency 1.
                            const uint64_t k = reverse(out, a);
                            sum = mod(sum + i128(in[i][row(s) * L + x]) * power(w, k * s, p), p);
                        } else {
                            // The twist belongs to the block's place in memory, not to its
                            // frequency, so the row and the state are both looked up at reverse(s,
                            // a).
                            const int64_t y = mul(in[i][row(reverse(s, a)) * L + x], twist(before, i, reverse(s, a), x), p);
                            sum = mod(sum + i128(y) * power(w, s * out, p), p);
                        }
                    }
                    // Only the forward result is twisted here; the inverse took its twists on the
                    // way in. Neither direction is divided by n.
                    want[row(out) * L + x] = inverse ? sum : mul(sum, twist(before, i, out, x), p);
                }
            for (uint32_t t = 0; t < run.points(); ++t) ASSERT_EQ(got[i][t], mod(want[t], p)) << "point " << t;
            for (uint64_t r = 0; r < n; ++r)
                for (int j = 0; j < 4; ++j) {
                    // The twist gains one step a vector and a block has kernel_vectors of them, so
                    // the next block starts at current * step^kernel_vectors. The comparison is of
                    // residues, as the pass may leave another representative.
                    const RowTwiddleState& s = before[(uint64_t(i) << a) + r];
                    const int64_t advanced = mul(int64_t(s.current.lane[j]),
                                                 power(int64_t(s.step.lane[j]), run.layout().kernel_vectors, p), p);
                    EXPECT_EQ(mod(int64_t(state(i, r).current.lane[j]), p), advanced) << "state " << r;
                }
        }
    }
};

TEST(VstTopPassesTest, UnitStatesGiveThePlainRadix4Legs) {
    std::mt19937_64 rng(41);
    TopRun top(4, 3, 4, 2, 1, 3);
    // With step and current both 1 each twist is 1, which leaves the bare butterfly to be checked
    // against the written-out legs.
    for (auto& s : top.states)
        for (int j = 0; j < 4; ++j) s.step.lane[j] = s.current.lane[j] = 1;
    const auto x = top.run.random(rng);
    Buffer data = top.run.pack(x), workspace = top.run.workspace();
    vst_top_kernel4_fwd(top.run.tables(), top.run.layout(), workspace.doubles(), top.start(data), top.stride,
                        top.table);
    const auto got = top.run.unpack(data);
    const uint32_t L = top.length();
    for (int i = 0; i < top.run.primes(); ++i) {
        // Entry 2 of level 3 is the square of the root of order 8, that is the root of order 4.
        const int64_t p = top.run.p(i), w4 = int64_t(top.run.tables().prime_records[i].scalar_tables[3][2]);
        for (uint32_t t = 0; t < L; ++t) {
            const auto at = [&](uint64_t b) { return top.row(b) * L + t; };
            const int64_t x0 = x[i][at(0)], x1 = x[i][at(1)], x2 = x[i][at(2)], x3 = x[i][at(3)];
            // The legs stand in bit-reversed order: frequencies 0, 2, 1, 3. Leg 1 therefore has
            // the alternating signs and needs no root.
            const int64_t legs[4] = {x0 + x1 + x2 + x3, x0 - x1 + x2 - x3, x0 - x2 + mul(w4, x1 - x3, p),
                                     x0 - x2 - mul(w4, x1 - x3, p)};
            for (int r = 0; r < 4; ++r) EXPECT_EQ(got[i][at(r)], mod(legs[r], p)) << "prime " << i << " leg " << r;
        }
    }
    for (const auto& s : top.states)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(s.current.lane[j], 1);
}

TEST(VstTopPassesTest, OtherTypesDoNothing) {
    std::mt19937_64 rng(42);
    TopRun top(4, 1, 5, 3, 0, 1);
    top.randomize(rng);
    const Buffer data = top.run.pack(top.run.random(rng)), workspace = top.run.workspace();
    const std::vector<RowTwiddleState> states = top.states;
    // The run has only 8 blocks, while types 4 and 5 would span 16 and 32, so the call has to
    // return before it touches a row or a state.
    for (int type : {0, 1, 4, 5}) {
        Buffer d = data, w = workspace;
        EXPECT_FALSE(vst_top_kernel_fwd(top.run.tables(), top.run.layout(), type, w.doubles(), top.start(d),
                                        top.stride, top.table));
        EXPECT_FALSE(vst_top_kernel_inv(top.run.tables(), top.run.layout(), type, w.doubles(), top.start(d),
                                        top.stride, top.table));
        EXPECT_TRUE(d == data);
        EXPECT_TRUE(w == workspace);
        // The byte comparison covers the whole record, not just the step and current that were
        // randomized.
        EXPECT_EQ(std::memcmp(top.states.data(), states.data(), states.size() * sizeof(RowTwiddleState)), 0);
    }
}

struct Shape {
    int primes, base, k, a;
    uint64_t first, stride;
};

// Forward and inverse on the kernels (a = 2, 3) and the split passes (4 + 0
// rows: 2 + 2, 2 + 3, 4 + 2), spaced and offset runs, several prime counts.
TEST(VstTopPassesTest, PassesAreTheTwistedTransformAcrossBlocks) {
    std::mt19937_64 rng(43);
    const Shape shapes[] = {{4, 1, 5, 2, 0, 1}, {5, 3, 4, 3, 2, 2}, {4, 1, 5, 4, 1, 1},
                            {6, 5, 4, 5, 0, 2}, {4, 1, 5, 6, 3, 1}, {7, 7, 4, 3, 0, 1}};
    for (const Shape& s : shapes)
        for (bool inverse : {false, true}) {
            SCOPED_TRACE("a = " + std::to_string(s.a) + ", " + std::to_string(s.base << s.k) + " points, " +
                         std::to_string(s.primes) + " primes, stride " + std::to_string(s.stride) +
                         (inverse ? ", inverse" : ", forward"));
            TopRun top(s.primes, s.base, s.k, s.a, s.first, s.stride);
            top.randomize(rng);
            const auto x = top.run.random(rng);
            Buffer data = top.run.pack(x), workspace = top.run.workspace();
            // Taken before the call, since the pass moves each state's current on by one block.
            const std::vector<RowTwiddleState> before = top.states;
            (inverse ? vst_pass_inv_top : vst_pass_fwd_top)(top.run.tables(), top.run.layout(), uint32_t(s.a),
                                                            workspace.doubles(), top.start(data), s.stride,
                                                            top.table);
            top.expect(x, top.run.unpack(data), before, inverse);
        }
}

}  // namespace
}  // namespace kvp
