/*
 * Hands out a workspace piece by piece, moving the pointer forward and shrinking the byte count,
 * with the checks of both spawn calls gathered in take.
 */
#include "digits/radix/aligned_buffer_c.h"

#include "core/raise.h"

namespace kvp {

AlignedBufferC::AlignedBufferC(void* pointer, uint64_t bytes) : pointer_(pointer), bytes_(bytes) {
    if (reinterpret_cast<uintptr_t>(pointer) % 64 != 0)
        throw_invalid_parameters("AlignedBufferC::AlignedBufferC()", "Pointer is misaligned.");
}

AlignedBufferC AlignedBufferC::spawn(uint64_t bytes) { return take(bytes, "AlignedBufferC::spawn()"); }

AlignedBufferC AlignedBufferC::take(uint64_t bytes, const char* function) {
    if (bytes > bytes_) throw_buffer_too_small(function, bytes_, bytes);
    // Whole multiples keep the advanced pointer aligned: taking 128 of 320 bytes leaves 192,
    // starting 128 further on.
    if (bytes % 64 != 0) throw_invalid_parameters(function, "Size is misaligned.");
    AlignedBufferC part(pointer_, bytes);
    pointer_ = static_cast<unsigned char*>(pointer_) + bytes;
    bytes_ -= bytes;
    return part;
}

}  // namespace kvp
