// The owning far-memory float: a SwapFloat<W> view, the far array that holds
// its words, and the behaviour of a checkpoint object (name, owns_storage,
// the object block of checkpoint/checkpointable.h). Every SwapFloatO made
// here has `data` = its storage and T = 0; one restored from a checkpoint has
// the T stored there.
//
// Addition and subtraction stream both operands from the bottom word up
// through the context's I/O buffer, one chunk of each per round, and write
// each result chunk back before the round after next; nothing is held in
// memory whole. With a buffer of at least 4 x 1024 words and more than one
// round, the buffer is cut into two sets of (A, B) quarters: the next
// round's reads and the last round's write run in the background (the far
// memory's own workers, or the context's launcher) while a round computes.
// Smaller buffers use two halves, synchronously. The window of uadd and usub
// runs from the lower exponent to the higher top, cut to its top p + 1 words
// when p != 0 (truncation, no rounding); a zero operand gives a copy of the
// other at p (its top p + 2 words). add and sub choose from the signs and
// SwapFloat::compare, whose 0 leaves the order open: the subtraction A - B is
// tried, and a borrow out of its top prints "SwapFloatO::add(): Mispredicted
// subtraction. Redoing operation..." (or sub) once and runs B - A.
//
// Its products are the far-memory products of algorithms/swap_float_products.h,
// over the far transforms of the far-memory tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "algorithms/swap_float_products.h"
#include "checkpoint/checkpointable.h"
#include "checkpoint/object_figure.h"
#include "numbers/number_forward.h"
#include "numbers/swap_float.h"

namespace kvp {

class FileAllocator;
class PersistentMemory;
class StackFrame;
class StatusNode;

template <typename W>
class SwapFloatO final : public Checkpointable, public SwapFloat<W> {
public:
    using Transform = FarFloatTransform<W>;

    std::unique_ptr<PersistentMemory> storage;   // the array `data` points at

    // All zero: no storage, length 0, sign 0, owning.
    SwapFloatO();
    // The word v: storage of one word (also for v = 0, whose L is 0), AL 1,
    // exp 0, sign 1.
    SwapFloatO(FileAllocator& allocator, W v);
    // A copy of x with four spare words: AL = x.length + 4.
    SwapFloatO(FileAllocator& allocator, const BigFloat<W>& x);
    // A copy of x's top min(x.L, p + 2) words (all for p = 0) in storage of
    // those words + 4 from the context's allocator, exponent raised by the
    // words left out; a progress counter on the status node (may be null). A
    // zero x gives no storage and sign 0.
    SwapFloatO(const SwapContext& context, StatusNode* status, const SwapFloat<W>& x, uint64_t p);
    // Takes the array over from `holder` (left null): byte offset 0, sign 0,
    // empty name, owning.
    SwapFloatO(std::unique_ptr<PersistentMemory>& holder, uint64_t allocated, uint64_t length, int64_t exponent);
    // A product's array and view.
    explicit SwapFloatO(FarFloatProduct<W>&& product);
    // The source keeps no storage and has length, exponent, allocated length
    // and sign 0 and an empty name; its far pointer, offset and flag stay,
    // meaning nothing.
    SwapFloatO(SwapFloatO&& s) noexcept;
    // Nothing for self-assignment; otherwise the destination's own storage
    // goes first (its files stay when it does not own them).
    SwapFloatO& operator=(SwapFloatO&& s) noexcept;
    ~SwapFloatO() override;

    // Lets the storage go (its files stay when not owned); L and AL become 0.
    void release_storage();

    // Checkpoints: the object block with T in words; the storage renamed in
    // place, never copied.
    uint64_t checkpoint_bytes() const override { return this->AL * sizeof(W); }
    void rename_storage(const std::string& file_name, bool read_only) override;
    std::string storage_name() const override { return storage ? storage->name() : std::string(); }
    void sync_storage() override;
    std::unique_ptr<Checkpointable> release_to_new() override;
    std::string describe() const override;
    const char* load_checkpoint(const char* cursor, FileAllocator& allocator) override;
    uint32_t word_bytes() const override { return sizeof(W); }
    // Read from the top word down, one buffer at a time.
    uint64_t value_residue(void* buffer, uint64_t bytes) const override;

    // Signed sums to precision p (0: exact), in new storage from the
    // context's allocator.
    static SwapFloatO add(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                          const SwapFloat<W>& b, uint64_t p);
    static SwapFloatO sub(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                          const SwapFloat<W>& b, uint64_t p);
    // |A| + |B| over the window, sign 1; a carry out of the top is one more
    // word. Both operands non-zero. A buffer below two words:
    // BufferTooSmallException ("SwapFloatO::uadd()", bytes, 2W).
    static SwapFloatO uadd(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                           const SwapFloat<W>& b, uint64_t p);
    // result = |A| - |B| over the window, sign 1, zero top words dropped (an
    // exact zero: L = 0, exp 0, storage kept). True when |B| > |A| (a borrow
    // out of the top): the result is then released (no storage, L = AL = 0).
    // The result's earlier storage goes first.
    static bool usub(const SwapContext& context, StatusNode* status, SwapFloatO& result, const SwapFloat<W>& a,
                     const SwapFloat<W>& b, uint64_t p);
    // A - B over the p + 1 words below position `top` (exp = top - p - 1),
    // the borrow out of the top dropped, then zero top words stripped; the
    // sign given. The caller knows the window's difference is non-negative.
    static SwapFloatO rsub(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                           const SwapFloat<W>& b, int64_t top, uint64_t p, uint8_t sign);

    // Far-memory products.
    // A^2 to p + 2 words (p = 0: the full square).
    static SwapFloatO set_sqr(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a, uint64_t p);
    // A * B to p + 2 words (p = 0: the full product); `alternative` picks the
    // algorithm's alternative truncated product.
    static SwapFloatO set_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                              const SwapFloat<W>& b, uint64_t p, bool alternative);
    static SwapFloatO set_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                              const SwapFloat<W>& b, uint64_t p) {
        return set_mul(context, sink, a, b, p, false);
    }
    static SwapFloatO set_mul_alt(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                  const SwapFloat<W>& b, uint64_t p) {
        return set_mul(context, sink, a, b, p, true);
    }
    // X = A * B to pX, Y = B * C to pY, sharing B's forward transform when
    // both products are out-of-core and of nearly the same length. `label`
    // may be null.
    static void mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat<W>& a, const SwapFloat<W>& b,
                           const SwapFloat<W>& c);
    // Full products: pX = len(B) + len(A), pY = len(B) + len(C).
    static void mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                           SwapFloatO& y, const SwapFloat<W>& a, const SwapFloat<W>& b, const SwapFloat<W>& c);

    // Products by one word (swap_word_mul.h).
    // X = X * w in place: exp and sign stay, a carry out of the top is one
    // more word. w = 1 or a zero X: nothing, no capacity check; w = 0: X is
    // zero (L 0, exp 0, sign 1). Without room for one more word:
    // BufferTooSmallException ("SwapFloatO::mul_udw()", AL, L + 1), X
    // unchanged. Halving is exp - 1, then w = 2^(B - 1).
    void mul_udw(const SwapContext& context, StatusNode* node, W w);
    // X = X * 2^k: k's whole words on the exponent, the rest by mul_udw.
    void mp2(const SwapContext& context, StatusNode* node, int64_t k);
    // A * w from A's top min(A.L, p + 2) words, in new storage of those
    // words + 4; A untouched. A zero A or w = 0: zero without storage.
    static SwapFloatO set_mul_uW(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, W w,
                                 uint64_t p);
    // The same for a signed 64-bit factor (with 32-bit words a factor of 2^32
    // or more is the sum of its two halves' products).
    static SwapFloatO set_mul_sL(const SwapContext& context, StatusNode* node, const SwapFloat<W>& a, int64_t f,
                                 uint64_t p);
    // Quotients by one word (swap_word_div.h).
    // x / a to p words: the top min(x.L, p + 2) words of x divided, the
    // quotient extended below them from the remainder to p + 2 words whose
    // top sits at x's top (L = p + 1 when that top word is 0), truncated.
    // A divisor whose magnitude is a power of two needs no division: a = 1
    // copies, a = -1 negates, others shift, and the quotient, exact, may then
    // keep fewer low words. a = 0: ArithmeticException
    // ("SwapFloatO::set_div_sW()", "Divide by zero.").
    static SwapFloatO set_div_sW(const SwapContext& context, StatusNode* node, const SwapFloat<W>& x,
                                 std::make_signed_t<W> a, uint64_t p);

private:
    // add and sub: B's sign as given (sub passes it flipped); `function`
    // names the operation in the misprediction warning.
    static SwapFloatO signed_sum(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                 const SwapFloat<W>& b, uint64_t p, const char* function);
};

// A 64-bit far float of a checkpoint frame: with an object, that checkpoint
// object is kept again (running); without, a new empty one is filled from
// the stored block (resuming), which must fit `figure`. Returns the object
// the frame holds.
SwapFloatO<uint64_t>& checkpoint_swap_float(StackFrame& frame, FileAllocator& allocator,
                                            SwapFloatO<uint64_t>* object, const ObjectFigure& figure);

}  // namespace kvp
