// Each disk-swapping pass against the kernel applied to the whole array in
// memory, under the real background jobs and under jobs run entirely before
// or after the computation they overlap; the transfers each pass makes, and
// on which thread; failures of background transfers and of the kernel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/exceptions.h"
#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/prime_swap_kernel.h"
#include "transforms/swap/swap_pass_fixture.h"

namespace kvp::test {
namespace {

// Byte offset at which most tests place their data in a far array. It is not zero, so a pass that
// dropped its base offset would read and write the wrong bytes and fail the comparison.
constexpr uint64_t lead = 24;

// The same seed gives the same points on each run. Values are reduced modulo prime64::p, so each
// point is a residue below the modulus.
std::vector<uint64_t> random_points(uint64_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint64_t> points(n);
    for (auto& x : points) x = rng() % prime64::p;
    return points;
}

// Copies straight into the memory behind data() rather than through a transfer method, so that
// setting up an array is not one of the transfers under test. The offset and size are in bytes.
void put(SpyFarArray& far, uint64_t offset, const void* data, uint64_t bytes) {
    std::memcpy(far.data() + offset, data, bytes);
}

// The counterpart of put, with mixed units: the offset is in bytes and the length in 8-byte
// points.
std::vector<uint64_t> take(SpyFarArray& far, uint64_t offset, uint64_t points) {
    std::vector<uint64_t> out(points);
    std::memcpy(out.data(), far.data() + offset, 8 * points);
    return out;
}

// Owns the two ordered launchers. The pointers from all() refer to its members, so the object must
// outlive each pass that is given one of them.
struct Launchers {
    OrderedLauncher eager{true};
    OrderedLauncher deferred{false};
    // The default launcher, then jobs before, then jobs after.
    std::vector<AsyncLauncher*> all() { return {nullptr, &eager, &deferred}; }
};

// The area points into the caller's vector, which must stay alive and keep its size while a pass
// uses the area. A vector already in use is refilled and may move.
SwapPassArea pass_area(std::vector<uint64_t>& buffer, uint64_t bytes, AsyncLauncher* launcher) {
    // The extra word covers a size that is not a multiple of 8: 391 bytes give 391 / 8 + 1 = 49
    // words, or 392 bytes. The area still states the exact size, so the pass has to round down by
    // itself.
    buffer.assign(bytes / 8 + 1, 0);
    SwapPassArea area;
    area.buffer = buffer.data();
    area.bytes = bytes;
    area.tasks = 2;
    area.launcher = launcher;
    return area;
}

// Compares with the thread that evaluates the check. The tests call it from the thread that ran
// the pass, so false means that a background job made the transfer.
bool on_this_thread(const SpyFarArray::Call& call) { return call.thread == std::this_thread::get_id(); }

// ------------------------------------------------------------ column passes

TEST(DiskSwappingPasses, ColumnPassesEqualTheKernelOverTheWholeSubTransform) {
    // 512 points as a matrix of 2^3 = 8 rows and C = 64 columns. A column's points lie 64 points
    // apart, which is why blocks of columns need strided transfers.
    const uint32_t b = 9, l = 3;
    const uint64_t C = uint64_t(1) << (b - l);
    const PrimeSwapKernel kernel(12);
    const std::vector<uint64_t> input = random_points(uint64_t(1) << b, 1);
    std::vector<uint64_t> forward = input, inverse = input;
    // The reference result comes from one call over columns 0 to C - 1 in memory, so the passes
    // are checked for how they split and move the data, not for the arithmetic of the kernel.
    kernel.forward_columns(l, C, forward.data(), b, 0, nullptr, nullptr, 1, nullptr);
    kernel.inverse_columns(l, C, inverse.data(), b, 0, nullptr, nullptr, 1, nullptr);
    Launchers launchers;
    // Two blocks of half the columns; blocks of 3 columns, the last of 1;
    // blocks of one column.
    for (uint64_t bytes : {uint64_t(1) << 20, uint64_t(2 * 8 * 3 * 8 + 7), uint64_t(2 * 8 * 8)}) {
        // The result must not depend on when a job runs. A job that touched the half being
        // computed on could go unnoticed with real threads, but running the jobs wholly before or
        // wholly after the computation exposes it.
        for (AsyncLauncher* launcher : launchers.all()) {
            std::vector<uint64_t> buffer;
            const SwapPassArea area = pass_area(buffer, bytes, launcher);
            SpyFarArray far(lead + 8 * input.size() + 8);
            put(far, lead, input.data(), 8 * input.size());
            DiskSwappingFFT::column_pass_forward(kernel, nullptr, 8, b, l, far, lead, area);
            EXPECT_EQ(take(far, lead, input.size()), forward) << bytes;
            // The forward pass has overwritten the data, so the input is put back. The inverse is
            // thus checked on its own against the kernel, not as a round trip in which two
            // matching errors could cancel.
            put(far, lead, input.data(), 8 * input.size());
            DiskSwappingFFT::column_pass_inverse(kernel, nullptr, 8, b, l, far, lead, area);
            EXPECT_EQ(take(far, lead, input.size()), inverse) << bytes;
        }
    }
}

TEST(DiskSwappingPasses, ColumnPassMovesEachBlockInOneStridedCall) {
    const uint32_t b = 9, l = 3;
    const uint64_t R = 8, C = 64, u = 3;
    const PrimeSwapKernel kernel(12);
    std::vector<uint64_t> buffer;
    // Two halves of 8 rows by 3 columns of 8-byte points: 2 * 8 * 8 * 3 = 384 bytes, which fixes
    // the block width at u = 3.
    const SwapPassArea area = pass_area(buffer, 2 * 8 * R * u, nullptr);
    SpyFarArray far(lead + (8 << b));
    PassLogNode node;
    StatusFrame frame(&node);
    // A real counter takes the place of the nullptr that other tests pass. Its total is the number
    // of columns, so it must reach C even though the last block is short.
    StatusIteration* counter = frame.push_node(node.make_iteration({}, C, 0, 'G'));
    DiskSwappingFFT::column_pass_forward(kernel, counter, 8, b, l, far, lead, area);
    EXPECT_EQ(counter->completed(), C);

    const auto calls = far.calls();
    const uint64_t groups = (C + u - 1) / u;  // 22, the last of 1 column
    // Each block takes one gather and one scatter, 44 calls here. ASSERT stops the test at this
    // point, because the loop below indexes expected with positions in calls.
    ASSERT_EQ(calls.size(), 2 * groups);
    // gather 0, gather 1, then (scatter g - 2, gather g) a job, then the last
    // two scatters.
    std::vector<std::pair<std::string, uint64_t>> expected{{"gather", 0}, {"gather", 1}};
    for (uint64_t g = 2; g < groups; g++) {
        // Block g uses the same half of the buffer as block g - 2, so the finished block must be
        // written out before the new one is read over it.
        expected.push_back({"scatter", g - 2});
        expected.push_back({"gather", g});
    }
    expected.push_back({"scatter", groups - 2});
    expected.push_back({"scatter", groups - 1});
    // A byte pointer, since the offsets of the halves are counted in bytes.
    const auto* half0 = static_cast<const unsigned char*>(area.buffer);
    for (uint64_t i = 0; i < calls.size(); i++) {
        const auto& call = calls[i];
        const uint64_t g = expected[i].second;
        EXPECT_EQ(call.kind, expected[i].first) << i;
        // A block starts at its first column in row 0: block 21 is at lead + 8 * 63.
        EXPECT_EQ(call.offset, lead + 8 * g * u) << i;
        // The size of one row's piece, not of the whole block: 24 bytes for a full block and 8 for
        // block 21, where 64 - 63 leaves one column.
        EXPECT_EQ(call.bytes, 8 * std::min(u, C - g * u)) << i;
        EXPECT_EQ(call.stride, 8 * C) << i;
        EXPECT_EQ(call.count, R) << i;
        // Even blocks use the first half and odd blocks the second, which starts 8 * 8 * 3 = 192
        // bytes in.
        EXPECT_EQ(call.buffer, half0 + (g % 2) * 8 * R * u) << i;
        // Only the first read and the last write are the calling thread's.
        EXPECT_EQ(on_this_thread(call), i == 0 || i + 1 == calls.size()) << i;
    }
    // One kernel call a block, the counter at every column.
    uint64_t columns = 0;
    for (const auto& call : kernel.calls) {
        // Each call must start at the column where the previous one ended. Together with the final
        // sum this shows that no column is skipped or transformed twice.
        EXPECT_EQ(call.j0, columns);
        columns += call.count;
    }
    EXPECT_EQ(columns, C);
}

// ------------------------------------------------------------ block pass

TEST(DiskSwappingPasses, BlockPassEqualsTheKernelOverAllBlocks) {
    const uint32_t S = 4;
    const uint64_t block = 8 << S;
    const PrimeSwapKernel kernel(12);
    Launchers launchers;
    // Block counts that do and do not divide evenly into groups, so that short last groups occur
    // too.
    for (uint64_t it : {4, 7, 9}) {
        // Different seeds keep the operands distinct. With equal ones, a product pass that used
        // one operand twice would still pass.
        const std::vector<uint64_t> x = random_points(it << S, it), y = random_points(it << S, it + 100);
        std::vector<uint64_t> squares = x, products = x;
        kernel.sqr_blocks(S, it, squares.data(), nullptr, nullptr, 1, nullptr);
        kernel.mul_blocks(S, it, products.data(), y.data(), nullptr, nullptr, 1, nullptr);
        // Halves of one block, of two blocks, and as many as allowed.
        for (uint64_t bytes : {4 * block, 8 * block + 100, uint64_t(1) << 20}) {
            // The sizes are easiest to follow for the product, whose half holds both operands: 4
            // blocks of memory make halves of 2 blocks, one from each operand. The spare 100 bytes
            // of the second size are less than a block.
            for (AsyncLauncher* launcher : launchers.all()) {
                std::vector<uint64_t> buffer;
                const SwapPassArea area = pass_area(buffer, bytes, launcher);
                // Source and target keep their data at different offsets, lead and 2 * lead, so a
                // pass that mixed up the two offsets would be caught.
                SpyFarArray source(lead + 8 * x.size()), target(8 * x.size() + 3 * lead);
                put(source, lead, x.data(), 8 * x.size());
                DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, S, it, target, 2 * lead, source, lead, area);
                EXPECT_EQ(take(target, 2 * lead, x.size()), squares) << it << " " << bytes;
                // With a separate target, squaring must leave its source as it was.
                EXPECT_EQ(take(source, lead, x.size()), x);
                // In place.
                DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, S, it, source, lead, source, lead, area);
                // With source and target the same, each group has to be read before its own result
                // is written. The result must equal that of the separate target.
                EXPECT_EQ(take(source, lead, x.size()), squares);

                SpyFarArray first(lead + 8 * x.size()), second(8 * x.size() + 2 * lead);
                put(first, lead, x.data(), 8 * x.size());
                put(second, 2 * lead, y.data(), 8 * y.size());
                DiskSwappingFFT::me_fmul(kernel, nullptr, 8, S, it, first, lead, second, 2 * lead, area);
                // The product replaces the first operand. The second is input alone, which the
                // next two checks confirm by its contents and by the kinds of its calls.
                EXPECT_EQ(take(first, lead, x.size()), products) << it << " " << bytes;
                EXPECT_EQ(take(second, 2 * lead, y.size()), y);
                for (const auto& call : second.calls()) EXPECT_EQ(call.kind, "load");
            }
        }
    }
}

TEST(DiskSwappingPasses, BlockPassMovesEachGroupInOneContiguousCall) {
    const uint32_t S = 3;
    const uint64_t block = 8 << S, it = 7;
    const PrimeSwapKernel kernel(10);
    std::vector<uint64_t> buffer;
    // Two blocks a half: groups of 2, 2, 2 and 1 blocks.
    const SwapPassArea area = pass_area(buffer, 4 * block + 8, nullptr);
    // Source and target are separate arrays, so reads and writes land in separate logs and entry g
    // of each belongs to group g.
    SpyFarArray source(lead + it * block), target(lead + it * block);
    PassLogNode node;
    StatusFrame frame(&node);
    StatusIteration* counter = frame.push_node(node.make_iteration({}, it, 0, 'G'));
    DiskSwappingFFT::me_fsqr(kernel, counter, 8, S, it, target, lead, source, lead, area);
    EXPECT_EQ(counter->completed(), it);
    const auto reads = source.calls(), writes = target.calls();
    ASSERT_EQ(reads.size(), 4u);
    ASSERT_EQ(writes.size(), 4u);
    for (uint64_t g = 0; g < 4; g++) {
        // Groups 0 to 2 move 128 bytes each and group 3 the one block left, 64 bytes: 3 * 128 + 64
        // = 7 * 64.
        const uint64_t bytes = (g < 3 ? 2 : 1) * block;
        EXPECT_EQ(reads[g].kind, "load");
        EXPECT_EQ(reads[g].offset, lead + g * 2 * block);
        EXPECT_EQ(reads[g].bytes, bytes);
        // The caller reads the first group, as there is nothing yet to compute meanwhile, and
        // writes the last, when nothing is left to compute. The transfers between them run in the
        // background.
        EXPECT_EQ(on_this_thread(reads[g]), g == 0);
        EXPECT_EQ(writes[g].kind, "store");
        EXPECT_EQ(writes[g].offset, lead + g * 2 * block);
        EXPECT_EQ(writes[g].bytes, bytes);
        EXPECT_EQ(on_this_thread(writes[g]), g == 3);
        // A group is written from the memory it was read into, so it is squared in place in its
        // half of the buffer.
        EXPECT_EQ(reads[g].buffer, writes[g].buffer);
    }
    std::vector<uint64_t> counts;
    for (const auto& call : kernel.calls) counts.push_back(call.count);
    EXPECT_EQ(counts, (std::vector<uint64_t>{2, 2, 2, 1}));
}

TEST(DiskSwappingPasses, ProductPassReadsBothOperandsOfAGroupInOneJob) {
    const uint32_t S = 3;
    const uint64_t block = 8 << S, it = 8;
    const PrimeSwapKernel kernel(10);
    std::vector<uint64_t> buffer;
    // 65536 bytes would hold both operands whole, at 512 bytes each. The groups checked below are
    // therefore set by the pass's own limit on a half, not by the memory.
    const SwapPassArea area = pass_area(buffer, 1 << 16, nullptr);
    SpyFarArray first(it * block), second(it * block);
    DiskSwappingFFT::me_fmul(kernel, nullptr, 8, S, it, first, 0, second, 0, area);
    // A quarter of the blocks a half: four groups of two.
    const auto ones = first.calls(), twos = second.calls();
    // The second operand is loaded once a group. The first is also the target, so it sees a load
    // and a store a group, eight calls.
    ASSERT_EQ(twos.size(), 4u);
    ASSERT_EQ(ones.size(), 8u);
    for (uint64_t g = 0; g < 4; g++) {
        EXPECT_EQ(twos[g].offset, g * 2 * block);
        EXPECT_EQ(twos[g].bytes, 2 * block);
        EXPECT_EQ(on_this_thread(twos[g]), g == 0);
    }
    // The groups behind these kinds are load 0, load 1, store 0, load 2, store 1, load 3, store 2,
    // store 3.
    const std::vector<std::string> kinds{"load", "load", "store", "load", "store", "load", "store", "store"};
    for (uint64_t i = 0; i < ones.size(); i++) EXPECT_EQ(ones[i].kind, kinds[i]) << i;
    // The read of group g of both operands ran on one thread.
    EXPECT_EQ(ones[1].thread, twos[1].thread);
    // The indices differ because the first operand's log also holds stores: its entry 3 is the
    // load of group 2, after load 0, load 1 and store 0.
    EXPECT_EQ(ones[3].thread, twos[2].thread);
}

// ------------------------------------------------------------ top passes

TEST(DiskSwappingPasses, TopPassesEqualTheKernelOverAllColumns) {
    const uint32_t k = 10, c = 3;
    // R is the number of columns here, 1024 / 8 = 128, each with 2^c = 8 points.
    const uint64_t points = uint64_t(1) << k, R = points >> c;
    const PrimeSwapKernel kernel(k);
    const std::vector<uint32_t> words = random_words(300, 3);  // 600 digits of 1024
    // The 300 words fill digits 0 to 599 and the rest stay zero. The pass gets just the 1200 bytes
    // that exist and has to supply the same zeros itself.
    std::vector<uint16_t> digits(points, 0);
    std::memcpy(digits.data(), words.data(), 4 * words.size());
    std::vector<uint64_t> forward(points);
    kernel.forward_input_columns(c, R, digits.data(), forward.data(), k, 0, nullptr, nullptr, 1, nullptr);
    const std::vector<uint64_t> spectrum = random_points(points, 4);
    // The kernel takes its input through a non-const pointer, so it works on a copy. The spectrum
    // itself must stay intact, as it is put into the far array again for each run.
    std::vector<uint64_t> out(points), scratch = spectrum;
    kernel.inverse_output_columns(c, R, out.data(), scratch.data(), k, 0, nullptr, nullptr, 1, nullptr);
    const auto* out_bytes = reinterpret_cast<const unsigned char*>(out.data());
    Launchers launchers;
    // Halves of half the columns, of 5 columns (the last group short) and
    // of one column.
    for (uint64_t n : {R / 2, uint64_t(5), uint64_t(1)}) {
        for (AsyncLauncher* launcher : launchers.all()) {
            std::vector<uint64_t> buffer;
            // Each point of a half needs 8 bytes for the transform and 2 for its digit. With n = 5
            // that is 2 * 10 * 40 = 800 bytes, and the 9 spare ones are too few for another
            // column.
            const SwapPassArea forward_area = pass_area(buffer, 2 * (8 + 2) * (n << c) + 9, launcher);
            SpyFarArray source(lead + 4 * words.size()), transform(lead + 8 * points);
            put(source, lead, words.data(), 4 * words.size());
            DiskSwappingFFT::top_forward_pass(kernel, nullptr, source, lead, 4 * words.size(), 8, 2, k, c, transform,
                                              lead, forward_area);
            EXPECT_EQ(take(transform, lead, points), forward) << n;

            std::vector<uint64_t> inverse_buffer;
            // The inverse needs 16 bytes a point, 8 for the transform and 8 for the output word.
            const SwapPassArea inverse_area = pass_area(inverse_buffer, 2 * (8 + 8) * (n << c), launcher);
            // Replaces the forward result, so the inverse starts from the same spectrum as the
            // reference.
            put(transform, lead, spectrum.data(), 8 * points);
            // The window runs from byte 5 of word 100 to byte 1 of word 700, so both ends cut
            // through a word. The pass must clip there and put byte 805 of the output at the start
            // of the result.
            const uint64_t start = 8 * 100 + 5, end = 8 * 700 + 1;
            SpyFarArray result(lead + end - start + 8);
            DiskSwappingFFT::top_inverse_pass(kernel, nullptr, result, lead, start, end, 8, 8, k, c, transform, lead,
                                              n << c, inverse_area);
            EXPECT_EQ(std::memcmp(result.data() + lead, out_bytes + start, end - start), 0) << n;
        }
    }
}

TEST(DiskSwappingPasses, TopPassesReadFirstThenWriteInEachJob) {
    const uint32_t k = 8, c = 2;
    const uint64_t R = 64, n = 10;  // groups of 10 columns, the last of 4
    const PrimeSwapKernel kernel(k);
    std::vector<uint64_t> buffer;
    const SwapPassArea area = pass_area(buffer, 2 * (8 + 2) * (n << c), nullptr);
    // The source holds 50 digits, less than one row of 64, so rows 1 to 3 are padding throughout.
    // Group 5 starts at byte 100, exactly the end, and group 6 beyond it, yet both still count as
    // reads below.
    SpyFarArray source(100), transform(8 << k);
    DiskSwappingFFT::top_forward_pass(kernel, nullptr, source, 0, 100, 8, 2, k, c, transform, 0, area);
    const auto reads = source.calls(), writes = transform.calls();
    const uint64_t groups = 7;
    ASSERT_EQ(reads.size(), groups);
    ASSERT_EQ(writes.size(), groups);
    for (uint64_t g = 0; g < groups; g++) {
        // Full groups have 10 columns; group 6 has 64 - 60 = 4.
        const uint64_t m = std::min(n, R - g * n);
        EXPECT_EQ(reads[g].kind, "gather_padded");
        // Source offsets and strides count 2-byte digits, while those of the transform count
        // 8-byte points: group 1 is read at byte 20 and written at byte 80.
        EXPECT_EQ(reads[g].offset, 2 * g * n);
        EXPECT_EQ(reads[g].bytes, 2 * m);
        EXPECT_EQ(reads[g].stride, 2 * R);
        EXPECT_EQ(reads[g].count, 4u);
        EXPECT_EQ(writes[g].kind, "scatter");
        EXPECT_EQ(writes[g].offset, 8 * g * n);
        EXPECT_EQ(writes[g].bytes, 8 * m);
        EXPECT_EQ(writes[g].stride, 8 * R);
        EXPECT_EQ(writes[g].count, 4u);
    }
    // The inverse: gathers of points, scatter_window of words.
    SpyFarArray result(8 << k);
    std::vector<uint64_t> inverse_buffer;
    const SwapPassArea inverse_area = pass_area(inverse_buffer, 2 * (8 + 8) * (n << c), nullptr);
    // Drops the scatters of the forward pass, so that the log holds the inverse's gathers alone
    // and its indices match the groups.
    transform.clear_calls();
    DiskSwappingFFT::top_inverse_pass(kernel, nullptr, result, 0, 0, 8 << k, 8, 8, k, c, transform, 0, n << c,
                                      inverse_area);
    const auto gathers = transform.calls(), windows = result.calls();
    ASSERT_EQ(gathers.size(), groups);
    ASSERT_EQ(windows.size(), groups);
    for (uint64_t g = 0; g < groups; g++) {
        EXPECT_EQ(gathers[g].kind, "gather");
        EXPECT_EQ(windows[g].kind, "scatter_window");
        EXPECT_EQ(windows[g].offset, 8 * g * n);
        EXPECT_EQ(on_this_thread(gathers[g]), g == 0);
        EXPECT_EQ(on_this_thread(windows[g]), g + 1 == groups);
    }
}

// ------------------------------------------------------------ failures

// Every pass kind with a far array whose n-th background write fails.
struct FailingRun {
    std::string name;
    std::function<void(SpyFarArray& far, const SwapPassArea& area)> run;
};

// The lambdas hold the kernel by reference, so it must outlive the returned list. Each pass uses
// one far array as both source and target, which lets a single hook see its reads and writes. The
// data is overwritten on the way, which does not matter here, as the results are not compared.
std::vector<FailingRun> failing_runs(const PrimeSwapKernel& kernel) {
    return {
        {"column", [&](SpyFarArray& far, const SwapPassArea& area) {
             DiskSwappingFFT::column_pass_forward(kernel, nullptr, 8, 9, 3, far, 0, area);
         }},
        {"square", [&](SpyFarArray& far, const SwapPassArea& area) {
             DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, 3, 64, far, 0, far, 0, area);
         }},
        {"product", [&](SpyFarArray& far, const SwapPassArea& area) {
             DiskSwappingFFT::me_fmul(kernel, nullptr, 8, 3, 64, far, 0, far, 0, area);
         }},
        {"top forward", [&](SpyFarArray& far, const SwapPassArea& area) {
             DiskSwappingFFT::top_forward_pass(kernel, nullptr, far, 0, 100, 8, 2, 9, 2, far, 0, area);
         }},
        {"top inverse", [&](SpyFarArray& far, const SwapPassArea& area) {
             DiskSwappingFFT::top_inverse_pass(kernel, nullptr, far, 0, 0, 8 << 9, 8, 8, 9, 2, far, 0, 32, area);
         }},
    };
}

// The remaining kinds, load, gather and gather_padded, are reads.
bool is_write(const std::string& kind) { return kind == "store" || kind == "scatter" || kind == "scatter_window"; }

TEST(DiskSwappingPasses, FailedThirdBackgroundWriteRaisesFromThePassWithNoJobLeft) {
    const PrimeSwapKernel kernel(9);
    for (const FailingRun& failing : failing_runs(kernel)) {
        std::vector<uint64_t> buffer;
        // 1024 bytes keep the groups small enough for at least three background writes in a pass.
        // The column pass, for example, gets halves of 512 bytes, or 8 columns of 8 rows, and so 8
        // groups for its 64 columns.
        const SwapPassArea area = pass_area(buffer, 2 * 16 * 32, nullptr);
        SpyFarArray far(8 << 9);
        const std::thread::id caller = std::this_thread::get_id();
        // Atomic because the hook runs on the thread that makes the transfer, while the test reads
        // the count on its own.
        std::atomic<int> writes{0};
        far.hook = [&](const SpyFarArray::Call& call) {
            // The order of the conditions matters: the count goes up just for background writes,
            // so the caller's transfers and the background reads do not shift which write fails.
            if (call.thread != caller && is_write(call.kind) && ++writes == 3) {
                throw FileIO::FileException(5, "SpyFarArray", "spy", "Transfer failed.");
            }
        };
        try {
            failing.run(far, area);
            ADD_FAILURE() << failing.name << ": nothing raised";
        } catch (const FileIO::FileException& e) {
            // The exception was thrown on a background thread and must reach the caller with its
            // type and message unchanged.
            EXPECT_EQ(e.message, "Transfer failed.") << failing.name;
        }
        EXPECT_EQ(far.active(), 0) << failing.name;
        // No transfer being active does not rule out a job that has yet to start. The count is
        // taken again after a pause, and a late job would raise it.
        const uint64_t seen = far.call_count();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(far.call_count(), seen) << failing.name;
        // Nothing after the failed write: the pass stopped there.
        const auto calls = far.calls();
        // The failed write is itself in the log, as its last entry, so no later read or write was
        // begun by either thread.
        EXPECT_TRUE(is_write(calls.back().kind)) << failing.name;
        EXPECT_NE(calls.back().thread, caller) << failing.name;
        EXPECT_EQ(writes.load(), 3) << failing.name;
    }
}

TEST(DiskSwappingPasses, FailedBackgroundReadRaisesFromThePass) {
    const PrimeSwapKernel kernel(9);
    for (const FailingRun& failing : failing_runs(kernel)) {
        std::vector<uint64_t> buffer;
        const SwapPassArea area = pass_area(buffer, 2 * 16 * 32, nullptr);
        SpyFarArray far(8 << 9);
        const std::thread::id caller = std::this_thread::get_id();
        far.hook = [&](const SpyFarArray::Call& call) {
            // Fails background reads from the first one on. The caller's own read of the first
            // group still succeeds, so the error has to come out of a job.
            if (call.thread != caller && !is_write(call.kind)) {
                throw FileIO::FileException(5, "SpyFarArray", "spy", "Read failed.");
            }
        };
        try {
            failing.run(far, area);
            ADD_FAILURE() << failing.name << ": nothing raised";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Read failed.") << failing.name;
        }
        EXPECT_EQ(far.active(), 0) << failing.name;
    }
}

TEST(DiskSwappingPasses, KernelFailureWaitsForTheJobInFlight) {
    PrimeSwapKernel kernel(9);
    int calls = 0;
    kernel.hook = [&](const std::string&) {
        // Throws on the third kernel call, when earlier groups are already through and the overlap
        // of computation and transfers is under way. The exception type differs from that of a
        // failed transfer, so the two cannot be confused.
        if (++calls == 3) throw InvalidParametersException("kernel", "Failed.");
    };
    for (const FailingRun& failing : failing_runs(kernel)) {
        // The kernel and its hook are shared by the runs, so each pass has to start counting from
        // zero.
        calls = 0;
        std::vector<uint64_t> buffer;
        const SwapPassArea area = pass_area(buffer, 2 * 16 * 32, nullptr);
        SpyFarArray far(8 << 9);
        // Background transfers take their time, so that one is still running
        // when the kernel fails.
        const std::thread::id caller = std::this_thread::get_id();
        far.hook = [&](const SpyFarArray::Call& call) {
            if (call.thread != caller) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        try {
            failing.run(far, area);
            ADD_FAILURE() << failing.name << ": nothing raised";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "Failed.") << failing.name;
        }
        // The job uses the buffer and the far array, both of which end with this loop iteration. A
        // pass that let the exception out before its job had finished would leave that job working
        // on freed memory.
        EXPECT_EQ(far.active(), 0) << failing.name;
        const uint64_t seen = far.call_count();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(far.call_count(), seen) << failing.name;
    }
}

TEST(DiskSwappingPasses, OutOfBoundsTransfersRaiseFromTheFarArray) {
    const PrimeSwapKernel kernel(9);
    std::vector<uint64_t> buffer;
    const SwapPassArea area = pass_area(buffer, 1 << 12, nullptr);
    // One point short of the 4096 bytes that both passes need. The first group still fits: columns
    // 0 to 31 end at 7 * 512 + 256 = 3840 bytes. The error therefore arises in a later transfer,
    // once the pass is running.
    SpyFarArray far((8 << 9) - 8);
    EXPECT_THROW(DiskSwappingFFT::column_pass_forward(kernel, nullptr, 8, 9, 3, far, 0, area),
                 FarMemoryOutOfBoundsException);
    EXPECT_EQ(far.active(), 0);
    EXPECT_THROW(DiskSwappingFFT::me_fsqr(kernel, nullptr, 8, 3, 64, far, 0, far, 0, area),
                 FarMemoryOutOfBoundsException);
    // The failed transfer must not leave another one running, here as in the column pass above.
    EXPECT_EQ(far.active(), 0);
}

}  // namespace
}  // namespace kvp::test
