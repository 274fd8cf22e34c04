// FarMemory's default operations against a byte-array model, its bounds
// checks, the names of PersistentMemory, and the tests' in-memory far memory.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"
#include "farmemory/in_memory_far.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;
using Bytes = std::vector<unsigned char>;
using u128 = unsigned __int128;

// ---------------------------------------------------------------------------
// The model: a plain byte array, and each operation byte by byte.

struct Raised {
    // The default value means the call fits. Otherwise the other four fields hold what the
    // exception must carry, and check_call compares them with its function, object_size,
    // access_offset and access_length.
    bool raised = false;
    std::string function;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
};

// The sum is formed in 128 bits so that it cannot wrap: offset 2^64 - 1 with 2 bytes gives 2^64 +
// 1 and fails, where 64 bits would give 1 and pass. An empty range fits at offset == size but not
// beyond it.
bool range_fits(uint64_t size, u128 offset, u128 bytes) { return offset + bytes <= size; }

// A plain load or store: the exception names the range itself.
Raised model_range(const char* function, uint64_t size, uint64_t offset, uint64_t bytes) {
    if (range_fits(size, offset, bytes)) return {};
    return {true, function, size, offset, bytes};
}

// A gather or scatter: only the last block is checked, and it is named.
Raised model_blocks(const char* function, uint64_t size, uint64_t offset, uint64_t bytes, uint64_t stride,
                    uint64_t count) {
    // Without blocks there is nothing to check, whatever the offset. The early return also keeps
    // count - 1 below from wrapping round to 2^64 - 1.
    if (count == 0) return {};
    // The strides are equal, so the last block reaches furthest and its check covers the earlier
    // ones. With offset 49, stride 64 and count 64 it starts at 49 + 63 x 64 = 4081, and 16 bytes
    // from there end at 4097.
    const u128 last = u128(offset) + u128(stride) * (count - 1);
    if (range_fits(size, last, bytes)) return {};
    // The reported offset is a 64-bit field, so a start past 2^64 - 1 is clamped to that value.
    // Stride 2^63 with count 3 starts its last block at 2^64 and is reported as UINT64_MAX.
    return {true, function, size, last > UINT64_MAX ? UINT64_MAX : uint64_t(last), bytes};
}

// The window forms, byte by byte: byte j of block i is logical position
// p = position + i x stride + j; inside [lo, hi) it lives at base + p - lo.
struct WindowShape {
    // The edge rows initialise this struct by position, so the order of the fields must not
    // change. The types are equal, and a swap would compile silently.
    uint64_t base, position, lo, hi, bytes, stride, count;
};

// Whether some byte inside the window lies past the array.
bool model_window_raises(uint64_t size, const WindowShape& w) {
    // Bytes outside the window are never looked at, so a base far past the array does not raise as
    // long as no byte of any block falls inside [lo, hi).
    for (uint64_t i = 0; i < w.count; i++) {
        for (uint64_t j = 0; j < w.bytes; j++) {
            const u128 p = u128(w.position) + u128(w.stride) * i + j;
            // The test must come before the subtraction below: for p < lo the difference p - lo
            // would wrap to a huge value and look like an access past the array.
            if (p < w.lo || p >= w.hi) continue;
            // With the base widened to 128 bits, a base near 2^64 counts as past the array instead
            // of coming round to a small offset.
            if (u128(w.base) + (p - w.lo) >= size) return true;
        }
    }
    return false;
}

// Call this only after model_window_raises returned false, because the index into far is not
// checked here. The output starts as zeros, which is what a padded read must give for bytes
// outside the window.
Bytes model_window_load(const Bytes& far, const WindowShape& w) {
    Bytes out(w.bytes * w.count, 0);
    for (uint64_t i = 0; i < w.count; i++) {
        for (uint64_t j = 0; j < w.bytes; j++) {
            const u128 p = u128(w.position) + u128(w.stride) * i + j;
            if (p >= w.lo && p < w.hi) out[i * w.bytes + j] = far[uint64_t(w.base + (p - w.lo))];
        }
    }
    return out;
}

// As with the load, the shape must have passed model_window_raises. Blocks are written in
// ascending order, so where they overlap the later block's byte stays.
void model_window_store(Bytes& far, const Bytes& source, const WindowShape& w) {
    for (uint64_t i = 0; i < w.count; i++) {
        for (uint64_t j = 0; j < w.bytes; j++) {
            const u128 p = u128(w.position) + u128(w.stride) * i + j;
            if (p >= w.lo && p < w.hi) far[uint64_t(w.base + (p - w.lo))] = source[i * w.bytes + j];
        }
    }
}

// ---------------------------------------------------------------------------
// Running an operation synchronously or through the default background form.

enum class FarOp { load, store, gather, scatter, load_padded, store_window, gather_padded, scatter_window };

// The switch names every enumerator and has no default; the return after it serves values outside
// the enumeration.
const char* op_name(FarOp op) {
    switch (op) {
        case FarOp::load: return "load";
        case FarOp::store: return "store";
        case FarOp::gather: return "gather";
        case FarOp::scatter: return "scatter";
        case FarOp::load_padded: return "load_padded";
        case FarOp::store_window: return "store_window";
        case FarOp::gather_padded: return "gather_padded";
        case FarOp::scatter_window: return "scatter_window";
    }
    return "?";
}

// A call uses one half of the shape: offset to count for load up to scatter, window for the rest.
// Code that builds a call value-initialises it first, so the unused half is zero.
struct FarCall {
    FarOp op;
    bool background;
    uint64_t offset, bytes, stride, count;  // load … scatter
    WindowShape window;                     // the window forms (gather_padded: lo 0, hi = end)

    // This is the size of the caller's packed buffer, without the gaps between blocks. load_padded
    // and store_window have a single block and ignore window.count, which the edge rows leave at
    // 0.
    uint64_t buffer_bytes() const {
        switch (op) {
            case FarOp::load:
            case FarOp::store: return bytes;
            case FarOp::gather:
            case FarOp::scatter: return bytes * count;
            case FarOp::load_padded:
            case FarOp::store_window: return window.bytes;
            default: return window.bytes * window.count;
        }
    }
};

std::string describe(const FarCall& c) {
    char text[256];
    // The comparison relies on the order of FarOp, where the plain operations come before the
    // window forms. check_call and ShapeSource::call split the operations in the same way, so a
    // new enumerator must go on the right side of scatter.
    if (c.op <= FarOp::scatter) {
        std::snprintf(text, sizeof text,
                      "%s%s offset %" PRIu64 " bytes %" PRIu64 " stride %" PRIu64 " count %" PRIu64, op_name(c.op),
                      c.background ? "_async" : "", c.offset, c.bytes, c.stride, c.count);
    } else {
        const WindowShape& w = c.window;
        // The text fits even with the largest numbers: seven values of 20 digits and about 70
        // characters of labels stay below 256.
        std::snprintf(text, sizeof text,
                      "%s%s base %" PRIu64 " position %" PRIu64 " lo %" PRIu64 " hi %" PRIu64 " bytes %" PRIu64
                      " stride %" PRIu64 " count %" PRIu64,
                      op_name(c.op), c.background ? "_async" : "", w.base, w.position, w.lo, w.hi, w.bytes,
                      w.stride, w.count);
    }
    return text;
}

// Runs the call on `far`; the background forms through a slot and the
// default launcher, completed at once. Any failure propagates.
void run_call(FarMemory& far, const FarCall& c, unsigned char* buffer) {
    const WindowShape& w = c.window;
    // Each case of this switch returns, so the code after it runs only for background calls.
    if (!c.background) {
        switch (c.op) {
            case FarOp::load: far.load(buffer, c.offset, c.bytes); return;
            case FarOp::store: far.store(buffer, c.offset, c.bytes); return;
            case FarOp::gather: far.gather(buffer, c.offset, c.bytes, c.stride, c.count); return;
            case FarOp::scatter: far.scatter(buffer, c.offset, c.bytes, c.stride, c.count); return;
            case FarOp::load_padded: far.load_padded(buffer, w.base, w.position, w.lo, w.hi, w.bytes); return;
            case FarOp::store_window: far.store_window(buffer, w.base, w.position, w.lo, w.hi, w.bytes); return;
            case FarOp::gather_padded:
                // gather_padded takes no lo because its window starts at position 0; model_call
                // sets lo to 0 to match.
                far.gather_padded(buffer, w.base, w.position, w.hi, w.bytes, w.stride, w.count);
                return;
            case FarOp::scatter_window:
                far.scatter_window(buffer, w.base, w.position, w.lo, w.hi, w.bytes, w.stride, w.count);
                return;
        }
    }
    // The slot is declared after the launcher and is therefore destroyed before it, also when an
    // exception leaves this function.
    AsyncLauncher launcher;
    AsyncSlot slot;
    switch (c.op) {
        case FarOp::load: far.load_async(slot, launcher, buffer, c.offset, c.bytes); break;
        case FarOp::store: far.store_async(slot, launcher, buffer, c.offset, c.bytes); break;
        case FarOp::gather: far.gather_async(slot, launcher, buffer, c.offset, c.bytes, c.stride, c.count); break;
        case FarOp::scatter: far.scatter_async(slot, launcher, buffer, c.offset, c.bytes, c.stride, c.count); break;
        case FarOp::load_padded:
            far.load_padded_async(slot, launcher, buffer, w.base, w.position, w.lo, w.hi, w.bytes);
            break;
        case FarOp::store_window:
            far.store_window_async(slot, launcher, buffer, w.base, w.position, w.lo, w.hi, w.bytes);
            break;
        case FarOp::gather_padded:
            far.gather_padded_async(slot, launcher, buffer, w.base, w.position, w.hi, w.bytes, w.stride, w.count);
            break;
        case FarOp::scatter_window:
            far.scatter_window_async(slot, launcher, buffer, w.base, w.position, w.lo, w.hi, w.bytes, w.stride,
                                     w.count);
            break;
    }
    // A failure of the background work is rethrown here, so a caller sees the same exception as
    // from the synchronous form. Until this returns, the buffer and the far memory must stay
    // alive.
    slot.complete();
}

// For these operations the buffer is output and is compared with the model; for the others it is
// the source, and the far bytes tell the result.
bool reads(FarOp op) {
    return op == FarOp::load || op == FarOp::gather || op == FarOp::load_padded || op == FarOp::gather_padded;
}

// What the model says of the call: the raise, the buffer a read fills, the
// far bytes afterwards.
struct Expected {
    Raised raised;
    bool window_raises = false;  // the window forms: only whether they raise
    Bytes buffer;
    Bytes far;
};

// The function works on a copy of the far bytes and returns before changing it when the call must
// raise, so e.far then equals the input. The caller decides when the copy becomes the new model.
Expected model_call(const Bytes& far, const FarCall& c, const Bytes& source) {
    Expected e;
    e.far = far;
    const uint64_t size = far.size();
    switch (c.op) {
        case FarOp::load:
        case FarOp::store:
            e.raised = model_range(c.op == FarOp::load ? "FarMemory::load()" : "FarMemory::store()", size, c.offset,
                                   c.bytes);
            // Returning here keeps the iterators and the copy below within the array; their
            // offsets are valid only once the range is known to fit.
            if (e.raised.raised) return e;
            if (c.op == FarOp::load) {
                e.buffer.assign(far.begin() + c.offset, far.begin() + c.offset + c.bytes);
            } else {
                std::memcpy(e.far.data() + c.offset, source.data(), c.bytes);
            }
            return e;
        case FarOp::gather:
        case FarOp::scatter:
            e.raised = model_blocks(c.op == FarOp::gather ? "FarMemory::gather()" : "FarMemory::scatter()", size,
                                    c.offset, c.bytes, c.stride, c.count);
            if (e.raised.raised) return e;
            e.buffer.resize(c.bytes * c.count);
            // Blocks lie packed in the buffer and a stride apart in the far memory. They are taken
            // in ascending order, which decides the result when scattered blocks overlap: the last
            // one wins.
            for (uint64_t i = 0; i < c.count; i++) {
                for (uint64_t j = 0; j < c.bytes; j++) {
                    if (c.op == FarOp::gather) {
                        e.buffer[i * c.bytes + j] = far[c.offset + i * c.stride + j];
                    } else {
                        e.far[c.offset + i * c.stride + j] = source[i * c.bytes + j];
                    }
                }
            }
            return e;
        default: {
            WindowShape w = c.window;
            if (c.op == FarOp::load_padded || c.op == FarOp::store_window) {
                // The single-block operations receive neither stride nor count, and the edge rows
                // give 0 for both. Without a count of 1 the byte loops would run zero times and
                // the model would expect no transfer and no raise.
                w.stride = w.bytes;
                w.count = 1;
            }
            if (c.op == FarOp::gather_padded) w.lo = 0;
            // The raise is settled before any byte moves, so a store that fits in part is expected
            // to write nothing at all.
            e.window_raises = model_window_raises(size, w);
            if (e.window_raises) return e;
            if (reads(c.op)) {
                e.buffer = model_window_load(far, w);
            } else {
                model_window_store(e.far, source, w);
            }
            return e;
        }
    }
}

std::function<Bytes()> bytes_of(const InMemoryFarArray& array) {
    // The array is captured by reference and must outlive the returned function. Each call takes a
    // fresh copy, so a result shows the bytes at that moment.
    return [&array] { return Bytes(array.data(), array.data() + array.size()); };
}

// Runs the call on the array, whose bytes `stored` gives, and compares with
// the model; the model's far bytes follow the array. Returns whether the
// call raised.
bool check_call(FarMemory& array, const std::function<Bytes()>& stored, Bytes& model, const FarCall& c,
                std::mt19937_64& random) {
    SCOPED_TRACE(describe(c));
    // The bytes come from the caller's engine, so the contents as well as the shapes repeat with
    // the seed.
    Bytes source(c.buffer_bytes());
    for (auto& b : source) b = static_cast<unsigned char>(random());
    // The expectation is computed first, from the model as it stands before the call.
    const Expected e = model_call(model, c, source);
    // For a read the random bytes act as a prefill: if the operation forgets to write or to zero a
    // position, the old byte almost surely differs from the model's.
    Bytes buffer = source;
    bool raised = false;
    try {
        run_call(array, c, buffer.data());
    } catch (const FarMemoryOutOfBoundsException& x) {
        raised = true;
        // Plain operations must report exactly what the model names. A window form passes on the
        // exception of whichever inner transfer failed, so there only the raise, the size and a
        // known operation name are checked.
        if (c.op <= FarOp::scatter) {
            EXPECT_TRUE(e.raised.raised);
            EXPECT_EQ(x.function, e.raised.function);
            EXPECT_EQ(x.object_size, e.raised.size);
            EXPECT_EQ(x.access_offset, e.raised.offset);
            EXPECT_EQ(x.access_length, e.raised.length);
        } else {
            EXPECT_TRUE(e.window_raises);
            const std::set<std::string> names{"FarMemory::load()", "FarMemory::store()", "FarMemory::gather()",
                                              "FarMemory::scatter()"};
            EXPECT_EQ(names.count(x.function), 1u) << x.function;
            EXPECT_EQ(x.object_size, model.size());
        }
    }
    if (!raised) {
        // This catches the opposite error: the model expected a raise and the call went through.
        EXPECT_FALSE(e.raised.raised || e.window_raises) << "the call did not raise";
        if (reads(c.op)) {
            EXPECT_EQ(buffer, e.buffer);
        }
        // The model advances only when the call succeeded. After a raise it keeps the old bytes,
        // and the comparison below then shows whether the array was left unchanged.
        model = e.far;
    }
    // A call that raises leaves the far memory as it was.
    EXPECT_EQ(stored(), model);
    return raised;
}

// ---------------------------------------------------------------------------
// Random shapes.

class ShapeSource {
public:
    explicit ShapeSource(uint64_t seed) : random(seed) {}

    // The result lies in [0, n), and n == 0 gives 0 instead of dividing by zero. Callers rely on
    // this for empty arrays and empty windows.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : random() % n; }
    // The list must not be empty, since index 0 would then be read past its end.
    uint64_t pick(std::initializer_list<uint64_t> values) { return values.begin()[below(values.size())]; }

    uint64_t block_bytes() { return pick({0, 1, 3, 8, 17, 40}); }
    uint64_t stride_for(uint64_t n) {
        // For a block of 8 bytes the cases give 0, 7, 8, 9 to 16, 5, and 16 to 79.
        switch (below(6)) {
            case 0: return 0;
            case 1: return n > 0 ? n - 1 : 0;    // smaller than the block: blocks overlap
            case 2: return n;                    // equal: dense
            case 3: return n + 1 + below(8);     // larger: gaps
            case 4: return n / 2 + 1;            // overlapping by about half
            default: return 2 * n + below(64);
        }
    }
    uint64_t block_count() {
        // A quarter of the draws has no block, a quarter has one, and the rest have 2 to 25.
        switch (below(4)) {
            case 0: return 0;
            case 1: return 1;
            default: return 2 + below(24);
        }
    }
    // An offset before, at, inside, at the end of or after an array of `size`
    // for `bytes` bytes.
    uint64_t offset_in(uint64_t size, uint64_t bytes) {
        // For size 100 and 10 bytes the cases give 0, 0 to 100, 90, 91, and 100 to 115. When the
        // bytes exceed the size, the middle cases fall back to 0 and 1 so that the subtraction
        // cannot wrap.
        switch (below(5)) {
            case 0: return 0;
            case 1: return below(size + 1);
            case 2: return size >= bytes ? size - bytes : 0;  // ends exactly at the size
            case 3: return size >= bytes ? size - bytes + 1 : 1;  // one byte further
            default: return size + below(16);
        }
    }

    FarCall call(uint64_t size) {
        // Value-initialisation zeroes the half of the shape that the chosen operation does not
        // use.
        FarCall c{};
        // The 8 must match the number of enumerators in FarOp, as must the length of per_op in the
        // test below.
        c.op = static_cast<FarOp>(below(8));
        c.background = below(4) == 0;
        if (c.op <= FarOp::scatter) {
            // A plain load or store may be up to two bytes longer than the array, so some raise at
            // whatever offset.
            c.bytes = c.op <= FarOp::store ? below(size + 3) : block_bytes();
            c.stride = stride_for(c.bytes);
            c.count = c.op <= FarOp::store ? 1 : block_count();
            // This is the distance from the first byte to the end of the last block: 8 bytes every
            // 20, five times, span 20 x 4 + 8 = 88. offset_in can then place the whole gather so
            // that it ends exactly at the size or one byte past it.
            const uint64_t span = c.count == 0 ? 0 : c.stride * (c.count - 1) + c.bytes;
            c.offset = offset_in(size, c.op <= FarOp::store ? c.bytes : span);
            return c;
        }
        WindowShape& w = c.window;
        w.bytes = c.op == FarOp::load_padded || c.op == FarOp::store_window ? below(64) : block_bytes();
        w.stride = stride_for(w.bytes);
        w.count = c.op == FarOp::load_padded || c.op == FarOp::store_window ? 1 : block_count();
        w.lo = c.op == FarOp::gather_padded ? 0 : below(200);
        // Mostly a window that fits the array, sometimes empty or too long.
        const uint64_t stored = below(4) == 0 ? below(size + 40) : below(size + 1);
        // One window in ten is empty, with hi equal to lo or up to two below it. The minimum keeps
        // hi from wrapping: with lo 1 and a draw of 2, hi becomes 0.
        w.hi = below(10) == 0 ? w.lo - std::min<uint64_t>(w.lo, below(3)) : w.lo + stored;
        // In two cases out of three the base leaves room for the drawn length when that is
        // possible: for size 100 and length 60 it lies in 0 to 40. Otherwise offset_in also picks
        // bases where the window runs off the array.
        w.base = below(3) == 0 ? offset_in(size, w.hi - std::min(w.hi, w.lo)) : below(size + 1 - std::min(size, stored));
        const uint64_t span = w.count == 0 ? w.bytes : w.stride * (w.count - 1) + w.bytes;
        // Positions before, across the start of, inside, across the end of
        // and after the window.
        switch (below(5)) {
            // With lo 100 and span 20 the position is 76 to 80, so the last block ends at or
            // before lo. If lo is too small for that, the position is simply 0.
            case 0: w.position = w.lo > span + 5 ? w.lo - span - below(5) : 0; break;
            // Stepping back by up to the span lets the blocks straddle lo, or touch it from either
            // side. The minimum stops the position at 0.
            case 1: w.position = w.lo - std::min(w.lo, below(span + 1)); break;
            // An empty window has no inside, so the draw is then from one value and the position
            // is lo.
            case 2: w.position = w.lo + below(w.hi > w.lo ? w.hi - w.lo : 1); break;
            case 3: w.position = w.hi - std::min(w.hi, below(span + 1)); break;
            default: w.position = w.hi + below(20); break;
        }
        return c;
    }

    // The tests use this engine directly to fill arrays and sources, so shapes and contents form
    // one sequence. An added or removed draw changes every later call of a test.
    std::mt19937_64 random;
};

TEST(FarMemoryModel, EveryOperationMatchesAByteArrayOverRandomShapes) {
    // The seed is fixed and is printed in the trace with size and call number, so a failing call
    // can be found again by running the test once more.
    constexpr uint64_t seed = 0x6b71725f66617231;
    ShapeSource shapes(seed);
    InMemoryFarAllocator allocator;
    uint64_t calls = 0;
    uint64_t raised = 0;
    uint64_t background = 0;
    uint64_t per_op[8] = {};
    for (uint64_t size : {0, 1, 7, 64, 257, 600}) {
        std::unique_ptr<InMemoryFarArray> array = allocator.create_array(size);
        Bytes model(size);
        for (auto& b : model) b = static_cast<unsigned char>(shapes.random());
        // The array and the model must hold the same bytes before the first call, since each check
        // compares the two in full.
        array->store(model.data(), 0, size);
        for (int i = 0; i < 1500; i++) {
            const FarCall c = shapes.call(size);
            SCOPED_TRACE("seed " + std::to_string(seed) + ", size " + std::to_string(size) + ", call " +
                         std::to_string(i));
            raised += check_call(*array, bytes_of(*array), model, c, shapes.random) ? 1 : 0;
            background += c.background ? 1 : 0;
            per_op[static_cast<int>(c.op)]++;
            calls++;
            // After a mismatch the model and the array may differ for good, so further calls would
            // only report the same fault again.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // Memory posing as far memory runs the same shapes over the caller's bytes.
    for (uint64_t size : {0, 1, 64, 600}) {
        Bytes model(size);
        for (auto& b : model) b = static_cast<unsigned char>(shapes.random());
        // The far memory works on its own copy. If it shared the model's vector, the final
        // comparison would compare the bytes with themselves.
        Bytes bytes = model;
        // The far memory is built on a raw pointer, so the vector must not be resized while it is
        // in use.
        BufferFarMemory array(bytes.data(), size);
        for (int i = 0; i < 500; i++) {
            SCOPED_TRACE("buffer, size " + std::to_string(size) + ", call " + std::to_string(i));
            check_call(array, [&] { return bytes; }, model, shapes.call(size), shapes.random);
            if (::testing::Test::HasFailure()) return;
        }
    }
    // The shapes reach every operation in both forms, passing and raising.
    EXPECT_GT(raised, calls / 20);
    EXPECT_LT(raised, calls / 2);
    EXPECT_GT(background, calls / 8);
    for (uint64_t n : per_op) EXPECT_GT(n, calls / 16);
}

// Far memory seen through held ranges is the far memory itself to every
// operation (what it reads, stores and raises), over ranges apart, touching
// (stride = bytes) and at both ends; with the ranges put back, the far
// memory holds the model.
TEST(HeldRangesFarMemory, EveryOperationMatchesTheFarMemoryBehind) {
    ShapeSource shapes(0x68656c6452616e67);
    InMemoryFarAllocator allocator;
    struct Ranges {
        uint64_t size, first, bytes, stride, count;
    };
    // The rows cover separate ranges ending at 533 of 600, touching ranges that fill the array (25
    // x 24 = 600), gaps of a single byte, a range that is just the last byte, and no range at all.
    for (const Ranges r : {Ranges{600, 5, 16, 64, 9}, Ranges{600, 0, 24, 24, 25}, Ranges{257, 100, 30, 31, 5},
                           Ranges{64, 63, 1, 1, 1}, Ranges{600, 7, 40, 100, 0}}) {
        SCOPED_TRACE("size " + std::to_string(r.size) + ", first " + std::to_string(r.first) + ", " +
                     std::to_string(r.count) + " x " + std::to_string(r.bytes) + " every " +
                     std::to_string(r.stride));
        std::unique_ptr<InMemoryFarArray> array = allocator.create_array(r.size);
        Bytes model(r.size);
        for (auto& b : model) b = static_cast<unsigned char>(shapes.random());
        array->store(model.data(), 0, r.size);
        // The held ranges lie packed here: range i starts at i x bytes, while in the far memory it
        // starts at first + i x stride.
        Bytes buffer(r.count * r.bytes);
        HeldRangesFarMemory held(*array, buffer.data(), r.first, r.bytes, r.stride, r.count);
        // Holding loads the ranges into the buffer, so it has to come after the array was filled
        // and before the first operation through `held`.
        held.hold();
        // While ranges are held, stores into them stay in the buffer and the array's own bytes
        // there are stale. The current contents are therefore the array with the buffer laid over
        // it.
        const auto seen = [&] {
            Bytes bytes(array->data(), array->data() + r.size);
            for (uint64_t i = 0; i < r.count; i++)
                std::memcpy(bytes.data() + r.first + i * r.stride, buffer.data() + i * r.bytes, r.bytes);
            return bytes;
        };
        for (int i = 0; i < 800; i++) {
            SCOPED_TRACE("call " + std::to_string(i));
            check_call(held, seen, model, shapes.call(r.size), shapes.random);
            if (::testing::Test::HasFailure()) return;
        }
        held.release();
        // After the release the array is compared directly, without the buffer, which shows that
        // the ranges were written back.
        EXPECT_EQ(Bytes(array->data(), array->data() + r.size), model);
    }
}

// Inside a range nothing reaches the far memory; across ranges only the
// bytes between them do, as they lie; holding and putting back are one
// transfer of each range. Ranges that overlap or leave the array are refused
// before anything moves.
TEST(HeldRangesFarMemory, OnlyTheBytesOutsideTheRangesReachTheFarMemory) {
    InMemoryFarAllocator allocator;
    std::unique_ptr<InMemoryFarArray> array = allocator.create_array(400);
    std::vector<std::tuple<bool, uint64_t, uint64_t>> transfers;
    // The hook fails nothing here; it serves to record each transfer as (is store, offset, bytes).
    allocator.set_failure_hook([&](const InMemoryFarArray&, bool store, uint64_t offset, uint64_t bytes) {
        transfers.emplace_back(store, offset, bytes);
    });
    using T = std::vector<std::tuple<bool, uint64_t, uint64_t>>;
    Bytes buffer(3 * 20), bytes(400);
    HeldRangesFarMemory held(*array, buffer.data(), 100, 20, 50, 3);  // [100, 120) [150, 170) [200, 220)
    held.hold();
    // One load for each range, in ascending order; false marks a load.
    EXPECT_EQ(transfers, (T{{false, 100, 20}, {false, 150, 20}, {false, 200, 20}}));
    transfers.clear();
    // [152, 162) lies within the second range, and the next call covers the first range exactly.
    // Both are served from the buffer.
    held.store(bytes.data(), 152, 10);
    held.load(bytes.data(), 100, 20);
    EXPECT_TRUE(transfers.empty());
    // [90, 230) spans the three ranges: 60 bytes come from the buffer, and the four pieces around
    // them, 10 + 30 + 30 + 10 = 80 bytes, from the far memory.
    held.load(bytes.data(), 90, 140);
    EXPECT_EQ(transfers, (T{{false, 90, 10}, {false, 120, 30}, {false, 170, 30}, {false, 220, 10}}));
    transfers.clear();
    // Of [115, 125) the first five bytes fall in the range ending at 120 and stay in the buffer;
    // the other five go through.
    held.store(bytes.data(), 115, 10);
    EXPECT_EQ(transfers, (T{{true, 120, 5}}));
    transfers.clear();
    held.release();
    // The third range is written back although no store touched it, so a release costs one store
    // per range regardless of use.
    EXPECT_EQ(transfers, (T{{true, 100, 20}, {true, 150, 20}, {true, 200, 20}}));
    transfers.clear();
    // Stride 19 is less than the 20 bytes of a range, so the two would overlap. The next line
    // shows that ranges of zero bytes are refused as well.
    EXPECT_THROW(HeldRangesFarMemory(*array, buffer.data(), 0, 20, 19, 2), InvalidParametersException);
    EXPECT_THROW(HeldRangesFarMemory(*array, buffer.data(), 0, 0, 10, 2), InvalidParametersException);
    // The last range starts at 300 + 2 x 50 = 400 and would end at 420 in an array of 400.
    EXPECT_THROW(HeldRangesFarMemory(*array, buffer.data(), 300, 20, 50, 3), FarMemoryOutOfBoundsException);
    EXPECT_TRUE(transfers.empty());
}

// ---------------------------------------------------------------------------
// The edge cases, as rows against the model and the transfers they make.

struct Transfer {
    bool store;
    uint64_t offset;
    uint64_t bytes;
    // Comparing vectors of transfers needs this; such a comparison also fixes the order and the
    // number of transfers.
    bool operator==(const Transfer& o) const {
        return store == o.store && offset == o.offset && bytes == o.bytes;
    }
};

// GoogleTest finds this operator when it prints a mismatch, so a failure shows readable transfers
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Transfer& t) {
    return out << (t.store ? "store(" : "load(") << t.offset << ", " << t.bytes << ")";
}

// An array of `size` patterned bytes whose transfers are recorded.
struct RecordedArray {
    // The allocator must stay declared before the array: the constructor uses it to create the
    // array, and members are destroyed in reverse order, so the array goes first.
    InMemoryFarAllocator allocator;
    std::unique_ptr<InMemoryFarArray> array;
    Bytes model;
    std::vector<Transfer> transfers;

    explicit RecordedArray(uint64_t size) : array(allocator.create_array(size)), model(size) {
        // Because 7 is odd, the values repeat only after 256 bytes, so a block moved to a nearby
        // wrong offset shows up.
        for (uint64_t i = 0; i < size; i++) model[i] = static_cast<unsigned char>(i * 7 + 1);
        array->store(model.data(), 0, size);
        // The hook is set after the initial store, which is therefore not recorded. It captures
        // `this`, so the object must stay where it was constructed.
        allocator.set_failure_hook([this](const InMemoryFarArray&, bool store, uint64_t offset, uint64_t bytes) {
            transfers.push_back({store, offset, bytes});
        });
    }
};

struct EdgeRow {
    const char* name;
    uint64_t size;
    FarCall call;
    bool raises;
    std::vector<Transfer> transfers;  // the transfers the default operation makes
};

// The defaults suit load and store, which ignore stride and count. The background flag is left
// false, and the tests set it on a copy.
FarCall plain(FarOp op, uint64_t offset, uint64_t bytes, uint64_t stride = 0, uint64_t count = 1) {
    FarCall c{};
    c.op = op;
    c.offset = offset;
    c.bytes = bytes;
    c.stride = stride;
    c.count = count;
    return c;
}

FarCall window(FarOp op, WindowShape w) {
    FarCall c{};
    c.op = op;
    c.window = w;
    return c;
}

TEST(FarMemoryEdges, TheNamedCasesMoveWhatTheyShould) {
    // Window shapes read base, position, lo, hi, bytes, stride, count. For {100, 0, 13, 60, 4, 8,
    // 6} the blocks start at 0, 8, 16 and so on; the first two end by 12, before lo, and the block
    // at 16 lands at 100 + 16 - 13 = 103. For {60, 0, 0, 45, 10, 20, 3} the third block keeps 40
    // to 44, which would land at 100, just past the array, so the two blocks that fit are not
    // written either.
    const std::vector<EdgeRow> rows = {
        {"access ending at the size passes", 100, plain(FarOp::load, 90, 10), false, {{false, 90, 10}}},
        {"one byte further raises", 100, plain(FarOp::store, 91, 10), true, {}},
        {"gather with count 0 anywhere moves nothing", 100, plain(FarOp::gather, UINT64_MAX, 8, 8, 0), false, {}},
        {"scatter with count 0 anywhere moves nothing", 100, plain(FarOp::scatter, UINT64_MAX, 8, 8, 0), false, {}},
        {"gather whose last block ends past the size reads no block", 100, plain(FarOp::gather, 0, 10, 31, 4), true,
         {}},
        {"scatter whose last block ends past the size writes no block", 100, plain(FarOp::scatter, 5, 10, 30, 4),
         true, {}},
        {"load_padded entirely before the window only zeroes", 100,
         window(FarOp::load_padded, {10, 0, 20, 60, 20, 0, 0}), false, {}},
        {"load_padded entirely after the window only zeroes", 100,
         window(FarOp::load_padded, {10, 60, 20, 60, 8, 0, 0}), false, {}},
        {"load_padded over the window and more loads hi - lo from base", 100,
         window(FarOp::load_padded, {10, 15, 20, 60, 50, 0, 0}), false, {{false, 10, 40}}},
        {"gather_padded with end inside block 2: two whole blocks, block 2 up to end, later zero", 200,
         window(FarOp::gather_padded, {0, 4, 0, 50, 8, 20, 5}), false,
         {{false, 4, 8}, {false, 24, 8}, {false, 44, 6}}},
        {"scatter_window starting inside a block's gap skips that block", 200,
         window(FarOp::scatter_window, {100, 0, 13, 60, 4, 8, 6}), false,
         {{true, 103, 4}, {true, 111, 4}, {true, 119, 4}, {true, 127, 4}}},
        {"scatter_window straddling lo stores the block's tail at base", 200,
         window(FarOp::scatter_window, {100, 0, 10, 60, 6, 8, 3}), false, {{true, 100, 4}, {true, 106, 6}}},
        {"store_window past the size writes nothing", 100, window(FarOp::store_window, {90, 0, 0, 40, 40, 0, 0}),
         true, {}},
        {"scatter_window whose last piece lies past the size writes nothing", 100,
         window(FarOp::scatter_window, {60, 0, 0, 45, 10, 20, 3}), true, {}},
        {"overlapping blocks of gather_padded read every byte below end", 100,
         window(FarOp::gather_padded, {0, 0, 0, 10, 8, 3, 4}), false,
         {{false, 0, 8}, {false, 3, 7}, {false, 6, 4}, {false, 9, 1}}},
    };
    for (const EdgeRow& row : rows) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (background ? " (background)" : ""));
            // Each run gets a fresh array, since the stores of one form would otherwise change the
            // bytes the other starts from.
            RecordedArray r(row.size);
            r.transfers.clear();
            FarCall c = row.call;
            c.background = background;
            std::mt19937_64 random(1);
            EXPECT_EQ(check_call(*r.array, bytes_of(*r.array), r.model, c, random), row.raises);
            // The transfers must be the same in both forms, in the listed order, and none may be
            // made by a row that raises.
            EXPECT_EQ(r.transfers, row.transfers);
        }
    }
}

// ---------------------------------------------------------------------------
// The bounds table.

struct BoundsRow {
    const char* name;
    FarCall call;
    bool raises;
    // The function, offset and length are compared only when the row raises; the other rows leave
    // them empty.
    const char* function;
    uint64_t offset, length;
};

TEST(FarMemoryBounds, TheChecksNameTheOperationSizeOffsetAndLength) {
    // The wrapping rows are chosen so that 64-bit arithmetic would accept them: 2^63 x 2 comes
    // round to 0, and 8 + 2 x (2^63 - 1) = 2^64 + 6 comes round to 6, both well inside 4096 bytes.
    constexpr uint64_t size = 4096;
    const std::vector<BoundsRow> rows = {
        {"load ending at the size", plain(FarOp::load, 4000, 96), false, "", 0, 0},
        {"load one byte further", plain(FarOp::load, 4001, 96), true, "FarMemory::load()", 4001, 96},
        {"store one byte further", plain(FarOp::store, 0, 4097), true, "FarMemory::store()", 0, 4097},
        {"empty load at the size", plain(FarOp::load, 4096, 0), false, "", 0, 0},
        {"empty load past the size", plain(FarOp::load, 4097, 0), true, "FarMemory::load()", 4097, 0},
        {"offset 2^64-1 with 2 bytes", plain(FarOp::load, UINT64_MAX, 2), true, "FarMemory::load()", UINT64_MAX,
         2},
        {"2 bytes at 2^64-1, stored", plain(FarOp::store, UINT64_MAX, 2), true, "FarMemory::store()", UINT64_MAX,
         2},
        {"length 2^64-1", plain(FarOp::load, 1, UINT64_MAX), true, "FarMemory::load()", 1, UINT64_MAX},
        {"gather ending at the size", plain(FarOp::gather, 48, 16, 64, 64), false, "", 0, 0},
        {"gather one byte further", plain(FarOp::gather, 49, 16, 64, 64), true, "FarMemory::gather()", 4081, 16},
        {"scatter one byte further", plain(FarOp::scatter, 49, 16, 64, 64), true, "FarMemory::scatter()", 4081,
         16},
        {"stride x count wraps", plain(FarOp::gather, 0, 1, uint64_t(1) << 63, 3), true, "FarMemory::gather()",
         UINT64_MAX, 1},
        {"offset + stride x (count - 1) wraps", plain(FarOp::scatter, 8, 1, UINT64_MAX / 2, 3), true,
         "FarMemory::scatter()", UINT64_MAX, 1},
        {"count 0 at 2^64-1", plain(FarOp::gather, UINT64_MAX, UINT64_MAX, UINT64_MAX, 0), false, "", 0, 0},
        {"count 0 scatter at 2^64-1", plain(FarOp::scatter, UINT64_MAX, 1, 1, 0), false, "", 0, 0},
    };
    for (const BoundsRow& row : rows) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (background ? " (background)" : ""));
            InMemoryFarArray far(size);
            FarCall c = row.call;
            c.background = background;
            // A raising row may name a length of 2^64 - 1, which cannot be allocated, so it gets
            // an empty buffer. This works only as long as the bounds check comes before any access
            // to the buffer.
            const uint64_t buffer_bytes = row.raises || c.count == 0 ? 0 : c.buffer_bytes();
            Bytes buffer(buffer_bytes);
            try {
                run_call(far, c, buffer.data());
                EXPECT_FALSE(row.raises) << "did not raise";
            } catch (const FarMemoryOutOfBoundsException& e) {
                EXPECT_TRUE(row.raises);
                EXPECT_EQ(e.function, row.function);
                EXPECT_EQ(e.object_size, size);
                EXPECT_EQ(e.access_offset, row.offset);
                EXPECT_EQ(e.access_length, row.length);
            }
            // The counters show that a refused call moved nothing, and that a passing one moved
            // exactly its blocks without the gaps between them.
            EXPECT_EQ(far.bytes_written() + far.bytes_read(), row.raises ? 0u : buffer_bytes);
        }
    }
}

TEST(FarMemoryBounds, WindowBasesThatWrapRaise) {
    InMemoryFarArray far(64);
    // The bytes are set directly through data() so that the traffic counters stay at 0 for the
    // checks below.
    for (int i = 0; i < 64; i++) far.data()[i] = static_cast<unsigned char>(i + 1);
    unsigned char buffer[16] = {};
    // base + (p - lo) past 2^64 must not come round to a small offset.
    EXPECT_THROW(far.load_padded(buffer, UINT64_MAX - 3, 14, 10, 30, 16), FarMemoryOutOfBoundsException);
    EXPECT_THROW(far.store_window(buffer, UINT64_MAX - 3, 14, 10, 30, 16), FarMemoryOutOfBoundsException);
    // The first block starts at base + 1 = 2^64, which 64 bits would turn into offset 0, and 16
    // bytes from there would fit the array. In the scatter below, 2^64 - 2 + 2 does the same.
    EXPECT_THROW(far.gather_padded(buffer, UINT64_MAX, 1, 100, 4, 4, 4), FarMemoryOutOfBoundsException);
    EXPECT_THROW(far.scatter_window(buffer, UINT64_MAX - 1, 2, 0, 100, 4, 8, 2), FarMemoryOutOfBoundsException);
    EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);
    // No position reaches 2^64: of 16 bytes from 2^64 - 5 on, the 4 inside
    // the window are loaded and the rest read as zero.
    Bytes out(16, 0xAA);
    // The position equals lo, 2^64 - 5, and hi is 2^64 - 1, so the window holds four bytes, stored
    // from base 0 on. The remaining twelve positions run past hi and, computed in 64 bits, would
    // wrap; they must overwrite the 0xAA prefill with zeros.
    far.load_padded(out.data(), 0, UINT64_MAX - 4, UINT64_MAX - 4, UINT64_MAX, 16);
    EXPECT_EQ(out, Bytes({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(far.bytes_read(), 4u);
}

// ---------------------------------------------------------------------------
// Names.

TEST(PersistentMemoryNames, AGeneratedNameIsKqrAndTheAddressInHex) {
    // The arrays are kept alive together, because two live objects cannot share an address. Were
    // they destroyed in turn, an address and with it a name could come back.
    std::vector<std::unique_ptr<InMemoryFarArray>> live;
    std::set<std::string> names;
    InMemoryFarAllocator allocator;
    for (int i = 0; i < 64; i++) {
        // Arrays built directly and arrays from the allocator take turns, so both ways of
        // generating a name are checked.
        live.push_back(i % 2 == 0 ? std::make_unique<InMemoryFarArray>(8) : allocator.create_array(8));
        const std::string& name = live.back()->name();
        // The length is 4 + 16 + 3. It is asserted rather than expected because substr(20) below
        // would throw on a shorter name.
        ASSERT_EQ(name.size(), 23u) << name;
        EXPECT_EQ(name.substr(0, 4), "kqr_");
        EXPECT_EQ(name.substr(20), ".sf");
        for (char c : name.substr(4, 16)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
        char expected[24];
        // The address is that of the PersistentMemory base, so the cast matters: a base subobject
        // need not start at the same address as the whole object. The buffer holds the 23
        // characters and the terminating zero.
        std::snprintf(expected, sizeof expected, "kqr_%016" PRIxPTR ".sf",
                      reinterpret_cast<uintptr_t>(static_cast<PersistentMemory*>(live.back().get())));
        EXPECT_EQ(name, expected);
        EXPECT_TRUE(PersistentMemory::valid_object_name(name));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), live.size());
}

// The refusal becomes one string, so a test can compare function and message together. Exceptions
// of other types pass through and fail the test.
std::string name_refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const InvalidParametersException& e) {
        return e.function + ": " + e.message;
    }
    return "accepted";
}

TEST(PersistentMemoryNames, EmptyAndPathLikeNamesAreRefused) {
    // A name that is given but empty has its own message; it is not treated as a request for a
    // generated name.
    EXPECT_EQ(name_refusal([] { InMemoryFarArray far(8, std::string()); }),
              "PersistentMemory::PersistentMemory(): Name is empty.");
    const std::string rule =
        "Object names are \"kqr_\" followed by letters, digits and \"_\", ending in \".sf\": ";
    // The list varies one thing at a time: path separators, a second dot, a missing suffix or
    // prefix, a space, a hyphen, upper case in the prefix, and the bare suffix or prefix.
    for (const std::string bad : {"../x.sf", "kqr_a/b.sf", "/tmp/kqr_a.sf", "kqr_..sf", "kqr_a.sf/", "kqr_a",
                                  "x.sf", "kqr_a b.sf", "kqr_a-b.sf", "KQR_a.sf", ".sf", "kqr_"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(PersistentMemory::valid_object_name(bad));
        EXPECT_EQ(name_refusal([&] { InMemoryFarArray far(8, bad); }),
                  "PersistentMemory::PersistentMemory(): " + rule + bad);
        InMemoryFarAllocator allocator;
        // The constructor, create, open and rename apply the same rule, and each reports it under
        // its own function name.
        EXPECT_EQ(name_refusal([&] { allocator.create(8, bad); }), "FileAllocator::create(): " + rule + bad);
        EXPECT_EQ(name_refusal([&] { allocator.open(8, bad); }), "FileAllocator::open(): " + rule + bad);
        std::unique_ptr<PersistentMemory> far = allocator.create(8, "kqr_good.sf");
        EXPECT_EQ(name_refusal([&] { far->rename(bad, false); }), "PersistentMemory::rename(): " + rule + bad);
        // A refused rename must change neither the object's own name nor the allocator's entry for
        // it.
        EXPECT_EQ(far->name(), "kqr_good.sf");
        EXPECT_TRUE(allocator.holds("kqr_good.sf"));
    }
    // The part between prefix and suffix may be empty, as "kqr_.sf" shows, and may hold upper-case
    // letters although the prefix may not.
    for (const std::string good : {"kqr_.sf", "kqr_a.sf", "kqr_A_9.sf", "kqr_0123456789abcdef.sf"}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(PersistentMemory::valid_object_name(good));
        EXPECT_EQ(name_refusal([&] { InMemoryFarArray far(8, good); }), "accepted");
    }
}

// ---------------------------------------------------------------------------
// The tests' in-memory far memory.

TEST(InMemoryFarMemory, ObjectsKeepTheirBytesUnderTheirNames) {
    InMemoryFarAllocator allocator;
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        std::unique_ptr<PersistentMemory> far = allocator.create(8, "kqr_first.sf");
        far->store(data.data(), 0, 8);
        // The second argument makes the object read-only from here on, which is why its bytes are
        // stored first.
        far->rename("kqr_second.sf", true);
        EXPECT_FALSE(allocator.holds("kqr_first.sf"));
        EXPECT_TRUE(allocator.holds("kqr_second.sf"));
        // Read only: a store is refused and changes nothing.
        const Bytes other(8, 9);
        EXPECT_THROW(far->store(other.data(), 0, 8), FileIO::FileException);
        // The mark lets the bytes outlive this object; without it they would go at the end of the
        // block, as they do further down.
        far->mark_kept(true);
    }
    EXPECT_EQ(allocator.stored_names(), std::vector<std::string>{"kqr_second.sf"});
    // Opening needs a name that exists, and the next line shows that the size must match too: 16
    // is refused for an object of 8 bytes.
    EXPECT_THROW(allocator.open(8, "kqr_first.sf"), FileIO::FileException);
    EXPECT_THROW(allocator.open(16, "kqr_second.sf"), FileIO::FileException);
    {
        std::unique_ptr<PersistentMemory> far = allocator.open(8, "kqr_second.sf");
        EXPECT_THROW(allocator.open(8, "kqr_second.sf"), FileIO::FileException);  // in use
        Bytes read(8);
        far->load(read.data(), 0, 8);
        EXPECT_EQ(read, data);
        // Opened for writing; destroyed unkept, its bytes go.
        far->store(data.data(), 4, 4);
    }
    EXPECT_FALSE(allocator.holds("kqr_second.sf"));
    {
        std::unique_ptr<PersistentMemory> unnamed = allocator.create(8);
        // An object created without a name is entered under its generated one, and as it is never
        // marked kept, it is gone after the block.
        EXPECT_TRUE(allocator.holds(unnamed->name()));
    }
    EXPECT_TRUE(allocator.stored_names().empty());
}

TEST(InMemoryFarMemory, TheAllocatorCountsUseAndTraffic) {
    InMemoryFarAllocator allocator;
    Bytes buffer(100);
    {
        std::unique_ptr<PersistentMemory> a = allocator.create(100);
        {
            std::unique_ptr<PersistentMemory> b = allocator.create(50);
            // Both arrays are alive here, 100 + 50, which is also the peak checked at the end.
            EXPECT_EQ(allocator.bytes_in_use(), 150u);
            b->store(buffer.data(), 10, 40);
            b->load(buffer.data(), 0, 0);
        }
        EXPECT_EQ(allocator.bytes_in_use(), 100u);
        // Five blocks of 10 bytes count as 50 bytes read; the gaps that the stride of 20 leaves do
        // not count.
        a->gather(buffer.data(), 0, 10, 20, 5);
    }
    EXPECT_EQ(allocator.bytes_in_use(), 0u);
    EXPECT_EQ(allocator.bytes_peak(), 150u);
    // The totals belong to the allocator and remain after its arrays are gone. The empty load adds
    // nothing to them.
    EXPECT_EQ(allocator.bytes_read(), 50u);
    EXPECT_EQ(allocator.bytes_written(), 40u);
}

TEST(InMemoryFarMemory, TheFailureHookFailsTheNthTransfer) {
    InMemoryFarAllocator allocator;
    std::unique_ptr<InMemoryFarArray> far = allocator.create_array(64);
    Bytes buffer(64, 5);
    // Counting starts here: the store is the first transfer, the load of 8 bytes the second, and
    // the store at offset 8 the third, which fails.
    allocator.fail_transfer(3);
    far->store(buffer.data(), 0, 8);
    far->load(buffer.data(), 0, 0);  // moves nothing: not a transfer
    far->load(buffer.data(), 0, 8);
    EXPECT_THROW(far->store(buffer.data(), 8, 8), FileIO::FileException);
    // The failed store adds nothing to the count. The same store succeeds when repeated, so the
    // setting fails a single transfer and then lapses.
    EXPECT_EQ(far->bytes_written(), 8u);
    far->store(buffer.data(), 8, 8);
    EXPECT_EQ(far->bytes_written(), 16u);
    // Through a background form the failure arrives when the slot completes.
    allocator.fail_transfer(2);
    AsyncLauncher launcher;
    AsyncSlot slot;
    // The gather makes one transfer for each of its four blocks, so the second block fails after
    // the first has moved its 4 bytes. The launch itself must not throw.
    far->gather_async(slot, launcher, buffer.data(), 0, 4, 16, 4);
    EXPECT_THROW(slot.complete(), FileIO::FileException);
    // Completing with a failure still frees the slot.
    EXPECT_FALSE(slot.busy());
    // The 8 bytes are from the earlier load and the 4 from the first block; the blocks after the
    // failing one were not read.
    EXPECT_EQ(far->bytes_read(), 8u + 4u);
}

}  // namespace
}  // namespace kvp
