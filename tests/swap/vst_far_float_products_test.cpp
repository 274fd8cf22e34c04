// Products and powers of far floats through the start-up far-memory tables
// and so the Vector Transform's far transform, over in-memory far memory:
// squares and products (plain and the far CRT product) against the exact
// windows GMP gives, the driver of two products that share B's spectrum, and
// powers against MPFR to the precision kept, with x's spectrum made once,
// the reciprocal and the quotient with Newton steps in far memory; a
// failed transfer in the middle of any of them raises and leaves nothing in
// far memory.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "swap/swap_division.h"
#include "swap/swap_float_o.h"
#include "swap/swap_power.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/vst/vst_module.h"

#include "algorithms/reference_far_setup.h"
#include "farmemory/in_memory_far.h"
#include "multiply/recording_node.h"
#include "multiply/reference_algorithm.h"
#include "numbers/numbers_fixture.h"
#include "support/mpfr_number.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::FarNumber;
using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using test::RecordingNode;

template <typename W>
constexpr uint64_t kVstWordBits = 8 * sizeof(W);

// The exact product window the far product keeps: both operands cut to
// their top p + 2 words, the top p + 2 words of their product, top zero
// words stripped; with the exponent it has.
template <typename W>
struct VstExactWindow {
    std::vector<W> words;
    int64_t exp;
};

template <typename W>
VstExactWindow<W> vst_exact_window(const FarNumber<W>& a, const FarNumber<W>& b, uint64_t p) {
    const uint64_t precision = p + 2;
    const uint64_t na = std::min<uint64_t>(a.words.size(), precision);
    const uint64_t nb = std::min<uint64_t>(b.words.size(), precision);
    const std::vector<W> x(a.words.end() - int64_t(na), a.words.end()), y(b.words.end() - int64_t(nb), b.words.end());
    const uint64_t total = na + nb, kept = std::min(total, precision);
    VstExactWindow<W> w{test::gmp_product_window(x.data(), na, y.data(), nb, total - kept, total), 0};
    while (!w.words.empty() && w.words.back() == 0) w.words.pop_back();
    w.exp = a.view.exp + int64_t(a.words.size() - na) + b.view.exp + int64_t(b.words.size() - nb) +
            int64_t(total - kept);
    return w;
}

template <typename W>
std::vector<std::string> vst_phases(const RecordingNode& node) {
    static const std::vector<std::string> known = {"SF-", "SP-", "SI-",    "MA-",     "MB-",     "MP-",
                                                   "MI-", "MF-", "S-Fast", "M-Fast",  "M-Small", "CRT-CA-",
                                                   "CRT-NI-", "R0 MA-", "R0 MB-", "R0 MI-", "R1 MA-", "R1 MI-"};
    std::vector<std::string> out;
    for (const std::string& e : node.pushed()) {
        const std::string text = e.substr(2);
        if (std::find(known.begin(), known.end(), text) != known.end()) out.push_back(text);
    }
    return out;
}

// Products of more than 2^14 and up to this many 32-bit words share one row
// of the module, whose far transform's scratch at a budget of 0 is less than
// any in-memory path of theirs needs.
constexpr uint64_t kFarRowWords = 24576;

template <typename W>
class VstFarFloatProducts : public testing::Test {
protected:
    void SetUp() override { register_multiplication_algorithms(); }

    // A budget of `bytes`, with tables for products of `words32` words.
    void use_budget(uint64_t bytes, uint64_t words32) {
        buffer_.reset(static_cast<unsigned char*>(aligned_malloc(bytes, 4096)));
        context.far_allocator = &allocator;
        context.buffer = buffer_.get();
        context.memory_bytes = bytes;
        context.tasks = 2;
        context.parallelizer = &shared_parallelizer();
        context.tables = &acquire_shared_mul_tables(words32 * 32);
    }
    // The far transform's scratch at a budget of 0 for `words32` words.
    void use_far_budget(uint64_t words32) {
        use_budget(NttSwapTransform::from_length(vst_module, words32 * 32, 0, 4096, 2).scratch_bytes, words32);
    }

    std::vector<W> operand(uint64_t n) {
        return test::leading_words<W>(rng_, n);
    }

    struct Freer {
        void operator()(unsigned char* p) const { aligned_free(p); }
    };
    std::mt19937_64 rng_{601};
    InMemoryFarAllocator allocator;
    SwapContext context;
    std::unique_ptr<unsigned char, Freer> buffer_;
};
using test::WordTypes;
TYPED_TEST_SUITE(VstFarFloatProducts, WordTypes);

TYPED_TEST(VstFarFloatProducts, SquaresAndProductsKeepTheExactWindow) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    this->use_far_budget(kFarRowWords);
    FarNumber<W> a(this->allocator, this->operand(12000 / u), -70, 0);
    FarNumber<W> b(this->allocator, this->operand(10000 / u), 13, 1, 5);
    const uint64_t before = this->allocator.bytes_in_use();
    for (const uint64_t p : {uint64_t(0), uint64_t(11000) / u, uint64_t(11800) / u}) {
        SCOPED_TRACE(testing::Message() << "p = " << p);
        {
            RecordingNode node;
            const SwapFloatO<W> s = SwapFloatO<W>::set_sqr(this->context, &node, a.view, p);
            EXPECT_EQ(vst_phases<W>(node), (std::vector<std::string>{"SF-", "SP-", "SI-"}));
            const VstExactWindow<W> want = vst_exact_window(a, a, p == 0 ? 2 * a.words.size() : p);
            EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(s)), want.words);
            EXPECT_EQ(s.exp, want.exp);
            EXPECT_EQ(s.sign, 1);
        }
        for (const bool alternative : {false, true}) {
            RecordingNode node;
            const SwapFloatO<W> m = SwapFloatO<W>::set_mul(this->context, &node, a.view, b.view, p, alternative);
            const std::vector<std::string> labels = vst_phases<W>(node);
            if (alternative) {
                ASSERT_FALSE(labels.empty());
                EXPECT_EQ(labels.front(), "CRT-CA-");
                EXPECT_EQ(labels.back(), "CRT-NI-");
            } else {
                EXPECT_EQ(labels, (std::vector<std::string>{"MA-", "MB-", "MP-", "MI-"}));
            }
            const VstExactWindow<W> want = vst_exact_window(a, b, p == 0 ? a.words.size() + b.words.size() : p);
            EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(m)), want.words) << alternative;
            EXPECT_EQ(m.exp, want.exp);
            EXPECT_EQ(m.sign, 0);
        }
    }
    EXPECT_EQ(this->allocator.bytes_in_use(), before);
}

// With a budget that holds both spectra the same products run in memory.
TYPED_TEST(VstFarFloatProducts, ALargeBudgetMultipliesInMemory) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    this->use_budget(uint64_t(1) << 24, 1 << 15);
    FarNumber<W> a(this->allocator, this->operand(6000 / u), 0, 1);
    FarNumber<W> b(this->allocator, this->operand(3000 / u), 2, 1);
    RecordingNode node;
    const SwapFloatO<W> m = SwapFloatO<W>::set_mul(this->context, &node, a.view, b.view, 0);
    EXPECT_EQ(vst_phases<W>(node), std::vector<std::string>{"M-Fast"});
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(m)),
              vst_exact_window(a, b, a.words.size() + b.words.size()).words);
    RecordingNode square_node;
    const SwapFloatO<W> s = SwapFloatO<W>::set_sqr(this->context, &square_node, b.view, 100);
    EXPECT_EQ(vst_phases<W>(square_node), std::vector<std::string>{"S-Fast"});
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(s)), vst_exact_window(b, b, 100).words);
}

// The far transform of a product takes the far memory's bytes per seek
// from the context, never below 4096.
TYPED_TEST(VstFarFloatProducts, TheFarTransformTakesTheSeekSizeOfTheContext) {
    using W = TypeParam;
    this->use_far_budget(kFarRowWords);
    const uint64_t L = kFarRowWords * 32 / kVstWordBits<W>;
    for (const auto& [given, kept] : {std::pair<uint64_t, uint64_t>{0, 4096}, std::pair<uint64_t, uint64_t>{4096, 4096},
                                      std::pair<uint64_t, uint64_t>{uint64_t(1) << 21, uint64_t(1) << 21}}) {
        this->context.seek_bytes = given;
        const FarFloatTransform<W> t(this->context, nullptr, L);
        EXPECT_EQ(dynamic_cast<const NttSwapTransform&>(t.multiplier()).seek_bytes, kept) << given;
    }
}

// X = A * B and Y = B * C of nearly one length (20000 and 18000 words):
// out of memory they share B's forward transform, made once from B's top
// words; where the in-memory products fit, each is made there. Both equal
// the exact products to the precision kept.
TYPED_TEST(VstFarFloatProducts, TheDriverSharesBsSpectrumOutOfMemory) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    const uint64_t px = 10000 / u, py = 9600 / u;
    FarNumber<W> a(this->allocator, this->operand(14000 / u), -3, 1);
    FarNumber<W> b(this->allocator, this->operand(12000 / u), 5, 0);
    FarNumber<W> c(this->allocator, this->operand(8000 / u), 1, 1);
    for (const bool in_memory : {false, true}) {
        SCOPED_TRACE(in_memory ? "in memory" : "out of memory");
        if (in_memory) {
            this->use_budget(uint64_t(64) << 20, kFarRowWords);
        } else {
            this->use_far_budget(kFarRowWords);
        }
        b.array->reset_counters();
        RecordingNode node;
        SwapFloatO<W> x, y;
        SwapFloatO<W>::mul_driver(this->context, &node, "D ", x, px, y, py, a.view, b.view, c.view);
        if (in_memory) {
            EXPECT_EQ(vst_phases<W>(node), (std::vector<std::string>{"M-Fast", "M-Fast"}));
        } else {
            EXPECT_EQ(vst_phases<W>(node), (std::vector<std::string>{"R0 MA-", "R0 MB-", "R0 MI-", "R1 MA-", "R1 MI-"}));
            EXPECT_EQ(b.array->bytes_read(), (std::max(px, py) + 2) * sizeof(W));
        }
        for (const auto& [got, p, lhs, rhs] : {std::tuple{&x, px, &a, &b}, std::tuple{&y, py, &b, &c}}) {
            const long bits = long(lhs->words.size() + rhs->words.size() + 4) * long(kVstWordBits<W>);
            test::Mpfr want(bits), l(bits), r(bits);
            test::far_to_mpfr<W>(l.v, lhs->words, lhs->view.exp, lhs->view.sign);
            test::far_to_mpfr<W>(r.v, rhs->words, rhs->view.exp, rhs->view.sign);
            mpfr_mul(want.v, l.v, r.v, MPFR_RNDN);
            test::expect_far_close<W>(*got, want.v, long(p) * long(kVstWordBits<W>) - 4);
            EXPECT_EQ(got->sign, lhs->view.sign == rhs->view.sign ? 1 : 0);
            EXPECT_LE(got->L, p + 2);
        }
    }
}

// Products of lengths too far apart to share a transform run one after the
// other, each through the table's own path ("D0 ", then "D1 ").
TYPED_TEST(VstFarFloatProducts, TheDriverRunsProductsApartWhenTheirLengthsDiffer) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    this->use_far_budget(kFarRowWords);
    FarNumber<W> a(this->allocator, this->operand(12000 / u), -3, 1);
    FarNumber<W> b(this->allocator, this->operand(10000 / u), 5, 0);
    FarNumber<W> c(this->allocator, this->operand(1000 / u), 1, 0);
    RecordingNode node;
    SwapFloatO<W> x, y;
    SwapFloatO<W>::mul_driver(this->context, &node, nullptr, x, y, a.view, b.view, c.view);
    const std::vector<std::string> labels = vst_phases<W>(node);
    // The first runs through the far transform; the second through whatever
    // path the table takes for its length at this budget.
    EXPECT_EQ(labels.front(), "MA-");
    EXPECT_GE(std::count(labels.begin(), labels.end(), "MI-"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "R0 MI-"), 0);
    const std::vector<std::string> pushed = node.pushed();
    const auto d0 = std::find(pushed.begin(), pushed.end(), "T D0 ");
    const auto d1 = std::find(pushed.begin(), pushed.end(), "T D1 ");
    ASSERT_NE(d1, pushed.end());
    EXPECT_LT(d0, d1);
    const VstExactWindow<W> want_x = vst_exact_window(a, b, a.words.size() + b.words.size());
    const VstExactWindow<W> want_y = vst_exact_window(b, c, b.words.size() + c.words.size());
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(x)), want_x.words);
    EXPECT_EQ(x.exp, want_x.exp);
    EXPECT_EQ(x.sign, 0);
    EXPECT_EQ(test::view_words(static_cast<const SwapFloat<W>&>(y)), want_y.words);
    EXPECT_EQ(y.exp, want_y.exp);
    EXPECT_EQ(y.sign, 1);
}

// x^a by square-and-multiply, every step through the far transform; x longer
// than p is read once, for the one spectrum every product by x reuses.
TYPED_TEST(VstFarFloatProducts, PowersEqualMpfrAndTransformXOnce) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    const uint64_t p = 2000 / u;
    this->use_far_budget(8192);
    FarNumber<W> x(this->allocator, this->operand(3000 / u), -int64_t(3000 / u) + 1, 0);
    for (const uint64_t a : {uint64_t(2), uint64_t(13), uint64_t(15), uint64_t(100)}) {
        SCOPED_TRACE(a);
        x.array->reset_counters();
        RecordingNode node;
        SwapFloatO<W> r;
        Power_BF_uL_SwapFloatO<W>::run(r, SwapPowerPlan{p}, this->context, &node, x.view, a, p);
        EXPECT_EQ(x.array->bytes_read(), (p + 2) * sizeof(W));
        const long bits = long(x.words.size() * a + 4) * long(kVstWordBits<W>);
        test::Mpfr want(bits), base(bits);
        test::far_to_mpfr<W>(base.v, x.words, x.view.exp, x.view.sign);
        mpfr_pow_ui(want.v, base.v, a, MPFR_RNDN);
        test::expect_far_close<W>(r, want.v, long(p) * long(kVstWordBits<W>) - (std::bit_width(a) + 4));
        EXPECT_EQ(r.sign, (a & 1) != 0 ? 0 : 1);
        EXPECT_LE(r.L, p + 2);
        // One square per bit below the top, one product per further set bit.
        const std::vector<std::string> labels = vst_phases<W>(node);
        EXPECT_EQ(uint64_t(std::count(labels.begin(), labels.end(), "SI-")), uint64_t(std::bit_width(a)) - 1);
        EXPECT_EQ(uint64_t(std::count(labels.begin(), labels.end(), "MI-")), uint64_t(std::popcount(a)) - 1);
    }
}

// Newton levels run before the in-memory solve.
int vst_far_levels(const RecordingNode& node) {
    int levels = 0;
    for (const std::string& e : node.pushed()) {
        if (e == "Y  Loading...") break;
        if (e == "G 0" || e == "R 0") levels++;
    }
    return levels;
}

TYPED_TEST(VstFarFloatProducts, ReciprocalAndQuotientWithFarNewtonSteps) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    const uint64_t p = 65536 / u;
    const long bits = long(p) * long(kVstWordBits<W>);
    // The far transform's scratch: at this length far less than the
    // in-memory functions need.
    this->use_far_budget(2 * 65536);
    FarNumber<W> x(this->allocator, this->operand(p + 40), -int64_t(p + 40), 1);
    FarNumber<W> a(this->allocator, this->operand(p - 30), 5, 0);

    RecordingNode node;
    const SwapFloatO<W> y = Reciprocal_SwapFloatO<W>(this->context, p).run(this->context, &node, x.view, p);
    EXPECT_GE(vst_far_levels(node), 1);
    EXPECT_TRUE(node.open.empty());
    const mpfr_prec_t prec = mpfr_prec_t((x.words.size() + a.words.size() + 2 * p + 8) * kVstWordBits<W>);
    test::Mpfr xm(prec), am(prec), want(prec);
    test::far_to_mpfr<W>(xm.v, std::vector<W>(x.words.end() - int64_t(p + 2), x.words.end()),
                         x.view.exp + int64_t(x.words.size() - p - 2), 1);
    mpfr_ui_div(want.v, 1, xm.v, MPFR_RNDN);
    test::expect_far_close<W>(y, want.v, bits - 4);

    RecordingNode division;
    const SwapFloatO<W> q = Division_SwapFloatO<W>(this->context, p).run(this->context, &division, a.view, x.view);
    EXPECT_GE(vst_far_levels(division), 2);
    test::far_to_mpfr<W>(am.v, a.words, a.view.exp, 0);
    mpfr_div(want.v, am.v, xm.v, MPFR_RNDN);
    test::expect_far_close<W>(q, want.v, bits - 4);
    EXPECT_EQ(q.sign, 0);
    EXPECT_EQ(this->allocator.bytes_in_use(),
              x.array->size() + a.array->size() + y.storage->size() + q.storage->size());
}

// Runs `run` once counting the transfers of the allocator's arrays, then
// fails the first, the last and transfers in between: each raises the
// transfer's failure and leaves the allocator's bytes in use where they
// were.
void vst_fail_through(InMemoryFarAllocator& alloc, const std::function<void()>& run) {
    const uint64_t before = alloc.bytes_in_use();
    auto count = std::make_shared<std::atomic<uint64_t>>(0);
    alloc.set_failure_hook([count](const InMemoryFarArray&, bool, uint64_t, uint64_t) { ++*count; });
    run();
    alloc.set_failure_hook({});
    ASSERT_EQ(alloc.bytes_in_use(), before);
    const uint64_t total = *count;
    ASSERT_GE(total, 2u);
    for (const uint64_t k : std::set<uint64_t>{1, std::max<uint64_t>(1, total / 3), std::max<uint64_t>(1, total / 2),
                                               std::max<uint64_t>(1, 2 * total / 3), total}) {
        alloc.fail_transfer(k);
        try {
            run();
            ADD_FAILURE() << "transfer " << k << " of " << total << " failed unseen";
        } catch (const FileIO::FileException& e) {
            EXPECT_EQ(e.message, "Transfer failed.");
        }
        alloc.set_failure_hook({});
        EXPECT_EQ(alloc.bytes_in_use(), before) << "transfer " << k << " of " << total;
    }
}

TYPED_TEST(VstFarFloatProducts, AFailedTransferRaisesAndLeavesNothingBehind) {
    using W = TypeParam;
    const uint64_t u = sizeof(W) / 4;
    this->use_far_budget(kFarRowWords);
    FarNumber<W> a(this->allocator, this->operand(12000 / u), 0, 1);
    FarNumber<W> b(this->allocator, this->operand(11000 / u), 0, 0);
    FarNumber<W> c(this->allocator, this->operand(10000 / u), 0, 1);
    const SwapContext& ctx = this->context;
    {
        SCOPED_TRACE("set_sqr");
        vst_fail_through(this->allocator, [&] { SwapFloatO<W>::set_sqr(ctx, nullptr, a.view, 0); });
    }
    {
        SCOPED_TRACE("set_mul");
        vst_fail_through(this->allocator, [&] { SwapFloatO<W>::set_mul(ctx, nullptr, a.view, b.view, 0); });
    }
    {
        SCOPED_TRACE("set_mul_alt");
        vst_fail_through(this->allocator, [&] { SwapFloatO<W>::set_mul_alt(ctx, nullptr, a.view, b.view, 0); });
    }
    {
        SCOPED_TRACE("mul_driver");
        vst_fail_through(this->allocator, [&] {
            SwapFloatO<W> x, y;
            SwapFloatO<W>::mul_driver(ctx, nullptr, nullptr, x, 10000 / u, y, 9600 / u, a.view, b.view, c.view);
        });
    }
    {
        SCOPED_TRACE("power");
        vst_fail_through(this->allocator, [&] {
            SwapFloatO<W> r;
            Power_BF_uL_SwapFloatO<W>::run(r, SwapPowerPlan{1500 / u}, ctx, nullptr, a.view, 13, 1500 / u);
        });
    }
}

}  // namespace
}  // namespace kvp
