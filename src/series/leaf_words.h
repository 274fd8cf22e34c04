// Building the small exact values of the leaves word by word, in words whose
// room the caller has already checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "numbers/carry.h"
#include "numbers/number_views.h"
#include "numbers/word_kernels.h"

namespace kvp::leaf_words {

// A positive number grown in place by multiply-by-word steps (Horner's
// scheme with constants added or subtracted); n counts its words.
struct Acc {
    uint64_t* w;
    uint64_t n = 0;

    void set(uint64_t v) {
        w[0] = v;
        n = 1;
    }
    void set_product(uint64_t a, uint64_t b) {
        mul_word_pair<uint64_t>(w, a, b);
        n = w[1] != 0 ? 2 : 1;
    }
    // f^e (e >= 2).
    void set_power(uint64_t f, int e) {
        set_product(f, f);
        mul_power(f, e - 2);
    }
    // this * f^e.
    void mul_power(uint64_t f, int e) {
        for (int i = 0; i < e; i++) mul_add(f);
    }
    // src[0 .. count) * m (count >= 1, src not overlapping the words).
    void set_mul(const uint64_t* src, uint64_t count, uint64_t m) {
        const uint64_t top = mul_uW_carry_to<uint64_t>(w, src, count, m, 0);
        n = count;
        if (top != 0) w[n++] = top;
    }
    // this * m + c.
    void mul_add(uint64_t m, uint64_t c = 0) {
        const uint64_t top = mul_uW_carry_inplace<uint64_t>(w, n, m, c);
        if (top != 0) w[n++] = top;
    }
    // this * m - c (c < 2^63) where the result stays positive: a borrow
    // empties at most the top word.
    void mul_sub(uint64_t m, uint64_t c) {
        mul_add(m);
        add_word<uint64_t>(-static_cast<int64_t>(c), w, n);
        if (w[n - 1] == 0) n--;
    }
    // The polynomial with these coefficients (highest power first) at k, by
    // Horner's scheme; every partial value must stay positive.
    void set_poly(uint64_t k, std::initializer_list<int64_t> coeffs) {
        const int64_t* c = coeffs.begin();
        set(static_cast<uint64_t>(*c));
        for (++c; c != coeffs.end(); ++c) {
            if (*c < 0) {
                mul_sub(k, static_cast<uint64_t>(-*c));
            } else {
                mul_add(k, static_cast<uint64_t>(*c));
            }
        }
    }
    // The value as a BasicInt with its residue; capacity = its length.
    BasicInt<uint64_t> view() const {
        BasicInt<uint64_t> v{w, n, n, 0};
        v.rehash();
        return v;
    }
};

// P = R times the polynomial at k, which takes at most kWords words.
template <size_t kWords>
inline void set_times_poly(BasicInt<uint64_t>& P, const BasicInt<uint64_t>& R, uint64_t k,
                           std::initializer_list<int64_t> coeffs) {
    uint64_t words[kWords];
    Acc poly{words};
    poly.set_poly(k, coeffs);
    P.set_mulB(R, poly.view());
}

// The three outputs of a leaf that checks them all before writing.
inline void check_outputs(const char* name, const BasicInt<uint64_t>& P, const BasicInt<uint64_t>& Q,
                          const BasicInt<uint64_t>& R, uint64_t np, uint64_t nq, uint64_t nr) {
    P.check_capacity(name, np);
    Q.check_capacity(name, nq);
    R.check_capacity(name, nr);
}

// q = q * m and p = p * m + c over the n words of q; p is kept at q's length
// and never needs more words than q.
template <typename W>
inline void mul_both(W* p, W* q, uint64_t& n, W m, W c = 0) {
    const W cq = mul_uW_carry_inplace<W>(q, n, m, W(0));
    const W cp = mul_uW_carry_inplace<W>(p, n, m, c);
    if (cq != 0) {
        q[n] = cq;
        p[n] = cp;
        n++;
    }
}

}  // namespace kvp::leaf_words
