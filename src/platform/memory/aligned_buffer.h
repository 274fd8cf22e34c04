// A caller's aligned memory block handed to a function that carves its
// workspace from the bottom and gives the rest to its products as scratch.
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
};

}  // namespace kvp
