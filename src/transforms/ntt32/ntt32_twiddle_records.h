// The twist of the 32-bit NTT's pass layers. A pass of c levels across 2^c
// rows of blocks leaves every residue of storage row o needing a twiddle that
// depends on the row's frequency t = bitrev_c(o) and on the residue's position
// along the row; a twiddle record points to one entry per prime and row,
// built on the caller's stack just before the pass from the pair's roots.
//
// Entry of row o with base root w and row exponent u (plain: w = w_K, u = t;
// odd: w = w_(K+1), u = 2t + 1; K = I + a; sigma = +1 forward, -1 inverse):
// step s = w^(8 sigma u), lane j of `current` = w^(sigma u (j + O C)), and in
// stepping records M = w^(sigma u C (2^v - 1)) (v > 0) or w^(-sigma u C)
// (v < 0). A pass call multiplies vector m of a block by current * s^m and
// leaves current times s^(C/8); the jump then moves it on to the next call's
// block column.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_twiddle_records.h"
#include "transforms/ntt32/ntt32_arithmetic.h"

namespace kvp {

struct Ntt32Tables;
struct Ntt32Plan;
struct Ntt32GroupRecord;

struct alignas(32) Ntt32TwiddleRow {   // one twist entry, 288 B
    Ntt32ShoupVector step;   // s, s, s', s' (value, value_sw, quotient, quotient_sw), all lanes equal
    Ntt32ShoupVector jump;   // M, M, M', M'; stepping records only
    uint32_t current[8];     // lambda: lane j = twist of residue j of the next block
};
static_assert(sizeof(Ntt32TwiddleRow) == 288);

struct Ntt32TwiddleRecord {
    Ntt32TwiddleRow* entries = nullptr;   // prime i's at entries + (i << c); entry o serves storage row o
    uint32_t c = 0;                        // levels of the pass
    uint32_t n = 0;                        // primes
    uint8_t stepping = 0;                  // 1: apply ntt32_twist_jump after every pass call
    Ntt32TwiddleRow* prime_entries(uint32_t i) const { return entries + (uint64_t(i) << c); }
    // Bytes of the entries of n primes for a pass of c levels.
    static constexpr uint64_t bytes(uint64_t n, uint32_t c) { return (n * sizeof(Ntt32TwiddleRow)) << c; }
};

// The builders fill `record` and the n 2^c entries at `area` for a pass of c
// levels in a transform of 2^I blocks. O is the twiddle position, in blocks,
// of the pass's first block column (plain: O < 2^I, odd: O < 2^(I+1)); v the
// step exponent of a stepping record (calls 2^v blocks apart, v < 0: all at
// O). The offset forms with O = 0 are the base forms, the stepping forms with
// v = 0 the offset forms; only stepping forms with v != 0 write `jump`. c <= 1
// or an exponent out of range stops the program ("Invalid Function
// Parameters:   ") before anything is written. Each form is the one builder
// with its flavour: w^-1 for the inverse ones, the odd rows for the odd ones.
struct Ntt32TwistFlavour {
    bool inverse, odd;
};
void ntt32_twist_build(Ntt32TwistFlavour flavour, Ntt32TwiddleRecord& record, Ntt32TwiddleRow* area,
                       const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t I, uint32_t c, uint64_t O,
                       int32_t v);
KVP_NTT_TWIST_FORM_NAMES(ntt32_twist_build, Ntt32TwistFlavour,
                         ntt32_twist_fwd_base, ntt32_twist_fwd, ntt32_twist_fwd_step,
                         ntt32_twist_fwd_odd_base, ntt32_twist_fwd_odd, ntt32_twist_fwd_odd_step,
                         ntt32_twist_inv_base, ntt32_twist_inv, ntt32_twist_inv_step,
                         ntt32_twist_inv_odd_base, ntt32_twist_inv_odd, ntt32_twist_inv_odd_step)

// out[g] lane l = root_L^x of prime 8g + l, for the groups' w, w^-1, r and
// r^-1 ladders; x = 0 gives ones, x >= 2^L stops the program ("Invalid
// Function Parameters:   ").
enum class Ntt32GroupLadder { w, w_inv, r, r_inv };
void ntt32_group_pow(Ntt32GroupLadder ladder, const Ntt32GroupRecord* groups, uint32_t group_count, uint32_t L,
                     uint64_t x, uint32_t (*out)[8]);
inline constexpr auto ntt32_group_root_pow = &NttBoundFirst<ntt32_group_pow, Ntt32GroupLadder::w>::call,
                      ntt32_group_root_pow_inv = &NttBoundFirst<ntt32_group_pow, Ntt32GroupLadder::w_inv>::call,
                      ntt32_group_psi_pow = &NttBoundFirst<ntt32_group_pow, Ntt32GroupLadder::r>::call,
                      ntt32_group_psi_pow_inv = &NttBoundFirst<ntt32_group_pow, Ntt32GroupLadder::r_inv>::call;

// The jump of a stepping record: every entry's current times its M, canonical.
void ntt32_twist_jump(const Ntt32TwiddleRecord& record, const Ntt32Tables& tables);

}  // namespace kvp
