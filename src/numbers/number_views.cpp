/*
 * Fills number views from single words, 64-bit integers, other views or a far-memory float, and
 * computes residues of their words modulo 2^61-1. The shared float setters put the word pointer
 * back at the buffer start, check the room and then store the words, whereas BasicInt and
 * set_SwapFloat write at the current pointer. The exact kinds keep a residue beside the words:
 * copying an exact view carries it over, and code that wrote the words itself must afterwards call
 * a function that recomputes or accepts it. A float's residue is the residue of its words, then
 * adjusted for sign and W^exponent, and hash_error compares the stored value with such a
 * recomputation.
 */
#include "numbers/number_views.h"

#include <type_traits>

#include "core/raise.h"
#include "farmemory/far_memory.h"
#include "numbers/compute_context.h"
#include "numbers/residue.h"
#include "numbers/swap_float.h"
#include "numbers/view_kernels.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace view_detail {

namespace {

template <typename W>
void fill_zero(const ComputeContext* context, W* dst, uint64_t n) {
    if (n == 0) return;
    if (context != nullptr && context->parallelizer != nullptr) {
        par_fill_words<W>(dst, n, W(0), *context->parallelizer, context->tasks);
    } else {
        fill_words<W>(dst, n, W(0));
    }
}

// The sign and the factor W^exponent applied to the residue h of the words.
template <typename W>
uint64_t finish_float_residue(uint64_t h, int64_t exponent, uint8_t sign) {
    // Sign 0 means negative. Negation and the multiplication commute modulo 2^61-1, so their order
    // does not matter; exponent 0 has the factor 1 and skips the multiplication.
    if (sign == 0) h = residue_negate(h);
    if (exponent != 0) residue_mul(h, word_shift_factor<W>(exponent));
    return h;
}

template <typename W>
uint64_t word_residue(W w) {
    // A 32-bit word is already below 2^61-1, but a 64-bit word may exceed it: 2^61, for example,
    // is congruent to 1.
    if constexpr (sizeof(W) == 4) {
        return w;
    } else {
        return residue_canonical(w);
    }
}

// Shared setters of the two float kinds (fields by name, so either fits).
template <class V>
void float_set_word(V& v, const char* name, uint64_t w) {
    v.words = v.buffer;
    v.exponent = 0;
    v.sign = 1;
    // Zero returns before the capacity check, so it works even on a view with no room. It keeps
    // sign 1 and exponent 0 from above.
    if (w == 0) {
        v.length = 0;
        return;
    }
    v.check_capacity(name, 1);
    v.words[0] = static_cast<std::remove_pointer_t<decltype(v.words)>>(w);
    v.length = 1;
}

// Leaves the sign untouched, so each caller must set it afterwards. With 32-bit words a value of
// 2^32 or more takes two words.
template <class V>
void float_set_u64(V& v, const char* name, uint64_t value) {
    using W = std::remove_pointer_t<decltype(v.words)>;
    v.words = v.buffer;
    v.exponent = 0;
    const uint64_t n = u64_word_count<W>(value);
    if (n != 0) {
        v.check_capacity(name, n);
        store_u64<W>(v.words, value);
    }
    v.length = n;
}

// Rebuilds v as a copy of n source words with the given exponent and sign.
template <class V, typename W>
void float_copy(V& v, const char* name, const ComputeContext* context, const W* src, uint64_t n, int64_t exponent,
                uint8_t sign) {
    // The source pointer, length, exponent and sign arrive by value, so moving v.words here does
    // not change them even if they were read from v itself.
    v.words = v.buffer;
    v.check_capacity(name, n);
    copy_words<W>(context, v.words, src, n);
    v.length = n;
    v.exponent = exponent;
    v.sign = sign;
}

}  // namespace

// Splits the requested range into zeros below the number, stored words and zeros above it. With
// exponent 2, length 3, start 0 and count 7, top is 5 and end is 7, so below = 2, above = 2 and
// three words are copied from words[0].
template <typename W>
void get_words(const ComputeContext* context, W* dest, int64_t start, uint64_t count, const W* words,
               uint64_t length, int64_t exponent) {
    if (count == 0) return;
    const int64_t end = start + static_cast<int64_t>(count);
    const int64_t top = exponent + static_cast<int64_t>(length);
    // The subtractions further down need this early exit. For start 0, count 2 and exponent 5,
    // below would be 5, more than count, and count - below - above would wrap around.
    if (length == 0 || end <= exponent || start >= top) {
        fill_zero<W>(context, dest, count);
        return;
    }
    const uint64_t below = start < exponent ? static_cast<uint64_t>(exponent - start) : 0;
    const uint64_t above = end > top ? static_cast<uint64_t>(end - top) : 0;
    const int64_t first = start < exponent ? exponent : start;
    fill_zero<W>(context, dest, below);
    copy_words<W>(context, dest + below, words + (first - exponent), count - below - above);
    fill_zero<W>(context, dest + (count - above), above);
}

template void get_words<uint32_t>(const ComputeContext*, uint32_t*, int64_t, uint64_t, const uint32_t*, uint64_t,
                                  int64_t);
template void get_words<uint64_t>(const ComputeContext*, uint64_t*, int64_t, uint64_t, const uint64_t*, uint64_t,
                                  int64_t);

}  // namespace view_detail

using view_detail::copy_words;
using view_detail::finish_float_residue;
using view_detail::word_residue;

// Horner's scheme from the top word down, starting at 0, so an empty number has residue 0.
template <typename W>
uint64_t words_residue(const W* words, uint64_t length) {
    if constexpr (sizeof(W) == 4) {
        // h * 2^32 + word, folded by hand: stays below 2^61 + 2^35.
        uint64_t h = 0;
        for (uint64_t i = length; i-- > 0;) {
            // Since 2^61 is congruent to 1, the bits of h from 29 up, which the shift moves to
            // 2^61 and beyond, come back in as h >> 29. For h = 2^29 the masked part is 0 and the
            // fold adds 1. The mask leaves the low 32 bits clear, so the word can be inserted with
            // an OR.
            h = (((h << 32) & kResidueModulus) | words[i]) + (h >> 29);
        }
        return h;
    } else {
        return hash_words(0, words, length);
    }
}

template <typename W>
uint64_t float_residue(const W* words, uint64_t length, int64_t exponent, uint8_t sign) {
    return finish_float_residue<W>(words_residue<W>(words, length), exponent, sign);
}

// ---------------------------------------------------------------- BasicInt

template <typename W>
void BasicInt<W>::set_BasicInt(const BasicInt& a) {
    check_capacity("BasicInt::set_BasicInt()", a.length);
    copy_words<W>(nullptr, words, a.words, a.length);
    length = a.length;
    // The residue is carried over, not recomputed, so a mismatch already present in A still shows
    // up in hash_error of the copy.
    residue = a.residue;
}

template <typename W>
void BasicInt<W>::set_word(W w) {
    if (w == 0) {
        length = 0;
        residue = 0;
        return;
    }
    check_capacity("BasicInt::set_word()", 1);
    words[0] = w;
    length = 1;
    residue = word_residue<W>(w);
}

// The n words must already be in place, since they are read here. Zero top words are kept in the
// length; set_length_strip removes them first, turning {7, 0, 0} with n = 3 into length 1.
template <typename W>
void BasicInt<W>::set_length(uint64_t n) {
    length = n;
    residue = words_residue<W>(words, n);
}

template <typename W>
void BasicInt<W>::set_length_strip(uint64_t n) {
    set_length(strip_top_words<W>(W(0), words, n));
}

// Overwrites the stored residue, so a mismatch that existed before can no longer be detected by
// hash_error.
template <typename W>
void BasicInt<W>::rehash() {
    residue = words_residue<W>(words, length);
}

template <typename W>
uint64_t BasicInt<W>::hash_error() const {
    return residue_sub(residue, words_residue<W>(words, length));
}

// ---------------------------------------------------------------- BigFloat

template <typename W>
void BigFloat<W>::set_word(W w) {
    view_detail::float_set_word(*this, "BigFloat::set_word()", w);
}

template <typename W>
void BigFloat<W>::set_u64(uint64_t v) {
    view_detail::float_set_u64(*this, "BigFloat::set_u64()", v);
    // The shared helper does not set the sign. Zero gets sign 0 here, as in set_zero.
    sign = v == 0 ? 0 : 1;
}

template <typename W>
void BigFloat<W>::set_BasicInt(const BasicInt<W>& a) {
    view_detail::float_copy(*this, "BigFloat::set_BasicInt()", nullptr, a.words, a.length, 0, 1);
}

// Copies every word without truncation. A's residue is neither carried over nor checked, as a
// BigFloat has no field for it.
template <typename W>
void BigFloat<W>::set_ExactFloat(const ComputeContext& context, const ExactFloat<W>& a) {
    view_detail::float_copy(*this, "BigFloat::set_ExactFloat()", &context, a.words, a.length, a.exponent, a.sign);
}

template <typename W>
void BigFloat<W>::set_BigInt(const ComputeContext& context, const BigInt<W>& a) {
    view_detail::float_copy(*this, "BigFloat::set_BigInt()", &context, a.words, a.length, 0, a.sign);
}

template <typename W>
void BigFloat<W>::set_BigFloat(uint64_t p, const ComputeContext& context, const BigFloat& a) {
    if (a.length == 0) {
        words = buffer;
        set_zero();
        return;
    }
    // min(p + 2, len(A)) without overflowing p + 2.
    const uint64_t n = (p >= a.length || a.length - p <= 2) ? a.length : p + 2;
    const uint64_t dropped = a.length - n;
    // Words are stored lowest first, so truncation skips the first ones and raises the exponent by
    // the same count, keeping the remaining words at their positions.
    view_detail::float_copy(*this, "BigFloat::set_BigFloat()", &context, a.words + dropped, n,
                            a.exponent + static_cast<int64_t>(dropped), a.sign);
}

template <typename W>
void BigFloat<W>::set_SwapFloat(uint64_t p, const SwapFloat<W>& s) {
    if (s.L == 0) {
        set_zero();
        return;
    }
    const uint64_t n = (p >= s.L || s.L - p <= 2) ? s.L : p + 2;
    const uint64_t dropped = s.L - n;
    // The load goes to the current word pointer while the capacity counts from the buffer start,
    // so the words before the pointer count towards the need.
    check_capacity("BigFloat::set_SwapFloat()", offset() + n);
    length = n;
    exponent = s.exp + static_cast<int64_t>(dropped);
    sign = s.sign;
    // The far-memory position is in bytes: dropping three 32-bit words skips 12 bytes.
    s.data->load(words, s.T + dropped * sizeof(W), n * sizeof(W));
}

template <typename W>
uint64_t BigFloat<W>::hash() const {
    return float_residue<W>(words, length, exponent, sign);
}

// ---------------------------------------------------------------- ExactFloat

template <typename W>
void ExactFloat<W>::set_word(W w) {
    view_detail::float_set_word(*this, "ExactFloat::set_word()", w);
    residue = word_residue<W>(w);
}

template <typename W>
void ExactFloat<W>::set_word(W w, int64_t e) {
    view_detail::float_set_word(*this, "ExactFloat::set_word()", w);
    // A zero keeps exponent 0 whatever e is, so e is applied only below.
    if (w == 0) {
        residue = 0;
        return;
    }
    exponent = e;
    residue = word_residue<W>(w);
    // The residue covers the whole value, not just the word. For 32-bit words, w = 3 and e = 2
    // give 3 * 2^64, which is congruent to 3 * 8 = 24.
    residue_mul(residue, word_shift_factor<W>(e));
}

template <typename W>
void ExactFloat<W>::set_u64(uint64_t v) {
    view_detail::float_set_u64(*this, "ExactFloat::set_u64()", v);
    sign = 1;
    // Splitting v into words does not change its value, so the residue can be taken from v
    // directly.
    residue = residue_canonical(v);
}

template <typename W>
void ExactFloat<W>::set_BasicInt(const BasicInt<W>& a, uint8_t s) {
    view_detail::float_copy(*this, "ExactFloat::set_BasicInt()", nullptr, a.words, a.length, 0, s);
    // s must be 0 or 1: another value would be negated here, yet finish_float_residue would treat
    // it as non-negative.
    residue = s == 1 ? a.residue : residue_negate(a.residue);
}

template <typename W>
void ExactFloat<W>::set_ExactFloat(const ExactFloat& a) {
    view_detail::float_copy(*this, "ExactFloat::set_ExactFloat()", nullptr, a.words, a.length, a.exponent, a.sign);
    residue = a.residue;
}

template <typename W>
void ExactFloat<W>::set_ExactFloat(const ComputeContext& context, const ExactFloat& a) {
    view_detail::float_copy(*this, "ExactFloat::set_ExactFloat()", &context, a.words, a.length, a.exponent, a.sign);
    residue = a.residue;
}

template <typename W>
void ExactFloat<W>::assign_hashed(uint64_t n, int64_t e, uint8_t s) {
    length = n;
    exponent = n == 0 ? 0 : e;
    sign = s;
    // Must come last, because the hash reads the length, exponent and sign just stored.
    rehash();
}

template <typename W>
void ExactFloat<W>::assign_hashed_strip(uint64_t n, int64_t e, uint8_t s) {
    assign_hashed(strip_top_words<W>(W(0), words, n), e, s);
}

// The residue r must already include the sign and W^e. Dropping zero top words changes neither the
// value nor the exponent, so r stays valid, but r is stored as given even when no words remain.
template <typename W>
void ExactFloat<W>::assign(uint64_t n, int64_t e, uint8_t s, uint64_t r) {
    length = strip_top_words<W>(W(0), words, n);
    exponent = length == 0 ? 0 : e;
    sign = s;
    residue = r;
}

template <typename W>
void ExactFloat<W>::rehash() {
    residue = compute_hash();
}

template <typename W>
uint64_t ExactFloat<W>::compute_hash() const {
    return float_residue<W>(words, length, exponent, sign);
}

template <typename W>
uint64_t ExactFloat<W>::compute_hash(const ComputeContext& context) const {
    // Without a parallelizer or with fewer than two tasks the serial path is used. Both paths
    // apply the sign and exponent once, after the words are hashed.
    if (context.parallelizer == nullptr || context.tasks < 2) return compute_hash();
    const uint64_t h = hash_words_parallel(0, words, length, *context.parallelizer, context.tasks);
    return finish_float_residue<W>(h, exponent, sign);
}

template <typename W>
uint64_t ExactFloat<W>::hash_error() const {
    return residue_sub(residue, compute_hash());
}

template <typename W>
uint64_t ExactFloat<W>::hash_error(const ComputeContext& context) const {
    return residue_sub(residue, compute_hash(context));
}

template uint64_t words_residue<uint32_t>(const uint32_t*, uint64_t);
template uint64_t words_residue<uint64_t>(const uint64_t*, uint64_t);
template uint64_t float_residue<uint32_t>(const uint32_t*, uint64_t, int64_t, uint8_t);
template uint64_t float_residue<uint64_t>(const uint64_t*, uint64_t, int64_t, uint8_t);

// The member bodies live in this source file, so other files can link only to these two word
// types. An explicit class instantiation covers just the members defined up to this point; those
// declared in the header but defined elsewhere need their own.
template class BasicInt<uint32_t>;
template class BasicInt<uint64_t>;
template class BigFloat<uint32_t>;
template class BigFloat<uint64_t>;
template class ExactFloat<uint32_t>;
template class ExactFloat<uint64_t>;

}  // namespace kvp
