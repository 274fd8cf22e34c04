/*
 * Computes the fused split: 17 levels give 3 * 2 = 6.
 */
#include "transforms/ntt32/ntt32_incache.h"

namespace kvp {

uint32_t ntt32_top_split_levels(uint32_t k) { return k <= 4 ? 2 : k < 12 ? 3 : 3 * (k / 6); }

}  // namespace kvp
