#include "platform/memory/aligned_buffer.h"

#include "core/raise.h"

namespace kvp {

void* AlignedBufferC::spawn_words(uint64_t bytes_needed, void*& rest, uint64_t& rest_bytes) const {
    const char* name = "AlignedBufferC::spawn_words()";
    if (bytes_needed % 64 != 0) throw_invalid_parameters(name, "Size is misaligned.");
    if (bytes < bytes_needed) throw_buffer_too_small(name, bytes, bytes_needed);
    rest = static_cast<unsigned char*>(data) + bytes_needed;
    rest_bytes = bytes - bytes_needed;
    return data;
}

AlignedBufferC AlignedBufferC::over(void* pointer, uint64_t bytes, uint64_t alignment) {
    if (reinterpret_cast<uintptr_t>(pointer) % alignment != 0)
        throw_invalid_parameters("AlignedBufferC::AlignedBufferC()", "Pointer is misaligned.");
    return AlignedBufferC{pointer, bytes};
}

AlignedBufferC AlignedBufferC::take_front(uint64_t n, const char* function) {
    if (n > bytes) throw_buffer_too_small(function, bytes, n);
    if (n % 64 != 0) throw_invalid_parameters(function, "Size is misaligned.");
    AlignedBufferC part = over(data, n);
    data = static_cast<unsigned char*>(data) + n;
    bytes -= n;
    return part;
}

AlignedBufferC AlignedBufferC::extract_aligned() const {
    constexpr uint64_t boundary = 4096;
    const uint64_t skip = (boundary - reinterpret_cast<uintptr_t>(data) % boundary) % boundary;
    if (bytes <= skip) throw_buffer_too_small("AlignedBufferC::extract_aligned()", bytes, skip + 1);
    return AlignedBufferC{static_cast<unsigned char*>(data) + skip, bytes - skip};
}

}  // namespace kvp
