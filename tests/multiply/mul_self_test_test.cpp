/*
 * Exercises the self-test that squares an operand inside a caller's memory block, together with
 * the functions that size it and fit it to a limit. A probe algorithm forwards the work to
 * basecase/Karatsuba, records what the self-test passed to it and, on request, spoils the product
 * or throws. Tests compare these records with the layout implied by self_test_memory and
 * fit_self_test, and compare the captured console text with the expected messages. The typed tests
 * run for each word type of the suite.
 */
#include "multiply/mul_self_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console_capture.h"
#include "core/console.h"
#include "core/raise.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/mul_algorithm.h"
#include "multiply/reference_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "support/guarded_block.h"
#include "support/word_types.h"

namespace kvp::test {
namespace {

// What the probe does to a product.
enum class Fault { none, wrong_word, library_exception, other_exception };

// Basecase/Karatsuba behind the test's back, with a record of every call
// and a fault on request. Every product it returns is checked against GMP.
template <typename W>
class ProbeAlgorithm final : public MulAlgorithm<W> {
public:
    // The default max_bits equals that of basecase/Karatsuba; a smaller value bounds the length
    // search instead of memory.
    explicit ProbeAlgorithm(Fault fault = Fault::none, uint64_t max_bits = 65536)
        : MulAlgorithm<W>(max_bits, "PRB", "Probe", nullptr, nullptr), fault_(fault) {}

    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override {
        return bkt().memory_sizes(spectrum_bytes, work_bytes, length, tasks);
    }
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override {
        return bkt().build(buffer, length, tasks);
    }
    void sqr(const ComputeContext& ctx, W* out, const W* in, uint64_t n) const override { bkt().sqr(ctx, out, in, n); }
    // Records first and fails afterwards, so a call that throws is still counted. The pointers and
    // sizes describe the latest call only, while `lengths` keeps one entry per call.
    void mul(const ComputeContext& ctx, W* out, const W* a, uint64_t na, const W* b, uint64_t nb) const override {
        calls++;
        lengths.push_back(na);
        // Stays false once any call has had differing operands.
        same_operands = same_operands && a == b && na == nb;
        scratch = ctx.scratch;
        scratch_bytes = ctx.scratch_bytes;
        out_start = out;
        operand_start = a;
        tasks = ctx.tasks;
        has_parallelizer = ctx.parallelizer != nullptr;
        has_tables = ctx.tables != nullptr;
        if (fault_ == Fault::library_exception) throw_invalid_parameters("ProbeAlgorithm::mul()", "Refused.");
        if (fault_ == Fault::other_exception) throw std::runtime_error("not a library failure");
        bkt().mul(ctx, out, a, na, b, nb);
        EXPECT_EQ(std::vector<W>(out, out + na + nb), gmp_product_window(a, na, b, nb, 0, na + nb));
        // Flipped after the GMP check, so the true product has been verified and only the
        // self-test can notice the damage. Index na / 2 lies inside the product for every length,
        // down to word 0 for na = 1.
        if (fault_ == Fault::wrong_word) out[na / 2] ^= 1;
    }
    void sqr_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* in,
                       uint64_t n) const override {
        bkt().sqr_truncated(ctx, out, s, e, in, n);
    }
    void mul_truncated(const ComputeContext& ctx, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                       const W* b, uint64_t nb) const override {
        bkt().mul_truncated(ctx, out, s, e, a, na, b, nb);
    }

    // Mutable because the operations that fill these are const. The recorded pointers are for
    // comparing addresses and must not be read once the block is gone.
    mutable uint64_t calls = 0;
    mutable std::vector<uint64_t> lengths;
    mutable bool same_operands = true;
    mutable void* scratch = nullptr;
    mutable uint64_t scratch_bytes = 0;
    mutable const W* out_start = nullptr;
    mutable const W* operand_start = nullptr;
    mutable uint64_t tasks = 0;
    mutable bool has_parallelizer = false;
    mutable bool has_tables = false;

private:
    static const BasecaseKaratsuba<W>& bkt() { return bkt_algorithm<W>(); }
    Fault fault_;
};

// A 64-byte aligned block of `bytes` bytes.
class Block : public test::GuardedBlock {
public:
    explicit Block(uint64_t bytes) : GuardedBlock(bytes, 0xcd) {}
};

// Text in a colour, as the console writes it with colours on.
std::string colored(char color, const std::string& text) {
    return std::string(Console::color_sequence(color)) + text;
}

// The two-part message, in the colours of the console.
std::string insufficient_memory_text() {
    // The closing part has no text: it only switches the colour back after the red message.
    return "PRB Test: " + colored('R', "Insufficient memory to run this test.\n") + colored('w', "");
}

KVP_WORD_TYPED_SUITE(MulSelfTest);

// The probe's self-test in a block of 64 KiB with `seconds` to run, its
// console text caught in colour into `output`.
template <typename W>
SelfTestResult self_test_in_64k(ProbeAlgorithm<W>& probe, double seconds, std::string& output) {
    const uint64_t limit = 64 * 1024;
    Block block(limit);
    ConsoleCapture capture("", true);
    const SelfTestResult result = mul_algorithm_self_test(probe, block.data(), limit, seconds);
    // Reached only when the self-test returns. If an exception passes through, `output` stays as
    // it was and the capture ends during unwinding.
    output = capture.output();
    return result;
}

TYPED_TEST(MulSelfTest, MemoryFiguresAreWholeLinesAndGrowWithLengthAndTasks) {
    using W = TypeParam;
    const auto& bkt = bkt_algorithm<W>();
    uint64_t previous = 0;
    for (uint64_t n : {1, 2, 15, 16, 100, 511, 1024}) {
        const SelfTestMemory one = self_test_memory(bkt, n, 1);
        const SelfTestMemory four = self_test_memory(bkt, n, 4);
        // Runs for several tasks lie one after another, so each must fill whole 64-byte lines to
        // keep the next one aligned.
        EXPECT_EQ(one.per_run % 64, 0u) << n;
        EXPECT_EQ(one.total % 64, 0u) << n;
        uint64_t spectrum = 0, work = 0;
        const uint64_t scratch = bkt.memory_sizes(spectrum, work, n, 1);
        EXPECT_GE(one.per_run, sizeof(W) * n + scratch) << n;
        // Together with the line above this pins per_run to the sum rounded up to 64. For n = 100
        // words of 64 bits the product takes 800 bytes, which become 832 when the scratch is
        // itself a multiple of 64.
        EXPECT_LT(one.per_run, sizeof(W) * n + scratch + 64) << n;
        // No tables for basecase/Karatsuba: operand plus the runs.
        EXPECT_GE(one.total, sizeof(W) * n / 2 + one.per_run) << n;
        // The operand has half the words of the product and is counted once for all four tasks;
        // only the runs multiply.
        EXPECT_GE(four.total, sizeof(W) * n / 2 + 4 * four.per_run) << n;
        // Equality is allowed, since neighbouring lengths can round to the same lines. A total
        // that fell with length would leave "largest length that fits" without a clear meaning.
        EXPECT_GE(one.total, previous) << n;
        previous = one.total;
    }
}

TYPED_TEST(MulSelfTest, TooLittleMemoryPrintsTheTagAndRunsNothing) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe;
    const uint64_t smallest = self_test_memory(probe, 1, 1).total;
    // The last limit is one byte short of what a one-word product needs, the closest possible
    // miss.
    for (uint64_t limit : {uint64_t(0), uint64_t(64), smallest - 1}) {
        ConsoleCapture capture("", true);
        EXPECT_EQ(fit_self_test(probe, limit, 1), 0u) << limit;
        EXPECT_EQ(capture.take(), insufficient_memory_text()) << limit;
        // Smaller than some of the limits passed with it, which is fine only because a test that
        // is not run leaves the block alone.
        Block block(64);
        EXPECT_EQ(mul_algorithm_self_test(probe, block.data(), limit, 0.0), SelfTestResult::not_run) << limit;
        EXPECT_EQ(capture.take(), insufficient_memory_text()) << limit;
    }
    EXPECT_EQ(probe.calls, 0u);
}

TYPED_TEST(MulSelfTest, FitIsTheLargestLengthWithinTheLimit) {
    using W = TypeParam;
    const auto& bkt = bkt_algorithm<W>();
    for (uint64_t n : {1, 7, 40, 333, 900}) {
        // Totals are multiples of 64, so 32 spare bytes never admit a bigger total; they only put
        // the limit between two possible totals.
        const uint64_t limit = self_test_memory(bkt, n, 1).total + 32;
        ConsoleCapture capture("", true);
        const uint64_t fit = fit_self_test(bkt, limit, 1);
        EXPECT_EQ(capture.output(), "");
        // The fit may exceed n, because longer products can round to the same total.
        EXPECT_GE(fit, n);
        EXPECT_LE(self_test_memory(bkt, fit, 1).total, limit) << n;
        EXPECT_GT(self_test_memory(bkt, fit + 1, 1).total, limit) << n;
    }
}

TEST(MulSelfTestBounds, BasecaseKaratsubaSearchStopsAtItsLargestProduct) {
    // max_bits 65,536: lengths below 1,025 (64-bit) or 2,049 (32-bit) words.
    const uint64_t plenty = uint64_t(1) << 40;
    // With 2^40 bytes memory is no obstacle, so max_bits decides: 65,536 / 64 = 1024 words here
    // and 65,536 / 32 = 2048 below.
    EXPECT_EQ(fit_self_test(bkt_algorithm<uint64_t>(), plenty, 1), 1024u);
    EXPECT_EQ(fit_self_test(bkt_algorithm<uint32_t>(), plenty, 1), 2048u);
    EXPECT_EQ(fit_self_test(bkt_algorithm<uint64_t>(), plenty, 8), 1024u);

    // A small largest product bounds the search the same way.
    ProbeAlgorithm<uint64_t> small(Fault::none, 640);
    // 640 / 64 = 10 words.
    EXPECT_EQ(fit_self_test(small, plenty, 1), 10u);
}

TYPED_TEST(MulSelfTest, DurationZeroRunsOneCheckedSquareInTheBlock) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe;
    const uint64_t limit = 96 * 1024;
    Block block(limit);
    ConsoleCapture capture("", true);
    // A duration of zero still gives one full run, so the time limit cannot turn the test into one
    // that checks nothing.
    EXPECT_EQ(mul_algorithm_self_test(probe, block.data(), limit, 0.0), SelfTestResult::passed);
    EXPECT_EQ(capture.output(), "");
    EXPECT_EQ(probe.calls, 1u);
    EXPECT_TRUE(probe.same_operands);

    const uint64_t n = fit_self_test(probe, limit, 1);
    const uint64_t unit = 64 / sizeof(W);
    const uint64_t o = probe.lengths.at(0);
    // Half the product length, rounded down to whole 64-byte lines: with 8-byte words, n = 1000
    // gives 500 / 8 * 8 = 496.
    EXPECT_EQ(o, n / 2 / unit * unit);
    EXPECT_GT(o, 0u);

    // Operand, product and scratch all lie inside the block; one task on the
    // sequential parallelizer with the tables of the test.
    const unsigned char* begin = block.data();
    // The end comes from the computed total rather than from `limit`, a tighter bound than the
    // guards of the block give.
    const unsigned char* end = begin + self_test_memory(probe, n, 1).total;
    EXPECT_GE(reinterpret_cast<const unsigned char*>(probe.operand_start), begin);
    // The product follows the operand without a gap; as o fills whole lines, it starts on a line
    // whenever the operand does.
    EXPECT_EQ(probe.out_start, probe.operand_start + o);
    const auto* scratch = static_cast<const unsigned char*>(probe.scratch);
    EXPECT_GE(scratch, reinterpret_cast<const unsigned char*>(probe.out_start + 2 * o));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(scratch) % 64, 0u);
    EXPECT_LE(scratch + probe.scratch_bytes, end);
    uint64_t spectrum = 0, work = 0;
    // The need is that of the product actually run, 2 * o words, which rounding can make shorter
    // than n.
    EXPECT_GE(probe.scratch_bytes, probe.memory_sizes(spectrum, work, 2 * o, 1));
    EXPECT_EQ(probe.tasks, 1u);
    EXPECT_TRUE(probe.has_parallelizer);
    EXPECT_TRUE(probe.has_tables);
    EXPECT_TRUE(block.guards_intact());
}

TYPED_TEST(MulSelfTest, RealBasecaseKaratsubaPassesAtItsLargestSize) {
    using W = TypeParam;
    const auto& bkt = bkt_algorithm<W>();
    // 4096 words is beyond the largest product for either word size, so the length search ends at
    // max_bits and not at this limit.
    const uint64_t limit = self_test_memory(bkt, 4096, 1).total;
    Block block(limit);
    ConsoleCapture capture("", true);
    EXPECT_EQ(mul_algorithm_self_test(bkt, block.data(), limit, 0.0), SelfTestResult::passed);
    EXPECT_EQ(capture.output(), "");
    EXPECT_TRUE(block.guards_intact());
}

TYPED_TEST(MulSelfTest, WrongWordIsAChecksumMismatch) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe(Fault::wrong_word);
    std::string output;
    // With a million seconds allowed, only stopping at the first failure lets this test end; the
    // single call checked below confirms it.
    EXPECT_EQ(self_test_in_64k(probe, 1e6, output), SelfTestResult::failed);
    EXPECT_EQ(output, "\n" + colored('R', "Checksum Mismatch\n") + colored('w', "\n"));
    EXPECT_EQ(probe.calls, 1u);
}

TYPED_TEST(MulSelfTest, LibraryExceptionIsPrintedAndFails) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe(Fault::library_exception);
    std::string output;
    EXPECT_EQ(self_test_in_64k(probe, 1e6, output), SelfTestResult::failed);
    // Looks for the function name and the message only, leaving the rest of the printed layout
    // free.
    EXPECT_NE(output.find("ProbeAlgorithm::mul()"), std::string::npos) << output;
    EXPECT_NE(output.find("Refused."), std::string::npos) << output;
    EXPECT_EQ(probe.calls, 1u);
}

TYPED_TEST(MulSelfTest, OtherExceptionsPassThrough) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe(Fault::other_exception);
    std::string output;
    // The self-test turns library failures into a result, but an exception of another type must
    // reach the caller.
    EXPECT_THROW(self_test_in_64k(probe, 0.0, output), std::runtime_error);
}

TYPED_TEST(MulSelfTest, LengthTooShortForALineStillSquaresOneWord) {
    using W = TypeParam;
    ProbeAlgorithm<W> probe;
    // Room for a product of a few words only: the operand would round to 0.
    const uint64_t limit = self_test_memory(probe, 4, 1).total;
    const uint64_t n = fit_self_test(probe, limit, 1);
    // The square of one word needs a two-word product, so a shorter fit could not run at all.
    ASSERT_GE(n, 2u);
    // Below two lines the rounding gives zero: 8-byte words and n = 15 make 15 / 2 = 7, and 7 / 8
    // * 8 = 0. The self-test must then fall back to one word.
    ASSERT_LT(n, 2 * 64 / sizeof(W));
    Block block(limit);
    ConsoleCapture capture("", true);
    EXPECT_EQ(mul_algorithm_self_test(probe, block.data(), limit, 0.0), SelfTestResult::passed);
    EXPECT_EQ(capture.output(), "");
    ASSERT_EQ(probe.calls, 1u);
    EXPECT_EQ(probe.lengths.at(0), 1u);
    EXPECT_LE(static_cast<const unsigned char*>(probe.scratch) + probe.scratch_bytes,
              block.data() + self_test_memory(probe, n, 1).total);
    EXPECT_TRUE(block.guards_intact());
}

TYPED_TEST(MulSelfTest, AlgorithmWithoutRoomForTwoWordsIsNotRun) {
    using W = TypeParam;
    // The largest product is one word: no square fits, however much memory.
    ProbeAlgorithm<W> probe(Fault::none, 8 * sizeof(W));
    Block block(64 * 1024);
    ConsoleCapture capture("", true);
    // The block is ample, so max_bits alone causes the refusal, yet the message is the one for too
    // little memory.
    EXPECT_EQ(mul_algorithm_self_test(probe, block.data(), 64 * 1024, 0.0), SelfTestResult::not_run);
    EXPECT_EQ(capture.output(), insufficient_memory_text());
    EXPECT_EQ(probe.calls, 0u);
}

}  // namespace
}  // namespace kvp::test
