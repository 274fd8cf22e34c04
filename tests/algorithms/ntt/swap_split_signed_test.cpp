// The far transform's split of the levels outside memory into passes, over
// every row of every module with a far form (tuned and generated, and each
// one level shorter as the far products also build them) and every number of
// levels in memory: the passes the disk-swapping driver makes from the
// split cover those levels exactly, none below 2 levels, floor first and the
// remainder one more on the last passes, and the tasks never take more
// levels than memory holds, however few levels that is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "core/exceptions.h"
#include "multiply/param_record.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/swap/disk_swapping_fft.h"

namespace kvp {
namespace {

// The levels of each pass, top pass first, as the driver walks them.
std::vector<uint32_t> walked_passes(const NttSwapTransform& t) {
    std::vector<uint32_t> passes{t.pass_levels};
    for (uint32_t b = t.levels - t.pass_levels; b > t.memory_levels;) {
        const uint32_t l = DiskSwappingFFT::pass_levels(b, t.memory_levels, t.pass_levels_max);
        passes.push_back(l);
        b -= l;
    }
    return passes;
}

// What one module's rows showed.
struct Seen {
    uint64_t splits = 0;
    bool top_above_memory = false;  // the top pass has more levels than memory
    bool uneven = false;            // some split has a remainder
};

void expect_split(NttSwapTransform& t, uint32_t u, uint64_t seek, uint64_t tasks, Seen& seen) {
    t.seek_bytes = seek;
    t.tasks = tasks;
    t.configure(u);
    SCOPED_TRACE(::testing::Message() << "a " << t.levels << ", u " << u << ", seek " << seek << ", tasks " << tasks);
    const uint32_t d = t.levels - u;
    std::vector<uint32_t> passes;
    try {
        passes = walked_passes(t);
    } catch (const InvalidParametersException& e) {
        FAIL() << e.message;
    }
    uint32_t sum = 0;
    for (uint32_t l : passes) sum += l;
    ASSERT_EQ(sum, d);
    EXPECT_EQ(t.passes, passes.size());
    EXPECT_GE(passes.front(), 2u);
    EXPECT_TRUE(std::is_sorted(passes.begin(), passes.end()));
    EXPECT_LE(passes.back() - passes.front(), 1u);
    EXPECT_LE(passes.back(), t.pass_levels_max);
    // Passes of at most seek_levels, as few as that takes; an odd count of
    // levels in passes of 2 takes one of 3.
    if (t.seek_levels >= 3) {
        EXPECT_LE(passes.back(), t.seek_levels);
        EXPECT_EQ(passes.size(), (d + t.seek_levels - 1) / t.seek_levels);
    } else {
        EXPECT_LE(passes.back(), 3u);
    }
    EXPECT_LE(t.task_bits, u);
    if (t.pass_levels <= u) {
        EXPECT_LE(t.task_bits, u - t.pass_levels);
    }
    EXPECT_GE(t.tasks, 1u);
    EXPECT_LE(t.tasks, uint64_t(1) << t.task_bits);
    EXPECT_LE(t.tasks, tasks);
    seen.splits++;
    if (t.pass_levels > u) seen.top_above_memory = true;
    if (passes.front() != passes.back()) seen.uneven = true;
}

void expect_row_splits(const ModuleDescriptor& module, const ParamRecord& record, Seen& seen) {
    SCOPED_TRACE(::testing::Message() << "row " << record.p << " " << record.m << " " << record.k << " " << record.pbk
                                      << " " << record.bk << " " << record.ck);
    std::optional<NttSwapTransform> built;
    try {
        built.emplace(module, record, 0, 4096, 1);
    } catch (const TransformTooSmallException&) {
        return;
    }
    NttSwapTransform& t = *built;
    for (uint32_t u = 2; u + 2 <= t.levels; ++u)
        for (uint64_t seek : {uint64_t(1), uint64_t(4096), uint64_t(1) << 20, uint64_t(1) << 40})
            for (uint64_t tasks : {uint64_t(1), uint64_t(3), uint64_t(64)}) expect_split(t, u, seek, tasks, seen);
}

TEST(SwapSplit, PassesCoverTheLevelsOutsideMemoryExactlyOnEveryRow) {
    register_multiplication_algorithms();
    bool any_top_above_memory = false;
    for (const ModuleDescriptor* module : transform_modules()) {
        if (!module->far_form) continue;
        SCOPED_TRACE(module->tag);
        Seen seen;
        for (const std::vector<ParamRow>* rows : {&module->sizing.tuned_rows, &module->sizing.default_rows}) {
            for (const ParamRow& row : *rows) {
                if (module->sizing.row_refused != nullptr && module->sizing.row_refused(row)) continue;
                ParamRecord record;
                load_param_row(record, row, module->sizing.unit_bits);
                expect_row_splits(*module, record, seen);
                if (record.k > 1) expect_row_splits(*module, ntt_half_record(*module, record), seen);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        EXPECT_GT(seen.splits, 0u);
        EXPECT_TRUE(seen.uneven);
        any_top_above_memory |= seen.top_above_memory;
    }
    // The case an unsigned difference wraps in: two levels in memory, three
    // outside in one pass.
    EXPECT_TRUE(any_top_above_memory);
}

}  // namespace
}  // namespace kvp
