/*
 * Fills the root and twiddle parts of the prime and four-prime records and sizes the memory they
 * need. The twiddle work is left to the shared area template, which is fed from roots already
 * stored in each prime record.
 */
#include "transforms/ntt64/ntt64_tables.h"

#include <array>
#include <cstring>

#include "transforms/ntt/ntt_twiddle_areas.h"

namespace kvp {

namespace {

using Ntt64TwiddleArea = NttTwiddleArea<ShoupPair, Ntt64ShoupLanes, 2>;

NttShoupTwiddlePowers<uint64_t, Ntt64ShoupLanes> ntt64_twiddle_powers(const Ntt64PrimeRecord& r) {
    return {Ntt64ScalarPrime::of(r.prime), uint64_t(r.base), r.root, r.root_inv};
}

}  // namespace

// Destinations and the roots picked from each record are matched by position, so both lists must
// keep the same order.
void ntt64_quad_record_init(Ntt64QuadRecord* quad, const Ntt64PrimeRecord* const* records) {
    ntt_group_record<uint64_t, 4>(
        records, [&](const uint64_t (&primes)[4]) { ntt64_prime_vector_init(quad->header, primes); },
        {quad->root, quad->root_inv, quad->root2, quad->root2_inv}, 64,
        [](const Ntt64PrimeRecord& r) { return std::array{r.root, r.root_inv, r.root2, r.root2_inv}; });
}

uint64_t ntt64_table_bytes(int32_t base, Ntt64TableLevels levels) {
    return Ntt64TwiddleArea::bytes(uint64_t(base), levels);
}

// The record's prime, base, root and root_inv must be set beforehand, and area must hold
// ntt64_table_bytes for the same base and levels.
void ntt64_roots_init(Ntt64PrimeRecord* record, void* area, Ntt64TableLevels levels) {
    Ntt64PrimeRecord& r = *record;
    Ntt64TwiddleArea::scalar(static_cast<ShoupPair*>(area), levels.scalar_levels, r.twiddles, r.twiddles_inv,
                             ntt64_twiddle_powers(r));
    // Vector twiddles start right after the scalar ones; lane_roots[0] opens the forward pair and
    // lane_roots[2] the inverse pair.
    Ntt64TwiddleArea::vector(reinterpret_cast<Ntt64ShoupLanes*>(static_cast<unsigned char*>(area) +
                                                                Ntt64TwiddleArea::scalar_bytes(levels.scalar_levels)),
                             uint64_t(r.base), levels.vector_levels, r.vec_twiddles, r.vec_twiddles_inv,
                             &r.lane_roots[0], &r.lane_roots[2], ntt64_twiddle_powers(r));
    r.table_levels = levels;
}

uint64_t Ntt64TableSpec::bytes(const Ntt64TableSpec& spec, Ntt64TableLevels levels) {
    return Ntt64TableForm::bytes(spec, levels);
}

}  // namespace kvp
