/*
 * Evaluates two or three integer polynomials at one index by Horner's rule, on a magnitude with a
 * separate sign. The public kernels only pack their arguments into arrays for evaluate_all, which
 * checks every view and then runs evaluate on one polynomial after another. Each Horner step
 * multiplies the magnitude in place, then either adds the next coefficient as the carry-in or
 * subtracts it through subtract_word, depending on the signs.
 */
#include "series/bsr/user_leaf_kernels.h"

#include "core/assertion.h"
#include "core/raise.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

// |v| without the overflow of negating -2^63.
uint64_t magnitude_of(int64_t v) { return v < 0 ? uint64_t(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

void set_coefficient(SignedWordsView& v, int64_t c) {
    v.sign = c > 0 ? 1 : 0;
    v.length = c != 0 ? 1 : 0;
    if (c != 0) v.words[0] = magnitude_of(c);
}

// v = v |x| - m for a non-zero v; flips the sign when m is larger.
void subtract_word(SignedWordsView& v, uint64_t m) {
    // Only a one-word value can be smaller than m. A longer one has a non-zero top word, so the
    // borrow below ends inside it and the loop needs no length test.
    if (v.length == 1 && v.words[0] < m) {
        v.words[0] = m - v.words[0];
        v.sign ^= 1;
        return;
    }
    uint64_t borrow = m;
    for (uint64_t i = 0; borrow != 0; i++) {
        const uint64_t w = v.words[i];
        v.words[i] = w - borrow;
        borrow = w < borrow ? 1 : 0;
    }
    v.length = strip_top_words<uint64_t>(0, v.words, v.length);
}

// Coefficients {3, -5, 2} at x = 2: v starts at 2, becomes 4 - 5 = -1 by the sign flip in
// subtract_word, then -2 + 3 = 1.
void evaluate(SignedWordsView& v, const Coefficients& c, int64_t x) {
    const uint64_t ux = magnitude_of(x);
    set_coefficient(v, c.back());
    for (size_t i = c.size() - 1; i-- > 0;) {
        const int64_t ci = c[i];
        if (v.length == 0) {
            set_coefficient(v, ci);
            continue;
        }
        if (x < 0) v.sign ^= 1;
        const uint8_t c_sign = ci > 0 ? 1 : 0;
        if (ci == 0 || c_sign == v.sign) {
            const uint64_t carry = mul_uW_carry_inplace<uint64_t>(v.words, v.length, ux, magnitude_of(ci));
            if (carry != 0) v.words[v.length++] = carry;
            // Only x = 0 can leave zero words on top here: the words are then |ci| followed by
            // zeros.
            if (ux == 0) v.length = strip_top_words<uint64_t>(0, v.words, v.length);
        } else {
            const uint64_t carry = mul_uW_carry_inplace<uint64_t>(v.words, v.length, ux, 0);
            if (carry != 0) v.words[v.length++] = carry;
            v.length = strip_top_words<uint64_t>(0, v.words, v.length);
            // Reached for x = 0 only. The coefficient becomes the whole value, as subtract_word
            // needs a non-zero v.
            if (v.length == 0) {
                set_coefficient(v, ci);
            } else {
                subtract_word(v, magnitude_of(ci));
            }
        }
    }
}

// The one body of the three kernels: every capacity first, then each value.
void evaluate_all(const char* name, SignedWordsView* const* views, const Coefficients* const* coefficients, int n,
                  int64_t x) {
    for (int i = 0; i < n; i++) {
        // evaluate starts from c.back() and counts down from size() - 1, so an empty list must not
        // reach it.
        if (coefficients[i]->empty()) invalid_function_parameters();
        if (views[i]->capacity < coefficients[i]->size()) {
            throw_buffer_too_small(name, views[i]->capacity, coefficients[i]->size());
        }
    }
    for (int i = 0; i < n; i++) evaluate(*views[i], *coefficients[i], x);
}

}  // namespace

void SeriesHyperdescent_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q, const Coefficients& q,
                              int64_t x) {
    SignedWordsView* const views[] = {&P, &Q};
    const Coefficients* const coefficients[] = {&p, &q};
    evaluate_all("SeriesHyperdescent_BSR_E()", views, coefficients, 2, x);
}

void SeriesBinaryBBP_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q, const Coefficients& q,
                           int64_t x) {
    SignedWordsView* const views[] = {&P, &Q};
    const Coefficients* const coefficients[] = {&p, &q};
    evaluate_all("SeriesBinaryBBP_BSR_E()", views, coefficients, 2, x);
}

void SeriesHypergeometric_BSR_E(SignedWordsView& P, const Coefficients& p, SignedWordsView& Q,
                                const Coefficients& q, SignedWordsView& R, const Coefficients& r, int64_t x) {
    SignedWordsView* const views[] = {&P, &Q, &R};
    const Coefficients* const coefficients[] = {&p, &q, &r};
    evaluate_all("SeriesHypergeometric_BSR_E()", views, coefficients, 3, x);
}

}  // namespace kvp
