#include "farmemory/far_memory.h"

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
    if (bytes > m_size || offset > m_size - bytes) throw FarMemoryOutOfBoundsException(function, m_size, offset, bytes);
}

void FarMemory::check_blocks(const char* function, uint64_t offset, uint64_t bytes, uint64_t stride,
                             uint64_t count) const {
    if (count == 0) return;
    uint64_t span;
    uint64_t last;
    if (__builtin_mul_overflow(stride, count - 1, &span) || __builtin_add_overflow(offset, span, &last)) {
        // The last block lies beyond any array; name it as far as it can be.
        throw FarMemoryOutOfBoundsException(function, m_size, UINT64_MAX, bytes);
    }
    check_range(function, last, bytes);
}

// ---------------------------------------------------------------------------
// Default transfers

void FarMemory::gather(void* destination, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::gather()", offset, bytes, stride, count);
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (uint64_t i = 0; i < count; i++) load(d + i * bytes, offset + i * stride, bytes);
}

void FarMemory::scatter(const void* source, uint64_t offset, uint64_t bytes, uint64_t stride, uint64_t count) {
    check_blocks("FarMemory::scatter()", offset, bytes, stride, count);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    for (uint64_t i = 0; i < count; i++) store(s + i * bytes, offset + i * stride, bytes);
}

void FarMemory::zero_fill(void* buffer, uint64_t bytes) {
    if (bytes != 0) std::memset(buffer, 0, bytes);
}

void FarMemory::load_padded(void* destination, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                            uint64_t bytes) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    // Positions past 2^64 do not exist: the end saturates.
    const uint64_t end = position + bytes < position ? UINT64_MAX : position + bytes;
    if (position >= hi || end <= lo) {
        zero_fill(d, bytes);
        return;
    }
    uint64_t length = bytes;
    if (end > hi) {
        zero_fill(d + (hi - position), bytes - (hi - position));
        length = hi - position;
    }
    if (position < lo) {
        zero_fill(d, lo - position);
        load(d + (lo - position), base, length - (lo - position));
    } else {
        load(d, base + (position - lo), length);
    }
}

void FarMemory::store_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                             uint64_t bytes) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    const uint64_t end = position + bytes < position ? UINT64_MAX : position + bytes;
    if (position >= hi || end <= lo) return;
    const uint64_t length = (end > hi ? hi : end) - position;
    if (position < lo) {
        store(s + (lo - position), base, length - (lo - position));
    } else {
        store(s, base + (position - lo), length);
    }
}

namespace {

// The leading blocks of n bytes, `stride` apart, that end within `span`
// bytes; at most count.
uint64_t whole_blocks(uint64_t span, uint64_t n, uint64_t stride, uint64_t count) {
    if (span < n) return 0;
    const uint64_t whole = stride == 0 ? count : (span - n) / stride + 1;
    return whole < count ? whole : count;
}

// min(n + stride x (count - 1), limit) without wrapping.
uint64_t blocks_span(uint64_t n, uint64_t stride, uint64_t count, uint64_t limit) {
    uint64_t span;
    if (__builtin_mul_overflow(stride, count - 1, &span) || __builtin_add_overflow(span, n, &span)) return limit;
    return span < limit ? span : limit;
}

}  // namespace

void FarMemory::gather_padded(void* destination, uint64_t base, uint64_t position, uint64_t end, uint64_t bytes,
                              uint64_t stride, uint64_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const uint64_t total = bytes * count;
    if (count == 0 || bytes == 0 || position >= end) {
        zero_fill(d, total);
        return;
    }
    const uint64_t span = blocks_span(bytes, stride, count, end - position);
    const uint64_t whole = whole_blocks(span, bytes, stride, count);
    uint64_t done = 0;
    if (whole > 0) {
        gather(d, base + position, bytes, stride, whole);
        done = whole * bytes;
    }
    if (whole < count && span > whole * stride) {
        const uint64_t part = span - whole * stride;
        load(d + done, base + position + whole * stride, part);
        done += part;
    }
    zero_fill(d + done, total - done);
}

void FarMemory::scatter_window(const void* source, uint64_t base, uint64_t position, uint64_t lo, uint64_t hi,
                               uint64_t bytes, uint64_t stride, uint64_t count) {
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (bytes == 0 || count == 0 || (position > lo ? position : lo) >= hi) return;
    uint64_t far = base;
    uint64_t room = 0;
    uint64_t left = count;
    if (position >= lo) {
        far = base + (position - lo);
        room = hi - position;
    } else {
        const uint64_t gap = lo - position;
        const uint64_t q = stride == 0 ? count : gap / stride;
        const uint64_t r = stride == 0 ? gap : gap % stride;
        if (q >= count) return;
        if (r == 0) {
            s += q * bytes;
            left = count - q;
            room = hi - lo;
        } else {
            const unsigned char* block = s + q * bytes;
            if (r < bytes) {
                const uint64_t part = bytes - r < hi - lo ? bytes - r : hi - lo;
                store(block + r, base, part);
            }
            // The next block starts at lo - r + stride.
            const uint64_t next = stride - r;
            if (stride == 0 || q + 1 >= count || next >= hi - lo) return;
            s = block + bytes;
            left = count - q - 1;
            far = base + next;
            room = hi - lo - next;
        }
    }
    const uint64_t span = blocks_span(bytes, stride, left, room);
    const uint64_t whole = whole_blocks(span, bytes, stride, left);
    if (whole > 0) scatter(s, far, bytes, stride, whole);
    if (whole < left && span > whole * stride) store(s + whole * bytes, far + whole * stride, span - whole * stride);
}

// ---------------------------------------------------------------------------
// Default background forms: the synchronous form as a job.

void FarMemory::load_async(AsyncSlot& slot, AsyncLauncher& launcher, void* destination, uint64_t offset,
                           uint64_t bytes) {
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

std::string generated_name(const void* object) {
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
    if (name->empty()) throw_invalid_parameters("PersistentMemory::PersistentMemory()", "Name is empty.");
    check_object_name("PersistentMemory::PersistentMemory()", *name);
    m_name = std::move(*name);
}

PersistentMemory::~PersistentMemory() = default;

bool PersistentMemory::valid_object_name(const std::string& name) {
    constexpr std::string_view prefix = "kqr_";
    constexpr std::string_view suffix = ".sf";
    if (name.size() < prefix.size() + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); i++) {
        const char c = name[i];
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
    return far_memory_stats_object(bytes_peak(), bytes_read(), bytes_written());
}

}  // namespace kvp
