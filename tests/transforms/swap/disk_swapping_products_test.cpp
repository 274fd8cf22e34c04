// Far squares and products through every disk-swapping pass, settled and
// compared with GMP, over plans and buffers that reach each shape of the
// passes.
#include <gtest/gtest.h>

#include <cstring>

#include "transforms/swap/swap_product_fixture.h"

namespace kvp::test {
namespace {

TEST(DiskSwappingProducts, SmallestProductWithManyGroupsEverywhere) {
    // 2^10-word operands; a 16 KiB buffer cuts every pass into many groups.
    const PrimeSwapKernel kernel(12);
    const FarProductRun run{kernel, {12, 4, 3, 3, 16384}};
    const auto x = random_words(1024, 1), y = random_words(1024, 2);
    run.expect_product(x, &y);
    run.expect_product(x, nullptr);
}

TEST(DiskSwappingProducts, BlockPassOfFourBlocksWithNoColumnPasses) {
    // L - S = 2: it = 4, two groups of two blocks; the top passes leave
    // sub-transforms of S levels, so no column pass runs.
    const PrimeSwapKernel kernel(12);
    const FarProductRun run{kernel, {12, 10, 2, 4, 1 << 20}};
    const auto x = random_words(1024, 3), y = random_words(1000, 4);
    run.expect_product(x, &y);
    EXPECT_TRUE(kernel.pass_levels().empty());
    uint64_t sqr = 0, mul = 0;
    for (const auto& call : kernel.calls) {
        if (call.op == "mul") {
            mul++;
            EXPECT_EQ(call.count, 1u);
        }
        if (call.op == "sqr") sqr++;
    }
    // A product takes a quarter of the blocks a half: four groups of one.
    EXPECT_EQ(mul, 4u);
    EXPECT_EQ(sqr, 0u);
}

TEST(DiskSwappingProducts, BufferForHalfOfEverythingGivesTwoGroupsAPass) {
    // A buffer that holds the whole transform: every pass has exactly two
    // groups (R = 2n), the top passes and the column passes alike.
    const PrimeSwapKernel kernel(14);
    const FarProductRun run{kernel, {14, 6, 4, 8, 8 << 20}};
    const auto x = random_words(4096, 5);
    run.expect_product(x, nullptr);
    uint64_t input = 0, output = 0, forward = 0, inverse = 0;
    for (const auto& call : kernel.calls) {
        if (call.op == "input") input++;
        if (call.op == "output") output++;
        if (call.op == "forward") forward++;
        if (call.op == "inverse") inverse++;
    }
    EXPECT_EQ(input, 2u);
    EXPECT_EQ(output, 2u);
    // One pass of 4 levels over each of the 16 rows, two blocks each.
    std::vector<std::string> levels(16, "F4");
    levels.insert(levels.end(), 16, "I4");
    EXPECT_EQ(kernel.pass_levels(), levels);
    EXPECT_EQ(forward, 32u);
    EXPECT_EQ(inverse, 32u);
}

TEST(DiskSwappingProducts, ShortLastGroupsAndThreePasses) {
    // A buffer that is no power of two leaves a short last group in the
    // passes; at most 2 levels a pass makes three column passes a row.
    const PrimeSwapKernel kernel(16);
    const FarProductRun run{kernel, {16, 6, 4, 2, 3000}};
    const auto x = random_words(1 << 14, 6);
    run.expect_product(x, nullptr);
    const std::vector<std::string> levels = kernel.pass_levels();
    ASSERT_GE(levels.size(), 3u);
    const std::vector<std::string> first_row(levels.begin(), levels.begin() + 3);
    EXPECT_EQ(first_row, (std::vector<std::string>{"F2", "F2", "F2"}));
    bool short_column_group = false, short_top_group = false;
    uint64_t widest_column = 0, widest_top = 0;
    for (const auto& call : kernel.calls) {
        if (call.op == "forward") widest_column = std::max(widest_column, call.count);
        if (call.op == "input") widest_top = std::max(widest_top, call.count);
    }
    for (const auto& call : kernel.calls) {
        if (call.op == "forward" && call.count < widest_column) short_column_group = true;
        if (call.op == "input" && call.count < widest_top) short_top_group = true;
    }
    EXPECT_TRUE(short_column_group);
    EXPECT_TRUE(short_top_group);
}

TEST(DiskSwappingProducts, OperandsOfDifferentLengthsReadZerosPastTheirEnd) {
    const PrimeSwapKernel kernel(16);
    const FarProductRun run{kernel, {16, 7, 5, 3, 1 << 16}};
    const auto x = random_words(1 << 13, 7), y = random_words(1 << 10, 8);
    run.expect_product(x, &y);
    run.expect_product(y, &x);
    const std::vector<uint32_t> empty;
    // An empty operand is all zeros.
    const std::vector<uint64_t> zeros = run.coefficients(x, &empty);
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0u), static_cast<long>(zeros.size()));
}

TEST(DiskSwappingProducts, LargestProductOfTwoMillionWordOperands) {
    const PrimeSwapKernel kernel(22);
    const FarProductRun run{kernel, {22, 8, 6, 4, 1 << 20}};
    const auto x = random_words(1 << 20, 9), y = random_words(1 << 20, 10);
    run.expect_product(x, &y);
    // Two passes of 4 levels a row: 8 = 16 - 8 levels, spread evenly.
    const std::vector<std::string> levels = kernel.pass_levels();
    ASSERT_GE(levels.size(), 2u);
    EXPECT_EQ(levels[0], "F4");
    EXPECT_EQ(levels[1], "F4");
}

TEST(DiskSwappingProducts, WindowOfTheProductLandsAtTheDestination) {
    const PrimeSwapKernel kernel(14);
    const FarProductRun run{kernel, {14, 5, 4, 3, 40000}};
    const auto x = random_words(2048, 11), y = random_words(2048, 12);
    const std::vector<uint64_t> full = run.coefficients(x, &y);

    std::vector<uint64_t> buffer;
    const SwapPassArea area = run.area(buffer);
    std::vector<std::unique_ptr<SpyFarArray>> arrays;
    SpyFarArray* source_x = FarProductRun::stage_operand(arrays, x);
    SpyFarArray* source_y = FarProductRun::stage_operand(arrays, y);
    const uint64_t spectrum_bytes = 8 * run.points();
    SpyFarArray spectrum_x(far_lead + spectrum_bytes), spectrum_y(far_lead + spectrum_bytes);
    run.forward(*source_x, x.size(), spectrum_x, area);
    run.forward(*source_y, y.size(), spectrum_y, area);
    DiskSwappingFFT::me_fmul(kernel, nullptr, 8, 5, run.points() >> 5, spectrum_x, far_lead, spectrum_y, far_lead,
                             area);
    // From inside one point of one column group to inside another.
    const uint64_t start = 8 * 1000 + 3, end = 8 * 9000 + 5, destination = 77;
    SpyFarArray result(destination + (end - start) + 64);
    std::memset(result.data(), 0xab, result.size());
    const uint64_t top_points = run.top_points(area);
    EXPECT_EQ(DiskSwappingFFT::inverse_driver(kernel, nullptr, result, destination, start, end, 8, 8, 14, 5, 4, 3,
                                              spectrum_x, far_lead, top_points, area),
              0u);
    const auto* expected = reinterpret_cast<const unsigned char*>(full.data());
    EXPECT_EQ(std::memcmp(result.data() + destination, expected + start, end - start), 0);
    for (uint64_t i = 0; i < destination; i++) ASSERT_EQ(result.data()[i], 0xab) << i;
    for (uint64_t i = destination + (end - start); i < result.size(); i++) ASSERT_EQ(result.data()[i], 0xab) << i;
}

TEST(DiskSwappingProducts, TheInverseReportsTheKernelsCheckValues) {
    // A bound below the coefficients makes the output stage flag them.
    const PrimeSwapKernel kernel(12, 1000);
    const FarProductRun run{kernel, {12, 4, 3, 3, 16384}};
    const auto x = random_words(1024, 13);
    std::vector<uint64_t> buffer;
    const SwapPassArea area = run.area(buffer);
    std::vector<std::unique_ptr<SpyFarArray>> arrays;
    SpyFarArray* source = FarProductRun::stage_operand(arrays, x);
    SpyFarArray spectrum(far_lead + 8 * run.points()), result(far_lead + 8 * run.points());
    run.forward(*source, x.size(), spectrum, area);
    DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, 4, run.points() >> 4, spectrum, far_lead, spectrum, far_lead, area);
    EXPECT_EQ(DiskSwappingFFT::inverse_driver(kernel, nullptr, result, far_lead, 0, 8 * run.points(), 8, 8, 12, 4, 3,
                                              3, spectrum, far_lead, run.top_points(area), area),
              1u);
}

TEST(DiskSwappingProducts, JobsRunBeforeOrAfterTheComputationGiveTheSameProduct) {
    // Each background job run entirely before, or entirely after, the
    // computation it overlaps: a pass whose computation touched the half in
    // flight would compute a wrong product in one of the orders.
    for (bool eager : {true, false}) {
        const PrimeSwapKernel kernel(13);
        OrderedLauncher launcher(eager);
        const FarProductRun run{kernel, {13, 4, 3, 3, 6000}, &launcher};
        const auto x = random_words(1024, 14), y = random_words(2048, 15);
        run.expect_product(x, &y);
        run.expect_product(y, nullptr);
        EXPECT_GT(launcher.dispatched, 100u);
    }
}

}  // namespace
}  // namespace kvp::test
