// The 32-bit NTT's operations through its pass layers (the tests' scalar
// passes installed, the program's kernel classes): spectra that do not
// depend on the path, every task count and framework with the same words,
// nested parallelism, the cyclic and negacyclic halves and the CRT product,
// a spoiled block in any task's range caught by the check, the negacyclic
// form refused at a pair's largest row before it touches memory, and a
// product and a square of 10^6 words.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/forced_module_table.h"
#include "algorithms/ntt/ntt_product_runs.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "numbers/compute_context.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/child_process.h"
#include "support/counting_parallelizer.h"
#include "support/hang_guard.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_tables.h"

namespace kvp {
namespace ntt32_operations {

using namespace test::product_runs;

std::string name_of(const ParamRecord& r) { return test::record_name(r); }

// A row of (primes, base) with a kernel of 2^kernel points and `levels`
// outer levels, in-cache levels bk and ck.
ParamRecord hand(int p, int m, int kernel, int levels, int bk, int ck) {
    return make_param_record(ntt32_module, p, m, kernel + levels, kernel, bk, ck);
}

// The transform the module picks for products of n 64-bit words.
NttTransform for_words(uint64_t n, uint64_t tasks) { return NttTransform::from_length(ntt32_module, 128 * n, tasks); }

// Every test runs on the program's passes and again on the tests' scalar
// oracles: the same words either way.
class Ntt32Operations : public testing::TestWithParam<test::Ntt32PassChoice> {
protected:
    void SetUp() override {
        const std::string missing = test::ntt32_split_products_missing();
        if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet.";
    }
    test::Ntt32ProductScopes scopes_{GetParam()};
};
INSTANTIATE_TEST_SUITE_P(Passes, Ntt32Operations,
                         testing::Values(test::Ntt32PassChoice::program, test::Ntt32PassChoice::scalar),
                         [](const auto& info) { return std::string(test::ntt32_pass_choice_name(info.param)); });

// ---------------------------------------------------------------------------
// Spectra that do not depend on the path

// A forward through the pass layers stores the spectrum the in-cache body
// stores for the same row (a record whose in-cache levels hold it), word for
// word, on one task and on eight; so does the second operand's spectrum that
// mul_rr_xf keeps.
TEST_P(Ntt32Operations, SpectraThroughThePassLayersEqualTheInCacheSpectra) {
    std::mt19937_64 rng(3301);
    struct Shape {
        ParamRecord split, incache;
    };
    const Shape shapes[] = {
        {hand(3, 1, 6, 7, 4, 6), hand(3, 1, 6, 7, 7, 10)},
        {hand(5, 3, 5, 6, 3, 6), hand(5, 3, 5, 6, 6, 10)},
        {hand(9, 7, 5, 7, 4, 9), hand(9, 7, 5, 7, 7, 12)},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(name_of(s.split));
        NttTransform ref(ntt32_module, s.incache, 1);
        ASSERT_FALSE(ref.large(true));
        BuiltTables ref_tables(ntt32_module, s.incache);
        const TransformContext ref_ctx{1, &shared_parallelizer(), nullptr, &ref_tables.set};
        const uint64_t F = ref.bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 1);
        const auto b = test::random_words<uint32_t>(rng, F / 2 - 3, 0);
        Buffer ref_scratch(ref.work_bytes), want_a(ref.spectrum_bytes), want_b(ref.spectrum_bytes);
        ref.forward(ref_ctx, ref_scratch.p, want_a.p, a.data(), a.size());
        ref.forward(ref_ctx, ref_scratch.p, want_b.p, b.data(), b.size());
        const auto product = gmp_window(a, b, 0, a.size() + b.size());
        for (uint64_t tasks : {1, 8}) {
            SCOPED_TRACE("tasks " + std::to_string(tasks));
            NttTransform t(ntt32_module, s.split, tasks);
            ASSERT_TRUE(t.large(false));
            ASSERT_EQ(t.spectrum_bytes, ref.spectrum_bytes);
            BuiltTables tables(ntt32_module, s.split);
            const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
            Buffer scratch(t.work_bytes), got(t.spectrum_bytes), w(t.spectrum_bytes);
            t.forward(ctx, scratch.p, got.p, a.data(), a.size());
            EXPECT_EQ(std::memcmp(got.p, want_a.p, t.spectrum_bytes), 0) << "forward";
            std::vector<uint32_t> out(product.size());
            t.mul_rr_xf(ctx, scratch.p, out.data(), 0, out.size(), w.p, a.data(), a.size(), got.p, b.data(),
                        b.size());
            EXPECT_TRUE(same_words(out, product)) << "mul_rr_xf";
            EXPECT_EQ(std::memcmp(got.p, want_b.p, t.spectrum_bytes), 0) << "mul_rr_xf's kept spectrum";
        }
    }
}

// ---------------------------------------------------------------------------
// Task counts and frameworks

// Every form at one, three and eight tasks and two at every other count on
// the shared parallelizer, and three at eight tasks on every framework, each
// under the hang guard: GMP's words. The hand row nests: its four runs of five levels are
// fewer than the tasks, so each row task splits its run again from inside
// the task.
TEST_P(Ntt32Operations, EveryTaskCountAndFrameworkWritesGmpsWords) {
    std::mt19937_64 rng(3302);
    const ParamRecord nested = hand(3, 1, 6, 7, 4, 4);
    const NttTransform first = for_words(10000, 8);
    EXPECT_LE(first.bits, uint64_t(2) * 10000 * 128);
    for (const ParamRecord& r : {nested, first.params}) {
        SCOPED_TRACE(name_of(r));
        NttTransform one(ntt32_module, r, 1);
        if (r.k == nested.k && r.p == nested.p) {
            ASSERT_TRUE(one.large(false));
        }
        const uint64_t F = one.bits / 32;
        const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
        const auto b = test::random_words<uint32_t>(rng, F / 2 - 5, 3);
        const auto product = gmp_window(a, b, 0, a.size() + b.size());
        const auto square = gmp_window(a, a, 0, 2 * a.size());
        auto expect_forms = [&](ProductRun& runs, std::initializer_list<Form> forms) {
            for (const Form form : forms) {
                const bool sq = test::squares(form);
                const auto& want = sq ? square : product;
                EXPECT_TRUE(same_words(runs.run(form, a, sq ? a : b, 0, want.size(), &want), want)) << int(form);
            }
        };
        for (uint64_t tasks = 1; tasks <= 8; ++tasks) {
            SCOPED_TRACE("tasks " + std::to_string(tasks));
            const test::HangGuard guard;
            NttTransform t(ntt32_module, r, tasks);
            ProductRun runs(t, tasks, &shared_parallelizer());
            if (tasks == 1 || tasks == 3 || tasks == 8) {
                expect_forms(runs, {Form::sqr_r_x, Form::sqr_rx_xf, Form::mul_rf_xf, Form::mul_rr_xx,
                                    Form::mul_rr_xf, Form::forward_fsqr, Form::forward_fmul});
            } else {
                expect_forms(runs, {Form::sqr_r_x, Form::mul_rr_xf});
            }
        }
        for (const char* name : framework_names()) {
            SCOPED_TRACE(name);
            const test::HangGuard guard;
            const std::unique_ptr<ParallelFramework> framework = create_framework(name);
            const std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
            NttTransform t(ntt32_module, r, 8);
            ProductRun runs(t, 8, parallelizer.get());
            expect_forms(runs, {Form::sqr_r_x, Form::mul_rr_xx, Form::forward_fmul});
            if (r.k != nested.k || r.p != nested.p) continue;
            // A square alone: one launch for each of its three phases, and
            // more from the row tasks that split their runs again.
            test::CountingParallelizer counting(*parallelizer);
            ProductRun counted(t, 8, &counting);
            EXPECT_TRUE(same_words(counted.run(Form::sqr_r_x, a, a, 0, square.size(), &square), square));
            EXPECT_GT(counting.ranges.load(), 3u) << "the row tasks did not nest";
        }
    }
}

// Kept spectra of an eight-task transform on the split path serve products
// run at the same time from other threads, round after round.
TEST_P(Ntt32Operations, KeptSpectraOnTheSplitPathServeOtherTasks) {
    std::mt19937_64 rng(3303);
    const ParamRecord r = hand(5, 3, 5, 6, 3, 6);
    NttTransform t(ntt32_module, r, 8);
    ASSERT_TRUE(t.large(false));
    BuiltTables tables(ntt32_module, r);
    test::expect_kept_spectra_serve_other_tasks(t, tables.set, shared_parallelizer(), rng);
}

// Five outer levels on eight tasks, every form: the shape the thread
// sanitizer build runs.
TEST_P(Ntt32Operations, FiveLevelsOnEightTasks) {
    std::mt19937_64 rng(3304);
    const ParamRecord r = hand(4, 1, 6, 5, 3, 5);
    NttTransform t(ntt32_module, r, 8);
    ASSERT_TRUE(t.large(false));
    ProductRun runs(t, 8, &shared_parallelizer());
    test::expect_every_form(runs, t.bits / 32, rng);
}

// ---------------------------------------------------------------------------
// The halves and the CRT product

// The cyclic half modulo 2^(32F) - 1 and the negacyclic one modulo
// 2^(32F) + 1 with its top bit, a first operand of F words, on a row the
// row bodies hold and on split rows, on one task and on eight; F + 1 words
// are refused.
TEST_P(Ntt32Operations, TheHalvesMatchGmpOnEveryPath) {
    std::mt19937_64 rng(3305);
    for (const ParamRecord& r : {test::hinted_record(ntt32_module, 4, 1, 6, 4), hand(3, 1, 6, 7, 4, 6),
                                 hand(7, 5, 5, 6, 3, 7)}) {
        ParamRecord above = r;
        above.k += 1;
        for (uint64_t tasks : {1, 8}) {
            SCOPED_TRACE(name_of(r) + " tasks " + std::to_string(tasks));
            NttTransform t(ntt32_module, r, tasks);
            // The negacyclic twist reads the level above the row's.
            BuiltTables tables(ntt32_module, above);
            const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
            const uint64_t F = t.conv_bits / 32;
            ASSERT_EQ(t.bits, t.conv_bits);
            const test::HalvesOperands ops(t, rng);
            test::expect_half(t, ctx, ops, true);
            test::expect_half(t, ctx, ops, false);
            // One word more than the wrap length is refused by both.
            const auto longer = test::random_words<uint32_t>(rng, F + 1, 0);
            Buffer scratch(t.work_bytes), w(t.spectrum_bytes);
            for (const bool cyclic : {true, false}) {
                try {
                    if (cyclic) {
                        t.forward_cyclic(ctx, scratch.p, w.p, longer.data(), longer.size());
                    } else {
                        t.forward_negacyclic(ctx, scratch.p, w.p, longer.data(), longer.size());
                    }
                    ADD_FAILURE() << "F + 1 words accepted, cyclic " << cyclic;
                } catch (const ConvolutionTooSmallException& e) {
                    EXPECT_EQ(e.message, "Convolution length is too small.");
                }
            }
        }
    }
}

// The module's CRT product, its halves one level shorter, against GMP.
TEST_P(Ntt32Operations, TheCrtProductMatchesGmp) {
    register_multiplication_algorithms();
    const test::ForcedModuleTable forced(ntt32_module, 2 * 64 * 2 * 7000);
    std::mt19937_64 rng(3306);
    test::expect_crt_products(
        module_algorithm<uint64_t>(ntt32_module), {600, 2500, 7000},
        [&](uint64_t) -> TransformTableSet& { return forced.tables(); }, rng);
}

// ---------------------------------------------------------------------------
// The coefficient check

// One residue of the kept spectrum changed (still a residue) in a block of
// each eighth of the blocks, so in every task's range: inverse_fmul on eight
// tasks raises "Coefficient is too large.".
TEST_P(Ntt32Operations, ASpoiledBlockInAnyTaskRaisesCoefficientIsTooLarge) {
    std::mt19937_64 rng(3307);
    const ParamRecord r = hand(3, 1, 6, 7, 4, 6);
    NttTransform t(ntt32_module, r, 8);
    ASSERT_TRUE(t.large(false));
    BuiltTables tables(ntt32_module, r);
    const TransformContext ctx{8, &shared_parallelizer(), nullptr, &tables.set};
    const uint64_t F = t.bits / 32, blocks = uint64_t(1) << t.levels, n = uint64_t(r.p);
    const uint64_t block_words = t.plan.kernel_length;
    const auto a = test::random_words<uint32_t>(rng, F / 2, 0);
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes), clean(t.spectrum_bytes);
    t.forward(ctx, scratch.p, clean.p, a.data(), a.size());
    std::vector<uint32_t> out(F);
    for (uint64_t eighth = 0; eighth < 8; ++eighth) {
        // A block of that eighth, of prime (eighth mod n).
        const uint64_t j = eighth * (blocks / 8) + eighth % (blocks / 8);
        const uint64_t i = eighth % n;
        SCOPED_TRACE("block " + std::to_string(j) + " prime " + std::to_string(i));
        std::memcpy(k.p, clean.p, t.spectrum_bytes);
        uint32_t& word = static_cast<uint32_t*>(k.p)[(j * n + i) * block_words + 3 + eighth];
        word = word > 0 ? word - 1 : 1;
        t.forward(ctx, scratch.p, w.p, a.data(), a.size());
        test::expect_coefficient_too_large([&] { t.inverse_fmul(ctx, scratch.p, w.p, k.p, out.data(), 0, F); },
                                           "inverse_fmul");
    }
}

// ---------------------------------------------------------------------------
// The negacyclic form at a pair's largest row

// The twist of the negacyclic form at k = s would read level constants of
// level s + 1, which no record holds: both halves stop the program before
// they touch the scratch, the spectra or the output, all of which lie in a
// page that cannot be read or written.
TEST_P(Ntt32Operations, TheNegacyclicFormStopsAtAPairsLargestRow) {
    // The tables' levels follow the row's block levels, not k: k = s costs
    // no more than any other row of them.
    const ParamRecord r = make_param_record(ntt32_module, 9, 7, 18, 6, 4, 10);
    BuiltTables tables(ntt32_module, r);
    const Ntt32Tables& pair = ntt32_descriptor(static_cast<const void*>(tables.set.tables_of(ntt32_module)), 9, 7);
    ASSERT_NE(pair.prime_records, nullptr);
    ASSERT_EQ(uint32_t(pair.prime_records[0].level_count), uint32_t(r.k)) << "the row is not the pair's largest";
    NttTransform t(ntt32_module, r, 1);
    const TransformContext ctx{1, &shared_parallelizer(), nullptr, &tables.set};
    const std::vector<uint32_t> a(100, 0x12345678u);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    struct Stop {
        const char* what;
        std::function<void()> body;
    };
    const Stop stops[] = {
        {"forward_negacyclic", [&] { t.forward_negacyclic(ctx, page, page, a.data(), a.size()); }},
        {"inverse_negacyclic",
         [&] { t.inverse_negacyclic(ctx, page, page, page, static_cast<uint32_t*>(page)); }},
    };
    for (const Stop& s : stops) {
        const test::ChildResult result = test::run_in_child([&] {
            Console::color_enabled = false;
            s.body();
        });
        EXPECT_EQ(result.term_signal, 0) << s.what;
        EXPECT_EQ(result.exit_code, 1) << s.what;
        EXPECT_NE(result.output.find("Invalid Function Parameters:   "), std::string::npos) << s.what << result.output;
    }
    munmap(page, 4096);
}

// ---------------------------------------------------------------------------
// A million words

// A product on eight tasks or a square on one of 10^6 64-bit words.
void expect_a_million_words(bool square, uint64_t tasks) {
    std::mt19937_64 rng(square ? 3308 : 3309);
    const uint64_t n = 1000000;
    const auto a = test::random_words<uint32_t>(rng, 2 * n, 1);
    const auto b = square ? a : test::random_words<uint32_t>(rng, 2 * n, 0);
    NttTransform t = for_words(n, tasks);
    ASSERT_TRUE(t.large(!square));
    BuiltTables tables(ntt32_module, t.params);
    const TransformContext ctx{tasks, &shared_parallelizer(), nullptr, &tables.set};
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    std::vector<uint32_t> out(4 * n);
    if (square) {
        t.sqr_r_x(ctx, scratch.p, out.data(), 0, 4 * n, w.p, a.data(), a.size());
    } else {
        t.mul_rr_xx(ctx, scratch.p, out.data(), 0, 4 * n, w.p, a.data(), a.size(), k.p, b.data(), b.size());
    }
    EXPECT_TRUE(same_words(out, gmp_window(a, b, 0, 4 * n)));
}

TEST_P(Ntt32Operations, AMillionWordProductOnEightTasks) { expect_a_million_words(false, 8); }

TEST_P(Ntt32Operations, AMillionWordSquareOnOneTask) { expect_a_million_words(true, 1); }

}  // namespace ntt32_operations
}  // namespace kvp
