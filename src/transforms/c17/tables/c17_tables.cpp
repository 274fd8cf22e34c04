/*
 * Sizes one prime set's table block: the twiddle area of one prime is computed once, then also
 * reported n-fold.
 */
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {

C17TableBytes C17Tables::bytes_needed(const C17PrimeSet& set, C17TableLevels levels) {
    const uint64_t n = uint64_t(int8_t(set.count));
    const uint64_t area = c17_twiddle_bytes(uint32_t(int8_t(set.odd_factor)), levels);
    return {ntt_table_block_bytes(n, 4, sizeof(C17Prime), sizeof(C17PrimeBlock), area), n * area};
}

}  // namespace kvp
