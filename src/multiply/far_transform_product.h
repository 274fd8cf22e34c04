// The far products over one far transform: the square's three phases
// ("SF-" forward, "SP-" pointwise square, "SI-" inverse of the window) and
// the product's four (forward-transform A "MA-", B "MB-", the pointwise
// product "MP-", the inverse of the window "MI-"), each phase a label in
// colour 'T' on the status node (none: nothing shown) taken off when the
// phase ends. The far algorithms run them when their in-memory paths
// decline.
//
// The spectra live in far memory from the allocator for the call only; the
// result array is the caller's. On an exception every array made is
// released first and `result` is left empty.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class FarMemory;
class FileAllocator;
class PersistentMemory;
class StatusNode;
class SwapTransform;
struct SwapScanContext;

// Product words [start, end) of A * B into a new far array of n words put
// into `result`, word `start` at its offset 0 (32-bit words).
void far_transform_product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                           const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                           uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                           uint64_t b_offset, uint64_t nb);
// The same in 64-bit words, through the transform's 64-bit forms.
void far_transform_product64(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                             const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                             uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                             uint64_t b_offset, uint64_t nb);

// far_transform_product or its 64-bit twin, by W.
template <typename W>
void far_mul_passes(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                    const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start, uint64_t end,
                    FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset, uint64_t nb);

// Square words [start, end) of the n words of A into a new far array of
// `words` words of W (uint32_t or uint64_t) put into `result`: the frames
// "SF-", "SP-" and "SI-".
template <typename W>
void far_sqr_passes(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                    const SwapScanContext& ctx, FileAllocator& allocator, uint64_t words, uint64_t start,
                    uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t n);

}  // namespace kvp
