// The algorithm objects of the integer transform modules, in memory and (N64,
// VST, C17) in far memory: one class each, keyed by the module, with the tag,
// texts and limit of its descriptor. In memory they size, build and run the
// module's NttTransform (whose operations raise "<name> is not available
// yet." while the module has no drivers); far memory is not built, so the
// far-memory objects size the module's tables and raise "not available yet"
// for everything else.
#pragma once

#include <cstdint>

#include "multiply/twiddle_sizer.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

struct ModuleDescriptor;
struct ComputeContext;

// What both forms share: the descriptor's texts and limit, the module's
// table sizer. Base: TransformAlgorithm<W> or PendingSwapAlgorithm<W>.
template <typename Base, TransformModule M>
class ModuleAlgorithmOf : public Base {
public:
    ModuleAlgorithmOf();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;

private:
    explicit ModuleAlgorithmOf(const ModuleDescriptor& module);
};

// In memory; lengths count words of W.
template <typename W, TransformModule M>
class ModuleAlgorithm final : public ModuleAlgorithmOf<TransformAlgorithm<W>, M> {
public:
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

template <typename W, TransformModule M>
using ModuleSwapAlgorithm = ModuleAlgorithmOf<PendingSwapAlgorithm<W>, M>;

// The process-wide object of one of the classes above, made on first use.
template <typename Algorithm>
const Algorithm& module_algorithm();

}  // namespace kvp
