// The in-memory algorithm objects of the number-theoretic transforms: their
// sizing walks and builder, the four products and the CRT product through
// the object with the tests' reference driver (against GMP), and, with no
// driver registered, figures but no products.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "support/guarded_block.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_drivers_aside.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt/ntt_schedule.h"
#include "algorithms/ntt/ntt_rows_fixture.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using namespace test::rows;

// The walks visit the rows the choice by size can take: the tuned list up to
// its first row that reaches the length, then the default rows past the
// longest tuned one, which alone serve the lengths above it. A default row
// the tuned list outreaches is never taken, so its memory is never asked.
TEST(NttAlgorithmTest, MemorySizesWalkTheRowsTheChoiceCanTake) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5), r6 = row_with_levels(6),
                   r7 = row_with_levels(7);
    const RowLists lists({r5, r6}, {r4, r6, r7});
    const Figures f5 = figures(r5), f6 = figures(r6), f7 = figures(r7);
    const auto& a32 = module_algorithm<uint32_t>(ntt32_module);
    const auto& a64 = module_algorithm<uint64_t>(ntt32_module);
    uint64_t spectrum = 1, work = 1;
    // Below every row: the first tuned row alone.
    EXPECT_EQ(a32.memory_sizes(spectrum, work, 1, 1), 2 * f5.spectrum + f5.work);
    EXPECT_EQ(spectrum, f5.spectrum);
    EXPECT_EQ(work, f5.work);
    // Exactly r5's length: the tuned walk stops at r5, and no default row is
    // taken below the tuned list's reach.
    EXPECT_EQ(a32.memory_sizes(spectrum, work, words_of(r5), 1), 2 * f5.spectrum + f5.work);
    EXPECT_EQ(a32.scratch_bytes(words_of(r5), 1), 2 * f5.spectrum + f5.work);
    EXPECT_EQ(a32.memory_sizes(spectrum, work, words_of(r6), 1), 2 * f6.spectrum + f6.work);
    // Past the tuned list: the default rows above it join.
    EXPECT_EQ(a32.memory_sizes(spectrum, work, words_of(r6) + 1, 1), 2 * f7.spectrum + f7.work);
    EXPECT_EQ(spectrum, f7.spectrum);
    EXPECT_EQ(work, std::max(f6.work, f7.work));
    // 64-bit words count twice the bits.
    EXPECT_EQ(a64.memory_sizes(spectrum, work, words_of(r5) / 2, 1), 2 * f5.spectrum + f5.work);
    EXPECT_EQ(a64.memory_sizes(spectrum, work, words_of(r5) / 2 + 1, 1), 2 * f6.spectrum + f6.work);
    // The task count reaches every transform built, as the tasks its
    // spectrum pays for, never more scratch than all of them.
    uint64_t s8 = 0, w8 = 0;
    a32.memory_sizes(s8, w8, words_of(r6), 8);
    const NttTransform offered(ntt32_module, record_of(r6), 8);
    const NttTransform t8(ntt32_module, record_of(r6), ntt_tasks_for_spectrum(offered.spectrum_bytes, offered.tasks));
    EXPECT_EQ(s8, t8.spectrum_bytes);
    EXPECT_EQ(w8, t8.work_bytes);
    EXPECT_LE(w8, offered.work_bytes);
}

// A refused row ends no walk: the sizes at its length are those of the row
// the choice takes in its place.
TEST(NttAlgorithmTest, MemorySizesPassOverARefusedRow) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5), r6 = row_with_levels(6);
    const RowLists lists({}, {r4, r5, r6});
    const RefusedRow refused(r5);
    const Figures f6 = figures(r6);
    const auto& a32 = module_algorithm<uint32_t>(ntt32_module);
    uint64_t spectrum = 0, work = 0;
    EXPECT_EQ(a32.memory_sizes(spectrum, work, words_of(r5), 1), 2 * f6.spectrum + f6.work);
    EXPECT_EQ(spectrum, f6.spectrum);
    EXPECT_EQ(work, f6.work);
    EXPECT_EQ(a32.scratch_bytes(words_of(r5), 1), 2 * f6.spectrum + f6.work);
    MultiplierBuffer storage;
    MultiplierGuard m(a32.build(&storage, words_of(r5), 1));
    EXPECT_EQ(dynamic_cast<const NttTransform&>(*m).params.k, r6.k);
}

// A refused tuned row reaches nothing: the default rows above the longest
// tuned row the module accepts serve the lengths past it.
TEST(NttAlgorithmTest, ARefusedTunedRowLeavesItsLengthsToTheDefaultRows) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5), r6 = row_with_levels(6),
                   r7 = row_with_levels(7);
    const RowLists lists({r5, r6}, {r4, r6, r7});
    const RefusedRow refused(r6);
    const Figures f7 = figures(r7);
    const auto& a32 = module_algorithm<uint32_t>(ntt32_module);
    uint64_t spectrum = 0, work = 0;
    EXPECT_EQ(a32.memory_sizes(spectrum, work, words_of(r5) + 1, 1), 2 * f7.spectrum + f7.work);
    EXPECT_EQ(spectrum, f7.spectrum);
    MultiplierBuffer storage;
    MultiplierGuard m(a32.build(&storage, words_of(r5) + 1, 1));
    EXPECT_EQ(dynamic_cast<const NttTransform&>(*m).params.k, r7.k);
}

// On every module's own rows the walk for a size visits the row the choice
// takes for it: the VST's refused rows below its largest size lie just
// under rows of other pairs.
TEST(NttAlgorithmTest, SizingWalksVisitTheRowTaken) {
    for (const ModuleDescriptor* module : {&ntt32_module, &ntt64_module, &vst_module, &c17_module}) {
        SCOPED_TRACE(module->tag);
        const uint64_t largest = module_largest_bits(*module);
        std::vector<uint64_t> sizes = {1};
        for (const std::vector<ParamRow>* rows : {&module->sizing.tuned_rows, &module->sizing.default_rows}) {
            for (const ParamRow& row : *rows) {
                const uint64_t length = cbitlen(row, module->sizing.unit_bits);
                for (uint64_t bits : {length - 1, length, length + 1})
                    if (bits <= largest) sizes.push_back(bits);
            }
        }
        for (uint64_t bits : sizes) {
            ParamRecord taken;
            select_module_row(taken, *module, bits);
            bool visited = false;
            ntt_walk_rows(*module, bits, [&](const ParamRecord& r) {
                visited = visited || (r.p == taken.p && r.m == taken.m && r.k == taken.k && r.pbk == taken.pbk &&
                                      r.bk == taken.bk && r.ck == taken.ck);
            });
            ASSERT_TRUE(visited) << bits << " bits, row " << taken.p << " " << taken.m << " " << taken.k;
        }
    }
}

template <typename W>
void expect_builds_from_length(const MulAlgorithm<W>& algorithm, const ModuleDescriptor& module, uint64_t words,
                               uint64_t tasks) {
    MultiplierBuffer storage;
    MultiplierGuard m(algorithm.build(&storage, words, tasks));
    const auto& t = dynamic_cast<const NttTransform&>(*m);
    const NttTransform offered = NttTransform::from_length(module, words * 8 * sizeof(W), tasks);
    const NttTransform expected = NttTransform::from_length(
        module, words * 8 * sizeof(W), ntt_tasks_for_spectrum(offered.spectrum_bytes, offered.tasks));
    EXPECT_EQ(t.module, &module);
    EXPECT_STREQ(t.tag(), algorithm.tag);
    EXPECT_TRUE(t.same_parameters(expected));
    EXPECT_EQ(t.bits, expected.bits);
    EXPECT_EQ(t.conv_bits, expected.conv_bits);
    EXPECT_EQ(t.spectrum_bytes, expected.spectrum_bytes);
    EXPECT_EQ(t.work_bytes, expected.work_bytes);
    EXPECT_EQ(t.tasks, expected.tasks);
    EXPECT_LE(t.work_bytes, offered.work_bytes);
}

// build is from_length of the words' bits, for every module and both word
// sizes; past the last row it raises LimitExceededException.
TEST(NttAlgorithmTest, BuildGivesTheTransformOfTheLength) {
    const std::vector<const MulAlgorithm<uint32_t>*> objects32 = {
        &module_algorithm<uint32_t>(ntt32_module), &module_algorithm<uint32_t>(ntt64_module),
        &module_algorithm<uint32_t>(vst_module), &module_algorithm<uint32_t>(c17_module)};
    const std::vector<const MulAlgorithm<uint64_t>*> objects64 = {
        &module_algorithm<uint64_t>(ntt32_module), &module_algorithm<uint64_t>(ntt64_module),
        &module_algorithm<uint64_t>(vst_module), &module_algorithm<uint64_t>(c17_module)};
    const ModuleDescriptor* const modules[] = {&ntt32_module, &ntt64_module, &vst_module, &c17_module};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(objects32[i]->tag);
        for (const uint64_t words : {uint64_t(1), uint64_t(1000), uint64_t(1) << 18}) {
            for (const uint64_t tasks : {1, 8}) {
                expect_builds_from_length(*objects32[i], *modules[i], words, tasks);
                expect_builds_from_length(*objects64[i], *modules[i], words, tasks);
            }
        }
    }
    const ParamRow r4 = row_with_levels(4);
    const RowLists lists({}, {r4});
    MultiplierBuffer storage;
    EXPECT_THROW(module_algorithm<uint32_t>(ntt32_module).build(&storage, words_of(r4) + 1, 1), LimitExceededException);
    EXPECT_THROW(module_algorithm<uint64_t>(ntt32_module).build(&storage, words_of(r4) / 2 + 1, 1),
                 LimitExceededException);
}

// The four products of the shared transform path, through the object, on
// rows of 4 and 5 levels (the tables of their pair), against GMP.
template <typename W>
void check_products(std::mt19937_64& rng) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    const RowLists lists({}, {r4, r5});
    test::ReferenceNtt reference(ntt32_module);
    const auto& algorithm = module_algorithm<W>(ntt32_module);
    const uint64_t per = sizeof(W) / 4;
    const uint64_t n4 = words_of(r4) / per, n5 = words_of(r5) / per;
    struct Case {
        uint64_t na, nb;
    };
    const Case cases[] = {{n4 / 2, n4 / 2}, {n4 - 1, 1}, {n4 / 2 + 1, n4 / 2}, {n5 / 2, n5 / 2}, {n5 / 3, n5 - n5 / 3}};
    for (const uint64_t tasks : {1, 8}) {
        for (const Case& c : cases) {
            const uint64_t n = c.na + c.nb;
            SCOPED_TRACE(std::to_string(c.na) + " x " + std::to_string(c.nb) + ", tasks " + std::to_string(tasks));
            Workspace workspace(r5, algorithm.scratch_bytes(n, tasks), tasks);
            const ComputeContext& ctx = workspace.ctx;
            const auto a = test::random_words<W>(rng, c.na, 3);
            const auto b = test::random_words<W>(rng, c.nb, 1);
            test::GuardedArray<W> out(n, W(0xDEADBEEF), 0, 1);
            algorithm.mul(ctx, out.data(), a.data(), a.size(), b.data(), b.size());
            EXPECT_EQ(out.values(), gmp_window(a, b, 0, n));
            EXPECT_EQ(reference.last.levels, n * per <= words_of(r4) ? 4u : 5u);
            const uint64_t s = rng() % n, e = s + 1 + rng() % (n - s);
            algorithm.mul_truncated(ctx, out.data(), s, e, a.data(), a.size(), b.data(), b.size());
            EXPECT_EQ(std::vector<W>(out.begin(), out.begin() + int64_t(e - s)), gmp_window(a, b, s, e));
            if (c.na == c.nb) {
                algorithm.sqr(ctx, out.data(), a.data(), a.size());
                EXPECT_EQ(out.values(), gmp_window(a, a, 0, n));
                algorithm.sqr_truncated(ctx, out.data(), s, e, a.data(), a.size());
                EXPECT_EQ(std::vector<W>(out.begin(), out.begin() + int64_t(e - s)), gmp_window(a, a, s, e));
            }
            EXPECT_TRUE(out.guards_intact()) << "written past the product";
        }
    }
}

TEST(NttAlgorithmTest, ProductsThroughTheObjectMatchGmp) {
    std::mt19937_64 rng(101);
    check_products<uint32_t>(rng);
    check_products<uint64_t>(rng);
}

// A product at the length of a refused row runs on the row taken in its
// place, of another pair, with the tables and scratch sized for its length.
template <typename W>
void check_refused_row_product(std::mt19937_64& rng) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    const ParamRow taken{r4.p, int8_t(r4.m == 3 ? 5 : 3), r4.k, 0, 0, 0};
    ASSERT_GT(cbitlen(taken, 32), cbitlen(r5, 32));
    const RowLists lists({}, {r4, r5, taken});
    const RefusedRow refused(r5);
    test::ReferenceNtt reference(ntt32_module);
    const auto& algorithm = module_algorithm<W>(ntt32_module);
    const uint64_t n = words_of(r5) / (sizeof(W) / 4);
    const TwiddleSizer sizer(ntt32_module, n * 8 * sizeof(W));
    void* block = nullptr;
    TableSizer::allocate(block, sizer);
    TransformTableSet tables;
    tables.block.reset(block);
    tables.limit = sizer.limit;
    tables.tables_of(ntt32_module) = block;
    const uint64_t bytes = algorithm.scratch_bytes(n, 1);
    const std::unique_ptr<void, AlignedBlockRelease> scratch(aligned_malloc(bytes, 64));
    const ComputeContext ctx{1, &shared_parallelizer(), nullptr, &tables, scratch.get(), bytes, nullptr};
    const auto a = test::random_words<W>(rng, n / 2, 3);
    const auto b = test::random_words<W>(rng, n - n / 2, 1);
    test::GuardedArray<W> out(n, W(0xDEADBEEF), 0, 1);
    try {
        algorithm.mul(ctx, out.data(), a.data(), a.size(), b.data(), b.size());
    } catch (const InvalidParametersException& e) {
        FAIL() << e.function << ": " << e.message;
    }
    EXPECT_EQ(out.values(), gmp_window(a, b, 0, n));
    EXPECT_TRUE(out.guards_intact()) << "written past the product";
}

TEST(NttAlgorithmTest, ProductAtARefusedRowRunsOnTheRowTaken) {
    std::mt19937_64 rng(67);
    check_refused_row_product<uint32_t>(rng);
    check_refused_row_product<uint64_t>(rng);
}

// crt_memory and multiply_crt are the module's CRT sizing and product.
template <typename W>
void check_crt(std::mt19937_64& rng) {
    const ParamRow r4 = row_with_levels(4), r5 = row_with_levels(5);
    const RowLists lists({}, {r4, r5});
    test::ReferenceNtt reference(ntt32_module);
    const auto& algorithm = module_algorithm<W>(ntt32_module);
    const uint64_t per = sizeof(W) / 4;
    for (const uint64_t words : {words_of(r4) / per, words_of(r5) / per})
        for (const uint64_t tasks : {1, 8})
            EXPECT_EQ(algorithm.crt_memory(words, tasks), ntt_crt_memory<W>(ntt32_module, words, tasks));
    const uint64_t n = words_of(r5) / per;
    for (const uint64_t tasks : {1, 8}) {
        Workspace workspace(r5, algorithm.crt_memory(n, tasks), tasks);
        const auto a = test::random_words<W>(rng, n / 2 + 5, 3);
        const auto b = test::random_words<W>(rng, n - a.size(), 1);
        std::vector<W> out(n);
        algorithm.multiply_crt(workspace.ctx, out.data(), 0, n, a.data(), a.size(), b.data(), b.size());
        EXPECT_EQ(out, gmp_window(a, b, 0, n)) << tasks;
        EXPECT_FALSE(reference.last.cyclic);  // the half's negacyclic product ran last
        EXPECT_EQ(reference.last.levels, 4u);
    }
}

TEST(NttAlgorithmTest, CrtMemoryAndProductThroughTheObject) {
    std::mt19937_64 rng(123);
    check_crt<uint32_t>(rng);
    check_crt<uint64_t>(rng);
}

// With no driver registered, figures and multipliers are given (planning
// works at every size up to the limit) but every product raises "<name> is
// not available yet." from the transform, having written nothing.
template <typename W>
void check_no_driver(const MulAlgorithm<W>& algorithm) {
    SCOPED_TRACE(std::string(algorithm.tag) + (sizeof(W) == 4 ? " 32-bit" : " 64-bit"));
    const std::string message = std::string(algorithm.name) + " is not available yet.";
    uint64_t spectrum = 0, work = 0;
    // Far past the FFT's range (2^31 bits).
    const uint64_t far = (uint64_t(1) << 31) / (8 * sizeof(W));
    EXPECT_GT(algorithm.memory_sizes(spectrum, work, far, 8), 2 * spectrum);
    EXPECT_GT(spectrum, 0u);
    const uint64_t n = 512;
    const uint64_t bytes = algorithm.scratch_bytes(n, 1);
    void* scratch = aligned_malloc(bytes, 64);
    TransformTableSet tables;
    tables.limit = ~uint64_t(0);
    const ComputeContext ctx{1, nullptr, nullptr, &tables, scratch, bytes, nullptr};
    const std::vector<W> a(n / 2, W(7));
    std::vector<W> out(n, W(0xDEADBEEF));
    auto expect_pending = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.function, algorithm.tag);
            EXPECT_EQ(e.message, message);
        }
        EXPECT_EQ(out, std::vector<W>(n, W(0xDEADBEEF)));
    };
    expect_pending([&] { algorithm.sqr(ctx, out.data(), a.data(), a.size()); });
    expect_pending([&] { algorithm.mul(ctx, out.data(), a.data(), a.size(), a.data(), a.size()); });
    expect_pending([&] { algorithm.sqr_truncated(ctx, out.data(), 3, n, a.data(), a.size()); });
    expect_pending([&] { algorithm.mul_truncated(ctx, out.data(), 0, 5, a.data(), a.size(), a.data(), a.size()); });
    aligned_free(scratch);
}

TEST(NttAlgorithmTest, WithoutADriverProductsAreNotAvailable) {
    // Code 17's own drivers stand aside: it stands for a module without any.
    const test::NttDriversAside aside(c17_module);
    ASSERT_EQ(registered_ntt_drivers(c17_module), nullptr);
    check_no_driver(module_algorithm<uint32_t>(c17_module));
    check_no_driver(module_algorithm<uint64_t>(c17_module));
}

}  // namespace
}  // namespace kvp
