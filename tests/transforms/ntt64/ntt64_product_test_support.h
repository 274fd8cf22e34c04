// What the whole-product tests of the 64-bit NTT share: built tables of a
// mode deep enough for a transform of 2^L rows and the gathers over it, the
// layout of those rows, the mode's real stage plan, and operand words.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/sizes.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp::test {

// Vector tables to one level past the whole transform (its twist), scalar
// tables to the layout's buffer levels and at least 8.
struct Ntt64ProductRig {
    struct alignas(64) Line {
        unsigned char bytes[64];
    };
    Ntt64Tables tables{};
    std::vector<Line> table_block;  // built at a 64-byte boundary
    Ntt64Layout layout{};
    StagePlan plan{};
    uint32_t k, L;

    Ntt64ProductRig(int32_t p, uint32_t base, uint32_t k, uint32_t L) : k(k), L(L) {
        const Ntt64TableSpec& spec = *ntt64_find_spec(p, int32_t(base));
        const uint32_t lp = ceil_log2(uint64_t(p)), scalar = std::max(8u, L + 1 + lp);
        const Ntt64TableLevels levels{k + L + 1, scalar};
        table_block.resize(Ntt64TableSpec::bytes(spec, levels) / sizeof(Line) + 2);
        ntt64_tables_setup(tables, spec, levels);
        Ntt64Tables::build(tables, table_block.data());
        const Ntt64LayoutTables shape{uint32_t(p), base, k + L + 1, scalar, lp, true};
        layout.init(shape, int32_t(k), int32_t(L), int32_t(L + 1 + lp));
        plan = ntt64_stage_plan(layout, ntt64_stage_kernels(p));
    }
};

// `count` 64-bit words, all ones or random with the top word full length.
inline std::vector<uint64_t> product_limbs(uint64_t count, uint64_t seed, bool all_ones) {
    std::vector<uint64_t> v(count, ~uint64_t(0));
    if (all_ones) return v;
    std::mt19937_64 rng(seed);
    for (uint64_t& w : v) w = rng();
    v.back() |= uint64_t(1) << 63;
    return v;
}

}  // namespace kvp::test
