// The algorithm objects of the integer transform modules, in memory and (N64,
// VST, C17) in far memory: one class, keyed by the module, with the tag,
// texts and limit of its descriptor. The transforms themselves are not built
// yet: the objects size the module's tables and raise "not available yet"
// for everything else.
#pragma once

#include <cstdint>

#include "multiply/twiddle_sizer.h"
#include "transforms/pending_algorithm.h"

namespace kvp {

struct ModuleDescriptor;

// Base: PendingAlgorithm<W> (in memory) or PendingSwapAlgorithm<W> (far memory).
template <typename Base, TransformModule M>
class ModuleAlgorithmOf final : public Base {
public:
    ModuleAlgorithmOf();
    // Raises the module's sizer in the MulSizer to `bits` (never lowers it).
    void prepare_tables(MulSizer& sizer, uint64_t bits) const override;

private:
    explicit ModuleAlgorithmOf(const ModuleDescriptor& module);
};

template <typename W, TransformModule M>
using ModuleAlgorithm = ModuleAlgorithmOf<PendingAlgorithm<W>, M>;
template <typename W, TransformModule M>
using ModuleSwapAlgorithm = ModuleAlgorithmOf<PendingSwapAlgorithm<W>, M>;

// The process-wide object of one of the classes above, made on first use.
template <typename Algorithm>
const Algorithm& module_algorithm();

}  // namespace kvp
