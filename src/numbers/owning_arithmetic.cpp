// In-place arithmetic of the owning numbers: each operation works in the
// number's own storage when the result fits there, else builds the result in
// a temporary and takes it over at the end (so a failure changes nothing).
#include <bit>
#include <utility>

#include "numbers/basic_int_o.h"
#include "numbers/block_allocator.h"
#include "numbers/compute_context.h"
#include "numbers/number_object.h"
#include "numbers/view_kernels.h"

namespace kvp {

using number_detail::allocator_of;

namespace {

// 31 for 32-bit words and 63 for 64-bit words: the part of a shift count that stays inside one
// word.
template <typename W>
constexpr uint64_t kWordBitMask = sizeof(W) * 8 - 1;

}  // namespace

// ---------------------------------------------------------------- BasicIntO

template <typename W>
BasicIntO<W>& BasicIntO<W>::operator*=(const BasicInt<W>& b) {
    // The test is on the address, not the value: only x *= x takes the squaring path, while an
    // equal number stored elsewhere goes through the general product.
    const bool square = static_cast<const BasicInt<W>*>(this) == &b;
    BasicIntO product;
    // The product of n and m words fills at most n + m words; two more are taken on top of that.
    product.take_block(default_block_allocator(), this->length + b.length + 2);
    if (square) {
        product.BasicInt<W>::set_sqrB(*this);
    } else {
        product.BasicInt<W>::set_mulB(*this, b);
    }
    // Until here *this is only read, so b may be *this, and a failed allocation above leaves the
    // old value in place.
    assign(product);
    return *this;
}

template <typename W>
BasicIntO<W>& BasicIntO<W>::operator+=(const BasicInt<W>& b) {
    // In place when B is shorter and the carry has a free word above.
    if (b.length < this->length && this->length < this->capacity) {
        // b is strictly shorter here, so b can't be *this: x += x has equal lengths and takes the
        // temporary below.
        BasicInt<W>::operator+=(b);
        return *this;
    }
    BasicIntO sum;
    sum.take_block(default_block_allocator(), BasicInt<W>::max_length(*this, b) + 3);
    sum.BasicInt<W>::set_add(*this, b);
    assign(sum);
    return *this;
}

// Left-to-right binary powering: r starts at the base, which accounts for the top set bit, and
// each lower bit squares r and multiplies by the base if it is set. For exponent 13 (binary 1101)
// top is 3 and r runs through base^3, base^6 and base^13.
template <typename W>
BasicIntO<W>::BasicIntO(const WordPower& power) : BasicIntO() {
    // Zero has no top bit: top would come out as -1, the loop would not run and the result would
    // be the base instead of 1.
    if (power.exponent == 0) {
        take_block(default_block_allocator(), 4);
        this->words[0] = 1;
        this->length = 1;
        this->residue = 1;
        return;
    }
    BasicIntO r(power.base);
    // A separate copy, because r changes with each step while the factor must stay the base.
    const BasicIntO b(power.base);
    const int top = 63 - std::countl_zero(power.exponent);
    for (int bit = top - 1; bit >= 0; bit--) {
        // Same object on both sides, so operator*= picks the squaring.
        r *= r;
        if (((power.exponent >> bit) & 1) != 0) r *= b;
    }
    *this = std::move(r);
}

// ---------------------------------------------------------------- BigInt

template <typename W>
void NumberObject<BigInt<W>>::mul_uW(W w) {
    mul_uW(default_context(), w);
}

template <typename W>
void NumberObject<BigInt<W>>::mul_uW(const ComputeContext& context, W w) {
    // An n-word number times one word needs at most n + 1 words, so a single free word is enough
    // to work in place.
    if (this->has_free_word()) {
        BigInt<W>::mul_uW(context, w);
        return;
    }
    NumberObject product;
    product.reset_storage(default_block_allocator(), this->length + 1);
    product.set_mul_uW(context, *this, w);
    *this = std::move(product);
}

template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator<<=(uint64_t k) {
    // Zero stays zero under a shift, so neither case needs room.
    if (this->length == 0 || k == 0) return *this;
    // Old words, plus the whole words of the shift, plus one for bits pushed over the top. With
    // 64-bit words, length 3 and k = 130 this is 3 + 2 + 1 = 6.
    const uint64_t needed = this->length + (k >> view_detail::kWordShift<W>) + 1;
    // offset() counts against the capacity too. An exact fit also moves to new storage, so the
    // in-place shift has at least one word to spare.
    if (this->offset() + needed >= this->capacity) {
        NumberObject copy;
        copy.reset_storage(default_block_allocator(), needed);
        // Only the value is copied here; the shift below then runs on whichever storage *this has
        // by that point.
        copy.BigInt<W>::set_BigInt(default_context(), *this);
        *this = std::move(copy);
    }
    BigInt<W>::operator<<=(k);
    return *this;
}

// ---------------------------------------------------------------- BigFloat

template <typename W>
void NumberObject<BigFloat<W>>::mul_uW(W w) {
    mul_uW(default_context(), w);
}

template <typename W>
void NumberObject<BigFloat<W>>::mul_uW(const ComputeContext& context, W w) {
    if (this->has_free_word()) {
        BigFloat<W>::mul_uW(context, w);
        return;
    }
    // set_mul_uW at precision len keeps every word and asks for len + 2 words
    // of room: a temporary of len + 1 would be one short when it stays
    // inline.
    const uint64_t p = this->length;
    NumberObject product;
    // The room comes from the context's allocator here, whereas the BigInt form takes the default
    // one.
    product.reset_storage(allocator_of(context), p + 2);
    product.BigFloat<W>::set_mul_uW(p, context, *this, w);
    *this = std::move(product);
}

template <typename W>
void NumberObject<BigFloat<W>>::mul_pow2(int64_t k) {
    mul_pow2(default_context(), k);
}

// Splits 2^k into a power of the word base, which goes into the exponent, and a factor below one
// word, which is multiplied in.
template <typename W>
void NumberObject<BigFloat<W>>::mul_pow2(const ComputeContext& context, int64_t k) {
    // Room is made before the exponent changes, so a failed allocation can't leave a half-scaled
    // number. The view's mul_uW at the end makes no room itself and may carry into one more word.
    if (!this->has_free_word()) {
        // Precision length + 1 covers all the present words, so the copy drops none.
        const uint64_t n = this->length + 1;
        NumberObject copy;
        copy.reset_storage(allocator_of(context), n);
        copy.BigFloat<W>::set_BigFloat(n, context, *this);
        *this = std::move(copy);
    }
    if (this->length == 0 || k == 0) return;
    // Whole words move the exponent only (floor for negative k).
    this->exponent += k >> view_detail::kWordShift<W>;
    // The low bits of k match the floor above for negative k as well. With 64-bit words k = -3
    // lowers the exponent by 1 and leaves bits = 61, and 2^-64 * 2^61 = 2^-3.
    const uint64_t bits = static_cast<uint64_t>(k) & kWordBitMask<W>;
    if (bits != 0) BigFloat<W>::mul_uW(context, static_cast<W>(W(1) << bits));
}

// ---------------------------------------------------------------- ExactFloat

template <typename W>
NumberObject<ExactFloat<W>>& NumberObject<ExactFloat<W>>::operator+=(const ExactFloat<W>& b) {
    // One word above the span the two cover for the carry.
    NumberObject sum;
    sum.reset_storage(default_block_allocator(), span(*this, b).length + 1);
    // The sum goes to separate storage, so both operands stay intact while they are read, also
    // when b is *this.
    sum.ExactFloat<W>::set_add(default_context(), *this, b);
    *this = sum;
    return *this;
}

// The bodies live in this source file, so other sources can link only to the members listed here;
// a new member defined above needs its own line.
#define KVP_OWNING_ARITHMETIC_INSTANTIATE(W)                                                       \
    template BasicIntO<W>& BasicIntO<W>::operator*=(const BasicInt<W>&);                          \
    template BasicIntO<W>& BasicIntO<W>::operator+=(const BasicInt<W>&);                          \
    template BasicIntO<W>::BasicIntO(const WordPower&);                                           \
    template void NumberObject<BigInt<W>>::mul_uW(W);                                             \
    template void NumberObject<BigInt<W>>::mul_uW(const ComputeContext&, W);                      \
    template NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator<<=(uint64_t);             \
    template void NumberObject<BigFloat<W>>::mul_uW(W);                                           \
    template void NumberObject<BigFloat<W>>::mul_uW(const ComputeContext&, W);                    \
    template void NumberObject<BigFloat<W>>::mul_pow2(int64_t);                                   \
    template void NumberObject<BigFloat<W>>::mul_pow2(const ComputeContext&, int64_t);            \
    template NumberObject<ExactFloat<W>>& NumberObject<ExactFloat<W>>::operator+=(const ExactFloat<W>&);

KVP_OWNING_ARITHMETIC_INSTANTIATE(uint32_t)
KVP_OWNING_ARITHMETIC_INSTANTIATE(uint64_t)

#undef KVP_OWNING_ARITHMETIC_INSTANTIATE

}  // namespace kvp
