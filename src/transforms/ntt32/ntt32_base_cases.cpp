#include "transforms/ntt32/ntt32_base_cases.h"

#include <utility>

#include "transforms/ntt/ntt_base_cases.h"
#include "transforms/ntt32/ntt32_column_sweeps.h"

namespace kvp {
namespace {

namespace sw = ntt32_column_sweeps;

// The lanes of one prime for the shared network: the e vectors of each
// point, one broadcast factor per sweep.
struct N32BaseLanes {
    using Word = uint32_t;
    using Pair = Ntt32ShoupPair;
    uint64_t e;
    __m256i p;

    template <bool Forward, bool Unit>
    void sweep(uint32_t* u, uint32_t* v, Ntt32ShoupPair w) const {
        sw::sweep<Forward, Unit>(u, v, u, v, e, Unit ? sw::unit() : sw::broadcast(w), p);
    }
    void weight(uint32_t* u, Ntt32ShoupPair w) const { sw::weight(u, e, sw::broadcast(w), p); }

    static N32BaseLanes of(const Ntt32PrimeRecord& r, const Ntt32Plan& plan) {
        return {plan.kernel_vectors, lanes_set32(int32_t(r.constants.p[0]))};
    }
    static auto tables(const Ntt32PrimeRecord& r) { return std::pair(r.scalar_twiddles_fwd, r.scalar_twiddles_inv); }
    // Prime j's part of a point lies 8 j row_units words into it.
    static uint64_t offset(const Ntt32Plan& plan, uint32_t j) { return 8 * uint64_t(j) * plan.row_units; }
};

using N32BaseEntries = NttBaseEntries<Ntt32Tables, Ntt32Plan, N32BaseLanes>;

uint32_t* compact(const Ntt32Plan& plan, const uint32_t* y, uint64_t m, uint64_t di, uint32_t j) {
    return const_cast<uint32_t*>(y) + 8 * (m * di * plan.compact_row + uint64_t(j) * plan.compact_block);
}

// The top kernels' distance-1 pairs fused with the twists and the move to
// (forward) or from the compact spectrum at y.
struct N32TwistFuse {
    template <bool Forward>
    static auto make(const Ntt32Tables& tables, const Ntt32Plan& plan, const uint32_t* y, uint64_t di,
                     const Ntt32TwiddleRecord& record) {
        return [&tables, &plan, &record, y, di](const auto& pts, uint32_t j, uint32_t lo, uint32_t hi) {
            Ntt32TwiddleRow* entry = record.prime_entries(j);
            uint32_t* const ylo = compact(plan, y, lo, di, j);
            uint32_t* const yhi = compact(plan, y, hi, di, j);
            const Ntt32PrimeVector& k = tables.prime_records[j].constants;
            if constexpr (Forward)
                sw::dif_twist_store(pts.at[lo], pts.at[hi], ylo, yhi, pts.lanes.e, entry[lo], entry[hi], k);
            else
                sw::twist_load_dit(ylo, yhi, pts.at[lo], pts.at[hi], pts.lanes.e, entry[lo], entry[hi], k);
        };
    }
};

// The top kernels for the shared picks.
using N32TopCases = NttBaseTopCases<N32BaseEntries, Ntt32TwiddleRecord, N32TwistFuse>;

}  // namespace

KVP_NTT_BASE_COLUMN_SET_DEFINE(ntt32, plain, ntt32_try_base_fwd_plain, ntt32_try_base_inv_plain, N32BaseEntries, false)
KVP_NTT_BASE_COLUMN_SET_DEFINE(ntt32, odd, ntt32_try_base_fwd_odd, ntt32_try_base_inv_odd, N32BaseEntries, true)
KVP_NTT_BASE_TOP_SET_DEFINE(ntt32_topbase, plain, ntt32_try_topbase_fwd_plain, ntt32_try_topbase_inv_plain,
                            N32TopCases, false)
KVP_NTT_BASE_TOP_SET_DEFINE(ntt32_topbase, odd, ntt32_try_topbase_fwd_odd, ntt32_try_topbase_inv_odd, N32TopCases,
                            true)

}  // namespace kvp
