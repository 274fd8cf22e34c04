// Far squares and products of far operands through the Hybrid NTT's far
// algorithm objects in a far-memory table of their own: the in-memory
// attempts ("S-Fast", "M-Fast") where the budget holds them, else the far
// transform over two or more passes, over in-memory far arrays and over a
// "disk-raid0" far memory in the test's folder, on 32- and 64-bit words, one
// and several tasks, windows and all-ones operands; a byte flipped in a far
// spectrum on disk. Every result against GMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "farmemory/raid0_fixture.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "support/console_capture.h"
#include "support/word_types.h"
#include "transforms/fft/hybrid_ntt.h"
#include "transforms/fft/hybrid_ntt_swap.h"
#include "transforms/fft/hybrid_ntt_test_support.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::RecordingNode;

template <typename W>
constexpr uint64_t kWordBits = 8 * sizeof(W);

// Product lengths in 32-bit words on rows of 9 and 10 levels, (9, 288) and
// (10, 144): with 4 levels in memory their outer levels take two passes.
constexpr uint64_t kNine = 290000, kTen = 580000;

TransformTableSet* far_tables() {
    static test::HntElementTables tables(hybrid_ntt_swap_algorithm<uint32_t>(), 32 * kTen);
    return &tables.set;
}

// The phase labels of the far products and the in-memory attempts.
std::vector<std::string> phases(const RecordingNode& node) {
    static const std::set<std::string> labels = {"SF-", "SP-", "SI-", "MA-",   "MB-",
                                                 "MP-", "MI-", "S-Fast", "M-Fast"};
    std::vector<std::string> out;
    for (const std::string& e : node.pushed())
        if (labels.count(e.substr(2)) != 0) out.push_back(e.substr(2));
    return out;
}

// The far transform's labels ("R HNT" each) among the pushed texts.
uint64_t far_labels(const RecordingNode& node) {
    const std::vector<std::string> pushed = node.pushed();
    return uint64_t(std::count(pushed.begin(), pushed.end(), "R HNT"));
}

const std::vector<std::string> kFarSquare = {"SF-", "SP-", "SI-"};
const std::vector<std::string> kFarProduct = {"MA-", "MB-", "MP-", "MI-"};

template <typename W>
class HntFarProducts : public testing::Test {
protected:
    void SetUp() override {
        table_.add(hybrid_ntt_swap_algorithm<W>().max_bits / kWordBits<W>, &hybrid_ntt_swap_algorithm<W>());
        set_far_product_table<W>(&table_);
    }
    void TearDown() override { set_far_product_table<W>(nullptr); }

    // A request of `bytes` of memory on `tasks` tasks.
    FarProductContext request(uint64_t bytes, uint64_t tasks) {
        work_ = std::make_unique<test::AlignedWords>(bytes / 4 + 1);
        FarProductContext ctx;
        ctx.memory_bytes = bytes;
        ctx.tasks = tasks;
        ctx.work = work_->data();
        ctx.parallelizer = tasks > 1 ? &test::threaded_parallelizer() : nullptr;
        ctx.tables = far_tables();
        return ctx;
    }

    // The far transform a product of `words` words of W gets at a budget
    // of 0: the fewest levels in memory.
    static HybridNttSwapTransform least(uint64_t words, uint64_t tasks) {
        return HybridNttSwapTransform(words * kWordBits<W>, 4096, 0, tasks);
    }

    // What the in-memory attempts need for a product of `words` words:
    // "S-Fast" a spectrum, the work area and 2n words; "M-Fast" two spectra,
    // the work area and both operands.
    static uint64_t square_need(uint64_t words, uint64_t tasks) {
        const MultiplierGuard m(in_memory(words, tasks));
        return m->spectrum_bytes + m->work_bytes + sizeof(W) * words;
    }
    static uint64_t product_need(uint64_t words, uint64_t tasks) {
        const MultiplierGuard m(in_memory(words, tasks));
        return swap_full_product_bytes<W>(*m, words);
    }

    // The first word of the second row of the top pass, in words of W, and
    // one above it.
    static uint64_t above_row_boundary(const HybridNttSwapTransform& t) {
        const uint64_t row_words = t.params.piece_words << (t.params.levels - t.pass_levels);
        return row_words / (sizeof(W) / 4) + 1;
    }

    static std::unique_ptr<PersistentMemory> operand(FileAllocator& alloc, const std::vector<W>& words, uint64_t pad) {
        std::unique_ptr<PersistentMemory> far = alloc.create((words.size() + pad) * sizeof(W));
        far->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
        return far;
    }
    static std::vector<W> read(FarMemory& far, uint64_t n) {
        std::vector<W> out(n);
        far.load(out.data(), 0, n * sizeof(W));
        return out;
    }
    static std::vector<W> window(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
        return test::gmp_product_window(a.data(), a.size(), b.data(), b.size(), s, e);
    }

    // Window [s, e) of a squared and of a * b through the table, checked
    // against GMP, with the phases the status node saw.
    void check_square(FileAllocator& alloc, const FarProductContext& ctx, const std::vector<W>& a, uint64_t s,
                      uint64_t e, const std::vector<std::string>& want_phases) {
        SCOPED_TRACE(testing::Message() << "square, window [" << s << ", " << e << ")");
        auto fa = operand(alloc, a, 3);
        RecordingNode node;
        std::unique_ptr<PersistentMemory> result;
        far_sqr_truncated<W>(result, &node, ctx, alloc, e - s + 2, s, e, *fa, 3 * sizeof(W), a.size());
        EXPECT_EQ(read(*result, e - s), window(a, a, s, e));
        EXPECT_EQ(phases(node), want_phases);
        EXPECT_EQ(far_labels(node), want_phases == kFarSquare ? 3u : 0u);
        EXPECT_TRUE(node.open.empty());
    }
    void check_product(FileAllocator& alloc, const FarProductContext& ctx, const std::vector<W>& a,
                       const std::vector<W>& b, uint64_t s, uint64_t e, const std::vector<std::string>& want_phases) {
        SCOPED_TRACE(testing::Message() << "product, window [" << s << ", " << e << ")");
        auto fa = operand(alloc, a, 0), fb = operand(alloc, b, 5);
        RecordingNode node;
        std::unique_ptr<PersistentMemory> result;
        far_mul_truncated<W>(result, &node, ctx, alloc, e - s, s, e, *fa, 0, a.size(), *fb, 5 * sizeof(W),
                             b.size());
        EXPECT_EQ(read(*result, e - s), window(a, b, s, e));
        EXPECT_EQ(phases(node), want_phases);
        EXPECT_EQ(far_labels(node), want_phases == kFarProduct ? 4u : 0u);
        EXPECT_TRUE(node.open.empty());
    }

private:
    static SizedMultiplier* in_memory(uint64_t words, uint64_t tasks) {
        static MultiplierBuffer buffer;
        ComputeContext setup;
        setup.tasks = tasks;
        return hybrid_ntt_swap_algorithm<W>().build_in_memory(&buffer, words, setup);
    }

    AlgorithmTable table_{"HNT far", kWordBits<W>};
    std::unique_ptr<test::AlignedWords> work_;
};
using test::WordTypes;
TYPED_TEST_SUITE(HntFarProducts, WordTypes);

// At the budget of the fewest levels in memory, far below the in-memory
// attempts' needs, squares and products run through the far transform in
// two passes: whole, from just above the first row boundary, inside, near
// the top; on one task and on three.
TYPED_TEST(HntFarProducts, FarSquaresAndProductsEqualGmp) {
    using W = TypeParam;
    const uint64_t L = kNine * 32 / kWordBits<W>;  // product words of W
    std::mt19937_64 rng(sizeof(W));
    const std::vector<W> a = test::random_words<W>(rng, L / 2, 3), b = test::random_words<W>(rng, L / 2 - 7);
    InMemoryFarAllocator alloc;
    for (uint64_t tasks : {uint64_t(1), uint64_t(3)}) {
        const HybridNttSwapTransform t = this->least(L, tasks);
        SCOPED_TRACE(testing::Message() << tasks << " tasks: k " << t.params.levels << ", " << t.passes
                                        << " passes, task bits " << t.task_bits);
        ASSERT_EQ(t.params.levels, 9u);
        ASSERT_GE(t.passes, 2u);
        ASSERT_LT(t.scratch_bytes, std::min(this->square_need(L, tasks), this->product_need(L, tasks)));
        const FarProductContext ctx = this->request(t.scratch_bytes, tasks);
        const uint64_t s1 = this->above_row_boundary(t);
        for (const auto& [s, e] : {std::pair{uint64_t(0), L}, std::pair{s1, L - 1}, std::pair{L / 3, L / 2},
                                   std::pair{L - 4, L}}) {
            this->check_square(alloc, ctx, a, s, e, kFarSquare);
            // The product is 7 words shorter.
            this->check_product(alloc, ctx, a, b, std::min(s, L - 11), e - 7, kFarProduct);
        }
    }
    EXPECT_EQ(alloc.bytes_in_use(), 0u);
}

// All-ones operands on the next row with two passes, (10, 144): the square
// of 2^n - 1 (1, zeros, then all ones) and a product of two all-ones numbers,
// whole and from just above the first row boundary, inside the zeros.
TYPED_TEST(HntFarProducts, AllOnesOperandsOnALongerRow) {
    using W = TypeParam;
    const uint64_t L = kTen * 32 / kWordBits<W>;
    const std::vector<W> ones(L / 2, ~W(0)), shorter(L / 2 - 1000, ~W(0));
    const HybridNttSwapTransform t = this->least(L, 2);
    ASSERT_EQ(t.params.levels, 10u);
    ASSERT_GE(t.passes, 2u);
    InMemoryFarAllocator alloc;
    const FarProductContext ctx = this->request(t.scratch_bytes, 2);
    const uint64_t s1 = this->above_row_boundary(t);
    this->check_square(alloc, ctx, ones, 0, L, kFarSquare);
    this->check_square(alloc, ctx, ones, s1, s1 + 40, kFarSquare);
    this->check_product(alloc, ctx, ones, shorter, s1 - 2, L - 1000, kFarProduct);
}

// A budget one byte below the least far transform's: the in-memory
// attempts decline, the far transform raises before a word moves, and the
// arrays made are released.
TYPED_TEST(HntFarProducts, ABudgetBelowTheLeastFarNeedRaisesFirst) {
    using W = TypeParam;
    const uint64_t L = kNine * 32 / kWordBits<W>;
    const std::vector<W> a(L / 2, W(5));
    InMemoryFarAllocator alloc;
    auto fa = this->operand(alloc, a, 0);
    const uint64_t held = alloc.bytes_in_use(), written = alloc.bytes_written();
    const HybridNttSwapTransform t = this->least(L, 1);
    const FarProductContext ctx = this->request(t.scratch_bytes - 1, 1);
    for (bool square : {true, false}) {
        SCOPED_TRACE(square ? "square" : "product");
        std::unique_ptr<PersistentMemory> result;
        try {
            if (square) {
                far_sqr_truncated<W>(result, nullptr, ctx, alloc, L, 0, L, *fa, 0, L / 2);
            } else {
                far_mul_truncated<W>(result, nullptr, ctx, alloc, L, 0, L, *fa, 0, L / 2, *fa, 0, L / 2);
            }
            ADD_FAILURE() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, t.scratch_bytes - 1);
            EXPECT_EQ(e.required_size, t.scratch_bytes);
        }
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(alloc.bytes_in_use(), held);
        EXPECT_EQ(alloc.bytes_written(), written);
        EXPECT_EQ(alloc.bytes_read(), 0u);
    }
}

// A budget that holds the in-memory attempt runs it ("S-Fast", "M-Fast") and
// no far pass; one byte less runs the far transform.
TYPED_TEST(HntFarProducts, InMemoryAttemptsWhereTheBudgetHoldsThem) {
    using W = TypeParam;
    const uint64_t L = 60000 * 32 / kWordBits<W>;
    std::mt19937_64 rng(11);
    const std::vector<W> a = test::random_words<W>(rng, L / 2), b = test::random_words<W>(rng, L / 2 - 3);
    InMemoryFarAllocator alloc;
    for (uint64_t tasks : {uint64_t(1), uint64_t(2)}) {
        SCOPED_TRACE(testing::Message() << tasks << " tasks");
        const uint64_t square = this->square_need(L, tasks), product = this->product_need(L - 3, tasks);
        ASSERT_LE(this->least(L, tasks).scratch_bytes, std::min(square, product) - 1);
        this->check_square(alloc, this->request(square, tasks), a, 0, L, {"S-Fast"});
        this->check_square(alloc, this->request(square - 1, tasks), a, 0, L, kFarSquare);
        this->check_square(alloc, this->request(square, tasks), a, L / 2 + 1, L - 2, {"S-Fast"});
        this->check_product(alloc, this->request(product, tasks), a, b, 0, L - 3, {"M-Fast"});
        this->check_product(alloc, this->request(product - 1, tasks), a, b, 0, L - 3, kFarProduct);
        this->check_product(alloc, this->request(product, tasks), a, b, 7, L / 2, {"M-Fast"});
    }
}

// ---------------------------------------------------------------------------
// Over "disk-raid0" far memory.

test::Raid0Shape two_lanes(bool checksums) {
    test::Raid0Shape shape;
    shape.lanes = 2;
    shape.checksums = checksums;
    return shape;
}

// Operands, spectra and results in lane files: squares and products through
// the table, two passes, two tasks.
TYPED_TEST(HntFarProducts, FarProductsOverDiskRaid0) {
    using W = TypeParam;
    const uint64_t L = kNine * 32 / kWordBits<W>;
    std::mt19937_64 rng(21);
    // The product on the square's row.
    const std::vector<W> a = test::random_words<W>(rng, L / 2, 1), b = test::random_words<W>(rng, L / 2 - 5);
    test::Raid0 raid(two_lanes(true));
    const HybridNttSwapTransform t = this->least(L, 2);
    ASSERT_GE(t.passes, 2u);
    const FarProductContext ctx = this->request(t.scratch_bytes, 2);
    const uint64_t s1 = this->above_row_boundary(t);
    this->check_square(*raid.allocator, ctx, a, 0, L, kFarSquare);
    this->check_square(*raid.allocator, ctx, a, s1, L - 9, kFarSquare);
    this->check_product(*raid.allocator, ctx, a, b, s1, L - 5, kFarProduct);
    EXPECT_EQ(raid->bytes_in_use(), 0u);
}

// A byte flipped in a lane file of the far spectrum, after the forward or
// after the pointwise square, fails the checksums when the next pass reads
// it: the square raises and returns nothing.
TEST(HntFarProductsOnDisk, AFlippedSpectrumByteFailsTheChecksums) {
    const uint64_t L = kNine;
    std::mt19937_64 rng(31);
    const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, L / 2);
    const HybridNttSwapTransform t(32 * L, 4096, 0, 1);
    ASSERT_GE(t.passes, 2u);
    test::AlignedWords work(t.scratch_bytes / 4 + 1);
    const SwapScanContext ws{nullptr,  t.scratch_bytes, 1, work.data(), nullptr, &default_async_launcher(),
                             far_tables()};
    for (int step : {0, 1}) {
        SCOPED_TRACE(step == 0 ? "after the forward" : "after the pointwise square");
        test::ConsoleCapture quiet;
        test::Raid0 raid(two_lanes(true));
        auto source = raid->create(4 * a.size());
        source->store(a.data(), 0, 4 * a.size());
        auto spectrum = raid->create(t.spectrum_bytes);
        auto out = raid->create(4 * L);
        t.forward(nullptr, ws, *spectrum, 0, a.size(), *source, 0);
        const std::string lane = "swap/kqs-1/" + spectrum->name();
        if (step == 0) test::flip_file_byte(lane, 4096 + 333);
        try {
            t.fsqr(nullptr, ws, *spectrum, 0, *spectrum, 0);
            if (step == 1) test::flip_file_byte(lane, 5000);
            t.inverse(nullptr, ws, *spectrum, 0, 0, *out, 0, L);
            ADD_FAILURE() << "the flipped byte was not found";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.path, lane);
            EXPECT_NE(e.message.find("Checksum Mismatch"), std::string::npos) << e.message;
        }
    }
}

}  // namespace
}  // namespace kvp
