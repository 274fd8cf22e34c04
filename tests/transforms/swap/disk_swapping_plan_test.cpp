// Buffer sizing, the level plan of the disk-swapping FFT, the errors raised
// before anything moves, and the progress the recursion shows.
#include <gtest/gtest.h>

#include <cstring>

#include "core/exceptions.h"
#include "transforms/swap/swap_product_fixture.h"

namespace kvp::test {
namespace {

using namespace DiskSwappingFFT;

// The arguments are the exponent of a row, the exponent of the cap, the bytes available and the
// bytes of one point. The result is a whole number of rows, and when not even one row is possible
// the function throws instead of returning 0.
TEST(DiskSwappingPlan, BufferPointsAreWholeRowsWithinHalfTheSubTransform) {
    // 1000 / 16 = 62 points, rounded down to 8s.
    EXPECT_EQ(get_buffer_L(3, 10, 1000, 16), 56u);
    // Capped at 2^max_exp.
    EXPECT_EQ(get_buffer_L(2, 5, 1 << 20, 16), 32u);
    // Both exponents are 0, so the cap is a single point although 100 one-byte points would fit.
    EXPECT_EQ(get_buffer_L(0, 0, 100, 1), 1u);
    // 127 / 16 = 7 points, one short of a row of 2^3, so rounding down leaves nothing; 128 bytes
    // would do.
    expect_buffer_too_small([] { get_buffer_L(3, 10, 127, 16); }, "DiskSwappingFFT::get_buffer_L", 0, 1);
    // Memory is ample here, but the cap of 2^3 = 8 points is below a single row of 2^4, which
    // raises the same error as a short buffer.
    expect_buffer_too_small([] { get_buffer_L(4, 3, 1 << 20, 16); }, "DiskSwappingFFT::get_buffer_L", 0, 1);
}

// The result is the largest k with 2^k * unit strictly below the bytes, or 0 if there is none, cut
// to the second argument. A result under the first argument throws.
TEST(DiskSwappingPlan, TopInverseBufferExponent) {
    // 2 * unit >= bytes gives 0.
    EXPECT_EQ(get_buffer_k(0, 30, 64, 32), 0u);
    // Less than one whole unit still gives 0 and not an error, because the least exponent asked
    // for is 0.
    EXPECT_EQ(get_buffer_k(0, 30, 10, 32), 0u);
    // 2^3 * unit < bytes <= 2^4 * unit.
    EXPECT_EQ(get_buffer_k(0, 30, 8 * 32 + 1, 32), 3u);
    // The upper end belongs to the range: 512 bytes are not more than 2^4 * 32, so the exponent
    // reaches 4 only from 513 bytes.
    EXPECT_EQ(get_buffer_k(0, 30, 16 * 32, 32), 3u);
    // The same bytes as two checks above, with the exponent 3 cut to the maximum of 2.
    EXPECT_EQ(get_buffer_k(0, 2, 8 * 32 + 1, 32), 2u);
    // Huge buffers do not wrap the doubling.
    EXPECT_EQ(get_buffer_k(0, 200, ~uint64_t(0), 1), 63u);
    // The error carries the exponent found and the least one accepted: 64 bytes give 0 where 2 is
    // needed.
    expect_buffer_too_small([] { get_buffer_k(2, 30, 64, 32); }, "DiskSwappingFFT::get_buffer_k", 0, 2);
    expect_buffer_too_small([] { get_buffer_k(4, 30, 8 * 32 + 1, 32); }, "DiskSwappingFFT::get_buffer_k", 3, 4);
}

// The levels to do are the first argument less the second. The number of passes is that over the
// cap, rounded up, and the result is the levels over the passes, rounded down, so smaller passes
// come first. For 7 levels and a cap of 3: 3 passes, 7 / 3 = 2.
TEST(DiskSwappingPlan, LevelsAreSpreadEvenlyOverTheFewestPasses) {
    EXPECT_EQ(pass_levels(17, 10, 3), 2u);  // 7 = 2 + 2 + 3
    EXPECT_EQ(pass_levels(15, 10, 3), 2u);  // 5 = 2 + 3
    EXPECT_EQ(pass_levels(13, 10, 3), 3u);
    EXPECT_EQ(pass_levels(12, 10, 3), 2u);
    EXPECT_EQ(pass_levels(26, 10, 8), 8u);  // 16 = 8 + 8
    // Filling each pass to the cap would go 8 + 8 and strand one level, which no pass accepts;
    // spreading gives 17 / 3 = 5, then 12 / 2 = 6 twice.
    EXPECT_EQ(pass_levels(27, 10, 8), 5u);  // 17 = 5 + 6 + 6
    // A cap below 2 plans as 2 does.
    EXPECT_EQ(pass_levels(14, 10, 1), 2u);
    EXPECT_EQ(pass_levels(14, 10, 0), 2u);
    const char* function = "DiskSwappingFFT::pass_levels()";
    const char* message = "One level is left above the block levels.";
    expect_invalid_parameters([] { pass_levels(11, 10, 3); }, function, message);
    expect_invalid_parameters([] { pass_levels(10, 10, 3); }, function, message);
    // The sub-transform is smaller than a block. In unsigned arithmetic 4 - 10 would wrap to a
    // huge level count, so this has to be refused like the cases above.
    expect_invalid_parameters([] { pass_levels(4, 10, 3); }, function, message);
}

// The pass levels in the order of the sub-transform sizes they ran at first.
std::vector<uint32_t> levels_by_size(const PrimeSwapKernel& kernel, const std::string& op) {
    // The two vectors run in parallel, with sizes serving as the set already seen. A pass makes
    // several kernel calls, one for each group of columns, and only the first call at a size is
    // recorded.
    std::vector<uint32_t> sizes, levels;
    for (const auto& call : kernel.calls) {
        if (call.op != op || std::find(sizes.begin(), sizes.end(), call.b) != sizes.end()) continue;
        sizes.push_back(call.b);
        levels.push_back(call.levels);
    }
    return levels;
}

TEST(DiskSwappingPlan, SevenLevelsInPassesOfAtMostThree) {
    const uint32_t b = 10, S = 3;
    const PrimeSwapKernel kernel(b);
    std::vector<uint64_t> buffer(1 << 12);
    SwapPassArea area;
    area.buffer = buffer.data();
    area.bytes = 8 * buffer.size();
    SpyFarArray far(8 << b);
    // Sizes go 10, 8, 6 and end at the blocks of 2^3. The inverse below meets them from the
    // smallest up, so its levels come out reversed.
    recurse_forward(kernel, nullptr, 8, b, S, 3, far, 0, area);
    EXPECT_EQ(levels_by_size(kernel, "forward"), (std::vector<uint32_t>{2, 2, 3}));
    // Dropping the forward calls also makes the column sum at the end count the inverse alone.
    kernel.calls.clear();
    recurse_inverse(kernel, nullptr, 8, b, S, 3, far, 0, area);
    EXPECT_EQ(levels_by_size(kernel, "inverse"), (std::vector<uint32_t>{3, 2, 2}));
    // Every pass covers its sub-transforms whole: 2^(b - l) columns each.
    uint64_t columns = 0;
    for (const auto& call : kernel.calls) columns += call.count;
    // One transform of 2^10 gives 256 columns, 4 of 2^8 give 64 each and 16 of 2^6 give 8 each:
    // 256 + 256 + 128 = 640.
    EXPECT_EQ(columns, (uint64_t(1) << 8) + 4 * (uint64_t(1) << 6) + 16 * (uint64_t(1) << 3));
}

TEST(DiskSwappingPlan, SplitShowsEachSubTransformInTurn) {
    // The 2 levels above the blocks go in one pass, so each of the 4 sub-transforms shows a total
    // of 2^(8 - 2) = 64 columns.
    const uint32_t b = 8, S = 6;
    const PrimeSwapKernel kernel(10);
    std::vector<uint64_t> buffer(1 << 12);
    SwapPassArea area;
    area.buffer = buffer.data();
    area.bytes = 8 * buffer.size();
    SpyFarArray far(4 * (8 << b));
    for (bool forward : {true, false}) {
        PassLogNode node;
        if (forward) {
            split_forward(kernel, &node, 8, b, S, 3, 4, far, 0, area);
        } else {
            split_inverse(kernel, &node, 8, b, S, 3, 4, far, 0, area);
        }
        std::vector<std::string> expected;
        for (int i = 0; i < 4; i++) {
            expected.push_back("text:(" + std::to_string(i) + " / 4):Y");
            expected.push_back("iteration: :64:G");
            expected.push_back("done:64");
            expected.push_back("pop");
        }
        EXPECT_EQ(node.log, expected);
    }
    // Nothing to do at or below S: no call, nothing shown.
    PassLogNode node;
    // The transfers of the loop above must be forgotten, or the count of 0 at the end could not
    // hold.
    far.clear_calls();
    split_forward(kernel, &node, 8, S, S, 3, 4, far, 0, area);
    split_inverse(kernel, &node, 8, S - 1, S, 3, 4, far, 0, area);
    EXPECT_TRUE(node.log.empty());
    EXPECT_EQ(far.call_count(), 0u);
}

TEST(DiskSwappingPlan, DriversShowTheTopPassOverItsColumns) {
    const PrimeSwapKernel kernel(10);
    // The plan is 10 levels in all, blocks of 2^6, a top pass of 2 levels and at most 4 levels a
    // column pass. The top pass thus has 2^8 columns and leaves 4 rows of 2^8 points.
    const FarProductRun run{kernel, {10, 6, 2, 4, 1 << 14}};
    PassLogNode node;
    FarProductRun shown = run;
    shown.node = &node;
    const auto x = random_words(64, 1);
    std::vector<uint64_t> buffer;
    const SwapPassArea area = run.area(buffer);
    std::vector<std::unique_ptr<SpyFarArray>> arrays;
    SpyFarArray* source = FarProductRun::stage_operand(arrays, x);
    SpyFarArray spectrum(far_lead + (8 << 10));
    shown.forward(*source, x.size(), spectrum, area);
    // The top pass over 256 columns, then four rows of one pass of 2 levels.
    std::vector<std::string> expected{"iteration::256:G", "done:256"};
    for (int i = 0; i < 4; i++) {
        expected.push_back("text:(" + std::to_string(i) + " / 4):Y");
        expected.push_back("iteration: :64:G");
        expected.push_back("done:64");
        expected.push_back("pop");
    }
    EXPECT_EQ(node.log, expected);
}

// A far array that must never be touched.
struct UntouchedArrays {
    SpyFarArray source{1 << 16}, spectrum{1 << 16}, result{1 << 16};
    // Counts of transfers are checked, not contents, so even a read that changes nothing would
    // show.
    void expect_untouched() {
        EXPECT_EQ(source.call_count(), 0u);
        EXPECT_EQ(spectrum.call_count(), 0u);
        EXPECT_EQ(result.call_count(), 0u);
    }
};

TEST(DiskSwappingPlan, PlanLeavingOneLevelIsRejectedBeforeAnyTransfer) {
    const PrimeSwapKernel kernel(12);
    std::vector<uint64_t> buffer(1 << 12);
    SwapPassArea area;
    area.buffer = buffer.data();
    area.bytes = 8 * buffer.size();
    const char* function = "DiskSwappingFFT::pass_levels()";
    const char* message = "One level is left above the block levels.";
    UntouchedArrays far;
    // b - S = 1 at once: L = 12, top 3, S = 8.
    expect_invalid_parameters(
        [&] { forward_driver(kernel, nullptr, far.source, 0, 64, 8, 2, 12, 8, 3, 4, far.spectrum, 0, area); },
        function, message);
    expect_invalid_parameters(
        [&] {
            inverse_driver(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 12, 8, 3, 4, far.spectrum, 0, 64, area);
        },
        function, message);
    // L - S = 7 odd with S < 6: passes of at most 2 levels leave one level
    // after 2 + 2 from b = 10.
    expect_invalid_parameters(
        [&] { forward_driver(kernel, nullptr, far.source, 0, 64, 8, 2, 12, 5, 2, 2, far.spectrum, 0, area); },
        function, message);
    expect_invalid_parameters(
        [&] {
            inverse_driver(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 12, 5, 2, 2, far.spectrum, 0, 64, area);
        },
        function, message);
    // The second plan breaks only at its third step, from 6 levels to blocks of 5; the first step
    // alone looks fine. The drivers must therefore walk the whole chain of passes before the first
    // transfer.
    far.expect_untouched();
}

TEST(DiskSwappingPlan, OddLevelsAboveSmallBlocksWorkWhenNoStepLeavesOne) {
    // L - S = 7, S = 5: with passes of up to 3 levels, b = 10 goes 2 + 3.
    const PrimeSwapKernel kernel(12);
    // These are the levels refused in the test above, made workable by raising the limit from 2 to
    // 3.
    const FarProductRun run{kernel, {12, 5, 2, 3, 1 << 13}};
    const auto x = random_words(512, 2), y = random_words(500, 3);
    run.expect_product(x, &y);
    EXPECT_EQ(levels_by_size(kernel, "forward"), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(levels_by_size(kernel, "inverse"), (std::vector<uint32_t>{3, 2}));
}

TEST(DiskSwappingPlan, SmallBuffersAndBadCountsAreRejectedBeforeAnyTransfer) {
    const PrimeSwapKernel kernel(12);
    std::vector<uint64_t> buffer(1 << 12);
    SwapPassArea area;
    // The memory stays at 32 KiB throughout; the cases change only the size declared in
    // area.bytes.
    area.buffer = buffer.data();
    UntouchedArrays far;
    // A column pass of 4 levels needs two blocks of one column: 2 * 8 * 16.
    area.bytes = 2 * 8 * 16 - 1;
    expect_buffer_too_small(
        [&] { forward_driver(kernel, nullptr, far.source, 0, 64, 8, 2, 12, 4, 4, 4, far.spectrum, 0, area); },
        "DiskSwappingFFT::get_buffer_L", 0, 1);
    expect_buffer_too_small(
        [&] {
            inverse_driver(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 12, 4, 4, 4, far.spectrum, 0, 16, area);
        },
        "DiskSwappingFFT::get_buffer_L", 0, 1);
    expect_buffer_too_small([&] { column_pass_forward(kernel, nullptr, 8, 8, 4, far.spectrum, 0, area); },
                            "DiskSwappingFFT::get_buffer_L", 0, 1);
    // The full buffer is declared again, so what follows is refused for its counts and not for its
    // size.
    area.bytes = 1 << 15;
    // No levels at all, the whole sub-transform, and more than it has: a pass must leave at least
    // one level below it.
    for (uint32_t l : {0u, 8u, 9u}) {
        expect_invalid_parameters([&] { column_pass_forward(kernel, nullptr, 8, 8, l, far.spectrum, 0, area); },
                                  "DiskSwappingFFT::column_pass_forward()",
                                  "The pass levels must be below the sub-transform levels.");
        expect_invalid_parameters([&] { column_pass_inverse(kernel, nullptr, 8, 8, l, far.spectrum, 0, area); },
                                  "DiskSwappingFFT::column_pass_inverse()",
                                  "The pass levels must be below the sub-transform levels.");
    }
    expect_invalid_parameters(
        [&] { forward_driver(kernel, nullptr, far.source, 0, 64, 8, 2, 12, 4, 12, 4, far.spectrum, 0, area); },
        "DiskSwappingFFT::forward_driver()", "The row levels must be below the transform levels.");
    // The top forward pass: two halves of one column of 16 rows, 10 bytes a
    // point.
    area.bytes = 2 * 10 * 16 - 1;
    expect_buffer_too_small(
        [&] { top_forward_pass(kernel, nullptr, far.source, 0, 64, 8, 2, 12, 4, far.spectrum, 0, area); },
        "DiskSwappingFFT::get_buffer_L", 0, 1);
    // The top inverse pass's points: not a multiple of the rows, none, more
    // than half the transform, more than the buffer holds.
    area.bytes = 1 << 15;
    const char* top = "DiskSwappingFFT::top_inverse_pass()";
    const char* points_message = "The buffer points must be a multiple of the rows up to half the transform.";
    // With 2^4 rows and 2^12 points, 24 is no multiple of 16 and 4096 is above the half, 2048.
    for (uint64_t points : {uint64_t(0), uint64_t(24), uint64_t(4096)}) {
        expect_invalid_parameters(
            [&] {
                top_inverse_pass(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 12, 4, far.spectrum, 0, points, area);
            },
            top, points_message);
    }
    // 1040 = 65 * 16 passes the count check. Each point takes 8 + 8 bytes in both halves, which
    // makes 33280 bytes against 32768; 1024 points would just fit.
    expect_buffer_too_small(
        [&] { top_inverse_pass(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 12, 4, far.spectrum, 0, 1040, area); },
        top, 1 << 15, 2 * 16 * 1040);
    // 16 points are also above half of 2^4, so this holds the level check to coming before the
    // points check.
    expect_invalid_parameters(
        [&] { top_inverse_pass(kernel, nullptr, far.result, 0, 0, 64, 8, 8, 4, 4, far.spectrum, 0, 16, area); }, top,
        "The row levels must be below the transform levels.");
    // The block pass: fewer than 4 blocks, or halves of no whole block.
    for (uint64_t it : {0, 1, 3}) {
        expect_invalid_parameters(
            [&] { me_fsqr(kernel, nullptr, 8, 4, it, far.spectrum, 0, far.spectrum, 0, area); },
            "DiskSwappingFFT::me_fsqr()", "Insufficient Iterations (it < 4)");
        expect_invalid_parameters([&] { me_fmul(kernel, nullptr, 8, 4, it, far.spectrum, 0, far.result, 0, area); },
                                  "DiskSwappingFFT::me_fmul()", "Insufficient Iterations (it < 4)");
    }
    // A square needs one block of 16 points in each half, 256 bytes.
    area.bytes = 2 * 8 * 16 - 1;
    expect_buffer_too_small([&] { me_fsqr(kernel, nullptr, 8, 4, 8, far.spectrum, 0, far.spectrum, 0, area); },
                            "DiskSwappingFFT::me_fsqr()", 0, 1);
    // A product needs a block of both operands in each half, twice as much as a square.
    area.bytes = 4 * 8 * 16 - 1;
    expect_buffer_too_small([&] { me_fmul(kernel, nullptr, 8, 4, 8, far.spectrum, 0, far.result, 0, area); },
                            "DiskSwappingFFT::me_fmul()", 0, 1);
    far.expect_untouched();
    // The refusals must come before any computation too, not just before the transfers.
    EXPECT_TRUE(kernel.calls.empty());
}

}  // namespace
}  // namespace kvp::test
