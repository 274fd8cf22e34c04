// The large multiplication test runs over in-memory far arrays: the verdict,
// the residues it prints and the operands it generates, checked against GMP.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/numbers_fixture.h"
#include "numbers/residue.h"
#include "platform/parallel/shared_parallelizer.h"
#include "stress/large_multiply_test.h"
#include "support/console_capture.h"
#include "numbers/swap_scans.h"
#include "transforms/swap_transform.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

using test::ConsoleCapture;
using test::gmp_residue;
using test::Mpz;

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
    const std::vector<uint64_t> words = test::words_from_mpz<uint64_t>(z, a.size() + b.size());
    return gmp_residue(words.data(), words.size());
}

// The output without colour escapes.
std::string plain(const std::string& out) {
    std::string text;
    for (size_t i = 0; i < out.size(); i++) {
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
    const std::string key = label + ": ";
    const size_t at = out.find(key);
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + key.size();
    return out.substr(start, out.find('\n', start) - start);
}

// Adds 1 to one product word after a correct inverse.
class OneWrongWord final : public LargeTestTransform {
public:
    OneWrongWord(uint64_t n, uint64_t word) : LargeTestTransform(n), word_(word) {}
    void inverse(StatusNode* sink, const SwapScanContext& record, FarMemory& product, FarMemory& spectrum,
                 uint64_t words) override {
        LargeTestTransform::inverse(sink, record, product, spectrum, words);
        uint64_t w = 0;
        product.load(&w, word_ * 8, 8);
        w += 1;
        product.store(&w, word_ * 8, 8);
    }

private:
    uint64_t word_;
};

// Mixes the operands up: squares the first instead of multiplying.
class SquaresFirstOperand final : public LargeTestTransform {
public:
    using LargeTestTransform::LargeTestTransform;
    void multiply(StatusNode* sink, const SwapScanContext& record, FarMemory& spectrum, FarMemory&) override {
        square(sink, record, spectrum);
    }
};

// Writes a product congruent to 0 modulo 2^61-1 in a partially reduced form.
class ZeroResidueProduct final : public LargeTestTransform {
public:
    using LargeTestTransform::LargeTestTransform;
    void inverse(StatusNode*, const SwapScanContext&, FarMemory& product, FarMemory&, uint64_t words) override {
        std::vector<uint64_t> out(words, 0);
        out[0] = 2 * test::kMersenne61;  // 2M
        product.store(out.data(), 0, words * 8);
    }
};

// Far arrays that run out after a number of allocations.
class LimitedFarAllocator final : public InMemoryFarAllocator {
public:
    explicit LimitedFarAllocator(int allowed) : allowed_(allowed) {}
    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        if (allowed_-- <= 0) throw std::bad_alloc();
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }

private:
    int allowed_;
};

struct LargeRun {
    InMemoryFarAllocator allocator;
    LargeMultiplyTest test;
    std::vector<uint64_t> memory = std::vector<uint64_t>(64);

    LargeRun(uint64_t n, LargeTestTransform& transform, FileAllocator* far = nullptr) {
        test.n = n;
        test.tasks = 4;
        test.parallelizer = &shared_parallelizer();
        test.far_resources = far ? far : &allocator;
        test.far_allocator = far ? far : &allocator;
        test.transform = &transform;
    }
    void square() { LargeMultiplyTest::run_square(test, nullptr, memory.data(), memory.size() * 8); }
    void multiply() { LargeMultiplyTest::run_multiply(test, nullptr, memory.data(), memory.size() * 8); }
};

TEST(LargeMultiplyRun, CorrectSquarePrintsEqualHashesAndSucceeds) {
    const uint64_t n = 700;  // several chunks of the 64-word working memory
    ConsoleCapture capture("", true);
    LargeTestTransform transform(n);
    LargeRun run(n, transform);
    run.square();
    const std::string out = capture.output();

    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::string expected = std::to_string(gmp_product_residue(a, a));
    EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), expected);
    EXPECT_EQ(printed_value(plain(out), "Expected Hash"), expected);
    EXPECT_NE(out.find(std::string(Console::color_sequence('Y')) + expected), std::string::npos);
    EXPECT_NE(out.find(std::string(Console::color_sequence('G')) + "Test Succeeded"), std::string::npos);
    EXPECT_EQ(out.find("Test Failed"), std::string::npos);

    // The steps in their order, the timed product between the hashes.
    size_t at = 0;
    for (const char* label : {"Generating operand A:", "Hashing operand A:", "Forward Transform A:",
                              "Inverse Transform C:", "Hashing operand C:", "Compute Time:  ", "Total Time:    ",
                              "CPU Utilization:"}) {
        const size_t next = out.find(label, at);
        ASSERT_NE(next, std::string::npos) << label;
        at = next;
    }
}

TEST(LargeMultiplyRun, OneWrongProductWordFails) {
    const uint64_t n = 40;
    for (uint64_t word : {uint64_t(0), uint64_t(17), 2 * n - 1}) {
        ConsoleCapture capture("", true);
        OneWrongWord transform(n, word);
        LargeRun run(n, transform);
        run.square();
        const std::string out = capture.output();
        EXPECT_NE(printed_value(plain(out), "Actual Hash  "), printed_value(plain(out), "Expected Hash")) << word;
        EXPECT_NE(out.find(std::string(Console::color_sequence('R')) + "Test Failed"), std::string::npos) << word;
        EXPECT_EQ(out.find("Test Succeeded"), std::string::npos) << word;
    }
}

TEST(LargeMultiplyRun, ResidueCongruentToZeroIsPrintedAsZero) {
    ConsoleCapture capture;
    ZeroResidueProduct transform(8);
    LargeRun run(8, transform);
    run.square();
    EXPECT_EQ(printed_value(plain(capture.output()), "Actual Hash  "), "0");
}

TEST(LargeMultiplyRun, MultiplyUsesTwoDifferentOperands) {
    const uint64_t n = 300;
    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::vector<uint64_t> b = test_operand(n, n);
    ASSERT_NE(a, b);
    {
        ConsoleCapture capture;
        LargeTestTransform transform(n);
        LargeRun run(n, transform);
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
        SquaresFirstOperand transform(n);
        LargeRun run(n, transform);
        run.multiply();
        EXPECT_NE(capture.output().find("Test Failed"), std::string::npos);
    }
}

TEST(LargeMultiplyRun, FarMemoryFailureLeavesAsException) {
    // A, then the spectrum fails (square); A, B, spectrum A, then B's fails.
    for (int allowed : {1, 3}) {
        ConsoleCapture capture;
        LargeTestTransform transform(16);
        LimitedFarAllocator far(allowed);
        LargeRun run(16, transform, &far);
        if (allowed == 1) {
            EXPECT_THROW(run.square(), std::bad_alloc);
        } else {
            EXPECT_THROW(run.multiply(), std::bad_alloc);
        }
        EXPECT_EQ(capture.output().find("Test "), std::string::npos);
    }
}

TEST(SwapOperands, GeneratorAndScanMatchTheWordsAndGmp) {
    struct Case {
        uint64_t n;
        uint64_t start;
        uint64_t memory_words;  // 0: no working memory
        bool threaded;
    };
    const Case cases[] = {{1, 0, 3, false}, {10, 5, 3, false}, {1000, 0, 0, false}, {25000, 7, 4096, true},
                          {25000, 7, 25000, true}};
    for (const Case& c : cases) {
        std::vector<uint64_t> memory(c.memory_words);
        SwapScanContext record;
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
            EXPECT_EQ(array.bytes_read() + array.bytes_written(), 0u);
            continue;
        }
        swap_generate_operand(nullptr, record, array, 0, c.n, c.start);
        const std::vector<uint64_t> expected = test_operand(c.n, c.start);
        std::vector<uint64_t> words(c.n);
        array.load(words.data(), 0, c.n * 8);
        EXPECT_EQ(words, expected) << c.n;

        const uint64_t h = swap_scan_words_progress<uint64_t>(nullptr, record, array, 0, c.n);
        EXPECT_EQ(residue_canonical(h), gmp_residue(expected.data(), c.n)) << c.n;
    }
}

TEST(LargeMultiplyRun, WithoutWorkingMemoryItStreamsThroughABufferOfItsOwn) {
    const uint64_t n = 300;
    ConsoleCapture capture;
    LargeTestTransform transform(n);
    LargeRun run(n, transform);
    LargeMultiplyTest::run_square(run.test, nullptr, nullptr, 0);
    const std::vector<uint64_t> a = test_operand(n, 0);
    const std::string out = capture.output();
    EXPECT_EQ(printed_value(plain(out), "Actual Hash  "), std::to_string(gmp_product_residue(a, a)));
    EXPECT_NE(out.find("Test Succeeded"), std::string::npos);
}

}  // namespace
}  // namespace kvp
