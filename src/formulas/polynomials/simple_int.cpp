/*
 * Carries out signed integer arithmetic of unlimited length on a sign flag (1 for non-negative)
 * and 64-bit words, lowest first. Up to three words sit inside the object and longer values on the
 * heap, so a writer calls reserve before it stores and trims zero top words afterwards. A value is
 * zero when its length is 0, whatever its sign flag says. The one-operand forms of add, sub and
 * mul build the result in a temporary and move it in. divmod may leave a remainder of either sign,
 * which to_string corrects, while gcd_magnitude works on absolute values with its own word-level
 * steps.
 */
#include "formulas/polynomials/simple_int.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "numbers/basecase.h"
#include "platform/aligned_malloc.h"

namespace kvp::Polynomials {

namespace {

using u128 = unsigned __int128;

constexpr double two_64 = 18446744073709551616.0;

// Negating after the cast to unsigned avoids signed overflow: the lowest stype value, -2^63, gives
// 2^63.
uint64_t magnitude(stype w) { return w < 0 ? 0 - static_cast<uint64_t>(w) : static_cast<uint64_t>(w); }

// out = in * w + c over n words; returns the carry word. out may be in.
uint64_t mul_words_sub(uint64_t* out, const uint64_t* in, uint64_t n, uint64_t w, uint64_t c) {
    for (uint64_t i = 0; i < n; i++) {
        // The largest case, (2^64 - 1)^2 + (2^64 - 1), is still below 2^128, so product and carry
        // fit in t.
        const u128 t = static_cast<u128>(in[i]) * w + c;
        out[i] = static_cast<uint64_t>(t);
        c = static_cast<uint64_t>(t >> 64);
    }
    return c;
}

// Two's complement negation of n words in place.
void negate_words(uint64_t* w, uint64_t n) {
    // The carry runs on only through words that become zero, so an all-zero number stays all zero.
    // add_mul_words has to allow for that case.
    uint64_t c = 1;
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t v = ~w[i] + c;
        c = (c && v == 0) ? 1 : 0;
        w[i] = v;
    }
}

double word_to_double(uint64_t w) { return static_cast<double>(w); }

}  // namespace

SimpleInt::SimpleInt(const SimpleInt& other) : SimpleInt() {
    sign_ = other.sign_;
    // The copy gets exactly the words in use, not the capacity of the source, and returns to the
    // inline words when the value fits there.
    if (other.length_ > 3) {
        heap_ = static_cast<uint64_t*>(aligned_malloc(other.length_ * sizeof(uint64_t), 8));
        words_ = heap_;
        capacity_ = other.length_;
    }
    std::memcpy(words_, other.words_, other.length_ * sizeof(uint64_t));
    length_ = other.length_;
}

SimpleInt::SimpleInt(SimpleInt&& other) noexcept : SimpleInt() { take(other); }

SimpleInt& SimpleInt::operator=(const SimpleInt& other) {
    if (this == &other) return *this;
    if (other.length_ > 3 && capacity_ < other.length_) {
        // The new block is obtained before the old one is released, so a failed allocation leaves
        // this value as it was.
        uint64_t* block = static_cast<uint64_t*>(aligned_malloc(other.length_ * sizeof(uint64_t), 8));
        release_heap();
        heap_ = block;
        words_ = heap_;
        capacity_ = other.length_;
    }
    std::memcpy(words_, other.words_, other.length_ * sizeof(uint64_t));
    length_ = other.length_;
    sign_ = other.sign_;
    return *this;
}

SimpleInt& SimpleInt::operator=(SimpleInt&& other) noexcept {
    if (this == &other) return *this;
    release_heap();
    take(other);
    return *this;
}

// Steals the heap block or copies the inline words, and leaves other as a usable zero. The target
// must own no heap block and have words_ at its inline storage, since heap_ is overwritten without
// being freed; the move constructor and the move assignment both see to that first.
void SimpleInt::take(SimpleInt& other) noexcept {
    sign_ = other.sign_;
    length_ = other.length_;
    if (other.heap_) {
        heap_ = other.heap_;
        words_ = heap_;
        capacity_ = other.capacity_;
    } else {
        std::memcpy(inline_, other.inline_, sizeof(inline_));
    }
    other.heap_ = nullptr;
    other.words_ = other.inline_;
    other.capacity_ = 0;
    other.length_ = 0;
    other.sign_ = 1;
}

SimpleInt::~SimpleInt() { release_heap(); }

void SimpleInt::release_heap() noexcept {
    if (heap_) aligned_free_or_exit(heap_);
    heap_ = nullptr;
    words_ = inline_;
    capacity_ = 0;
}

// Grows the storage to at least n words and keeps the first length_ of them. Words written beyond
// length_ are lost when the block moves, so callers set length_ before they reserve again.
// Doubling the capacity keeps repeated growth by one word cheap.
void SimpleInt::reserve(uint64_t n) {
    if (n <= 3 || capacity_ >= n) return;
    const uint64_t cap = std::max(2 * capacity_, n);
    uint64_t* block = static_cast<uint64_t*>(aligned_malloc(cap * sizeof(uint64_t), 8));
    std::memcpy(block, words_, length_ * sizeof(uint64_t));
    if (heap_) aligned_free(heap_);
    heap_ = block;
    words_ = block;
    capacity_ = cap;
}

// Results of up to this many words are formed on the stack first, so that a
// short value's storage grows only when the result itself needs it.
constexpr uint64_t stack_words = 32;

void SimpleInt::assign_words(const uint64_t* w, uint64_t n, uint8_t s) {
    while (n > 0 && w[n - 1] == 0) n--;
    // w must not point into this object's own words, because reserve may free them before the
    // copy.
    reserve(n);
    std::memcpy(words_, w, n * sizeof(uint64_t));
    length_ = n;
    sign_ = s;
}

void SimpleInt::trim() {
    while (length_ > 0 && words_[length_ - 1] == 0) length_--;
}

void SimpleInt::set_sW(stype w) {
    sign_ = w >= 0 ? 1 : 0;
    // words_ has room for one word in either kind of storage, so no reserve is needed; a heap
    // block stays for later use.
    words_[0] = magnitude(w);
    length_ = w != 0 ? 1 : 0;
}

SimpleInt::operator stype() const {
    if (length_ == 0) return 0;
    if (length_ == 1) {
        const uint64_t w = words_[0];
        // The two ranges differ by one: a magnitude of 2^63 is accepted for a negative value and
        // refused for a positive one.
        if (sign_ && w <= static_cast<uint64_t>(INT64_MAX)) return static_cast<stype>(w);
        if (!sign_ && w <= (uint64_t{1} << 63)) return static_cast<stype>(0 - w);
    }
    throw ArithmeticException("SimpleInt::operator stype()", "Number doesn't fit into an stype.");
}

// Returns the leading part as x * 2^exponent, where the exponent is a multiple of 64. One and two
// words both give exponent 0, and three words give 64. divmod therefore cannot tell the first two
// apart by exponent and has to look at the size of the ratio instead.
SimpleInt::TopDouble SimpleInt::top_double() const {
    if (length_ == 0) return {0.0, 0};
    double x;
    int64_t e;
    if (length_ == 1) {
        x = word_to_double(words_[0]);
        e = 0;
    } else {
        x = std::fma(word_to_double(words_[length_ - 1]), two_64, word_to_double(words_[length_ - 2]));
        e = static_cast<int64_t>(64 * (length_ - 2));
    }
    return {sign_ ? x : -x, e};
}

DoubleDouble SimpleInt::to_double_double() const {
    if (length_ == 0) return {0.0, sign_ ? 0.0 : -0.0};
    double hi = 0.0, lo = 0.0;
    for (uint64_t i = length_; i-- > 0;) {
        // (hi + lo) * 2^64 is exact in each part: scaling by a power of two.
        hi *= two_64;
        lo *= two_64;
        // A word can need 64 bits and a double holds 53, so the word is split into two 32-bit
        // halves that both convert exactly. Any rounding is then left to dd_add.
        const double wh = static_cast<double>(words_[i] >> 32) * 4294967296.0;
        const double wl = static_cast<double>(words_[i] & 0xffffffffu);
        DoubleDouble acc{lo, hi};
        acc = dd_add(acc, DoubleDouble{0.0, wh});
        acc = dd_add(acc, DoubleDouble{0.0, wl});
        hi = acc.hi;
        lo = acc.lo;
    }
    if (!sign_) return {-lo, -hi};
    return {lo, hi};
}

double SimpleInt::to_double() const {
    double acc = 0.0;
    // Works from the top word down with one fused step per word. The result is a rounded
    // approximation, and a value beyond the range of double becomes infinite.
    for (uint64_t i = length_; i-- > 0;) acc = std::fma(acc, two_64, word_to_double(words_[i]));
    return (length_ != 0 && !sign_) ? -acc : acc;
}

void SimpleInt::add_magnitudes(const SimpleInt& a, const SimpleInt& b, uint8_t s) {
    const SimpleInt& l = a.length_ >= b.length_ ? a : b;
    const SimpleInt& r = a.length_ >= b.length_ ? b : a;
    uint64_t buffer[stack_words];
    // When the storage would have to grow for the possible carry word, the sum is formed in the
    // buffer first. Two three-word numbers whose sum has three words thus stay inline.
    const bool on_stack = l.length_ + 1 > room() && l.length_ + 1 <= stack_words;
    if (!on_stack) reserve(l.length_ + 1);
    uint64_t* out = on_stack ? buffer : words_;
    uint64_t c = 0;
    uint64_t i = 0;
    for (; i < r.length_; i++) {
        const u128 t = static_cast<u128>(l.words_[i]) + r.words_[i] + c;
        out[i] = static_cast<uint64_t>(t);
        c = static_cast<uint64_t>(t >> 64);
    }
    for (; i < l.length_; i++) {
        // Past the shorter operand only a carry of 0 or 1 moves on, and it survives only when a
        // word wraps to zero.
        const uint64_t v = l.words_[i] + c;
        c = (c && v == 0) ? 1 : 0;
        out[i] = v;
    }
    out[l.length_] = c;
    if (on_stack) {
        assign_words(buffer, l.length_ + 1, s);
    } else {
        length_ = l.length_ + c;
        sign_ = s;
    }
}

// Computes |a| - |b| with sign s, where a must have at least as many words as b. a may still be
// the smaller number: the final borrow then shows that the words hold the difference modulo 2^(64
// n), and negating them and flipping the sign gives the true value.
void SimpleInt::sub_magnitudes(const SimpleInt& a, const SimpleInt& b, uint8_t s) {
    reserve(a.length_);  // the difference is never longer
    uint64_t borrow = 0;
    uint64_t i = 0;
    for (; i < b.length_; i++) {
        const uint64_t x = a.words_[i], y = b.words_[i];
        const uint64_t d = x - y - borrow;
        borrow = (x < y || (x == y && borrow)) ? 1 : 0;
        words_[i] = d;
    }
    for (; i < a.length_; i++) {
        const uint64_t x = a.words_[i];
        words_[i] = x - borrow;
        borrow = (borrow && x == 0) ? 1 : 0;
    }
    length_ = a.length_;
    sign_ = s;
    if (borrow) {
        negate_words(words_, length_);
        sign_ ^= 1;
    }
    trim();
}

namespace {

// The shared body of add and sub: bsign is b's effective sign flag.
void add_signed(SimpleInt& out, const SimpleInt& a, const SimpleInt& b, uint8_t bsign) {
    if (a.sign_flag() == bsign) {
        out.add_magnitudes(a, b, a.sign_flag());
        return;
    }
    // Only the length and the top word are compared, which is cheap but not decisive. For the
    // words {1, 5} and {2, 5}, lowest first, a counts as larger although it is smaller by 1;
    // sub_magnitudes then meets a borrow and turns the result round.
    const bool a_larger = a.length() > b.length() ||
                          (a.length() == b.length() && a.word(a.length() - 1) >= b.word(b.length() - 1));
    if (a_larger)
        out.sub_magnitudes(a, b, a.sign_flag());
    else
        out.sub_magnitudes(b, a, bsign);
}

}  // namespace

void SimpleInt::add(const SimpleInt& a, const SimpleInt& b) {
    if (b.is_zero()) {
        *this = a;
    } else if (a.is_zero()) {
        *this = b;
    } else {
        add_signed(*this, a, b, b.sign_);
    }
}

void SimpleInt::sub(const SimpleInt& a, const SimpleInt& b) {
    if (b.is_zero()) {
        *this = a;
    } else if (a.is_zero()) {
        *this = b;
        negate();
    } else {
        // Subtraction is addition with b's sign flag flipped, so b itself is not copied or
        // changed.
        add_signed(*this, a, b, b.sign_ ^ 1);
    }
}

void SimpleInt::add(const SimpleInt& b) {
    SimpleInt t;
    // The sum goes into t because writing directly into this object would change an operand while
    // it is still being read.
    t.add(*this, b);
    *this = std::move(t);
}

void SimpleInt::sub(const SimpleInt& b) {
    SimpleInt t;
    t.sub(*this, b);
    *this = std::move(t);
}

void SimpleInt::mul(const SimpleInt& a, const SimpleInt& b) {
    if (a.is_zero() || b.is_zero()) {
        set_zero();
        return;
    }
    const SimpleInt& l = a.length_ >= b.length_ ? a : b;
    const SimpleInt& r = a.length_ >= b.length_ ? b : a;
    const uint8_t s = a.sign_ == b.sign_ ? 1 : 0;
    // Two numbers with non-zero top words have a product of n or n - 1 words, so looking at the
    // single word n - 1 is enough to set the length.
    const uint64_t n = l.length_ + r.length_;
    uint64_t buffer[stack_words];
    const bool on_stack = n > room() && n <= stack_words;
    if (!on_stack) reserve(n);
    uint64_t* out = on_stack ? buffer : words_;
    // l is the longer operand, so a length of 1 here means that both are single words.
    if (l.length_ == 1) {
        const u128 p = static_cast<u128>(l.words_[0]) * r.words_[0];
        out[0] = static_cast<uint64_t>(p);
        out[1] = static_cast<uint64_t>(p >> 64);
    } else {
        basecase_mul<uint64_t>(out, l.words_, l.length_, r.words_, r.length_);
    }
    if (on_stack) {
        assign_words(buffer, n, s);
    } else {
        length_ = out[n - 1] == 0 ? n - 1 : n;
        sign_ = s;
    }
}

void SimpleInt::mul(const SimpleInt& b) {
    SimpleInt t;
    t.mul(*this, b);
    *this = std::move(t);
}

void SimpleInt::mul_uW(const SimpleInt& a, stype w) {
    if (w == 0 || a.is_zero()) {
        set_zero();
        return;
    }
    // w is signed despite the method's name: a negative w flips the sign, and its magnitude does
    // the multiplying.
    const uint8_t s = w < 0 ? a.sign_ ^ 1 : a.sign_;
    if (a.length_ + 1 > room() && a.length_ + 1 <= stack_words) {
        uint64_t buffer[stack_words];
        buffer[a.length_] = mul_words_sub(buffer, a.words_, a.length_, magnitude(w), 0);
        assign_words(buffer, a.length_ + 1, s);
        return;
    }
    reserve(a.length_ + 1);
    const uint64_t c = mul_words_sub(words_, a.words_, a.length_, magnitude(w), 0);
    length_ = a.length_;
    if (c) words_[length_++] = c;
    sign_ = s;
}

void SimpleInt::mul_sW(stype w) {
    if (w == 0) {
        set_zero();
        return;
    }
    if (length_ == 0) return;
    if (w < 0) sign_ ^= 1;
    const uint64_t m = magnitude(w);
    // For w = 1 or -1 the sign change above was all the work, so no extra word is reserved.
    if (m == 1) return;
    if (length_ + 1 > room() && length_ + 1 <= stack_words) {
        uint64_t buffer[stack_words];
        buffer[length_] = mul_words_sub(buffer, words_, length_, m, 0);
        assign_words(buffer, length_ + 1, sign_);
        return;
    }
    reserve(length_ + 1);
    const uint64_t c = mul_words_sub(words_, words_, length_, m, 0);
    if (c) words_[length_++] = c;
}

namespace {

// Adds the word of magnitude m and sign flag ws, for add_sW and sub_sW; the
// words have room for one more.
void add_word(uint64_t m, uint8_t ws, uint64_t* words, uint64_t& length, uint8_t& sign) {
    // A zero may carry either sign flag, so the sign is taken from the new word here instead of
    // being compared.
    if (length == 0) {
        words[0] = m;
        length = 1;
        sign = ws;
        return;
    }
    if (sign == ws) {
        uint64_t i = 0;
        uint64_t c = m;
        while (c && i < length) {
            const uint64_t x = words[i] + c;
            c = x < c ? 1 : 0;
            words[i++] = x;
        }
        if (c) words[length++] = c;
        return;
    }
    // A single smaller word is the one case where the sign changes: 3 plus -10 stores 7 with the
    // negative flag. A value of two or more words exceeds m, so the borrow below ends inside it.
    if (length == 1 && words[0] < m) {
        words[0] = m - words[0];
        sign = ws;
        return;
    }
    uint64_t i = 0;
    uint64_t b = m;
    while (b && i < length) {
        const uint64_t x = words[i];
        words[i++] = x - b;
        b = x < b ? 1 : 0;
    }
    while (length > 0 && words[length - 1] == 0) length--;
}

}  // namespace

namespace {

// Whether adding m to the magnitude carries out of the top word.
bool carries_out(const uint64_t* words, uint64_t length, uint64_t m) {
    // An unsigned sum that wraps is smaller than either addend, so a sum of at least m means no
    // carry. After a carry, the words above must all be full for it to reach the top.
    if (length == 0 || words[0] + m >= m) return false;
    for (uint64_t i = 1; i < length; i++)
        if (words[i] != ~uint64_t{0}) return false;
    return true;
}

}  // namespace

void SimpleInt::add_sW(stype w) {
    if (w == 0) return;
    // Room for another word is made only when a carry will really need it; asking for it each time
    // would push three-word values onto the heap.
    if (sign_ == (w >= 0 ? 1 : 0) && carries_out(words_, length_, magnitude(w))) reserve(length_ + 1);
    add_word(magnitude(w), w >= 0 ? 1 : 0, words_, length_, sign_);
}

void SimpleInt::sub_sW(stype w) {
    if (w == 0) return;
    if (sign_ == (w >= 0 ? 0 : 1) && carries_out(words_, length_, magnitude(w))) reserve(length_ + 1);
    add_word(magnitude(w), w >= 0 ? 0 : 1, words_, length_, sign_);
}

void SimpleInt::shl(uint64_t k) {
    if (length_ == 0 || k == 0) return;
    const uint64_t q = k / 64, r = k % 64;
    // The bits that leave the top word are saved to decide whether one more word is needed. r = 0
    // is handled apart because a shift by 64 - r = 64 is undefined in C++.
    const uint64_t top = r == 0 ? 0 : words_[length_ - 1] >> (64 - r);
    reserve(length_ + q + (top != 0 ? 1 : 0));
    if (r == 0) {
        std::memmove(words_ + q, words_, length_ * sizeof(uint64_t));
        length_ += q;
    } else {
        // Words are moved from the top down, so each source word is read before it is overwritten.
        for (uint64_t i = length_; i-- > 1;) words_[i + q] = (words_[i] << r) | (words_[i - 1] >> (64 - r));
        words_[q] = words_[0] << r;
        length_ += q;
        if (top) words_[length_++] = top;
    }
    std::memset(words_, 0, q * sizeof(uint64_t));
}

// Shifts the magnitude and keeps the sign, so the result rounds towards zero: -5 shifted by 1 is
// -2, not -3. A shift by the full length or more gives zero.
void SimpleInt::shr(uint64_t k) {
    if (k == 0 || length_ == 0) return;
    const uint64_t q = k / 64, r = k % 64;
    if (q >= length_) {
        length_ = 0;
        return;
    }
    const uint64_t n = length_ - q;
    if (r == 0) {
        std::memmove(words_, words_ + q, n * sizeof(uint64_t));
        length_ = n;
    } else {
        for (uint64_t i = 0; i + 1 < n; i++) words_[i] = (words_[i + q] >> r) | (words_[i + q + 1] << (64 - r));
        words_[n - 1] = words_[length_ - 1] >> r;
        length_ = n;
        if (words_[n - 1] == 0) length_--;
    }
}

void SimpleInt::add_shifted_sW(stype w, uint64_t k) {
    if (w == 0) return;
    if (length_ == 0) {
        set_sW(w);
        shl(k);
        return;
    }
    const uint64_t q = k / 64, r = k % 64;
    const uint64_t m = magnitude(w);
    // lo and hi are the two words of m * 2^r, to be added at the word positions q and q + 1.
    const uint64_t lo = m << r;
    const uint64_t hi = r == 0 ? 0 : m >> (64 - r);
    // The length covers both words of the shifted operand and one guard word above the present
    // value, so a carry in the addition has a place to go.
    const uint64_t f = std::max(length_ + 1, q + 2);
    reserve(f);
    std::memset(words_ + length_, 0, (f - length_) * sizeof(uint64_t));
    if (sign_ == (w >= 0 ? 1 : 0)) {
        u128 t = static_cast<u128>(words_[q]) + lo;
        words_[q] = static_cast<uint64_t>(t);
        t = static_cast<u128>(words_[q + 1]) + hi + static_cast<uint64_t>(t >> 64);
        words_[q + 1] = static_cast<uint64_t>(t);
        uint64_t c = static_cast<uint64_t>(t >> 64);
        for (uint64_t i = q + 2; c && i < f; i++) {
            words_[i] += 1;
            c = words_[i] == 0 ? 1 : 0;
        }
    } else {
        // A borrow out of the top word is the guard word above it consumed:
        // the subtrahend was larger.
        uint64_t x = words_[q];
        words_[q] = x - lo;
        uint64_t b = x < lo ? 1 : 0;
        x = words_[q + 1];
        const uint64_t d = x - hi - b;
        b = (x < hi || (x == hi && b)) ? 1 : 0;
        words_[q + 1] = d;
        for (uint64_t i = q + 2; b && i < f; i++) {
            b = words_[i] == 0 ? 1 : 0;
            words_[i] -= 1;
        }
        if (b) {
            // For 5 - 9 the words {5, 0} become 2^128 - 4 with a borrow left over; negating them
            // gives 4, and the sign flips.
            negate_words(words_, f);
            sign_ ^= 1;
        }
    }
    length_ = f;
    trim();
}

// Adds the signed number m * 2^k in place, where m has at least one word and must not lie in this
// object's own storage, since reserve may move that. The shifted words are produced one at a time
// by the lambda, so no shifted copy of m is stored.
void SimpleInt::add_shifted_words(const uint64_t* m, uint64_t mlen, uint8_t msign, uint64_t k) {
    const uint64_t q = k / 64, r = k % 64;
    uint64_t sl = mlen;  // words of m << r
    if (r != 0 && (m[mlen - 1] >> (64 - r)) != 0) sl++;
    const auto shifted = [&](uint64_t i) -> uint64_t {
        if (r == 0) return m[i];
        const uint64_t lo = i < mlen ? m[i] << r : 0;
        const uint64_t hi = i > 0 ? m[i - 1] >> (64 - r) : 0;
        return lo | hi;
    };
    const uint64_t end = q + sl;
    const uint64_t f = std::max(length_, end);
    reserve(f);
    if (f > length_) std::memset(words_ + length_, 0, (f - length_) * sizeof(uint64_t));
    // A zero takes the sign of the operand, which sends it down the addition path below.
    if (length_ == 0) sign_ = msign;
    // length_ is raised before the words are changed, so that the reserve for a final carry copies
    // all f of them.
    length_ = f;
    if (sign_ == msign) {
        uint64_t c = 0;
        for (uint64_t i = q; i < end; i++) {
            const u128 t = static_cast<u128>(words_[i]) + shifted(i - q) + c;
            words_[i] = static_cast<uint64_t>(t);
            c = static_cast<uint64_t>(t >> 64);
        }
        for (uint64_t i = end; c && i < f; i++) {
            words_[i] += 1;
            c = words_[i] == 0 ? 1 : 0;
        }
        if (c) {
            reserve(f + 1);
            words_[length_++] = 1;
        }
    } else {
        uint64_t b = 0;
        for (uint64_t i = q; i < end; i++) {
            const uint64_t x = words_[i], y = shifted(i - q);
            words_[i] = x - y - b;
            b = (x < y || (x == y && b)) ? 1 : 0;
        }
        for (uint64_t i = end; b && i < f; i++) {
            b = words_[i] == 0 ? 1 : 0;
            words_[i] -= 1;
        }
        if (b) {  // the subtrahend was larger
            negate_words(words_, f);
            sign_ ^= 1;
        }
    }
    trim();
}

// Adds the signed product d * w * 2^(64 q) in one pass, without storing the product. divmod passes
// the inverted sign to subtract. w is one word, and d must lie outside this object's storage.
void SimpleInt::add_mul_words(const uint64_t* d, uint64_t dl, uint64_t w, uint8_t msign, uint64_t q) {
    const uint64_t f = std::max(length_, q + dl);
    reserve(f);
    if (f > length_) std::memset(words_ + length_, 0, (f - length_) * sizeof(uint64_t));
    if (length_ == 0) sign_ = msign;
    length_ = f;
    uint64_t* o = words_ + q;
    uint64_t c = 0;
    if (sign_ == msign) {
        for (uint64_t i = 0; i < dl; i++) {
            const u128 t = static_cast<u128>(d[i]) * w + o[i] + c;
            o[i] = static_cast<uint64_t>(t);
            c = static_cast<uint64_t>(t >> 64);
        }
        for (uint64_t i = q + dl; c && i < f; i++) {
            const uint64_t x = words_[i] + c;
            c = x < c ? 1 : 0;
            words_[i] = x;
        }
        if (c) {
            reserve(f + 1);
            words_[length_++] = c;
        }
    } else {
        for (uint64_t i = 0; i < dl; i++) {
            const u128 t = static_cast<u128>(d[i]) * w + c;
            const uint64_t lo = static_cast<uint64_t>(t), x = o[i];
            o[i] = x - lo;
            // The product's high word and the borrow travel together in c, so c can be much larger
            // than 1. This is why the case below must handle more than a plain borrow.
            c = static_cast<uint64_t>(t >> 64) + (x < lo ? 1 : 0);
        }
        for (uint64_t i = q + dl; c && i < f; i++) {
            const uint64_t x = words_[i];
            words_[i] = x - c;
            c = x < c ? 1 : 0;
        }
        if (c) {
            // The words W stand for W - c * 2^(64 f) < 0, whose magnitude is
            // the negation of W plus (c - 1) * 2^(64 f).
            bool all_zero = true;
            for (uint64_t i = 0; i < f && all_zero; i++) all_zero = words_[i] == 0;
            negate_words(words_, f);
            sign_ ^= 1;
            // For the single word 3 minus 4 * 2^63, W stays 3 and c is 2. Negation gives 2^64 - 3
            // and top is 1, so the magnitude is 2^65 - 3. When W is all zero, its negation adds
            // nothing and the full c is needed.
            const uint64_t top = c - 1 + (all_zero ? 1 : 0);
            if (top) {
                reserve(f + 1);
                words_[length_++] = top;
            }
        }
    }
    trim();
}

// Leaves Q and the new R with old R = Q * D + R. One-word operands truncate, so -7 by 2 gives -3
// and -1. Longer ones use quotients rounded to the nearest integer, so the remainder can be of
// either sign; a caller that needs a non-negative digit corrects it. Q must be a different object
// from R and D. A zero D throws before anything is changed.
void SimpleInt::divmod(SimpleInt& Q, SimpleInt& R, const SimpleInt& D) {
    if (D.is_zero()) throw ArithmeticException("SimpleInt::divmod()", "Divide by zero.");
    if (D.length_ > R.length_) {
        Q.set_zero();
        return;
    }
    // D is not longer than R and not zero, so both are one word here. R keeps its own sign, and
    // Q's sign compares the two flags.
    if (R.length_ == 1) {
        const uint64_t r = R.words_[0], d = D.words_[0];
        if (r < d) {
            Q.set_zero();
            return;
        }
        Q.words_[0] = r / d;
        Q.length_ = 1;
        Q.sign_ = R.sign_ == D.sign_ ? 1 : 0;
        R.words_[0] = r % d;
        R.length_ = R.words_[0] != 0 ? 1 : 0;
        return;
    }
    if (D.length_ == 1 && D.words_[0] == 1) {
        // The sign is worked out first because the move resets R's flag.
        const uint8_t s = R.sign_ == D.sign_ ? 1 : 0;
        Q = std::move(R);
        Q.sign_ = s;
        R.set_zero();
        return;
    }
    const TopDouble td = D.top_double();
    // Each round multiplies by this one reciprocal instead of dividing. Its rounding error only
    // makes a partial quotient slightly wrong, and the later rounds correct that from the exact R.
    const double inv = 1.0 / td.x;
    Q.set_zero();
    // D * q of a step; long divisors keep theirs between calls (one per
    // thread) so that steps do not allocate.
    constexpr uint64_t short_words = 16;
    uint64_t short_product[short_words + 1];
    uint64_t* product = short_product;
    if (D.length_ > short_words) {
        // The object serves as raw storage: its length stays 0 and only words_ is used, with one
        // word more than D for the carry.
        thread_local SimpleInt long_product;
        long_product.reserve(D.length_ + 1);
        product = long_product.words_;
    }
    for (;;) {
        const TopDouble tr = R.top_double();
        if (R.is_zero() || tr.exponent < td.exponent) break;
        const uint64_t n = static_cast<uint64_t>(tr.exponent - td.exponent);
        double d = tr.x * inv;
        // e is read from the exponent bits of d, so that 2^(e - 1) <= |d| < 2^e. It decides how
        // far the estimate can be scaled and still fit a signed word.
        const int64_t e = static_cast<int64_t>((std::bit_cast<uint64_t>(d) >> 52) & 0x7ff) - 1022;
        uint64_t s = 0, t = 0;
        if (n == 0) {
            // At equal exponents a ratio below 0.75 ends the loop, while one from 0.75 to 1 is
            // still rounded to 1, which leaves a small remainder of the opposite sign. A multiple
            // of D therefore runs down to exactly zero.
            if (std::fabs(d) < 0.75) break;
        }
        if (n == 0 && e <= 61) {
            s = 0;
            t = 0;
        } else {
            int64_t a;
            if (e <= 61) {
                t = n;
                a = e;
            } else {
                t = n;
                do {
                    t += 64;
                    a = e - static_cast<int64_t>(t - n);
                    d *= 0x1p-64;
                } while (a > 61);
            }
            // Moves as many bits as fit from the shift t into the integer quotient. For 2^100 by
            // 3, d is about 2^98.4 and e is 99, so t = 64 and a = 35; then s = 28 and t = 36, and
            // q is about 2^62.4.
            s = std::min(static_cast<uint64_t>(63 - a), t);
            if (s > 63) {
                // s must stay below 64, so one whole word of scaling is applied to d directly and
                // taken off both counts.
                d *= two_64;
                t -= 64;
                s -= 64;
            }
            t -= s;
        }
        // Adding s to the exponent bias 1023 and shifting it into place builds the double 2^s. The
        // scaled estimate stays below 2^63 in size, so the conversion to stype is in range.
        const stype q = static_cast<stype>(std::nearbyint(d * std::bit_cast<double>((1023 + s) << 52)));
        // R -= (D * q) * 2^t, in place.
        const uint8_t product_sign = q < 0 ? D.sign_ ^ 1 : D.sign_;
        // A whole-word shift can subtract straight from D's words in one pass. Other shifts need
        // the product in the scratch words first, because its words straddle those of R.
        if (t % 64 == 0) {
            R.add_mul_words(D.words_, D.length_, magnitude(q), product_sign ^ 1, t / 64);
        } else {
            product[D.length_] = mul_words_sub(product, D.words_, D.length_, magnitude(q), 0);
            const uint64_t pl = product[D.length_] != 0 ? D.length_ + 1 : D.length_;
            R.add_shifted_words(product, pl, product_sign ^ 1, t);
        }
        // A later q can be negative when an earlier one was too large, so Q is a sum of signed
        // corrections.
        Q.add_shifted_sW(q, t);
    }
}

int SimpleInt::compare(const SimpleInt& a, const SimpleInt& b) {
    // Zero is settled before the flags are looked at, because a zero may carry either flag. For
    // two negative values the order of the magnitudes is reversed at the end.
    if (a.is_zero()) return -b.sign();
    if (b.is_zero()) return a.sign();
    if (a.sign_ != b.sign_) return a.sign_ ? 1 : -1;
    int m = 0;
    if (a.length_ != b.length_) {
        m = a.length_ > b.length_ ? 1 : -1;
    } else {
        for (uint64_t i = a.length_; i-- > 0;) {
            if (a.words_[i] != b.words_[i]) {
                m = a.words_[i] > b.words_[i] ? 1 : -1;
                break;
            }
        }
    }
    return a.sign_ ? m : -m;
}

SimpleInt SimpleInt::sum(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt t;
    t.add(a, b);
    return t;
}

SimpleInt SimpleInt::difference(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt t;
    t.sub(a, b);
    return t;
}

SimpleInt SimpleInt::product(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt t;
    t.mul(a, b);
    return t;
}

SimpleInt SimpleInt::product_uW(const SimpleInt& a, stype w) {
    SimpleInt t;
    t.mul_uW(a, w);
    return t;
}

SimpleInt& SimpleInt::operator/=(const SimpleInt& b) {
    // divmod works on a copy and this object is assigned last, so x /= x works and a zero divisor
    // leaves x unchanged.
    SimpleInt q;
    SimpleInt r(*this);
    divmod(q, r, b);
    *this = std::move(q);
    return *this;
}

SimpleInt& SimpleInt::operator%=(const SimpleInt& b) {
    SimpleInt q;
    SimpleInt r(*this);
    divmod(q, r, b);
    *this = std::move(r);
    return *this;
}

SimpleInt SimpleInt::operator-() const {
    SimpleInt t(*this);
    t.negate();
    return t;
}

SimpleInt operator/(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt t(a);
    t /= b;
    return t;
}

SimpleInt operator%(const SimpleInt& a, const SimpleInt& b) {
    SimpleInt t(a);
    t %= b;
    return t;
}

std::string SimpleInt::to_string() const {
    if (length_ == 0) return "0";
    constexpr uint64_t chunk = 10000000000000000000ULL;
    SimpleInt divisor;
    // The chunk 10^19 is above the largest stype value, so set_sW cannot take it and the word is
    // stored directly.
    divisor.words_[0] = chunk;
    divisor.length_ = 1;
    SimpleInt work(*this);
    work.sign_ = 1;
    std::string chunks;  // 19 digits per chunk, least significant chunk first
    while (!work.is_zero()) {
        SimpleInt q;
        divmod(q, work, divisor);
        uint64_t c;
        if (work.is_zero()) {
            c = 0;
        } else if (!work.is_negative()) {
            c = work.words_[0];
        } else {
            // divmod rounded the quotient up, so the digit chunk is borrowed back from it. For 39
            // * 10^18 it gives 4 with remainder -10^18; c becomes 9 * 10^18 and q goes down to 3.
            c = chunk - work.words_[0];
            q.sub_sW(1);
        }
        char digits[19];
        // All 19 digits are written, zeros included, since a chunk in the middle of the number
        // needs them. The leading zeros of the top chunk are cut off once, after the loop.
        for (int i = 18; i >= 0; i--) {
            digits[i] = static_cast<char>('0' + c % 10);
            c /= 10;
        }
        chunks.insert(0, digits, 19);
        work = std::move(q);
    }
    const size_t first = chunks.find_first_not_of('0');
    std::string out = sign_ ? "" : "-";
    out.append(chunks, first, std::string::npos);
    return out;
}

void SimpleInt::from_string(std::string_view text) {
    // Reading stops at the first character that is not a digit, without an error, so a text with
    // no digits gives zero.
    set_zero();
    size_t i = 0;
    uint8_t s = 1;
    if (i < text.size() && text[i] == '-') {
        s = 0;
        i++;
    }
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
        if (length_ != 0) mul_sW(10);
        add_sW(text[i] - '0');
    }
    // The sign is applied last because add_sW adds positive digits: for "-12" the loop builds 12
    // and only then becomes negative. With the flag set earlier, each digit would be subtracted
    // from the magnitude.
    sign_ = s;
}

void SimpleInt::from_string(const char* text) {
    if (text == nullptr) throw InvalidParametersException("SimpleInt::from_string()", "The text is a null pointer.");
    from_string(std::string_view(text));
}

// The two numbers take turns as dividend, so nothing is swapped, and a smaller first operand only
// costs one step with quotient 0. Remainders can be negative, and so can the result; gcd_magnitude
// is the form with a non-negative one.
SimpleInt gcd(SimpleInt a, SimpleInt b) {
    SimpleInt q;
    while (!b.is_zero()) {
        SimpleInt::divmod(q, a, b);
        if (a.is_zero()) return b;
        SimpleInt::divmod(q, b, a);
    }
    return a;
}

namespace {

using i128 = __int128;

// Cofactors stay below this, so that a row of the cofactor matrix applied to
// a word pair and the running carry fits a signed 128-bit accumulator.
constexpr int64_t cofactor_limit = int64_t{1} << 62;

// (hi * 2^64 + lo) / d for hi < d; r gets the remainder.
uint64_t divide_two_by_one(uint64_t hi, uint64_t lo, uint64_t d, uint64_t& r) {
    uint64_t q;
    // The instruction faults when the quotient needs more than 64 bits, so callers must keep hi
    // below d. It exists only on x86-64.
    __asm__("divq %[d]" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), [d] "rm"(d) : "cc");
    return q;
}

// floor(n / d) for 0 <= n < 2^127 and 0 < d, or at least cofactor_limit
// when the quotient is that large; most quotients are 1 to 3. A 128-bit
// division would cost many times a word division.
u128 small_quotient(u128 n, u128 d) {
    if (n < d) return 0;
    u128 r = n - d;
    if (r < d) return 1;
    r -= d;
    if (r < d) return 2;
    r -= d;
    if (r < d) return 3;
    uint64_t rem;
    if ((d >> 64) == 0) {
        const uint64_t dw = static_cast<uint64_t>(d);
        if ((n >> 64) >= dw) return cofactor_limit;
        return divide_two_by_one(static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n), dw, rem);
    }
    // The top word of d with the bits below it: the estimate from the
    // shifted operands is at most 2 above the quotient.
    const int k = 64 - std::countl_zero(static_cast<uint64_t>(d >> 64));
    const uint64_t dh = static_cast<uint64_t>(d >> k);
    const u128 nh = n >> k;
    if ((nh >> 64) >= dh) return cofactor_limit;
    u128 q = divide_two_by_one(static_cast<uint64_t>(nh >> 64), static_cast<uint64_t>(nh), dh, rem);
    while (q * d > n) q--;
    return q;
}

// The 128 bits of w (n words) from bit s up.
u128 bits_at(const uint64_t* w, uint64_t n, uint64_t s) {
    const uint64_t q = s / 64, r = s % 64;
    // Words past the end read as zero, so a shorter b can be read at the same bit position as a
    // and the two windows stay aligned.
    const auto word = [&](uint64_t i) -> uint64_t { return i < n ? w[i] : 0; };
    u128 v = (static_cast<u128>(word(q + 1)) << 64) | word(q);
    if (r != 0) v = (v >> r) | (static_cast<u128>(word(q + 2)) << (128 - r));
    return v;
}

// The rows (a, b) and (c, d) give the next pair as a x + b y and c x + d y, in terms of the
// operands the run began with.
struct Cofactors {
    int64_t a, b, c, d;
};

// Runs Euclid on the leading parts x >= y (below 2^126) while both quotient
// bounds agree, so that each quotient is that of the full operands; b stays
// 0 when no step was taken.
Cofactors leading_cofactors(i128 x, i128 y) {
    Cofactors m{1, 0, 0, 1};
    for (;;) {
        // The two ratios bound the true quotient in view of the bits cut off below. For x = 100
        // and y = 30 they are 101/30 and 100/31, both 3, so the step counts and the matrix becomes
        // {0, 1, 1, -3}. The next pair, 30 and 10, gives 30/11 = 2 against 31/7 = 4, and the run
        // stops.
        const i128 n1 = x + m.a, d1 = y + m.c, n2 = x + m.b, d2 = y + m.d;
        if (d1 <= 0 || d2 <= 0 || n1 < 0 || n2 < 0) break;
        const u128 q = small_quotient(static_cast<u128>(n1), static_cast<u128>(d1));
        if (q != small_quotient(static_cast<u128>(n2), static_cast<u128>(d2))) break;
        if (q >= static_cast<u128>(cofactor_limit)) break;
        const i128 qs = static_cast<i128>(q);
        const i128 c = m.a - qs * m.c, d = m.b - qs * m.d;
        if (c <= -cofactor_limit || c >= cofactor_limit || d <= -cofactor_limit || d >= cofactor_limit) break;
        m = {m.c, m.d, static_cast<int64_t>(c), static_cast<int64_t>(d)};
        const i128 t = x - qs * y;
        x = y;
        y = t;
    }
    return m;
}

// out = |u x + v y| over n words (y zero-padded to n); out has room for
// n + 1. Returns the length, trimmed.
uint64_t combine(uint64_t* out, int64_t u, const uint64_t* x, int64_t v, const uint64_t* y, uint64_t ny,
                 uint64_t n) {
    i128 acc = 0;
    for (uint64_t i = 0; i < n; i++) {
        acc += static_cast<i128>(u) * static_cast<i128>(x[i]);
        if (i < ny) acc += static_cast<i128>(v) * static_cast<i128>(y[i]);
        out[i] = static_cast<uint64_t>(acc);
        // The shift keeps the sign, so a negative partial sum carries correctly into the next
        // word. If the final sum is negative, the words are negated to give the magnitude.
        acc >>= 64;
    }
    out[n] = static_cast<uint64_t>(static_cast<int64_t>(acc));
    if (acc < 0) negate_words(out, n + 1);
    uint64_t len = n + 1;
    while (len > 0 && out[len - 1] == 0) len--;
    return len;
}

bool less_words(const uint64_t* a, uint64_t na, const uint64_t* b, uint64_t nb) {
    // Comparing lengths first is valid only for trimmed numbers, which combine returns.
    if (na != nb) return na < nb;
    for (uint64_t i = na; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

// u mod v by schoolbook long division, whole-word quotient digits with the
// two-word test on each: u (n words) becomes the remainder, the length
// returned. v has m >= 1 words, a non-zero top one, and m <= n.
uint64_t remainder_words(uint64_t* u, uint64_t n, const uint64_t* v, uint64_t m) {
    if (m == 1) {  // one division per word, the running remainder below v
        uint64_t r = 0;
        for (uint64_t i = n; i-- > 0;) divide_two_by_one(r, u[i], v[0], r);
        u[0] = r;
        return r != 0 ? 1 : 0;
    }
    thread_local std::vector<uint64_t> scratch;
    // The thread's scratch only grows, so repeated calls stop allocating. It holds n + 1 words for
    // the shifted dividend, followed by m words for the shifted divisor.
    if (scratch.size() < n + 1 + m) scratch.resize(n + 1 + m);
    uint64_t* un = scratch.data();
    uint64_t* vn = un + n + 1;
    const unsigned s = static_cast<unsigned>(std::countl_zero(v[m - 1]));
    // Normalised: v's top bit set, so each estimate is at most 2 too large.
    if (s == 0) {
        std::memcpy(vn, v, m * sizeof(uint64_t));
        std::memcpy(un, u, n * sizeof(uint64_t));
        un[n] = 0;
    } else {
        for (uint64_t i = m; i-- > 1;) vn[i] = (v[i] << s) | (v[i - 1] >> (64 - s));
        vn[0] = v[0] << s;
        un[n] = u[n - 1] >> (64 - s);
        for (uint64_t i = n; i-- > 1;) un[i] = (u[i] << s) | (u[i - 1] >> (64 - s));
        un[0] = u[0] << s;
    }
    const uint64_t vt = vn[m - 1], vs = m >= 2 ? vn[m - 2] : 0;
    for (uint64_t j = n - m + 1; j-- > 0;) {
        const uint64_t hi = un[j + m], lo = un[j + m - 1];
        uint64_t qhat;
        u128 rhat;
        if (hi >= vt) {  // hi == vt: the digit is at most 2^64 - 1
            qhat = ~uint64_t{0};
            rhat = static_cast<u128>(lo) + vt;
        } else {
            uint64_t r;
            qhat = divide_two_by_one(hi, lo, vt, r);
            rhat = r;
        }
        if (m >= 2) {
            const uint64_t next = un[j + m - 2];
            // Once rhat reaches 2^64 the test can no longer hold, so the loop ends there and the
            // shift of rhat by 64 bits does not overflow.
            while ((rhat >> 64) == 0 && static_cast<u128>(qhat) * vs > ((rhat << 64) | next)) {
                qhat--;
                rhat += vt;
            }
        }
        // un[j, j + m] -= qhat * vn; one add-back when the digit was 1 too large.
        uint64_t c = 0;
        for (uint64_t i = 0; i < m; i++) {
            const u128 t = static_cast<u128>(vn[i]) * qhat + c;
            const uint64_t tl = static_cast<uint64_t>(t), x = un[j + i];
            un[j + i] = x - tl;
            c = static_cast<uint64_t>(t >> 64) + (x < tl ? 1 : 0);
        }
        const uint64_t x = un[j + m];
        un[j + m] = x - c;
        if (x < c) {
            uint64_t k = 0;
            for (uint64_t i = 0; i < m; i++) {
                const u128 t = static_cast<u128>(un[j + i]) + vn[i] + k;
                un[j + i] = static_cast<uint64_t>(t);
                k = static_cast<uint64_t>(t >> 64);
            }
            un[j + m] += k;
        }
    }
    // The remainder is un[0, m) >> s.
    for (uint64_t i = 0; i < m; i++) u[i] = s == 0 ? un[i] : (un[i] >> s) | (un[i + 1] << (64 - s));
    uint64_t len = m;
    while (len > 0 && u[len - 1] == 0) len--;
    return len;
}

// x mod y for x >= y > 0: most quotients are 1 or 2, and a subtraction is
// much cheaper than a division.
template <typename W>
W remainder_of(W x, W y) {
    // The first subtraction needs x >= y; with a smaller x it would wrap round.
    x -= y;
    if (x < y) return x;
    x -= y;
    return x < y ? x : x % y;
}

u128 two_words(const SimpleInt& v) {
    if (v.length() == 0) return 0;
    const u128 lo = v.word(0);
    return v.length() == 1 ? lo : lo | (static_cast<u128>(v.word(1)) << 64);
}

}  // namespace

SimpleInt gcd_magnitude(SimpleInt a, SimpleInt b) {
    // Signs are dropped and the larger value goes into a. The steps below keep a at least as large
    // as b, which the word routines rely on.
    a.sign_ = 1;
    b.sign_ = 1;
    if (SimpleInt::compare(a, b) < 0) std::swap(a, b);
    // These two hold the results of a combined step and are then swapped with a and b, so the
    // blocks are reused from one round to the next.
    SimpleInt na, nb;
    while (!b.is_zero()) {
        const uint64_t n = a.length_;
        if (n <= 2) {
            u128 x = two_words(a), y = two_words(b);
            while (y != 0) {
                // y is at most x, so once x fits one word both do, and the rest can run on plain
                // 64-bit values.
                if ((x >> 64) == 0) {  // single words divide much faster
                    uint64_t s = static_cast<uint64_t>(x), t = static_cast<uint64_t>(y);
                    while (t != 0) {
                        const uint64_t r = remainder_of(s, t);
                        s = t;
                        t = r;
                    }
                    x = s;
                    break;
                }
                const u128 r = remainder_of(x, y);
                x = y;
                y = r;
            }
            const uint64_t w[2] = {static_cast<uint64_t>(x), static_cast<uint64_t>(x >> 64)};
            a.assign_words(w, 2, 1);
            return a;
        }
        // a has at least three words here, so the shift is positive. The window takes a's top 126
        // bits, which keeps x below 2^126, and b is cut at the same bit so that the ratio is
        // preserved.
        const uint64_t top_bits = 64 * n - static_cast<uint64_t>(std::countl_zero(a.words_[n - 1]));
        const uint64_t shift = top_bits - 126;
        const Cofactors m = leading_cofactors(static_cast<i128>(bits_at(a.words_, n, shift)),
                                              static_cast<i128>(bits_at(b.words_, b.length_, shift)));
        if (m.b != 0) {
            // combine writes n + 1 words, one more than a has, even when the top ones turn out to
            // be zero.
            na.reserve(n + 1);
            nb.reserve(n + 1);
            na.length_ = combine(na.words_, m.a, a.words_, m.b, b.words_, b.length_, n);
            nb.length_ = combine(nb.words_, m.c, a.words_, m.d, b.words_, b.length_, n);
            na.sign_ = nb.sign_ = 1;
            // The matrix has determinant +-1, so the gcd is kept whatever the
            // quotients; only a step that shrinks nothing is refused.
            if (less_words(na.words_, na.length_, a.words_, n) && less_words(nb.words_, nb.length_, a.words_, n)) {
                if (SimpleInt::compare(na, nb) < 0) std::swap(na, nb);
                std::swap(a, na);
                std::swap(b, nb);
                continue;
            }
        }
        // This is the fallback when the leading bits settled no quotient, for example when b is
        // much shorter than a. One full remainder step makes progress, and the swap puts the
        // larger number back into a.
        a.length_ = remainder_words(a.words_, n, b.words_, b.length_);
        std::swap(a, b);
    }
    return a;
}

namespace {

// The inverse of an odd w modulo 2^64: Newton's iteration doubles the
// correct low bits, from the 3 that w itself has (w * w = 1 mod 8).
uint64_t inverse_mod_word(uint64_t w) {
    uint64_t x = w;
    // Five rounds take the 3 correct bits to 6, 12, 24, 48 and then past 64.
    for (int i = 0; i < 5; i++) x *= 2 - w * x;
    return x;
}

// r[0, n) -= d[0, m) * w, m <= n, the borrow carried up to word n and
// dropped there.
void submul_truncated(uint64_t* r, uint64_t n, const uint64_t* d, uint64_t m, uint64_t w) {
    uint64_t c = 0;
    for (uint64_t i = 0; i < m; i++) {
        const u128 t = static_cast<u128>(d[i]) * w + c;
        const uint64_t lo = static_cast<uint64_t>(t), x = r[i];
        r[i] = x - lo;
        c = static_cast<uint64_t>(t >> 64) + (x < lo ? 1 : 0);
    }
    for (uint64_t i = m; c != 0 && i < n; i++) {
        const uint64_t x = r[i];
        r[i] = x - c;
        c = x < c ? 1 : 0;
    }
}

// out[0, n) = w[0, n + 1) >> s, 0 < s < 64 (w[n] may be absent: n_in = n).
void shift_right_words(uint64_t* out, const uint64_t* w, uint64_t n_in, uint64_t n, unsigned s) {
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t hi = i + 1 < n_in ? w[i + 1] << (64 - s) : 0;
        out[i] = (w[i] >> s) | hi;
    }
}

}  // namespace

// Sets Q to A / D for a D that divides A. The words are found from the lowest up by multiplying
// with an inverse modulo 2^64, so no estimates or corrections are needed. No remainder is formed,
// so the caller must know that the division is exact. Both operands are copied to scratch before Q
// is written, so Q may be the same object as A or D.
void SimpleInt::divide_exact(SimpleInt& Q, const SimpleInt& A, const SimpleInt& D) {
    if (D.is_zero()) throw ArithmeticException("SimpleInt::divide_exact()", "Divide by zero.");
    // Whole zero words first, then the bits: A has at least D's low zeros.
    uint64_t z = 0;
    while (D.words_[z] == 0) z++;
    // With D dividing A, a shorter A can only be zero. Returning here also keeps n - m below from
    // wrapping round.
    if (A.length_ < D.length_) {
        Q.set_zero();
        return;
    }
    // The inverse exists only for an odd number, so the common factor of two is shifted out of
    // both. For 24 / 6, s is 1 and the numbers become 12 and 3, with the same quotient 4.
    const unsigned s = static_cast<unsigned>(std::countr_zero(D.words_[z]));
    const uint64_t* a = A.words_ + z;
    const uint64_t* d = D.words_ + z;
    const uint64_t n = A.length_ - z, m = D.length_ - z;
    const uint64_t k = n - m + 1;  // quotient words, the top one maybe 0
    // The low k words of A and D (shifted) are all the quotient depends on.
    std::vector<uint64_t> heap_scratch;
    uint64_t stack_scratch[2 * stack_words];
    uint64_t* r = stack_scratch;
    uint64_t* dv = stack_scratch + stack_words;
    const uint64_t dm = std::min(m, k);
    // The fixed scratch has 32 words for each operand; longer quotients take a heap block holding
    // both parts.
    if (k > stack_words || dm > stack_words) {
        heap_scratch.resize(k + dm);
        r = heap_scratch.data();
        dv = r + k;
    }
    if (s == 0) {
        std::memcpy(r, a, k * sizeof(uint64_t));
        std::memcpy(dv, d, dm * sizeof(uint64_t));
    } else {
        shift_right_words(r, a, n, k, s);
        shift_right_words(dv, d, m, dm, s);
    }
    const uint64_t inv = inverse_mod_word(dv[0]);
    Q.reserve(k);
    for (uint64_t j = 0; j < k; j++) {
        const uint64_t q = r[j] * inv;
        Q.words_[j] = q;
        // The subtraction clears word j and corrects the words above it, so the next digit again
        // depends on a single word. Whatever lies at or above word k cannot reach the quotient and
        // is left out.
        if (q != 0) submul_truncated(r + j, k - j, dv, std::min(dm, k - j), q);
    }
    Q.length_ = k;
    Q.sign_ = A.sign_ == D.sign_ ? 1 : 0;
    Q.trim();
    // A zero quotient gets the positive flag, even when the signs of A and D differ.
    if (Q.length_ == 0) Q.sign_ = 1;
}

}  // namespace kvp::Polynomials
