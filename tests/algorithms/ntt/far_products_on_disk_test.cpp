// Far products of every family with a far form on a real "disk-raid0" far
// memory in the test's own folder, through far tables forced to the family:
// rows whose far transforms keep six levels in memory at the least budget,
// so that a cut budget runs two or more out-of-core passes; squares,
// products and the far CRT product (its cyclic and negacyclic halves) in 32-
// and 64-bit words, on one task and several, whole and in windows, against
// GMP.
#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <fstream>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/ntt/far_family_fixture.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "farmemory/raid0_fixture.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::FarBudget;
using test::far_phases;
using test::PhaseList;
using test::RecordingNode;

// Two lanes of the smallest blocks, checksums on.
test::Raid0Shape two_lanes() {
    test::Raid0Shape shape;
    shape.lanes = 2;
    return shape;
}

template <typename W>
constexpr uint64_t kWordBits = 8 * sizeof(W);

// Words in a new far array, `pad` words in.
template <typename W>
std::unique_ptr<PersistentMemory> on_disk(FileAllocator& far, const std::vector<W>& words, uint64_t pad) {
    std::unique_ptr<PersistentMemory> array = far.create((words.size() + pad) * sizeof(W));
    array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
    return array;
}

template <typename W>
std::vector<W> read(FarMemory& array, uint64_t n) {
    std::vector<W> out(n);
    array.load(out.data(), 0, n * sizeof(W));
    return out;
}

class FarProductsOnDisk : public test::FarFamilyTest {
protected:
    // Kernels of 32 points and six outer levels: a far transform of 2^10 or
    // 2^11 points keeps at most six levels in memory at the least budget and
    // leaves four or five to the passes. The 64-bit NTT and Code 17 on six
    // primes, the Vector Transform on seven (its least).
    std::vector<ParamRow> rows() const {
        const int8_t p = &module() == &vst_module ? 7 : 6;
        return {{p, 1, 15, 5, 4, 6}, {p, 1, 16, 5, 4, 6}};
    }
    uint64_t row_bits(const ParamRow& row) const {
        ParamRecord record;
        load_param_row(record, row, module().sizing.unit_bits);
        return record.length;
    }

    // The budget under which the far transform for `words` words keeps its
    // fewest levels in memory with `tasks` tasks.
    template <typename W>
    uint64_t least_budget(uint64_t words, uint64_t tasks) const {
        NttSwapTransform t = NttSwapTransform::from_length(module(), words * kWordBits<W>, ~uint64_t(0), 4096, tasks);
        t.configure(std::min(t.levels - 2, t.plan.outer_levels));
        return t.scratch_bytes;
    }

    static FarProductContext request(const FarBudget& budget, uint64_t tasks, TransformTableSet& tables) {
        FarProductContext ctx;
        ctx.memory_bytes = budget.bytes;
        ctx.tasks = tasks;
        ctx.work = budget.data;
        ctx.parallelizer = &shared_parallelizer();
        ctx.tables = &tables;
        return ctx;
    }

    template <typename W>
    void products_of_each_row();
};

template <typename W>
void FarProductsOnDisk::products_of_each_row() {
    std::mt19937_64 rng(601 + sizeof(W));
    const test::ModuleRowsScope scope(module(), rows(), {});
    const std::unique_ptr<TransformTableSet> set = make_shared_mul_tables_with(module(), row_bits(rows().back()));
    const test::FamilyFarTables forced({{&module(), module().max_bits}}, *set);
    test::Raid0 raid(two_lanes());
    FileAllocator& far = *raid.allocator;
    for (const ParamRow& row : rows()) {
        // A product that fills the row but for a few words.
        const uint64_t L = row_bits(row) / kWordBits<W> - 5, na = L / 2 + 3, nb = L - na;
        const std::vector<W> a = test::random_words<W>(rng, na), b = test::random_words<W>(rng, nb);
        const std::unique_ptr<PersistentMemory> fa = on_disk(far, a, 1), fb = on_disk(far, b, 0);
        // One task over the whole product, four over a window.
        for (const auto& [tasks, s, e] : {std::tuple{uint64_t(1), uint64_t(0), L},
                                          std::tuple{uint64_t(4), L / 3 + 1, L - 7}}) {
            SCOPED_TRACE(testing::Message() << L << " words of " << kWordBits<W> << " bits, " << tasks
                                            << " tasks, words [" << s << ", " << e << ")");
            FarBudget budget(least_budget<W>(L, tasks));
            const FarProductContext ctx = request(budget, tasks, *set);
            {
                // The transform the table builds: two passes or more, the
                // tasks asked for.
                MultiplierBuffer buffer;
                SwapTransformGuard t(far_build_multiplier<W>(&buffer, ctx, L));
                const auto& built = dynamic_cast<const NttSwapTransform&>(test::uncounted(*t));
                EXPECT_STREQ(built.tag(), module().tag);
                EXPECT_GE(built.passes, 2u);
                EXPECT_EQ(built.tasks, tasks);
                EXPECT_LE(built.scratch_bytes, budget.bytes);
            }
            const uint64_t before = far.bytes_in_use();
            RecordingNode square_node, product_node;
            std::unique_ptr<PersistentMemory> square, product;
            far_sqr_truncated<W>(square, &square_node, ctx, far, e - s, s, e, *fa, sizeof(W), na);
            EXPECT_EQ(far_phases(square_node), test::kFarSquare);
            EXPECT_EQ(read<W>(*square, e - s), test::gmp_product_window(a.data(), na, a.data(), na, s, e));
            far_mul_truncated<W>(product, &product_node, ctx, far, e - s, s, e, *fa, sizeof(W), na, *fb, 0, nb);
            EXPECT_EQ(far_phases(product_node), test::kFarProduct);
            EXPECT_EQ(read<W>(*product, e - s), test::gmp_product_window(a.data(), na, b.data(), nb, s, e));
            square.reset();
            product.reset();
            EXPECT_EQ(far.bytes_in_use(), before);
        }
        // The far CRT product: the cyclic and negacyclic halves over the
        // transform one level shorter, at its own least budget; with the
        // longer row its passes are two or more as well.
        ParamRecord full;
        select_module_row(full, module(), L * kWordBits<W>);
        const NttSwapTransform half(module(), ntt_half_record(module(), full), 0, 4096, 2);
        if (&row == &rows().back()) {
            EXPECT_GE(half.passes, 2u);
        }
        FarBudget budget(half.scratch_bytes);
        const FarProductContext ctx = request(budget, 2, *set);
        const uint64_t N = half.conv_bits / kWordBits<W>;
        for (const uint64_t s : {uint64_t(0), N + 3}) {
            SCOPED_TRACE(testing::Message() << "far CRT product from " << s << ", N " << N);
            RecordingNode node;
            std::unique_ptr<PersistentMemory> product;
            far_mul_truncated_alt<W>(product, &node, ctx, far, L - s, s, L, *fa, sizeof(W), na, *fb, 0, nb);
            EXPECT_EQ(far_phases(node), (PhaseList{"CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-", "CRT-NA-", "CRT-NB-",
                                                   "CRT-NM-", "CRT-NI-"}));
            EXPECT_EQ(read<W>(*product, L - s), test::gmp_product_window(a.data(), na, b.data(), nb, s, L));
        }
    }
}

TEST_P(FarProductsOnDisk, SquaresProductsAndCrtProductsIn32BitWordsEqualGmp) { products_of_each_row<uint32_t>(); }
TEST_P(FarProductsOnDisk, SquaresProductsAndCrtProductsIn64BitWordsEqualGmp) { products_of_each_row<uint64_t>(); }

// Damage on the disk: a byte flipped in an operand's lane file before its
// forward, or in a spectrum's between the forward and the inverse, fails the
// checksum of the next load, and the operation raises before it writes any
// result word; a spectrum damaged through the far memory itself (its
// checksums sealed anew) is caught by the coefficient check of the inverse,
// which raises. A transform of 2^16 words, its passes two or more.
TEST_P(FarProductsOnDisk, DamageOnTheDiskRaises) {
    std::mt19937_64 rng(603);
    const uint64_t words = 1 << 16;
    NttSwapTransform t = NttSwapTransform::from_length(module(), 32 * words, 0, 4096, 2);
    t.configure(t.levels - 4);
    ASSERT_GE(t.passes, 2u);
    FarBudget room(t.scratch_bytes);
    const SwapScanContext ctx = room.scan(&tables(t.bits), t.tasks);
    const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, words / 2);
    const std::vector<uint32_t> untouched(words, 0xa5a5a5a5u);
    test::Raid0 raid(two_lanes());
    FileAllocator& far = *raid.allocator;
    const auto lane_file = [](const PersistentMemory& array, int lane) {
        return "swap/kqs-" + std::to_string(lane) + "/" + array.name();
    };
    enum Damage { operand_on_disk, spectrum_on_disk, spectrum_stored };
    for (const Damage damage : {operand_on_disk, spectrum_on_disk, spectrum_stored}) {
        SCOPED_TRACE(damage);
        const std::unique_ptr<PersistentMemory> fa = on_disk(far, a, 0);
        const std::unique_ptr<PersistentMemory> spectrum = far.create(t.spectrum_bytes);
        const std::unique_ptr<PersistentMemory> out = on_disk(far, untouched, 0);
        test::ConsoleCapture capture;  // the lane worker reports what it raises
        try {
            if (damage == operand_on_disk) test::flip_file_byte(lane_file(*fa, 1), 777);
            t.forward(nullptr, ctx, *spectrum, 0, a.size(), *fa, 0);
            t.fsqr(nullptr, ctx, *spectrum, 0, *spectrum, 0);
            if (damage == spectrum_on_disk) test::flip_file_byte(lane_file(*spectrum, 0), 3 * 4096 + 5);
            if (damage == spectrum_stored) {
                std::vector<uint64_t> junk(8);
                for (uint64_t& x : junk) x = rng();
                spectrum->store(junk.data(), t.sizes.point_bytes * 5, 64);
            }
            t.inverse(nullptr, ctx, *spectrum, 0, 0, *out, 0, words);
            ADD_FAILURE() << "no exception";
        } catch (const FileIO::FileException& e) {
            EXPECT_NE(damage, spectrum_stored);
            EXPECT_EQ(e.function, "ChecksummedFile::load()");
            EXPECT_EQ(e.message.rfind("Checksum Mismatch: Data Corruption at Offset [", 0), 0u) << e.message;
            EXPECT_EQ(read<uint32_t>(*out, words), untouched);
        } catch (const ConvolutionFailedException& e) {
            EXPECT_EQ(damage, spectrum_stored);
            EXPECT_EQ(e.message, "Coefficient is too large.");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FarProductsOnDisk, testing::ValuesIn(test::ntt_far_families), test::far_family_name);


// ---- above the Vector Transform's limit ----

// The start-up far tables of both word sizes: the Vector Transform up to its
// largest product (81 * 2^42 bits), the 64-bit NTT above it; the far
// transform of every row runs on its module's far drivers.
template <typename W>
void expect_start_up_far_table() {
    const AlgorithmTable& table = far_product_table<W>();
    ASSERT_EQ(table.rows().size(), 2u);
    const uint64_t vst_limit = vst_module.max_bits / kWordBits<W>;
    EXPECT_EQ(vst_limit, (uint64_t(81) << 42) / kWordBits<W>);
    EXPECT_STREQ(table.get_algorithm(vst_limit).tag, "VST");
    EXPECT_STREQ(table.get_algorithm(vst_limit + 1).tag, "N64");
    uint64_t first = 1;
    for (const AlgorithmTable::Row& row : table.rows()) {
        const auto* far = dynamic_cast<const ModuleSwapAlgorithm<W>*>(row.algorithm);
        ASSERT_NE(far, nullptr) << row.algorithm->tag;
        for (const uint64_t words : {first, row.threshold}) {
            SCOPED_TRACE(testing::Message() << row.algorithm->tag << " at " << words << " words");
            MultiplierBuffer buffer;
            const FarProductContext ctx;
            SwapTransformGuard t(far_build_multiplier<W>(&buffer, ctx, words));
            const auto& built = dynamic_cast<const NttSwapTransform&>(test::uncounted(*t));
            EXPECT_EQ(built.module, &far->module());
            EXPECT_NO_THROW(built.drivers());
        }
        first = row.threshold + 1;
    }
}

TEST(FarProductsAboveTheVstLimit, TheStartUpTablesRunTheN64AboveTheVectorTransform) {
    register_multiplication_algorithms();
    expect_start_up_far_table<uint32_t>();
    expect_start_up_far_table<uint64_t>();
}

// A far table whose Vector Transform row ends at 2^14 words, the 64-bit NTT
// above it, as the start-up tables are laid out at their own limit: a longer
// product runs the 64-bit NTT's far transform, a shorter one the Vector
// Transform's, each through every phase of the far product on disk, and
// both equal GMP.
TEST(FarProductsAboveTheVstLimit, ALongerProductRunsOnTheN64FarTransform) {
    register_multiplication_algorithms();
    std::mt19937_64 rng(605);
    const uint64_t vst_words = 1 << 14, n64_words = 1 << 16;
    const test::FamilyFarTables forced({{&vst_module, 32 * vst_words}, {&ntt64_module, 0}},
                                       test::far_family_tables(ntt64_module, 32 * n64_words));
    test::Raid0 raid(two_lanes());
    FileAllocator& far = *raid.allocator;
    struct Case {
        uint64_t words;
        const ModuleDescriptor* module;
    };
    for (const Case c : {Case{vst_words, &vst_module}, Case{vst_words + 64, &ntt64_module},
                         Case{n64_words, &ntt64_module}}) {
        SCOPED_TRACE(testing::Message() << c.words << " words");
        const uint64_t na = c.words / 2 - 1, nb = c.words - na;
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, na), b = test::random_words<uint32_t>(rng, nb);
        const std::unique_ptr<PersistentMemory> fa = on_disk(far, a, 0), fb = on_disk(far, b, 0);
        const NttSwapTransform least = NttSwapTransform::from_length(*c.module, 32 * c.words, 0, 4096, 2);
        FarBudget budget(least.scratch_bytes);
        FarProductContext ctx;
        ctx.memory_bytes = budget.bytes;
        ctx.tasks = 2;
        ctx.work = budget.data;
        ctx.parallelizer = &shared_parallelizer();
        ctx.tables = &forced.tables();
        {
            MultiplierBuffer buffer;
            SwapTransformGuard t(far_build_multiplier<uint32_t>(&buffer, ctx, c.words));
            EXPECT_STREQ(t->tag(), c.module->tag);
        }
        RecordingNode node;
        std::unique_ptr<PersistentMemory> product;
        far_mul_truncated<uint32_t>(product, &node, ctx, far, c.words, 0, c.words, *fa, 0, na, *fb, 0, nb);
        EXPECT_EQ(far_phases(node), test::kFarProduct);
        // The transform's own labels name it.
        const std::vector<std::string> pushed = node.pushed();
        EXPECT_NE(std::find(pushed.begin(), pushed.end(), std::string("R ") + c.module->tag), pushed.end());
        EXPECT_EQ(read<uint32_t>(*product, c.words), test::gmp_product(a, b));
    }
}

}  // namespace
}  // namespace kvp
