/*
 * Connects the abstract algorithm interface to the integer transform code, with the module as a
 * compile-time argument. Construction reads the module's descriptor once and hands its limit and
 * texts to the base class. After that the objects hold no state of their own here: each call
 * passes the module, the word type and the caller's arguments to a shared sizing, building or
 * multiplying function. Callers reach the objects through module_algorithm, which works only for
 * the combinations instantiated at the end.
 */
#include "transforms/module_algorithm.h"

#include "multiply/table_sizers.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_sizing.h"

namespace kvp {

template <typename Base, TransformModule M>
ModuleAlgorithmOf<Base, M>::ModuleAlgorithmOf() : ModuleAlgorithmOf(module_descriptor(M)) {}

// The public constructor delegates here so that the descriptor is looked up once and all five base
// arguments come from the same reference.
template <typename Base, TransformModule M>
ModuleAlgorithmOf<Base, M>::ModuleAlgorithmOf(const ModuleDescriptor& d)
    : Base(d.max_bits, d.tag, d.name, d.version, d.description) {}

template <typename Base, TransformModule M>
void ModuleAlgorithmOf<Base, M>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.twiddle(M), bits);
}

template <typename W, TransformModule M>
uint64_t ModuleAlgorithm<W, M>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                             uint64_t tasks) const {
    return ntt_memory_sizes<W>(M, spectrum_bytes, work_bytes, length, tasks);
}

template <typename W, TransformModule M>
SizedMultiplier* ModuleAlgorithm<W, M>::build(void* buffer, uint64_t length, uint64_t tasks) const {
    return ntt_make_multiplier<W>(M, buffer, length, tasks);
}

template <typename W, TransformModule M>
uint64_t ModuleAlgorithm<W, M>::crt_memory(uint64_t length, uint64_t tasks) const {
    return ntt_crt_memory<W>(M, length, tasks);
}

template <typename W, TransformModule M>
void ModuleAlgorithm<W, M>::multiply_crt(const ComputeContext& workspace, W* out, uint64_t s, uint64_t e, const W* a,
                                         uint64_t na, const W* b, uint64_t nb) const {
    ntt_multiply_crt<W>(M, workspace, out, s, e, a, na, b, nb);
}

template <typename Algorithm>
const Algorithm& module_algorithm() {
    // A function-local static is constructed on the first call, and the language makes concurrent
    // first calls wait for that one construction. Each Algorithm type has its own object.
    static const Algorithm algorithm;
    return algorithm;
}

// The member definitions are visible only in this source file, so other files can link only to
// what is instantiated here. Instantiating a class explicitly does not extend to its base, hence
// the separate line for ModuleAlgorithmOf.
#define KVP_MODULE_ALGORITHM(W, M)                                                 \
    template class ModuleAlgorithmOf<TransformAlgorithm<W>, TransformModule::M>;    \
    template class ModuleAlgorithm<W, TransformModule::M>;                           \
    template const ModuleAlgorithm<W, TransformModule::M>&                           \
    module_algorithm<ModuleAlgorithm<W, TransformModule::M>>();
// ModuleSwapAlgorithm is an alias of ModuleAlgorithmOf, so one class instantiation covers it.
#define KVP_MODULE_SWAP_ALGORITHM(W, M)                                          \
    template class ModuleAlgorithmOf<PendingSwapAlgorithm<W>, TransformModule::M>; \
    template const ModuleSwapAlgorithm<W, TransformModule::M>&                    \
    module_algorithm<ModuleSwapAlgorithm<W, TransformModule::M>>();

KVP_MODULE_ALGORITHM(uint32_t, n32)
KVP_MODULE_ALGORITHM(uint64_t, n32)
KVP_MODULE_ALGORITHM(uint32_t, n64)
KVP_MODULE_ALGORITHM(uint64_t, n64)
KVP_MODULE_ALGORITHM(uint32_t, vst)
KVP_MODULE_ALGORITHM(uint64_t, vst)
KVP_MODULE_ALGORITHM(uint32_t, c17)
KVP_MODULE_ALGORITHM(uint64_t, c17)
// N32 has no far-memory form.
KVP_MODULE_SWAP_ALGORITHM(uint32_t, n64)
KVP_MODULE_SWAP_ALGORITHM(uint64_t, n64)
KVP_MODULE_SWAP_ALGORITHM(uint32_t, vst)
KVP_MODULE_SWAP_ALGORITHM(uint64_t, vst)
KVP_MODULE_SWAP_ALGORITHM(uint32_t, c17)
KVP_MODULE_SWAP_ALGORITHM(uint64_t, c17)

#undef KVP_MODULE_ALGORITHM
#undef KVP_MODULE_SWAP_ALGORITHM

}  // namespace kvp
