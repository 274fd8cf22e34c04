/*
 * Builds, moves, releases and restores far floats, and runs their signed sums and products. A sum
 * passes from add or sub to signed_sum, which picks uadd or usub; these fix a window of word
 * positions, stream it into a new array, and set the length only afterwards, from the carry and
 * highest non-zero word the stream reports. Products come back as finished arrays that a
 * SwapFloatO takes over. The view's `data` and the owning `storage` must name the same array, so
 * code that replaces one has to replace the other.
 */
#include "swap/swap_float_o.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "checkpoint/checkpoint_manager.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "numbers/number_views.h"
#include "numbers/residue.h"
#include "platform/system/status_nodes.h"
#include "swap/window_stream.h"

namespace kvp {

template <typename W>
SwapFloatO<W>::SwapFloatO() : SwapFloat<W>{nullptr, 0, 0, 0, 0, 0} {}

template <typename W>
SwapFloatO<W>::SwapFloatO(FileAllocator& allocator, W v) : SwapFloatO() {
    storage = allocator.create(sizeof(W));
    this->data = storage.get();
    this->sign = 1;
    this->AL = 1;
    // For v = 0 the word stays unwritten, and L = 0 keeps it from counting as part of the number.
    if (v != 0) {
        storage->store(&v, 0, sizeof(W));
        this->L = 1;
    }
}

template <typename W>
SwapFloatO<W>::SwapFloatO(FileAllocator& allocator, const BigFloat<W>& x) : SwapFloatO() {
    // The spare words give in-place operations room for carries.
    storage = allocator.create((x.length + 4) * sizeof(W));
    if (x.length != 0) storage->store(x.words, 0, x.length * sizeof(W));
    this->data = storage.get();
    this->L = x.length;
    this->exp = x.exponent;
    this->sign = x.sign;
    this->AL = x.length + 4;
}

template <typename W>
SwapFloatO<W>::SwapFloatO(const SwapContext& context, StatusNode* status, const SwapFloat<W>& x, uint64_t p)
    : SwapFloatO() {
    // The delegated constructor has already made this number zero, so an empty x needs no array
    // and its exponent is not taken over.
    if (x.L == 0) return;
    // With x.L = 10 and p = 3, n is 5 and dropped is 5: the copy starts five words above x's
    // lowest, and the exponent rises by 5 so that the kept words hold their place value.
    const uint64_t n = p != 0 ? std::min(x.L, p + 2) : x.L;
    const uint64_t dropped = x.L - n;
    storage = context.far_allocator->create((n + 4) * sizeof(W));
    this->data = storage.get();
    this->AL = n + 4;
    {
        StatusScope scope(status);
        StatusIteration* iteration = scope.push_iteration(ColorString{' ', ""}, n, 0, 'G');
        swap_copy_words<W>(iteration, scan_context(context), FarLocation{storage.get(), 0},
                           FarLocation{x.data, x.T + dropped * sizeof(W)}, n);
    }
    // Set only once the words are in place. Since the constructor delegates, an exception during
    // the copy still runs the destructor, which drops the new array.
    this->L = n;
    this->exp = x.exp + static_cast<int64_t>(dropped);
    this->sign = x.sign;
}

// The base is initialised before `storage`, so holder.get() is read while the holder still owns
// the array; the move then passes on ownership without changing that address.
template <typename W>
SwapFloatO<W>::SwapFloatO(std::unique_ptr<PersistentMemory>& holder, uint64_t allocated, uint64_t length,
                          int64_t exponent)
    : SwapFloat<W>{holder.get(), 0, length, exponent, 0, allocated}, storage(std::move(holder)) {}

template <typename W>
SwapFloatO<W>::SwapFloatO(FarFloatProduct<W>&& product)
    : SwapFloat<W>(product.view), storage(std::move(product.storage)) {}

// The view is copied before the array changes hands, and the copied `data` stays valid because
// only ownership moves. Clearing L and AL makes the source read as an empty number.
template <typename W>
SwapFloatO<W>::SwapFloatO(SwapFloatO&& s) noexcept : SwapFloat<W>(s), storage(std::move(s.storage)) {
    name = std::move(s.name);
    owns_storage = s.owns_storage;
    s.name.clear();
    s.L = 0;
    s.exp = 0;
    s.AL = 0;
    s.sign = 0;
}

template <typename W>
SwapFloatO<W>& SwapFloatO<W>::operator=(SwapFloatO&& s) noexcept {
    if (this == &s) return *this;
    // Must come before the fields are overwritten: it needs this number's own storage and its own
    // owns_storage flag to decide what happens to the old files. The self-assignment test above
    // keeps it from dropping the array about to be moved.
    release_storage();
    static_cast<SwapFloat<W>&>(*this) = static_cast<const SwapFloat<W>&>(s);
    name = std::move(s.name);
    owns_storage = s.owns_storage;
    storage = std::move(s.storage);
    s.name.clear();
    s.L = 0;
    s.exp = 0;
    s.AL = 0;
    s.sign = 0;
    return *this;
}

template <typename W>
SwapFloatO<W>::~SwapFloatO() {
    FarObjectBlock::drop_storage(storage, owns_storage);
}

template <typename W>
void SwapFloatO<W>::release_storage() {
    // A number that does not own its files (a checkpoint's) leaves them.
    FarObjectBlock::drop_storage(storage, owns_storage);
    // exp, sign and `data` keep their old values, so `data` must not be followed after this, and a
    // caller that wants a plain zero clears exp itself, as usub does.
    this->L = 0;
    this->AL = 0;
}

template <typename W>
void SwapFloatO<W>::rename_storage(const std::string& file_name, bool read_only) {
    if (storage) storage->rename(file_name, read_only);
}

template <typename W>
void SwapFloatO<W>::sync_storage() {
    if (storage) storage->sync();
}

// The new object takes the array, name and flag; this one stays behind as an empty number without
// storage.
template <typename W>
std::unique_ptr<Checkpointable> SwapFloatO<W>::release_to_new() {
    return std::make_unique<SwapFloatO>(std::move(*this));
}

template <typename W>
std::string SwapFloatO<W>::describe() const {
    FarObjectBlock block;
    block.name = name;
    // T counts bytes and the block counts words; load_checkpoint converts back with byte_offset.
    block.offset = static_cast<int64_t>(this->T / sizeof(W));
    block.exponent = this->exp;
    block.length = static_cast<int64_t>(this->L);
    block.allocated = static_cast<int64_t>(this->AL);
    block.sign = this->sign != 0;
    std::string text;
    block.describe(text);
    return text;
}

template <typename W>
const char* SwapFloatO<W>::load_checkpoint(const char* cursor, FileAllocator& allocator) {
    FarObjectBlock block;
    // Loading fills `storage`, so `data` can be taken from it only afterwards.
    cursor = block.load(cursor, allocator, sizeof(W), storage);
    name = block.name;
    this->data = storage.get();
    this->T = block.byte_offset(sizeof(W));
    this->L = static_cast<uint64_t>(block.length);
    this->exp = block.exponent;
    this->AL = static_cast<uint64_t>(block.allocated);
    this->sign = block.sign ? 1 : 0;
    return cursor;
}

// Carries one running hash from the top chunk to the bottom one, then multiplies in the exponent's
// factor and applies the sign. A zero number returns before the buffer is checked, so it needs no
// buffer.
template <typename W>
uint64_t SwapFloatO<W>::value_residue(void* buffer, uint64_t bytes) const {
    if (this->L == 0) return 0;
    const uint64_t chunk = bytes / sizeof(W);
    if (chunk == 0) throw BufferTooSmallException("SwapFloatO::value_residue()", bytes, sizeof(W));
    W* words = static_cast<W*>(buffer);
    // Chunks start on multiples of the largest power of two of words that
    // fits the buffer, counted in the far array: a far memory that moves
    // whole blocks then reads no block twice.
    const uint64_t granule = std::bit_floor(chunk) * sizeof(W);
    // Block boundaries can be met with whole words only when T is a multiple of the word size;
    // otherwise full chunks are taken from the top.
    const bool aligned = this->T % sizeof(W) == 0;
    uint64_t h = 0;
    for (uint64_t top = this->L; top > 0;) {
        uint64_t n = std::min(chunk, top);
        if (aligned) {
            const uint64_t end = this->T + top * sizeof(W);
            // With 8-byte words, a 5-word buffer, T = 16 and L = 9, the granule is 32 bytes. The
            // first end is 88 and start 64, giving 3 words; then 64 and 32 give 4; then start 0
            // lies below T and the last 2 are taken. The -1 matters when end is on a boundary:
            // without it start would equal end, n would be 0 and the loop would not advance.
            const uint64_t start = (end - 1) / granule * granule;
            n = start <= this->T ? top : (end - start) / sizeof(W);
        }
        top -= n;
        this->data->load(words, this->T + top * sizeof(W), n * sizeof(W));
        h = hash_words(h, words, n);
    }
    residue_mul(h, word_shift_factor<W>(this->exp));
    h = residue_canonical(h);
    // Sign 0 means negative, so that case returns the negated residue, reduced again to canonical
    // form.
    return this->sign != 0 ? h : residue_canonical(residue_negate(h));
}

namespace {

// The window of uadd and usub: from the lower exponent to the higher top,
// cut to its top p + 1 words when p != 0. Both operands non-zero.
struct SumWindow {
    int64_t bottom;
    uint64_t n;
};

// For tops at 10 and 8, exponents 0 and -5 and p = 4, the bottom rises from -5 to 10 - 4 - 1 = 5,
// leaving n = 5 words. With p = 0 nothing is cut, so operands far apart give a window that spans
// the gap between them. Positions may be negative, hence the signed arithmetic on p.
template <typename W>
SumWindow sum_window(const SwapFloat<W>& a, const SwapFloat<W>& b, uint64_t p) {
    const int64_t top = std::max(a.mag(), b.mag());
    int64_t bottom = std::min(a.exp, b.exp);
    if (p != 0 && bottom < top - static_cast<int64_t>(p) - 1) bottom = top - static_cast<int64_t>(p) - 1;
    return SumWindow{bottom, static_cast<uint64_t>(top - bottom)};
}

// A new number of n words at exponent `bottom` (room for `spare` more), with
// the window [bottom, bottom + n) of a + b or a - b streamed into it; its
// length is left to the caller, which knows what the stream found.
template <typename W>
SwapFloatO<W> streamed_window(const SwapContext& context, StatusNode* status, const char* function,
                              const SwapFloat<W>& a, const SwapFloat<W>& b, int64_t bottom, uint64_t n,
                              uint64_t spare, bool subtract, uint8_t sign, WindowResult& streamed) {
    std::unique_ptr<PersistentMemory> holder = context.far_allocator->create((n + spare) * sizeof(W));
    // The result owns the array before streaming starts, so an exception from the stream drops it.
    SwapFloatO<W> result(holder, n + spare, 0, bottom);
    result.sign = sign;
    streamed = stream_window<W>(context, status, function, a, b, bottom, n, subtract, *result.storage);
    return result;
}

}  // namespace

template <typename W>
SwapFloatO<W> SwapFloatO<W>::uadd(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                  const SwapFloat<W>& b, uint64_t p) {
    const char* function = "SwapFloatO::uadd()";
    // Called for its buffer check alone, before any far array is created.
    window_half_words<W>(context, function);
    const SumWindow window = sum_window(a, b, p);
    WindowResult sum;
    SwapFloatO result = streamed_window(context, status, function, a, b, window.bottom, window.n, 4, false, 1, sum);
    // No stripping is needed when the operands' top words are non-zero: the sum's top word can
    // become zero only by wrapping, and then the carry word is written above it.
    result.L = window.n;
    if (sum.carry != 0) {
        const W one = 1;
        // Word n is the first of the four spare words, so the carry needs no new array.
        result.storage->store(&one, window.n * sizeof(W), sizeof(W));
        result.L++;
    }
    return result;
}

template <typename W>
bool SwapFloatO<W>::usub(const SwapContext& context, StatusNode* status, SwapFloatO& result, const SwapFloat<W>& a,
                         const SwapFloat<W>& b, uint64_t p) {
    const char* function = "SwapFloatO::usub()";
    // Checked before the release below, so a buffer that is too small leaves the caller's result
    // as it was.
    window_half_words<W>(context, function);
    // Frees the old array before the new one is created, which keeps both from taking far memory
    // together. The result must therefore not hold the words of a or b.
    result.release_storage();
    const SumWindow window = sum_window(a, b, p);
    WindowResult sum;
    SwapFloatO difference =
        streamed_window(context, status, function, a, b, window.bottom, window.n, 4, true, 1, sum);
    bool mispredicted = false;
    if (sum.nonzero == 0) {
        difference.exp = 0;
    } else if (sum.carry != 0) {
        difference.release_storage();
        difference.exp = 0;
        mispredicted = true;
    } else {
        // The count reaches up to the highest non-zero word: a 5-word window whose top two words
        // cancel gives L = 3. The exponent stays at the window's bottom, as only top words are
        // dropped.
        difference.L = sum.nonzero;
    }
    result = std::move(difference);
    return mispredicted;
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::rsub(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                  const SwapFloat<W>& b, int64_t top, uint64_t p, uint8_t sign) {
    const char* function = "SwapFloatO::rsub()";
    window_half_words<W>(context, function);
    // With top = 20 and p = 4 the bottom is 15, and the window covers positions 15 to 19.
    const int64_t bottom = top - static_cast<int64_t>(p) - 1;
    // The borrow out of the top is the words at and above it, which cancel.
    WindowResult difference;
    SwapFloatO result = streamed_window(context, status, function, a, b, bottom, p + 1, 4, true, sign, difference);
    // The highest non-zero word is what stripping the top zeros would find.
    result.L = difference.nonzero;
    if (result.L == 0) result.exp = 0;
    return result;
}

// Handles zero operands first, because the window of uadd and usub needs two non-zero ones. Equal
// signs add magnitudes; different signs subtract the smaller from the larger and take the larger
// one's sign.
template <typename W>
SwapFloatO<W> SwapFloatO<W>::signed_sum(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                        const SwapFloat<W>& b, uint64_t p, const char* function) {
    if (a.L == 0 && b.L == 0) return SwapFloatO();
    if (a.L == 0) return SwapFloatO(context, status, b, p);
    if (b.L == 0) return SwapFloatO(context, status, a, p);
    if (a.sign == b.sign) {
        SwapFloatO result = uadd(context, status, a, b, p);
        result.sign = a.sign;
        return result;
    }
    // Magnitudes ordered by their tops and top four words; 0 leaves the
    // order open, and a borrow out of A - B settles it.
    const int order = a.compare(b);
    SwapFloatO result;
    bool a_larger = order >= 0;
    if (a_larger) {
        if (usub(context, status, result, a, b, p)) {
            Console::print_warning(std::string(function) + ": Mispredicted subtraction. Redoing operation...");
            a_larger = false;
        }
    }
    // Reached when compare found B larger or when the first attempt borrowed, so B - A cannot
    // borrow and the return value is not needed.
    if (!a_larger) usub(context, status, result, b, a, p);
    // The signs differ here, so the opposite of A's sign is B's. For A = 3 and B = -5 the
    // magnitude is 2 and the sign 0, giving -2.
    result.sign = a_larger ? a.sign : (a.sign ? 0 : 1);
    return result;
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::add(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                 const SwapFloat<W>& b, uint64_t p) {
    return signed_sum(context, status, a, b, p, "SwapFloatO::add()");
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::sub(const SwapContext& context, StatusNode* status, const SwapFloat<W>& a,
                                 const SwapFloat<W>& b, uint64_t p) {
    // Copies the view, not the words, so the caller's b keeps its sign. When A is zero, signed_sum
    // copies this negated view and returns -B.
    SwapFloat<W> negated = b;
    negated.negate();
    return signed_sum(context, status, a, negated, p, "SwapFloatO::sub()");
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::set_sqr(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                     uint64_t p) {
    return SwapFloatO(far_float_sqr<W>(context, sink, a, p));
}

template <typename W>
SwapFloatO<W> SwapFloatO<W>::set_mul(const SwapContext& context, StatusNode* sink, const SwapFloat<W>& a,
                                     const SwapFloat<W>& b, uint64_t p, bool alternative) {
    return SwapFloatO(far_float_mul<W>(context, sink, a, b, p, alternative));
}

template <typename W>
void SwapFloatO<W>::mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                               uint64_t px, SwapFloatO& y, uint64_t py, const SwapFloat<W>& a,
                               const SwapFloat<W>& b, const SwapFloat<W>& c) {
    // Both products land in locals first: if the driver throws, x and y are unchanged, and since
    // the operands are no longer read at the assignments, x or y may also be an operand.
    FarFloatProduct<W> rx;
    FarFloatProduct<W> ry;
    far_float_mul_driver<W>(context, sink, label, rx, px, ry, py, a, b, c);
    x = SwapFloatO(std::move(rx));
    y = SwapFloatO(std::move(ry));
}

template <typename W>
void SwapFloatO<W>::mul_driver(const SwapContext& context, StatusNode* sink, const char* label, SwapFloatO& x,
                               SwapFloatO& y, const SwapFloat<W>& a, const SwapFloat<W>& b, const SwapFloat<W>& c) {
    // A product has at most as many words as its factors together, so these precisions cut
    // nothing: lengths 3, 5 and 4 for a, b and c give 8 and 9.
    mul_driver(context, sink, label, x, b.L + a.L, y, b.L + c.L, a, b, c);
}

// The returned reference is to an object the frame keeps track of. When resuming, the new object's
// ownership passes to the frame, so the caller must not use the reference beyond the frame's hold
// on it.
SwapFloatO<uint64_t>& checkpoint_swap_float(StackFrame& frame, FileAllocator& allocator,
                                            SwapFloatO<uint64_t>* object, const ObjectFigure& figure) {
    if (object != nullptr) return static_cast<SwapFloatO<uint64_t>&>(frame.process_checkpointable(*object, figure));
    return static_cast<SwapFloatO<uint64_t>&>(
        frame.process_checkpointable(allocator, std::make_unique<SwapFloatO<uint64_t>>(), figure));
}

// The member templates above are defined in this source file, so other sources can link to them
// only for the word types instantiated here.
template class SwapFloatO<uint32_t>;
template class SwapFloatO<uint64_t>;

}  // namespace kvp
