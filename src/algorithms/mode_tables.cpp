/*
 * Builds one ordered map per integer transform module, from (mode, factor) to a record of pointers
 * into that module's prime data. The module's lookup yields a prime set, an overload of view_of
 * brings it to a common shape, and build_modes adds the halves and stores the record. Each map
 * sits in a function-local static together with the halves its records point to, so the pointers
 * hold as long as the map does.
 */
#include "algorithms/mode_tables.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_module.h"

namespace kvp {

namespace {

// Must stay ascending: build_modes relies on it to produce its keys in order.
constexpr uint32_t kFactors[] = {1, 3, 5, 7};

// One prime set as every module's records read it, in the width its module
// stores its primes.
template <typename T>
struct PrimeSetView {
    // The pointers are borrowed from the module's set, not copied, so that set has to outlive the
    // map built from it.
    uint32_t primes;
    uint32_t factor;
    uint32_t max_k;
    const T* values;
    const T* roots;
    const T* idempotents;
    const T* modulus;
    double figure;
};

PrimeSetView<uint32_t> view_of(const Ntt32TableSpec& s) {
    return {s.prime_count, uint32_t(s.base), uint32_t(s.level_count), s.primes, s.roots, s.crt_idempotents,
            s.crt_product, s.figure};
}
PrimeSetView<uint64_t> view_of(const Ntt64TableSpec& s) {
    return {uint32_t(s.prime_count), uint32_t(s.base), uint32_t(s.max_levels), s.primes, s.roots, s.crt_basis,
            s.prime_product, s.config_figure};
}
PrimeSetView<uint64_t> view_of(const C17PrimeSet& s) {
    return {s.count, s.odd_factor, s.max_log, s.primes, s.roots, s.crt_basis, s.crt_modulus, s.crt_scale};
}
PrimeSetView<double> view_of(const VstTableSpec& s) {
    return {uint32_t(s.primes), uint32_t(s.base), uint32_t(s.root_log2), s.prime_values, s.prime_roots,
            s.idempotent_digits, s.modulus_digits, s.inverse_modulus_scale};
}

// The modules keep 1 / (2b) rather than (p + 1) / 2, so the halves are made
// here, once, and kept with the map.
template <typename T>
struct BuiltModes {
    // The map's records hold raw pointers into these arrays. Growing the vector or moving the
    // struct moves only the owners, so the addresses stay valid.
    std::vector<std::unique_ptr<T[]>> halves;
    ModeMap map;
};

// Every (mode, factor) of the range in ascending key order, from the
// module's own lookup of its prime sets.
template <typename T, typename Find>
BuiltModes<T> build_modes(uint32_t first_mode, uint32_t last_mode, Find find) {
    BuiltModes<T> built;
    for (uint32_t mode = first_mode; mode <= last_mode; mode++) {
        for (uint32_t b : kFactors) {
            const auto* set = find(int32_t(mode), int32_t(b));
            // A pair the module has no prime set for gets no entry, and find_mode later returns
            // null for it.
            if (set == nullptr) continue;
            const PrimeSetView<T> v = view_of(*set);
            auto halves = std::make_unique<T[]>(v.primes);
            for (uint32_t i = 0; i < v.primes; i++) {
                if constexpr (std::is_floating_point_v<T>) {
                    halves[i] = (v.values[i] + 1) / 2;
                } else {
                    // Equals (p + 1) / 2 without forming p + 1, which could overflow. For p = 7: 7
                    // / 2 + 1 = 4, and 2 * 4 = 8 is 1 modulo 7.
                    halves[i] = v.values[i] / 2 + 1;  // p is odd
                }
            }
            // Keys arrive in ascending order, so the end is always the right hint and each
            // insertion takes amortized constant time. The casts to uint8_t need max_k to be at
            // most 255.
            built.map.emplace_hint(built.map.end(), mode_key(mode, b),
                                   ModeDescriptor{uint8_t(mode), uint8_t(b), uint8_t(v.max_k), v.values, v.roots,
                                                  halves.get(), v.idempotents, v.modulus, v.figure});
            built.halves.push_back(std::move(halves));
        }
    }
    return built;
}

}  // namespace

const ModeDescriptor* find_mode(const ModeMap& map, uint32_t mode, uint32_t factor) {
    // Without this bound, different pairs could share a key: (4, 263) gives 4 * 256 + 263 = 1287,
    // the same as (5, 7).
    if (mode > 255 || factor > 255) return nullptr;
    const auto it = map.lower_bound(mode_key(mode, factor));
    // lower_bound stops at the first key not below the wanted one, so a missing pair lands on a
    // later entry or the end. The equality test turns both into null.
    return it != map.end() && it->first == mode_key(mode, factor) ? &it->second : nullptr;
}

const ModeMap& ntt32_mode_map() {
    static const BuiltModes<uint32_t> built = build_modes<uint32_t>(3, 9, ntt32_find_spec);
    return built.map;
}

const ModeMap& ntt64_mode_map() {
    static const BuiltModes<uint64_t> built = build_modes<uint64_t>(3, 11, ntt64_find_spec);
    return built.map;
}

const ModeMap& vst_mode_map() {
    static const BuiltModes<double> built = build_modes<double>(4, 11, vst_find_spec);
    return built.map;
}

const ModeMap& c17_mode_map() {
    static const BuiltModes<uint64_t> built = build_modes<uint64_t>(4, 9, c17_prime_set);
    return built.map;
}

const ModeMap* mode_table_of(const ModuleDescriptor& module) {
    // Modules are told apart by address, so a copy of a descriptor yields null. Only the table
    // asked for gets built.
    if (&module == &ntt32_module) return &ntt32_mode_map();
    if (&module == &ntt64_module) return &ntt64_mode_map();
    if (&module == &vst_module) return &vst_mode_map();
    if (&module == &c17_module) return &c17_mode_map();
    return nullptr;
}

}  // namespace kvp
