#include "algorithms/algorithm_registrations.h"

#include <optional>

#include "core/fatal.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "transforms/c17/c17_algorithm.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/ntt32/ntt32_algorithm.h"
#include "transforms/ntt64/ntt64_algorithm.h"
#include "transforms/vst/vst_algorithm.h"

namespace kvp {

namespace {

// Function-local statics: built when start-up first asks for them, destroyed
// at exit in reverse order, independent of the order files are initialised.
std::map<std::string, AlgorithmSlots>& registry_storage() {
    static std::map<std::string, AlgorithmSlots> registry;
    return registry;
}

enum TableIndex { basic32, basic64, swap32, swap64, table_count };

std::optional<AlgorithmTable>& table_storage(TableIndex index) {
    static std::optional<AlgorithmTable> tables[table_count];
    return tables[index];
}

const AlgorithmTable& built_table(TableIndex index) {
    const std::optional<AlgorithmTable>& table = table_storage(index);
    if (!table) fatal_error("The multiplication algorithm tables were read before start-up built them.");
    return *table;
}

}  // namespace

const AlgorithmList& basic_algorithm_list() {
    static const AlgorithmList list = {
        {"BKT", 10368},
        {"FFT", uint64_t(1) << 20},
        {"VST", uint64_t(81) << 41},
        {"N64", uint64_t(7) << 59},
    };
    return list;
}

const AlgorithmList& swap_algorithm_list() {
    static const AlgorithmList list = {
        {"VST", uint64_t(81) << 41},
        {"N64", uint64_t(7) << 59},
    };
    return list;
}

const std::map<std::string, AlgorithmSlots>& mul_algorithm_registry() { return registry_storage(); }

const AlgorithmTable& mul_table_basic32() { return built_table(basic32); }
const AlgorithmTable& mul_table_basic64() { return built_table(basic64); }
const AlgorithmTable& mul_table_swap32() { return built_table(swap32); }
const AlgorithmTable& mul_table_swap64() { return built_table(swap64); }

void register_multiplication_algorithms() {
    if (table_storage(basic32)) return;

    basic_algorithm_list();
    swap_algorithm_list();

    // The 22 objects, in the order start-up makes them.
    const auto& bkt32 = bkt_algorithm<uint32_t>();
    const auto& bkt64 = bkt_algorithm<uint64_t>();
    const auto& fft32 = fft_algorithm<uint32_t>();
    const auto& fft64 = fft_algorithm<uint64_t>();
    const auto& n32_32 = ntt32_algorithm<uint32_t>();
    const auto& n32_64 = ntt32_algorithm<uint64_t>();
    const auto& n64_32 = ntt64_algorithm<uint32_t>();
    const auto& n64_64 = ntt64_algorithm<uint64_t>();
    const auto& n64_s32 = ntt64_swap_algorithm<uint32_t>();
    const auto& n64_s64 = ntt64_swap_algorithm<uint64_t>();
    const auto& hnt32 = hybrid_ntt_algorithm<uint32_t>();
    const auto& hnt64 = hybrid_ntt_algorithm<uint64_t>();
    const auto& hnt_s32 = hybrid_ntt_swap_algorithm<uint32_t>();
    const auto& hnt_s64 = hybrid_ntt_swap_algorithm<uint64_t>();
    const auto& vst32 = vst_algorithm<uint32_t>();
    const auto& vst64 = vst_algorithm<uint64_t>();
    const auto& vst_s32 = vst_swap_algorithm<uint32_t>();
    const auto& vst_s64 = vst_swap_algorithm<uint64_t>();
    const auto& c17_32 = c17_algorithm<uint32_t>();
    const auto& c17_64 = c17_algorithm<uint64_t>();
    const auto& c17_s32 = c17_swap_algorithm<uint32_t>();
    const auto& c17_s64 = c17_swap_algorithm<uint64_t>();

    auto& registry = registry_storage();
    registry["BKT"] = AlgorithmSlots{&bkt32, &bkt64, nullptr, nullptr};
    registry["FFT"] = AlgorithmSlots{&fft32, &fft64, nullptr, nullptr};
    registry["N32"] = AlgorithmSlots{&n32_32, &n32_64, nullptr, nullptr};
    registry["N64"] = AlgorithmSlots{&n64_32, &n64_64, &n64_s32, &n64_s64};
    registry["HNT"] = AlgorithmSlots{&hnt32, &hnt64, &hnt_s32, &hnt_s64};
    registry["VST"] = AlgorithmSlots{&vst32, &vst64, &vst_s32, &vst_s64};
    registry["C17"] = AlgorithmSlots{&c17_32, &c17_64, &c17_s32, &c17_s64};

    table_storage(basic32).emplace(basic_algorithm_list(), "Basic: 32-bit Word", AlgorithmSlot::basic32);
    table_storage(basic64).emplace(basic_algorithm_list(), "Basic: 64-bit Word", AlgorithmSlot::basic64);
    table_storage(swap32).emplace(swap_algorithm_list(), "Swap: 32-bit Word", AlgorithmSlot::swap32);
    table_storage(swap64).emplace(swap_algorithm_list(), "Swap: 64-bit Word", AlgorithmSlot::swap64);
}

}  // namespace kvp
