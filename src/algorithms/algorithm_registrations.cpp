/*
 * Gathers the multiplication algorithms under their tags and has the global tables built from two
 * threshold lists. The lists hold only tags and size limits, while the registry maps each tag to
 * its objects, so registration comes before the table build. Both lists draw on the registered
 * transform modules and are fixed at first use, which means the modules have to be registered
 * before anything asks for a list.
 */
#include "algorithms/algorithm_registrations.h"

#include <algorithm>
#include <vector>

#include "multiply/bkt_algorithm.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_swap.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/module_algorithm.h"

namespace kvp {

namespace {

// The modules of the start-up tables, by increasing largest product (the
// tables' thresholds).
AlgorithmList start_table_modules() {
    std::vector<const ModuleDescriptor*> modules;
    for (const ModuleDescriptor* module : transform_modules()) {
        if (module->start_tables) modules.push_back(module);
    }
    // Modules with equal max_bits keep their registration order, so the list is the same on every
    // start.
    std::stable_sort(modules.begin(), modules.end(),
                     [](const ModuleDescriptor* a, const ModuleDescriptor* b) { return a->max_bits < b->max_bits; });
    AlgorithmList list;
    for (const ModuleDescriptor* module : modules) list.emplace_back(module->tag, module->max_bits);
    return list;
}

AlgorithmList basic_list() {
    // These two entries stay in front whatever their limits: the modules are sorted among
    // themselves only and then appended.
    AlgorithmList list = {{"BKT", 10368}, {"FFT", uint64_t(1) << 20}};
    const AlgorithmList modules = start_table_modules();
    list.insert(list.end(), modules.begin(), modules.end());
    return list;
}

}  // namespace

const AlgorithmList& basic_algorithm_list() {
    static const AlgorithmList list = basic_list();
    return list;
}

const AlgorithmList& swap_algorithm_list() {
    static const AlgorithmList list = start_table_modules();
    return list;
}

void register_multiplication_algorithms() {
    // A registry with any entry counts as done, so nothing may register an algorithm ahead of this
    // call.
    if (!mul_algorithm_registry().empty()) return;

    basic_algorithm_list();
    swap_algorithm_list();

    const auto& bkt32 = bkt_algorithm<uint32_t>();
    const auto& bkt64 = bkt_algorithm<uint64_t>();
    const auto& fft32 = fft_algorithm<uint32_t>();
    const auto& fft64 = fft_algorithm<uint64_t>();
    const auto& hnt32 = hybrid_ntt_algorithm<uint32_t>();
    const auto& hnt64 = hybrid_ntt_algorithm<uint64_t>();
    const auto& hnt_s32 = hybrid_ntt_swap_algorithm<uint32_t>();
    const auto& hnt_s64 = hybrid_ntt_swap_algorithm<uint64_t>();

    // The slots run 32-bit, 64-bit, then the far-memory pair in the same order. Null marks a form
    // that BKT and FFT do not have.
    register_mul_algorithm("BKT", AlgorithmSlots{&bkt32, &bkt64, nullptr, nullptr});
    register_mul_algorithm("FFT", AlgorithmSlots{&fft32, &fft64, nullptr, nullptr});
    register_mul_algorithm("HNT", AlgorithmSlots{&hnt32, &hnt64, &hnt_s32, &hnt_s64});
    // Goes over all the modules, including those without start_tables, which are thus registered
    // by tag yet absent from both lists.
    for (const ModuleDescriptor* module : transform_modules())
        register_mul_algorithm(module->tag, module_algorithm_slots(*module));

    build_mul_tables(basic_algorithm_list(), swap_algorithm_list());
}

}  // namespace kvp
