// The FFT stress components: their texts, sizes and bytes for given budgets,
// and their test instances, whose squares must match the operand's residue.
#include "stress/fft_stress.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/aligned_malloc.h"
#include "stress/transform_test_instance.h"
#include "transforms/fft/fft_constants.h"

namespace kvp {
namespace {

// Two variants of the FFT component are sized for budgets and then run as self-checking squares.
// memory_for works out the bytes for an operand of n 64-bit words and leaves the chosen transform
// and table sizes in the component, where the tests read them. fit settles on a size, and the
// instance made afterwards works inside one block of memory_per_thread bytes. The FFT constants
// have to be built before an instance runs.
TEST(FftStressComponent, TextsAndSettings) {
    const FftStressComponent big(false, false), small(true, true);
    EXPECT_EQ(big.tag, "FFT");
    EXPECT_EQ(big.name, "Fast Fourier Transform");
    EXPECT_EQ(big.scale, 10);
    EXPECT_FALSE(big.enabled);
    EXPECT_EQ(small.tag, "SFT");
    EXPECT_EQ(small.name, "Small In-Cache FFT");
    EXPECT_EQ(small.scale, 2);
    EXPECT_TRUE(small.enabled);
    for (const FftStressComponent* c : {&big, &small}) {
        EXPECT_EQ(c->unit, "bits");
        EXPECT_EQ(c->category, "AVX2 Float");
    }
}

TEST(FftStressComponent, BytesAndTransformOfASize) {
    FftStressComponent c(false, false);
    // Spectra 2 * 1024, points 512, operand and product 24, tables 4224 + 10112.
    EXPECT_EQ(c.memory_for(1), 16920u);
    // Reads what the memory_for(1) call just above left behind, so the order of the two checks
    // matters.
    EXPECT_EQ(c.sizer.bytes(), 14336u);
    struct Case {
        uint64_t n;
        int32_t b, k, bits;
    };
    // One word more keeps b and k but raises bits from 16 to 20, so these two sizes sit on either
    // side of a parameter change.
    for (const Case& t : {Case{16, 1, 7, 16}, Case{17, 1, 7, 20}}) {
        c.memory_for(t.n);
        EXPECT_EQ(c.fft->params.b, t.b) << t.n;
        EXPECT_EQ(c.fft->params.k, t.k) << t.n;
        EXPECT_EQ(c.fft->params.bits, t.bits) << t.n;
        // A square of n 64-bit words fills 2n words: 2048 bits for n = 16, 2176 for n = 17.
        EXPECT_EQ(c.fft->bits, 128 * t.n);
    }
}

struct FitCase {
    bool small;
    uint64_t budget;
    uint64_t n, bytes;
    int32_t b, k, bits;
};

// With no budget the big component still takes one word and reports 16920 bytes, more than it was
// given. With 1048576 bytes it takes 3264 words in 1010560.
TEST(FftStressComponent, FitsTheLargestSquareIntoTheBudget) {
    const FitCase cases[] = {
        {false, 0, 1, 16920, 1, 7, 16},
        {false, 1 << 20, 3264, 1010560, 3, 13, 17},
        {true, 0, 816, 260608, 3, 11, 17},
        {true, 1 << 30, 816, 260608, 3, 11, 17},  // the small one keeps its own budget
    };
    for (const FitCase& t : cases) {
        SCOPED_TRACE(testing::Message() << (t.small ? "small" : "big") << ", budget " << t.budget);
        FftStressComponent c(t.small, true);
        c.fit(t.budget);
        EXPECT_EQ(c.size, t.n);
        EXPECT_EQ(c.memory_per_thread, t.bytes);
        // After fit the transform must be the one for the chosen size, not for some other size
        // tried on the way.
        EXPECT_EQ(c.fft->params.b, t.b);
        EXPECT_EQ(c.fft->params.k, t.k);
        EXPECT_EQ(c.fft->params.bits, t.bits);
    }
}

TEST(FftStressComponent, InstancesSquareTheOperandAndCatchAWrongProduct) {
    kvp::build_fft_constants();
    for (uint64_t budget : {uint64_t(0), uint64_t(100000), uint64_t(1) << 20}) {
        FftStressComponent c(false, true);
        c.fit(budget);
        SCOPED_TRACE(testing::Message() << c.size << " words");
        // Declared before the instance, so it is destroyed after it and the memory outlives its
        // user.
        std::unique_ptr<void, void (*)(void*)> block(kvp::aligned_malloc(c.memory_per_thread, 64), kvp::aligned_free);
        std::unique_ptr<kvp::TransformTestInstance> instance = kvp::make_fft_test_instance(c, block.get());
        // The second round shows that a run leaves the operand and tables fit for another.
        for (int round = 0; round < 2; round++) {
            const StressResult r = instance->run();
            EXPECT_TRUE(r.passed);
            EXPECT_EQ(r.count, 64 * c.size);
        }
        // Flips one bit in the lower half of the 2 * size product words. Only the check is called
        // next, because another run would compute the product again and wipe out the change.
        instance->product[c.size / 2] ^= 4;
        EXPECT_FALSE(kvp::check_transform_test_instance(*instance).passed);
    }
}

}  // namespace
}  // namespace kvp
