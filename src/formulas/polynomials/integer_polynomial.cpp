/*
 * Does polynomial arithmetic in integers only, on coefficient vectors with the constant first and
 * the empty vector as zero. Division multiplies the dividend by just enough to avoid fractions and
 * returns that scale; exact division, the gcd and the removal of a known zero build on it. The gcd
 * also divides out common factors between steps to keep coefficients small. Binomial coefficients
 * and a bound on the zeros complete the set.
 */
#include "formulas/polynomials/integer_polynomial.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>

#include "core/exceptions.h"

namespace kvp::Polynomials {

namespace {

// a / b for a b that divides a.
SimpleInt exact_quotient(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt q;
    SimpleInt::divide_exact(q, a, b);
    return q;
}

// The positive gcd of the coefficients of a trimmed p with at least two of
// them, stopping early at 1.
SimpleInt coefficient_gcd(const IntegerPolynomial& p) {
    SimpleInt g = gcd_magnitude(p[0], p[1]);
    for (size_t i = 2; i < p.size(); i++) {
        if (g.length() == 1 && g.word(0) == 1) return g;
        g = gcd_magnitude(std::move(g), p[i]);
    }
    return g;
}

bool is_unit(const SimpleInt& g) { return g.length() == 1 && g.word(0) == 1; }

void divide_all(IntegerPolynomial& p, const SimpleInt& g) {
    for (SimpleInt& c : p) c = exact_quotient(c, g);
}

}  // namespace

IntegerPolynomial IntegerPolynomial::of_words(std::initializer_list<stype> coefficients) {
    IntegerPolynomial p;
    p.reserve(coefficients.size());
    for (const stype c : coefficients) p.emplace_back(c);
    return p;
}

void IntegerPolynomial::trim() {
    while (!empty() && back().is_zero()) pop_back();
}

void IntegerPolynomial::normalize() {
    trim();
    if (!empty() && back().is_negative()) negate();
}

void IntegerPolynomial::negate() {
    for (SimpleInt& c : *this) c.negate();
}

// Both sides must be trimmed, because the longer one counts as larger before any coefficient is
// read: 100x comes before x^2.
bool IntegerPolynomial::less(const IntegerPolynomial& a, const IntegerPolynomial& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = a.size(); i-- > 0;) {
        const int c = SimpleInt::compare(a[i], b[i]);
        if (c != 0) return c < 0;
    }
    return false;
}

void IntegerPolynomial::add(IntegerPolynomial& p, const IntegerPolynomial& q) {
    if (p.size() < q.size()) p.resize(q.size());
    for (size_t i = 0; i < q.size(); i++) p[i].add(q[i]);
    p.trim();
}

void IntegerPolynomial::sub(IntegerPolynomial& p, const IntegerPolynomial& q) {
    if (p.size() < q.size()) p.resize(q.size());
    for (size_t i = 0; i < q.size(); i++) p[i].sub(q[i]);
    p.trim();
}

// The result is not trimmed: (1 + x) + (2 - x) comes back as [3, 0], so its size need not give the
// degree.
IntegerPolynomial IntegerPolynomial::sum(const IntegerPolynomial& p, const IntegerPolynomial& q) {
    const size_t common = std::min(p.size(), q.size());
    IntegerPolynomial r;
    r.reserve(std::max(p.size(), q.size()));
    for (size_t i = 0; i < common; i++) r.push_back(SimpleInt::sum(p[i], q[i]));
    const IntegerPolynomial& longer = p.size() > q.size() ? p : q;
    for (size_t i = common; i < longer.size(); i++) r.push_back(longer[i]);
    return r;
}

IntegerPolynomial IntegerPolynomial::difference(const IntegerPolynomial& p, const IntegerPolynomial& q) {
    const size_t common = std::min(p.size(), q.size());
    IntegerPolynomial r;
    r.reserve(std::max(p.size(), q.size()));
    for (size_t i = 0; i < common; i++) r.push_back(SimpleInt::difference(p[i], q[i]));
    for (size_t i = common; i < p.size(); i++) r.push_back(p[i]);
    for (size_t i = common; i < q.size(); i++) r.push_back(-q[i]);
    return r;
}

IntegerPolynomial IntegerPolynomial::derivative(const IntegerPolynomial& p) {
    IntegerPolynomial d;
    if (p.size() < 2) return d;
    d.reserve(p.size() - 1);
    for (size_t i = 0; i + 1 < p.size(); i++) d.push_back(SimpleInt::product_uW(p[i + 1], static_cast<stype>(i + 1)));
    return d;
}

void IntegerPolynomial::derivative_in_place(IntegerPolynomial& p) {
    if (p.size() < 2) {
        p.clear();
        return;
    }
    // Ascending order matters: p[i + 1] is moved down before the next step overwrites it. [5, 3,
    // 2] becomes [3, 4].
    for (size_t i = 0; i + 1 < p.size(); i++) {
        p[i] = std::move(p[i + 1]);
        p[i].mul_sW(static_cast<stype>(i + 1));
    }
    p.pop_back();
}

SimpleInt IntegerPolynomial::evaluate(const IntegerPolynomial& p, stype x) {
    if (p.empty()) return SimpleInt();
    SimpleInt r = p.back();
    // Horner from the top: [1, 0, 2] at 3 goes from 2 to 2 * 3 + 0 = 6 and then 6 * 3 + 1 = 19.
    for (size_t k = p.size() - 1; k-- > 0;) {
        r.mul_sW(x);
        r.add(p[k]);
    }
    return r;
}

SimpleInt IntegerPolynomial::evaluate(const IntegerPolynomial& p, const SimpleInt& x) {
    if (p.empty()) return SimpleInt();
    SimpleInt r = p.back();
    for (size_t k = p.size() - 1; k-- > 0;) {
        r.mul(x);
        r.add(p[k]);
    }
    return r;
}

// In p(i t) the power i^k is real just for even k, where it alternates between 1 and -1: x^2 + 1
// becomes 1 - t^2.
IntegerPolynomial IntegerPolynomial::real_part_on_imaginary_axis(const IntegerPolynomial& p) {
    IntegerPolynomial r(p.size());
    for (size_t k = 0; k < p.size(); k += 2) {
        r[k] = p[k];
        if (k % 4 == 2) r[k].negate();
    }
    r.trim();
    return r;
}

// Finds S * A = Q * B + remainder, leaving the remainder in A and returning S. For A = 3x^2 + 1
// and B = 2x + 1 both steps scale by 2, giving S = 4, Q = 6x - 3 and remainder 7. A and B must be
// different objects, since A shrinks while B is read.
SimpleInt IntegerPolynomial::divmod(IntegerPolynomial& A, const IntegerPolynomial& B, IntegerPolynomial* Q) {
    size_t m = B.size();
    while (m > 0 && B[m - 1].is_zero()) m--;
    if (m == 0) throw ArithmeticException("IntegerPolynomial::divmod()", "Divide by zero.");
    A.trim();
    SimpleInt S(1);
    // A is already the remainder. Q keeps whatever the caller passed, so exact_divide hands in an
    // empty one.
    if (A.size() < m) return S;
    if (Q != nullptr) Q->resize(A.size() - m + 1);

    // Each step scales the coefficient entering the window by the whole
    // running scale and those already in it by this step's factor only.
    const SimpleInt& lead = B[m - 1];
    std::vector<SimpleInt> factors;
    SimpleInt t;
    while (A.size() >= m) {
        const size_t s = A.size() - m;
        // Any sign of g will do: the callers read the sign of S.
        const SimpleInt g = gcd_magnitude(A.back(), lead);
        // Taking out g keeps the scale small: a top of 6 over a lead of 4 gives mb = 2 and ma = 3
        // instead of 4 and 6.
        SimpleInt mb = exact_quotient(lead, g);
        SimpleInt ma = exact_quotient(A.back(), g);
        // A constant divisor has no window: each top enters unscaled, so its
        // quotient coefficient carries the earlier factors as well.
        if (m == 1 && Q != nullptr) ma.mul(S);
        S.mul(mb);
        A[s].mul(S);
        t.mul(B[0], ma);
        A[s].sub(t);
        for (size_t i = 1; i + 1 < m; i++) {
            A[s + i].mul(mb);
            t.mul(B[i], ma);
            A[s + i].sub(t);
        }
        A.pop_back();  // cancels: mb * top = lead * ma
        if (Q != nullptr) (*Q)[s] = std::move(ma);
        factors.push_back(std::move(mb));
    }
    A.trim();
    if (Q != nullptr) {
        // Q[i] was fixed before the last i steps, whose factors must still reach it; P gathers
        // them from the end. In the example above Q[1] = 3 is doubled to 6 and Q[0] = -3 stays.
        const size_t K = factors.size();
        SimpleInt P(1);
        for (size_t i = 1; i < K; i++) {
            P.mul(factors[K - i]);
            (*Q)[i].mul(P);
        }
        Q->trim();
    }
    return S;
}

// Succeeds for a zero remainder and a scale of 1 or -1, whose sign is moved into Q. After a throw
// A may hold the remainder instead of its input.
void IntegerPolynomial::exact_divide(IntegerPolynomial& A, const IntegerPolynomial& B) {
    IntegerPolynomial Q;
    SimpleInt S = divmod(A, B, &Q);
    if (!A.empty()) {
        throw InvalidParametersException("IntegerPolynomial::exact_divide()", "Exact division yielded non-zero modulus.");
    }
    if (S.is_negative() && is_unit(S)) {
        S.negate();
        Q.negate();
    }
    if (S.is_negative() || !is_unit(S)) {
        throw AlgorithmFailedException("IntegerPolynomial::exact_divide()", "Scale is not 1.");
    }
    A = std::move(Q);
}

// Returns a positive factor and leaves the sign in p: [-4, 6] returns 2 and becomes [-2, 3], while
// the constant -6 returns 6 and becomes -1. The zero polynomial returns 1.
SimpleInt IntegerPolynomial::content(IntegerPolynomial& p) {
    p.trim();
    if (p.empty()) return SimpleInt(1);
    if (p.size() == 1) {
        SimpleInt c = std::move(p[0]);
        p[0].set_sW(c.is_negative() ? -1 : 1);
        if (c.is_negative()) c.negate();
        return c;
    }
    SimpleInt g = coefficient_gcd(p);
    if (is_unit(g)) return SimpleInt(1);
    if (g.is_negative()) g.negate();
    divide_all(p, g);
    return g;
}

// The factor takes the sign of the top coefficient, so p ends with a positive one: [4, -6] returns
// -2 and becomes [-2, 3].
SimpleInt IntegerPolynomial::signed_content(IntegerPolynomial& p) {
    p.trim();
    if (p.empty()) return SimpleInt(1);
    if (p.size() == 1) {
        SimpleInt c = std::move(p[0]);
        p[0].set_sW(1);
        return c;
    }
    SimpleInt g = coefficient_gcd(p);
    if (g.is_negative() != p.back().is_negative()) g.negate();
    divide_all(p, g);
    return g;
}

// Scale and content are dropped together with their signs, so A is the remainder only up to a
// nonzero constant. That suffices for gcd, but not for code that reads remainder signs.
void IntegerPolynomial::reduce(IntegerPolynomial& A, const IntegerPolynomial& B) {
    divmod(A, B);
    signed_content(A);
}

// Euclid's algorithm, with the two polynomials taking turns as divisor. The result is fixed only
// up to a constant factor: x^2 - 1 and 2x - 2 give 2x - 2. Coprime inputs end in a constant.
IntegerPolynomial IntegerPolynomial::gcd(IntegerPolynomial A, IntegerPolynomial B) {
    A.trim();
    B.trim();
    if (B.empty()) return A;
    for (;;) {
        reduce(A, B);
        if (A.empty()) return B;
        reduce(B, A);
        if (B.empty()) return A;
    }
}

// Divides by x - r, so r must be a zero of p or exact_divide throws. x^2 - 5x + 6 with r = 2 gives
// x - 3.
IntegerPolynomial IntegerPolynomial::divide_root(const IntegerPolynomial& p, SimpleInt r) {
    r.negate();
    IntegerPolynomial divisor;
    divisor.push_back(std::move(r));
    divisor.emplace_back(1);
    IntegerPolynomial q = p;
    exact_divide(q, divisor);
    return q;
}

// The divisor has z and its conjugate as zeros: 1 + 2i gives x^2 - 2x + 5. The norm is formed
// first because z.re is then overwritten. For a real z the divisor is a square, which a simple
// zero does not satisfy.
IntegerPolynomial IntegerPolynomial::divide_complex_root(const IntegerPolynomial& p, ComplexInt z) {
    SimpleInt norm = SimpleInt::product(z.re, z.re);
    norm.add(SimpleInt::product(z.im, z.im));
    z.re.mul_sW(-2);
    IntegerPolynomial divisor;
    divisor.push_back(std::move(norm));
    divisor.push_back(std::move(z.re));
    divisor.emplace_back(1);
    IntegerPolynomial q = p;
    exact_divide(q, divisor);
    return q;
}

void IntegerPolynomial::print(std::ostream& out, const IntegerPolynomial& p) {
    if (p.empty()) {
        out << "0";
        return;
    }
    out << p[0].to_string();
    for (size_t i = 1; i < p.size(); i++) out << " + " << p[i].to_string() << " x^" << i;
}

std::string print_polynomials(const std::vector<IntegerPolynomial>& list, uint64_t indent) {
    const std::string blanks(indent, ' ');
    std::ostringstream out;
    for (const IntegerPolynomial& p : list) {
        out << blanks;
        IntegerPolynomial::print(out, p);
        out << "\r\n";
    }
    return out.str();
}

// Builds half a row, since symmetry gives the rest: n = 5 yields 1, 5, 10. Entry i is the previous
// one times c = n + 1 - i, divided by i, which leaves no remainder.
std::vector<SimpleInt> binomial_row(uint64_t n) {
    std::vector<SimpleInt> row;
    row.emplace_back(1);
    row.emplace_back(static_cast<stype>(n));
    uint64_t c = n - 1;
    // For n = 0 the unsigned c has wrapped to a huge value, and the test n >= 1 is what keeps the
    // loop from running.
    for (uint64_t i = 2; n >= 1 && i < c; i++, c--) {
        SimpleInt q;
        SimpleInt r;
        r.mul_uW(row.back(), static_cast<stype>(c));
        SimpleInt::divmod(q, r, SimpleInt(static_cast<stype>(i)));
        if (!r.is_zero()) throw AlgorithmFailedException("binomial_row()", "Binomial Coefficient returned a non-integer.");
        row.push_back(std::move(q));
    }
    return row;
}

// The product is formed before the division, so it must fit too: at n = 62 the largest, C(62, 31)
// * 31, is about 1.44e19 and below 2^64, while n = 63 would overflow.
uint64_t binomial_coefficient_u64(uint64_t n, uint64_t k) {
    if (n > 62) throw InvalidParametersException("binomial_coefficient_u64()", "Cannot go beyond degree 62.");
    if (k > n) throw InvalidParametersException("binomial_coefficient_u64()", "The index is beyond the degree.");
    // Unlocked: the formula analysis that fills it runs on one thread.
    static std::map<uint64_t, std::vector<uint64_t>> rows;
    auto it = rows.find(n);
    if (it == rows.end()) {
        std::vector<uint64_t> row{1, n};
        uint64_t c = n - 1;
        for (uint64_t i = 2; n >= 1 && i < c; i++, c--) row.push_back(row.back() * c / i);
        it = rows.emplace(n, std::move(row)).first;
    }
    return k <= n / 2 ? it->second[k] : it->second[n - k];
}

SimpleInt magnitude(const SimpleInt& x) { return x.is_negative() ? -x : x; }

// Zeros have magnitude below 1 + largest / |lead|, and 2 plus the quotient rounded down still
// exceeds that. 2x^2 - 7x + 3 gives 2 + 3 = 5 for the zeros 0.5 and 3.
SimpleInt cauchy_bound(const IntegerPolynomial& P) {
    size_t n = P.size();
    while (n > 0 && P[n - 1].is_zero()) n--;
    SimpleInt bound(2);
    if (n < 2) return bound;
    SimpleInt largest;
    for (size_t i = 0; i + 1 < n; i++) {
        SimpleInt a = magnitude(P[i]);
        if (SimpleInt::compare(a, largest) > 0) largest = std::move(a);
    }
    SimpleInt quotient;
    SimpleInt::divmod(quotient, largest, magnitude(P[n - 1]));
    bound.add(quotient);
    return bound;
}

}  // namespace kvp::Polynomials
