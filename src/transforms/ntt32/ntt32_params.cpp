/*
 * Turns a parameter row into the levels the 32-bit transform would run with and decides whether it
 * can run them. Zero block fields are first replaced by defaults, and the refusal judges the
 * resulting levels, so a row that relies on defaults meets the same limits as an explicit one.
 */
#include "transforms/ntt32/ntt32_params.h"

#include <algorithm>

#include "core/sizes.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_module_parts.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/ntt32/ntt32_primes.h"

namespace kvp {

namespace {

// The sizer's defaults for a row without block fields: L2 = 9 for every
// base, and L1 - a = 4 for every n >= 3 (n * C * 2048 already exceeds 2^19).
constexpr int32_t default_outer_levels = 9;
constexpr int32_t default_body_levels = 4;

}  // namespace

uint32_t ntt32_max_levels(int32_t n, int32_t b) {
    const Ntt32TableSpec* spec = ntt32_find_spec(n, b);
    return spec != nullptr ? uint32_t(spec->level_count) : 0;
}

int32_t ntt32_default_kernel_levels(int32_t b) { return int32_t(ntt_default_kernel_levels(ntt32_level_rule, b)); }

bool ntt32_kernel_class_exists(int32_t b, int32_t a) {
    return b >= 1 && b <= 7 && (b & 1) != 0 && standard_kernel<1>(b, a);
}

Ntt32RowLevels ntt32_row_levels(const ParamRow& row) {
    Ntt32RowLevels out{};
    out.kernel_levels = row.pbk != 0 ? row.pbk : ntt32_default_kernel_levels(row.m);
    out.levels = row.k - out.kernel_levels;
    // ck alone picks the source: a bk given beside ck = 0 is ignored, while a zero bk beside a
    // nonzero ck stays 0 and gets the row refused.
    if (row.ck != 0) {
        out.outer_levels = row.ck;
        out.body_levels = row.bk;
    } else {
        out.outer_levels = default_outer_levels;
        out.body_levels = default_body_levels;
    }
    return out;
}

bool ntt32_row_refused(const ParamRow& row) {
    if (row.k < 0 || ntt_row_past_primes<ntt32_find_spec, &Ntt32TableSpec::level_count>(row)) return true;
    const Ntt32RowLevels levels = ntt32_row_levels(row);
    if (!ntt32_kernel_class_exists(row.m, levels.kernel_levels)) return true;
    if (levels.levels < 4 || levels.body_levels < 3) return true;
    // Nine primes need 4 + 2 = 6 outer levels; for three or four primes the sum is 2 + 2 = 4, the
    // floor itself.
    return levels.outer_levels < std::max(4, int32_t(ceil_log2(uint64_t(row.p))) + 2);
}

}  // namespace kvp
