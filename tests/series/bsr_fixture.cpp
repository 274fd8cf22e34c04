/*
 * Gives the series tests two independent routes to the same P, Q, R and S, and the means to
 * compare them. The test series evaluate short ranges in the views' own buffers with one-word
 * multiplications, and supply the size models from which plans take their precisions and
 * capacities. On the GMP side, ranges of up to 16 terms are summed term by term and longer ones
 * are halved and merged by the form's recurrence. The comparisons then check value, normal form
 * and residue, or closeness to a number of words. Buffers must be asked for fresh views before a
 * run and for their guards after it.
 */
#include "series/bsr_fixture.h"

#include <algorithm>
#include <cmath>

#include "core/raise.h"
#include "numbers/exact_fixture.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp::test {

namespace {

using Int = BasicInt<uint64_t>;

// ---- the words of the short-range evaluators ----

Int int_over(uint64_t* words, uint64_t capacity) {
    // Length 0 with residue 0 is the value zero, so an evaluator can accumulate into the result
    // without setting it first; whatever the words held before is ignored.
    Int v;
    v.words = words;
    v.length = 0;
    v.capacity = capacity;
    v.residue = 0;
    return v;
}

// x = x·m. Like the views' own additions it wants a word above the result.
void mul_word(Int& x, uint64_t m) {
    // Zero returns before the capacity check and so needs no room. m must not be zero, since the
    // length is never shortened here.
    if (x.length == 0) return;
    x.check_capacity("mul_word()", x.length + 1);
    const uint64_t carry = mul_uW_carry_inplace<uint64_t>(x.words, x.length, m, 0);
    if (carry != 0) x.words[x.length++] = carry;
    // The residue follows every step on the words, so that at the end it can be checked against a
    // residue taken from the words themselves.
    residue_mul(x.residue, m);
}

// out = x·m.
void set_mul_word(Int& out, const Int& x, uint64_t m) {
    // Cleared before the test for zero, so a zero x leaves a proper zero and not the previous
    // product.
    out.length = 0;
    out.residue = 0;
    if (x.length == 0) return;
    out.check_capacity("set_mul_word()", x.length + 1);
    const uint64_t carry = mul_uW_carry_to<uint64_t>(out.words, x.words, x.length, m, 0);
    // Written even when the carry is 0, hence the check for x.length + 1 words. The length counts
    // it only when it is nonzero: 3 words without a carry stay 3.
    out.words[x.length] = carry;
    out.length = x.length + (carry != 0 ? 1 : 0);
    out.residue = x.residue;
    residue_mul(out.residue, m);
}

// Lends both numbers' words to BigInt views of sign 1, as only the magnitudes matter; the callers
// keep signs apart in a bool.
int compare_magnitude(const Int& x, const Int& y) {
    const BigInt<uint64_t> bx{x.words, x.length, 1, x.words, x.capacity};
    const BigInt<uint64_t> by{y.words, y.length, 1, y.words, y.capacity};
    return BigInt<uint64_t>::compare_magnitude(bx, by);
}

// (acc, acc_negative) += -t when t_negative, else t; t may be overwritten.
void accumulate(Int& acc, bool& acc_negative, Int& t, bool t_negative) {
    if (t.length == 0) return;
    // A zero acc has no meaningful sign, so the sign comes from t along with the value.
    if (acc.length == 0) {
        acc.set_BasicInt(t);
        acc_negative = t_negative;
        return;
    }
    if (acc_negative == t_negative) {
        // The longer number is the one added into. When that is t, the sum forms in t's buffer,
        // which therefore needs room for it.
        if (acc.length >= t.length) {
            acc += t;
        } else {
            t += acc;
            acc.set_BasicInt(t);
        }
        return;
    }
    const int order = compare_magnitude(acc, t);
    // Equal magnitudes cancel. The flag is reset too, so a zero is never marked negative.
    if (order == 0) {
        acc.length = 0;
        acc.residue = 0;
        acc_negative = false;
    } else if (order > 0) {
        acc -= t;
    } else {
        // The larger magnitude must be the one subtracted from, and its sign wins: acc = 3 with t
        // = -5 leaves t = 2, then acc = 2 marked negative.
        t -= acc;
        acc.set_BasicInt(t);
        acc_negative = t_negative;
    }
}

// The integer v (over x's buffer) with its sign as x, exponent 0.
void take_signed(ExactFloat64& x, const Int& v, bool negative) {
    // v was built from the start of x's buffer, so words must point there again before the length
    // is set.
    x.words = x.buffer;
    if (v.length == 0) {
        x.set_zero();
        return;
    }
    x.length = v.length;
    x.exponent = 0;
    x.sign = negative ? 0 : 1;
    // An Int's residue is that of the magnitude, the float's that of the signed value; without the
    // negation a negative result would fail its residue check.
    x.residue = negative ? residue_negate(v.residue) : v.residue;
}

// ---- size models ----

// (n + 1/2) ln(n + 1) - n: ln(n!) + 0.0811 to within 1/12.
double stirling(double n) { return (n + 0.5) * std::log1p(n) - n; }
// The same formula in double-double. It must stay in step with stirling(), as the series offer
// both forms of each size.
DoubleDouble stirling_dd(const DoubleDouble& n) {
    return dd_sub(dd_mul(dd_add(n, DoubleDouble{0.0, 0.5}), dd_log(dd_add(n, DoubleDouble{0.0, 1.0}))), n);
}

// The value goes in the second member, and the first holds the small correction, here none.
DoubleDouble dd_of(double x) { return DoubleDouble{0.0, x}; }

// log_size(terms) - log_size(k), and 0 from `terms` on.
DoubleDouble tail_nats(const TermSizer& sizer, uint64_t terms, uint64_t k) {
    if (k >= terms) return DoubleDouble{};
    const DoubleDouble d = dd_sub(sizer.log_size_dd(dd_from_u64(terms)), sizer.log_size_dd(dd_from_u64(k)));
    // Held at zero so that a precision can't come out negative.
    return dd_less(d, DoubleDouble{}) ? DoubleDouble{} : d;
}

// Rounds to nearest, then adds a word to cover what rounding down loses. A 64-bit word is about
// 44.36 nats, so 100 nats are 2.25 words, rounded to 2 and returned as 3; 0 nats still give 1
// word.
int64_t words_of_nats(const DoubleDouble& nats) { return dd_rint(dd_mul(nats, dd_words_per_nat())) + 1; }

// ---- GMP ----

void set_power_of_x(mpz_t out, int32_t k, uint64_t j) {
    // x is 2^(2k), so x^j is the single bit 2kj: k = 3 and j = 2 set bit 12, which is 4096 = 64^2.
    // The bit is set in a cleared number, as mpz_setbit leaves the others alone.
    mpz_set_ui(out, 0);
    mpz_setbit(out, static_cast<mp_bitcnt_t>(2 * k) * j);
}

// P = sum over k of ±p(k)·left(a)...left(k-1)·right(k+1)...right(b-1), the
// sign of term k from `negative`.
template <class TestSeries, class Left, class Right>
void direct_sum(const TestSeries& series, Left left, Right right, uint64_t a, uint64_t b, mpz_t P) {
    // The range must not be empty, or suffix[n - 1] would lie outside the vector; direct_results()
    // refuses that case.
    const uint64_t n = b - a;
    std::vector<Mpz> suffix(n);
    mpz_set_ui(suffix[n - 1], 1);
    // suffix[i] is the product of right() over the terms after a + i, filled from the end so that
    // each entry costs one multiplication.
    for (uint64_t i = n - 1; i-- > 0;) mpz_mul_ui(suffix[i], suffix[i + 1], right(a + i + 1));
    Mpz prefix(1), term;
    mpz_set_ui(P, 0);
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t k = a + i;
        mpz_mul(term, prefix, suffix[i]);
        mpz_mul_ui(term, term, series.p(k));
        if (series.negative(k)) {
            mpz_sub(P, P, term);
        } else {
            mpz_add(P, P, term);
        }
        // Multiplied in after the term is added, so left(k) reaches only later terms. With left
        // and right both q, two terms from 0 give p(0)·q(1) + q(0)·p(1), signs aside.
        mpz_mul_ui(prefix, prefix, left(k));
    }
}

template <class Factor>
void product(mpz_t out, Factor f, uint64_t a, uint64_t b) {
    // An empty range gives 1, the empty product.
    mpz_set_ui(out, 1);
    for (uint64_t k = a; k < b; k++) mpz_mul_ui(out, out, f(k));
}

void direct_bmm(int32_t k, uint64_t a, uint64_t b, GmpResults& out) {
    // The half-open range [a, b) stands for the indices j = a+1 to b, so no division by zero
    // arises at a = 0.
    const uint64_t n = b - a;
    // suffix[i] = (j+1)...b for j = a+1+i.
    std::vector<Mpz> suffix(n);
    mpz_set_ui(suffix[n - 1], 1);
    for (uint64_t i = n - 1; i-- > 0;) mpz_mul_ui(suffix[i], suffix[i + 1], a + i + 2);
    product(out.Q, [](uint64_t j) { return j; }, a + 1, b + 1);
    Mpz qh, quotient, term;
    mpz_set_ui(out.R, 0);
    mpz_set_ui(out.S, 0);
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t j = a + 1 + i;
        // qh = Q (1/(a+1) + ... + 1/j).
        mpz_divexact_ui(quotient, out.Q, j);
        // The division behind this quotient is exact because j is one of the factors of Q.
        mpz_add(qh, qh, quotient);
        set_power_of_x(term, k, j);
        mpz_mul(term, term, suffix[i]);
        // The suffix goes in twice, making the term x^j ((j+1)...b)^2: R is the sum of x^j/(j!)^2
        // over the range, scaled by (b!)^2.
        mpz_mul(term, term, suffix[i]);
        mpz_add(out.R, out.R, term);
        mpz_addmul(out.S, term, qh);
    }
    // After the last index, qh covers the whole harmonic sum, which is P. For [0, 2): Q = 2, qh is
    // 2 and then 3, so P = 3, R = 4x + x^2 and S = 8x + 3x^2.
    mpz_set(out.P, qh);
}

template <class V>
::testing::AssertionResult view_equals_impl(const V& x, mpz_srcptr v) {
    // Normal form is checked before the value, since leading zero words would not change the
    // integer and would otherwise go unnoticed.
    if (x.length > 0 && x.words[x.length - 1] == 0)
        return ::testing::AssertionFailure() << "top word zero (length " << x.length << ")";
    if (x.length == 0 && x.exponent != 0)
        return ::testing::AssertionFailure() << "zero with exponent " << x.exponent;
    // Scales both sides to integers. With exponent -2 the base is -2 and the expected value is
    // shifted up by 128 bits; an exponent of 0 or more leaves it as it is.
    const int64_t base = std::min<int64_t>(0, x.exponent);
    Mpz got, want;
    mpz_of_float<uint64_t>(got, x.words, x.length, x.exponent, x.sign, base);
    mpz_mul_2exp(want, v, static_cast<mp_bitcnt_t>(64 * -base));
    if (mpz_cmp(got, want) != 0) {
        return ::testing::AssertionFailure() << "value differs: view length " << x.length << ", exponent "
                                             << x.exponent << ", sign " << int(x.sign) << "; expected "
                                             << mpz_words(v) << " words of sign " << mpz_sgn(v);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// ---- polynomial series ----

template <class Base>
PolynomialTestSeries<Base>::PolynomialTestSeries(TestPoly p, TestPoly q, TestPoly r, TermSign s, uint64_t terms_in)
    : p_poly(p), q_poly(q), r_poly(r), sign(s) {
    // The base is a template parameter, so its members are found only through this->.
    this->terms = terms_in;
    this->small_range = 16;
    this->series_param = 4;
    // The largest coefficient sum and the largest degree of the three polynomials go into one
    // curve, so a single size model serves P, Q and R. The factor 2 adds one bit per term.
    const uint64_t c = std::max({p.coefficient_sum(), q.coefficient_sum(), r.coefficient_sum()});
    log_2c_ = std::log(2.0 * static_cast<double>(c));
    log_2c_dd_ = dd_log(dd_from_u64(2 * c));
    degree_ = std::max({p.degree(), q.degree(), r.degree()});
}

template <class Base>
bool PolynomialTestSeries<Base>::negative(uint64_t k) const {
    // The remainder is taken of the absolute index k, not of the position in a range, so a term
    // keeps its sign wherever a range is split. ThirdNegative marks 1, 4, 7 and so on.
    switch (sign) {
        case TermSign::OddNegative: return k % 2 == 1;
        case TermSign::EvenNegative: return k % 2 == 0;
        case TermSign::ThirdNegative: return k % 3 == 1;
        default: return false;
    }
}

template <class Base>
double PolynomialTestSeries<Base>::log_size(double n) const {
    // The logarithm of (2c)^n (n!)^degree, the growth of a product of n polynomial values.
    return n * log_2c_ + degree_ * stirling(n);
}

template <class Base>
DoubleDouble PolynomialTestSeries<Base>::log_size_dd(const DoubleDouble& n) const {
    return dd_add(dd_mul(n, log_2c_dd_), dd_mul(dd_of(degree_), stirling_dd(n)));
}

template <class Base>
DoubleDouble PolynomialTestSeries<Base>::precision_nats(uint64_t k) const {
    // With a target set, precision falls linearly and stops at zero: a target of 100 and a falloff
    // of 30 give 100, 70, 40, 10, 0. Otherwise it is what the size model leaves after term k.
    if (target_nats > 0) return DoubleDouble{0.0, std::max(0.0, target_nats - falloff_nats * static_cast<double>(k))};
    return tail_nats(*this, this->terms, k);
}

template <class Base>
int64_t PolynomialTestSeries<Base>::precision_words(uint64_t k) const {
    return words_of_nats(precision_nats(k));
}

// The member definitions are in a .cpp file, so the instances other files link against must be
// named here.
template class PolynomialTestSeries<Series>;
template class PolynomialTestSeries<ExactSeries>;

HyperdescentTestSeries::HyperdescentTestSeries(uint64_t terms)
    : PolynomialTestSeries({2, 3, 0}, {3, 5, 2}, {}, TermSign::ThirdNegative, terms) {}

// Horner from the first term: P = P·q(k) + p(k), Q = Q·q(k).
void HyperdescentTestSeries::BSR_E(BSR_Context&, ExactFloat64& Pv, ExactFloat64& Qv, uint64_t a, uint64_t b) const {
    // P and Q grow directly in the views' buffers, which must hold the results plus the spare word
    // mul_word() asks for.
    Int P = int_over(Pv.buffer, Pv.capacity), Q = int_over(Qv.buffer, Qv.capacity);
    uint64_t word[2];
    Int t = int_over(word, 2);
    bool p_negative = false;
    Q.set_word(1);
    for (uint64_t k = a; k < b; k++) {
        // P takes q(k) before p(k) is added, so a term's own q stays out of it: two terms from 0
        // give p(0)·q(1) + p(1), signs aside.
        mul_word(P, q(k));
        mul_word(Q, q(k));
        t.set_word(p(k));
        accumulate(P, p_negative, t, negative(k));
    }
    take_signed(Pv, P, p_negative);
    take_signed(Qv, Q, false);
}

BinaryBbpTestSeries::BinaryBbpTestSeries(uint64_t terms)
    : PolynomialTestSeries({5, 8, 0}, {3, 16, 16}, {}, TermSign::OddNegative, terms) {}

// P = P·q(k) + p(k)·Q, Q = Q·q(k), with T = p(k)·Q of the terms before k.
void BinaryBbpTestSeries::BSR_E(BSR_Context&, ExactFloat64& Pv, ExactFloat64& Qv, ExactFloat64& Tv, uint64_t a,
                                uint64_t b) const {
    Int P = int_over(Pv.buffer, Pv.capacity), Q = int_over(Qv.buffer, Qv.capacity);
    Int T = int_over(Tv.buffer, Tv.capacity);
    bool p_negative = false;
    Q.set_word(1);
    for (uint64_t k = a; k < b; k++) {
        // T must be taken before Q receives q(k), because term k carries only the q's of earlier
        // terms. accumulate() may overwrite T, which is formed anew in each round.
        set_mul_word(T, Q, p(k));
        mul_word(Q, q(k));
        mul_word(P, q(k));
        accumulate(P, p_negative, T, negative(k));
    }
    take_signed(Pv, P, p_negative);
    take_signed(Qv, Q, false);
    // T served as working space and holds leftovers, so it is handed back as a zero.
    Tv.words = Tv.buffer;
    Tv.set_zero();
}

CommonP2B3TestSeries::CommonP2B3TestSeries(bool alternating_in, uint64_t terms)
    : PolynomialTestSeries(alternating_in ? TestPoly{2, 3, 0} : TestPoly{4, 5, 0},
                           alternating_in ? TestPoly{3, 4, 1} : TestPoly{5, 7, 2},
                           alternating_in ? TestPoly{1, 2, 0} : TestPoly{2, 1, 3},
                           alternating_in ? TermSign::EvenNegative : TermSign::Positive, terms),
      alternating(alternating_in) {}

// P = P·q(k) ± p(k)·R, Q = Q·q(k), R = R·r(k), P's sign taken relative to
// the first term's, which the falling terms keep.
void CommonP2B3TestSeries::BSR_E(BasicInt<uint64_t>& P, BasicInt<uint64_t>& Q, BasicInt<uint64_t>& R,
                                 BasicInt<uint64_t>& T1, BasicInt<uint64_t>&, uint64_t a, uint64_t b) const {
    // A BasicInt carries no sign, so P is summed as if the first term were positive, and the true
    // sign is left to the caller.
    const bool first_negative = negative(a);
    bool flipped = false;
    P.length = 0;
    P.residue = 0;
    Q.set_word(1);
    R.set_word(1);
    for (uint64_t k = a; k < b; k++) {
        set_mul_word(T1, R, p(k));
        mul_word(P, q(k));
        mul_word(Q, q(k));
        accumulate(P, flipped, T1, negative(k) != first_negative);
        // R is updated last, as the term just added needs r(a)...r(k-1) without r(k).
        mul_word(R, r(k));
    }
    // A flipped P would mean that later terms outweighed the first. The magnitude alone can't
    // express that, so it is refused instead of returned with the wrong sign.
    if (flipped) throw_invalid_parameters("CommonP2B3TestSeries::BSR_E()", "P changed sign.");
}

void CommonP2B3TestSeries::BSR_Exact(BSR_Context& context, ExactFloat64& P, ExactFloat64& Q, ExactFloat64& R,
                                     ExactFloat64& scratch, uint64_t a, uint64_t b) const {
    exact_from_small_range(*this, context, P, Q, R, scratch, a, b, alternating);
}

// ---- Brent-McMillan ----

BrentMcMillanTestSeries::BrentMcMillanTestSeries(int32_t k_in, uint64_t terms_in) {
    k = k_in;
    terms = terms_in;
    // One- and two-term ranges are the leaves; the plans take 22 words of
    // growth for this form whatever the field says.
    small_range = 3;
    series_param = 22;
}

double BrentMcMillanTestSeries::log_size(double n) const {
    // The logarithm of (n!)^3 x^n with x = 2^(2k), the growth of S, whose left part takes the cube
    // of Q at a merge.
    return 3 * stirling(n) + n * (2 * k) * std::log(2.0);
}

DoubleDouble BrentMcMillanTestSeries::log_size_dd(const DoubleDouble& n) const {
    return dd_add(dd_mul(dd_of(3), stirling_dd(n)), dd_mul(n, dd_mul(dd_of(2 * k), dd_ln2())));
}

double BrentMcMillanTestSeries::log_range(double a, double b) const {
    if (b <= a) return 0;
    // x^j/(j!)^2 is largest near j = 2^k, since each step multiplies it by x/j^2. That index is
    // clamped to the range: for k = 3, [0, 20) gives 8, [0, 4) gives 4 and [10, 20) gives 11.
    const double j = std::min(std::max(std::ldexp(1.0, k), a + 1), b);
    return stirling(b) - stirling(a) + 2 * std::log(b - a) + j * (2 * k) * std::log(2.0) +
           2 * (stirling(b) - stirling(j)) + 1;
}

DoubleDouble BrentMcMillanTestSeries::log_range_dd(const DoubleDouble& a, const DoubleDouble& b) const {
    if (!dd_greater(b, a)) return DoubleDouble{};
    const DoubleDouble n = dd_of(std::ldexp(1.0, k));
    const DoubleDouble a1 = dd_add(a, dd_of(1));
    // The same clamp as in log_range(), in two steps: first the larger of 2^k and a + 1, then the
    // smaller of that and b.
    const DoubleDouble low = dd_less(n, a1) ? a1 : n;
    const DoubleDouble j = dd_less(b, low) ? b : low;
    const DoubleDouble sb = stirling_dd(b);
    DoubleDouble r = dd_sub(sb, stirling_dd(a));
    r = dd_add(r, dd_mul(dd_of(2), dd_log(dd_sub(b, a))));
    r = dd_add(r, dd_mul(j, dd_mul(dd_of(2 * k), dd_ln2())));
    r = dd_add(r, dd_mul(dd_of(2), dd_sub(sb, stirling_dd(j))));
    return dd_add(r, dd_of(1));
}

DoubleDouble BrentMcMillanTestSeries::precision_nats(uint64_t i) const { return tail_nats(*this, terms, i); }

int64_t BrentMcMillanTestSeries::precision_words(uint64_t i) const { return words_of_nats(precision_nats(i)); }

int64_t BrentMcMillanTestSeries::pq_words(uint64_t a, uint64_t b) const {
    if (b <= a) return 2;
    const double da = static_cast<double>(a), db = static_cast<double>(b);
    const double nats = stirling(db) - stirling(da) + std::log(db - da) + 1;
    // Q is b!/a!, and P is Q times a sum of b - a fractions of at most 1, which the logarithm of b
    // - a covers. One nat and two words are added on top, so [0, 1) gives 2 words.
    return static_cast<int64_t>(std::rint(nats * kWordsPerNat)) + 2;
}

// ---- GMP values ----

template <class TestSeries>
void direct_results(const TestSeries& s, uint64_t a, uint64_t b, GmpResults& out) {
    // The direct sums index the last term of the range and need at least one.
    if (b <= a) throw_invalid_parameters("direct_results()", "Empty range.");
    if constexpr (TestSeries::form == SeriesForm::BrentMcMillanAB) {
        direct_bmm(s.k, a, b, out);
    } else {
        const auto q = [&](uint64_t k) { return s.q(k); };
        const auto r = [&](uint64_t k) { return s.r(k); };
        // The factors left of term k: none, q's, r's.
        if constexpr (TestSeries::form == SeriesForm::Hyperdescent) {
            direct_sum(s, [](uint64_t) { return uint64_t(1); }, q, a, b, out.P);
        } else if constexpr (TestSeries::form == SeriesForm::BinaryBBP) {
            direct_sum(s, q, q, a, b, out.P);
        } else {
            direct_sum(s, r, q, a, b, out.P);
            product(out.R, r, a, b);
        }
        product(out.Q, q, a, b);
    }
}

template <class TestSeries>
void reference_results(const TestSeries& s, uint64_t a, uint64_t b, GmpResults& out) {
    // [0, 40) is halved to 20 and then 10 terms before it is summed directly. An empty range also
    // ends up here and is refused by direct_results().
    if (b - a <= 16) {
        direct_results(s, a, b, out);
        return;
    }
    const uint64_t m = a + (b - a) / 2;
    GmpResults right;
    // The left half is built in out itself, because merge_results() overwrites its left operand
    // with the merged result.
    reference_results(s, a, m, out);
    reference_results(s, m, b, right);
    merge_results(TestSeries::form, out, right);
}

// The template bodies are in this file, so each series used elsewhere has to be instantiated here.
#define KVP_FIXTURE_INSTANTIATE(S)                                                   \
    template void direct_results<S>(const S&, uint64_t, uint64_t, GmpResults&); \
    template void reference_results<S>(const S&, uint64_t, uint64_t, GmpResults&);
KVP_FIXTURE_INSTANTIATE(HyperdescentTestSeries)
KVP_FIXTURE_INSTANTIATE(BinaryBbpTestSeries)
KVP_FIXTURE_INSTANTIATE(CommonP2B3TestSeries)
KVP_FIXTURE_INSTANTIATE(BrentMcMillanTestSeries)
#undef KVP_FIXTURE_INSTANTIATE

void merge_results(SeriesForm form, GmpResults& l, const GmpResults& r) {
    Mpz t;
    switch (form) {
        case SeriesForm::Hyperdescent:
            // l is changed step by step while r is still read, so the two must be different
            // objects.
            mpz_mul(l.P, l.P, r.Q);
            mpz_add(l.P, l.P, r.P);
            break;
        case SeriesForm::BinaryBBP:
            mpz_mul(t, r.P, l.Q);
            mpz_mul(l.P, l.P, r.Q);
            mpz_add(l.P, l.P, t);
            break;
        case SeriesForm::CommonP2B3:
            // Needs the left R as it was, so R is multiplied only after P is complete.
            mpz_mul(t, r.P, l.R);
            mpz_mul(l.P, l.P, r.Q);
            mpz_add(l.P, l.P, t);
            mpz_mul(l.R, l.R, r.R);
            break;
        case SeriesForm::BrentMcMillanAB: {
            // S = S1·Q2^3 + Q1·S2 + P1·Q2·R2, with the left P, Q still unmerged.
            Mpz q2sq;
            // Merging [0, 1) and [1, 2) shows the order: S = x·2^3 + 1·x^2 + 1·2·x^2 = 8x + 3x^2,
            // as in the direct sum. S reads the left P and Q, so P is updated after it.
            mpz_mul(q2sq, r.Q, r.Q);
            mpz_mul(l.S, l.S, q2sq);
            mpz_mul(l.S, l.S, r.Q);
            mpz_addmul(l.S, l.Q, r.S);
            mpz_mul(t, l.P, r.Q);
            mpz_addmul(l.S, t, r.R);
            mpz_mul(l.R, l.R, q2sq);
            mpz_add(l.R, l.R, r.R);
            mpz_mul(t, r.P, l.Q);
            mpz_mul(l.P, l.P, r.Q);
            mpz_add(l.P, l.P, t);
            break;
        }
    }
    // Q comes last for all forms, because most of the P recurrences above read the left Q
    // unmerged.
    mpz_mul(l.Q, l.Q, r.Q);
}

void bmm_leaf_results(int32_t k, uint64_t a, uint64_t b, GmpResults& out) {
    const uint64_t j = b;
    // One term: Q = j and P = Q/j = 1, so S = R·P equals R.
    if (b - a == 1) {
        mpz_set_ui(out.P, 1);
        mpz_set_ui(out.Q, j);
        set_power_of_x(out.R, k, j);
        mpz_set(out.S, out.R);
        return;
    }
    if (b - a != 2) throw_invalid_parameters("bmm_leaf_results()", "A leaf has one or two terms.");
    Mpz x, t;
    set_power_of_x(x, k, 1);
    // Q/(j-1) + Q/j with Q = j(j-1) is j + (j-1). These closed forms avoid the loops of
    // direct_bmm() and so can be checked against it: j = 2 gives P = 3 and Q = 2.
    mpz_set_ui(out.P, 2 * j - 1);
    mpz_set_ui(out.Q, j);
    mpz_mul_ui(out.Q, out.Q, j - 1);
    // R = x^(j-1) (j^2 + x)
    mpz_set_ui(t, j);
    mpz_mul_ui(t, t, j);
    mpz_add(t, t, x);
    set_power_of_x(out.R, k, j - 1);
    mpz_mul(out.R, out.R, t);
    // S = x^(j-1) (j^3 + x (2j - 1))
    mpz_set_ui(t, j);
    mpz_mul_ui(t, t, j);
    mpz_mul_ui(t, t, j);
    mpz_addmul_ui(t, x, 2 * j - 1);
    set_power_of_x(out.S, k, j - 1);
    mpz_mul(out.S, out.S, t);
}

// Zero is handled apart because mpz_sizeinbase gives 1 for it. Otherwise bits are rounded up to
// words: 65 bits take 2.
uint64_t mpz_words(mpz_srcptr v) { return mpz_sgn(v) == 0 ? 0 : (mpz_sizeinbase(v, 2) + 63) / 64; }

uint64_t largest_words(const GmpResults& results, int count) {
    uint64_t n = 0;
    for (int i = 0; i < count; i++) n = std::max(n, mpz_words(results[i]));
    return n;
}

// ---- views against GMP values ----

::testing::AssertionResult view_equals(const ExactFloat64& x, mpz_srcptr v) { return view_equals_impl(x, v); }
::testing::AssertionResult view_equals(const BigFloat64& x, mpz_srcptr v) { return view_equals_impl(x, v); }

::testing::AssertionResult residue_matches(const ExactFloat64& x) {
    // Two stored residues can stand for the same class, so the canonical form is what gets
    // compared.
    const uint64_t stored = residue_canonical(x.residue);
    const uint64_t value = gmp_float_residue(x);
    if (stored == value) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "residue " << stored << ", value's " << value;
}

::testing::AssertionResult exact_matches(const ExactFloat64& x, mpz_srcptr v) {
    ::testing::AssertionResult r = view_equals(x, v);
    // The value is judged first; a residue mismatch is reported only for a view whose value is
    // right.
    return r ? residue_matches(x) : r;
}

::testing::AssertionResult view_near(const BigFloat64& x, mpz_srcptr v, uint64_t words) {
    const int64_t base = std::min<int64_t>(0, x.exponent);
    Mpz got, want;
    mpz_of_float<uint64_t>(got, x.words, x.length, x.exponent, x.sign, base);
    mpz_mul_2exp(want, v, static_cast<mp_bitcnt_t>(64 * -base));
    mpz_sub(got, got, want);
    mpz_abs(got, got);
    mpz_mul_2exp(got, got, static_cast<mp_bitcnt_t>(64 * words));
    mpz_abs(want, want);
    // The error times 2^(64 words) may not exceed the expected magnitude. An expected zero
    // therefore allows no error at all.
    if (mpz_cmp(got, want) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not good to " << words << " words: view length " << x.length
                                         << ", exponent " << x.exponent << "; expected " << mpz_words(v)
                                         << " words";
}

// ---- guarded buffers ----

template <SeriesForm F>
BsrBuffers<F>::BsrBuffers(uint64_t capacity, uint64_t scratch_bytes, uint64_t capacity2)
    : scratch_bytes_(scratch_bytes), scratch_(scratch_bytes) {
    for (int i = 0; i < kViews; i++) {
        capacities_[i] = F == SeriesForm::BrentMcMillanAB && i >= 2 ? capacity2 : capacity;
        // Each view has a guarded buffer of its own, so an overrun shows even where it would
        // otherwise run into a neighbouring view.
        buffers_.push_back(std::make_unique<GuardedScratch>(capacities_[i] * sizeof(uint64_t)));
        exact_views_[i] = &exact_[i];
        float_views_[i] = &float_[i];
    }
}

namespace {

// Each view zero over the start of its buffer.
template <class V, size_t N>
void reset_views(std::array<V, N>& views, const std::vector<std::unique_ptr<GuardedScratch>>& buffers,
                 const std::array<uint64_t, N>& capacities) {
    for (size_t i = 0; i < N; i++) {
        V& v = views[i];
        v.buffer = v.words = static_cast<uint64_t*>(buffers[i]->data());
        v.capacity = capacities[i];
        v.set_zero();
    }
}

}  // namespace

template <SeriesForm F>
const BsrViews<F, ExactFloat64>& BsrBuffers<F>::exact_views() {
    // The exact and the truncated views lie over the same buffers, so asking for either kind gives
    // up the results held in the other. Only the headers are reset; old words stay in the buffers.
    reset_views(exact_, buffers_, capacities_);
    return exact_views_;
}

template <SeriesForm F>
const BsrViews<F, BigFloat64>& BsrBuffers<F>::float_views() {
    reset_views(float_, buffers_, capacities_);
    return float_views_;
}

template <SeriesForm F>
BSR_Context BsrBuffers<F>::context(const ComputeContext& base) {
    BSR_Context c;
    // Copies just the ComputeContext part. The scratch set next belongs to this object, which must
    // outlive the context.
    static_cast<ComputeContext&>(c) = base;
    c.scratch = scratch_.data();
    c.scratch_bytes = scratch_bytes_;
    return c;
}

template <SeriesForm F>
bool BsrBuffers<F>::guards_intact() const {
    for (const auto& b : buffers_)
        if (!b->guards_intact()) return false;
    return scratch_.guards_intact();
}

template class BsrBuffers<SeriesForm::Hyperdescent>;
template class BsrBuffers<SeriesForm::BinaryBBP>;
template class BsrBuffers<SeriesForm::CommonP2B3>;
template class BsrBuffers<SeriesForm::BrentMcMillanAB>;

// ---- shared by the recursion and parts tests ----

// A multi-threaded parallelizer ("pushpool") shared by these tests.
Parallelizer& threads() {
    // Created on the first call and released from its owner, so it is never destroyed and stays
    // usable until the process ends.
    static Parallelizer* const parallelizer = create_framework("pushpool")->make_parallelizer().release();
    return *parallelizer;
}

// The integer a truncated view stands for (its exponent is never negative
// here).
static void mpz_of_view(mpz_t out, const BigFloat64& x) {
    // Lowest word first, 8 bytes each, in the machine's byte order and with no unused bits.
    mpz_import(out, x.length, -1, 8, 0, 0, x.words);
    mpz_mul_2exp(out, out, 64 * static_cast<uint64_t>(x.exponent));
    if (x.sign == 0) mpz_neg(out, out);
}

// |N/D - n/d| <= |n/d| 2^(-64 words).
::testing::AssertionResult ratio_near(const BigFloat64& N, const BigFloat64& D, mpz_srcptr n, mpz_srcptr d,
                                      uint64_t words) {
    Mpz Nv, Dv, lhs, rhs;
    mpz_of_view(Nv, N);
    mpz_of_view(Dv, D);
    // Cross-multiplied, so the quotients are compared in integers without any division or
    // rounding.
    mpz_mul(lhs, Nv, d);
    mpz_mul(rhs, n, Dv);
    mpz_sub(lhs, lhs, rhs);
    mpz_abs(lhs, lhs);
    mpz_abs(rhs, rhs);
    mpz_mul_2exp(lhs, lhs, 64 * words);
    if (mpz_cmp(lhs, rhs) <= 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the ratio is off by more than 2^-" << 64 * words;
}

// A Brent-McMillan block record sized the way the pair's sizing does it:
// `levels` halvings of the size (plus 22 words each), the runner planned at
// the last, the stacks holding 2^levels of its words.
std::unique_ptr<BrentMcMillanBlockSizing> ab_block(const BrentMcMillanTestSeries& series, uint64_t a,
                                                   uint64_t b, uint64_t tds, uint32_t levels, uint64_t precision) {
    auto block = std::make_unique<BrentMcMillanBlockSizing>();
    // The block keeps a pointer, so the series must outlive it.
    block->series = &series;
    block->start = a;
    block->end = b;
    block->precision = precision;
    block->range_words = static_cast<uint64_t>(words_for_range(series, a, b));
    block->tds = tds;
    block->split_levels = levels;
    uint64_t l = block->range_words, lm = 0;
    for (uint32_t i = 0; i < levels; i++) {
        // lm is the widest level counted over all its nodes. For 100 words and 2 levels, l goes
        // 72, 58 and lm goes 72, 116, since the second level is counted twice.
        l = l / 2 + 22;
        lm = std::max(lm, l << i);
    }
    block->node = std::make_unique<BsrParallelPlan<SeriesForm::BrentMcMillanAB>>(series, l, tds, tds);
    // Rounded up to a multiple of 8 words: if lm = 116 is the larger, the stack is 120, and its
    // half of 60 becomes 64 below unless the node's own halves need more.
    const uint64_t stack = (std::max(block->node->words << levels, lm) + 7) / 8 * 8;
    block->stack_words = block->stack_words2 = stack;
    block->half_stack_words = std::max((stack / 2 + 7) / 8 * 8, block->node->half_words << levels);
    return block;
}

}  // namespace kvp::test
