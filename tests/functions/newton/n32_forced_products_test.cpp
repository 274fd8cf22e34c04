// The float front-ends' kept-spectrum products and the Newton division with
// every product above the basecase/Karatsuba row forced through the 32-bit
// NTT (its kernel classes, the tests' passes), on both sides of the size
// where its products leave the in-cache body: a spectrum consumed as the
// first operand of inverse_fmul is never read again, and one kept as the
// second serves product after product, on every path.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/forced_module_table.h"
#include "algorithms/ntt32/ntt32_product_scopes.h"
#include "functions/newton/division.h"
#include "functions/newton/newton_fixture.h"
#include "multiply/reference_algorithm.h"
#include "numbers/exact_fixture.h"
#include "support/word_types.h"
#include "transforms/float_transform_frontends.h"
#include "transforms/kept_spectrum_fixture.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/transform_helper.h"

namespace kvp {
namespace n32_forced_products {

using namespace test::kept_spectrum;
using test::FloatBox;
using test::GuardedScratch;
using test::kBits;

// Products of up to this many bits stay under the forced table.
constexpr uint64_t kLargestBits = 2 * 40000 * 64;

KVP_WORD_TYPED_SUITE(N32ForcedProducts);

// The forced table, the kernel classes and passes, and the count of the
// operations N32 ran.
struct Forced {
    test::Ntt32ProductScopes scopes;
    test::ForcedModuleTable table{ntt32_module, kLargestBits};
    test::ModuleOperationCount count{ntt32_module};
};

// A context over the scratch with the forced table's tables.
ComputeContext forced_context(GuardedScratch& scratch, const Forced& forced, uint64_t tasks) {
    ComputeContext ctx = scratch.context();
    ctx.tasks = tasks;
    ctx.parallelizer = &shared_parallelizer();
    ctx.tables = &forced.table.tables();
    return ctx;
}

// Whether the table's multiplier for products of `length` words runs the
// in-cache body on one task.
template <typename W>
bool in_cache(const Forced& forced, uint64_t length) {
    GuardedScratch none(64);
    const ComputeContext ctx = forced_context(none, forced, 1);
    TransformHelper<W> h(ctx, length);
    const auto* t = dynamic_cast<const NttTransform*>(&h.multiplier());
    EXPECT_NE(t, nullptr) << "not N32's multiplier at " << length;
    return t != nullptr && !t->large(true);
}

// The largest product length (words of W) in cache on one task: the sizes
// on both sides of the boundary are it and one more.
template <typename W>
uint64_t in_cache_limit(const Forced& forced) {
    uint64_t lo = test::kForcedBktBits / kBits<W> + 8, hi = lo;
    EXPECT_TRUE(in_cache<W>(forced, lo));
    while (in_cache<W>(forced, hi)) {
        lo = hi;
        hi *= 2;
        if (hi * kBits<W> > kLargestBits) {
            ADD_FAILURE() << "every size up to the table's largest runs in cache";
            return lo;
        }
    }
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (in_cache<W>(forced, mid) ? lo : hi) = mid;
    }
    return lo;
}

// The paths a case runs: (product length, tasks).
struct Path {
    uint64_t length, tasks;
    bool split;  // needs the pass layers
};
template <typename W>
std::vector<Path> paths(const Forced& forced) {
    const uint64_t limit = in_cache_limit<W>(forced);
    return {{limit, 1, false}, {limit + 1, 1, true}, {limit, 4, true}, {limit + 1, 4, true}};
}

// BigFloat products keeping spectra: A·B keeping B, C·B by B's spectrum,
// A's spectrum times B's (A's consumed), again with a fresh A, then C·B by
// B's once more, each against GMP; and the same exact products.
TYPED_TEST(N32ForcedProducts, KeptSpectrumProductsEqualGmpOnBothSidesOfTheInCacheBoundary) {
    using W = TypeParam;
    const Forced forced;
    const std::string missing = test::ntt32_split_products_missing();
    std::mt19937_64 rng(3401 + sizeof(W));
    for (const Path& path : paths<W>(forced)) {
        if (path.split && !missing.empty()) continue;
        SCOPED_TRACE("length " + std::to_string(path.length) + " tasks " + std::to_string(path.tasks));
        const uint64_t na = (path.length - 8) / 2, nb = path.length - 8 - na;
        GuardedScratch none(64);
        uint64_t bytes = 0;
        {
            TransformHelper<W> probe(forced_context(none, forced, path.tasks), path.length);
            bytes = probe.scratch_bytes();
        }
        GuardedScratch scratch(bytes);
        const ComputeContext ctx = forced_context(scratch, forced, path.tasks);
        TransformHelper<W> h(ctx, path.length);
        SizedMultiplier& m = h.multiplier();
        const uint64_t before = forced.count.operations();

        // BigFloat operands, uncut.
        FloatStore<W> A(na, test::normalised_words<W>(rng, na, 1), 3, 0);
        FloatStore<W> B(nb, test::normalised_words<W>(rng, nb, 0), -4, 1);
        FloatStore<W> C(na, test::normalised_words<W>(rng, na, 2), 1, 0);
        FloatStore<W> Z(path.length + 4, {}, 0, 1);
        const uint64_t p = path.length;
        const Cut<W> a = cut(A.f, p), b = cut(B.f, p), c = cut(C.f, p);
        auto whole = [](const Cut<W>& x, const Cut<W>& y, int64_t& lo, int64_t& hi) {
            lo = x.exponent + y.exponent;
            hi = lo + int64_t(x.words.size() + y.words.size());
        };
        int64_t lo, hi;
        BigFloatTransformR rb;
        whole(a, b, lo, hi);
        BigFloatTransformR::mul_rr_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), A.f, p, h.slot2(ctx), B.f,
                                      p, rb);
        expect_window("mul_rr_xf", Z.f, a, b, lo, hi);
        whole(c, b, lo, hi);
        BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), C.f, p, rb);
        expect_window("mul_rf_xf", Z.f, c, b, lo, hi);
        for (const FloatStore<W>* first : {&A, &C}) {
            const Cut<W>& x = first == &A ? a : c;
            BigFloatTransformR rx;
            fill_kept_spectrum(rx, h.context, m, h.work(ctx), first->f, p, h.slot1(ctx));
            whole(x, b, lo, hi);
            BigFloatTransformR::inverse_fmul(rx, h.context, h.work(ctx), Z.f, lo, hi, rb);
            expect_window("inverse_fmul", Z.f, x, b, lo, hi);
            EXPECT_EQ(rx.spectrum, nullptr);
        }
        whole(c, b, lo, hi);
        BigFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), Z.f, lo, hi, h.slot1(ctx), C.f, p, rb);
        expect_window("mul_rf_xf after two inverse_fmul", Z.f, c, b, lo, hi);

        // The same on exact operands.
        FloatBox<W> EA(na, 0, test::normalised_words<W>(rng, na, 1), -3, 0);
        FloatBox<W> EB(nb, 0, test::normalised_words<W>(rng, nb, 2), 5, 1);
        FloatBox<W> EC(na, 0, test::normalised_words<W>(rng, na, 0), 2, 0);
        FloatBox<W> EZ(path.length + 8, 0, {}, 0, 1);
        ExactFloatTransformR kb;
        ExactFloatTransformR::mul_rr_xf(h.context, m, h.work(ctx), EZ.f, h.slot1(ctx), EA.f, h.slot2(ctx), EB.f, kb);
        test::expect_exact_product("exact mul_rr_xf", EZ.f, EA.f, EB.f);
        ExactFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), EZ.f, h.slot1(ctx), EC.f, kb);
        test::expect_exact_product("exact mul_rf_xf", EZ.f, EC.f, EB.f);
        for (const FloatBox<W>* first : {&EA, &EC}) {
            ExactFloatTransformR kx;
            fill_kept_spectrum(kx, h.context, m, h.work(ctx), first->f, h.slot1(ctx));
            ExactFloatTransformR::inverse_fmul(kx, h.context, h.work(ctx), EZ.f, kb);
            test::expect_exact_product("exact inverse_fmul", EZ.f, first->f, EB.f);
            EXPECT_EQ(kx.spectrum, nullptr);
        }
        ExactFloatTransformR::mul_rf_xf(h.context, m, h.work(ctx), EZ.f, h.slot1(ctx), EA.f, kb);
        test::expect_exact_product("exact mul_rf_xf after two inverse_fmul", EZ.f, EA.f, EB.f);
        EXPECT_TRUE(EZ.guards_intact());
        EXPECT_TRUE(scratch.guards_intact());
        EXPECT_GT(forced.count.operations(), before) << "the products did not run on N32";
    }
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet (the in-cache side ran).";
}

// A/B at a precision whose products all stay in cache on one task, and at
// one whose largest products pass the boundary while its smaller ones stay
// below it, on one task and on four: T·B - A within the precision's error
// of A, against MPFR.
TYPED_TEST(N32ForcedProducts, NewtonDivisionAcrossTheInCacheBoundaryEqualsMpfr) {
    using W = TypeParam;
    const Forced forced;
    const std::string missing = test::ntt32_split_products_missing();
    const uint64_t limit = in_cache_limit<W>(forced);
    std::mt19937_64 rng(3402 + sizeof(W));
    struct Case {
        uint64_t p, tasks;
        bool split;
    };
    for (const Case c : {Case{limit / 4, 1, false}, Case{limit / 2 + 40, 1, true}, Case{limit / 2 + 40, 4, true}}) {
        if (c.split && !missing.empty()) continue;
        const uint64_t p = c.p, tasks = c.tasks;
        SCOPED_TRACE("p " + std::to_string(p) + " tasks " + std::to_string(tasks));
        std::vector<W> a = test::random_float_words<W>(rng, p + 5, 1);
        std::vector<W> b = test::random_float_words<W>(rng, p - 3, 0);
        const BigFloat<W> A = test::view_of(a, -2, 1), B = test::view_of(b, 7, 0);
        ComputeContext base;
        base.tasks = tasks;
        base.parallelizer = &shared_parallelizer();
        base.tables = &forced.table.tables();
        const Division_BigFloatR<W> object(p, tasks);
        test::GuardedRun<W> memory(object.result_words, object.workspace_words, object.scratch_bytes);
        BigFloat<W> T = memory.destination();
        const uint64_t before = forced.count.operations();
        object.run(memory.context(base), nullptr, T, A, B, memory.workspace_words(), memory.workspace_count());
        EXPECT_GT(forced.count.operations(), before) << "the products did not run on N32";
        EXPECT_TRUE(memory.guards_intact());
        EXPECT_EQ(T.sign, 0);
        EXPECT_LE(test::log2_error(T, B, A) - test::log2_abs(A), test::precision_bound<W>(p));
    }
    if (!missing.empty()) GTEST_SKIP() << missing << " are not available yet (the in-cache division ran).";
}

}  // namespace n32_forced_products
}  // namespace kvp
