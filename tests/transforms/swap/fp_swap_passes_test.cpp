// The fp_ passes over an exact prime kernel: whole squares and products
// through the entries equal GMP's, for buffers that cut every pass into two
// groups or into many with a short last one, and give the same bytes as the
// same work through the sequential passes alone; each overlapped pass gives
// its sequential twin's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "transforms/swap/fp_swap_fixture.h"

namespace kvp::test {
namespace {

// Recursions of two levels, one level, and none (k - c = s), the last two
// of them deeper than one pass allows.
const FpPlan fp_plans[] = {{10, 3, 2, 3}, {9, 2, 3, 4}, {6, 3, 3, 3}, {12, 4, 2, 3}};

// Bytes beyond the reserve: many groups with short last ones, a few, and
// room for every pass in two groups.
const uint64_t fp_usable[] = {330, 460, 1 << 20};

TEST(FpSwapPasses, ProductsAndSquaresEqualGmpAndTheSequentialPasses) {
    for (const FpPlan& plan : fp_plans) {
        FpPrimeKernel kernel(plan.c, plan.s, plan.limit);
        const auto a = fp_random_words(plan.points() / 2 - 3, plan.k);
        const auto b = fp_random_words(plan.points() / 2 - 5, plan.k + 100);
        for (bool multiply : {true, false}) {
            const std::vector<uint16_t>* second = multiply ? &b : nullptr;
            InMemoryFarAllocator allocator;
            FpTestBuffer sequential_buffer(kernel.reserve + 300);
            const FpProductRun reference =
                fp_run_product(allocator, plan, kernel, sequential_buffer.buffer, a, second, true);
            EXPECT_EQ(reference.flags, 0u);
            EXPECT_TRUE(fp_matches_gmp(plan, a, second, reference.result->data(), *reference.transform1))
                << "sequential k " << plan.k;
            EXPECT_TRUE(sequential_buffer.guards_intact());
            for (uint64_t usable : fp_usable) {
                SCOPED_TRACE("k " + std::to_string(plan.k) + " usable " + std::to_string(usable) +
                             (multiply ? " product" : " square"));
                CountingLauncher launcher;
                FpTestBuffer buffer(kernel.reserve + usable, &launcher);
                const FpProductRun run = fp_run_product(allocator, plan, kernel, buffer.buffer, a, second, false);
                EXPECT_EQ(run.flags, 0u);
                EXPECT_TRUE(fp_matches_gmp(plan, a, second, run.result->data(), *run.transform1));
                EXPECT_EQ(std::memcmp(run.result->data(), reference.result->data(), plan.points() * 2), 0);
                EXPECT_EQ(std::memcmp(run.transform1->data(), reference.transform1->data(), plan.transform_bytes()),
                          0);
                EXPECT_TRUE(buffer.guards_intact());
                EXPECT_GT(launcher.started.load(), 0u);
                EXPECT_EQ(launcher.started.load(), launcher.finished.load());
            }
        }
    }
}

TEST(FpSwapPasses, TheForwardSpectraOfBothPathsAreTheSame) {
    const FpPlan plan{10, 3, 2, 3};
    FpPrimeKernel kernel(plan.c, plan.s, plan.limit);
    const auto a = fp_random_words(300, 7);
    InMemoryFarAllocator allocator;
    auto source = fp_far_words(allocator, a);
    auto overlapped = allocator.create_array(plan.transform_bytes());
    auto sequential = allocator.create_array(plan.transform_bytes());
    FpTestBuffer buffer(kernel.reserve + 460);
    fp_forward_transform(nullptr, kernel, buffer.buffer, 2, *source, 0, a.size() * 2, plan.k, plan.c, *overlapped, 0);
    fp_rs_vrk_forward_sequential(nullptr, kernel, buffer.buffer, 2, 0, a.size() * 2, *source, 0, plan.c,
                                 plan.columns(), plan.columns(), plan.k, 0, *sequential, 0);
    fp_sequential_down(kernel, buffer.buffer, plan.k - plan.c, uint64_t{1} << plan.c, *sequential, 0);
    EXPECT_EQ(std::memcmp(overlapped->data(), sequential->data(), plan.transform_bytes()), 0);
    // Every column of every segment went through one column pass a level:
    // 8 segments of 32 columns, then 32 of 4, for each path.
    EXPECT_EQ(kernel.columns_done.load(), 2u * (32 * 8 + 4 * 32));
}

TEST(FpSwapPasses, AWindowOfTheResultIsThatPartOfTheWholeResult) {
    const FpPlan plan{9, 2, 3, 4};
    FpPrimeKernel kernel(plan.c, plan.s, plan.limit);
    const auto a = fp_random_words(200, 3);
    const auto b = fp_random_words(250, 4);
    InMemoryFarAllocator allocator;
    FpTestBuffer buffer(kernel.reserve + 460);
    const FpProductRun whole = fp_run_product(allocator, plan, kernel, buffer.buffer, a, &b, false);
    // Byte positions, not on word or row boundaries.
    for (const auto& [lo, hi] : std::vector<std::pair<uint64_t, uint64_t>>{{1, 1023}, {300, 700}, {511, 513}}) {
        for (bool sequential : {false, true}) {
            const FpProductRun part = fp_run_product(allocator, plan, kernel, buffer.buffer, a, &b, sequential,
                                                     nullptr, lo, hi);
            EXPECT_EQ(std::memcmp(part.result->data(), whole.result->data() + lo, hi - lo), 0) << lo << " " << hi;
        }
    }
}

TEST(FpSwapPasses, TheColumnPassFormsGiveTheSameBytes) {
    // A segment of 2^8 points as 2^3 rows of 32 columns; 21 of them from
    // column 5, whose twiddle columns go in steps of 2 from 3.
    const uint32_t d = 3;
    const uint64_t row_length = 32;
    FpPrimeKernel kernel(2, 2, 4);
    std::vector<uint64_t> points(8 * row_length + 6);
    for (uint64_t i = 0; i < points.size(); i++) points[i] = (i * 0x9E3779B97F4A7C15ull) % FpPrimeKernel::prime;
    for (uint64_t usable : {uint64_t{130}, uint64_t{260}, uint64_t{1} << 16}) {
        for (int direction : {0, 1, 0x101, 0x100}) {
            InMemoryFarArray overlapped(points.size() * 8);
            InMemoryFarArray sequential(points.size() * 8);
            std::memcpy(overlapped.data(), points.data(), points.size() * 8);
            std::memcpy(sequential.data(), points.data(), points.size() * 8);
            FpTestBuffer buffer(kernel.reserve + usable);
            fp_ss_vrk_overlapped(nullptr, kernel, buffer.buffer, int32_t{direction}, d, 21, row_length, 10, 3, 1,
                                 overlapped, 8 * 5 + 8);
            fp_ss_vrk_sequential(nullptr, kernel, buffer.buffer, static_cast<uint8_t>(direction & 0xff), d, 21,
                                 row_length, 10, 3, 1, sequential, 8 * 5 + 8);
            EXPECT_EQ(std::memcmp(overlapped.data(), sequential.data(), points.size() * 8), 0)
                << usable << " " << direction;
            // The columns outside the block stay as they were.
            EXPECT_EQ(std::memcmp(overlapped.data(), points.data(), 8 * 6), 0);
            EXPECT_TRUE(buffer.guards_intact());
        }
    }
    // Only the low byte of the direction counts: 0x101 runs forward.
    InMemoryFarArray forward(points.size() * 8);
    InMemoryFarArray wide(points.size() * 8);
    std::memcpy(forward.data(), points.data(), points.size() * 8);
    std::memcpy(wide.data(), points.data(), points.size() * 8);
    FpTestBuffer buffer(kernel.reserve + 1000);
    fp_ss_vrk_overlapped(nullptr, kernel, buffer.buffer, uint8_t{1}, d, 32, row_length, 8, 0, 0, forward, 0);
    fp_ss_vrk_overlapped(nullptr, kernel, buffer.buffer, int32_t{0x101}, d, 32, row_length, 8, 0, 0, wide, 0);
    EXPECT_EQ(std::memcmp(forward.data(), wide.data(), points.size() * 8), 0);
    EXPECT_NE(std::memcmp(forward.data(), points.data(), points.size() * 8), 0);
}

TEST(FpSwapPasses, TheBlockPassFormsGiveTheSameBytes) {
    FpPrimeKernel kernel(2, 3, 3);
    const uint64_t block = 8 << 3;
    const uint64_t count = 11;
    std::vector<uint64_t> one(count * 8), two(count * 8);
    for (uint64_t i = 0; i < one.size(); i++) {
        one[i] = (i * 77 + 5) % 1000;
        two[i] = (i * 31 + 9) % 1000;
    }
    for (uint64_t usable : {block * 4, block * 12, uint64_t{1} << 16}) {
        for (bool multiply : {false, true}) {
            InMemoryFarArray a1(count * block), a2(count * block), b1(count * block), b2(count * block);
            std::memcpy(a1.data(), one.data(), count * block);
            std::memcpy(b1.data(), one.data(), count * block);
            std::memcpy(a2.data(), two.data(), count * block);
            std::memcpy(b2.data(), two.data(), count * block);
            FpTestBuffer buffer(kernel.reserve + usable);
            // Squares read operand 2's place and write operand 1's.
            fp_me_vtk_overlapped(nullptr, kernel, buffer.buffer, count, a1, 0, a2, 0, multiply);
            if (multiply) {
                fp_me_vtk_fmul_sequential(nullptr, kernel, buffer.buffer, count, b1, 0, b2, 0);
            } else {
                fp_me_vtk_fsqr_sequential(nullptr, kernel, buffer.buffer, count, b1, 0, b2, 0);
            }
            EXPECT_EQ(std::memcmp(a1.data(), b1.data(), count * block), 0) << usable << " " << multiply;
            EXPECT_EQ(std::memcmp(a2.data(), two.data(), count * block), 0);
            EXPECT_EQ(std::memcmp(b2.data(), two.data(), count * block), 0);
            EXPECT_NE(std::memcmp(a1.data(), one.data(), count * block), 0);
            EXPECT_TRUE(buffer.guards_intact());
        }
    }
}

TEST(FpSwapPasses, TheFirstAndLastPassFormsGiveTheSameBytes) {
    // 2^3 rows of 16 columns; the words start at byte 6 of the source and
    // end (zeros after) at byte 200.
    const uint32_t c = 3, k = 7;
    const uint64_t columns = 16;
    FpPrimeKernel kernel(c, 2, 3);
    const auto words = fp_random_words(200, 11);
    InMemoryFarAllocator allocator;
    auto source = fp_far_words(allocator, words);
    for (uint64_t usable : {uint64_t{200}, uint64_t{700}, uint64_t{1} << 16}) {
        FpTestBuffer buffer(kernel.reserve + usable);
        InMemoryFarArray overlapped(columns * 8 * 8), sequential(columns * 8 * 8);
        fp_rs_vrk_forward_overlapped(nullptr, kernel, buffer.buffer, 2, 6, 200, *source, 0, c, columns, columns, k,
                                     0, overlapped, 0);
        fp_rs_vrk_forward_sequential(nullptr, kernel, buffer.buffer, 2, 6, 200, *source, 0, c, columns, columns, k, 0,
                                     sequential, 0);
        EXPECT_EQ(std::memcmp(overlapped.data(), sequential.data(), columns * 64), 0) << usable;

        InMemoryFarArray result1(150), result2(150);
        const uint64_t flags1 = fp_rs_vrk_inverse_overlapped(nullptr, kernel, buffer.buffer, 2, 10, 40, result1, 0,
                                                             190, c, columns, columns, k, 0, overlapped, 0);
        const uint64_t flags2 = fp_rs_vrk_inverse_sequential(nullptr, kernel, buffer.buffer, 2, 10, 40, result2, 0,
                                                             190, c, columns, columns, k, 0, sequential, 0);
        EXPECT_EQ(flags1, flags2);
        EXPECT_EQ(std::memcmp(result1.data(), result2.data(), 150), 0);
        EXPECT_EQ(std::memcmp(overlapped.data(), sequential.data(), columns * 64), 0);
        EXPECT_TRUE(buffer.guards_intact());
    }
}

TEST(FpSwapPasses, ACoefficientOutOfRangeSetsTheFlags) {
    // A spectrum of -1 everywhere inverts to -1 at point 0 and 0 elsewhere:
    // a coefficient far out of range.
    const uint32_t c = 2, k = 4;
    FpPrimeKernel kernel(c, 2, 2);
    std::vector<uint64_t> points(16, FpPrimeKernel::prime - 1);
    InMemoryFarArray transform(16 * 8), result(32);
    std::memcpy(transform.data(), points.data(), 16 * 8);
    FpTestBuffer buffer(kernel.reserve + 1000);
    EXPECT_EQ(fp_rs_vrk_inverse(nullptr, kernel, buffer.buffer, 2, 0, 0, result, 0, 32, c, 4, 4, k, 0, transform, 0),
              1u);
}

}  // namespace
}  // namespace kvp::test
