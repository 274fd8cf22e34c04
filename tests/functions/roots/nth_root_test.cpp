// Inverse n-th roots against MPFR, each run in exactly the memory its
// planner gives (result, block of temporaries, scratch), between guards.
#include "functions/roots/nth_root.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include "core/exceptions.h"
#include "functions/capturing_status.h"
#include "functions/roots/roots_fixture.h"
#include "numbers/word_digits.h"
#include "platform/system/status_nodes.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::GuardedBlock;
using test::GuardedView;
using test::wbits;
using Mpfr = test::MpfrValue;

KVP_WORD_TYPED_SUITE(NthRoots);

// y = x^(-1/n) by a root planned for p_max words, run at p; returns the
// error against MPFR in bits (log2 of the relative error).
template <typename W>
double root_error(const BigFloat<W>& x, W n, uint64_t p, uint64_t p_max, uint64_t tasks = 2,
                  StatusNode* node = nullptr) {
    const InvNthRootFloat_BigFloatR_P<W> root(p_max, tasks);
    GuardedView<W> y(root.layout.result_words);
    GuardedView<W> block(root.layout.temp_words);
    GuardedBlock scratch(root.layout.scratch_bytes);
    EXPECT_EQ(root.block_words, root.layout.temp_words);
    const ComputeContext c = test::roots_context(scratch, tasks);
    root.run(c, node, y.view, n, x, p, block.data(), block.words());
    EXPECT_TRUE(y.intact());
    EXPECT_TRUE(block.intact());
    EXPECT_TRUE(scratch.guards_intact());
    EXPECT_EQ(y.view.check_normalization(), y.view.length);
    EXPECT_EQ(y.view.sign, 1);

    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(p + 8) * wbits<W> + 64;
    Mpfr xv(static_cast<mpfr_prec_t>(x.length + 1) * wbits<W>), want(bits);
    test::mpfr_of(xv.v, x);
    mpfr_rootn_ui(want, xv, static_cast<unsigned long>(n), MPFR_RNDN);
    mpfr_ui_div(want, 1, want, MPFR_RNDN);
    return test::relative_error_bits(y.view, want);
}

TYPED_TEST(NthRoots, MatchMpfrForEveryDegree) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) + 1000);
    struct Size {
        uint64_t length;
        int64_t exponent;
        uint64_t p;
    };
    // Arguments near 1, far below and far above it; precisions from the
    // start value to products on the FFT.
    const Size sizes[] = {{1, 0, 0},      {2, -1, 1},     {3, 0, 2},        {5, -3, 9},        {12, -12, 10},
                          {30, 4, 25},    {40, -80, 64},  {300, -299, 300}, {1100, -1000, 1000}, {2, -1, 0},
                          {2, -1, 40}};
    for (const W n : {W(1), W(2), W(3), W(5), W(7), W(64), W(1000)}) {
        for (const Size& s : sizes) {
            SCOPED_TRACE(testing::Message() << "n " << uint64_t(n) << " p " << s.p << " exponent " << s.exponent);
            std::vector<W> xw = test::random_float_words<W>(rng, s.length);
            if (s.length == 2 && s.p != 1) {
                // 1 + 2^-40: a logarithm below 2^-16, started from expm1.
                xw = {W(1) << (wbits<W> - 40 + (sizeof(W) == 4 ? 8 : 0)), 1};
            }
            const BigFloat<W> x = test::view_of(xw, s.exponent, 1);
            const uint64_t good = s.p == 0 ? 50 : s.p * wbits<W>;
            try {
                EXPECT_LT(root_error<W>(x, n, s.p, s.p), -static_cast<double>(good) + 8);
            } catch (const Exception& e) {
                ADD_FAILURE() << e.get_typename();
                e.print();
            }
        }
    }
}

TYPED_TEST(NthRoots, LowerPrecisionsThanPlannedAndOneTask) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) + 2000);
    std::vector<W> xw = test::random_float_words<W>(rng, 700);
    const BigFloat<W> x = test::view_of(xw, -350, 1);
    for (const uint64_t p : {1u, 9u, 10u, 333u, 600u}) {
        for (const W n : {W(3), W(4)}) {
            SCOPED_TRACE(p * 10 + n);
            EXPECT_LT(root_error<W>(x, n, p, 600, 1), -static_cast<double>(p * wbits<W>) + 8);
        }
    }
}

// Roots a little above and below 3/4, at every bit distance down to the
// last word: the estimate of a level then straddles a short number, and
// x·T1^(n+1) differs from T1 by a borrow or carry that reaches word hi - 1
// of the window, stops inside it, or crosses it in either direction.
TYPED_TEST(NthRoots, RootsNearAShortNumberBorrowAcrossTheWindow) {
    using W = TypeParam;
    const uint64_t p = 40;
    const W n = 5;
    const mpfr_prec_t bits = static_cast<mpfr_prec_t>(p + 10) * wbits<W>;
    Mpfr root(bits), x(bits), step(bits);
    for (const int sign : {1, -1}) {
        for (long s = 1; s < wbits<W> * static_cast<long>(p); s++) {
            SCOPED_TRACE(testing::Message() << "3/4 " << (sign > 0 ? "+" : "-") << " 2^-" << s);
            mpfr_set_d(root, 0.75, MPFR_RNDN);
            mpfr_set_ui_2exp(step, 1, -s, MPFR_RNDN);
            if (sign > 0) {
                mpfr_add(root, root, step, MPFR_RNDN);
            } else {
                mpfr_sub(root, root, step, MPFR_RNDN);
            }
            mpfr_pow_si(x, root, -static_cast<long>(n), MPFR_RNDN);
            int64_t e = 0;
            std::vector<W> xw = test::words_of<W>(x, p + 2, e);
            double error = 0;
            try {
                error = root_error<W>(test::view_of(xw, e, 1), n, p, p, 1);
            } catch (const Exception& failure) {
                failure.print();
                ADD_FAILURE() << failure.get_typename();
                return;
            }
            ASSERT_LT(error, -static_cast<double>(p * wbits<W>) + 8);
        }
    }
}

// Each failure is raised before a result is written.
TYPED_TEST(NthRoots, ArgumentAndPlanErrors) {
    using W = TypeParam;
    const InvNthRootFloat_BigFloatR_P<W> root(40, 2);
    GuardedView<W> y(root.layout.result_words);
    GuardedView<W> block(root.layout.temp_words);
    GuardedBlock scratch(root.layout.scratch_bytes);
    std::vector<W> xw{7, 8, 9};
    std::vector<W> none;
    const auto expect = [&](const BigFloat<W>& x, W n, uint64_t p, uint64_t tasks, uint64_t words,
                            const char* type, const std::string& function, const std::string& message) {
        SCOPED_TRACE(message);
        try {
            root.run(test::roots_context(scratch, tasks), nullptr, y.view, n, x, p, block.data(), words);
            ADD_FAILURE() << "no exception";
        } catch (const StringException& e) {
            EXPECT_STREQ(e.get_typename(), type);
            EXPECT_EQ(e.function, function);
            EXPECT_EQ(e.message, message);
        } catch (const BufferTooSmallException& e) {
            EXPECT_STREQ(e.get_typename(), type);
            EXPECT_EQ(e.function, function);
            EXPECT_EQ(std::to_string(e.buffer_size) + " " + std::to_string(e.required_size), message);
        }
        EXPECT_TRUE(y.intact());
        EXPECT_TRUE(block.intact());
        EXPECT_TRUE(scratch.guards_intact());
    };
    const uint64_t all = block.words();
    const std::string kernel = "InvNthRootFloat_BigFloatR_E::run()";
    for (const uint64_t p : {uint64_t(3), uint64_t(40)}) {
        expect(test::view_of(xw, 0, 0), 3, p, 2, all, "ArithmeticException", kernel, "Nth root of negative number.");
        expect(test::view_of(xw, -5, 0), 4, p, 2, all, "ArithmeticException", kernel, "Nth root of negative number.");
        expect(test::view_of(none, 0, 1), 5, p, 2, all, "ArithmeticException", kernel, "Divide by zero.");
    }
    const BigFloat<W> x = test::view_of(xw, 0, 1);
    const std::string odd = "InvNthRootFloat_BigFloatR_P::run_expanded()";
    const std::string even = "InvNthRootFloat_BigFloatR_P::run_factored()";
    expect(x, 3, 41, 2, all, "InvalidParametersException", odd, "p is larger than plan.");
    expect(x, 2, 41, 2, all, "InvalidParametersException", even, "p is larger than plan.");
    expect(x, 3, 40, 3, all, "InvalidParametersException", odd, "tds is larger than plan.");
    expect(x, 0, 40, 2, all, "InvalidParametersException", even, "Root degree must be at least 1.");
    const W too_large = static_cast<W>((W(1) << (wbits<W> - 1)) + 1);
    expect(x, too_large, 40, 2, all, "InvalidParametersException", odd, "Root degree is too large.");
    // The temporaries at 40 words: T1 then T2, one word short of either.
    const uint64_t t1 = root.t1_words(40), t2 = root.t2_words(40);
    EXPECT_EQ(t1 + t2, all);
    expect(x, 3, 40, 2, t1 - 1, "BufferTooSmallException", "LinearWordBuffer::cut_from_bottom()",
           std::to_string(t1 - 1) + " " + std::to_string(t1));
    expect(x, 3, 40, 2, all - 1, "BufferTooSmallException", "LinearWordBuffer::cut_from_bottom()",
           std::to_string(t2 - 1) + " " + std::to_string(t2));
    // Word positions past +-(2^61 - 1).
    for (const int64_t e : {int64_t(1) << 62, -(int64_t(1) << 62)}) {
        try {
            root.run(test::roots_context(scratch, 2), nullptr, y.view, 3, test::view_of(xw, e, 1), 40, block.data(),
                     all);
            ADD_FAILURE();
        } catch (const ExponentOverflowException& x) {
            EXPECT_EQ(x.function, kernel);
            EXPECT_EQ(x.value, e);
        }
    }
    // 2^(w-1) is a power of two: a word product, not a division.
    std::vector<W> one{1};
    EXPECT_LT(root_error<W>(test::view_of(one, 1, 1), W(1) << (wbits<W> - 1), 40, 40), -40.0 * wbits<W> + 8);
}

// A status node that, at the first " 0P ", spoils the estimate a level is
// about to raise to its power.
class SpoilingNode final : public StatusNode {
public:
    std::vector<ColorString> line;
    std::vector<std::pair<void*, uint64_t>> spoil;  // the buffers that may hold the estimate

    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {
        if (spoil.empty() || line.empty() || line.back().text != " 0P ") return;
        // A high bit of every word flipped: whichever buffer holds the
        // estimate now, it is a quarter off.
        for (const auto& [data, bytes] : spoil) {
            unsigned char* b = static_cast<unsigned char*>(data);
            for (uint64_t i = 7; i < bytes; i += 8) b[i] ^= 0x40;
        }
        spoil.clear();
    }
    void pop_frame(StatusFrame& frame) override { line.resize(line.size() - frame.pieces()); }
    void push_text(ColorString text) override { line.push_back(std::move(text)); }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) line.push_back(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }
};

TYPED_TEST(NthRoots, ASpoiledEstimateFailsToConverge) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) + 3000);
    std::vector<W> xw = test::random_float_words<W>(rng, 200);
    const BigFloat<W> x = test::view_of(xw, -100, 1);
    const InvNthRootFloat_BigFloatR_P<W> root(200, 2);
    for (const W n : {W(5), W(6)}) {
        SCOPED_TRACE(n);
        GuardedView<W> y(root.layout.result_words);
        GuardedView<W> block(root.layout.temp_words);
        GuardedBlock scratch(root.layout.scratch_bytes);
        SpoilingNode node;
        node.spoil = {{y.data(), y.words() * sizeof(W)}, {block.data(), block.words() * sizeof(W)}};
        try {
            root.run(test::roots_context(scratch, 2), &node, y.view, n, x, 200, block.data(), block.words());
            ADD_FAILURE() << "a wrong root came back";
        } catch (const AlgorithmFailedException& e) {
            EXPECT_EQ(e.function, n == 5 ? "InvNthRootFloat_BigFloatR_P::run_expanded()"
                                         : "InvNthRootFloat_BigFloatR_P::run_factored()");
            EXPECT_EQ(e.message.rfind("Convergence Failure:\n    top", 0), 0u) << e.message;
        }
        EXPECT_TRUE(node.line.empty());
        EXPECT_TRUE(y.intact());
        EXPECT_TRUE(block.intact());
    }
}

TYPED_TEST(NthRoots, StatusItemsOfTheLevels) {
    using W = TypeParam;
    std::mt19937_64 rng(sizeof(W) + 4000);
    std::vector<W> xw = test::random_float_words<W>(rng, 30);
    const BigFloat<W> x = test::view_of(xw, -30, 1);
    // 24 words: a level at 24 (h = 15) over one at 15 (h = 10) over one at
    // 10 (h = 8, the kernel). The top level's steps come last.
    const std::string digits = "Y:( " + std::to_string(digits_in_words<W>(15)) + " )";
    for (const W n : {W(3), W(4)}) {
        test::CapturingStatusNode node;
        EXPECT_LT(root_error<W>(x, n, 24, 24, 2, &node), -24.0 * wbits<W> + 8);
        EXPECT_TRUE(node.line.empty());
        // The lower levels show a green "0" each while the level above waits.
        EXPECT_TRUE(node.saw("G:0|G:0|T: 0P "));
        EXPECT_TRUE(node.saw("T: 0P "));
        EXPECT_TRUE(node.saw("T: 1M |" + digits));
        if (n == 3) {
            EXPECT_EQ(node.redraws.back(), "T: 2D ");
        } else {
            const bool under = node.saw("T: U2M |" + digits);
            EXPECT_NE(under, node.saw("T: O2M |" + digits));
            EXPECT_EQ(node.redraws.back(), under ? "T: U3D " : "T: O3D ");
        }
    }
}

}  // namespace
}  // namespace kvp
