// The algorithm objects of the integer transform modules, in memory and, for
// the modules with a far-memory form, in far memory: one class each, serving
// every module through its descriptor (tag, texts, limit). In memory they
// size, build and run the module's NttTransform (whose operations raise
// "<name> is not available yet." while the module has no drivers). In far
// memory they size and build the module's NttSwapTransform, multiply far
// operands in memory when they fit ("M-Fast" at full length, the attempt
// every far object shares, then "M-Small" at half length through CRT_mulp)
// and otherwise through the far transform;
// a module without far arithmetic raises "not available yet" from its
// transform's operations.
#pragma once

#include <cstdint>

#include "multiply/algorithm_table.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

struct ModuleDescriptor;
struct ComputeContext;

// What both forms share: the descriptor's texts and limit, the module's
// table sizer. Base: TransformAlgorithm<W> or SwapAlgorithm<W>.
template <typename Base>
class ModuleAlgorithmOf : public Base {
public:
    explicit ModuleAlgorithmOf(const ModuleDescriptor& module);
    const ModuleDescriptor& module() const { return module_; }
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;

protected:
    const ModuleDescriptor& module_;
};

// In memory; lengths count words of W.
template <typename W>
class ModuleAlgorithm final : public ModuleAlgorithmOf<TransformAlgorithm<W>> {
public:
    using ModuleAlgorithmOf<TransformAlgorithm<W>>::ModuleAlgorithmOf;

    // The largest spectrum and scratch of the module's rows up to `length`.
    uint64_t memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                          uint64_t tasks) const override;
    // The module's transform of the first row covering `length` words.
    SizedMultiplier* build(void* buffer, uint64_t length, uint64_t tasks) const override;
    // The workspace multiply_crt needs for any product up to `length` words.
    uint64_t crt_memory(uint64_t length, uint64_t tasks) const;
    // Product words [s, e) of a * b through the transform of half the
    // length, in the workspace's scratch (sized by crt_memory).
    void multiply_crt(const ComputeContext& workspace, W* out, uint64_t s, uint64_t e, const W* a, uint64_t na,
                      const W* b, uint64_t nb) const;
};

// In far memory; lengths count words of W.
template <typename W>
class ModuleSwapAlgorithm final : public ModuleAlgorithmOf<SwapAlgorithm<W>> {
public:
    using ModuleAlgorithmOf<SwapAlgorithm<W>>::ModuleAlgorithmOf;

    // The largest spectrum (far) and scratch (memory) of the far transforms
    // of the rows up to `length`, each at a budget of 0; returns the memory
    // figure. Rows too short for a far transform are skipped.
    uint64_t memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, const FileAllocator* far,
                          uint64_t tasks) const override;
    // The same walk with the seek size given.
    void memory_sizes_for(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, uint64_t seek_bytes,
                          uint64_t tasks) const;
    // The far memory and memory mul_truncated_crt needs up to `length`.
    void crt_memory_sizes(uint64_t& far_bytes, uint64_t& memory_bytes, uint64_t length, uint64_t seek_bytes,
                          uint64_t tasks) const;
    SwapTransform* build(void* buffer, const FarProductContext& request, uint64_t length) const override;
    // The far CRT product over the far transform one level shorter, or the
    // four-phase far product when that transform has too few levels.
    void mul_truncated_crt(std::unique_ptr<PersistentMemory>& result, StatusNode* status,
                           const FarProductContext& ctx, FileAllocator& alloc, uint64_t words, uint64_t s, uint64_t e,
                           FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                           uint64_t nb) const override;
    SizedMultiplier* build_in_memory(void* buffer, uint64_t length, const ComputeContext& ctx) const override;
    // The bytes the in-memory product of `length` words takes (both spectra,
    // the work area and the operands, as swap_try_mul_in_memory lays them
    // out) with the lowest bit set when the request's memory holds them: the
    // callers then make the product directly instead of through kept far
    // spectra.
    uint64_t product_bytes(const FarProductContext& ctx, uint64_t length) const override;
    // The in-memory transform of the row for `length` one level shorter
    // (TransformTooSmallException when it has too few levels).
    SizedMultiplier* build_half_in_memory(void* buffer, uint64_t length, uint64_t tasks) const;
    // The shared full-length attempt ("M-Fast"), then "M-Small".
    bool swap_try_mul_in_memory(StatusNode* status, const FarProductContext& ctx, FileAllocator& alloc,
                                std::unique_ptr<PersistentMemory>& dest, uint64_t D, uint64_t s, uint64_t e,
                                FarMemory& a, uint64_t a_offset, uint64_t na, FarMemory& b, uint64_t b_offset,
                                uint64_t nb) const override;
};

// The module's algorithm objects for the four tables (the far-memory ones
// null when it has no far-memory form), made on first use and kept for the
// whole run.
AlgorithmSlots module_algorithm_slots(const ModuleDescriptor& module);
// The in-memory object of W's size.
template <typename W>
const ModuleAlgorithm<W>& module_algorithm(const ModuleDescriptor& module);

}  // namespace kvp
