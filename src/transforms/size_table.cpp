/*
 * Orders tuning rows by length and thins them from the longest down, so that each row kept costs
 * no more than the kept rows after it.
 */
#include "transforms/size_table.h"

#include <algorithm>

#include "transforms/module_descriptor.h"

namespace kvp::SizeTable {

namespace {

// 128 bits: the largest rows of a 64-bit unit pass 2^64.
unsigned __int128 spectrum_cost(const ParamRecord& r, uint64_t unit_bits) {
    // The product is widened before the shift; shifting in 64 bits would lose the high bits.
    return static_cast<unsigned __int128>(uint64_t(uint32_t(r.p)) * uint32_t(r.m) * unit_bits) << uint32_t(r.k);
}

bool less(const ParamRecord& a, const ParamRecord& b) {
    if (a.length != b.length) return a.length < b.length;
    if (a.p != b.p) return uint32_t(a.p) < uint32_t(b.p);
    if (a.pbk != b.pbk) return uint32_t(a.pbk) < uint32_t(b.pbk);
    if (a.bk != b.bk) return uint32_t(a.bk) < uint32_t(b.bk);
    return uint32_t(a.ck) < uint32_t(b.ck);
}

}  // namespace

void finalize(std::vector<ParamRecord>& table, const ModuleDescriptor& module) {
    if (table.empty()) return;
    std::sort(table.begin(), table.end(), less);
    const uint64_t unit_bits = module.sizing.unit_bits;
    unsigned __int128 least = spectrum_cost(table.back(), unit_bits);
    for (size_t i = table.size() - 1; i-- > 0;) {
        ParamRecord& r = table[i];
        const unsigned __int128 cost = spectrum_cost(r, unit_bits);
        // For lengths 100, 200 and 300 with costs 5, 9 and 7, the row of 200 is cleared because
        // 300 is reached for 7, while 5 passes and becomes the new least. Equal costs stay.
        if (cost <= least) {
            least = cost;
        } else {
            r.length = 0;
            r.pbk = r.bk = r.ck = 0;
        }
    }
    std::erase_if(table, [](const ParamRecord& r) { return r.length == 0; });
}

}  // namespace kvp::SizeTable
