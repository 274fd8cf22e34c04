// The parameter sets that the stress components and tuning runs set up, and
// the transforms built from them: length choice, memory figures and products.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// The lengths follow (p - 1) * m * unit * 2^(k - 1) with units of 32, 64, 48 and 48 bits. The N64
// case gives 5 * 3 * 64 * 2048. The block parameters 6, 7 and 8 are carried along and have no
// effect on the length.
TEST(ModuleTransformTest, ParameterSetLengthsFollowTheModuleUnit) {
    struct Case {
        const ModuleDescriptor& module;
        int p, m, k;
        uint64_t bits;
    };
    const Case cases[] = {
        {ntt32_module, 5, 1, 10, 4ull * 32 * 512},
        {ntt64_module, 6, 3, 12, 5ull * 3 * 64 * 2048},
        {vst_module, 9, 5, 20, 8ull * 5 * 48 * (1ull << 19)},
        {c17_module, 7, 7, 30, 6ull * 7 * 48 * (1ull << 29)},
    };
    for (const Case& c : cases) {
        const ParamRecord r = make_param_record(c.module, c.p, c.m, c.k, 6, 7, 8);
        EXPECT_EQ(r.length, c.bits) << c.module.tag;
        EXPECT_EQ(r.pbk, 6);
        EXPECT_EQ(r.ck, 8);
    }
}

// The two records differ in k alone, 8 against 10, so the refusal cannot come from the block
// parameters.
TEST(ModuleTransformTest, TooFewLevelsIsRefused) {
    const ParamRecord small = make_param_record(ntt32_module, 5, 1, 8, 6, 3, 3);  // 3 levels
    EXPECT_THROW(NttTransform(ntt32_module, small, 1), TransformTooSmallException);
    const ParamRecord enough = make_param_record(ntt32_module, 5, 1, 10, 6, 3, 3);
    EXPECT_NO_THROW(NttTransform(ntt32_module, enough, 1));
}

TEST(ModuleTransformTest, LengthChoiceCoversTheRequestOrRaises) {
    for (const ModuleDescriptor* each : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        const NttTransform t = NttTransform::from_length(module, 100000, 2);
        EXPECT_GE(t.conv_bits, 100000u) << module.tag;
        EXPECT_EQ(t.tasks, 2u);
        // Multiples of 64 let a caller lay the areas end to end in one block aligned to 64 bytes
        // and keep each of them aligned, as the product test below does.
        EXPECT_EQ(t.spectrum_bytes % 64, 0u);
        EXPECT_EQ(t.work_bytes % 64, 0u);
    }
    EXPECT_THROW(NttTransform::from_length(ntt32_module, ~uint64_t(0) / 2, 1), LimitExceededException);
}

TEST(ModuleTransformTest, ModeLookupGivesTheLargestK) {
    // Output of the lookup; it is read only after a call that returned true.
    uint32_t k = 0;
    EXPECT_TRUE(module_mode_lookup(ntt32_module, 5, 1, k));
    EXPECT_GT(k, 10u);
    EXPECT_FALSE(module_mode_lookup(ntt32_module, 12, 1, k));
    EXPECT_FALSE(module_mode_lookup(vst_module, 5, 2, k));
}

TEST(ModuleTransformTest, ProductsThroughADriverAreExact) {
    // The Vector Transform's own drivers.
    NttTransform t = NttTransform::from_length(vst_module, 64 * 600, 1);
    void* tables = nullptr;
    TwiddleSizer::allocate_for_params(tables, vst_module, t.params);
    TransformTableSet set;
    // The owning block and the module's table pointer must both refer to this allocation, since
    // the transform finds its tables through the set.
    set.block.reset(tables);
    set.tables_of(vst_module) = tables;
    const uint64_t n = 300;
    std::mt19937_64 rng(7);
    std::vector<uint64_t> a(n), b(n), got(2 * n), want(2 * n);
    for (auto& w : a) w = rng();
    for (auto& w : b) w = rng();
    // Layout of the area: the spectrum of a, the spectrum of b, then the work space at 2 *
    // spectrum_bytes.
    const uint64_t bytes = 2 * t.spectrum_bytes + t.work_bytes;
    void* area = aligned_malloc(bytes, 64);
    char* base = static_cast<char*>(area);
    TransformContext ctx;
    ctx.tables = &set;
    t.mul_rr_xx(ctx, base + 2 * t.spectrum_bytes, got.data(), 0, 2 * n, base, a.data(), n, base + t.spectrum_bytes,
                b.data(), n);
    aligned_free(area);
    // Schoolbook oracle, independent of the multiplier's kernels.
    for (uint64_t i = 0; i < n; i++) {
        unsigned __int128 carry = 0;
        for (uint64_t j = 0; j < n; j++) {
            // This sum cannot overflow: (2^64 - 1)^2 + 2 * (2^64 - 1) is exactly 2^128 - 1.
            unsigned __int128 t = (unsigned __int128)a[i] * b[j] + want[i + j] + carry;
            want[i + j] = static_cast<uint64_t>(t);
            carry = t >> 64;
        }
        // Assigned and not added, because earlier rows reached no further than index i + n - 1.
        want[i + n] = static_cast<uint64_t>(carry);
    }
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kvp
