// The mode tables of the four integer transform modules: one constant record
// per (mode, factor) pair, found by its key, that serves the pair's prime set
// from its module's own data.
#pragma once

#include <cstdint>
#include <map>

namespace kvp {

// One mode of a module: its number of primes (or point size), its odd length
// factor b and the largest exponent k of its lengths b * 2^k, with its prime
// set as the module stores it: 32-bit integers (N32), 64-bit integers (N64,
// C17) or doubles (VST). The multiword numbers are little-endian digits of
// the module's width: 32 bits (N32), 64 bits (N64), 48 bits (C17; VST
// balanced, the digits below the top one in [-2^47, 2^47)).
struct ModeDescriptor {
    uint8_t mode;
    uint8_t factor;
    uint8_t max_k;
    const void* primes;           // one per prime
    const void* prime_constants;  // a root of order b * 2^k of each prime
    const void* half_primes;      // (p + 1) / 2 of each prime
    const void* first_extra;      // the idempotents: row i the digits of e_i, 1 modulo prime i, 0 modulo the others
    const void* second_extra;     // the digits of the modulus, the product of the primes
    double figure;                // 2^(digit bits * primes) / modulus
};

// Keyed by mode * 256 + factor, so ordered by mode, then factor.
using ModeMap = std::map<uint16_t, ModeDescriptor>;

constexpr uint16_t mode_key(uint32_t mode, uint32_t factor) { return uint16_t(mode * 256 + factor); }

// The descriptor of exactly (mode, factor), or null.
const ModeDescriptor* find_mode(const ModeMap& map, uint32_t mode, uint32_t factor);

// A module's table: built on first use (once, whichever thread comes first)
// and kept until the program ends.
template <const ModeMap& (*Table)()>
struct ModeTableOf {
    static const ModeMap& map() { return Table(); }
    static const ModeDescriptor* find(uint32_t mode, uint32_t factor) { return find_mode(Table(), mode, factor); }
};

const ModeMap& ntt32_mode_map();
const ModeMap& ntt64_mode_map();
const ModeMap& vst_mode_map();
const ModeMap& c17_mode_map();

struct ModuleDescriptor;

// The table of one of the four modules (by its descriptor), null for any
// other module.
const ModeMap* mode_table_of(const ModuleDescriptor& module);

using ModeTable_N32 = ModeTableOf<ntt32_mode_map>;  // modes 3 to 9
using ModeTable_N64 = ModeTableOf<ntt64_mode_map>;  // modes 3 to 11
using ModeTable_VST = ModeTableOf<vst_mode_map>;    // modes 4 to 11
using ModeTable_C17 = ModeTableOf<c17_mode_map>;    // modes 4 to 9

}  // namespace kvp
