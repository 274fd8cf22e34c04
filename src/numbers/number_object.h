// Owning numbers: a number view together with the storage of its words, four
// inline words for short values and a heap block of n + 2 words for longer
// ones. The object *is* its view (public base), so it can be handed to every
// view operation; the storage fields follow the view's fields.
//
// Every setter makes room in the object's own storage first and then runs the
// view operation of the same name on the object, so lengths, signs,
// exponents, residues and failures are those of the views. The destination of
// a setter must never be one of its sources: making room discards its value.
//
// Objects must not be copied bytewise: the buffer may point into the object.
#pragma once

#include <cstdint>

#include "numbers/number_views.h"

namespace kvp {

class BlockAllocator;
struct ComputeContext;

// The allocator that owning numbers use when none is given (a
// DefaultBlockAllocator that is never destroyed).
BlockAllocator& default_block_allocator();

// A block with the allocator that gave it, handed from one owner to another.
struct OwnedBlock {
    void* block = nullptr;
    BlockAllocator* allocator = nullptr;
};

namespace number_detail {

template <class V> struct ViewWord;
template <typename W> struct ViewWord<BigInt<W>> { using type = W; };
template <typename W> struct ViewWord<BigFloat<W>> { using type = W; };
template <typename W> struct ViewWord<ExactFloat<W>> { using type = W; };

// The context's allocator (the default one when it has none).
BlockAllocator& allocator_of(const ComputeContext& context);
// For destructors and moves: a block that cannot be given back (damaged
// guards) is reported and ends the run with exit code 1.
void give_back_or_exit(BlockAllocator* allocator, void* block) noexcept;

}  // namespace number_detail

// The view V followed by its storage; shared by the three forms.
template <class V>
class NumberStorage : public V {
public:
    using Word = typename number_detail::ViewWord<V>::type;
    static constexpr uint64_t inline_capacity = 4;

    Word* heap_block = nullptr;            // null when the words are inline
    BlockAllocator* heap_allocator = nullptr;  // the giver of the last block taken
    Word inline_words[inline_capacity] = {};

    // Storage for n words, value discarded: n <= 4 the inline words, else a
    // fresh block of n + 2 words (taken anew even when the old one would do).
    // A failure to take the block leaves an empty number with inline storage.
    void reset_storage(BlockAllocator& allocator, uint64_t n);
    void reset_storage(uint64_t n);
    // Back to empty inline storage.
    void clear();

    // A free word above the top word (the in-place operations' room test).
    bool has_free_word() const { return this->offset() + this->length < this->capacity; }
    bool on_heap() const { return heap_block != nullptr; }

    V& view() { return *this; }
    const V& view() const { return *this; }

protected:
    // No storage: capacity 0, no block, no allocator.
    NumberStorage();
    ~NumberStorage();
    // Empty inline storage (no block, no allocator, capacity 4).
    void start_inline();
    // Heap-held sources give a fresh default block of length + 2 words; inline
    // ones an inline copy at the same offset. Self-assignment does nothing.
    void copy_from(const NumberStorage& s);
    // Takes over the source's block (or copies its inline words); the source
    // is left empty with inline storage.
    void move_from(NumberStorage& s) noexcept;
    // The room a setter needs: resets (from `allocator`) only when short.
    void make_room(BlockAllocator& allocator, uint64_t n) {
        if (this->capacity < n) reset_storage(allocator, n);
    }

private:
    void give_back_block();
    void copy_value_fields(const V& s);
};

template <class V> class NumberObject;

// ---------------------------------------------------------------- BigInt

template <typename W>
class NumberObject<BigInt<W>> : public NumberStorage<BigInt<W>> {
public:
    using View = BigInt<W>;

    // No storage; length 0, sign 1.
    NumberObject();
    explicit NumberObject(uint32_t v);
    explicit NumberObject(int32_t v);
    explicit NumberObject(uint64_t v);
    explicit NumberObject(int64_t v);
    // Integer part of A (truncated toward zero).
    explicit NumberObject(const BigFloat<W>& a);
    NumberObject(const ComputeContext& context, const BigFloat<W>& a);

    NumberObject(const NumberObject& s);
    NumberObject(NumberObject&& s) noexcept;
    NumberObject& operator=(const NumberObject& s);
    NumberObject& operator=(NumberObject&& s) noexcept;
    ~NumberObject() = default;

    void set_BigFloat(const BigFloat<W>& a);
    void set_BigFloat(const ComputeContext& context, const BigFloat<W>& a);
    // The n words, zero top words dropped.
    void set_BasicInt(const W* words, uint64_t n);
    void set_BasicInt(const ComputeContext& context, const W* words, uint64_t n);
    void set_BigInt(const BigInt<W>& a);
    void set_sqr(const ComputeContext& context, const BigInt<W>& a);
    void set_mul(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b);

    // Self-contained products: scratch, tables and Parallelizer are found by
    // the call (algorithms/product_workspace.cpp, handed over at start-up,
    // product_hooks.h); `tasks` is the task count.
    void set_sqr(const BigInt<W>& a, uint64_t tasks);
    void set_mul(const BigInt<W>& a, const BigInt<W>& b, uint64_t tasks);
    // this = this * B through a temporary (B may be this object).
    NumberObject& operator*=(const BigInt<W>& b);

    // Signed sums and differences.
    void set_add(const BigInt<W>& a, const BigInt<W>& b);
    void set_add(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b);
    void set_sub(const BigInt<W>& a, const BigInt<W>& b);
    void set_sub(const ComputeContext& context, const BigInt<W>& a, const BigInt<W>& b);
    // Through a temporary; this keeps its value when they fail.
    NumberObject& operator+=(const BigInt<W>& b);
    NumberObject& operator-=(const BigInt<W>& b);

    // this = this * w, in place when a free word is left.
    void mul_uW(W w);
    void mul_uW(const ComputeContext& context, W w);
    // this = this * 2^k.
    NumberObject& operator<<=(uint64_t k);
};

// ---------------------------------------------------------------- BigFloat

template <typename W>
class NumberObject<BigFloat<W>> : public NumberStorage<BigFloat<W>> {
public:
    using View = BigFloat<W>;

    // No storage; length 0, exponent 0, sign 0.
    NumberObject();
    // A zero from a 32-bit argument has sign 1, from a 64-bit one sign 0.
    explicit NumberObject(uint32_t v);
    explicit NumberObject(int32_t v);
    explicit NumberObject(uint64_t v);
    explicit NumberObject(int64_t v);
    // x * W^e, exactly.
    NumberObject(double x, int64_t e);
    // Takes over `owner`'s block (left null); `view` describes words of it.
    NumberObject(const BigFloat<W>& view, OwnedBlock& owner);
    explicit NumberObject(const BasicInt<W>& a);
    NumberObject(const ComputeContext& context, const BasicInt<W>& a);
    explicit NumberObject(const ExactFloat<W>& a);
    NumberObject(const ComputeContext& context, const ExactFloat<W>& a);
    explicit NumberObject(const BigInt<W>& a);
    NumberObject(const ComputeContext& context, const BigInt<W>& a);
    // All words of A.
    explicit NumberObject(const BigFloat<W>& a);
    NumberObject(const ComputeContext& context, const BigFloat<W>& a);

    NumberObject(const NumberObject& s);
    NumberObject(NumberObject&& s) noexcept;
    NumberObject& operator=(const NumberObject& s);
    NumberObject& operator=(NumberObject&& s) noexcept;
    ~NumberObject() = default;

    // Words pointer, length, exponent and sign of f, whose words lie in this
    // object's buffer; the storage stays as it is.
    void set_view(const BigFloat<W>& f);

    // All words of A (default allocator).
    void set_BigFloat(const BigFloat<W>& a);
    // The top min(p + 2, L) words of the product (L its full length).
    void set_sqr(const ComputeContext& context, const BigFloat<W>& a, uint64_t p);
    void set_mul(const ComputeContext& context, const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p);

    // Self-contained products (algorithms/product_workspace.cpp, through
    // product_hooks.h).
    void set_sqr(const BigFloat<W>& a, uint64_t p, uint64_t tasks);
    void set_mul(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p, uint64_t tasks);

    // Words the setters reserve at precision p: min(len(A) + len(B), p) + 2
    // for a product; min(s, p) + 2 for a sum or difference, s the words the
    // operands cover together (the non-zero one's length if one is zero).
    static uint64_t product_room(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p);
    static uint64_t sum_room(const BigFloat<W>& a, const BigFloat<W>& b, uint64_t p);

    void set_add(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b);
    void set_add(uint64_t p, const ComputeContext& context, const BigFloat<W>& a, const BigFloat<W>& b);
    void set_sub(uint64_t p, const BigFloat<W>& a, const BigFloat<W>& b);
    void set_sub(uint64_t p, const ComputeContext& context, const BigFloat<W>& a, const BigFloat<W>& b);

    // this = this * w, all words kept; in place when a free word is left.
    void mul_uW(W w);
    void mul_uW(const ComputeContext& context, W w);
    // this = this * 2^k; whole words only move the exponent.
    void mul_pow2(int64_t k);
    void mul_pow2(const ComputeContext& context, int64_t k);
};

// ---------------------------------------------------------------- ExactFloat

template <typename W>
class NumberObject<ExactFloat<W>> : public NumberStorage<ExactFloat<W>> {
public:
    using View = ExactFloat<W>;

    // No storage.
    NumberObject();
    // Sign 1 (also for zero), residue (v AND M) + (v >> 61).
    explicit NumberObject(uint64_t v);
    // Sign 1, exponent 0.
    explicit NumberObject(const BasicInt<W>& a);
    explicit NumberObject(const ExactFloat<W>& a);

    NumberObject(const NumberObject& s);
    NumberObject(NumberObject&& s) noexcept;
    NumberObject& operator=(const NumberObject& s);
    NumberObject& operator=(NumberObject&& s) noexcept;
    ~NumberObject() = default;

    void set_ExactFloat(const ExactFloat<W>& a);
    void set_sqr(const ComputeContext& context, const ExactFloat<W>& a);
    void set_mul(const ComputeContext& context, const ExactFloat<W>& a, const ExactFloat<W>& b);
    void set_add(const ComputeContext& context, const ExactFloat<W>& a, const ExactFloat<W>& b);
    // A - B for A, B of equal signs with abs(A) > abs(B).
    void set_sub(const ExactFloat<W>& a, const ExactFloat<W>& b);
    void set_sub(const ComputeContext& context, const ExactFloat<W>& a, const ExactFloat<W>& b);

    // Through a temporary; this keeps its value when they fail. += needs
    // equal signs (or a zero operand).
    NumberObject& operator+=(const ExactFloat<W>& b);
    NumberObject& operator-=(const ExactFloat<W>& b);
};

template <typename W> using BigIntO = NumberObject<BigInt<W>>;
template <typename W> using BigFloatO = NumberObject<BigFloat<W>>;
template <typename W> using ExactFloatO = NumberObject<ExactFloat<W>>;

}  // namespace kvp
