// CBRv2::CheckS against GMP: the residue of floor(f_W r^k) for fractions in
// the tests' far memory, with far products through the reference far
// transform and the in-memory squarings through the start-up tables.
#include "digits/radix/verify_swap.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/reference_far_setup.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/copy_multiplier.h"
#include "multiply/recording_node.h"
#include "numbers/numbers_fixture.h"
#include "numbers/residue.h"
#include "radix_oracle.h"

namespace kvp {
namespace {

using test::InMemoryFarArray;
using test::Mpz;

// floor(F r^k / 2^(w n)) mod 2^61-1 for F the n words `fraction`.
template <typename W>
uint64_t gmp_integer_part_residue(const std::vector<W>& fraction, W r, uint64_t k) {
    Mpz F, R, P, mod(test::kMersenne61);
    test::mpz_from_words(F.v, fraction.data(), fraction.size());
    mpz_import(R.v, 1, -1, sizeof(W), 0, 0, &r);
    mpz_pow_ui(P.v, R.v, k);
    mpz_mul(F.v, F.v, P.v);
    mpz_fdiv_q_2exp(F.v, F.v, 8 * sizeof(W) * fraction.size());
    mpz_mod(F.v, F.v, mod.v);
    return mpz_sgn(F.v) == 0 ? 0 : mpz_getlimbn(F.v, 0);
}

// The fraction words the check multiplies when more are there: r^k's
// estimated words plus 6 to 21 (32-bit) or 6 to 13 (64-bit), in whole 16 or
// 8 words.
template <typename W>
uint64_t fraction_words_taken(W r, uint64_t k) {
    const double bits = static_cast<double>(8 * sizeof(W));
    const auto a = static_cast<uint64_t>(std::log2(static_cast<double>(r)) / bits * static_cast<double>(k));
    return sizeof(W) == 4 ? (a + 21) / 16 * 16 : (a + 13) / 8 * 8;
}

// A result in far memory: m random fraction words below the units word 3,
// in a free-standing array (so the allocator's hook and counts see only
// what the check makes), checked through a swap context whose I/O buffer,
// the in-memory squares' workspace, is `buffer_words` 64-bit words on a
// 64-byte boundary.
template <typename W>
struct FarResult {
    test::ReferenceFarSetup<W> far;
    test::AlignedBlock buffer;
    std::vector<W> fraction;
    std::unique_ptr<InMemoryFarArray> storage;

    FarResult(uint64_t buffer_words, uint64_t m, uint64_t tasks = 1, uint64_t table_bits = 2 * 12000 * 64)
        : far(1), buffer(8 * buffer_words) {
        const ComputeContext c = test::newton_context(tasks, table_bits);
        far.context.buffer = buffer.get();
        far.context.memory_bytes = 8 * buffer_words;
        far.context.tasks = tasks;
        far.context.parallelizer = c.parallelizer;
        far.context.tables = c.tables;
        std::mt19937_64 rng(m * 13 + 1);
        fraction = test::random_words<W>(rng, m);
        fraction.push_back(3);
        storage = std::make_unique<InMemoryFarArray>((m + 1) * sizeof(W));
        storage->store(fraction.data(), 0, (m + 1) * sizeof(W));
        fraction.pop_back();
    }

    uint64_t m() const { return fraction.size(); }

    // The canonical residue; the returned and the stored one agree.
    uint64_t check(W r, uint64_t k, StatusNode* node = nullptr) {
        uint64_t stored = ~uint64_t(0);
        const uint64_t got = CBRv2::CheckS<W>(far.context, node, r, k, *storage, m() * sizeof(W), m(), &stored);
        EXPECT_EQ(stored, got);
        return residue_canonical(got);
    }

    // What the check must give: the top W words of the fraction, or all.
    uint64_t expected(W r, uint64_t k) const {
        const uint64_t taken = std::min(fraction_words_taken<W>(r, k), m());
        return gmp_integer_part_residue<W>(std::vector<W>(fraction.end() - taken, fraction.end()), r, k);
    }

    // Whether the power left the workspace before its last square: far
    // transforms then were built for the squares as well as the product.
    bool squared_in_far_memory() const { return far.algorithm.built.size() > 1; }
    // Whether the product ran through a far transform.
    bool multiplied_in_far_memory() const { return !far.algorithm.built.empty(); }
};

template <typename W>
void expect_check_s(W r, uint64_t k, uint64_t m, uint64_t buffer_words, uint64_t tasks = 1) {
    SCOPED_TRACE(testing::Message() << "radix " << r << " k " << k << " m " << m << " buffer " << buffer_words);
    FarResult<W> result(buffer_words, m, tasks);
    EXPECT_EQ(result.check(r, k), result.expected(r, k));
    EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
}

TEST(CBRv2CheckS, SwitchesToFarMemoryMidwayAndEqualsGmpForAMillionRadixWords) {
    constexpr uint64_t k = 1000000;
    FarResult<uint64_t> result(1 << 12, 700000);
    EXPECT_EQ(result.check(test::R19, k), result.expected(test::R19, k));
    EXPECT_TRUE(result.squared_in_far_memory());
    EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
}

TEST(CBRv2CheckS, ThirtyTwoBitWordsSwitchMidwayAndEqualGmpForAMillionRadixWords) {
    constexpr uint64_t k = 1000000;
    FarResult<uint32_t> result(1 << 12, 900000, 2);
    EXPECT_EQ(result.check(1000000000u, k), result.expected(1000000000u, k));
    EXPECT_TRUE(result.squared_in_far_memory());
    EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
}

TEST(CBRv2CheckS, APowerLeavingTheWorkspaceMidwayGivesTheResidueOfOneMadeWhollyInIt) {
    constexpr uint64_t k = 20000;
    constexpr uint64_t bits = 2 * 24000 * 64;
    // One setup at a time: each puts its far table in place while it lives.
    uint64_t far_residue = 0;
    std::vector<uint64_t> fraction;
    {
        FarResult<uint64_t> midway(1 << 12, 15000, 1, bits);
        far_residue = midway.check(test::R19, k);
        EXPECT_TRUE(midway.squared_in_far_memory());
        EXPECT_EQ(far_residue, midway.expected(test::R19, k));
        fraction = midway.fraction;
    }
    FarResult<uint64_t> in_memory(1 << 20, 15000, 1, bits);
    ASSERT_EQ(in_memory.fraction, fraction);
    EXPECT_EQ(in_memory.check(test::R19, k), far_residue);
    EXPECT_FALSE(in_memory.squared_in_far_memory());
}

TEST(CBRv2CheckS, SmallPowersAndRadixesWithAndWithoutZeroBitsEqualGmp) {
    for (const uint64_t k : {1u, 2u, 3u, 5u, 64u, 1000u, 4097u}) {
        for (const uint64_t buffer : {uint64_t(1) << 10, uint64_t(1) << 16}) {
            expect_check_s<uint64_t>(test::R19, k, 20 + k, buffer);
            expect_check_s<uint64_t>(7, k, 3 + k / 16, buffer, 2);
            expect_check_s<uint64_t>(uint64_t(1) << 40, k, 2 + k, buffer);
            expect_check_s<uint64_t>(~uint64_t(0), k, 2 + k, buffer);
            expect_check_s<uint32_t>(1000000000u, k, 20 + k, buffer);
            expect_check_s<uint32_t>(2, k, 2 + k / 16, buffer, 2);
            expect_check_s<uint32_t>(~uint32_t(0), k, 2 + k, buffer);
            // Fewer fraction words than zero low words of the power.
            expect_check_s<uint64_t>(test::R19, k, 4, buffer);
            expect_check_s<uint64_t>(uint64_t(1) << 40, k, 3, buffer);
            expect_check_s<uint32_t>(1000000000u, k, 1, buffer);
        }
    }
}

TEST(CBRv2CheckS, AFractionLongerThanThePowerIsCutToItsTopWords) {
    for (const uint64_t k : {1u, 10u, 300u}) {
        expect_check_s<uint64_t>(test::R19, k, fraction_words_taken<uint64_t>(test::R19, k) + 50, 1 << 12);
        expect_check_s<uint32_t>(1000000000u, k, fraction_words_taken<uint32_t>(1000000000u, k) + 50, 1 << 12);
    }
}

TEST(CBRv2CheckS, NoPowerOrNoFractionGivesZeroAndShowsNothing) {
    FarResult<uint64_t> result(1 << 12, 10);
    test::RecordingNode node;
    uint64_t stored = 77;
    EXPECT_EQ(CBRv2::CheckS<uint64_t>(result.far.context, &node, test::R19, 0, *result.storage, 10 * 8, 10, &stored),
              0u);
    EXPECT_EQ(CBRv2::CheckS<uint64_t>(result.far.context, &node, test::R19, 5, *result.storage, 10 * 8, 0, &stored),
              0u);
    EXPECT_EQ(stored, 77u);
    EXPECT_TRUE(node.events.empty());
    EXPECT_TRUE(result.far.allocator.sizes.empty());
}

template <typename W>
void expect_radix_refused(W r) {
    FarResult<W> result(1 << 12, 10);
    uint64_t stored = 77;
    try {
        CBRv2::CheckS<W>(result.far.context, nullptr, r, 0, *result.storage, 10 * sizeof(W), 10, &stored);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "CBRv2::CheckS()");
        EXPECT_EQ(e.message, "Radix is less than 2.");
    }
    EXPECT_EQ(stored, 77u);
}

TEST(CBRv2CheckS, ARadixBelowTwoIsRefusedBeforeAnythingElse) {
    for (const uint64_t r : {0u, 1u}) {
        expect_radix_refused<uint64_t>(r);
        expect_radix_refused<uint32_t>(static_cast<uint32_t>(r));
    }
}

TEST(CBRv2CheckS, ShowsEachStepAndClosesEveryFrame) {
    FarResult<uint64_t> result(1 << 10, 3000);
    test::RecordingNode node;
    result.check(test::R19, 3000, &node);
    const std::vector<std::string> pushed = node.pushed();
    ASSERT_FALSE(pushed.empty());
    EXPECT_EQ(pushed.front(), "w Powering...   ");
    const auto at = [&](const std::string& text) {
        return std::find(pushed.begin(), pushed.end(), text) - pushed.begin();
    };
    const auto hashing_power = at("w Hashing Power...  ");
    const auto multiplying = at("w Multiplying...    ");
    const auto ma = at("T   MA-");
    const auto mb = at("T   MB-");
    const auto mi = at("T   MI-");
    const auto hashing_binary = at("w Hashing Binary... ");
    EXPECT_LT(hashing_power, multiplying);
    EXPECT_LT(multiplying, ma);
    EXPECT_LT(ma, mb);
    EXPECT_LT(mb, mi);
    EXPECT_LT(mi, hashing_binary);
    EXPECT_LT(hashing_binary, static_cast<std::ptrdiff_t>(pushed.size()));
    // The far squares show their digits with a blank after them.
    EXPECT_TRUE(result.squared_in_far_memory());
    EXPECT_NE(at("w   "), static_cast<std::ptrdiff_t>(pushed.size()));
    EXPECT_TRUE(node.open.empty());
}

// Flips a bit of the first word that the first load from the allocator's
// arrays reads: the power, on its way into a far square or into its hash.
template <typename W>
void spoil_first_load(test::InMemoryFarAllocator& allocator) {
    auto done = std::make_shared<bool>(false);
    allocator.set_failure_hook([done](const InMemoryFarArray& array, bool store, uint64_t offset, uint64_t) {
        if (store || *done) return;
        *done = true;
        const_cast<InMemoryFarArray&>(array).data()[offset] ^= 0x10;
    });
}

template <typename W>
void expect_power_mismatch(W r, uint64_t k, uint64_t buffer_words, bool far_squares) {
    SCOPED_TRACE(testing::Message() << "radix " << r << " k " << k << " buffer " << buffer_words);
    FarResult<W> result(buffer_words, k);
    spoil_first_load<W>(result.far.allocator);
    test::ConsoleCapture console;
    test::RecordingNode node;
    uint64_t stored = 77;
    try {
        CBRv2::CheckS<W>(result.far.context, &node, r, k, *result.storage, k * sizeof(W), k, &stored);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.function, "CBRv2::CheckS()");
        EXPECT_EQ(e.message, "Power Hash Mismatch");
    }
    EXPECT_EQ(stored, 77u);
    EXPECT_EQ(result.squared_in_far_memory(), far_squares);
    const std::string out = console.output();
    for (const char* text : {"Radix Conversion: Power Hash Mismatch", "Expected", "Actual  "})
        EXPECT_NE(out.find(text), std::string::npos) << text;
    // Nothing of the product was begun, no far array is left, no frame open.
    EXPECT_EQ(std::find(node.events.begin(), node.events.end(), "w Multiplying...    "), node.events.end());
    EXPECT_TRUE(node.open.empty());
    EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
}

TEST(CBRv2CheckS, AWrongPowerWordIsReportedAndRaises) {
    // Made wholly in the workspace, its product too large for it: spoiled
    // as its far copy is read back to be hashed.
    expect_power_mismatch<uint64_t>(test::R19, 1000, 1 << 13, false);
    expect_power_mismatch<uint32_t>(1000000000u, 1000, 1 << 13, false);
    // Leaving the workspace midway: spoiled on its way into the first far square.
    expect_power_mismatch<uint64_t>(test::R19, 5000, 1 << 10, true);
    expect_power_mismatch<uint32_t>(1000000000u, 5000, 1 << 10, true);
}

// Where the product fits the workspace beside the power, the check takes
// no far memory at all: no far array, no far transform, the same residue.
template <typename W>
void expect_check_in_workspace(W r, uint64_t k, uint64_t m, uint64_t buffer_words) {
    SCOPED_TRACE(testing::Message() << "radix " << r << " k " << k << " m " << m << " buffer " << buffer_words);
    FarResult<W> result(buffer_words, m, 2);
    test::RecordingNode node;
    EXPECT_EQ(result.check(r, k, &node), result.expected(r, k));
    EXPECT_FALSE(result.multiplied_in_far_memory());
    EXPECT_TRUE(result.far.allocator.sizes.empty());
    const std::vector<std::string> pushed = node.pushed();
    for (const char* text : {"w Powering...   ", "w Hashing Power...  ", "w Multiplying...    ", "w Hashing Binary... "})
        EXPECT_NE(std::find(pushed.begin(), pushed.end(), text), pushed.end()) << text;
    EXPECT_EQ(std::find(pushed.begin(), pushed.end(), "T   MA-"), pushed.end());
    EXPECT_TRUE(node.open.empty());
}

TEST(CBRv2CheckS, AProductThatFitsTheWorkspaceIsMadeThereWithoutFarMemory) {
    for (const uint64_t k : {1u, 2u, 1000u, 20000u}) {
        expect_check_in_workspace<uint64_t>(test::R19, k, 20 + k, 1 << 20);
        expect_check_in_workspace<uint64_t>(uint64_t(1) << 40, k, 2 + k, 1 << 20);
        expect_check_in_workspace<uint32_t>(1000000000u, k, 20 + k, 1 << 20);
        // Fewer fraction words than zero low words of the power.
        expect_check_in_workspace<uint64_t>(test::R19, k, 4, 1 << 20);
        expect_check_in_workspace<uint32_t>(1000000000u, k, 1, 1 << 20);
    }
    // One power, two buffers: the product in the workspace and through a
    // far transform agree.
    FarResult<uint64_t> far_product(1 << 13, 1000);
    EXPECT_EQ(far_product.check(test::R19, 1000), far_product.expected(test::R19, 1000));
    EXPECT_TRUE(far_product.multiplied_in_far_memory());
    EXPECT_FALSE(far_product.squared_in_far_memory());
}

// A square that comes out wrong in the workspace: the power's hash, taken
// there, catches it before anything of the product is begun.
TEST(CBRv2CheckS, AWrongSquareInTheWorkspaceIsReportedAndRaises) {
    test::CopyTable<uint64_t> table;
    test::TableScope<uint64_t> scope(table.table);
    test::copy_stats().reset();
    test::copy_stats().tamper = [](uint32_t* out, uint64_t s, uint64_t e, uint64_t, uint64_t) {
        if (s == 0 && e > 8) out[e - 1] ^= 0x10u;
    };
    FarResult<uint64_t> result(1 << 20, 1000);
    test::ConsoleCapture console;
    test::RecordingNode node;
    uint64_t stored = 77;
    try {
        CBRv2::CheckS<uint64_t>(result.far.context, &node, test::R19, 1000, *result.storage, 1000 * 8, 1000, &stored);
        FAIL() << "no exception";
    } catch (const AlgorithmFailedException& e) {
        EXPECT_EQ(e.message, "Power Hash Mismatch");
    }
    test::copy_stats().reset();
    EXPECT_EQ(stored, 77u);
    EXPECT_NE(console.output().find("Radix Conversion: Power Hash Mismatch"), std::string::npos);
    EXPECT_EQ(std::find(node.events.begin(), node.events.end(), "w Multiplying...    "), node.events.end());
    EXPECT_TRUE(result.far.allocator.sizes.empty());
    EXPECT_TRUE(node.open.empty());
}

TEST(CBRv2CheckS, ARightPowerPrintsNothing) {
    FarResult<uint64_t> result(1 << 10, 5000);
    test::ConsoleCapture console;
    EXPECT_EQ(result.check(test::R19, 5000), result.expected(test::R19, 5000));
    EXPECT_EQ(console.output(), "");
}

TEST(CBRv2CheckS, AFailedTransferAnywhereLeavesNoFarArrayAndNoFrame) {
    FarResult<uint64_t> result(1 << 10, 3000);
    auto transfers = std::make_shared<uint64_t>(0);
    result.far.allocator.set_failure_hook([transfers](const InMemoryFarArray&, bool, uint64_t, uint64_t) {
        ++*transfers;
    });
    const uint64_t want = result.check(test::R19, 3000);
    const uint64_t total = *transfers;
    ASSERT_GT(total, 8u);
    for (const uint64_t n : {uint64_t(1), total / 4, total / 2, total - 2, total}) {
        SCOPED_TRACE(n);
        result.far.allocator.fail_transfer(n);
        test::RecordingNode node;
        uint64_t stored = 77;
        EXPECT_THROW(CBRv2::CheckS<uint64_t>(result.far.context, &node, test::R19, 3000, *result.storage,
                                             3000 * 8, 3000, &stored),
                     FileIO::FileException);
        EXPECT_EQ(stored, 77u);
        EXPECT_TRUE(node.open.empty());
        EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
    }
    result.far.allocator.set_failure_hook(nullptr);
    EXPECT_EQ(result.check(test::R19, 3000), want);
}

TEST(CBRv2CheckS, AFarMultiplierLargerThanTheBufferIsRefused) {
    // The reference far transform works in 4096 bytes; the buffer has 2048.
    FarResult<uint64_t> result(256, 100);
    try {
        result.check(test::R19, 100);
        FAIL() << "no exception";
    } catch (const BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "CBRv2::CheckS()");
        EXPECT_EQ(e.buffer_size, 2048u);
        EXPECT_EQ(e.required_size, 4096u);
    }
    EXPECT_EQ(result.far.allocator.bytes_in_use(), 0u);
}

// Through the start-up tables: the squares in the workspace, the product
// there too where it fits beside the power, else on the Vector Transform's
// far transform. (Its far transform needs more of
// the buffer than an in-memory square of half its length up to millions of
// words: at these lengths a power never leaves the workspace early.)
template <typename W>
void expect_check_s_on_startup_tables(W r, uint64_t k, uint64_t m, uint64_t buffer_bytes, bool far_product) {
    SCOPED_TRACE(testing::Message() << "radix " << r << " k " << k << " buffer " << buffer_bytes);
    const uint64_t taken = std::min(fraction_words_taken<W>(r, k), m);
    const ComputeContext c = test::newton_context(2, 4 * (taken + k) * 8 * sizeof(W));
    test::InMemoryFarAllocator allocator;
    test::AlignedBlock buffer(buffer_bytes);
    SwapContext context;
    context.memory_bytes = buffer_bytes;
    context.tasks = 2;
    context.buffer = buffer.get();
    context.parallelizer = c.parallelizer;
    context.tables = c.tables;
    context.far_allocator = &allocator;
    std::mt19937_64 rng(k);
    std::vector<W> words = test::random_words<W>(rng, m + 1);
    InMemoryFarArray storage((m + 1) * sizeof(W));
    storage.store(words.data(), 0, (m + 1) * sizeof(W));
    words.pop_back();
    test::RecordingNode node;
    uint64_t stored = 0;
    uint64_t got = 0;
    try {
        got = CBRv2::CheckS<W>(context, &node, r, k, storage, m * sizeof(W), m, &stored);
    } catch (const Exception& e) {
        e.print();
        FAIL() << e.get_typename();
    }
    EXPECT_EQ(residue_canonical(got),
              gmp_integer_part_residue<W>(std::vector<W>(words.end() - taken, words.end()), r, k));
    EXPECT_EQ(stored, got);
    // Far arrays only for a product that does not fit the buffer.
    EXPECT_EQ(allocator.bytes_peak() > 0, far_product);
    EXPECT_TRUE(node.open.empty());
    EXPECT_EQ(allocator.bytes_in_use(), 0u);
}

TEST(CBRv2CheckS, EqualsGmpThroughTheStartupFarTables) {
    expect_check_s_on_startup_tables<uint64_t>(test::R19, 200000, 150000, 12 << 20, true);
    expect_check_s_on_startup_tables<uint32_t>(1000000000u, 200000, 150000, 12 << 20, false);
    expect_check_s_on_startup_tables<uint32_t>(1000000000u, 200000, 150000, 6 << 20, true);
    expect_check_s_on_startup_tables<uint64_t>(7, 300000, 20000, 12 << 20, false);
}

}  // namespace
}  // namespace kvp
