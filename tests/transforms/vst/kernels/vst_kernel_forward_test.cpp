// The forward networks of the ten kernel lengths against the naive transform
// in 128-bit integers, placed by the kernel order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_block.h"
#include "transforms/vst/kernels/vst_kernel_networks.h"
#include "transforms/vst/kernels/vst_kernel_oracle.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {
namespace {

using namespace vst_oracle;

using Network = void (*)(const VstPrimeRecord&, double*, VstPrefetcher&);

// In the order of kernel_shapes.
constexpr Network forward_networks[10] = {
    &vst_forward_network<1, 5>, &vst_forward_network<3, 4>, &vst_forward_network<1, 6>,
    &vst_forward_network<5, 4>, &vst_forward_network<3, 5>, &vst_forward_network<7, 4>,
    &vst_forward_network<1, 7>, &vst_forward_network<5, 5>, &vst_forward_network<3, 6>,
    &vst_forward_network<7, 5>};

// The largest and the smallest prime of the base over all prime counts.
std::vector<BuiltRecord> extreme_records(int base, uint32_t levels) {
    struct Pick {
        int primes = 0, index = 0;
        double p = 0;
    } largest, smallest{0, 0, 1e300};
    for (int primes = 4; primes <= 11; ++primes) {
        const VstTableSpec& spec = vst_table_specs[(primes - 4) * 4 + base / 2];
        for (int i = 0; i < primes; ++i) {
            const double p = spec.prime_values[i];
            if (p > largest.p) largest = {primes, i, p};
            if (p < smallest.p) smallest = {primes, i, p};
        }
    }
    std::vector<BuiltRecord> records;
    records.push_back(build_record(largest.primes, base, largest.index, levels));
    records.push_back(build_record(smallest.primes, base, smallest.index, levels));
    return records;
}

std::string name_of(KernelShape shape, const BuiltRecord& r) {
    return "L = " + std::to_string(shape.length()) + ", p = " + std::to_string(r.p());
}

// Runs the network of `shape` on x, with a hint or without.
std::vector<double> forward(int shape_index, const VstPrimeRecord& record, const std::vector<int64_t>& x,
                            const void* hint = nullptr) {
    const uint32_t length = kernel_shapes[shape_index].length();
    // A guard of NaNs on either side, which the network must not touch.
    test::GuardedArray<double> block(length, std::numeric_limits<double>::quiet_NaN(), 8, 8, 32);
    for (uint32_t n = 0; n < length; ++n) block[n] = double(x[n]);
    VstPrefetcher prefetch(length, hint);
    forward_networks[shape_index](record, block.data(), prefetch);
    EXPECT_TRUE(block.guards_intact());
    return block.values();
}

std::vector<int64_t> random_points(std::mt19937_64& random, uint32_t length, int64_t bound) {
    std::uniform_int_distribution<int64_t> value(-bound, bound);
    std::vector<int64_t> x(length);
    for (int64_t& v : x) v = value(random);
    return x;
}

// Every position congruent to the transform value the kernel order places
// there, integer-valued and within `bound` times p.
void expect_transform(KernelShape shape, const BuiltRecord& r, const std::vector<int64_t>& x,
                      const std::vector<double>& out, double bound) {
    const std::vector<int64_t> want = forward_in_kernel_order(shape, *r.record, x);
    const int64_t p = r.p();
    for (uint32_t position = 0; position < shape.length(); ++position) {
        ASSERT_EQ(out[position], std::nearbyint(out[position])) << "position " << position;
        EXPECT_EQ(residue(out[position], p), want[position]) << "position " << position;
        EXPECT_LE(std::fabs(out[position]), bound * double(p)) << "position " << position;
    }
}

// About 2p for every length, about 4p for 32, whose radix-8 pass hands sums
// of two reduced values straight to the lane pass.
double output_bound(KernelShape shape) { return shape.length() == 32 ? 4.25 : 2.25; }

TEST(VstForwardNetwork, UnitImpulseGivesOnesAndAllOnesGivesLAtPositionZero) {
    for (int s = 0; s < 10; ++s) {
        const KernelShape shape = kernel_shapes[s];
        for (const BuiltRecord& r : extreme_records(shape.b, shape.k)) {
            SCOPED_TRACE(name_of(shape, r));
            std::vector<int64_t> x(shape.length(), 0);
            for (double v : forward(s, *r.record, x)) EXPECT_EQ(v, 0.0);
            x[0] = 1;
            for (double v : forward(s, *r.record, x)) EXPECT_EQ(v, 1.0);
            std::fill(x.begin(), x.end(), 1);
            const std::vector<double> out = forward(s, *r.record, x);
            EXPECT_EQ(out[0], double(shape.length()));
            for (uint32_t i = 1; i < shape.length(); ++i) EXPECT_EQ(out[i], 0.0) << "position " << i;
        }
    }
}

// Random points within +-2p and within +-2^49 (far above what the outer
// passes hand over), on the largest and the smallest prime of every base.
TEST(VstForwardNetwork, RandomBlocksGiveTheTransformInKernelOrder) {
    std::mt19937_64 random(20261217);
    for (int s = 0; s < 10; ++s) {
        const KernelShape shape = kernel_shapes[s];
        for (const BuiltRecord& r : extreme_records(shape.b, shape.k)) {
            SCOPED_TRACE(name_of(shape, r));
            for (int64_t bound : {2 * r.p(), int64_t(1) << 49}) {
                for (int trial = 0; trial < 3; ++trial) {
                    const std::vector<int64_t> x = random_points(random, shape.length(), bound);
                    expect_transform(shape, r, x, forward(s, *r.record, x), output_bound(shape));
                }
                // Every point at the bound, with random signs.
                std::vector<int64_t> x = random_points(random, shape.length(), 1);
                for (int64_t& v : x) v = v < 0 ? -bound : bound;
                expect_transform(shape, r, x, forward(s, *r.record, x), output_bound(shape));
            }
        }
    }
}

// Where the transform values of lengths 32 and 48 land: vector -> the four
// transform indices of its lanes.
TEST(VstForwardNetwork, VectorPositionsOfLengths32And48) {
    struct Case {
        int shape;
        uint32_t vector;
        uint32_t m[4];
    };
    const Case cases[] = {
        {0, 0, {0, 4, 2, 6}},    {0, 1, {16, 20, 18, 22}}, {0, 2, {8, 12, 10, 14}}, {0, 3, {24, 28, 26, 30}},
        {0, 4, {1, 5, 3, 7}},    {0, 5, {17, 21, 19, 23}}, {0, 6, {9, 13, 11, 15}}, {0, 7, {25, 29, 27, 31}},
        {1, 0, {0, 4, 8, 2}},    {1, 4, {6, 10, 1, 5}},
    };
    std::mt19937_64 random(48);
    for (int s : {0, 1}) {
        const KernelShape shape = kernel_shapes[s];
        const std::vector<BuiltRecord> records = extreme_records(shape.b, shape.k);
        const BuiltRecord& r = records[0];
        const int64_t p = r.p();
        const std::vector<int64_t> x = random_points(random, shape.length(), p / 2);
        const std::vector<double> out = forward(s, *r.record, x);
        // X[m] in natural order.
        const int64_t w = mod(i128(int64_t(r.record->roots[shape.k])), p);
        std::vector<int64_t> natural(shape.length());
        for (uint32_t m = 0; m < shape.length(); ++m) {
            int64_t sum = 0;
            for (uint32_t n = 0; n < shape.length(); ++n)
                sum = mod(i128(sum) + i128(mod(x[n], p)) * power(w, uint64_t(n) * m, p), p);
            natural[m] = sum;
        }
        for (const Case& c : cases) {
            if (c.shape != s) continue;
            for (int lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(residue(out[4 * c.vector + lane], p), natural[c.m[lane]])
                    << "L = " << shape.length() << ", vector " << c.vector << ", lane " << lane;
                EXPECT_EQ(kernel_order(shape, 4 * c.vector + lane), c.m[lane]);
            }
        }
    }
}

// The hint only adds prefetches: bit-identical blocks with and without, for
// a 32-byte aligned hint and an unaligned one.
TEST(VstForwardNetwork, HintLeavesTheSameBits) {
    std::mt19937_64 random(7);
    for (int s = 0; s < 10; ++s) {
        const KernelShape shape = kernel_shapes[s];
        const std::vector<BuiltRecord> records = extreme_records(shape.b, shape.k);
        const BuiltRecord& r = records[1];
        SCOPED_TRACE(name_of(shape, r));
        alignas(32) static unsigned char stored[6 * 224 + 32];
        for (int64_t bound : {2 * r.p(), int64_t(1) << 49}) {
            const std::vector<int64_t> x = random_points(random, shape.length(), bound);
            const std::vector<double> plain = forward(s, *r.record, x);
            for (const void* hint : {static_cast<const void*>(stored), static_cast<const void*>(stored + 3)}) {
                const std::vector<double> hinted = forward(s, *r.record, x, hint);
                EXPECT_EQ(std::memcmp(plain.data(), hinted.data(), plain.size() * sizeof(double)), 0);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
