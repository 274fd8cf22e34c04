// Test series of every binary-splitting form, with size models that bound
// their real sizes, GMP evaluations of their exact results, and guarded
// buffers to run a recursion in exactly the memory a plan gives.
//
// The terms are small polynomials in the index, one word each for indices
// below kTestIndexEnd. Results of a range [a, b):
//   Hyperdescent  P/Q = sum p(k) / (q(a)...q(k)),       Q = q(a)...q(b-1)
//   BinaryBBP     P/Q = sum p(k) / q(k),                Q = q(a)...q(b-1)
//   CommonP2B3    P/Q = sum p(k)/q(k) · r(a)...r(k-1) / (q(a)...q(k-1)),
//                 Q = q(a)...q(b-1), R = r(a)...r(b-1)
//   BrentMcMillanAB with x = 2^(2k), terms j = a+1..b: Q = (a+1)...b,
//                 P/Q = 1/(a+1) + ... + 1/b, R = sum x^j ((j+1)...b)^2,
//                 S = Q · sum x^j ((j+1)...b)^2 (1/(a+1) + ... + 1/j)
// Signs live in P alone: p(k) carries the sign of term k. The short-range
// evaluators, like the views' own additions, want one word above each result
// while they work; words_for_range leaves it.
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "multiply/reference_algorithm.h"
#include "numbers/compute_context.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"
#include "series/bsr_context.h"
#include "series/bsr_views.h"
#include "series/series.h"
#include "series/series_plans.h"

namespace kvp::test {

// Every term of a test series is one word below 2^63 for indices below this.
inline constexpr uint64_t kTestIndexEnd = uint64_t(1) << 29;

// c0 + c1 k + c2 k^2; c0 >= 1 and no negative coefficient, so no value is 0.
struct TestPoly {
    uint64_t c0 = 1;
    uint64_t c1 = 0;
    uint64_t c2 = 0;

    uint64_t operator()(uint64_t k) const { return c0 + k * (c1 + k * c2); }
    int degree() const { return c2 != 0 ? 2 : c1 != 0 ? 1 : 0; }
    uint64_t coefficient_sum() const { return c0 + c1 + c2; }
};

// Which terms are negative.
enum class TermSign { Positive, OddNegative, EvenNegative, ThirdNegative /* k % 3 == 1 */ };

// Terms p, q, r (r only read by CommonP2B3) and a size model that bounds
// every exact result. With m(k) = max(p(k), q(k), r(k)) <= C (k+1)^d (C the
// largest coefficient sum, d the largest degree), each result of [a, b) is at
// most (b - a) · m(a)...m(b-1), and
//   log_size(n) = n ln(2C) + d F(n),  F(n) = (n + 1/2) ln(n + 1) - n,
// where F(b) - F(a) is ln(b!/a!) to within 1/12 (Stirling): the doubled
// factors leave (b - a) ln 2 - ln(b - a) >= ln 2 nats for the Stirling error
// d/12. log_range is log_size(b) - log_size(a).
//
// series_param is 4: the recursion splits at the cost midpoint, so a half's
// model size is at most half its parent's plus one term (below 1.01 words
// here); the 2-word margin of words_for_range and the roundings of both
// figures add at most 2.25 more.
//
// precision_nats(k) is the size of the tail's products, log_size(terms) -
// log_size(k), and 0 from `terms` on: what a truncated run still needs.
template <class Base>
class PolynomialTestSeries : public SizedSeries<Base> {
public:
    TestPoly p_poly, q_poly, r_poly;
    TermSign sign = TermSign::Positive;

    uint64_t p(uint64_t k) const { return p_poly(k); }
    uint64_t q(uint64_t k) const { return q_poly(k); }
    uint64_t r(uint64_t k) const { return r_poly(k); }
    bool negative(uint64_t k) const;

    double log_size(double n) const override;
    DoubleDouble log_size_dd(const DoubleDouble& n) const override;
    double log_range(double a, double b) const override { return log_size(b) - log_size(a); }
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override {
        return dd_sub(log_size_dd(b), log_size_dd(a));
    }
    DoubleDouble precision_nats(uint64_t k) const override;
    int64_t precision_words(uint64_t k) const override;

    // With target_nats set, the precision still needed falls from it by
    // falloff_nats per term (at most ln of the least factor by which the
    // terms shrink), as in a computation to a fixed target: what truncated
    // runs of a series that converges need.
    double target_nats = 0;
    double falloff_nats = 0;

protected:
    PolynomialTestSeries(TestPoly p, TestPoly q, TestPoly r, TermSign sign, uint64_t terms);

private:
    double log_2c_ = 0;
    DoubleDouble log_2c_dd_{};
    double degree_ = 0;
};

// q(k) = (k+1)(2k+3), p(k) = 3k + 2, negative when k % 3 == 1.
class HyperdescentTestSeries final : public PolynomialTestSeries<Series> {
public:
    static constexpr SeriesForm form = SeriesForm::Hyperdescent;
    explicit HyperdescentTestSeries(uint64_t terms);

    using Series::BSR_E;
    void BSR_E(BSR_Context& context, ExactFloat64& P, ExactFloat64& Q, uint64_t a, uint64_t b) const override;
};

// q(k) = (4k+1)(4k+3), p(k) = 8k + 5, negative for odd k.
class BinaryBbpTestSeries final : public PolynomialTestSeries<Series> {
public:
    static constexpr SeriesForm form = SeriesForm::BinaryBBP;
    explicit BinaryBbpTestSeries(uint64_t terms);

    using Series::BSR_E;
    void BSR_E(BSR_Context& context, ExactFloat64& P, ExactFloat64& Q, ExactFloat64& T, uint64_t a,
               uint64_t b) const override;
};

// Non-alternating: p(k) = 5k + 4, q(k) = 2k^2 + 7k + 5, r(k) = 3k^2 + k + 2
// (R outgrows Q). Alternating: p(k) = 3k + 2, q(k) = (k+1)(k+3),
// r(k) = 2k + 1, term k negative for even k. The terms' magnitudes fall
// strictly (their ratio is below 1/3), so P of a range has the sign of its
// first term: negative when a is even, as exact_from_small_range sets it, and
// the merge P = P1·Q2 + P2·R1 of signed halves gives the signed whole.
class CommonP2B3TestSeries final : public PolynomialTestSeries<ExactSeries> {
public:
    static constexpr SeriesForm form = SeriesForm::CommonP2B3;
    const bool alternating;

    CommonP2B3TestSeries(bool alternating, uint64_t terms);

    using ExactSeries::BSR_E;
    // |P|, Q, R; T1 holds p(k) R of the partial range, T2 is not used.
    void BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R, BasicInt<uint64_t>& T1,
               BasicInt<uint64_t>& T2, uint64_t a, uint64_t b) const override;
    void BSR_Exact(BSR_Context& context, ExactFloat64& P, ExactFloat64& Q, ExactFloat64& R, ExactFloat64& scratch,
                   uint64_t a, uint64_t b) const override;
};

// The Brent-McMillan pair with n = 2^k. Its R and S carry x^j with the
// absolute index j, so log_range is not a difference of log_size: with
// G = F(b) - F(a) (ln Q to within 1/12) and j* = min(max(n, a+1), b), the
// term of R that x^j ((j+1)...b)^2 makes largest,
//   ln S <= G + ln(b-a) + ln(b-a) + j* ln x + 2 (F(b) - F(j*)),
// the largest of the four; log_range adds one nat for the Stirling errors.
// log_size(n) = 3 F(n) + n ln x is the growth of S over [0, n) (for the
// bisections); precision_nats(k) = log_size(terms) - log_size(k), at least 0.
// For the same reason a right half's R and S outgrow half their parent's.
class BrentMcMillanTestSeries final : public Series_BrentMcMillanAB {
public:
    static constexpr SeriesForm form = SeriesForm::BrentMcMillanAB;

    BrentMcMillanTestSeries(int32_t k, uint64_t terms);

    double log_size(double n) const override;
    DoubleDouble log_size_dd(const DoubleDouble& n) const override;
    double log_range(double a, double b) const override;
    DoubleDouble log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const override;
    DoubleDouble precision_nats(uint64_t k) const override;
    int64_t precision_words(uint64_t k) const override;
    // A bound of the words of P and Q alone (words_for_range bounds R, S).
    int64_t pq_words(uint64_t a, uint64_t b) const;
};

// ---- GMP values ----

// The exact results of a range, in view order; unused ones stay 0.
struct GmpResults {
    Mpz P, Q, R, S;

    mpz_ptr operator[](int i) { return i == 0 ? P.v : i == 1 ? Q.v : i == 2 ? R.v : S.v; }
    mpz_srcptr operator[](int i) const { return i == 0 ? P.v : i == 1 ? Q.v : i == 2 ? R.v : S.v; }
};

// The results of [a, b) (a < b) read off the sums that define them, term by
// term; meant for ranges of up to a few hundred terms.
template <class TestSeries>
void direct_results(const TestSeries& series, uint64_t a, uint64_t b, GmpResults& out);
// The same by GMP binary splitting at the middle index down to 16 terms,
// where direct_results takes over: for ranges of any length.
template <class TestSeries>
void reference_results(const TestSeries& series, uint64_t a, uint64_t b, GmpResults& out);
// left = the merge of the adjacent ranges left and right by the formulas of
// the form (P = P1·Q2 + P2, P1·Q2 + P2·Q1, P1·Q2 + P2·R1, ...).
void merge_results(SeriesForm form, GmpResults& left, const GmpResults& right);
// The leaves of BrentMcMillanAB with x = 2^(2k): [j-1, j) gives P = 1,
// Q = j, R = S = x^j; [j-2, j) gives P = 2j - 1, Q = j(j - 1),
// R = x^(j-1)(j^2 + x), S = x^(j-1)(j^3 + x(2j - 1)). b - a must be 1 or 2.
void bmm_leaf_results(int32_t k, uint64_t a, uint64_t b, GmpResults& out);

// 64-bit words of |v| (0 for 0).
uint64_t mpz_words(mpz_srcptr v);
// The longest of the first `count` results.
uint64_t largest_words(const GmpResults& results, int count);

// ---- views against GMP values ----

// sign · words · 2^(64 exponent) is the integer v, the top word non-zero
// (a zero: length 0).
::testing::AssertionResult view_equals(const ExactFloat64& x, mpz_srcptr v);
::testing::AssertionResult view_equals(const BigFloat64& x, mpz_srcptr v);
// The stored residue is the signed value's modulo 2^61 - 1 (a negative value
// carries 2^61 - 1 - r); compared canonically.
::testing::AssertionResult residue_matches(const ExactFloat64& x);
// Both.
::testing::AssertionResult exact_matches(const ExactFloat64& x, mpz_srcptr v);
// |x - v| <= |v| · 2^(-64 words): a truncated result good to `words` words.
::testing::AssertionResult view_near(const BigFloat64& x, mpz_srcptr v, uint64_t words);

// The result views of a run (the first BsrShape<F>::results) against GMP.
template <SeriesForm F>
::testing::AssertionResult results_match(const BsrViews<F, ExactFloat64>& views, const GmpResults& expected) {
    for (int i = 0; i < BsrShape<F>::results; i++) {
        ::testing::AssertionResult r = exact_matches(*views[i], expected[i]);
        if (!r) return ::testing::AssertionFailure() << "result " << "PQRS"[i] << ": " << r.message();
    }
    return ::testing::AssertionSuccess();
}

// ---- guarded buffers ----

// One 64-byte aligned buffer per view (guard bytes behind each) and a
// scratch area, handed out as the views of a run. Every view gets
// `capacity` words (BrentMcMillanAB: P and Q; R, S and the scratch views get
// `capacity2`).
template <SeriesForm F>
class BsrBuffers {
public:
    static constexpr int kViews = BsrShape<F>::views;

    BsrBuffers(uint64_t capacity, uint64_t scratch_bytes, uint64_t capacity2 = 0);

    // The views, reset to zero over the start of their buffers.
    const BsrViews<F, ExactFloat64>& exact_views();
    const BsrViews<F, BigFloat64>& float_views();
    // `base` with the scratch area as its scratch.
    BSR_Context context(const ComputeContext& base = default_context());
    uint64_t capacity(int view) const { return capacities_[view]; }
    uint64_t scratch_bytes() const { return scratch_bytes_; }
    void* scratch() { return scratch_.data(); }
    // No write reached past a buffer or the scratch area.
    bool guards_intact() const;

private:
    std::array<uint64_t, kViews> capacities_{};
    uint64_t scratch_bytes_;
    std::vector<std::unique_ptr<GuardedScratch>> buffers_;
    GuardedScratch scratch_;
    std::array<ExactFloat64, kViews> exact_{};
    std::array<BigFloat64, kViews> float_{};
    BsrViews<F, ExactFloat64> exact_views_{};
    BsrViews<F, BigFloat64> float_views_{};
};

extern template class BsrBuffers<SeriesForm::Hyperdescent>;
extern template class BsrBuffers<SeriesForm::BinaryBBP>;
extern template class BsrBuffers<SeriesForm::CommonP2B3>;
extern template class BsrBuffers<SeriesForm::BrentMcMillanAB>;

// ---- shared by the recursion and parts tests ----

// A multi-threaded parallelizer ("pushpool").
Parallelizer& threads();

// |N/D - n/d| <= |n/d| 2^(-64 words); N and D are truncated views with
// non-negative exponents.
::testing::AssertionResult ratio_near(const BigFloat64& N, const BigFloat64& D, mpz_srcptr n, mpz_srcptr d,
                                      uint64_t words);

// A guarded buffer of `words` words as a zero truncated view.
struct ViewBuffer {
    explicit ViewBuffer(uint64_t words) : area(8 * words) {
        view.buffer = view.words = static_cast<uint64_t*>(area.data());
        view.capacity = words;
        view.sign = 1;
    }
    GuardedScratch area;
    BigFloat64 view{};
};

// A Brent-McMillan block record sized the way the pair's sizing does it:
// `levels` halvings of the size (plus 22 words each), the runner planned at
// the last, the stacks holding 2^levels of its words.
std::unique_ptr<BrentMcMillanBlockSizing> ab_block(const BrentMcMillanTestSeries& series, uint64_t a, uint64_t b,
                                                   uint64_t tds, uint32_t levels, uint64_t precision);

// A status node that keeps its pushed texts as a stack and notes the stack
// at every print.
class RecordingNode final : public StatusNode {
public:
    StatusTree get_tree() override { return {}; }
    std::unique_ptr<StatusNode> make_node() override { return nullptr; }
    std::unique_ptr<StatusNode> make_node(ColorString) override { return nullptr; }
    std::unique_ptr<StatusIteration> make_iteration(ColorString, uint64_t, int, char) override { return nullptr; }
    void update(int) override {
        std::string line;
        for (const ColorString& t : stack) line += std::string(1, t.color) + ":" + t.text + "|";
        lines.push_back(line);
    }
    void pop_frame(StatusFrame& frame) override {
        for (uint64_t i = 0; i < frame.pieces(); i++) stack.pop_back();
    }
    void push_text(ColorString text) override { stack.push_back(std::move(text)); }
    void push_text(std::vector<ColorString> texts) override {
        for (ColorString& t : texts) push_text(std::move(t));
    }
    StatusNode* push_node(std::unique_ptr<StatusNode>&&) override { return nullptr; }
    StatusIteration* push_node(std::unique_ptr<StatusIteration>&&) override { return nullptr; }

    std::vector<ColorString> stack;
    std::vector<std::string> lines;
};

}  // namespace kvp::test
