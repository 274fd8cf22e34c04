#include "formulas/polynomials/complex_lines.h"

#include <map>
#include <utility>
#include <vector>

#include "core/exceptions.h"

namespace kvp::Polynomials {
namespace {

SimpleInt from_u64(uint64_t v) {
    SimpleInt r(static_cast<stype>(v >> 1));
    r.shl(1);
    r.add_sW(static_cast<stype>(v & 1));
    return r;
}

// C(i, b) p_i; the binomial fits a signed word up to n = 62.
SimpleInt binomial_term(const IntegerPolynomial& P, uint64_t i, uint64_t b) {
    return SimpleInt::product_uW(P[i], static_cast<stype>(binomial_coefficient_u64(i, b)));
}

// The coefficient of h^b in P(a + h), by Horner steps in a from the top.
SimpleInt taylor_coefficient(const IntegerPolynomial& P, const SimpleInt& a, uint64_t b) {
    SimpleInt acc;
    for (uint64_t i = P.size(); i-- > b;) {
        acc.mul(a);
        acc.add(binomial_term(P, i, b));
    }
    return acc;
}

// h = s i t with s = +1 (up) or -1 (down): T_b (s i)^b.
LineParts vertical_line(const IntegerPolynomial& P, const SimpleInt& a, bool down) {
    LineParts parts;
    const uint64_t n = P.size();
    if (n == 0) return parts;
    parts.real.resize(n);
    parts.imag.resize(n);
    parts.real[0] = IntegerPolynomial::evaluate(P, a);
    for (uint64_t b = 1; b < n; b++) {
        SimpleInt T = taylor_coefficient(P, a, b);
        const uint64_t r = b % 4;
        if (down ? (r == 1 || r == 2) : (r == 2 || r == 3)) T.negate();
        (b % 2 == 0 ? parts.real : parts.imag)[b] = std::move(T);
    }
    parts.real.trim();
    parts.imag.trim();
    return parts;
}

// The coefficient of t^k in P(t + i c): sum over j >= k of C(j, k) p_j (i c)^(j-k),
// both parts by Horner steps in c; the power of i places and signs each term.
// With real_only the imaginary sum is not formed.
void horizontal_coefficient(const IntegerPolynomial& P, const SimpleInt& c, uint64_t k, SimpleInt& re,
                            SimpleInt* im) {
    re.set_zero();
    if (im != nullptr) im->set_zero();
    for (uint64_t j = P.size(); j-- > k;) {
        re.mul(c);
        if (im != nullptr) im->mul(c);
        const uint64_t r = (j - k) % 4;
        if (im == nullptr && r % 2 == 1) continue;
        SimpleInt term = k == 0 ? P[j] : binomial_term(P, j, k);
        if (r == 0) {
            re.add(term);
        } else if (r == 2) {
            re.sub(term);
        } else if (im != nullptr) {
            r == 1 ? im->add(term) : im->sub(term);
        }
    }
}

LineParts horizontal_line(const IntegerPolynomial& P, const SimpleInt& c, bool left) {
    LineParts parts;
    const uint64_t n = P.size();
    parts.real.resize(n);
    parts.imag.resize(n);
    for (uint64_t k = 0; k < n; k++) {
        horizontal_coefficient(P, c, k, parts.real[k], &parts.imag[k]);
        if (left && k % 2 == 1) {
            parts.real[k].negate();
            parts.imag[k].negate();
        }
    }
    parts.real.trim();
    parts.imag.trim();
    return parts;
}

}  // namespace

LineParts vertical_line_up(const IntegerPolynomial& P, const SimpleInt& a) { return vertical_line(P, a, false); }
LineParts vertical_line_down(const IntegerPolynomial& P, const SimpleInt& a) { return vertical_line(P, a, true); }
LineParts horizontal_line_right(const IntegerPolynomial& P, const SimpleInt& c) {
    return horizontal_line(P, c, false);
}
LineParts horizontal_line_left(const IntegerPolynomial& P, const SimpleInt& c) { return horizontal_line(P, c, true); }

IntegerPolynomial vertical_line_real_part(const IntegerPolynomial& P, const SimpleInt& v) {
    if (v.is_zero() || P.empty()) return IntegerPolynomial::real_part_on_imaginary_axis(P);
    IntegerPolynomial r(P.size());
    r[0] = IntegerPolynomial::evaluate(P, v);
    for (uint64_t j = 2; j < P.size(); j += 2) {
        r[j] = taylor_coefficient(P, v, j);
        if (j % 4 == 2) r[j].negate();
    }
    r.trim();
    return r;
}

IntegerPolynomial vertical_line_real_part(const IntegerPolynomial& P, uint64_t v) {
    return vertical_line_real_part(P, from_u64(v));
}

IntegerPolynomial horizontal_line_real_part(const IntegerPolynomial& P, const SimpleInt& c) {
    if (c.is_zero() || P.empty()) return P;
    IntegerPolynomial r(P.size());
    for (uint64_t k = 0; k < P.size(); k++) horizontal_coefficient(P, c, k, r[k], nullptr);
    r.trim();
    return r;
}

IntegerPolynomial horizontal_line_real_part(const IntegerPolynomial& P, uint64_t c) {
    return horizontal_line_real_part(P, from_u64(c));
}

const SimpleInt& cached_binomial_coefficient(uint64_t n, uint64_t k) {
    if (k > n) throw InvalidParametersException("cached_binomial_coefficient()", "The index is beyond the degree.");
    // Unlocked: the formula analysis that fills it runs on one thread.
    static std::map<uint64_t, std::vector<SimpleInt>> rows;
    auto it = rows.find(n);
    if (it == rows.end()) it = rows.emplace(n, binomial_row(n)).first;
    return k <= n / 2 ? it->second[k] : it->second[n - k];
}

}  // namespace kvp::Polynomials
