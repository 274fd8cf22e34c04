#include "transforms/ntt/module_algorithm.h"

#include <memory>
#include <mutex>
#include <optional>

#include "multiply/table_sizers.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_sizing.h"

namespace kvp {

template <typename Base>
ModuleAlgorithmOf<Base>::ModuleAlgorithmOf(const ModuleDescriptor& d)
    : Base(d.max_bits, d.tag, d.name, d.version, d.description), module_(d) {}

template <typename Base>
void ModuleAlgorithmOf<Base>::prepare_tables(MulSizer& sizer, uint64_t bits) const {
    raise_table_sizer(sizer.twiddle(module_), bits);
}

template <typename W>
uint64_t ModuleAlgorithm<W>::memory_sizes(uint64_t& spectrum_bytes, uint64_t& work_bytes, uint64_t length,
                                          uint64_t tasks) const {
    return ntt_memory_sizes<W>(this->module_, spectrum_bytes, work_bytes, length, tasks);
}

template <typename W>
SizedMultiplier* ModuleAlgorithm<W>::build(void* buffer, uint64_t length, uint64_t tasks) const {
    return ntt_make_multiplier<W>(this->module_, buffer, length, tasks);
}

template <typename W>
uint64_t ModuleAlgorithm<W>::crt_memory(uint64_t length, uint64_t tasks) const {
    return ntt_crt_memory<W>(this->module_, length, tasks);
}

template <typename W>
void ModuleAlgorithm<W>::multiply_crt(const ComputeContext& workspace, W* out, uint64_t s, uint64_t e, const W* a,
                                      uint64_t na, const W* b, uint64_t nb) const {
    ntt_multiply_crt<W>(this->module_, workspace, out, s, e, a, na, b, nb);
}

template class ModuleAlgorithmOf<TransformAlgorithm<uint32_t>>;
template class ModuleAlgorithmOf<TransformAlgorithm<uint64_t>>;
template class ModuleAlgorithmOf<PendingSwapAlgorithm<uint32_t>>;
template class ModuleAlgorithmOf<PendingSwapAlgorithm<uint64_t>>;
template class ModuleAlgorithm<uint32_t>;
template class ModuleAlgorithm<uint64_t>;

namespace {

// One module's four objects, in the order they are made.
struct ModuleAlgorithms {
    explicit ModuleAlgorithms(const ModuleDescriptor& module) : basic32(module), basic64(module) {
        if (module.far_transform == nullptr) return;
        swap32.emplace(module);
        swap64.emplace(module);
    }

    ModuleAlgorithm<uint32_t> basic32;
    ModuleAlgorithm<uint64_t> basic64;
    std::optional<ModuleSwapAlgorithm<uint32_t>> swap32;
    std::optional<ModuleSwapAlgorithm<uint64_t>> swap64;
};

const ModuleAlgorithms& algorithms_of(const ModuleDescriptor& module) {
    static std::mutex mutex;
    static std::unique_ptr<ModuleAlgorithms> made[twiddle_module_slots];
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<ModuleAlgorithms>& slot = made[module.index()];
    if (!slot) slot = std::make_unique<ModuleAlgorithms>(module);
    return *slot;
}

}  // namespace

AlgorithmSlots module_algorithm_slots(const ModuleDescriptor& module) {
    const ModuleAlgorithms& a = algorithms_of(module);
    return AlgorithmSlots{&a.basic32, &a.basic64, a.swap32 ? &*a.swap32 : nullptr, a.swap64 ? &*a.swap64 : nullptr};
}

template <typename W>
const ModuleAlgorithm<W>& module_algorithm(const ModuleDescriptor& module) {
    if constexpr (sizeof(W) == 4) {
        return algorithms_of(module).basic32;
    } else {
        return algorithms_of(module).basic64;
    }
}

template const ModuleAlgorithm<uint32_t>& module_algorithm<uint32_t>(const ModuleDescriptor&);
template const ModuleAlgorithm<uint64_t>& module_algorithm<uint64_t>(const ModuleDescriptor&);

}  // namespace kvp
