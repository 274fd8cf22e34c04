/*
 * Gives number views their own storage: a small inline array for short values and a heap block for
 * longer ones. NumberStorage holds the words, the block and the allocator it came from, and the
 * NumberObject specialisations add constructors and setters for integers, rounded floats and exact
 * floats. A typical setter first works out how many words the result can need, makes that room,
 * then calls the base view's method of the same name to write the value. Copies duplicate the
 * words, while moves hand over the block or copy the inline array, and the source ends as an empty
 * inline number. An object built by a default constructor has no buffer until one of these steps
 * provides it.
 */
#include "numbers/number_object.h"

#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/sizes.h"
#include "numbers/block_allocator.h"
#include "numbers/compute_context.h"
#include "numbers/residue.h"
#include "numbers/word_kernels.h"

namespace kvp {

// The pointer is dereferenced without a test, so the default context must have its allocator set
// before the first number needs a heap block.
BlockAllocator& default_block_allocator() { return *default_context().allocator; }

namespace number_detail {

// A block of `words` words aligned to the word size; a count whose byte size
// does not fit 64 bits fails as an exhausted memory would.
template <typename W>
W* take_words(BlockAllocator& allocator, uint64_t words) {
    // The test divides instead of multiplying, because the product itself could wrap. With 8-byte
    // words, a count of 2^61 would come out as 0 bytes and pass for a tiny request.
    if (words > std::numeric_limits<uint64_t>::max() / sizeof(W)) throw std::bad_alloc();
    return static_cast<W*>(allocator.allocate(words * sizeof(W), sizeof(W)));
}

// Destructors and moves cannot pass a failure on: a damaged block is
// reported as the top-level guard would and ends the run.
void give_back_or_exit(BlockAllocator* allocator, void* block) noexcept {
    // An inline number has no block and may have a null allocator too, so this return must come
    // before the allocator is used.
    if (block == nullptr) return;
    try {
        allocator->deallocate(block);
    } catch (const Exception& failure) {
        failure.print();
        exit_program(1);
    }
}

// A context may leave its allocator null; such a context takes its blocks from the default one.
BlockAllocator& allocator_of(const ComputeContext& context) {
    return context.allocator != nullptr ? *context.allocator : default_block_allocator();
}

}  // namespace number_detail

using number_detail::allocator_of;
using number_detail::give_back_or_exit;
using number_detail::take_words;

namespace {

// The magnitude of a 64-bit value into words, lowest first; returns the
// count (0 for zero).
template <typename W>
uint64_t store_magnitude(W* words, uint64_t v) {
    // Zero is stored as no words at all, so a length of 0 is what marks the value zero.
    if (v == 0) return 0;
    words[0] = static_cast<W>(v);
    if constexpr (sizeof(W) == 4) {
        // The second word is written only when it is not zero, so the top stored word is never
        // zero. With 32-bit words, 0x100000005 becomes the words 5 and 1 with a count of 2, while
        // 5 alone gives a count of 1.
        if ((v >> 32) != 0) {
            words[1] = static_cast<W>(v >> 32);
            return 2;
        }
    }
    return 1;
}

// The number of word positions that a and b cover together, used to size sums and differences.
template <class X, class Y>
uint64_t span_words(const X& a, const Y& b) {
    return span(a, b).length;
}

}  // namespace

// ---------------------------------------------------------------- storage

template <class V>
NumberStorage<V>::NumberStorage() {
    // Not even the inline array is in use yet: words and buffer are null and the capacity is 0.
    // Code that writes words must first call start_inline or reset_storage, or make room in
    // another way.
    this->words = nullptr;
    this->length = 0;
    this->buffer = nullptr;
    this->capacity = 0;
}

// A destructor must not throw, so the block goes back through the helper that ends the run on a
// failure, not through give_back_block.
template <class V>
NumberStorage<V>::~NumberStorage() {
    give_back_or_exit(heap_allocator, heap_block);
}

// Use this only on an object that holds no block. The block pointer is overwritten without being
// given back, so a held block would be lost.
template <class V>
void NumberStorage<V>::start_inline() {
    heap_block = nullptr;
    heap_allocator = nullptr;
    this->buffer = this->words = inline_words;
    this->capacity = inline_capacity;
    this->length = 0;
}

// Without a block this returns at once and leaves an inline value as it is. Callers that need an
// empty number in every case must set the words and length themselves, as clear and reset_storage
// do.
template <class V>
void NumberStorage<V>::give_back_block() {
    Word* block = heap_block;
    if (block == nullptr) return;
    // Consistent before the block goes, even if giving it back fails.
    heap_block = nullptr;
    this->buffer = this->words = inline_words;
    this->capacity = inline_capacity;
    this->length = 0;
    // This call may throw. The block pointer is already null by then, so the destructor will not
    // try to give the same block back again.
    heap_allocator->deallocate(block);
}

// Drops the current value and leaves an empty number with room for at least n words. Sign,
// exponent and residue are not touched, so the caller has to set them along with the new value.
template <class V>
void NumberStorage<V>::reset_storage(BlockAllocator& allocator, uint64_t n) {
    give_back_block();
    this->buffer = inline_words;
    this->capacity = inline_capacity;
    if (n > inline_capacity) {
        // An empty inline number if the block cannot be had.
        this->words = inline_words;
        this->length = 0;
        // Guards the n + 2 below: for n one under the 64-bit maximum the sum would wrap to 0 and
        // the block would be far too small.
        if (n > std::numeric_limits<uint64_t>::max() - 2) throw std::bad_alloc();
        Word* block = take_words<Word>(allocator, n + 2);
        heap_block = block;
        heap_allocator = &allocator;
        this->buffer = block;
        // The capacity includes the two extra words, so a request for 10 words that does not fit
        // inline yields a buffer of 12.
        this->capacity = n + 2;
    }
    this->words = this->buffer;
    this->length = 0;
}

template <class V>
void NumberStorage<V>::reset_storage(uint64_t n) {
    reset_storage(default_block_allocator(), n);
}

// Sets the inline fields itself because give_back_block skips them when there is no block. A
// moved-from object also ends in this state.
template <class V>
void NumberStorage<V>::clear() {
    give_back_block();
    this->buffer = this->words = inline_words;
    this->capacity = inline_capacity;
    this->length = 0;
    // An integer zero carries sign 1, as in the default constructor. The other kinds keep their
    // old sign and exponent, and the length of 0 alone marks them empty.
    if constexpr (std::is_same_v<V, BigInt<Word>>) this->sign = 1;
}

// Copies what describes the value but not where its words lie; the caller sets the pointers and
// capacity. The requires tests are settled at compile time, so a view type without an exponent or
// a residue simply leaves that line out.
template <class V>
void NumberStorage<V>::copy_value_fields(const V& s) {
    this->length = s.length;
    this->sign = s.sign;
    if constexpr (requires { s.exponent; }) this->exponent = s.exponent;
    if constexpr (requires { s.residue; }) this->residue = s.residue;
}

// Makes an independent copy. A source on the heap gets a new block from the default allocator,
// whichever allocator the source used, and an inline source is copied without any allocation.
template <class V>
void NumberStorage<V>::copy_from(const NumberStorage& s) {
    // Copying onto itself has to stop here, since giving back the old block would destroy the very
    // words to be read.
    if (&s == this) return;
    if (s.heap_block != nullptr) {
        // The new block is taken first: a failure leaves this as it was.
        BlockAllocator& allocator = default_block_allocator();
        Word* block = take_words<Word>(allocator, s.length + 2);
        // Copies just the words in use and puts them at the start of the new block. A source of 10
        // words in a block of 40 becomes a copy with a capacity of 12.
        copy_bytes(block, s.words, s.length * sizeof(Word));
        try {
            give_back_block();
        } catch (...) {
            // The new block belongs to no object yet, so it has to be returned here or it would be
            // lost. This object is by then an empty inline number.
            allocator.deallocate(block);
            throw;
        }
        copy_value_fields(s);
        heap_block = block;
        heap_allocator = &allocator;
        this->buffer = this->words = block;
        this->capacity = s.length + 2;
        return;
    }
    give_back_block();
    copy_value_fields(s);
    this->buffer = inline_words;
    this->capacity = inline_capacity;
    // A source without storage yet has no offset to keep.
    const uint64_t offset = s.buffer == s.inline_words ? s.offset() : 0;
    // Words may start past the beginning of the inline array. The same offset is kept here because
    // the loop below copies the whole array position by position, not just the words in use.
    this->words = inline_words + offset;
    for (uint64_t i = 0; i < inline_capacity; i++) inline_words[i] = s.inline_words[i];
}

// Takes over the source's value without allocating, so it can be noexcept. Any block held here is
// given back first, and a failure in that ends the run instead of throwing.
template <class V>
void NumberStorage<V>::move_from(NumberStorage& s) noexcept {
    if (&s == this) return;
    give_back_or_exit(heap_allocator, heap_block);
    heap_block = nullptr;
    copy_value_fields(s);
    this->capacity = s.capacity;
    if (s.heap_block != nullptr) {
        heap_block = s.heap_block;
        // The allocator travels with the block, since the block must later be returned to the
        // allocator that issued it.
        heap_allocator = s.heap_allocator;
        this->buffer = s.buffer;
        this->words = s.words;
        // Must happen before the clear at the end, which would otherwise give back the block that
        // now belongs to this object.
        s.heap_block = nullptr;
        s.heap_allocator = nullptr;
    } else {
        this->buffer = inline_words;
        const uint64_t offset = s.buffer == s.inline_words ? s.offset() : 0;
        this->words = inline_words + offset;
        // Inline words live inside the source object, so they cannot be handed over by pointer and
        // are copied instead.
        for (uint64_t i = 0; i < inline_capacity; i++) inline_words[i] = s.inline_words[i];
    }
    s.clear();
}

// ---------------------------------------------------------------- BigInt

template <typename W>
NumberObject<BigInt<W>>::NumberObject() {
    this->sign = 1;
}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(uint32_t v) : NumberObject(static_cast<uint64_t>(v)) {}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(int32_t v) : NumberObject(static_cast<int64_t>(v)) {}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(uint64_t v) {
    this->start_inline();
    this->length = store_magnitude<W>(this->words, v);
    this->sign = 1;
}

// Stores the magnitude through the unsigned constructor and then marks negatives with sign 0. For
// -7 the words hold 7 and the sign is 0; for 7 and for 0 the sign stays 1.
template <typename W>
NumberObject<BigInt<W>>::NumberObject(int64_t v) : NumberObject(magnitude_of(v)) {
    if (v < 0) this->sign = 0;
}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(const BigFloat<W>& a) : NumberObject(default_context(), a) {}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(const ComputeContext& context, const BigFloat<W>& a) : NumberObject() {
    // An empty float is not asked for its magnitude. The result serves as a word count and may be
    // zero or negative, in which case no room is requested; cast directly, -1 would become 2^64 -
    // 1 and the request would throw.
    const int64_t top = a.length == 0 ? 0 : a.magnitude();
    this->reset_storage(allocator_of(context), top > 0 ? static_cast<uint64_t>(top) : 0);
    BigInt<W>::set_BigFloat(a);
}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(const NumberObject& s) : NumberObject() {
    this->copy_from(s);
}

template <typename W>
NumberObject<BigInt<W>>::NumberObject(NumberObject&& s) noexcept : NumberObject() {
    this->move_from(s);
}

template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator=(const NumberObject& s) {
    this->copy_from(s);
    return *this;
}

template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator=(NumberObject&& s) noexcept {
    this->move_from(s);
    return *this;
}

template <typename W>
void NumberObject<BigInt<W>>::set_BigFloat(const BigFloat<W>& a) {
    set_BigFloat(default_context(), a);
}

template <typename W>
void NumberObject<BigInt<W>>::set_BigFloat(const ComputeContext& context, const BigFloat<W>& a) {
    const int64_t top = a.length == 0 ? 0 : a.magnitude();
    if (top > 0) this->make_room(allocator_of(context), static_cast<uint64_t>(top));
    // The base class name is needed here. A plain set_BigFloat(a) would pick this class's
    // one-argument overload, which calls back into this method without end.
    BigInt<W>::set_BigFloat(a);
}

template <typename W>
void NumberObject<BigInt<W>>::set_BasicInt(const W* words, uint64_t n) {
    set_BasicInt(default_context(), words, n);
}

template <typename W>
void NumberObject<BigInt<W>>::set_BasicInt(const ComputeContext& context, const W* words, uint64_t n) {
    this->make_room(allocator_of(context), n);
    BigInt<W>::set_BasicInt(context, words, n);
}

template <typename W>
void NumberObject<BigInt<W>>::set_BigInt(const BigInt<W>& a) {
    this->make_room(default_block_allocator(), a.length);
    BigInt<W>::set_BigInt(default_context(), a);
}

template <typename W>
void NumberObject<BigInt<W>>::set_sqr(const ComputeContext& context, const BigInt<W>& a) {
    // The square of an n-word number fits in 2n words, so the room is known before the product is
    // computed.
    this->make_room(allocator_of(context), 2 * a.length);
    BigInt<W>::set_sqr(context, a);
}

template <typename W>
void NumberObject<BigInt<W>>::set_mul(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b) {
    this->make_room(allocator_of(context), a.length + b.length);
    BigInt<W>::set_mul(context, a, b);
}

template <typename W>
void NumberObject<BigInt<W>>::set_add(const BigInt<W>& a, const BigInt<W>& b) {
    set_add(default_context(), a, b);
}

template <typename W>
void NumberObject<BigInt<W>>::set_add(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b) {
    // One word above the longer operand takes the carry: adding 1 to a single word with all bits
    // set gives two words.
    this->make_room(allocator_of(context), BigInt<W>::max_length(a, b) + 1);
    BigInt<W>::set_add_signed(a, b);
}

template <typename W>
void NumberObject<BigInt<W>>::set_sub(const BigInt<W>& a, const BigInt<W>& b) {
    set_sub(default_context(), a, b);
}

template <typename W>
void NumberObject<BigInt<W>>::set_sub(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b) {
    // A difference can also grow by one word, because subtracting a negative number adds the
    // magnitudes, as in 5 - (-3) = 8.
    this->make_room(allocator_of(context), BigInt<W>::max_length(a, b) + 1);
    BigInt<W>::set_sub_signed(a, b);
}

// The sum is built in a separate object, so the words of this number stay readable until it is
// complete. That also makes x += x work. The move then hands the result over without a second
// allocation.
template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator+=(const BigInt<W>& b) {
    NumberObject sum;
    sum.reset_storage(allocator_of(default_context()), BigInt<W>::max_length(*this, b) + 1);
    sum.set_add_signed(*this, b);
    *this = std::move(sum);
    return *this;
}

// Works like the addition above: the result is formed apart from both operands and moved in at the
// end, so b may be this same number.
template <typename W>
NumberObject<BigInt<W>>& NumberObject<BigInt<W>>::operator-=(const BigInt<W>& b) {
    NumberObject difference;
    difference.reset_storage(allocator_of(default_context()), BigInt<W>::max_length(*this, b) + 1);
    difference.set_sub_signed(*this, b);
    *this = std::move(difference);
    return *this;
}

// ---------------------------------------------------------------- BigFloat

template <typename W>
NumberObject<BigFloat<W>>::NumberObject() {
    this->exponent = 0;
    this->sign = 0;
}

// A zero from a 32-bit value ends with sign 1, whereas the 64-bit constructor it passes through
// gives zero the sign 0.
template <typename W>
NumberObject<BigFloat<W>>::NumberObject(uint32_t v) : NumberObject(static_cast<uint64_t>(v)) {
    if (v == 0) this->sign = 1;
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(int32_t v) : NumberObject(static_cast<int64_t>(v)) {
    if (v == 0) this->sign = 1;
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(uint64_t v) {
    this->start_inline();
    this->length = store_magnitude<W>(this->words, v);
    this->exponent = 0;
    this->sign = v == 0 ? 0 : 1;
}

// As with integers, sign 0 marks a negative value. A zero arrives from the unsigned constructor
// with sign 0 already and is left so.
template <typename W>
NumberObject<BigFloat<W>>::NumberObject(int64_t v) : NumberObject(magnitude_of(v)) {
    if (v < 0) this->sign = 0;
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(double x, int64_t e) : NumberObject() {
    // The default constructor leaves words null, so the inline array is put in place before the
    // double is converted into it.
    this->start_inline();
    BigFloat<W>::set_double(e, x);
}

// Adopts a value that was computed in a block held by someone else. No words are copied: the view
// says where they lie in the buffer, and the owner's block and allocator pass to this object.
template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const BigFloat<W>& view, OwnedBlock& owner) : NumberObject() {
    this->words = view.words;
    this->length = view.length;
    this->exponent = view.exponent;
    this->sign = view.sign;
    this->buffer = view.buffer;
    this->capacity = view.capacity;
    this->heap_block = static_cast<W*>(owner.block);
    this->heap_allocator = owner.allocator;
    // The owner lets go of the block here, so it is given back once, by this object.
    owner.block = nullptr;
    owner.allocator = nullptr;
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const BasicInt<W>& a) : NumberObject(default_context(), a) {}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const ComputeContext& context, const BasicInt<W>& a) : NumberObject() {
    this->reset_storage(allocator_of(context), a.length);
    BigFloat<W>::set_BasicInt(a);
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const ExactFloat<W>& a) : NumberObject(default_context(), a) {}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const ComputeContext& context, const ExactFloat<W>& a) : NumberObject() {
    this->reset_storage(allocator_of(context), a.length);
    BigFloat<W>::set_ExactFloat(context, a);
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const BigInt<W>& a) : NumberObject(default_context(), a) {}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const ComputeContext& context, const BigInt<W>& a) : NumberObject() {
    this->reset_storage(allocator_of(context), a.length);
    BigFloat<W>::set_BigInt(context, a);
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const BigFloat<W>& a) : NumberObject(default_context(), a) {}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const ComputeContext& context, const BigFloat<W>& a) : NumberObject() {
    this->reset_storage(allocator_of(context), a.length);
    // The source's own length is passed as the precision, so the copy is not asked to drop words.
    BigFloat<W>::set_BigFloat(a.length, context, a);
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(const NumberObject& s) : NumberObject() {
    this->copy_from(s);
}

template <typename W>
NumberObject<BigFloat<W>>::NumberObject(NumberObject&& s) noexcept : NumberObject() {
    this->move_from(s);
}

template <typename W>
NumberObject<BigFloat<W>>& NumberObject<BigFloat<W>>::operator=(const NumberObject& s) {
    this->copy_from(s);
    return *this;
}

template <typename W>
NumberObject<BigFloat<W>>& NumberObject<BigFloat<W>>::operator=(NumberObject&& s) noexcept {
    this->move_from(s);
    return *this;
}

// Borrows the words of f without copying them, so they must stay alive and unchanged while this
// object reads them. Buffer, capacity and any block held here stay as they were, and that block is
// still given back later.
template <typename W>
void NumberObject<BigFloat<W>>::set_view(const BigFloat<W>& f) {
    this->words = f.words;
    this->length = f.length;
    this->exponent = f.exponent;
    this->sign = f.sign;
}

template <typename W>
void NumberObject<BigFloat<W>>::set_BigFloat(const BigFloat<W>& a) {
    this->make_room(default_block_allocator(), a.length);
    BigFloat<W>::set_BigFloat(a.length, default_context(), a);
}

// Words to reserve for a product at precision p: the full length or p, whichever is smaller, plus
// two. Lengths 5 and 7 with p = 8 give 10 words; with p = 20 they give 14.
template <typename W>
uint64_t NumberObject<BigFloat<W>>::product_room(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p) {
    const uint64_t full = a.length + b.length;
    return (full < p ? full : p) + 2;
}

template <typename W>
uint64_t NumberObject<BigFloat<W>>::sum_room(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p) {
    uint64_t s;
    if (a.length == 0 || b.length == 0) {
        // With one operand empty, the sum of the lengths is just the length of the other, and no
        // span is taken of a number without words.
        s = a.length + b.length;
    } else {
        s = span_words(a, b);
    }
    // The precision caps the span, as it caps the length of a product: a span of 9 words with p =
    // 4 reserves 6.
    return (s < p ? s : p) + 2;
}

template <typename W>
void NumberObject<BigFloat<W>>::set_sqr(const ComputeContext& context, const BigFloat<W>& a, uint64_t p) {
    this->make_room(allocator_of(context), product_room(a, a, p));
    BigFloat<W>::set_sqr(p, context, a);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_mul(const ComputeContext& context, const BigFloat<W>& a, const BigFloat<W>& b,
                                        uint64_t p) {
    this->make_room(allocator_of(context), product_room(a, b, p));
    BigFloat<W>::set_mul(p, context, a, b);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_add(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b) {
    set_add(p, default_context(), a, b);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_add(uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                                        const BigFloat<W>& b) {
    // The room is worked out from the operands before the base method runs, which then rounds to
    // the same p.
    this->make_room(allocator_of(context), sum_room(a, b, p));
    BigFloat<W>::set_add(p, context, a, b);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_sub(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b) {
    set_sub(p, default_context(), a, b);
}

template <typename W>
void NumberObject<BigFloat<W>>::set_sub(uint64_t p, const ComputeContext& context, const BigFloat<W>& a,
                                        const BigFloat<W>& b) {
    this->make_room(allocator_of(context), sum_room(a, b, p));
    BigFloat<W>::set_sub(p, context, a, b);
}

// ---------------------------------------------------------------- ExactFloat

template <typename W>
NumberObject<ExactFloat<W>>::NumberObject() {
    this->exponent = 0;
    this->sign = 1;
    this->residue = 0;
}

template <typename W>
NumberObject<ExactFloat<W>>::NumberObject(uint64_t v) : NumberObject() {
    this->start_inline();
    this->length = store_magnitude<W>(this->words, v);
    this->exponent = 0;
    this->sign = 1;
    // The residue is taken from the whole 64-bit value, not from single words, so it is the same
    // for both word sizes.
    this->residue = residue_fold(v);
}

template <typename W>
NumberObject<ExactFloat<W>>::NumberObject(const BasicInt<W>& a) : NumberObject() {
    this->reset_storage(default_block_allocator(), a.length);
    ExactFloat<W>::set_BasicInt(a, 1);
}

// Takes a plain view, reserves its length and lets the base method copy the value. A source that
// is itself a NumberObject goes to the copy constructor below, which copies through the storage
// layer.
template <typename W>
NumberObject<ExactFloat<W>>::NumberObject(const ExactFloat<W>& a) : NumberObject() {
    this->reset_storage(default_block_allocator(), a.length);
    ExactFloat<W>::set_ExactFloat(a);
}

template <typename W>
NumberObject<ExactFloat<W>>::NumberObject(const NumberObject& s) : NumberObject() {
    this->copy_from(s);
}

template <typename W>
NumberObject<ExactFloat<W>>::NumberObject(NumberObject&& s) noexcept : NumberObject() {
    this->move_from(s);
}

template <typename W>
NumberObject<ExactFloat<W>>& NumberObject<ExactFloat<W>>::operator=(const NumberObject& s) {
    this->copy_from(s);
    return *this;
}

template <typename W>
NumberObject<ExactFloat<W>>& NumberObject<ExactFloat<W>>::operator=(NumberObject&& s) noexcept {
    this->move_from(s);
    return *this;
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_ExactFloat(const ExactFloat<W>& a) {
    this->make_room(default_block_allocator(), a.length);
    ExactFloat<W>::set_ExactFloat(a);
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_sqr(const ComputeContext& context, const ExactFloat<W>& a) {
    // There is no precision to cap the result, so the full double length is reserved. The block
    // comes from the default allocator; the context goes on to the arithmetic alone.
    this->make_room(default_block_allocator(), 2 * a.length);
    ExactFloat<W>::set_sqr(context, a);
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_mul(const ComputeContext& context, const ExactFloat<W>& a,
                                          const ExactFloat<W>& b) {
    // As with squares, the whole product is kept, so the room is the sum of both lengths: 3 and 4
    // words need up to 7.
    this->make_room(default_block_allocator(), a.length + b.length);
    ExactFloat<W>::set_mul(context, a, b);
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_add(const ComputeContext& context, const ExactFloat<W>& a,
                                          const ExactFloat<W>& b) {
    // One word above the span for the carry.
    this->make_room(default_block_allocator(), span_words(a, b) + 1);
    ExactFloat<W>::set_add(context, a, b);
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_sub(const ExactFloat<W>& a, const ExactFloat<W>& b) {
    set_sub(default_context(), a, b);
}

template <typename W>
void NumberObject<ExactFloat<W>>::set_sub(const ComputeContext& context, const ExactFloat<W>& a,
                                          const ExactFloat<W>& b) {
    // The extra word is needed here as well, since operands of opposite sign have their magnitudes
    // added.
    this->make_room(default_block_allocator(), span_words(a, b) + 1);
    ExactFloat<W>::set_sub(context, a, b);
}

template <typename W>
NumberObject<ExactFloat<W>>& NumberObject<ExactFloat<W>>::operator-=(const ExactFloat<W>& b) {
    NumberObject difference;
    difference.reset_storage(default_block_allocator(), span_words(*this, b) + 1);
    // Calls the base method directly because the room was reserved on the line above. The result
    // is kept apart from *this, whose words are still being read.
    difference.ExactFloat<W>::set_sub(default_context(), *this, b);
    *this = difference;
    return *this;
}

// The member bodies are in this source file, so other files can link only against the combinations
// listed here. A further word size needs its own lines, both for the storage and for the number
// objects below.
template class NumberStorage<BigInt<uint32_t>>;
template class NumberStorage<BigInt<uint64_t>>;
template class NumberStorage<BigFloat<uint32_t>>;
template class NumberStorage<BigFloat<uint64_t>>;
template class NumberStorage<ExactFloat<uint32_t>>;
template class NumberStorage<ExactFloat<uint64_t>>;

// Members defined in this file; the others are instantiated where they are
// defined.
template class NumberObject<BigInt<uint32_t>>;
template class NumberObject<BigInt<uint64_t>>;
template class NumberObject<BigFloat<uint32_t>>;
template class NumberObject<BigFloat<uint64_t>>;
template class NumberObject<ExactFloat<uint32_t>>;
template class NumberObject<ExactFloat<uint64_t>>;

}  // namespace kvp
