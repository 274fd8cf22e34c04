// The large multiplication test runs over in-memory far arrays through the
// far transform the far algorithm table builds for its length: the verdict,
// the residues it prints and the operands it generates, checked against GMP,
// the comparison with the in-memory product, the far memory it holds, and
// the verdict when one word of a real run is damaged.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "algorithms/transform_tables.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/swap_transform.h"
#include "numbers/numbers_fixture.h"
#include "numbers/residue.h"
#include "numbers/swap_scans.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "stress/large_multiply_test.h"
#include "support/console_capture.h"
#include "transforms/ntt/ntt_swap_transform.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

using test::ConsoleCapture;
using test::gmp_residue;
using test::Mpz;

// Rebuilds an operand outside the run: start 0 gives the words of operand A and start n those of
// operand B, so expected residues need nothing read back from far memory.
std::vector<uint64_t> test_operand(uint64_t n, uint64_t start) {
    std::vector<uint64_t> words(n);
    fill_random_words(words.data(), n, start);
    return words;
}

// The residue of a * b through GMP, canonical.
uint64_t gmp_product_residue(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    Mpz x, y, z;
    test::mpz_from_words(x, a.data(), a.size());
    test::mpz_from_words(y, b.data(), b.size());
    mpz_mul(z, x, y);
    // A product of words this long fits in a.size() + b.size() words, so nothing is cut off, and
    // leading zero words do not change the residue.
    const std::vector<uint64_t> words = test::words_from_mpz<uint64_t>(z, a.size() + b.size());
    return gmp_residue(words.data(), words.size());
}

// The output without colour escapes.
std::string plain(const std::string& out) {
    std::string text;
    for (size_t i = 0; i < out.size(); i++) {
        // The inner loop stops on the 'm' that ends the escape, and the outer increment then steps
        // over it. An escape with no 'm' drops the rest of the text.
        if (out[i] == '\x1b') {
            while (i < out.size() && out[i] != 'm') i++;
            continue;
        }
        text += out[i];
    }
    return text;
}

// The decimal value printed after "<label>: ".
std::string printed_value(const std::string& out, const std::string& label) {
    // The label must carry its own padding: "Actual Hash  " ends in two spaces before the colon,
    // "Expected Hash" in none.
    const std::string key = label + ": ";
    const size_t at = out.find(key);
    // A missing line yields a text that equals no decimal number and no verdict word, so a
    // comparison with a known value fails instead of throwing.
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + key.size();
    // If no newline follows, npos - start is still at least the remaining length, and substr stops
    // at the end of the output.
    return out.substr(start, out.find('\n', start) - start);
}

// The transform is built and the run is set up with this same task count, so the scratch size
// taken from the transform belongs to the tasks that use it.
constexpr uint64_t run_tasks = 4;

// The far transform the 64-bit far table builds for operands of n words, at
// the smallest working memory it takes, and what its run needs.
struct RealTransform {
    // Declared before guard and therefore destroyed after it; build_transform receives this buffer
    // when it makes the transform that guard owns.
    MultiplierBuffer buffer;
    SwapTransformGuard guard;
    TransformTableSet* tables = nullptr;

    explicit RealTransform(uint64_t n) {
        FarProductContext request;
        request.memory_bytes = 0;
        request.tasks = run_tasks;
        request.parallelizer = &shared_parallelizer();
        guard.reset(LargeMultiplyTest::build_transform(&buffer, request, n));
        // The tables are chosen by the transform's bits, so this has to follow the reset above.
        tables = &acquire_shared_mul_tables(guard->bits);
    }
    // The reference cast throws std::bad_cast if the table picked another kind of transform. The
    // damaged classes below copy what this returns and override one step of it.
    const NttSwapTransform& far() const { return dynamic_cast<const NttSwapTransform&>(*guard); }
};

// The damaged runs: the real far transform with one step made wrong.

// Adds 1 to one 64-bit product word after a correct inverse.
class OneWrongWord final : public NttSwapTransform {
public:
    // The base part is a copy, so the real transform stays unchanged and one RealTransform can
    // serve several damaged runs. The word index counts from the low end of the product.
    OneWrongWord(const NttSwapTransform& real, uint64_t word) : NttSwapTransform(real), word_(word) {}
    void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        // The qualified call runs the base step without coming back to this override; the damage
        // comes afterwards, on the finished product.
        NttSwapTransform::inverse(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset,
                                  end);
        uint64_t w = 0;
        destination.load(&w, destination_offset + word_ * 8, 8);
        // Modulo 2^61-1 a word's weight 2^(64 w) is 2^(3 w): for word 17 the change is 2^51, not
        // 0. If the word was all ones it wraps to 0, which changes the product by 2^64 - 1 times
        // that weight, and 2^64 - 1 leaves 7. The residue moves in both cases.
        w += 1;
        destination.store(&w, destination_offset + word_ * 8, 8);
    }

private:
    uint64_t word_;
};

// Flips one bit of one spectrum word in far memory after the pointwise
// square.
class DamagedSpectrum final : public NttSwapTransform {
public:
    DamagedSpectrum(const NttSwapTransform& real, uint64_t word) : NttSwapTransform(real), word_(word) {}
    void fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory& source, uint64_t source_offset) const override {
        // The damage follows the pointwise step, so the inverse transform is the first to read the
        // changed word. A run meets it only when it squares, since fmul is not overridden.
        NttSwapTransform::fsqr(node, workspace, target, target_offset, source, source_offset);
        uint64_t w = 0;
        target.load(&w, target_offset + word_ * 8, 8);
        // XOR changes the word whatever its value, where setting or clearing the bit could leave
        // it as it was.
        w ^= uint64_t(1) << 20;
        target.store(&w, target_offset + word_ * 8, 8);
    }

private:
    uint64_t word_;
};

// Mixes the operands up: squares the first instead of multiplying.
class SquaresFirstOperand final : public NttSwapTransform {
public:
    explicit SquaresFirstOperand(const NttSwapTransform& real) : NttSwapTransform(real) {}
    void fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target, uint64_t target_offset,
              FarMemory&, uint64_t) const override {
        // Target is passed as source too, so the spectrum held there is squared in place and the
        // second one, whose parameters are unnamed, is never read. The result is a * a where the
        // run expects a * b.
        fsqr(node, workspace, target, target_offset, target, target_offset);
    }
};

// Writes a product congruent to 0 modulo 2^61-1 in a partially reduced form.
class ZeroResidueProduct final : public NttSwapTransform {
public:
    explicit ZeroResidueProduct(const NttSwapTransform& real) : NttSwapTransform(real) {}
    void inverse(StatusNode*, const SwapScanContext&, FarMemory&, uint64_t, uint64_t s, FarMemory& destination,
                 uint64_t destination_offset, uint64_t end) const override {
        // The range is halved to count 64-bit words, so a range of 1200 gives 600 words. The whole
        // range is written, zeros included, because the base inverse does not run here.
        std::vector<uint64_t> out((end - s) / 2, 0);
        // With M = 2^61-1, 2M is 2^62 - 2: its low 61 bits are 2^61 - 2 and the part above is 1.
        // One folding step adds them to M, not 0, so only a full reduction prints "0".
        out[0] = 2 * test::kMersenne61;  // 2M
        destination.store(out.data(), destination_offset, out.size() * 8);
    }
};

// Changes the product by 2^64 - 8, a multiple of 2^61-1: the residues still
// agree, only a word-by-word comparison sees it.
class CongruentWrongProduct final : public NttSwapTransform {
public:
    explicit CongruentWrongProduct(const NttSwapTransform& real) : NttSwapTransform(real) {}
    void inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum, uint64_t spectrum_offset,
                 uint64_t s, FarMemory& destination, uint64_t destination_offset, uint64_t end) const override {
        NttSwapTransform::inverse(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset,
                                  end);
        uint64_t w[2] = {};
        destination.load(w, destination_offset, sizeof(w));
        // The operands' low words make w[0] >= 8 and w[1] < 2^64 - 1 here.
        EXPECT_GE(w[0], 8u);
        // With no borrow out of w[0] and no carry out of w[1], the change stays inside these two
        // words and is exactly the intended multiple.
        EXPECT_NE(w[1], ~uint64_t(0));
        // Taking 8 from the low word and adding 1 to the next adds 2^64 - 8 = 8 (2^61 - 1) to the
        // product.
        w[0] -= 8;
        w[1] += 1;
        destination.store(w, destination_offset, sizeof(w));
    }
};

// Far arrays that run out after a number of allocations.
class LimitedFarAllocator final : public InMemoryFarAllocator {
public:
    explicit LimitedFarAllocator(int allowed) : allowed_(allowed) {}
    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        // The old count is tested and then lowered: with 1 allowed, the first call sees 1 and
        // passes, the second sees 0 and throws, and so does each later one.
        if (allowed_-- <= 0) throw std::bad_alloc();
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }

private:
    int allowed_;
};

// A run over in-memory far memory with the transform's workspace, starting
// `skew` bytes past a 64-byte boundary.
struct LargeRun {
    // The test record stores this member's address unless another allocator is given, so a
    // LargeRun must stay where it was constructed.
    InMemoryFarAllocator allocator;
    LargeMultiplyTest test;
    const TransformTableSet* tables;
    std::unique_ptr<void, AlignedBlockRelease> block;
    void* memory;
    uint64_t memory_bytes;

    // The transform is passed apart from real so that a damaged copy can run with the real tables.
    // Both, and far when given, must outlive the run, which keeps only pointers to them.
    LargeRun(uint64_t n, const RealTransform& real, const SwapTransform& transform, FileAllocator* far = nullptr,
             uint64_t skew = 0)
        : tables(real.tables) {
        test.n = n;
        test.tasks = run_tasks;
        test.parallelizer = &shared_parallelizer();
        test.far_resources = far ? far : &allocator;
        test.far_allocator = far ? far : &allocator;
        test.transform = &transform;
        // The 64 bytes beyond the scratch leave room to move the start up to a 64-byte boundary:
        // with skew 8 that uses 56 of them.
        memory_bytes = transform.scratch_bytes + 64;
        // Skew is added to the allocation, so memory_bytes bytes remain after the shifted start.
        // The block keeps the unshifted pointer, the one that has to be released.
        block.reset(aligned_malloc(memory_bytes + skew, 64));
        memory = static_cast<unsigned char*>(block.get()) + skew;
    }
    void square() { LargeMultiplyTest::run_square(test, tables, memory, memory_bytes); }
    void multiply() { LargeMultiplyTest::run_multiply(test, tables, memory, memory_bytes); }
};

TEST(LargeMultiplyRun, TheTransformIsTheFarTableAlgorithmsForTwiceTheLength) {
    for (uint64_t n : {uint64_t(300), uint64_t(5000)}) {
        RealTransform real(n);
        const auto& algorithm = mul_table_swap64().get_swap64(2 * n);
        EXPECT_STREQ(real.guard->tag(), algorithm.tag) << n;
        // A product of two n-word operands has up to 2n words: for n = 300 the transform must hold
        // at least 38400 bits.
        EXPECT_GE(real.guard->bits, 2 * n * 64) << n;
        EXPECT_GT(real.guard->spectrum_bytes, 0u) << n;
        EXPECT_GT(real.guard->pass_count(), 0u) << n;
    }
    MultiplierBuffer buffer;
    // The smallest n whose doubled length passes the last row: a threshold of 1000 would give 501,
    // hence a lookup at 1002.
    const uint64_t beyond = mul_table_swap64().rows().back().threshold / 2 + 1;
    EXPECT_THROW(LargeMultiplyTest::build_transform(&buffer, FarProductContext{}, beyond), LimitExceededException);
}

TEST(LargeMultiplyRun, CorrectSquarePrintsEqualHashesAndSucceeds) {
    const uint64_t n = 700;
    ConsoleCapture capture("", true);
    RealTransform real(n);
    LargeRun run(n, real, *real.guard, nullptr, 8);  // a working memory off the 64-byte grid
    run.square();
    const std::string out = capture.output();

    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::string expected = std::to_string(gmp_product_residue(a, a));
    // Both printed values are held against GMP, not only against each other, so an error shared by
    // the generator and the hash would still show.
    EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), expected);
    EXPECT_EQ(printed_value(plain(out), "Expected Hash"), expected);
    // The colour sequence must stand directly before the number, which is why the raw output is
    // searched here and not the plain text.
    EXPECT_NE(out.find(std::string(Console::color_sequence('Y')) + expected), std::string::npos);
    EXPECT_NE(out.find(std::string(Console::color_sequence('G')) + "Test Succeeded"), std::string::npos);
    EXPECT_EQ(out.find("Test Failed"), std::string::npos);

    // The steps in their order, the timed product between the hashes.
    size_t at = 0;
    for (const char* label : {"Generating operand A:", "Hashing operand A:", "Forward Transform A:",
                              "Inverse Transform C:", "Hashing operand C:", "Compute Time:  ", "Total Time:    ",
                              "CPU Utilization:"}) {
        // Each search starts at the label found before, so a label printed too early is not found.
        // The assertion ends the test then, as npos is no position to search on from.
        const size_t next = out.find(label, at);
        ASSERT_NE(next, std::string::npos) << label;
        at = next;
    }
}

TEST(LargeMultiplyRun, SmallProductsAreComparedWithTheInMemoryProduct) {
    const uint64_t n = 500;
    RealTransform real(n);
    for (bool square : {true, false}) {
        SCOPED_TRACE(square);
        ConsoleCapture capture;
        // Each pass has its own run and so a fresh far allocator, while the transform, which the
        // run sees as const, is shared by both.
        LargeRun run(n, real, *real.guard);
        square ? run.square() : run.multiply();
        const std::string out = plain(capture.output());
        EXPECT_EQ(printed_value(out, "In-Memory Product"), "Matches");
        EXPECT_NE(out.find("Comparing with in-memory product:"), std::string::npos);
        EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
    }
}

TEST(LargeMultiplyRun, AProductCongruentToTheRightOneFailsByTheInMemoryComparison) {
    const uint64_t n = 500;
    RealTransform real(n);
    const CongruentWrongProduct transform(real.far());
    for (bool square : {true, false}) {
        SCOPED_TRACE(square);
        ConsoleCapture capture("", true);
        LargeRun run(n, real, transform);
        square ? run.square() : run.multiply();
        const std::string out = capture.output();
        // Equal residues show that the hash check passed, which leaves the in-memory comparison as
        // the cause of the failed verdict.
        EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), printed_value(plain(out), "Expected Hash"));
        EXPECT_EQ(printed_value(plain(out), "In-Memory Product"), "Differs");
        EXPECT_NE(out.find(std::string(Console::color_sequence('R')) + "Test Failed"), std::string::npos);
        EXPECT_EQ(out.find("Test Succeeded"), std::string::npos);
    }
}

TEST(LargeMultiplyRun, AboveItsLimitOnlyTheResiduesAreCompared) {
    const uint64_t n = 300;
    RealTransform real(n);
    ConsoleCapture capture;
    LargeRun run(n, real, *real.guard);
    // A limit of 299 puts the 300-word operands one word above it.
    run.test.in_memory_check_words = n - 1;
    run.square();
    const std::string out = plain(capture.output());
    EXPECT_EQ(out.find("In-Memory Product"), std::string::npos);
    EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
}

// The figure the settings screen shows and the far memory is sized by.
TEST(LargeMultiplyRun, TheDiskFigureIsThePeakFarMemoryOfARun) {
    const uint64_t n = 600;
    RealTransform real(n);
    for (bool square : {true, false}) {
        SCOPED_TRACE(square);
        ConsoleCapture capture;
        LargeRun run(n, real, *real.guard);
        square ? run.square() : run.multiply();
        // The peak must equal the figure exactly, not merely stay below it. It depends on square
        // because a multiplication also allocates operand B and its spectrum.
        EXPECT_EQ(run.allocator.bytes_peak(), LargeMultiplyTest::disk_bytes(n, real.guard->spectrum_bytes, square));
        // Checked while the run object still exists, so the far arrays must have been released by
        // the run itself and not by its destructor.
        EXPECT_EQ(run.allocator.bytes_in_use(), 0u);
    }
}

TEST(LargeMultiplyRun, OneWrongProductWordFails) {
    const uint64_t n = 400;
    RealTransform real(n);
    // The first word, an inner one and the last of the 800 product words.
    for (uint64_t word : {uint64_t(0), uint64_t(17), 2 * n - 1}) {
        ConsoleCapture capture("", true);
        const OneWrongWord transform(real.far(), word);
        LargeRun run(n, real, transform);
        run.square();
        const std::string out = capture.output();
        EXPECT_NE(printed_value(plain(out), "Actual Hash  "), printed_value(plain(out), "Expected Hash")) << word;
        EXPECT_NE(out.find(std::string(Console::color_sequence('R')) + "Test Failed"), std::string::npos) << word;
        EXPECT_EQ(out.find("Test Succeeded"), std::string::npos) << word;
    }
}

// One damaged spectrum word either trips the transform's own checks or
// reaches the product, whose residue then differs: never a success.
TEST(LargeMultiplyRun, ADamagedSpectrumWordNeverSucceeds) {
    const uint64_t n = 400;
    RealTransform real(n);
    const uint64_t words = real.guard->spectrum_bytes / 8;
    for (uint64_t word : {uint64_t(0), words / 3, words - 1}) {
        ConsoleCapture capture("", true);
        const DamagedSpectrum transform(real.far(), word);
        LargeRun run(n, real, transform);
        std::string raised;
        try {
            run.square();
        } catch (const Exception& e) {
            // A non-empty name records that the run raised. Exceptions not derived from Exception
            // are not caught and fail the test.
            raised = e.get_typename();
        }
        const std::string out = capture.output();
        EXPECT_EQ(out.find("Test Succeeded"), std::string::npos) << word;
        // Without an exception the run must have reached its verdict, so silence does not count as
        // a pass either.
        if (raised.empty()) {
            EXPECT_NE(out.find("Test Failed"), std::string::npos) << word;
        }
    }
}

TEST(LargeMultiplyRun, ResidueCongruentToZeroIsPrintedAsZero) {
    const uint64_t n = 300;
    ConsoleCapture capture;
    RealTransform real(n);
    const ZeroResidueProduct transform(real.far());
    LargeRun run(n, real, transform);
    run.square();
    EXPECT_EQ(printed_value(plain(capture.output()), "Actual Hash  "), "0");
}

TEST(LargeMultiplyRun, MultiplyUsesTwoDifferentOperands) {
    const uint64_t n = 300;
    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::vector<uint64_t> b = test_operand(n, n);
    // With equal operands a * a would be a * b, and the squaring transform below could not be told
    // from a correct one.
    ASSERT_NE(a, b);
    RealTransform real(n);
    {
        ConsoleCapture capture;
        LargeRun run(n, real, *real.guard);
        run.multiply();
        const std::string out = capture.output();
        EXPECT_EQ(printed_value(plain(out), "Expected Hash"), std::to_string(gmp_product_residue(a, b)));
        EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), printed_value(plain(out), "Expected Hash"));
        EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
        EXPECT_NE(out.find("Generating operand B:"), std::string::npos);
        EXPECT_NE(out.find("Forward Transform B:"), std::string::npos);
    }
    {
        ConsoleCapture capture;
        const SquaresFirstOperand transform(real.far());
        LargeRun run(n, real, transform);
        run.multiply();
        EXPECT_NE(capture.output().find("Test Failed"), std::string::npos);
    }
}

TEST(LargeMultiplyRun, FarMemoryFailureLeavesAsException) {
    // A, then the spectrum fails (square); A, B, spectrum A, then B's fails.
    RealTransform real(300);
    // The count also picks the operation: 1 stops a square at its second allocation, 3 stops a
    // multiplication at its fourth.
    for (int allowed : {1, 3}) {
        ConsoleCapture capture;
        LimitedFarAllocator far(allowed);
        LargeRun run(300, real, *real.guard, &far);
        if (allowed == 1) {
            EXPECT_THROW(run.square(), std::bad_alloc);
        } else {
            EXPECT_THROW(run.multiply(), std::bad_alloc);
        }
        // "Test " with the space begins both verdicts, so this rules out success and failure
        // alike.
        EXPECT_EQ(capture.output().find("Test "), std::string::npos);
    }
}

TEST(LargeMultiplyRun, AWorkingMemorySmallerThanTheTransformsRaisesWithoutAVerdict) {
    RealTransform real(300);
    ConsoleCapture capture;
    LargeRun run(300, real, *real.guard);
    // Called directly because square() would pass the full size. The block is really larger; only
    // the size stated to the run is too small.
    EXPECT_THROW(LargeMultiplyTest::run_square(run.test, run.tables, run.memory, real.guard->scratch_bytes / 2),
                 BufferTooSmallException);
    EXPECT_EQ(capture.output().find("Test "), std::string::npos);
}

TEST(SwapOperands, GeneratorAndScanMatchTheWordsAndGmp) {
    struct Case {
        uint64_t n;
        uint64_t start;
        uint64_t memory_words;  // 0: no working memory
        bool threaded;
    };
    // Ten words through a 3-word buffer take at least four pieces, and 25000 through 4096 at least
    // seven, while the last case fits in one. Starts of 5 and 7 show that the start index is
    // honoured.
    const Case cases[] = {{1, 0, 3, false}, {10, 5, 3, false}, {1000, 0, 0, false}, {25000, 7, 4096, true},
                          {25000, 7, 25000, true}};
    for (const Case& c : cases) {
        std::vector<uint64_t> memory(c.memory_words);
        SwapScanContext record;
        // An empty vector may still return a non-null data(), so the case without memory sets the
        // null pointer itself.
        record.buffer = c.memory_words ? memory.data() : nullptr;
        record.buffer_bytes = c.memory_words * 8;
        record.tasks = c.threaded ? 4 : 1;
        record.parallelizer = c.threaded ? &shared_parallelizer() : nullptr;

        InMemoryFarArray array(c.n * 8);
        if (c.memory_words == 0) {
            // Streaming needs a buffer of one word at least; the large test
            // brings its own when it has no working memory.
            EXPECT_THROW(swap_generate_operand(nullptr, record, array, 0, c.n, c.start), BufferTooSmallException);
            EXPECT_THROW(swap_scan_words_progress<uint64_t>(nullptr, record, array, 0, c.n), BufferTooSmallException);
            // The refusal must come before any far access, so the array is neither read nor
            // written.
            EXPECT_EQ(array.bytes_read() + array.bytes_written(), 0u);
            continue;
        }
        swap_generate_operand(nullptr, record, array, 0, c.n, c.start);
        // The reference is filled in one call, so the streamed pieces must join without a gap:
        // filling three at a time from 5, the second piece begins at 8.
        const std::vector<uint64_t> expected = test_operand(c.n, c.start);
        std::vector<uint64_t> words(c.n);
        array.load(words.data(), 0, c.n * 8);
        EXPECT_EQ(words, expected) << c.n;

        const uint64_t h = swap_scan_words_progress<uint64_t>(nullptr, record, array, 0, c.n);
        // The scan may return a residue that is not fully reduced, so it is made canonical before
        // it is compared with GMP's.
        EXPECT_EQ(residue_canonical(h), gmp_residue(expected.data(), c.n)) << c.n;
    }
}

TEST(LargeMultiplyRun, WithoutWorkingMemoryItStreamsThroughABufferOfItsOwn) {
    const uint64_t n = 300;
    ConsoleCapture capture;
    RealTransform real(n);
    LargeRun run(n, real, *real.guard);
    // Null with zero bytes is a case of its own: the run completes, whereas a block of half the
    // scratch size raises.
    LargeMultiplyTest::run_square(run.test, run.tables, nullptr, 0);
    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::string out = capture.output();
    EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), std::to_string(gmp_product_residue(a, a)));
    EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
}

}  // namespace
}  // namespace kvp
