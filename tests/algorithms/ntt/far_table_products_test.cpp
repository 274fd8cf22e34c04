// Far squares and products of far operands through far-memory tables forced
// to the far algorithm objects of each family with a far form (the Vector
// Transform, the 64-bit NTT, Code 17): budgets that make the in-memory paths
// decline and the far transform run its out-of-core passes, the in-memory
// paths where they fit, the far CRT product over the half-length transform
// and its fallback, the 64-bit forms on the same bytes, the transform's own
// errors in a run, and failed transfers in the middle of every kind of
// product. Every result is checked against GMP; every failure must leave the
// allocator as it was.
#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/ntt/far_family_fixture.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

#include "farmemory/in_memory_far.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using test::RecordingNode;

using test::far_phases;
using test::kFarProduct;
using test::kFarSquare;
using test::PhaseList;
using test::FarBudget;

template <typename W>
constexpr uint64_t kFarWordBits = 8 * sizeof(W);

// The far transform the table builds for `words` words at `budget` bytes.
template <typename W>
NttSwapTransform far_transform(const ModuleDescriptor& module, uint64_t words, uint64_t budget, uint64_t tasks) {
    return NttSwapTransform::from_length(module, words * kFarWordBits<W>, budget, 4096, tasks);
}

// A family and a word size.
template <const ModuleDescriptor* M, typename Word>
struct FarCase {
    using W = Word;
    static const ModuleDescriptor& module() { return *M; }
};
using FarCases = testing::Types<FarCase<&vst_module, uint32_t>, FarCase<&vst_module, uint64_t>,
                                FarCase<&ntt64_module, uint32_t>, FarCase<&ntt64_module, uint64_t>,
                                FarCase<&c17_module, uint32_t>, FarCase<&c17_module, uint64_t>>;
struct FarCaseNames {
    template <typename C>
    static std::string GetName(int) {
        return std::string(C::module().tag) + (sizeof(typename C::W) == 4 ? "_32" : "_64");
    }
};

// The shortest product (32-bit words) the far paths of these tests take:
// the half-length row of a product of this length or longer keeps the four
// levels of a far transform (the 64-bit NTT's rows of 2^14 words have four
// levels in all).
uint64_t short_words(const ModuleDescriptor& module) { return &module == &ntt64_module ? 1 << 15 : 1 << 14; }

// The largest product of these tests, in bits.
constexpr uint64_t kLargestBits = uint64_t(32) << 18;

// The far tables forced to the family's far objects, on the family's table
// set, for the fixture's lifetime.
class ForcedFamily {
protected:
    void force(const ModuleDescriptor& module) {
        register_multiplication_algorithms();
        forced_ = std::make_unique<test::FamilyFarTables>(module, kLargestBits);
    }
    TransformTableSet& tables() const { return forced_->tables(); }

private:
    std::unique_ptr<test::FamilyFarTables> forced_;
};

// Far operands, requests and GMP's windows in words of W.
template <typename W>
class FarTableBase : public ForcedFamily {
protected:
    // An operand in far memory from the allocator, `pad` words in.
    std::unique_ptr<InMemoryFarArray> far_operand(const std::vector<W>& words, uint64_t pad) {
        auto array = allocator_.create_array((words.size() + pad + 1) * sizeof(W));
        array->store(words.data(), pad * sizeof(W), words.size() * sizeof(W));
        return array;
    }

    FarProductContext request(const FarBudget& budget, uint64_t product_words, uint64_t tasks = 2) const {
        FarProductContext ctx;
        ctx.memory_bytes = budget.bytes;
        ctx.tasks = tasks;
        ctx.work = budget.data;
        ctx.parallelizer = &shared_parallelizer();
        ctx.tables = &tables();
        EXPECT_LE(product_words * kFarWordBits<W>, kLargestBits);
        return ctx;
    }

    static std::vector<W> read(FarMemory& array, uint64_t n) {
        std::vector<W> out(n);
        array.load(out.data(), 0, n * sizeof(W));
        return out;
    }

    static std::vector<W> window(const std::vector<W>& a, const std::vector<W>& b, uint64_t s, uint64_t e) {
        return test::gmp_product_window(a.data(), a.size(), b.data(), b.size(), s, e);
    }

    InMemoryFarAllocator allocator_;
};

template <typename C>
class FarTableProducts : public testing::Test, public FarTableBase<typename C::W> {
protected:
    void SetUp() override { this->force(C::module()); }
};
TYPED_TEST_SUITE(FarTableProducts, FarCases, FarCaseNames);

// The forced table's row for these lengths is the family's.
TYPED_TEST(FarTableProducts, TheTableServesTheseLengthsWithTheFamily) {
    using W = typename TypeParam::W;
    const char* tag = TypeParam::module().tag;
    for (uint64_t words : {uint64_t(64), uint64_t(1) << 16, uint64_t(1) << 24}) {
        EXPECT_STREQ(far_product_table<W>().get_algorithm(words).tag, tag) << words;
    }
    MultiplierBuffer buffer;
    FarProductContext ctx;
    SwapTransformGuard t(far_build_multiplier<W>(&buffer, ctx, 1 << 12));
    EXPECT_STREQ(t->tag(), tag);
    EXPECT_EQ(t->bits, (uint64_t(1) << 12) * kFarWordBits<W>);
}

// The in-memory needs of a product of L words: "M-Small" (the half-length
// in-memory transform), "M-Fast" (both full spectra) and "S-Fast" (one).
template <typename W>
struct InMemoryNeeds {
    uint64_t small, fast, square;
};

template <typename W>
InMemoryNeeds<W> in_memory_needs(const ModuleDescriptor& module, uint64_t L, uint64_t na) {
    // The far object the forced table counts its products through.
    const ModuleSwapAlgorithm<W>& far = test::far_algorithm<W>(module);
    MultiplierBuffer half_buffer, full_buffer;
    MultiplierGuard half(far.build_half_in_memory(&half_buffer, L, 2));
    ComputeContext setup;
    setup.tasks = 2;
    MultiplierGuard full(far.build_in_memory(&full_buffer, L, setup));
    return InMemoryNeeds<W>{half->spectrum_bytes * 5 / 2 + half->work_bytes + sizeof(W) * std::min(na, L - na),
                            2 * full->spectrum_bytes + full->work_bytes + sizeof(W) * L,
                            full->spectrum_bytes + full->work_bytes + sizeof(W) * L};
}

// From the far transform's scratch at a budget of 0 up to one byte below the
// least in-memory need, the in-memory paths decline and the far square and
// product run every phase. (Below about 2^14 words the far transform's fixed
// areas outweigh the in-memory needs: such products never leave memory.)
TYPED_TEST(FarTableProducts, FarSquaresAndProductsThroughTheTableEqualGmp) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(501);
    const uint64_t shortest = short_words(module);
    for (uint64_t words32 : {shortest, 3 * shortest, uint64_t(1) << 17}) {
        const uint64_t L = words32 * 32 / kFarWordBits<W>;  // product words of W
        const uint64_t n = L / 2;
        const NttSwapTransform least = far_transform<W>(module, L, 0, 2);
        const InMemoryNeeds<W> needs = in_memory_needs<W>(module, L, n - 7);
        SCOPED_TRACE(testing::Message() << L << " words: levels " << least.levels << ", S " << least.memory_levels
                                        << ", passes " << least.passes);
        const uint64_t below = std::min({needs.small, needs.fast, needs.square}) - 1;
        ASSERT_LE(least.scratch_bytes, below);
        const std::vector<W> a = test::random_words<W>(rng, n, 1), b = test::random_words<W>(rng, n - 7);
        auto fa = this->far_operand(a, 3), fb = this->far_operand(b, 0);
        for (const uint64_t bytes : {least.scratch_bytes, below}) {
            FarBudget budget(bytes);
            const FarProductContext ctx = this->request(budget, L);
            const uint64_t before = this->allocator_.bytes_in_use();
            {
                RecordingNode node;
                std::unique_ptr<PersistentMemory> square;
                far_sqr_truncated<W>(square, &node, ctx, this->allocator_, L + 2, 0, L, *fa, 3 * sizeof(W), n);
                EXPECT_EQ(far_phases(node), kFarSquare);
                EXPECT_TRUE(node.open.empty());
                EXPECT_EQ(this->read(*square, L), this->window(a, a, 0, L));
                EXPECT_EQ(this->allocator_.bytes_in_use(), before + (L + 2) * sizeof(W));
            }
            {
                // A window inside: words below it are dropped.
                RecordingNode node;
                std::unique_ptr<PersistentMemory> square;
                const uint64_t s = n - 5, e = L - 3;
                far_sqr_truncated<W>(square, &node, ctx, this->allocator_, e - s, s, e, *fa, 3 * sizeof(W), n);
                EXPECT_EQ(far_phases(node), kFarSquare);
                EXPECT_EQ(this->read(*square, e - s), this->window(a, a, s, e));
            }
            for (const uint64_t s : {uint64_t(0), uint64_t(1), n / 3, 2 * n - 8}) {
                SCOPED_TRACE(testing::Message() << "product from " << s);
                RecordingNode node;
                std::unique_ptr<PersistentMemory> product;
                const uint64_t e = a.size() + b.size();
                far_mul_truncated<W>(product, &node, ctx, this->allocator_, e - s + 1, s, e, *fa, 3 * sizeof(W),
                                     a.size(), *fb, 0, b.size());
                EXPECT_EQ(far_phases(node), kFarProduct);
                EXPECT_TRUE(node.open.empty());
                EXPECT_EQ(this->read(*product, e - s), this->window(a, b, s, e));
            }
            EXPECT_EQ(this->allocator_.bytes_in_use(), before);
        }
    }
}

// The in-memory paths where they fit: "S-Fast" for a square, "M-Fast" with
// room for both full spectra (which the memory check reports), "M-Small"
// (half length through the in-memory CRT product) from its need on, the far
// product one byte below it.
TYPED_TEST(FarTableProducts, InMemoryPathsWhenTheyFit) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(502);
    const uint64_t shortest = short_words(module);
    for (uint64_t words32 : {shortest, shortest * 40000 / 16384, uint64_t(1) << 17}) {
        const uint64_t L = words32 * 32 / kFarWordBits<W>;
        const uint64_t na = L / 3, nb = L - na;
        const std::vector<W> a = test::random_words<W>(rng, na), b = test::random_words<W>(rng, nb);
        auto fa = this->far_operand(a, 0), fb = this->far_operand(b, 2);
        const InMemoryNeeds<W> needs = in_memory_needs<W>(module, L, na);
        SCOPED_TRACE(testing::Message() << L << " words: M-Small " << needs.small << ", M-Fast " << needs.fast);
        ASSERT_LT(needs.small, needs.fast);
        ASSERT_LE(far_transform<W>(module, L, 0, 2).scratch_bytes, needs.small - 1);
        struct Case {
            uint64_t bytes;
            PhaseList labels;
        };
        for (const Case& c : {Case{needs.fast, {"M-Fast"}}, Case{needs.fast - 1, {"M-Small"}},
                              Case{needs.small, {"M-Small"}}, Case{needs.small - 1, kFarProduct}}) {
            FarBudget budget(c.bytes);
            const FarProductContext ctx = this->request(budget, L);
            // The memory check tells the callers the same: the bytes of
            // "M-Fast", and whether they fit.
            const uint64_t check = far_mul_memory_check<W>(ctx, L);
            EXPECT_EQ(check & ~uint64_t(1), needs.fast & ~uint64_t(1));
            EXPECT_EQ(check & 1, c.bytes >= needs.fast ? 1u : 0u) << c.bytes;
            for (const uint64_t s : {uint64_t(0), uint64_t(7)}) {
                RecordingNode node;
                std::unique_ptr<PersistentMemory> product;
                far_mul_truncated<W>(product, &node, ctx, this->allocator_, L - s, s, L, *fa, 0, na, *fb,
                                     2 * sizeof(W), nb);
                EXPECT_EQ(far_phases(node), c.labels) << c.bytes;
                EXPECT_EQ(this->read(*product, L - s), this->window(a, b, s, L)) << c.bytes;
            }
        }
        // A square in memory when its one spectrum fits, far one byte below.
        const InMemoryNeeds<W> square_needs = in_memory_needs<W>(module, 2 * nb, nb);
        for (const auto& [bytes, labels] : {std::pair{square_needs.square, PhaseList{"S-Fast"}},
                                            std::pair{square_needs.square - 1, kFarSquare}}) {
            FarBudget room(bytes);
            const FarProductContext ctx = this->request(room, 2 * nb);
            RecordingNode node;
            std::unique_ptr<PersistentMemory> square;
            far_sqr_truncated<W>(square, &node, ctx, this->allocator_, 2 * nb - 5, 5, 2 * nb, *fb, 2 * sizeof(W), nb);
            EXPECT_EQ(far_phases(node), labels) << bytes;
            EXPECT_EQ(this->read(*square, 2 * nb - 5), this->window(b, b, 5, 2 * nb));
        }
    }
}

// The half-length record of a product of 2N words, N the half-length
// transform's convolution words.
template <typename W>
uint64_t half_row_words(const ModuleDescriptor& module, uint64_t product_words) {
    ParamRecord row;
    select_module_row(row, module, product_words * kFarWordBits<W>);
    const NttSwapTransform half(module, ntt_half_record(module, row), 0, 4096, 2);
    return half.conv_bits / kFarWordBits<W>;
}

// The far CRT product on the half-length transform, exact in every window
// [begin, na + nb) with begin around N and 2N; operands longer than N words
// are first folded to their residues.
TYPED_TEST(FarTableProducts, FarCrtProductWindowsAroundNAndTwoN) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(503);
    const uint64_t N = half_row_words<W>(module, short_words(module) * 32 / kFarWordBits<W>);
    ASSERT_EQ(half_row_words<W>(module, 2 * N), N);
    ParamRecord row;
    select_module_row(row, module, 2 * N * kFarWordBits<W>);
    const NttSwapTransform half(module, ntt_half_record(module, row), 0, 4096, 2);
    struct Split {
        uint64_t na, nb;
    };
    for (const Split sp : {Split{N, N}, Split{N + 37, N - 37}, Split{300, 2 * N - 300}, Split{N - 1, N - 2}}) {
        const uint64_t total = sp.na + sp.nb;
        SCOPED_TRACE(testing::Message() << sp.na << " x " << sp.nb << ", N " << N);
        const std::vector<W> a = test::random_words<W>(rng, sp.na, 2), b = test::random_words<W>(rng, sp.nb);
        auto fa = this->far_operand(a, 1), fb = this->far_operand(b, 0);
        FarBudget budget(half.scratch_bytes);
        const FarProductContext ctx = this->request(budget, total);
        const uint64_t before = this->allocator_.bytes_in_use();
        for (const uint64_t begin : {uint64_t(0), N - 1, N, N + 1, 2 * N - 1}) {
            if (begin >= total) continue;
            SCOPED_TRACE(testing::Message() << "window from " << begin);
            RecordingNode node;
            std::unique_ptr<PersistentMemory> product;
            far_mul_truncated_alt<W>(product, &node, ctx, this->allocator_, total - begin + 2, begin, total, *fa,
                                     sizeof(W), sp.na, *fb, 0, sp.nb);
            EXPECT_EQ(far_phases(node), (PhaseList{"CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-", "CRT-NA-", "CRT-NB-",
                                            "CRT-NM-", "CRT-NI-"}));
            EXPECT_TRUE(node.open.empty());
            EXPECT_EQ(this->read(*product, total - begin), this->window(a, b, begin, total));
            product.reset();
            EXPECT_EQ(this->allocator_.bytes_in_use(), before);
        }
    }
}

// An operand of N + 1 words that is -1 modulo 2^(wN) + 1 (its top word 1,
// the rest 0): the negacyclic half-product is -B, made without a transform.
TYPED_TEST(FarTableProducts, FarCrtProductOfAnOperandOfMinusOne) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(508);
    const uint64_t N = half_row_words<W>(module, short_words(module) * 32 / kFarWordBits<W>);
    ParamRecord row;
    select_module_row(row, module, 2 * N * kFarWordBits<W>);
    const NttSwapTransform half(module, ntt_half_record(module, row), 0, 4096, 2);
    std::vector<W> a(N + 1, 0);
    a.back() = 1;
    const std::vector<W> b = test::random_words<W>(rng, N - 1);
    auto fa = this->far_operand(a, 0), fb = this->far_operand(b, 0);
    FarBudget budget(half.scratch_bytes);
    const FarProductContext ctx = this->request(budget, 2 * N);
    const uint64_t total = a.size() + b.size();
    for (const uint64_t begin : {uint64_t(0), N - 1, N + 1}) {
        RecordingNode node;
        std::unique_ptr<PersistentMemory> product;
        far_mul_truncated_alt<W>(product, &node, ctx, this->allocator_, total - begin, begin, total, *fa, 0,
                                 a.size(), *fb, 0, b.size());
        EXPECT_EQ(far_phases(node), (PhaseList{"CRT-CA-", "CRT-CB-", "CRT-CM-", "CRT-CI-"}));
        EXPECT_EQ(this->read(*product, total - begin), this->window(a, b, begin, total)) << begin;
    }
}

// The smallest products: the half-length record has 3 levels, too few for a
// far transform, and the four-phase product at full length serves.
TYPED_TEST(FarTableProducts, FarCrtProductFallsBackWhenTheHalfIsTooSmall) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(504);
    uint64_t found = 0;
    for (uint64_t words = 8; words <= 1 << 16 && found == 0; words += words / 4) {
        ParamRecord row;
        select_module_row(row, module, words * kFarWordBits<W>);
        try {
            const NttSwapTransform full(module, row, 0, 4096, 2);
            try {
                const NttSwapTransform half(module, ntt_half_record(module, row), 0, 4096, 2);
            } catch (const TransformTooSmallException&) {
                EXPECT_EQ(full.levels, 4u);
                found = words;
            }
        } catch (const TransformTooSmallException&) {
        }
    }
    ASSERT_NE(found, 0u) << "no length whose half-length record is too small";
    for (const uint64_t L : {found, found + found / 8}) {
        ParamRecord row;
        select_module_row(row, module, L * kFarWordBits<W>);
        EXPECT_THROW(NttSwapTransform(module, ntt_half_record(module, row), 0, 4096, 2),
                     TransformTooSmallException);
        const NttSwapTransform full(module, row, 0, 4096, 2);
        const uint64_t na = L / 2 + 1, nb = L - na;
        const std::vector<W> a = test::random_words<W>(rng, na), b = test::random_words<W>(rng, nb, 1);
        auto fa = this->far_operand(a, 0), fb = this->far_operand(b, 0);
        FarBudget budget(full.scratch_bytes);
        const FarProductContext ctx = this->request(budget, L);
        for (const uint64_t s : {uint64_t(0), L / 2, L - 1}) {
            RecordingNode node;
            std::unique_ptr<PersistentMemory> product;
            far_mul_truncated_alt<W>(product, &node, ctx, this->allocator_, L - s, s, L, *fa, 0, na, *fb, 0, nb);
            EXPECT_EQ(far_phases(node), kFarProduct) << L;
            EXPECT_EQ(this->read(*product, L - s), this->window(a, b, s, L)) << L << " from " << s;
        }
    }
}

// ---- the 64-bit forms on the same bytes as the 32-bit ones ----

class FarTableWords : public testing::TestWithParam<test::ForcedModule>, public FarTableBase<uint32_t> {
protected:
    void SetUp() override { force(module()); }
    const ModuleDescriptor& module() const { return *GetParam().module; }
};

// The same bytes through both word sizes: the same transform, the same
// labels, the same words; and the lengths in the transform's exceptions are
// those of 32-bit words, twice the 64-bit counts.
TEST_P(FarTableWords, SixtyFourBitFormsActAsThirtyTwoBitOnesWithCountsDoubled) {
    std::mt19937_64 rng(505);
    const uint64_t n64 = short_words(module()) * 12000 / 16384;
    const std::vector<uint64_t> a64 = test::random_words<uint64_t>(rng, n64);
    const std::vector<uint64_t> b64 = test::random_words<uint64_t>(rng, n64 - 11);
    std::vector<uint32_t> a32(2 * a64.size()), b32(2 * b64.size());
    std::memcpy(a32.data(), a64.data(), 8 * a64.size());
    std::memcpy(b32.data(), b64.data(), 8 * b64.size());
    InMemoryFarAllocator alloc64;
    auto fa64 = alloc64.create_array(8 * a64.size()), fb64 = alloc64.create_array(8 * b64.size());
    fa64->store(a64.data(), 0, 8 * a64.size());
    fb64->store(b64.data(), 0, 8 * b64.size());
    auto fa32 = far_operand(a32, 0), fb32 = far_operand(b32, 0);

    const uint64_t L64 = a64.size() + b64.size(), L32 = 2 * L64;
    const NttSwapTransform least = far_transform<uint32_t>(module(), L32, 0, 2);
    FarBudget budget(least.scratch_bytes);
    FarProductContext ctx = request(budget, L32);
    {
        MultiplierBuffer b1, b2;
        SwapTransformGuard t64(far_build_multiplier<uint64_t>(&b1, ctx, L64));
        SwapTransformGuard t32(far_build_multiplier<uint32_t>(&b2, ctx, L32));
        EXPECT_TRUE(t64->same_parameters(*t32));
        EXPECT_EQ(t64->bits, t32->bits);
        EXPECT_EQ(t64->spectrum_bytes, t32->spectrum_bytes);
    }
    ASSERT_LT(least.scratch_bytes, in_memory_needs<uint32_t>(module(), L32, a32.size()).small);
    for (const uint64_t s64 : {uint64_t(0), uint64_t(999)}) {
        RecordingNode node32, node64;
        std::unique_ptr<PersistentMemory> p32, p64;
        far_mul_truncated<uint32_t>(p32, &node32, ctx, allocator_, L32 - 2 * s64, 2 * s64, L32, *fa32, 0,
                                    a32.size(), *fb32, 0, b32.size());
        far_mul_truncated<uint64_t>(p64, &node64, ctx, alloc64, L64 - s64, s64, L64, *fa64, 0, a64.size(), *fb64, 0,
                                    b64.size());
        EXPECT_EQ(far_phases(node64), kFarProduct);
        EXPECT_EQ(node64.pushed(), node32.pushed());
        std::vector<uint32_t> got64(2 * (L64 - s64));
        p64->load(got64.data(), 0, 4 * got64.size());
        EXPECT_EQ(got64, read(*p32, L32 - 2 * s64));
        EXPECT_EQ(got64, window(a32, b32, 2 * s64, L32));

        RecordingNode sq32, sq64;
        far_sqr_truncated<uint32_t>(p32, &sq32, ctx, allocator_, L32 - 2 * s64, 2 * s64, L32, *fa32, 0, a32.size());
        far_sqr_truncated<uint64_t>(p64, &sq64, ctx, alloc64, L64 - s64, s64, L64, *fa64, 0, a64.size());
        EXPECT_EQ(far_phases(sq64), kFarSquare);
        EXPECT_EQ(sq64.pushed(), sq32.pushed());
        p64->load(got64.data(), 0, 4 * got64.size());
        EXPECT_EQ(got64, read(*p32, L32 - 2 * s64));
    }
    {
        // The far CRT product: the same windows.
        const uint64_t N64 = half_row_words<uint64_t>(module(), L64);
        ParamRecord row;
        select_module_row(row, module(), L32 * 32);
        const NttSwapTransform half(module(), ntt_half_record(module(), row), 0, 4096, 2);
        EXPECT_EQ(2 * N64, half.conv_bits / 32);
        FarBudget crt_budget(half.scratch_bytes);
        const FarProductContext crt = request(crt_budget, L32);
        std::unique_ptr<PersistentMemory> p32, p64;
        far_mul_truncated_alt<uint32_t>(p32, nullptr, crt, allocator_, L32 - 2 * N64, 2 * N64, L32, *fa32, 0,
                                        a32.size(), *fb32, 0, b32.size());
        far_mul_truncated_alt<uint64_t>(p64, nullptr, crt, alloc64, L64 - N64, N64, L64, *fa64, 0, a64.size(), *fb64,
                                        0, b64.size());
        std::vector<uint32_t> got64(L32 - 2 * N64);
        p64->load(got64.data(), 0, 4 * got64.size());
        EXPECT_EQ(got64, window(a32, b32, 2 * N64, L32));
        EXPECT_EQ(got64, read(*p32, L32 - 2 * N64));
    }
    {
        // A budget below the far transform's least: the same workspace figures.
        FarBudget short_budget(least.scratch_bytes / 2);
        const FarProductContext tight = request(short_budget, L32);
        uint64_t figures[2][2] = {};
        const uint64_t in_use32 = allocator_.bytes_in_use(), in_use64 = alloc64.bytes_in_use();
        for (int wide = 0; wide < 2; ++wide) {
            std::unique_ptr<PersistentMemory> p;
            try {
                if (wide == 1) {
                    far_mul_truncated<uint64_t>(p, nullptr, tight, alloc64, L64, 0, L64, *fa64, 0, a64.size(), *fb64, 0,
                                                b64.size());
                } else {
                    far_mul_truncated<uint32_t>(p, nullptr, tight, allocator_, L32, 0, L32, *fa32, 0, a32.size(),
                                                *fb32, 0, b32.size());
                }
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& e) {
                EXPECT_EQ(e.function, "");
                figures[wide][0] = e.buffer_size;
                figures[wide][1] = e.required_size;
            }
            EXPECT_EQ(p, nullptr);
        }
        EXPECT_EQ(figures[0][0], least.scratch_bytes / 2);
        EXPECT_EQ(figures[1][0], figures[0][0]);
        EXPECT_EQ(figures[1][1], figures[0][1]);
        EXPECT_GT(figures[0][1], figures[0][0]);
        EXPECT_EQ(allocator_.bytes_in_use(), in_use32);
        EXPECT_EQ(alloc64.bytes_in_use(), in_use64);
    }
    // One word past the transform: the 64-bit word counts as two 32-bit ones.
    MultiplierBuffer b1;
    SwapTransformGuard t(far_build_multiplier<uint64_t>(&b1, ctx, L64));
    const auto& far = dynamic_cast<const NttSwapTransform&>(test::uncounted(*t));
    FarBudget room(far.scratch_bytes);
    const SwapScanContext scan{nullptr, room.bytes, 2, room.data, &shared_parallelizer(), &default_async_launcher(),
                               ctx.tables};
    InMemoryFarArray spectrum(far.spectrum_bytes), source(8 * (L64 + 1)), out(8 * (L64 + 1));
    const auto too_small = [&](auto&& call, uint64_t requested) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ConvolutionTooSmallException& e) {
            EXPECT_EQ(e.function, module().tag);
            EXPECT_EQ(e.convolution_size, far.bits);
            EXPECT_EQ(e.requested_size, requested);
        }
    };
    too_small([&] { far.forward64(nullptr, scan, spectrum, 0, L64 + 1, source, 0); }, 32 * (L32 + 2));
    too_small([&] { far.forward(nullptr, scan, spectrum, 0, L32 + 1, source, 0); }, 32 * (L32 + 1));
    too_small([&] { far.inverse64(nullptr, scan, spectrum, 0, 0, out, 0, L64 + 1); }, 32 * (L32 + 2));
    too_small([&] { far.inverse(nullptr, scan, spectrum, 0, 0, out, 0, L32 + 1); }, 32 * (L32 + 1));
    EXPECT_EQ(spectrum.bytes_written() + out.bytes_written(), 0u);
}


// ---- failures ----

// Runs `run` (which makes a product into `result`) once counting the
// transfers, then fails the first, the last and transfers in between: each
// raises the transfer's failure, leaves `result` empty and the allocator's
// bytes in use where they were.
template <typename Run>
void fail_each_transfer(InMemoryFarAllocator& alloc, Run&& run) {
    const uint64_t before = alloc.bytes_in_use();
    auto count = std::make_shared<std::atomic<uint64_t>>(0);
    alloc.set_failure_hook([count](const InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*count; });
    {
        std::unique_ptr<PersistentMemory> result;
        run(result);
        ASSERT_NE(result, nullptr);
    }
    alloc.set_failure_hook({});
    ASSERT_EQ(alloc.bytes_in_use(), before);
    const uint64_t total = *count;
    ASSERT_GE(total, 2u);
    for (const uint64_t k : std::set<uint64_t>{1, std::max<uint64_t>(1, total / 3), total / 2, total / 2 + 1,
                                               std::max<uint64_t>(1, 2 * total / 3), total}) {
        std::unique_ptr<PersistentMemory> result;
        alloc.fail_transfer(k);
        try {
            run(result);
            ADD_FAILURE() << "transfer " << k << " of " << total << " failed unseen";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Transfer failed.");
        }
        alloc.set_failure_hook({});
        EXPECT_EQ(result, nullptr) << k << " of " << total;
        EXPECT_EQ(alloc.bytes_in_use(), before) << "transfer " << k << " of " << total;
    }
}

TYPED_TEST(FarTableProducts, AFailedTransferInAnyProductRaisesAndLeavesNothingBehind) {
    using W = typename TypeParam::W;
    const ModuleDescriptor& module = TypeParam::module();
    std::mt19937_64 rng(506);
    const uint64_t L = short_words(module) * 32 / kFarWordBits<W>, na = L / 2 - 9, nb = L - na;
    const std::vector<W> a = test::random_words<W>(rng, na), b = test::random_words<W>(rng, nb);
    auto fa = this->far_operand(a, 0), fb = this->far_operand(b, 1);
    InMemoryFarAllocator& alloc = this->allocator_;

    const NttSwapTransform least = far_transform<W>(module, L, 0, 2);
    FarBudget far_budget(least.scratch_bytes);
    const FarProductContext far = this->request(far_budget, L);
    {
        SCOPED_TRACE("far square");
        fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
            RecordingNode node;
            far_sqr_truncated<W>(r, &node, far, alloc, 2 * na, 1, 2 * na, *fa, 0, na);
            EXPECT_EQ(far_phases(node).front(), "SF-");
        });
    }
    {
        SCOPED_TRACE("four-phase product");
        fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
            far_mul_truncated<W>(r, nullptr, far, alloc, L, 0, L, *fa, 0, na, *fb, sizeof(W), nb);
        });
    }
    {
        SCOPED_TRACE("far CRT product");
        const uint64_t N = half_row_words<W>(module, L);
        ParamRecord row;
        select_module_row(row, module, L * kFarWordBits<W>);
        const NttSwapTransform half(module, ntt_half_record(module, row), 0, 4096, 2);
        FarBudget budget(half.scratch_bytes);
        const FarProductContext crt = this->request(budget, L);
        fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
            far_mul_truncated_alt<W>(r, nullptr, crt, alloc, L - N + 1, N - 1, L, *fa, 0, na, *fb, sizeof(W), nb);
        });
    }
    {
        SCOPED_TRACE("far CRT product's fallback");
        const uint64_t small = 40;
        ParamRecord row;
        select_module_row(row, module, small * kFarWordBits<W>);
        EXPECT_THROW(NttSwapTransform(module, ntt_half_record(module, row), 0, 4096, 2),
                     TransformTooSmallException);
        const NttSwapTransform full(module, row, 0, 4096, 2);
        FarBudget budget(full.scratch_bytes);
        const FarProductContext ctx = this->request(budget, small);
        fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
            RecordingNode node;
            far_mul_truncated_alt<W>(r, &node, ctx, alloc, small, 0, small, *fa, 0, small / 2, *fb, 0, small / 2);
            EXPECT_EQ(far_phases(node), kFarProduct);
        });
    }
    {
        const ModuleSwapAlgorithm<W>& algorithm = test::far_algorithm<W>(module);
        MultiplierBuffer half_buffer;
        MultiplierGuard half(algorithm.build_half_in_memory(&half_buffer, L, 2));
        FarBudget small(half->spectrum_bytes * 5 / 2 + half->work_bytes + sizeof(W) * na);
        FarBudget fast(uint64_t(64) * L * sizeof(W) + (uint64_t(1) << 20));
        const FarProductContext small_ctx = this->request(small, L), fast_ctx = this->request(fast, L);
        for (const auto& [ctx, label] : {std::pair{&small_ctx, "M-Small"}, std::pair{&fast_ctx, "M-Fast"}}) {
            SCOPED_TRACE(label);
            fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
                RecordingNode node;
                far_mul_truncated<W>(r, &node, *ctx, alloc, L - 3, 3, L, *fa, 0, na, *fb, sizeof(W), nb);
                EXPECT_EQ(far_phases(node), PhaseList{label});
            });
        }
        SCOPED_TRACE("S-Fast");
        fail_each_transfer(alloc, [&](std::unique_ptr<PersistentMemory>& r) {
            RecordingNode node;
            far_sqr_truncated<W>(r, &node, fast_ctx, alloc, 2 * na, 0, 2 * na, *fa, 0, na);
            EXPECT_EQ(far_phases(node), PhaseList{"S-Fast"});
        });
    }
}


// The inverse's top pass holds 2^k points per buffer, k the largest with
// 2^k units (two points and two words each) below the transfer buffer, which
// is what the workspace keeps after the fixed areas from the next page on.
// k below the top pass's levels P raises "DiskSwappingFFT::get_buffer_k", k
// below the block levels S "top_bk < sbk". Neither can happen once the
// workspace holds the areas and the least transfer buffer (4 blocks of 2^S
// points) in a configuration the constructor makes (S from min(L - 2, the
// plan's outer levels) up): P never exceeds S there, and the transfer buffer
// keeps at least 4 * point * 2^S - 4095 bytes, more than 2^S units whenever
// 2^(S+1) * (point - word) > 4095, which every row of the module gives. (A
// top pass of 3 levels over blocks of 2 comes only from configuring S below
// that floor by hand.)
TEST_P(FarTableWords, TheTopInverseBufferChecksCannotFailAfterTheWorkspaceCheck) {
    uint64_t configurations = 0, below_floor = 0;
    ntt_walk_rows(module(), uint64_t(32) << 28, [&](const ParamRecord& row) {
        try {
            NttSwapTransform t(module(), row, 0, 4096, 1);
            const uint32_t floor = std::min(t.levels - 2, t.plan.outer_levels);
            EXPECT_GE(t.memory_levels, floor);
            for (uint32_t m = 2; m + 2 <= t.levels; ++m) {
                t.configure(m);
                SCOPED_TRACE(testing::Message() << "p " << row.p << ", m " << row.m << ", S " << m);
                if (t.pass_levels > t.memory_levels) {
                    EXPECT_LT(m, floor);
                    ++below_floor;
                    continue;
                }
                ++configurations;
                EXPECT_GT((uint64_t(2) << m) * (t.sizes.point_bytes - t.sizes.word_bytes), 4095u);
                EXPECT_EQ(t.memory_bytes, t.sizes.point_bytes << (m + 2));
            }
        } catch (const TransformTooSmallException&) {
        }
    });
    EXPECT_GT(configurations, 100u);
    EXPECT_GT(below_floor, 0u);
}

// What a short workspace does raise: one byte below the areas and the least
// transfer buffer, BufferTooSmallException with an empty name; at that size,
// when the page alignment leaves the transfer buffer short of its least size,
// get_buffer_L's in the sizing of the passes, before any far memory is
// written. From the areas' page on plus the least buffer the inverse runs
// and is exact. A transform whose top pass or block levels exceed what its
// buffer holds (levels altered by hand) trips the two checks above, again
// before anything is written.
TEST_P(FarTableWords, ShortInverseWorkspacesAndTheTopBufferChecks) {
    std::mt19937_64 rng(507);
    uint32_t seen_passes = 0;
    for (const uint64_t words : {short_words(module()), uint64_t(1) << 16}) {
        const std::vector<uint32_t> a = test::random_words<uint32_t>(rng, words / 2);
        const std::vector<uint32_t> square = window(a, a, 0, words);
        NttSwapTransform t = far_transform<uint32_t>(module(), words, 0, 1);
        for (uint32_t m = 2; m + 2 <= t.levels; ++m) {
            t.configure(m);
            SCOPED_TRACE(testing::Message() << words << " words: levels " << t.levels << ", S " << t.memory_levels
                                            << ", top " << t.pass_levels);
            // Below the constructor's floor only (see above): such a
            // transform cannot even run its forward.
            if (t.pass_levels > t.memory_levels) continue;
            FarBudget room(t.scratch_bytes);
            TransformTableSet* set = &tables();
            const auto scan = [&](uint64_t bytes) {
                return SwapScanContext{nullptr, bytes, 1, room.data, &shared_parallelizer(), &default_async_launcher(),
                                       set};
            };
            InMemoryFarArray source(4 * a.size()), spectrum(t.spectrum_bytes), out(4 * words);
            source.store(a.data(), 0, 4 * a.size());
            t.forward(nullptr, scan(t.scratch_bytes), spectrum, 0, a.size(), source, 0);
            t.fsqr(nullptr, scan(t.scratch_bytes), spectrum, 0, spectrum, 0);
            std::vector<unsigned char> bytes(t.spectrum_bytes);
            spectrum.load(bytes.data(), 0, bytes.size());

            // The inverse consumes its spectrum: each run on a fresh copy.
            // A run that raises has written neither the spectrum nor the result.
            const auto inverse = [&](const NttSwapTransform& with, uint64_t workspace) {
                InMemoryFarArray copy(t.spectrum_bytes);
                copy.store(bytes.data(), 0, bytes.size());
                copy.reset_counters();
                const uint64_t written = out.bytes_written();
                try {
                    with.inverse(nullptr, scan(workspace), copy, 0, 0, out, 0, words);
                } catch (...) {
                    EXPECT_EQ(copy.bytes_written(), 0u);
                    EXPECT_EQ(out.bytes_written(), written);
                    throw;
                }
            };
            const uint64_t need = t.fixed_bytes(true) + t.memory_bytes;
            const uint64_t aligned = ((t.fixed_bytes(true) + 4095) & ~uint64_t(4095)) + t.memory_bytes;
            ASSERT_LE(aligned, t.scratch_bytes);
            try {
                inverse(t, need - 1);
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& e) {
                EXPECT_EQ(e.function, "");
                EXPECT_EQ(e.buffer_size, need - 1);
                EXPECT_EQ(e.required_size, need);
            }
            for (const uint64_t workspace : {need, aligned - 1}) {
                try {
                    inverse(t, workspace);
                } catch (const BufferTooSmallException& e) {
                    EXPECT_EQ(e.function, "DiskSwappingFFT::get_buffer_L");
                    EXPECT_EQ(e.buffer_size, 0u);
                    EXPECT_EQ(e.required_size, 1u);
                    ++seen_passes;
                }
            }

            // A top pass of more levels than the buffer's blocks hold.
            NttSwapTransform wider = t;
            wider.pass_levels = t.memory_levels + 2;
            try {
                inverse(wider, need);
                ADD_FAILURE() << "no exception";
            } catch (const BufferTooSmallException& e) {
                EXPECT_EQ(e.function, "DiskSwappingFFT::get_buffer_k");
                EXPECT_LT(e.buffer_size, wider.pass_levels);
                EXPECT_EQ(e.required_size, wider.pass_levels);
            }
            // Blocks of more levels than the least buffer was sized for.
            NttSwapTransform deeper = t;
            deeper.memory_levels = t.memory_levels + 2;
            try {
                inverse(deeper, aligned);
                ADD_FAILURE() << "no exception";
            } catch (const InvalidParametersException& e) {
                EXPECT_EQ(e.message, "top_bk < sbk");
            }

            for (const uint64_t workspace : {aligned, t.scratch_bytes}) {
                inverse(t, workspace);
                std::vector<uint32_t> got(words);
                out.load(got.data(), 0, 4 * words);
                EXPECT_EQ(got, square) << workspace;
            }
        }
    }
    // The 64-bit NTT's points are too large for the page alignment ever to
    // cut into a pass's least buffer.
    if (&module() != &ntt64_module) {
        EXPECT_GT(seen_passes, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FarTableWords, testing::ValuesIn(test::ntt_far_families), test::far_family_name);

}  // namespace
}  // namespace kvp
