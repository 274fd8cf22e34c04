// The four-phase far product: forward-transform A ("MA-"), B ("MB-"), the
// pointwise product ("MP-") and the inverse of the window ("MI-") into a new
// far array, each phase announced on the status node. The far algorithms run
// it when their in-memory paths decline.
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
// into `result` (32-bit words). On an exception every array made is released
// and `result` is left empty.
void far_transform_product(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                           const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                           uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                           uint64_t b_offset, uint64_t nb);
// The same in 64-bit words.
void far_transform_product64(std::unique_ptr<PersistentMemory>& result, const SwapTransform& t, StatusNode* node,
                             const SwapScanContext& ctx, FileAllocator& allocator, uint64_t n, uint64_t start,
                             uint64_t end, FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b,
                             uint64_t b_offset, uint64_t nb);

}  // namespace kvp
