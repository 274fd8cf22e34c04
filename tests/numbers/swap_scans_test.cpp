// Far-memory scans and test operands against in-memory residues and GMP: the
// residue of a far range through any buffer, operands that do not depend on
// how they were cut, fills and top strips, and the buffer check.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "numbers/numbers_fixture.h"
#include "numbers/residue.h"
#include "numbers/swap_fixture.h"
#include "numbers/swap_scans.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InlineLauncher;
using test::SpiedFarArray;

// Describes the first `bytes` bytes of `buffer` as scan memory; the context keeps only a pointer,
// so the vector must outlive it and must not be resized meanwhile. `bytes` is taken as given: the
// tests pass sizes that are no multiple of a word, and one below a word. The thread pool is
// attached only for more than one task.
template <typename W>
SwapScanContext scan_of(std::vector<W>& buffer, uint64_t bytes, uint64_t tasks, AsyncLauncher* launcher) {
    SwapScanContext context;
    context.buffer = buffer.data();
    context.buffer_bytes = bytes;
    context.tasks = tasks;
    context.parallelizer = tasks > 1 ? &test::threaded_parallelizer() : nullptr;
    context.launcher = launcher;
    return context;
}

template <typename W>
class SwapScans : public testing::Test {};
TYPED_TEST_SUITE(SwapScans, test::WordTypes);

// The 800 bytes hold 100 words of 8 bytes, used as two halves of 50. 3000000 / 50 = 60000 loads,
// the first made by the caller, so 59999 jobs reach the launcher.
TEST(SwapScansLarge, ThreeMillionWordsThroughAn800ByteBufferMatchTheInMemoryResidue) {
    const uint64_t n = 3000000;
    std::vector<uint64_t> words(n);
    fill_random_words(words.data(), n, 12345);
    // Two words longer than the data, which starts at byte 16, so an offset that is dropped or
    // counted in words gives a wrong residue.
    SpiedFarArray a((n + 2) * 8);
    a.put(words, 16);
    std::vector<uint64_t> buffer(100);
    InlineLauncher launcher;
    const SwapScanContext context = scan_of(buffer, 800, 4, &launcher);
    LinearConsoleNode node;
    StatusScope scope(&node);
    StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
    const uint64_t h = swap_scan_words<uint64_t>(iteration, context, 0, a.far(), 16, n);
    // Both sides pass through residue_canonical, so the test asks for equal residues, not for
    // equal raw return values.
    EXPECT_EQ(residue_canonical(h),
              residue_canonical(hash_words_parallel(0, words.data(), n, test::threaded_parallelizer(), 4)));
    // Progress is counted in words, not in bytes or chunks.
    EXPECT_EQ(iteration->completed(), n);
    // Two halves of 50 words: one synchronous load, the rest in the background.
    EXPECT_EQ(launcher.jobs, n / 50 - 1);
}

TYPED_TEST(SwapScans, ModesAndContinuation) {
    using W = TypeParam;
    std::mt19937_64 rng(21);
    const std::vector<W> words = test::random_words<W>(rng, 23456, 3);
    SpiedFarArray a((words.size() + 1) * sizeof(W));
    a.put(words, sizeof(W));
    const uint64_t expected = test::gmp_residue(words.data(), words.size());
    // The sizes below run from a single word, over one that ends 3 bytes into a word, to a buffer
    // larger than the 23456 words scanned.
    std::vector<W> buffer(30000);
    for (uint64_t bytes : {uint64_t(sizeof(W)), uint64_t(7 * sizeof(W) + 3), uint64_t(100 * sizeof(W)),
                           uint64_t(4096 * sizeof(W)), uint64_t(30000 * sizeof(W))}) {
        for (uint64_t tasks : {uint64_t(1), uint64_t(3)}) {
            InlineLauncher launcher;
            const SwapScanContext context = scan_of(buffer, bytes, tasks, tasks > 1 ? nullptr : &launcher);
            EXPECT_EQ(residue_canonical(swap_scan_words<W>(nullptr, context, 0, a.far(), sizeof(W), words.size())),
                      expected)
                << bytes << " " << tasks;
            // The upper part continued over the lower part.
            const uint64_t split = 10001;
            // The scan goes on from the top down: words 10001 to 23455 are hashed first, and their
            // residue is the start value for the 10001 words below. Swapping the two calls would
            // weight the parts wrongly.
            const uint64_t upper = swap_scan_words<W>(nullptr, context, 0, a.far(), (1 + split) * sizeof(W),
                                                      words.size() - split);
            EXPECT_EQ(residue_canonical(swap_scan_words<W>(nullptr, context, upper, a.far(), sizeof(W), split)),
                      expected);
        }
    }
    // 9999 words with a large buffer: one load, no background job.
    InlineLauncher launcher;
    // The spy still holds the loads of the loops above, and the size checks compare its whole
    // record.
    a.clear();
    // 30000 words of buffer make halves of 15000, so 9999 and 10000 words each fit in one half.
    SwapScanContext context = scan_of(buffer, buffer.size() * sizeof(W), 1, &launcher);
    swap_scan_words<W>(nullptr, context, 0, a.far(), sizeof(W), 9999);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{9999 * sizeof(W)}));
    EXPECT_EQ(launcher.jobs, 0u);
    // 10000 words in one half: loaded once, hashed once.
    a.clear();
    swap_scan_words<W>(nullptr, context, 0, a.far(), sizeof(W), 10000);
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{10000 * sizeof(W)}));
    EXPECT_EQ(launcher.jobs, 0u);
    // 10000 words through 100 words of buffer: halves of 50.
    a.clear();
    // The launcher's count is not reset between scans. The two before added no job, so the 199
    // expected below belong to this scan alone: 200 loads less the first.
    context = scan_of(buffer, 100 * sizeof(W), 1, &launcher);
    swap_scan_words<W>(nullptr, context, 0, a.far(), sizeof(W), 10000);
    EXPECT_EQ(a.sizes(false), std::vector<uint64_t>(200, 50 * sizeof(W)));
    EXPECT_EQ(launcher.jobs, 199u);

    // The radix form against the in-memory radix hash; the view's hash.
    const W radix = static_cast<W>(1000000007);
    context = scan_of(buffer, 64 * sizeof(W), 1, nullptr);
    // Both hashes start from 5, which also checks that the start value is carried in. 777 words
    // are no multiple of the 64 in the buffer, so a short chunk is included.
    EXPECT_EQ(residue_canonical(swap_scan_words_radix<W>(nullptr, context, 5, radix, a.far(), sizeof(W), 777)),
              residue_canonical(hash_words_radix(5, radix, words.data(), 777)));
    SwapContext swap;
    swap.buffer = buffer.data();
    swap.memory_bytes = 1000 * sizeof(W);
    // A negative view with exponent -9 must still give the residue of the bare words: the hash
    // leaves out sign and exponent.
    const SwapFloat<W> view{&a.far(), sizeof(W), words.size(), -9, 0, words.size()};
    LinearConsoleNode node;
    EXPECT_EQ(residue_canonical(view.hash(swap, &node)), expected);
    // Every status frame the hash pushed must be popped again when it returns.
    EXPECT_EQ(node.pushed(), 0u);
}

TYPED_TEST(SwapScans, BufferBelowOneWordIsRefusedBeforeAnyTransfer) {
    using W = TypeParam;
    SpiedFarArray a(64 * sizeof(W));
    std::vector<W> buffer(1);
    const SwapScanContext context = scan_of(buffer, sizeof(W) - 1, 1, nullptr);
    // Runs `body` and checks the exception's fields. Sizes are in whole words: sizeof(W) - 1 bytes
    // count as 0 available, with 1 required. Any other exception type leaves the lambda and fails
    // the test.
    const auto expect_refused = [&](auto&& body) {
        try {
            body();
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, 0u);
            EXPECT_EQ(e.required_size, 1u);
        }
    };
    expect_refused([&] { swap_scan_words<W>(nullptr, context, 0, a.far(), 0, 8); });
    expect_refused([&] { swap_generate_words<W>(nullptr, context, a.far(), 0, 8, 1); });
    expect_refused([&] { swap_fill_words<W>(nullptr, context, a.far(), 0, 8, W(3)); });
    // One count covers all three calls, as nothing clears the spy between them.
    EXPECT_EQ(a.count(), 0u);
}

TYPED_TEST(SwapScans, GeneratedOperandsDoNotDependOnHowTheyWereCut) {
    using W = TypeParam;
    const uint64_t n = 54321;
    std::vector<W> reference(n);
    const uint64_t seed = 777;
    const uint64_t r = fill_random_words(reference.data(), n, seed);
    EXPECT_EQ(residue_canonical(r), test::gmp_residue(reference.data(), n));
    std::vector<W> buffer(20000);
    for (uint64_t bytes : {uint64_t(sizeof(W)), uint64_t(99 * sizeof(W)), uint64_t(100 * sizeof(W)),
                           uint64_t(3001 * sizeof(W)), uint64_t(20000 * sizeof(W))}) {
        for (uint64_t tasks : {uint64_t(1), uint64_t(2), uint64_t(7)}) {
            // A new array for each combination: all of them write the same words, so leftovers of
            // an earlier round would hide a store that was missed.
            SpiedFarArray a((n + 3) * sizeof(W));
            InlineLauncher launcher;
            const SwapScanContext context = scan_of(buffer, bytes, tasks, tasks == 2 ? nullptr : &launcher);
            const uint64_t h = swap_generate_words<W>(nullptr, context, a.far(), 3 * sizeof(W), n, seed);
            EXPECT_EQ(a.get<W>(3 * sizeof(W), n), reference) << bytes << " " << tasks;
            EXPECT_EQ(residue_canonical(h), residue_canonical(r)) << bytes << " " << tasks;
            // Hashing what was stored ties the residue returned by the generator to the far words
            // themselves.
            EXPECT_EQ(residue_canonical(swap_scan_words<W>(nullptr, context, 0, a.far(), 3 * sizeof(W), n)),
                      residue_canonical(h));
            // The synchronous form writes over the same range; here only its residue is compared.
            EXPECT_EQ(residue_canonical(swap_generate_words_sync<W>(context, a.far(), 3 * sizeof(W), n, seed)),
                      residue_canonical(h));
        }
    }
    // The parallel in-memory generator, any task count.
    for (uint64_t tasks : {uint64_t(1), uint64_t(2), uint64_t(5), uint64_t(64)}) {
        std::vector<W> words(n);
        const uint64_t h = fill_random_words_parallel<W>(words.data(), n, seed, test::threaded_parallelizer(), tasks);
        EXPECT_EQ(words, reference);
        EXPECT_EQ(residue_canonical(h), residue_canonical(r));
    }
}

TYPED_TEST(SwapScans, FillAndStripTopWords) {
    using W = TypeParam;
    const W v = static_cast<W>(0xABCD);
    SpiedFarArray a(3000 * sizeof(W));
    std::vector<W> buffer(256);
    const SwapScanContext context = scan_of(buffer, 256 * sizeof(W), 3, nullptr);
    // The fill uses the whole buffer for each store: 2000 words through 256 give 7 stores of 256
    // and one of 208.
    swap_fill_words<W>(nullptr, context, a.far(), 5 * sizeof(W), 2000, v);
    EXPECT_EQ(a.get<W>(5 * sizeof(W), 2000), std::vector<W>(2000, v));
    // The five words below the range must still be zero, which catches a fill that starts too low.
    EXPECT_EQ(a.get<W>(0, 5), std::vector<W>(5, 0));
    EXPECT_EQ(a.sizes(true).size(), 8u);

    // Made only of v: 0. A lower word that differs: it and what is below.
    a.clear();
    // The result is the number of words left once the top run equal to `v` is dropped.
    EXPECT_EQ(swap_strip_top_words<W>(nullptr, context, v, a.far(), 5 * sizeof(W), 2000), 0u);
    const W other = 1;
    // Word 300 of the range now differs. Words 301 to 1999 still equal `v` and are dropped, which
    // leaves words 0 to 300, so 301.
    a.far().store(&other, (5 + 300) * sizeof(W), sizeof(W));
    EXPECT_EQ(swap_strip_top_words<W>(nullptr, context, v, a.far(), 5 * sizeof(W), 2000), 301u);
    // A top word other than v: n after one read.
    a.clear();
    EXPECT_EQ(swap_strip_top_words<W>(nullptr, context, W(0), a.far(), 5 * sizeof(W), 2000), 2000u);
    // A single load of one word shows that the top word is tested by itself before any larger
    // chunk is read.
    EXPECT_EQ(a.sizes(false), (std::vector<uint64_t>{sizeof(W)}));
}

}  // namespace
}  // namespace kvp
