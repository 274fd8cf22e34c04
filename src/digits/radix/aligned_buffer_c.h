// A view of a 64-byte aligned workspace from which sub-buffers are carved
// front first, each 64-byte aligned with a size that is a multiple of 64, so
// that vector kernels need no edge handling. Owns nothing.
#pragma once

#include <cstdint>

namespace kvp {

class AlignedBufferC {
public:
    AlignedBufferC() = default;
    // A pointer off a 64-byte boundary: InvalidParametersException
    // "AlignedBufferC::AlignedBufferC()" "Pointer is misaligned.".
    AlignedBufferC(void* pointer, uint64_t bytes);

    // The next `bytes`, removed from the front of this view. More than the
    // view holds: BufferTooSmallException; not a multiple of 64:
    // "Size is misaligned."; the view is unchanged then.
    AlignedBufferC spawn(uint64_t bytes);
    template <typename W>
    AlignedBufferC spawn_words(uint64_t words) {
        return take(words * sizeof(W), "AlignedBufferC::spawn_words()");
    }

    void* pointer() const { return pointer_; }
    template <typename W>
    W* words() const {
        return static_cast<W*>(pointer_);
    }
    uint64_t bytes() const { return bytes_; }

private:
    AlignedBufferC take(uint64_t bytes, const char* function);

    void* pointer_ = nullptr;
    uint64_t bytes_ = 0;
};

}  // namespace kvp
