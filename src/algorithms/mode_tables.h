// The mode tables of the four integer transform modules: one constant record
// per (mode, factor) pair, found by its key. Tuning and the transforms' tests
// size and run the enabled modes through them.
#pragma once

#include <cstdint>
#include <map>

namespace kvp {

// One mode of a module: its number of primes (or point size), its odd length
// factor b and the largest exponent k of its lengths b * 2^k. The arrays hold
// one entry per prime, as the module stores them: 32-bit integers (N32),
// 64-bit integers (N64, C17) or doubles (VST); null where the module gives no
// data yet.
struct ModeDescriptor {
    uint8_t mode;
    uint8_t factor;
    uint8_t max_k;
    const void* primes;
    const void* prime_constants;  // VST: a root of order b * 2^k of each prime
    const void* half_primes;      // (p + 1) / 2
    const void* first_extra;      // VST: the idempotents' digits
    const void* second_extra;     // VST: the modulus' digits
    double figure;                // 2^(word bits * primes) / modulus; 0 without primes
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

using ModeTable_N32 = ModeTableOf<ntt32_mode_map>;  // modes 3 to 9
using ModeTable_N64 = ModeTableOf<ntt64_mode_map>;  // modes 3 to 11
using ModeTable_VST = ModeTableOf<vst_mode_map>;    // modes 4 to 11
using ModeTable_C17 = ModeTableOf<c17_mode_map>;    // modes 4 to 9

}  // namespace kvp
