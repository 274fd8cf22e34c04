#include "transforms/module_algorithm.h"

#include "multiply/table_sizers.h"
#include "transforms/module_descriptor.h"

namespace kvp {

template <typename Base, TransformModule M>
ModuleAlgorithmOf<Base, M>::ModuleAlgorithmOf() : ModuleAlgorithmOf(module_descriptor(M)) {}

template <typename Base, TransformModule M>
ModuleAlgorithmOf<Base, M>::ModuleAlgorithmOf(const ModuleDescriptor& d)
    : Base(d.max_bits, d.tag, d.name, d.version, d.description) {}

template <typename Base, TransformModule M>
void ModuleAlgorithmOf<Base, M>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.twiddle(M), bits);
}

template <typename Algorithm>
const Algorithm& module_algorithm() {
    static const Algorithm algorithm;
    return algorithm;
}

#define KVP_MODULE_ALGORITHM(Base, W, M)                                 \
    template class ModuleAlgorithmOf<Base<W>, TransformModule::M>;        \
    template const ModuleAlgorithmOf<Base<W>, TransformModule::M>&        \
    module_algorithm<ModuleAlgorithmOf<Base<W>, TransformModule::M>>();

KVP_MODULE_ALGORITHM(PendingAlgorithm, uint32_t, n32)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint64_t, n32)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint32_t, n64)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint64_t, n64)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint32_t, vst)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint64_t, vst)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint32_t, c17)
KVP_MODULE_ALGORITHM(PendingAlgorithm, uint64_t, c17)
// N32 has no far-memory form.
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint32_t, n64)
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint64_t, n64)
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint32_t, vst)
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint64_t, vst)
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint32_t, c17)
KVP_MODULE_ALGORITHM(PendingSwapAlgorithm, uint64_t, c17)

#undef KVP_MODULE_ALGORITHM

}  // namespace kvp
