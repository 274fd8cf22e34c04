// The algorithm objects of the integer transform modules, in memory and, for
// the modules with a far-memory form, in far memory: one class each, serving
// every module through its descriptor (tag, texts, limit). In memory they
// size, build and run the module's NttTransform (whose operations raise
// "<name> is not available yet." while the module has no drivers); far
// memory is not built, so the far-memory objects size the module's tables
// and raise "not available yet" for everything else.
#pragma once

#include <cstdint>

#include "multiply/algorithm_table.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

struct ModuleDescriptor;
struct ComputeContext;

// What both forms share: the descriptor's texts and limit, the module's
// table sizer. Base: TransformAlgorithm<W> or PendingSwapAlgorithm<W>.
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

template <typename W>
using ModuleSwapAlgorithm = ModuleAlgorithmOf<PendingSwapAlgorithm<W>>;

// The module's algorithm objects for the four tables (the far-memory ones
// null when it has no far-memory form), made on first use and kept for the
// whole run.
AlgorithmSlots module_algorithm_slots(const ModuleDescriptor& module);
// The in-memory object of W's size.
template <typename W>
const ModuleAlgorithm<W>& module_algorithm(const ModuleDescriptor& module);

}  // namespace kvp
