// A caller's aligned memory block handed to a function that carves its
// workspace from the bottom and gives the rest to its products as scratch,
// or from which a caller carves sub-buffers front first, each 64-byte
// aligned with a size that is a multiple of 64, so that vector kernels need
// no edge handling.
#pragma once

#include <cstdint>

namespace kvp {

struct AlignedBufferC {
    void* data = nullptr;  // 64-byte aligned
    uint64_t bytes = 0;

    // The bottom `bytes_needed` bytes become the workspace; `rest` and
    // `rest_bytes` receive what lies above it. BufferTooSmallException
    // "AlignedBufferC::spawn_words()" (buffer bytes, needed) when the block
    // is smaller; InvalidParametersException "Size is misaligned." when the
    // workspace is not whole 64-byte lines (checked first: no block can
    // serve such a workspace).
    void* spawn_words(uint64_t bytes_needed, void*& rest, uint64_t& rest_bytes) const;

    // A view of `bytes` at `pointer`. A pointer off an `alignment`-byte
    // boundary: InvalidParametersException "AlignedBufferC::AlignedBufferC()"
    // "Pointer is misaligned.".
    static AlignedBufferC over(void* pointer, uint64_t bytes, uint64_t alignment = 64);
    // The next `bytes`, removed from the front of this view. More than the
    // view holds: BufferTooSmallException "AlignedBufferC::spawn()" (view
    // bytes, bytes); not a multiple of 64: "Size is misaligned."; the view
    // is unchanged then.
    AlignedBufferC spawn(uint64_t bytes) { return take_front(bytes, "AlignedBufferC::spawn()"); }
    // The same for `words` words of W, naming "AlignedBufferC::spawn_words()".
    template <typename W>
    AlignedBufferC spawn_words(uint64_t words) {
        return take_front(words * sizeof(W), "AlignedBufferC::spawn_words()");
    }
    template <typename W>
    W* words() const {
        return static_cast<W*>(data);
    }
    AlignedBufferC take_front(uint64_t bytes, const char* function);
    // What lies from the first 4096-byte boundary on, for direct file I/O.
    // Nothing there: BufferTooSmallException
    // "AlignedBufferC::extract_aligned()" (bytes, bytes to the boundary + 1).
    AlignedBufferC extract_aligned() const;
};

}  // namespace kvp
