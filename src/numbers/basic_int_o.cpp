/*
 * Gives the exact integer view a heap block that the object owns, so results can grow. Each setter
 * asks for enough room first and then hands the arithmetic to the BasicInt operation on the same
 * words. The block and its allocator travel as a pair through take_block, give_back and the moves,
 * because a block must return to the allocator that gave it. Length, capacity and words describe
 * that block and have to change together with it.
 */
#include "numbers/basic_int_o.h"

#include <limits>
#include <new>
#include <utility>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "numbers/block_allocator.h"
#include "numbers/number_object.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp {

namespace {

template <typename W>
W* take_block_words(BlockAllocator& allocator, uint64_t words) {
    // Without this test the byte count could wrap: 2^61 words of 8 bytes would ask for 0 bytes.
    if (words > std::numeric_limits<uint64_t>::max() / sizeof(W)) throw std::bad_alloc();
    return static_cast<W*>(allocator.allocate(words * sizeof(W), sizeof(W)));
}

}  // namespace

template <typename W>
BasicIntO<W>::BasicIntO() {
    this->words = nullptr;
    this->length = 0;
    this->capacity = 0;
    this->residue = 0;
}

template <typename W>
BasicIntO<W>::BasicIntO(uint64_t v) : BasicIntO() {
    // The delegated default constructor has already finished, so a throw here or below still runs
    // the destructor, which gives back any block taken.
    if (v == 0) throw_unsupported_zero("BasicIntO::BasicIntO()");
    take_block(default_block_allocator(), 4);
    this->words[0] = static_cast<W>(v);
    this->length = 1;
    // With 32-bit words v may need two: 2^32 + 7 is stored as 7, 1 with length 2. A 64-bit word
    // holds v whole.
    if constexpr (sizeof(W) == 4) {
        if ((v >> 32) != 0) {
            this->words[1] = static_cast<W>(v >> 32);
            this->length = 2;
        }
    }
    this->residue = residue_fold(v);
}

template <typename W>
BasicIntO<W>::BasicIntO(const W* words, uint64_t n) : BasicIntO() {
    const uint64_t kept = strip_top_words<W>(W(0), words, n);
    if (kept == 0) throw_unsupported_zero("BasicIntO::BasicIntO()");
    if (n > std::numeric_limits<uint64_t>::max() - 2) throw std::bad_alloc();
    take_block(default_block_allocator(), n + 2);
    copy_bytes(this->words, words, n * sizeof(W));
    // The residue is kept right from the start, so that checks may read it.
    this->set_length(kept);
}

template <typename W>
BasicIntO<W>::BasicIntO(BasicIntO&& s) noexcept : BasicIntO() {
    *this = std::move(s);
}

template <typename W>
BasicIntO<W>& BasicIntO<W>::operator=(BasicIntO&& s) noexcept {
    // A self-move would otherwise free the block and then take over the dangling pointer.
    if (&s == this) return *this;
    give_back();
    this->words = s.words;
    this->length = s.length;
    this->capacity = s.capacity;
    this->residue = s.residue;
    block = s.block;
    allocator = s.allocator;
    // The source must let go of the block, or both destructors would give it back.
    s.block = nullptr;
    s.allocator = nullptr;
    s.words = nullptr;
    s.length = 0;
    s.capacity = 0;
    return *this;
}

template <typename W>
BasicIntO<W>::~BasicIntO() {
    give_back();
}

template <typename W>
void BasicIntO<W>::give_back() noexcept {
    number_detail::give_back_or_exit(allocator, block);
    block = nullptr;
    allocator = nullptr;
    this->words = nullptr;
    this->length = 0;
    this->capacity = 0;
}

template <typename W>
void BasicIntO<W>::take_block(BlockAllocator& from, uint64_t words) {
    // The allocation comes first: if it throws, the old block and value are still in place.
    W* fresh = take_block_words<W>(from, words);
    give_back();
    block = fresh;
    allocator = &from;
    this->words = fresh;
    this->capacity = words;
    this->length = 0;
}

template <typename W>
void BasicIntO<W>::assign(const BasicInt<W>& a) {
    // The fresh block is filled before the old one goes, so A may lie in it
    // and a failure leaves this as it was.
    BlockAllocator& from = default_block_allocator();
    W* fresh = take_block_words<W>(from, a.length + 2);
    BasicInt<W> copy;
    copy.words = fresh;
    copy.capacity = a.length + 2;
    copy.length = 0;
    copy.residue = 0;
    copy.set_BasicInt(a);
    give_back();
    block = fresh;
    allocator = &from;
    this->words = fresh;
    this->capacity = copy.capacity;
    this->length = copy.length;
    this->residue = copy.residue;
}

template <typename W>
void BasicIntO<W>::reset_storage(BlockAllocator& from, uint64_t n) {
    if (n > std::numeric_limits<uint64_t>::max() - 2) throw std::bad_alloc();
    // The old block goes first: the value is discarded anyway.
    give_back();
    // If this allocation throws, the object is left empty, with no block and length 0, unlike in
    // take_block alone.
    take_block(from, n + 2);
}

template <typename W>
void BasicIntO<W>::reset_storage(uint64_t n) {
    reset_storage(default_block_allocator(), n);
}

template <typename W>
void BasicIntO<W>::set_sqrB(const BasicInt<W>& a) {
    // A product needs at most the sum of the operand lengths. The test is on capacity, so a large
    // enough block is reused.
    if (this->capacity < 2 * a.length) reset_storage(2 * a.length);
    // The qualified name selects the view operation; an unqualified call would recurse into this
    // method.
    BasicInt<W>::set_sqrB(a);
}

template <typename W>
void BasicIntO<W>::set_mulB(const BasicInt<W>& a, const BasicInt<W>& b) {
    if (this->capacity < a.length + b.length) reset_storage(a.length + b.length);
    BasicInt<W>::set_mulB(a, b);
}

template <typename W>
void BasicIntO<W>::set_add(const BasicInt<W>& a, const BasicInt<W>& b) {
    const uint64_t n = BasicInt<W>::max_length(a, b);
    if (this->capacity < n + 1) reset_storage(n + 1);
    BasicInt<W>::set_add(a, b);
}

template <typename W>
void BasicIntO<W>::set_sub(const BasicInt<W>& a, const BasicInt<W>& b) {
    const uint64_t n = BasicInt<W>::max_length(a, b);
    if (this->capacity < n + 1) reset_storage(n + 1);
    BasicInt<W>::set_sub(a, b);
}

template <typename W>
BasicIntO<W>& BasicIntO<W>::operator-=(const BasicInt<W>& b) {
    // A shorter B can neither reach zero nor go below it, so the in-place
    // form cannot fail half-way.
    if (b.length < this->length && this->length < this->capacity) {
        BasicInt<W>::operator-=(b);
        return *this;
    }
    // The difference is built apart, so a failure in set_sub leaves this value untouched; only
    // then does assign copy it into a fresh block.
    BasicIntO difference;
    difference.reset_storage(BasicInt<W>::max_length(*this, b) + 1);
    difference.BasicInt<W>::set_sub(*this, b);
    assign(difference);
    return *this;
}

// Long division from the top word down, with the remainder r carried into the next step. With
// 32-bit words, 5, 1 (2^32 + 5) divided by 2 gives top quotient 0 with r = 1, then 4294967301 / 2
// = 2147483650 with remainder 1, and the length drops to 1.
template <typename W>
uint32_t BasicIntO<W>::div(uint32_t w) {
    if (w == 0) throw ArithmeticException("BasicIntO::div()", "Divide by zero.");
    uint64_t r = 0;
    for (uint64_t i = this->length; i-- > 0;) {
        if constexpr (sizeof(W) == 4) {
            const uint64_t current = (r << 32) | this->words[i];
            this->words[i] = static_cast<W>(current / w);
            r = current % w;
        } else {
            // A 64-bit word is divided in two 32-bit halves. As r < w < 2^32, each partial
            // dividend fits 64 bits and each partial quotient fits 32.
            const uint64_t word = this->words[i];
            const uint64_t high = (r << 32) | (word >> 32);
            const uint64_t q_high = high / w;
            r = high % w;
            const uint64_t low = (r << 32) | (word & 0xFFFFFFFFull);
            const uint64_t q_low = low / w;
            r = low % w;
            this->words[i] = (q_high << 32) | q_low;
        }
    }
    // At most one word can become zero, as w is below 2^32 and the old top word was not zero. A
    // one-word value smaller than w ends with length 0.
    if (this->length != 0 && this->words[this->length - 1] == 0) this->length--;
    // The quotient's residue, so that later checks of this number hold.
    this->rehash();
    return static_cast<uint32_t>(r);
}

template class BasicIntO<uint32_t>;
template class BasicIntO<uint64_t>;

}  // namespace kvp
