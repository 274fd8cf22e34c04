// Number views: plain records that describe a number whose words live in
// memory somebody else owns (BasicInt, BigInt, BigFloat and ExactFloat, over
// 32-bit or 64-bit words). Views allocate nothing and free nothing; copying a
// view copies the description, not the words. Their products run through the
// hooks of product_hooks.h; BigInt's members are in big_int.cpp.
//
// W is uint32_t or uint64_t. Every operation that writes words checks the room
// it needs first and raises BufferTooSmallException (name, capacity, need)
// before anything is written. Results are normalised (top word non-zero);
// zero is length 0 (and exponent 0 for floats).
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/raise.h"
#include "numbers/number_forward.h"

namespace kvp {

struct ComputeContext;
template <typename W>
struct SwapFloat;
struct DoubleDouble;

// Residue modulo 2^61-1 of the words (lazily reduced).
template <typename W>
uint64_t words_residue(const W* words, uint64_t length);
// Residue of sign * words * W^exponent (lazily reduced).
template <typename W>
uint64_t float_residue(const W* words, uint64_t length, int64_t exponent, uint8_t sign);

// The words and the lowest position that two floats cover together.
struct WordSpan {
    uint64_t length;
    int64_t exponent;
};

namespace view_detail {

// Shared bodies of the views with a buffer start (BigInt, BigFloat,
// ExactFloat); the members of the views forward to them.
template <class V>
inline V buffer_view(const V& x, uint64_t k, uint64_t c) {
    V v{};
    v.buffer = v.words = x.buffer + k;
    v.capacity = c;
    v.sign = 1;
    return v;
}
template <class V>
inline V tail_view(const V& x, uint64_t k) {
    V v{};
    v.buffer = v.words = x.words + k;
    v.capacity = x.capacity - k - static_cast<uint64_t>(x.words - x.buffer);
    v.sign = 1;
    return v;
}
template <class V>
inline void check_capacity(const V& v, const char* name, uint64_t required) {
    if (v.capacity < required) throw_buffer_too_small(name, v.capacity, required);
}
template <class V>
inline uint64_t max_length(const V& a, const V& b) {
    return a.length > b.length ? a.length : b.length;
}
template <class V>
inline int64_t magnitude(const V& v) {
    return v.exponent + static_cast<int64_t>(v.length);
}
template <typename W>
inline W word_at(const W* words, uint64_t length, int64_t exponent, int64_t i) {
    if (i < exponent || i >= exponent + static_cast<int64_t>(length)) return 0;
    return words[i - exponent];
}
// dest[0..count) = the words at positions [start, start + count) of the
// number words * W^exponent; `context` null copies serially.
template <typename W>
void get_words(const ComputeContext* context, W* dest, int64_t start, uint64_t count, const W* words,
               uint64_t length, int64_t exponent);

}  // namespace view_detail

// The words and the lowest position that two floats (of either kind) cover
// together.
template <class X, class Y>
inline WordSpan span(const X& a, const Y& b) {
    const int64_t ma = view_detail::magnitude(a), mb = view_detail::magnitude(b);
    const int64_t top = ma > mb ? ma : mb;
    const int64_t low = a.exponent < b.exponent ? a.exponent : b.exponent;
    return WordSpan{static_cast<uint64_t>(top - low), low};
}

// A non-negative exact integer with its residue. The capacity counts from the
// word pointer (there is no buffer field).
template <typename W>
class BasicInt {
public:
    W* words;
    uint64_t length;
    uint64_t capacity;
    uint64_t residue;

    static uint64_t max_length(const BasicInt& a, const BasicInt& b) {
        return a.length > b.length ? a.length : b.length;
    }
    static uint64_t sum_length(const BasicInt& a, const BasicInt& b) { return a.length + b.length; }

    void set_capacity(uint64_t c) { capacity = c; }
    void check_capacity(const char* name, uint64_t required) const {
        if (capacity < required) throw_buffer_too_small(name, capacity, required);
    }
    // Words from A's words + k on; length and residue are not set.
    static BasicInt offset_view(const BasicInt& a, uint64_t k) {
        BasicInt v;
        v.words = a.words + k;
        v.capacity = a.capacity - k;
        v.length = 0;
        v.residue = 0;
        return v;
    }

    // Writes at `words` (which stays where it is).
    void set_BasicInt(const BasicInt& a);
    // One word; w = 0 gives zero.
    void set_word(W w);

    // For words already written: length n and the residue of the words.
    void set_length(uint64_t n);
    // As set_length, with the residue given by the caller.
    void set_length(uint64_t n, uint64_t r) {
        length = n;
        residue = r;
    }
    // As set_length, after dropping zero top words from n.
    void set_length_strip(uint64_t n);

    void rehash();
    // (stored residue - residue of the words), lazily reduced: congruent to 0
    // exactly when the residue is consistent.
    uint64_t hash_error() const;
    // Exact arithmetic with residues (exact_arithmetic.cpp).
    BasicInt& operator+=(const BasicInt& a);
    BasicInt& operator-=(const BasicInt& a);
    void set_sub(const BasicInt& a, const BasicInt& b);
    // this may be either operand.
    void set_add(const BasicInt& a, const BasicInt& b);
    void set_mulB(const BasicInt& a, const BasicInt& b);
    void set_sqrB(const BasicInt& a);
};

// The members shared by BigInt, BigFloat and ExactFloat (their bodies are the
// helpers above).
#define KVP_BUFFERED_VIEW_MEMBERS(V)                                                                    \
    static uint64_t max_length(const V& a, const V& b) { return view_detail::max_length(a, b); }        \
    static uint64_t sum_length(const V& a, const V& b) { return a.length + b.length; }                 \
    void set_capacity(uint64_t c) { capacity = c; }                                                    \
    /* Words from the buffer start to the word pointer. */                                             \
    uint64_t offset() const { return static_cast<uint64_t>(words - buffer); }                          \
    void check_capacity(const char* name, uint64_t required) const {                                   \
        view_detail::check_capacity(*this, name, required);                                            \
    }                                                                                                  \
    /* buffer = words = X's buffer + k, capacity c, the value zero. */                                 \
    static V buffer_view(const V& x, uint64_t k, uint64_t c) { return view_detail::buffer_view(x, k, c); } \
    static V buffer_view(const V& x, uint64_t c) { return view_detail::buffer_view(x, 0, c); }         \
    /* The rest of X's storage from X's words + k on, the value zero. */                               \
    static V tail_view(const V& x, uint64_t k) { return view_detail::tail_view(x, k); }                \
    bool is_zero() const { return length == 0; }

#define KVP_FLOAT_VIEW_MEMBERS(V)                                                                       \
    KVP_BUFFERED_VIEW_MEMBERS(V)                                                                       \
    /* The word position just above the top word. */                                                   \
    int64_t magnitude() const { return view_detail::magnitude(*this); }                                \
    template <class X, class Y>                                                                        \
    static WordSpan span(const X& a, const Y& b) { return ::kvp::span(a, b); }                         \
    /* The word at absolute position i; 0 outside [exponent, magnitude). */                            \
    W word_at(int64_t i) const { return view_detail::word_at(words, length, exponent, i); }            \
    /* dest[0..count) = the words at positions [start, start + count). */                              \
    void get_words(W* dest, int64_t start, uint64_t count) const {                                     \
        view_detail::get_words<W>(nullptr, dest, start, count, words, length, exponent);               \
    }                                                                                                  \
    void get_words(const ComputeContext& context, W* dest, int64_t start, uint64_t count) const {      \
        view_detail::get_words<W>(&context, dest, start, count, words, length, exponent);              \
    }

// A signed integer: sign 1 = non-negative; a zero has sign 1. Members in
// big_int.cpp, but for the products (multiply's product front-ends).
template <typename W>
class BigInt {
public:
    W* words;
    uint64_t length;
    uint8_t sign;
    W* buffer;
    uint64_t capacity;

    KVP_BUFFERED_VIEW_MEMBERS(BigInt)

    W word_at(uint64_t i) const { return i < length ? words[i] : W(0); }
    // Positions counted from words[0].
    void get_words(W* dest, int64_t start, uint64_t count) const {
        view_detail::get_words<W>(nullptr, dest, start, count, words, length, 0);
    }
    void get_words(const ComputeContext& context, W* dest, int64_t start, uint64_t count) const {
        view_detail::get_words<W>(&context, dest, start, count, words, length, 0);
    }

    void set_zero() {
        length = 0;
        sign = 1;
    }
    void set_word(W w);
    void set_u64(uint64_t v);

    void set_BasicInt(const BasicInt<W>& a);
    // The n source words; zero top words dropped, all-zero gives zero.
    void set_BasicInt(const ComputeContext& context, const W* source, uint64_t n);
    void set_BigInt(const ComputeContext& context, const BigInt& a);
    // Integer part (truncated toward zero).
    void set_BigFloat(const BigFloat<W>& a);

    // Residue of the magnitude words (the sign is not applied).
    uint64_t hash() const;

    // Word multiplication, shifts, comparisons, normalisation.
    void mul_uW(const ComputeContext& context, W w);
    void set_mul_uW(const ComputeContext& context, const BigInt& a, W w);
    BigInt& operator<<=(uint64_t k);
    BigInt& operator>>=(uint64_t k);
    void negate();
    void add_ip(W w, uint64_t i);
    static int compare_magnitude(const BigInt& a, const BigInt& b);
    static int compare(const BigInt& a, const BigInt& b);
    int signum() const;
    uint64_t check_normalization() const;
    void strip_top_zeros();
    // Products through the algorithm tables: the multiplication framework's
    // front-ends, handed over at start-up (product_hooks.h).
    void set_sqr(const ComputeContext& context, const BigInt& a);
    void set_mul(const ComputeContext& context, const BigInt& a, const BigInt& b);

    // Additions and subtractions.
    void set_add(const BigInt& a, const BigInt& b);
    void set_sub(const BigInt& a, const BigInt& b);
    void set_add_signed(const BigInt& a, const BigInt& b);
    void set_sub_signed(const BigInt& a, const BigInt& b);
};

// A signed float: value = sign * sum words[i] * W^(exponent + i).
template <typename W>
class BigFloat {
public:
    W* words;
    uint64_t length;
    int64_t exponent;
    uint8_t sign;
    W* buffer;
    uint64_t capacity;

    KVP_FLOAT_VIEW_MEMBERS(BigFloat)

    void set_zero() {
        length = 0;
        exponent = 0;
        sign = 0;
    }
    void set_word(W w);
    void set_u64(uint64_t v);

    void set_BasicInt(const BasicInt<W>& a);
    void set_ExactFloat(const ComputeContext& context, const ExactFloat<W>& a);
    void set_BigInt(const ComputeContext& context, const BigInt<W>& a);
    // The top min(p + 2, len(A)) words of A, truncated.
    void set_BigFloat(uint64_t p, const ComputeContext& context, const BigFloat& a);
    // The top min(p + 2, len(S)) words of a far-memory float, loaded at the
    // current word pointer (which does not move).
    void set_SwapFloat(uint64_t p, const SwapFloat<W>& s);

    // Residue of the value (words, W^exponent, sign).
    uint64_t hash() const;

    // Word multiplication, shifts, conversions, comparisons, normalisation.
    void mul_uW(const ComputeContext& context, W w);
    void set_mul_uW(uint64_t p, const ComputeContext& context, const BigFloat& a, W w);
    void set_mul_sW(uint64_t p, const ComputeContext& context, const BigFloat& a, int64_t s);
    void mp2(const ComputeContext& context, int64_t k);
    void shift_words(int64_t k);
    void negate();
    void purturb_up(uint64_t i);
    void add_ip(W w, int64_t pos);
    void set_double(int64_t e, double x);
    double to_double(int64_t& magnitude) const;
    DoubleDouble to_dd(int64_t& magnitude) const;
    int64_t bit_magnitude() const;
    static int compare_magnitude(const BigFloat& a, const BigFloat& b);
    static int compare(const BigFloat& a, const BigFloat& b);
    int signum() const;
    uint64_t check_normalization() const;
    void drop_low_zeros();
    void trim_low_zeros();
    void strip_low_zeros(const ComputeContext& context);
    void strip_top_zeros(const ComputeContext& context);
    void truncate(uint64_t p);
    void cut_to_window(const ComputeContext& context, int64_t t);
    void complement(const ComputeContext& context);
    // Low zero words removed (exponent raised), then top words W - 1 (one
    // word stays). Zero words below the removed ones are kept: they are part
    // of what twos_complement turns into 1 - value. Nothing left: the
    // canonical zero (exponent 0, sign 1).
    void strip_top_ones(const ComputeContext& context);
    // strip_top_ones, then W^L - v over the L words left (every word
    // inverted, 1 added at the bottom); zero stays zero.
    void twos_complement(const ComputeContext& context);
    // Products through the algorithm tables: the multiplication framework's
    // front-ends, handed over at start-up (product_hooks.h).
    void set_mul(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_mul_small(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_sqr(uint64_t p, const ComputeContext& context, const BigFloat& a);

    // Additions and subtractions (float_additions.cpp).
    void set_uadd(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_usub(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_rsub(uint64_t p, const ComputeContext& context, const BigFloat& x, const BigFloat& y, int64_t t,
                  uint8_t s);
    void set_add(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_sub(uint64_t p, const ComputeContext& context, const BigFloat& a, const BigFloat& b);
    void set_dd(int64_t e, const DoubleDouble& x);

    // this = A / s to p words (p + 2 kept, p + 1 when the top quotient word is
    // zero), truncated (word_division.cpp). s = 0 raises ArithmeticException
    // "Divide by zero."; s = 1 copies A to precision p; a zero A gives zero;
    // |s| must be a valid ShoupDivider otherwise. Must not share words with A.
    void set_div_sW(uint64_t p, const ComputeContext& context, const BigFloat& a, std::make_signed_t<W> s);
};

// A signed float carrying the residue of its signed value (W^exponent
// included).
template <typename W>
class ExactFloat {
public:
    W* words;
    uint64_t length;
    int64_t exponent;
    uint8_t sign;
    uint64_t residue;
    W* buffer;
    uint64_t capacity;

    KVP_FLOAT_VIEW_MEMBERS(ExactFloat)

    void reset_words() { words = buffer; }
    void set_zero() {
        length = 0;
        exponent = 0;
        sign = 0;
        residue = 0;
    }
    void set_word(W w);
    // Word w at word exponent e.
    void set_word(W w, int64_t e);
    void set_u64(uint64_t v);

    // Sign s (1 = non-negative), exponent 0.
    void set_BasicInt(const BasicInt<W>& a, uint8_t s);
    void set_ExactFloat(const ExactFloat& a);
    void set_ExactFloat(const ComputeContext& context, const ExactFloat& a);

    // For words already written: length n, exponent e, sign s, residue
    // computed.
    void assign_hashed(uint64_t n, int64_t e, uint8_t s);
    // As assign_hashed after dropping zero top words from n; an all-zero
    // array gives zero (length 0, exponent 0, residue 0).
    void assign_hashed_strip(uint64_t n, int64_t e, uint8_t s);
    // Zero top words dropped from n; the residue is the caller's.
    void assign(uint64_t n, int64_t e, uint8_t s, uint64_t r);

    void rehash();
    // The residue recomputed from words, sign and exponent (not stored).
    uint64_t compute_hash() const;
    uint64_t compute_hash(const ComputeContext& context) const;
    // (stored residue - compute_hash), lazily reduced: congruent to 0 exactly
    // when the residue is consistent.
    uint64_t hash_error() const;
    uint64_t hash_error(const ComputeContext& context) const;

    // Word multiplication, powers of two, normalisation.
    void muladd_uW(const ComputeContext& context, W a, W b);
    void set_muladd_uW(const ComputeContext& context, const ExactFloat& source, W a, W b);
    void mp2(int64_t k);
    void mp2_noupdate(int64_t k);
    void negate();
    void drop_low_zeros();
    void trim_low_zeros();
    // Products through the algorithm tables: the multiplication framework's
    // front-ends, handed over at start-up (product_hooks.h).
    void set_sqr(const ComputeContext& context, const ExactFloat& a);
    void set_mul(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b);
    // Extending: the product with zero low words down to exponent t.
    void set_mul(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b, int64_t t);

    // Exact subtraction (exact_arithmetic.cpp).
    void set_sub(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b);

    // In-place addition within the buffer's target range (exact_float_add.cpp).
    void uaddAB_ip(const ComputeContext& context, const ExactFloat& b);
    void uaddBA_ip(const ComputeContext& context, const ExactFloat& b);
    void usubAB_ip(const ComputeContext& context, const ExactFloat& b);
    void usubBA_ip(const ComputeContext& context, const ExactFloat& b);
    void add_ip(const ComputeContext& context, const ExactFloat& b);
    void sub_ip(const ComputeContext& context, const ExactFloat& b);
    void set_add(const ComputeContext& context, const ExactFloat& a, const ExactFloat& b);
};

#undef KVP_FLOAT_VIEW_MEMBERS
#undef KVP_BUFFERED_VIEW_MEMBERS

}  // namespace kvp
