// What every family's traits of the shared direct bodies
// (ntt_direct_bodies.h) write alike: their three types, the prime count and
// prime i's record of the tables, the block kernel of the layout, and the
// stored areas read as Work (NttWorkCasts). A family derives its NttDirectTraitsOf from
// this and adds the strides, the outer transform of one prime's column and
// its kernel's calls; a member it declares itself hides the one here.
#pragma once

#include <cstdint>

#include "transforms/ntt/ntt_schedule.h"

namespace kvp {

template <class TablesT, class LayoutT, class WorkT>
struct NttRowBodyTraits : NttWorkCasts<WorkT> {
    using Tables = TablesT;
    using Layout = LayoutT;
    using Work = WorkT;

    static uint32_t primes(const Tables& t) { return t.prime_count; }
    static const auto& record(const Tables& t, int i) { return t.prime_records[i]; }
    static const auto& kernel(const Layout& l) { return *l.kernel; }
};

}  // namespace kvp
