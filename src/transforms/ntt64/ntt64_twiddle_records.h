// The builders of the twiddle rows a pass of the outer 64-bit NTT reads: for
// every prime, 2^b records (`Ntt64TwiddleRow`), the record of row position t
// in slot bitrev_b(t) of the prime's run, described by the table they fill
// (`rows`, `row_levels` b, `prime_count`, `skip_enabled` = the drivers must
// advance the records after each group).
//
// With ω the root of level total + kernel_levels of the direction's family
// (`root` forward, `root_inv` inverse) and ψ the one of the level above
// (ψ² = ω), the record at t has ratio u = ω^t, or ψ·ω^t in a twisted table:
// `step` = u^4, `current` = (v, v·u, v·u², v·u³). A pass leaves a record
// multiplied by u^K (K = kernel_length); the records for a start s are those
// for start 0 after s passes, v = u^(K·s). Stepped records also carry `skip`
// = u^(K·(2^shift - 1)), so that an advance and a pass move them 2^shift
// groups on; shift -1 gives u^(-K), which holds them where they are. The
// records without a step leave `skip` unwritten.
//
// Every builder stops as an invalid call when b < 2, when the start is not
// below 2^total or the shift above total, or when the prime's root table
// stops short of the level the records need (the twisted ones need one level
// more than the plain ones).
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_twiddle_records.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"

namespace kvp {

struct Ntt64Layout;
struct Ntt64Tables;
struct Ntt64QuadRecord;

// The one builder, from start 0 (the first forms), from any start below
// 2^total, or stepped with a shift from -1 to total (the stepped forms;
// shift 0 builds the unstepped records).
struct Ntt64TwistFlavour {
    bool forward, twisted;
};
void ntt64_twiddles_build(Ntt64TwistFlavour flavour, Ntt64TwiddleRowTable& table, Ntt64TwiddleRow* area,
                          const Ntt64Tables& tables, const Ntt64Layout& layout, uint32_t total, uint32_t levels,
                          uint64_t start, int32_t shift);
KVP_NTT_TWIST_FORM_NAMES(ntt64_twiddles_build, Ntt64TwistFlavour,
                         ntt64_twiddles_inv_first, ntt64_twiddles_inv, ntt64_twiddles_inv_stepped,
                         ntt64_twiddles_inv_twisted_first, ntt64_twiddles_inv_twisted,
                         ntt64_twiddles_inv_twisted_stepped,
                         ntt64_twiddles_fwd_first, ntt64_twiddles_fwd, ntt64_twiddles_fwd_stepped,
                         ntt64_twiddles_fwd_twisted_first, ntt64_twiddles_fwd_twisted,
                         ntt64_twiddles_fwd_twisted_stepped)

// The drivers' step between groups when `skip_enabled` is set: every record
// of every prime has `current` multiplied by its `skip`.
void ntt64_twiddles_advance(const Ntt64TwiddleRowTable& table, const Ntt64Tables& tables);

// For each of `groups` four-prime records from `first` on, entry `level` of
// one of its root tables raised to `exponent` (below 2^level, else an invalid
// call), written as four lanes (lane = the group's prime) at out + 4 * g.
// One function per table: `root`, `root_inv`, `root2`, `root2_inv`.
enum class Ntt64GroupTable { root, root_inv, root2, root2_inv };
void ntt64_group_power_of(Ntt64GroupTable table, const Ntt64QuadRecord* first, uint32_t groups, uint32_t level,
                          uint64_t exponent, uint64_t* out);
inline constexpr auto ntt64_group_power = &NttBoundFirst<ntt64_group_power_of, Ntt64GroupTable::root>::call,
                      ntt64_group_power_inv = &NttBoundFirst<ntt64_group_power_of, Ntt64GroupTable::root_inv>::call,
                      ntt64_group_power2 = &NttBoundFirst<ntt64_group_power_of, Ntt64GroupTable::root2>::call,
                      ntt64_group_power2_inv = &NttBoundFirst<ntt64_group_power_of, Ntt64GroupTable::root2_inv>::call;

}  // namespace kvp
