// Word multiplication, powers of two, small additions, double conversions,
// comparisons and normal forms of the float views.
#include <bit>
#include <cmath>

#include "core/fatal.h"
#include "numbers/basecase.h"
#include "numbers/carry.h"
#include "numbers/compute_context.h"
#include "numbers/double_double.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "numbers/view_kernels.h"
#include "numbers/word_kernels.h"

namespace kvp {

using view_detail::add_word_at;
using view_detail::kWordBits;
using view_detail::kWordShift;
using view_detail::muladd_in_place;
using view_detail::mul_to;
using view_detail::signed_order;
using view_detail::strip_top;

namespace {

template <typename W>
constexpr W kAllOnes = static_cast<W>(~W(0));

// Word part (floor) and bit part of a signed shift count.
template <typename W>
inline int64_t word_part(int64_t k) {
    // The arithmetic right shift rounds toward minus infinity, so the bit part stays non-negative:
    // for 64-bit words k = -1 gives word part -1 and bit part 63, and -64 + 63 = -1.
    return k >> kWordShift<W>;
}
template <typename W>
inline unsigned bit_part(int64_t k) {
    return static_cast<unsigned>(k) & static_cast<unsigned>(kWordBits<W> - 1);
}

// Zero words at the bottom of a float fold into its exponent; `group` = 1
// moves all of them, larger groups only whole multiples (alignment).
template <class V>
void fold_low_zeros(V& v, uint64_t group) {
    // A non-zero lowest word is the usual case and costs one test; an empty number has no words[0]
    // to read.
    if (v.length == 0 || v.words[0] != 0) return;
    uint64_t z = 1;
    while (z < v.length && v.words[z] == 0) z++;
    // With a group of 16, 21 low zeros move 16 and leave 5 in place, and 7 zeros move nothing.
    // With a group of 1 an all-zero number ends with length 0.
    z -= z % group;
    // No word is copied: the start moves up inside the buffer, the exponent rises and the length
    // falls by the same count, so the value, the top position and the free room above it stay as
    // they were.
    v.words += z;
    v.exponent += static_cast<int64_t>(z);
    v.length -= z;
}

// 16 words of 32 bits or 8 words of 64 bits.
template <typename W>
constexpr uint64_t kLineWords = 64 / sizeof(W);

}  // namespace

// ---------------------------------------------------------------- BigFloat

template <typename W>
void BigFloat<W>::mul_uW(const ComputeContext& context, W w) {
    // Zero and a factor of 1 return before the helper is called, so neither asks for a free word
    // above the top.
    if (length == 0 || w == 1) return;
    muladd_in_place(*this, context, w, W(0), "BigFloat::mul_uW()");
}

// Multiplies the top min(len(a), p + 1) words of a by w into the start of the buffer. Lower words
// are cut off without rounding, so the result has at most p + 2 words.
template <typename W>
void BigFloat<W>::set_mul_uW(uint64_t p, const ComputeContext& context, const BigFloat& a, W w) {
    if (a.length == 0 || w == 0) {
        words = buffer;
        set_zero();
        return;
    }
    // The room is judged by p, not by the length of a: even a one-word source needs a buffer of p
    // + 2 words.
    check_capacity("BigFloat::set_mul_uW()", p + 2);
    const uint64_t n = a.length < p + 1 ? a.length : p + 1;
    // The fields of a are read into locals before words is reset, because a may be this very
    // object. With a.length = 10 and p = 4, n is 5, the source starts at word 5 and the exponent
    // rises by 5 to make up for the skipped words.
    const W* source = a.words + (a.length - n);
    const int64_t e = a.exponent + static_cast<int64_t>(a.length - n);
    const uint8_t s = a.sign;
    words = buffer;
    const W carry = mul_to<W>(context, words, source, n, w, W(0));
    words[n] = carry;
    // The carry word is stored in any case but counted only when non-zero, so the top word of the
    // result does not become zero.
    length = n + (carry != 0 ? 1 : 0);
    exponent = e;
    sign = s;
}

template <typename W>
void BigFloat<W>::set_mul_sW(uint64_t p, const ComputeContext& context, const BigFloat& a, int64_t s) {
    // Two's-complement negation gives |s| also for the most negative value.
    const uint64_t abs_s = s < 0 ? uint64_t(0) - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    if constexpr (sizeof(W) == 8) {
        // Passing p - 1 makes the product keep p words of a plus a carry word, p + 1 in all; p = 0
        // is handled like p = 1 so that the subtraction cannot wrap.
        set_mul_uW((p > 0 ? p : 1) - 1, context, a, static_cast<W>(abs_s));
        if (s < 0) negate();
    } else {
        if (abs_s >> 32 == 0) {
            set_mul_uW((p > 0 ? p : 1) - 1, context, a, static_cast<W>(abs_s));
            if (s < 0) negate();
            return;
        }
        if (a.length == 0) {
            words = buffer;
            set_zero();
            return;
        }
        // The factor needs two 32-bit words here, so p + 1 words of a are kept and the product
        // fills n + 2 words: p = 3 with a long source gives n = 4 and 6 product words.
        const uint64_t n = a.length < p + 1 ? a.length : p + 1;
        check_capacity("BigFloat::set_mul_uW()", n + 2);
        const W* source = a.words + (a.length - n);
        const int64_t e = a.exponent + static_cast<int64_t>(a.length - n);
        const uint8_t sg = a.sign;
        const W m[2] = {static_cast<W>(abs_s), static_cast<W>(abs_s >> 32)};
        words = buffer;
        // The operands trade places for a one-word source, so that the longer one is passed first.
        if (n == 1) {
            basecase_mul<W>(words, m, 2, source, 1);
        } else {
            basecase_mul<W>(words, source, n, m, 2);
        }
        // The high factor word is non-zero on this path and so is the top word of a normalized
        // source, so the product is at least W^n and only its topmost word can be zero.
        length = n + 2 - (words[n + 1] == 0 ? 1 : 0);
        exponent = e;
        sign = sg;
        if (s < 0) negate();
    }
}

// Multiplies by 2^k without losing bits, also for negative k: with 64-bit words k = -1 multiplies
// by 2^63 and lowers the exponent by 1, while k = 70 multiplies by 2^6 and raises it by 1.
template <typename W>
void BigFloat<W>::mp2(const ComputeContext& context, int64_t k) {
    if (length == 0 || k == 0) return;
    // The multiplication checks the room first; the exponent moves after it.
    const unsigned bits = bit_part<W>(k);
    if (bits != 0) mul_uW(context, static_cast<W>(W(1) << bits));
    exponent += word_part<W>(k);
}

template <typename W>
void BigFloat<W>::shift_words(int64_t k) {
    // A zero keeps exponent 0, as every zero must.
    if (length != 0) exponent += k;
}

template <typename W>
void BigFloat<W>::negate() {
    sign = sign != 0 ? 0 : 1;
}

// Adds one unit at word i, counted from the lowest stored word. A run of all-ones words turns to
// zero and the next word takes the carry: {5, ones, ones, 7} with i = 1 becomes {5, 0, 0, 8}. An
// index at or above the length changes nothing.
template <typename W>
void BigFloat<W>::purturb_up(uint64_t i) {
    if (i >= length) return;
    // Whether the carry leaves the top is known before any word changes.
    uint64_t j = i;
    while (j < length && words[j] == kAllOnes<W>) j++;
    // Room for another word is needed only when the run of ones reaches the top, so a full buffer
    // is fine otherwise.
    if (j == length) check_capacity("BigFloat::purturb_up()", offset() + length + 1);
    for (uint64_t t = i; t < j; t++) words[t] = 0;
    if (j < length) {
        words[j]++;
    } else {
        words[length] = 1;
        length++;
    }
}

// Adds w * W^pos to the magnitude in place; the sign plays no part. Position pos counts on the
// exponent's scale and may lie from the lowest stored word up to the place just above the top.
template <typename W>
void BigFloat<W>::add_ip(W w, int64_t pos) {
    const int64_t top = magnitude();
    if (length == 0 || pos < exponent || pos > top) fatal_error("BigFloat::add_ip(): Magnitude is out of range.");
    // One free word is required on each call, even if no carry comes out, so the check is done
    // before any word changes.
    check_capacity("BigFloat::add_ip()", offset() + length + 1);
    if (pos < top) {
        if (add_word_at<W>(words, length, static_cast<uint64_t>(pos - exponent), w)) {
            words[length] = 1;
            length++;
        }
    } else if (w != 0) {
        // At pos == top there is nothing to add to and w becomes the new top word; a zero w is not
        // appended, as the top word must be non-zero.
        words[length] = w;
        length++;
    }
}

// Stores x * W^e exactly: the 53-bit mantissa is written as an integer, and its power of two is
// split into a word shift for the exponent and a bit shift done by multiplication.
template <typename W>
void BigFloat<W>::set_double(int64_t e, double x) {
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    // The left shift drops the sign bit, so 0.0 and -0.0 both take this way.
    if ((bits << 1) == 0) {
        words = buffer;
        set_zero();
        return;
    }
    const uint64_t biased = (bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    // |x| = mantissa * 2^q; subnormals share the scale of the smallest normal.
    const uint64_t mantissa = biased != 0 ? fraction | (uint64_t(1) << 52) : fraction;
    // 1075 is the exponent bias 1023 plus the 52 fraction bits. For x = 1.0 the mantissa is 2^52
    // and q = -52; with 64-bit words that is word part -1 and shift 12, so the words become {0, 1}
    // at exponent e - 1, which is W^e.
    const int64_t q = biased != 0 ? static_cast<int64_t>(biased) - 1075 : -1074;
    const unsigned shift = bit_part<W>(q);

    W low[2];
    uint64_t n = 1;
    if constexpr (sizeof(W) == 8) {
        low[0] = mantissa;
    } else {
        low[0] = static_cast<W>(mantissa);
        low[1] = static_cast<W>(mantissa >> 32);
        // A small subnormal can fit in one 32-bit word; counting the empty second word would leave
        // a zero on top.
        if (low[1] != 0) n = 2;
    }
    // The room of the shift's carry word is checked here as well, so that a
    // short buffer raises before the mantissa is written.
    check_capacity("BigFloat::set_double()", n + (shift != 0 ? 1 : 0));

    words = buffer;
    for (uint64_t i = 0; i < n; i++) words[i] = low[i];
    length = n;
    exponent = e + word_part<W>(q);
    sign = (bits >> 63) == 0 ? 1 : 0;
    if (shift != 0) mul_uW(default_context(), static_cast<W>(W(1) << shift));
}

// Returns a fraction t and sets mag so that the value is about t * W^mag. The top word has weight
// 1/W, so for a normalized number abs(t) lies between 1/W and 1, where 1 itself can only come from
// rounding.
template <typename W>
double BigFloat<W>::to_double(int64_t& mag) const {
    mag = magnitude();
    if (length == 0) return 0.0;
    // The top word may hold a single significant bit, so further words are read: either count then
    // covers at least 65 bits, more than the 53 of a double.
    const int count = sizeof(W) == 8 ? 2 : 3;
    const double step = sizeof(W) == 8 ? 0x1p-64 : 0x1p-32;
    double scale = step;
    double t = static_cast<double>(words[length - 1]) * scale;
    for (int k = 1; k < count && static_cast<uint64_t>(k) < length; k++) {
        scale *= step;
        t = std::fma(static_cast<double>(words[length - 1 - k]), scale, t);
    }
    return sign != 0 ? t : -t;
}

// Works like to_double(), with the same meaning of mag, but reads up to five 32-bit or three
// 64-bit words.
template <typename W>
DoubleDouble BigFloat<W>::to_dd(int64_t& mag) const {
    mag = magnitude();
    if (length == 0) return DoubleDouble{0.0, 0.0};
    if constexpr (sizeof(W) == 4) {
        double scale = 0x1p-32;
        double t = static_cast<double>(words[length - 1]) * scale;
        for (uint64_t k = 1; k < 5 && k < length; k++) {
            scale *= 0x1p-32;
            t = std::fma(static_cast<double>(words[length - 1 - k]), scale, t);
        }
        // The 32-bit form sums in a plain double and puts all of it in the second field, so its
        // result is no finer than one double.
        return DoubleDouble{0.0, sign != 0 ? t : -t};
    } else {
        DoubleDouble acc{0.0, 0.0};
        double power = 0x1p64;
        for (uint64_t k = 0; k < 3 && k < length; k++) {
            // The scale is W^-(k+1), the weight of the k-th word from the top once W^mag is taken
            // out.
            const DoubleDouble scale = dd_divide(DoubleDouble{0.0, 1.0}, DoubleDouble{0.0, power});
            acc = dd_add(acc, dd_mul(dd_from_u64(words[length - 1 - k]), scale));
            power *= 0x1p64;
        }
        if (sign == 0) {
            acc.hi = -acc.hi;
            acc.lo = -acc.lo;
        }
        return acc;
    }
}

// Gives the r with 2^(r-1) <= abs(value) < 2^r for a normalized non-zero number: the one-word
// value 1 at exponent 0 gives 1. A zero at exponent 0 gives minus one word's bits.
template <typename W>
int64_t BigFloat<W>::bit_magnitude() const {
    if (length == 0) return (exponent - 1) * kWordBits<W>;
    return (magnitude() - 1) * kWordBits<W> + std::bit_width(words[length - 1]);
}

template <typename W>
int BigFloat<W>::compare_magnitude(const BigFloat& a, const BigFloat& b) {
    if (a.length == 0) return b.length == 0 ? 0 : -1;
    if (b.length == 0) return 1;
    // Differing top positions decide at once, which is right only while both top words are
    // non-zero.
    const int64_t ma = a.magnitude(), mb = b.magnitude();
    if (ma != mb) return ma > mb ? 1 : -1;
    uint64_t i = a.length, j = b.length;
    // The words are paired from the top down, since equal magnitudes line up the tops and not the
    // bottoms.
    while (i > 0 && j > 0) {
        i--;
        j--;
        if (a.words[i] != b.words[j]) return a.words[i] > b.words[j] ? 1 : -1;
    }
    // Left-over low words make a number larger only if one of them is non-zero: {0, 5} at exponent
    // 0 equals {5} at exponent 1.
    while (i > 0) {
        if (a.words[--i] != 0) return 1;
    }
    while (j > 0) {
        if (b.words[--j] != 0) return -1;
    }
    return 0;
}

template <typename W>
int BigFloat<W>::compare(const BigFloat& a, const BigFloat& b) {
    return signed_order(a, b);
}

template <typename W>
int BigFloat<W>::signum() const {
    // The length decides first, because a zero may carry either sign value.
    if (length == 0) return 0;
    return sign != 0 ? 1 : -1;
}

template <typename W>
uint64_t BigFloat<W>::check_normalization() const {
    if (length != 0 && words[length - 1] == 0) fatal_error("BigFloat::check_normalization(): Top word is zero.");
    return length;
}

template <typename W>
void BigFloat<W>::drop_low_zeros() {
    fold_low_zeros(*this, 1);
}

template <typename W>
void BigFloat<W>::trim_low_zeros() {
    // The start moves by multiples of 64 bytes, so its position relative to a 64-byte line is
    // kept; some low zeros may remain.
    fold_low_zeros(*this, kLineWords<W>);
}

template <typename W>
void BigFloat<W>::strip_low_zeros(const ComputeContext& context) {
    if (length == 0) return;
    fold_low_zeros(*this, 1);
    // Top all-ones words are part of the value and stay.
    length = strip_top<W>(context, W(0), words, length);
    // An all-zero number has had its exponent moved by the folding, so the zero form is set again
    // here.
    if (length == 0) {
        exponent = 0;
        sign = 1;
    }
}

template <typename W>
void BigFloat<W>::strip_top_zeros(const ComputeContext& context) {
    length = strip_top<W>(context, W(0), words, length);
    if (length == 0) {
        exponent = 0;
        sign = 1;
    }
}

template <typename W>
void BigFloat<W>::truncate(uint64_t p) {
    // Two words more than p are kept and the rest is cut without rounding: p = 10 with 15 words
    // drops the lowest 3. The dropped words stay in the buffer below the new start.
    if (length <= p + 2) return;
    const uint64_t drop = length - (p + 2);
    words += drop;
    exponent += static_cast<int64_t>(drop);
    length = p + 2;
}

// Keeps only the words at positions below t, which is the magnitude modulo W^t, and leaves the
// sign of a non-zero result. With exponent -2, length 6 and t = 1, the three words at positions -2
// to 0 remain.
template <typename W>
void BigFloat<W>::cut_to_window(const ComputeContext& context, int64_t t) {
    if (length == 0) return;
    if (exponent >= t) {
        length = 0;
        exponent = 0;
        sign = 1;
        return;
    }
    if (t >= magnitude()) return;
    // The cut can expose zero words at the new top, so they are stripped to keep the number
    // normalized.
    length = strip_top<W>(context, W(0), words, static_cast<uint64_t>(t - exponent));
    if (length == 0) {
        exponent = 0;
        sign = 1;
    }
}

namespace {

// words = W^n - words over n >= 1 words whose lowest word is non-zero.
template <typename W>
void negate_words(const ComputeContext& context, W* words, uint64_t n) {
    if (context.parallelizer == nullptr) {
        not_words<W>(words, words, n);
    } else {
        par_not_words<W>(words, words, n, *context.parallelizer, context.tasks);
    }
    // The lowest word was non-zero, so its complement is not all ones and the added 1 is absorbed
    // here.
    words[0]++;
    if (words[0] == 0 && n > 1) {
        if (context.parallelizer == nullptr) {
            add_word<W>(SignedWord<W>(1), words + 1, n - 1);
        } else {
            par_add_word<W>(SignedWord<W>(1), words + 1, n - 1, *context.parallelizer, context.tasks);
        }
    }
}

}  // namespace

// Replaces v, read as an integer of L words once zeros are stripped at both ends, by W^L - v;
// exponent and sign stay. For {5, ones} the top word goes and {5} is negated to W - 5, which is
// W^2 - v.
template <typename W>
void BigFloat<W>::complement(const ComputeContext& context) {
    if (length == 0) return;
    strip_low_zeros(context);
    if (length == 0) return;
    // W^L - v keeps its value when top all-ones words leave v (and L).
    length = strip_top<W>(context, kAllOnes<W>, words, length);
    // A number of all-ones words only is stripped to nothing; one such word is kept, and its
    // negation gives 1 = W^L - (W^L - 1).
    if (length == 0) length = 1;
    negate_words<W>(context, words, length);
}

template <typename W>
void BigFloat<W>::strip_top_ones(const ComputeContext& context) {
    if (length == 0) return;
    fold_low_zeros(*this, 1);
    if (length == 0) {
        exponent = 0;
        sign = 1;
        return;
    }
    length = strip_top<W>(context, kAllOnes<W>, words, length);
    // One all-ones word stands for -1 in two's complement and must remain, or the number would
    // turn into zero.
    if (length == 0) length = 1;
}

template <typename W>
void BigFloat<W>::twos_complement(const ComputeContext& context) {
    // Unlike complement(), zero words at the top are not stripped first: {5, 0} is negated over
    // both words and gives W^2 - 5.
    strip_top_ones(context);
    if (length == 0) return;
    negate_words<W>(context, words, length);
}

// -------------------------------------------------------------- ExactFloat

namespace {

// (r * a + b) mod M. The carry-in enters without W^exponent and the sign,
// which is exact for non-negative integers and for b = 0.
inline uint64_t muladd_residue(uint64_t r, uint64_t a, uint64_t b) {
    residue_mul(r, residue_fold(a));
    return residue_fold(r + residue_fold(b));
}

// Multiplies v by 2^k on the calling thread, with word and bit parts split as in BigFloat::mp2().
// The residue covers the exponent too, so both parts must enter it: k = -1 with 32-bit words
// multiplies it by 2^31 and then by the factor for W^-1.
template <typename W>
void exact_mp2(ExactFloat<W>& v, int64_t k, bool update, const char* name) {
    if (v.length == 0) return;
    // A free word is required even for whole-word shifts, which do not use it.
    v.check_capacity(name, v.offset() + v.length + 1);
    const unsigned s = bit_part<W>(k);
    const int64_t d = word_part<W>(k);
    if (s != 0) {
        const W factor = static_cast<W>(W(1) << s);
        const W carry = mul_uW_carry_inplace<W>(v.words, v.length, factor, W(0));
        v.words[v.length] = carry;
        if (carry != 0) v.length++;
        if (update) residue_mul(v.residue, residue_fold(factor));
    }
    v.exponent += d;
    if (update && d != 0) residue_mul(v.residue, word_shift_factor<W>(d));
}

}  // namespace

template <typename W>
void ExactFloat<W>::muladd_uW(const ComputeContext& context, W a, W b) {
    if (length == 0) return;
    muladd_in_place(*this, context, a, b, "ExactFloat::muladd_uW()");
    // A zero factor left the zero's residue.
    if (a != 0) residue = muladd_residue(residue, a, b);
}

template <typename W>
void ExactFloat<W>::set_muladd_uW(const ComputeContext& context, const ExactFloat& source, W a, W b) {
    // A zero source or factor gives a plain zero, whatever b is.
    if (source.length == 0 || a == 0) {
        words = buffer;
        set_zero();
        return;
    }
    const uint64_t n = source.length;
    check_capacity("ExactFloat::set_muladd_uW()", n + 1);
    // As the source may be this object, its fields are saved before words is pointed back at the
    // buffer.
    const W* from = source.words;
    const int64_t e = source.exponent;
    const uint8_t s = source.sign;
    const uint64_t r = source.residue;
    words = buffer;
    const W carry = mul_to<W>(context, words, from, n, a, b);
    words[n] = carry;
    length = n + (carry != 0 ? 1 : 0);
    exponent = e;
    sign = s;
    residue = muladd_residue(r, a, b);
}

template <typename W>
void ExactFloat<W>::mp2(int64_t k) {
    exact_mp2(*this, k, true, "ExactFloat::mp2()");
}

template <typename W>
void ExactFloat<W>::mp2_noupdate(int64_t k) {
    // The residue still belongs to the number before the shift; it has to be brought in line
    // separately before it is relied on.
    exact_mp2(*this, k, false, "ExactFloat::mp2_noupdate()");
}

template <typename W>
void ExactFloat<W>::negate() {
    sign = sign != 0 ? 0 : 1;
    // The residue includes the sign, so the two must change together.
    residue = residue_negate(residue);
}

template <typename W>
void ExactFloat<W>::drop_low_zeros() {
    // Value and residue stay the same, because the exponent takes up what the words lose.
    fold_low_zeros(*this, 1);
}

template <typename W>
void ExactFloat<W>::trim_low_zeros() {
    fold_low_zeros(*this, kLineWords<W>);
}

// The class templates themselves are instantiated with the views; these are
// the members defined here.
#define KVP_VIEW_OPS_INSTANTIATE(W)                                                                           \
    template void BigFloat<W>::mul_uW(const ComputeContext&, W);                                              \
    template void BigFloat<W>::set_mul_uW(uint64_t, const ComputeContext&, const BigFloat<W>&, W);            \
    template void BigFloat<W>::set_mul_sW(uint64_t, const ComputeContext&, const BigFloat<W>&, int64_t);      \
    template void BigFloat<W>::mp2(const ComputeContext&, int64_t);                                           \
    template void BigFloat<W>::shift_words(int64_t);                                                          \
    template void BigFloat<W>::negate();                                                                      \
    template void BigFloat<W>::purturb_up(uint64_t);                                                          \
    template void BigFloat<W>::add_ip(W, int64_t);                                                            \
    template void BigFloat<W>::set_double(int64_t, double);                                                   \
    template double BigFloat<W>::to_double(int64_t&) const;                                                   \
    template DoubleDouble BigFloat<W>::to_dd(int64_t&) const;                                                 \
    template int64_t BigFloat<W>::bit_magnitude() const;                                                      \
    template int BigFloat<W>::compare_magnitude(const BigFloat<W>&, const BigFloat<W>&);                      \
    template int BigFloat<W>::compare(const BigFloat<W>&, const BigFloat<W>&);                                \
    template int BigFloat<W>::signum() const;                                                                 \
    template uint64_t BigFloat<W>::check_normalization() const;                                               \
    template void BigFloat<W>::drop_low_zeros();                                                              \
    template void BigFloat<W>::trim_low_zeros();                                                              \
    template void BigFloat<W>::strip_low_zeros(const ComputeContext&);                                        \
    template void BigFloat<W>::strip_top_zeros(const ComputeContext&);                                        \
    template void BigFloat<W>::truncate(uint64_t);                                                            \
    template void BigFloat<W>::cut_to_window(const ComputeContext&, int64_t);                                 \
    template void BigFloat<W>::complement(const ComputeContext&);                                             \
    template void BigFloat<W>::strip_top_ones(const ComputeContext&);                                         \
    template void BigFloat<W>::twos_complement(const ComputeContext&);                                        \
    template void ExactFloat<W>::muladd_uW(const ComputeContext&, W, W);                                      \
    template void ExactFloat<W>::set_muladd_uW(const ComputeContext&, const ExactFloat<W>&, W, W);            \
    template void ExactFloat<W>::mp2(int64_t);                                                                \
    template void ExactFloat<W>::mp2_noupdate(int64_t);                                                       \
    template void ExactFloat<W>::negate();                                                                    \
    template void ExactFloat<W>::drop_low_zeros();                                                            \
    template void ExactFloat<W>::trim_low_zeros();

// Both word sizes are instantiated here. A member newly defined in this file needs its own line in
// the macro, or its callers in other files will not link.
KVP_VIEW_OPS_INSTANTIATE(uint32_t)
KVP_VIEW_OPS_INSTANTIATE(uint64_t)

#undef KVP_VIEW_OPS_INSTANTIATE

}  // namespace kvp
