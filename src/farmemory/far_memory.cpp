/*
 * Supplies the shared behaviour of far memory: bounds checks, strided and windowed transfers built
 * from plain load and store, and background forms that run the synchronous ones as jobs. Window
 * transfers are cut by one helper into pieces that lie inside the window; the callers check every
 * piece first and then move them in a second pass. Two further kinds of far memory work on
 * buffers, one over plain memory and one that keeps some ranges of another far memory at hand.
 * Object naming rules and the allocator statistics record close it.
 */
#include "farmemory/far_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/exceptions.h"
#include "core/raise.h"
#include "farmemory/far_memory_allocators.h"
#include "platform/parallel/async_launcher.h"

namespace kvp {

FarMemory::~FarMemory() = default;
FileAllocator::~FileAllocator() = default;

// ---------------------------------------------------------------------------
// Bounds

void FarMemory::check_range(const char* function, uint64_t offset, uint64_t bytes) const {
    // Testing bytes first keeps the subtraction from wrapping, and offset + bytes is never formed.
    // With size 100, offset 90 and 10 bytes pass, offset 91 fails, and an empty range at offset
    // 100 passes.
    if (bytes > m_size || offset > m_size - bytes) throw FarMemoryOutOfBoundsException(function, m_size, offset, bytes);
}

void FarMemory::check_blocks(const char* function, uint64_t offset, uint64_t bytes, uint64_t stride,
                             uint64_t count) const {
    // No blocks touch no bytes, so any offset passes; going on would wrap count - 1.
    if (count == 0) return;
    uint64_t span;
    uint64_t last;
    if (__builtin_mul_overflow(stride, count - 1, &span) || __builtin_add_overflow(offset, span, &last)) {
        // The last block lies beyond any array; name it as far as it can be.
        throw FarMemoryOutOfBoundsException(function, m_size, UINT64_MAX, bytes);
    }
    // Strides are unsigned, so the last block reaches farthest: if it fits, all the earlier ones
    // do.
    check_range(function, last, bytes);
}

// ---------------------------------------------------------------------------
// Memory posing as far memory

void BufferFarMemory::load(void* destination, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::load()", offset, bytes);
    // Source and destination are both ordinary memory here and may overlap, hence memmove. An
    // empty transfer is skipped so that a null pointer is never handed to it.
    if (bytes != 0) std::memmove(destination, m_bytes + offset, bytes);
}

void BufferFarMemory::store(const void* source, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::store()", offset, bytes);
    if (bytes != 0) std::memmove(m_bytes + offset, source, bytes);
}

// A view of another far memory in which `count` ranges are served from a dense buffer and the rest
// goes through. The buffer needs count x bytes and is not allocated here. Call hold() before the
// first access, as the buffer's contents are used as they are, and release() to write them back.
HeldRangesFarMemory::HeldRangesFarMemory(FarMemory& far, void* buffer, uint64_t first, uint64_t bytes,
                                         uint64_t stride, uint64_t count)
    : FarMemory(far.size()),
      m_far(far),
      m_buffer(static_cast<unsigned char*>(buffer)),
      m_first(first),
      m_bytes(bytes),
      m_stride(stride),
      m_count(count) {
    // A stride of at least `bytes` puts each position in at most one range, and a nonzero one lets
    // pieces() divide by it.
    if (count != 0 && (bytes == 0 || stride < bytes)) {
        throw_invalid_parameters("HeldRangesFarMemory()", "The ranges must not be empty or overlap.");
    }
    check_blocks("HeldRangesFarMemory()", first, bytes, stride, count);
}

void HeldRangesFarMemory::hold() { m_far.gather(m_buffer, m_first, m_bytes, m_stride, m_count); }

// Writes all ranges back whether or not they changed. Until then, what store() put into a held
// range exists only in the buffer.
void HeldRangesFarMemory::release() { m_far.scatter(m_buffer, m_first, m_bytes, m_stride, m_count); }

// Splits a request at the range borders and hands each piece, in ascending order, to `held` or
// `far`. With first 100, bytes 10, stride 50 and count 2, a request for 20 bytes at 95 becomes 5
// far bytes at 95, 10 held bytes from the buffer's start, and 5 far bytes at 110.
template <class Held, class Far>
void HeldRangesFarMemory::pieces(uint64_t offset, uint64_t bytes, Held&& held, Far&& far) const {
    // Cannot wrap, because load() and store() check the range before they come here.
    const uint64_t end = offset + bytes;
    // With no ranges this equals m_first, so every position takes the far branch and the division
    // by the stride, which may then be zero, is not reached.
    const uint64_t ranges_end = m_count == 0 ? m_first : m_first + (m_count - 1) * m_stride + m_bytes;
    for (uint64_t at = offset; at < end;) {
        uint64_t next = end;
        if (at < m_first || at >= ranges_end) {
            if (at < m_first) next = std::min(end, m_first);
            far(at - offset, at, next - at);
        } else {
            const uint64_t i = (at - m_first) / m_stride, in = (at - m_first) % m_stride;
            if (in < m_bytes) {
                next = std::min(end, at - in + m_bytes);
                // Ranges lie back to back in the buffer, so range i starts at i x m_bytes whatever
                // the stride is.
                held(m_buffer + i * m_bytes + in, at - offset, next - at);
            } else {
                // In a gap between two ranges. A later range must exist, since ranges_end is the
                // end of the last one, so the far piece stops where that range begins.
                next = std::min(end, at - in + m_stride);
                far(at - offset, at, next - at);
            }
        }
        at = next;
    }
}

void HeldRangesFarMemory::load(void* destination, uint64_t offset, uint64_t bytes) {
    // The whole request is checked here, so a bad one raises before any piece is copied.
    check_range("FarMemory::load()", offset, bytes);
    unsigned char* d = static_cast<unsigned char*>(destination);
    pieces(
        offset, bytes, [&](const unsigned char* place, uint64_t at, uint64_t n) { std::memmove(d + at, place, n); },
        [&](uint64_t at, uint64_t far, uint64_t n) { m_far.load(d + at, far, n); });
}

void HeldRangesFarMemory::store(const void* source, uint64_t offset, uint64_t bytes) {
    check_range("FarMemory::store()", offset, bytes);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    pieces(
        offset, bytes, [&](unsigned char* place, uint64_t at, uint64_t n) { std::memmove(place, s + at, n); },
        [&](uint64_t at, uint64_t far, uint64_t n) { m_far.store(s + at, far, n); });
}

// ---------------------------------------------------------------------------
// Default transfers

void FarMemory::gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    // Checks all blocks up front; otherwise a bad last block would raise only after the earlier
    // ones had been loaded.
    check_blocks("FarMemory::gather()", offset, bytes, stride, count);
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (uint64_t i = 0; i < count; i++) load(d + i * bytes, offset + i * stride, bytes);
}

void FarMemory::scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::scatter()", offset, bytes, stride, count);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    // Blocks go out in ascending order, so where a stride below `bytes` makes them overlap, the
    // later block's bytes remain.
    for (uint64_t i = 0; i < count; i++) store(s + i * bytes, offset + i * stride, bytes);
}

void FarMemory::zero_fill(void* buffer, uint64_t bytes) {
    if (bytes != 0) std::memset(buffer, 0, bytes);
}

namespace {

// base + relative far offset; a sum past 2^64 names no byte of any array.
uint64_t window_offset(uint64_t base, uint64_t relative) {
    uint64_t offset;
    return __builtin_add_overflow(base, relative, &offset) ? UINT64_MAX : offset;
}

// The leading blocks of n bytes, `stride` apart, that end within `span`
// bytes; at most count.
uint64_t whole_blocks(uint64_t span, uint64_t n, uint64_t stride, uint64_t count) {
    if (span < n) return 0;
    // A span of 25 with n 10 and stride 10 gives 15 / 10 + 1 = 2 whole blocks. With stride 0 all
    // blocks coincide, so if one fits they all do.
    const uint64_t whole = stride == 0 ? count : (span - n) / stride + 1;
    return whole < count ? whole : count;
}

// min(n + stride x (count - 1), limit) without wrapping.
uint64_t blocks_span(uint64_t n, uint64_t stride, uint64_t count, uint64_t limit) {
    uint64_t span;
    if (__builtin_mul_overflow(stride, count - 1, &span) || __builtin_add_overflow(span, n, &span)) return limit;
    return span < limit ? span : limit;
}

// One transfer of a window form: `blocks` blocks of `bytes`, `stride` apart
// in far memory and dense in the buffer from byte `buffer`; far offsets are
// relative to the window's base. One block is a plain range.
struct WindowPiece {
    uint64_t buffer;
    uint64_t far;
    uint64_t bytes;
    uint64_t stride;
    uint64_t blocks;
};

// The transfers that move the bytes of `count` blocks of n bytes, block i at
// logical position + i x stride, that lie in [lo, hi), position p at relative
// far offset p - lo; in ascending buffer and far order. Blocks that overlap
// (a stride below n) are clipped one by one, later blocks last, so every byte
// inside the window moves; otherwise whole runs go in one piece.
template <class Piece>
void window_pieces(uint64_t position, uint64_t lo, uint64_t hi, uint64_t n, uint64_t stride, uint64_t count,
                   Piece&& piece) {
    // Later blocks start no earlier than the first, so nothing can lie in the window if it is
    // empty or the first block starts at or past hi. Past this test, hi - lo and hi - position
    // cannot wrap.
    if (n == 0 || count == 0 || (position > lo ? position : lo) >= hi) return;
    // For position 0, n 4, stride 2, count 3 and window [3, 7), the pieces as (buffer, far, bytes)
    // are (3, 0, 1), (5, 0, 3) and (8, 1, 3): far bytes repeat, buffer bytes do not.
    if (count > 1 && stride < n) {
        for (uint64_t i = 0; i < count; i++) {
            uint64_t start;
            if (__builtin_add_overflow(position, i * stride, &start) || start >= hi) return;
            // A block that would end past 2^64 is clamped, so the comparison with hi still cuts it
            // correctly.
            const uint64_t end = start + n < start ? UINT64_MAX : start + n;
            if (end <= lo) continue;
            const uint64_t a = start > lo ? start : lo;
            const uint64_t b = end < hi ? end : hi;
            piece(WindowPiece{i * n + (a - start), a - lo, b - a, 0, 1});
        }
        return;
    }
    // One block: its stride does not matter, and a stride of n keeps the
    // arithmetic below free of a zero stride.
    if (count == 1) stride = n;
    uint64_t buffer = 0;
    uint64_t far = 0;
    uint64_t room = 0;
    uint64_t left = count;
    if (position >= lo) {
        far = position - lo;
        // `room` is the distance from the first remaining block's start to hi; the common tail
        // below uses it as the limit.
        room = hi - position;
    } else {
        const uint64_t gap = lo - position;
        // Block q is the last whose stride period starts at or before lo, and r is how far lo lies
        // into that period. For position 0, n 4, stride 10, count 3 and window [12, 23), q is 1
        // and r is 2: two bytes of block 1 go first, from buffer byte 6, then block 2 starts at
        // far offset 8 with room 3.
        const uint64_t q = gap / stride;
        const uint64_t r = gap % stride;
        // The stride is at least n here, so even the last block ends at or before lo.
        if (q >= count) return;
        // lo falls exactly on a block start, so block q joins the run of whole blocks instead of
        // being cut off as its own piece.
        if (r == 0) {
            buffer = q * n;
            left = count - q;
            room = hi - lo;
        } else {
            // With r at or above n, lo lies in the gap behind block q and nothing of that block is
            // left. A window shorter than the block's rest cuts it at hi too.
            if (r < n) piece(WindowPiece{q * n + r, 0, n - r < hi - lo ? n - r : hi - lo, 0, 1});
            // The next block starts at lo - r + stride.
            const uint64_t next = stride - r;
            if (q + 1 >= count || next >= hi - lo) return;
            buffer = (q + 1) * n;
            left = count - q - 1;
            far = next;
            room = hi - lo - next;
        }
    }
    const uint64_t span = blocks_span(n, stride, left, room);
    const uint64_t whole = whole_blocks(span, n, stride, left);
    if (whole > 0) piece(WindowPiece{buffer, far, n, stride, whole});
    // What remains is the one block that hi cuts. With n 4, stride 10, three blocks and room 22,
    // two go whole and the third gives 2 bytes at far + 20. With room 17, hi falls in a gap and
    // there is no such piece.
    if (whole < left && span > whole * stride) {
        piece(WindowPiece{buffer + whole * n, far + whole * stride, span - whole * stride, 0, 1});
    }
}

}  // namespace

void FarMemory::load_padded(void* destination, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                            uint64_t bytes) {
    // A single block is a run of count 1, for which the stride has no effect.
    window_load(destination, base, position, lo, hi, bytes, bytes, 1);
}

void FarMemory::store_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                             uint64_t bytes) {
    window_store(source, base, position, lo, hi, bytes, bytes, 1);
}

void FarMemory::gather_padded(void* destination, uint64_t base, uint64_t position, uint64_t end, uint64_t bytes,
                              uint64_t stride, uint64_t count) {
    // The window starts at 0, so logical positions are themselves the offsets from `base`, and
    // only `end` can cut a block.
    window_load(destination, base, position, 0, end, bytes, stride, count);
}

void FarMemory::scatter_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                               uint64_t bytes, uint64_t stride, uint64_t count) {
    window_store(source, base, position, lo, hi, bytes, stride, count);
}

// Fills all bytes x count bytes of the destination: those inside the window from far memory, the
// others with zeros. For one block of 10 bytes at position 95 and window [0, 100), it loads 5
// bytes and zeroes 5.
void FarMemory::window_load(void* destination, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                            uint64_t bytes, uint64_t stride, uint64_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    // Every piece is checked before anything is read.
    window_pieces(position, lo, hi, bytes, stride, count, [&](const WindowPiece& p) {
        if (p.blocks == 1) {
            check_range("FarMemory::load()", window_offset(base, p.far), p.bytes);
        } else {
            check_blocks("FarMemory::gather()", window_offset(base, p.far), p.bytes, p.stride, p.blocks);
        }
    });
    // Every destination byte below `done` is final. Pieces come in ascending buffer order without
    // overlap, so p.buffer - done cannot wrap.
    uint64_t done = 0;
    window_pieces(position, lo, hi, bytes, stride, count, [&](const WindowPiece& p) {
        zero_fill(d + done, p.buffer - done);
        if (p.blocks == 1) {
            // The plain sum is enough here: the first pass has refused any offset that wraps.
            load(d + p.buffer, base + p.far, p.bytes);
        } else {
            gather(d + p.buffer, base + p.far, p.bytes, p.stride, p.blocks);
        }
        done = p.buffer + (p.blocks == 1 ? p.bytes : p.bytes * p.blocks);
    });
    // Zeroes what follows the last piece, or the whole destination when no block meets the window.
    zero_fill(d + done, bytes * count - done);
}

// The counterpart of window_load(): source bytes whose position is outside the window are skipped,
// and no far byte is written for them.
void FarMemory::window_store(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                             uint64_t bytes, uint64_t stride, uint64_t count) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    // Every piece is checked before anything is written, so a call that
    // raises leaves the far memory as it was.
    window_pieces(position, lo, hi, bytes, stride, count, [&](const WindowPiece& p) {
        if (p.blocks == 1) {
            check_range("FarMemory::store()", window_offset(base, p.far), p.bytes);
        } else {
            check_blocks("FarMemory::scatter()", window_offset(base, p.far), p.bytes, p.stride, p.blocks);
        }
    });
    window_pieces(position, lo, hi, bytes, stride, count, [&](const WindowPiece& p) {
        if (p.blocks == 1) {
            store(s + p.buffer, base + p.far, p.bytes);
        } else {
            scatter(s + p.buffer, base + p.far, p.bytes, p.stride, p.blocks);
        }
    });
}

// ---------------------------------------------------------------------------
// Default background forms: the synchronous form as a job.

void FarMemory::load_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                           uint64_t bytes) {
    // The job holds bare pointers, so this object and the buffer must outlive it. It calls the
    // virtual load(), so a class that overrides only that gets a matching background form. A bad
    // range is found when the job runs.
    launcher.dispatch(slot, [this, destination, offset, bytes] { load(destination, offset, bytes); });
}

void FarMemory::store_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                            uint64_t bytes) {
    launcher.dispatch(slot, [this, source, offset, bytes] { store(source, offset, bytes); });
}

void FarMemory::gather_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                             uint64_t bytes, uint64_t stride, uint64_t count) {
    launcher.dispatch(slot, [=, this] { gather(destination, offset, bytes, stride, count); });
}

void FarMemory::scatter_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t offset,
                              uint64_t bytes, uint64_t stride, uint64_t count) {
    launcher.dispatch(slot, [=, this] { scatter(source, offset, bytes, stride, count); });
}

void FarMemory::load_padded_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t base,
                                  uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes) {
    launcher.dispatch(slot, [=, this] { load_padded(destination, base, position, lo, hi, bytes); });
}

void FarMemory::store_window_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t base,
                                   uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes) {
    // The window is cut and checked inside the job as well, so nothing has been validated by the
    // time of the dispatch.
    launcher.dispatch(slot, [=, this] { store_window(source, base, position, lo, hi, bytes); });
}

void FarMemory::gather_padded_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t base,
                                    uint64_t position, uint64_t end, uint64_t bytes, uint64_t stride,
                                    uint64_t count) {
    launcher.dispatch(slot, [=, this] { gather_padded(destination, base, position, end, bytes, stride, count); });
}

void FarMemory::scatter_window_async(AsyncSlot& slot, AsyncLauncher& launcher, const void* source, uint64_t base,
                                     uint64_t position, uint64_t lo, uint64_t hi, uint64_t bytes, uint64_t stride,
                                     uint64_t count) {
    launcher.dispatch(slot,
                      [=, this] { scatter_window(source, base, position, lo, hi, bytes, stride, count); });
}

// ---------------------------------------------------------------------------
// Named objects

namespace {

// Derives the name from the object's address, so two live objects in one process never share one,
// though a later object at the same address gets the same name again.
std::string generated_name(const void* object) {
    // Exactly enough: 4 characters of prefix, 16 hex digits, 3 of suffix and the terminating null.
    char text[24];
    std::snprintf(text, sizeof text, "kqr_%016llx.sf",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
    return text;
}

}  // namespace

PersistentMemory::PersistentMemory(uint64_t size, std::optional<std::string> name) : FarMemory(size) {
    if (!name) {
        m_name = generated_name(this);
        return;
    }
    // Caught apart from the general check so that an empty name gets its own message.
    if (name->empty()) throw_invalid_parameters("PersistentMemory::PersistentMemory()", "Name is empty.");
    check_object_name("PersistentMemory::PersistentMemory()", *name);
    m_name = std::move(*name);
}

PersistentMemory::~PersistentMemory() = default;

bool PersistentMemory::valid_object_name(const std::string& name) {
    constexpr std::string_view prefix = "kqr_";
    constexpr std::string_view suffix = ".sf";
    // Keeps prefix and suffix from sharing characters, and the subtractions below from wrapping.
    if (name.size() < prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); i++) {
        const char c = name[i];
        // Spelled out as ranges so that the locale has no say. Slashes and further dots are
        // refused, so a name cannot lead out of its folder: "kqr_a1.sf" passes, "kqr_a/1.sf" does
        // not.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return false;
    }
    return true;
}

void PersistentMemory::check_object_name(const char* function, const std::string& name) {
    if (!valid_object_name(name)) {
        throw_invalid_parameters(function, "Object names are \"kqr_\" followed by letters, digits and \"_\", "
                                           "ending in \".sf\": " + name);
    }
}

std::unique_ptr<Object> FileAllocator::statistics() const {
    // Reads the counters through the virtual accessors, so each allocator reports its own. Bytes
    // in use are left out: the record holds only the peak and the totals moved.
    return far_memory_stats_object(bytes_peak(), bytes_read(), bytes_written());
}

}  // namespace kvp
