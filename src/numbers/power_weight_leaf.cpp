/*
 * Computes the four merged values in fixed five-limb integers on the stack, with no allocation and
 * no call to the general products. Each of Q, R and T is built as a Limbs value, shifted by the
 * bit part of 2^z where it has one, and passed to store_limbs, which cuts it into words and sets
 * length, exponent, sign and residue together. P fits one word and is written directly.
 */
#include "numbers/power_weight_leaf.h"

#include <type_traits>

#include "numbers/number_views.h"
#include "numbers/residue.h"

namespace kvp {

namespace {

// A small unsigned value in 64-bit limbs, least significant first; wide
// enough for T shifted by up to 63 bits.
struct Limbs {
    // With b < 2^63 and c at most 126, T stays below 2^191 before the shift and below 2^254 after
    // a shift by 63, so no carry or shifted bit is lost at the top.
    static constexpr int kCount = 5;
    uint64_t v[kCount] = {};

    void add_at(int i, uint64_t x) {
        for (; x != 0 && i < kCount; i++) {
            v[i] += x;
            // An unsigned sum that wrapped is smaller than either addend, so this yields the carry
            // for the next limb; the loop ends once there is none.
            x = v[i] < x ? 1 : 0;
        }
    }
    // Bit 70, for example, adds 2^6 to limb 1.
    void add_pow2(uint64_t bit) { add_at(static_cast<int>(bit / 64), uint64_t(1) << (bit % 64)); }
    void mul(uint64_t m) {
        uint64_t carry = 0;
        for (auto& limb : v) {
            // Can't overflow: (2^64 - 1)^2 + (2^64 - 1) is still below 2^128.
            const unsigned __int128 p = static_cast<unsigned __int128>(limb) * m + carry;
            limb = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
    }
    void shl(unsigned sh) {
        // Without this return the shift by 64 - sh would be by 64, which is undefined.
        if (sh == 0) return;
        // Runs from the top down, because each limb takes bits from the one below before that one
        // is shifted.
        for (int i = kCount - 1; i > 0; i--) v[i] = (v[i] << sh) | (v[i - 1] >> (64 - sh));
        v[0] <<= sh;
    }
    static Limbs of128(unsigned __int128 x) {
        Limbs l;
        l.v[0] = static_cast<uint64_t>(x);
        l.v[1] = static_cast<uint64_t>(x >> 64);
        return l;
    }
};

// Writes the value as words from the buffer start: length up to the top
// non-zero word, exponent e, sign 1, residue of value * B^e.
template <typename W>
void store_limbs(ExactFloat<W>& x, const Limbs& value, int64_t e) {
    constexpr unsigned kPerLimb = 64 / (sizeof(W) * 8);
    W tmp[Limbs::kCount * kPerLimb];
    for (unsigned i = 0; i < Limbs::kCount * kPerLimb; i++) {
        // With 32-bit words each limb gives two, low half first: word 3 is the upper half of v[1].
        tmp[i] = static_cast<W>(value.v[i / kPerLimb] >> ((i % kPerLimb) * sizeof(W) * 8));
    }
    uint64_t length = Limbs::kCount * kPerLimb;
    while (length > 0 && tmp[length - 1] == 0) length--;
    x.words = x.buffer;
    // Only the trimmed words reach the buffer, so it needs room for the value and not for all five
    // limbs.
    for (uint64_t i = 0; i < length; i++) x.words[i] = tmp[i];
    x.length = length;
    x.exponent = e;
    x.sign = 1;
    uint64_t r = hash_words(0, x.words, length);
    // The hash covers the words alone; the factor B^e brings in the exponent, and for e = 0 it is
    // 1.
    if (e != 0) residue_mul(r, word_shift_factor<W>(e));
    x.residue = r;
}

}  // namespace

template <typename W>
void PowerWeight_BSR_End2(uint64_t a, ExactFloat<W>& P, ExactFloat<W>& Q, ExactFloat<W>& R, ExactFloat<W>& T,
                          uint64_t b) {
    static_assert(std::is_same_v<W, uint32_t> || std::is_same_v<W, uint64_t>);
    constexpr uint64_t kBits = sizeof(W) * 8;
    const uint64_t c = 2 * a;
    const uint64_t d = b - 1;
    const uint64_t z = c * d;
    // 2^z = B^e * 2^sh. For 64-bit words, a = 3 and b = 20: c = 6, z = 6 * 19 = 114, so e = 1 and
    // sh = 50.
    const int64_t e = static_cast<int64_t>(z / kBits);
    const unsigned sh = static_cast<unsigned>(z % kBits);

    const uint64_t p = d + b;
    P.words = P.buffer;
    P.words[0] = static_cast<W>(p);
    P.length = 1;
    P.exponent = 0;
    P.sign = 1;
    // p can exceed the 61-bit modulus with 64-bit words, so it is folded first.
    P.residue = residue_fold(p);

    const unsigned __int128 b2 = static_cast<unsigned __int128>(b) * b;
    // The cast comes before the multiplication, since b * d can need up to 126 bits.
    store_limbs<W>(Q, Limbs::of128(static_cast<unsigned __int128>(b) * d), 0);

    Limbs r = Limbs::of128(b2);
    r.add_pow2(c);
    r.shl(sh);
    store_limbs<W>(R, r, e);

    // (b - 1) * (b^2 + b + 1 + 2^(c+1)) + 1 + 2^c = b^3 + (2b - 1) * 2^c
    Limbs t = Limbs::of128(b2);
    t.add_at(0, b);
    t.add_at(0, 1);
    t.add_pow2(c + 1);
    // The factored form needs only one product by a single limb. The terms above must be in before
    // it and the last two added after it. For a = 3, b = 20: 19 * (400 + 20 + 1 + 128) = 10431,
    // plus 1 + 64 gives 10496 = 8000 + 39 * 64.
    t.mul(d);
    t.add_at(0, 1);
    t.add_pow2(c);
    t.shl(sh);
    store_limbs<W>(T, t, e);
}

template void PowerWeight_BSR_End2<uint32_t>(uint64_t, ExactFloat<uint32_t>&, ExactFloat<uint32_t>&,
                                             ExactFloat<uint32_t>&, ExactFloat<uint32_t>&, uint64_t);
template void PowerWeight_BSR_End2<uint64_t>(uint64_t, ExactFloat<uint64_t>&, ExactFloat<uint64_t>&,
                                             ExactFloat<uint64_t>&, ExactFloat<uint64_t>&, uint64_t);

}  // namespace kvp
