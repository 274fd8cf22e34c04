#include "algorithms/mode_tables.h"

#include <cstdint>
#include <memory>

#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/tables/vst_prime_tables.h"

namespace kvp {

namespace {

constexpr uint32_t kFactors[] = {1, 3, 5, 7};

// The modules without prime data give the key and the largest exponent their
// rows allow.
ModeMap keys_of(const ModuleDescriptor& module, uint32_t first_mode, uint32_t last_mode) {
    ModeMap map;
    for (uint32_t mode = first_mode; mode <= last_mode; mode++) {
        for (uint32_t b : kFactors) {
            uint32_t max_k = 0;
            module_mode_lookup(module, mode, b, max_k);
            map.emplace_hint(map.end(), mode_key(mode, b),
                             ModeDescriptor{uint8_t(mode), uint8_t(b), uint8_t(max_k), nullptr, nullptr, nullptr,
                                            nullptr, nullptr, 0.0});
        }
    }
    return map;
}

ModeMap build_vst() {
    // (p + 1) / 2 of every prime of every spec, kept with the table.
    static std::unique_ptr<double[]> halves[vst_table_spec_count];
    ModeMap map;
    for (int i = 0; i < vst_table_spec_count; i++) {
        const VstTableSpec& spec = vst_table_specs[i];
        halves[i] = std::make_unique<double[]>(spec.primes);
        for (int j = 0; j < spec.primes; j++) halves[i][j] = (spec.prime_values[j] + 1.0) / 2.0;
        map.emplace_hint(map.end(), mode_key(spec.primes, spec.base),
                         ModeDescriptor{uint8_t(spec.primes), uint8_t(spec.base), uint8_t(spec.root_log2),
                                        spec.prime_values, spec.prime_roots, halves[i].get(), spec.idempotent_digits,
                                        spec.modulus_digits, spec.inverse_modulus_scale});
    }
    return map;
}

}  // namespace

const ModeDescriptor* find_mode(const ModeMap& map, uint32_t mode, uint32_t factor) {
    if (mode > 255 || factor > 255) return nullptr;
    const auto it = map.lower_bound(mode_key(mode, factor));
    return it != map.end() && it->first == mode_key(mode, factor) ? &it->second : nullptr;
}

const ModeMap& ntt32_mode_map() {
    static const ModeMap map = keys_of(ntt32_module, 3, 9);
    return map;
}

const ModeMap& ntt64_mode_map() {
    static const ModeMap map = keys_of(ntt64_module, 3, 11);
    return map;
}

const ModeMap& vst_mode_map() {
    static const ModeMap map = build_vst();
    return map;
}

const ModeMap& c17_mode_map() {
    static const ModeMap map = keys_of(c17_module, 4, 9);
    return map;
}

}  // namespace kvp
