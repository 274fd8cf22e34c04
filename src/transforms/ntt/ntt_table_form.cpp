/*
 * Maps a valid pair (n, b) to its table slot: with min_n = 2, (3, 5) gives 6.
 */
#include "transforms/ntt/ntt_table_form.h"

#include "core/exceptions.h"

namespace kvp {

uint32_t ntt_checked_pair_index(int32_t n, int32_t b, int32_t min_n, int32_t max_n) {
    if (n < min_n || n > max_n || b < 1 || b > 7 || (b & 1) == 0)
        throw InvalidParametersException("", "Out-of-bounds.");
    return uint32_t(n - min_n) * 4 + uint32_t(b) / 2;
}

}  // namespace kvp
