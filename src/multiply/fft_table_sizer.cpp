#include "multiply/fft_table_sizer.h"

#include <cstring>

#include "core/raise.h"

namespace kvp {

void FftTableSizer::set_limit(uint64_t new_limit) {
    // Checked before anything changes, so a refused limit leaves the sizer as it was.
    if (new_limit > largest_bits) throw_limit_exceeded(new_limit);
    for (uint32_t& level : levels) level = default_level;
    limit = new_limit;
    table_bytes = 0;
}

void FftTableSizer::build(void* base, void* tables) const { std::memset(base, 0, base_bytes); }

}  // namespace kvp
