/*
 * Expands and looks up parameter sets on behalf of callers that name a module's modes directly.
 * Both functions only read the descriptor, and the lookup needs its rows to be built already,
 * since it scans the tuned and default tables.
 */
#include "transforms/module_transform.h"

#include <algorithm>
#include <vector>

#include "transforms/module_descriptor.h"
#include "transforms/table_records.h"

namespace kvp {

ParamRecord make_param_record(const ModuleDescriptor& module, int32_t p, int32_t m, int32_t k, int32_t pbk,
                              int32_t bk, int32_t ck) {
    ParamRecord r;
    r.p = p;
    r.m = m;
    r.k = k;
    r.pbk = pbk;
    r.bk = bk;
    r.ck = ck;
    // The row exists only to compute the length. Its fields are 8 bits wide, so p, m and k must
    // fit in a signed byte.
    const ParamRow row{static_cast<int8_t>(p), static_cast<int8_t>(m), static_cast<int8_t>(k), 0, 0, 0};
    r.length = cbitlen(row, module.sizing.unit_bits);
    return r;
}

bool module_mode_lookup(const ModuleDescriptor& d, uint32_t p, uint32_t b, uint32_t& max_k) {
    bool found = false;
    for (const ModeMapEntry& mode : module_mode_map(d.sizing.layout)) {
        if (mode.p == p && mode.b == b) found = true;
    }
    // An unknown pair returns before max_k is written, so the caller's value survives.
    if (!found) return false;
    max_k = 0;
    for (const std::vector<ParamRow>* table : {&d.sizing.tuned_rows, &d.sizing.default_rows}) {
        for (const ParamRow& row : *table) {
            if (static_cast<uint32_t>(row.p) == p && static_cast<uint32_t>(row.m) == b && row.k > 0)
                max_k = std::max<uint32_t>(max_k, static_cast<uint32_t>(row.k));
        }
    }
    // For p = 1 the base length would be zero, and for p = 0 the unsigned p - 1 would wrap; both
    // keep max_k at 0 and still return true.
    if (max_k == 0 && p >= 2) {
        // A pair that no row uses: the largest k whose length stays within
        // the module's largest product.
        const uint64_t limit = d.max_bits;
        const uint64_t base = uint64_t(p - 1) * b * d.sizing.unit_bits;
        uint32_t k = 1;
        while (k < 62 && (base << k) >> k == base && base << k <= limit) k++;
        max_k = k;
    }
    return true;
}

}  // namespace kvp
