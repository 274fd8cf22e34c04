/*
 * Builds chains of polynomials whose sign changes count real zeros, and uses them to split a
 * polynomial by multiplicity and to strip the common factor from a real and imaginary pair. Both
 * builders end in generate, which leaves the gcd of the starting pair, up to a constant factor, as
 * the last member. The decomposition and ComplexLine read that member to see whether a repeated or
 * common factor exists. The counts evaluate the chain at interval ends or read its leading
 * coefficients.
 */
#include "formulas/polynomials/sturm.h"

#include <sstream>
#include <string>
#include <utility>

#include "core/exceptions.h"

namespace kvp::Polynomials {

namespace {

// Signs +, 0, - thus give one change, not two. When P0 is zero at x the step to P1 is not counted,
// which the caller can tell from sign0.
template <class Point>
int64_t changes_at(const SturmSequence& seq, const Point& x, int& sign0) {
    int previous = IntegerPolynomial::evaluate(seq[0], x).sign();
    sign0 = previous;
    int64_t changes = 0;
    for (size_t i = 1; i < seq.size(); i++) {
        const int s = IntegerPolynomial::evaluate(seq[i], x).sign();
        if (previous != 0 && previous != s) changes++;
        previous = s;
    }
    return changes;
}

template <class Flag>
int64_t flag_changes(const SturmSequence& seq, Flag flag) {
    int64_t changes = 0;
    for (size_t i = 1; i < seq.size(); i++) {
        if (flag(seq[i]) != flag(seq[i - 1])) changes++;
    }
    return changes;
}

// A zero at b is already included, one at a has to be added. For the chain x^2 - 1, x, 1 on [-1,
// 1], the signs 0, -, + at -1 give one change plus one for the zero, and 0, +, + at 1 give none,
// so the result is 2.
int64_t zeros_in(const SturmSequence& seq, const SimpleInt& a, const SimpleInt& b) {
    int sign_a = 0;
    int sign_b = 0;
    const int64_t at_a = SturmSequence::sign_changes(seq, a, sign_a);
    const int64_t at_b = SturmSequence::sign_changes(seq, b, sign_b);
    return at_a + (sign_a == 0 ? 1 : 0) - at_b;
}

}  // namespace

void SturmSequence::generate(SturmSequence& seq, IntegerPolynomial P0, IntegerPolynomial P1) {
    P0.trim();
    P1.trim();
    if (P0.empty()) throw InvalidParametersException("SturmSequence::generate()", "Polynomial is zero.");
    seq.push_back(std::move(P0));
    for (;;) {
        // An empty remainder means that the last member is the gcd; a constant member, tested
        // below, ends the chain as well.
        if (P1.empty()) return;
        seq.push_back(std::move(P1));
        if (seq.back().size() == 1) return;
        IntegerPolynomial N = seq[seq.size() - 2];
        const SimpleInt S = IntegerPolynomial::divmod(N, seq.back());
        // Counting needs the negated remainder up to a positive factor. A positive multiplier S
        // leaves the remainder's sign alone, so it is flipped here; a negative one has flipped it
        // already.
        if (S.sign() > 0) N.negate();
        IntegerPolynomial::content(N);
        P1 = std::move(N);
    }
}

SturmSequence SturmSequence::of_polynomial(IntegerPolynomial P) {
    P.trim();
    IntegerPolynomial D = IntegerPolynomial::derivative(P);
    IntegerPolynomial::content(D);
    SturmSequence result;
    generate(result, std::move(P), std::move(D));
    return result;
}

SturmSequence SturmSequence::of_pair(IntegerPolynomial P, IntegerPolynomial Q) {
    P.trim();
    Q.trim();
    // Reducing Q modulo P changes Q / P by a polynomial, which has no poles, so the Cauchy index
    // stays. The remainder must keep its own sign here, hence the test opposite to the one in
    // generate.
    if (Q.size() >= P.size()) {
        const SimpleInt S = IntegerPolynomial::divmod(Q, P);
        IntegerPolynomial::content(Q);
        if (S.sign() <= 0) Q.negate();
    }
    SturmSequence result;
    generate(result, std::move(P), std::move(Q));
    return result;
}

int64_t SturmSequence::sign_changes(const SturmSequence& seq, stype x, int& sign0) {
    return changes_at(seq, x, sign0);
}

int64_t SturmSequence::sign_changes(const SturmSequence& seq, const SimpleInt& x, int& sign0) {
    return changes_at(seq, x, sign0);
}

int64_t SturmSequence::sign_changes_checked(const SturmSequence& seq, stype x) {
    int sign0 = 0;
    const int64_t changes = changes_at(seq, x, sign0);
    // SimpleInt has no exception base class, so a handler for std::exception does not catch this.
    if (sign0 == 0) throw SimpleInt(x);
    return changes;
}

int64_t SturmSequence::sign_changes_checked(const SturmSequence& seq, const SimpleInt& x) {
    int sign0 = 0;
    const int64_t changes = changes_at(seq, x, sign0);
    if (sign0 == 0) throw SimpleInt(x);
    return changes;
}

int64_t SturmSequence::count_zeros_in(const SturmSequence& seq, const SimpleInt& a, const SimpleInt& b) {
    return zeros_in(seq, a, b);
}

int64_t SturmSequence::changes_at_plus_infinity(const SturmSequence& seq) {
    return flag_changes(seq, [](const IntegerPolynomial& p) { return p.back().sign() > 0; });
}

int64_t SturmSequence::changes_at_minus_infinity(const SturmSequence& seq) {
    // Positive at minus infinity: positive top of even degree, or negative
    // top of odd degree.
    return flag_changes(seq, [](const IntegerPolynomial& p) { return (p.back().sign() > 0) == (p.size() % 2 == 1); });
}

std::string SquareFreeFactor::to_string(uint64_t indent) const {
    const std::string blanks(indent, ' ');
    std::ostringstream out;
    out << blanks << "( ";
    if (!sequence.empty()) IntegerPolynomial::print(out, sequence[0]);
    out << " )";
    if (multiplicity > 1) out << "^" << multiplicity;
    out << "\r\n" << blanks << "    Sturm Sequence:\r\n";
    out << print_polynomials(sequence, indent + 8);
    return out.str();
}

std::string ComplexLine::to_string(uint64_t indent) const {
    const std::string blanks(indent, ' ');
    std::string out = blanks + "Complex Edge:\r\n" + blanks + "Complex:\r\n";
    out += print_polynomials(pair_sequence, indent + 4);
    if (!gcd_sequence.empty()) out += blanks + "Real:\r\n" + print_polynomials(gcd_sequence, indent + 4);
    return out;
}

std::vector<SquareFreeFactor> square_free_decomposition(IntegerPolynomial P, SimpleInt* content) {
    SimpleInt c = IntegerPolynomial::signed_content(P);
    if (content != nullptr) *content = std::move(c);
    std::vector<SquareFreeFactor> factors;
    if (P.size() <= 2) {
        factors.emplace_back(1, std::move(P));
        return factors;
    }
    // At the start of a pass, a factor with exponent e in P has multiplicity m + e - 1 in the
    // input. For A B^2 C^4, G is B C^3, H is B C, and A is stored with 1. One division of G by H
    // leaves C^2 and m = 2, so B is stored with 2; the next pass takes C^2 with m = 3 and stores C
    // with 4.
    int64_t m = 1;
    do {
        SturmSequence S = SturmSequence::of_polynomial(std::move(P));
        if (S.back().size() <= 1) {
            factors.emplace_back(m, std::move(S));
            break;
        }
        P = std::move(S[0]);
        IntegerPolynomial G = std::move(S.back());
        G.normalize();
        S.clear();
        IntegerPolynomial::exact_divide(P, G);          // the distinct factors
        IntegerPolynomial H = IntegerPolynomial::gcd(P, G);  // those that repeat
        IntegerPolynomial::exact_divide(P, H);          // multiplicity exactly m
        if (P.size() > 1) factors.emplace_back(m, std::move(P));
        // H is not constant here, so each exact division lowers the degree of G and the loop ends.
        // The divisions made are the gap to the next multiplicity present.
        for (;;) {
            IntegerPolynomial rest = G;
            IntegerPolynomial quotient;
            IntegerPolynomial::divmod(rest, H, &quotient);
            if (!rest.empty()) break;
            G = std::move(quotient);
            m++;
        }
        IntegerPolynomial::signed_content(G);
        const IntegerPolynomial K = IntegerPolynomial::gcd(G, H);
        IntegerPolynomial F = std::move(H);
        IntegerPolynomial::exact_divide(F, K);
        factors.emplace_back(m, std::move(F));
        P = std::move(G);
        m++;
    } while (P.size() != 1);
    return factors;
}

int64_t count_real_zeros_with_multiplicity(const std::vector<SquareFreeFactor>& factors, const SimpleInt& a,
                                           const SimpleInt& b) {
    int64_t total = 0;
    // The factors share no zeros, so (x - 1)^2 (x + 3) on [0, 2] gives 2 * 1 + 1 * 0 = 2.
    for (const SquareFreeFactor& f : factors) total += f.multiplicity * zeros_in(f.sequence, a, b);
    return total;
}

int64_t count_real_zeros_with_multiplicity(const IntegerPolynomial& P, const SimpleInt& a, const SimpleInt& b) {
    return count_real_zeros_with_multiplicity(square_free_decomposition(P), a, b);
}

ComplexLine::ComplexLine(IntegerPolynomial R, IntegerPolynomial I)
    : pair_sequence(SturmSequence::of_pair(std::move(R), std::move(I))) {
    if (pair_sequence.back().size() <= 1) return;
    IntegerPolynomial G;
    if (pair_sequence.size() == 1) {
        G = std::move(pair_sequence[0]);
        // Primitive, or the exact divisions below fail.
        IntegerPolynomial::signed_content(G);
        pair_sequence = SturmSequence::of_polynomial(IntegerPolynomial::of_words({1}));
    } else if (pair_sequence.size() == 2) {
        // The second member divides the first, so it is the gcd.
        G = std::move(pair_sequence[1]);
        IntegerPolynomial::signed_content(G);
        IntegerPolynomial real = std::move(pair_sequence[0]);
        IntegerPolynomial::exact_divide(real, G);
        pair_sequence = SturmSequence::of_pair(std::move(real), IntegerPolynomial::of_words({1}));
    } else {
        G = std::move(pair_sequence.back());
        IntegerPolynomial::signed_content(G);
        IntegerPolynomial real = std::move(pair_sequence[0]);
        IntegerPolynomial imag = std::move(pair_sequence[1]);
        IntegerPolynomial::exact_divide(real, G);
        IntegerPolynomial::exact_divide(imag, G);
        pair_sequence = SturmSequence::of_pair(std::move(real), std::move(imag));
    }
    gcd_sequence = SturmSequence::of_polynomial(std::move(G));
    // A non-constant last member in G's own chain reveals a repeated factor.
    if (gcd_sequence.back().size() > 1) {
        throw AlgorithmFailedException("ComplexLine()", "GCD(real, imag) is not 1. Input polynomial is not square-free.");
    }
}

}  // namespace kvp::Polynomials
