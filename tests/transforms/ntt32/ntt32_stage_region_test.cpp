// What the 32-bit NTT's stages need of one block's scratch, beside the block
// of the work layout (n f vectors of 32 bytes) that region 2 gives each
// task: the read needs its split rows, the write only the recombined limb
// rows, as the finished words go over the block's own spent points. Both fit
// the block for every mode and kernel length, so the module asks no
// stage_scratch_bytes of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"

namespace kvp {
namespace {

TEST(Ntt32StageRegion, ReadAndWriteScratchFitOneBlockOfTheWorkLayout) {
    for (uint32_t n = 3; n <= 9; ++n) {
        for (uint64_t length : {uint64_t(32), uint64_t(64), uint64_t(96), uint64_t(160), uint64_t(224),
                                uint64_t(256), uint64_t(1792)}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", C " + std::to_string(length));
            Ntt32StageLayout layout;
            layout.prime_count = n;
            layout.kernel_length = length;
            layout.row_units = length / 8 + 1;
            const StagePlan plan = ntt32_stage_plan(layout, ntt32_stage_kernels(int32_t(n)));
            const uint64_t block = 32 * uint64_t(n) * layout.row_units;
            EXPECT_EQ(plan.point_bytes, block);
            EXPECT_EQ(write_block_scratch_bytes(plan), 4 * uint64_t(n) * length);
            EXPECT_LE(write_block_scratch_bytes(plan), block);
            EXPECT_LE(read_block_scratch_bytes(plan), block);
        }
    }
    // Three primes, C = 64: the rows take 768 bytes of the block's 864; the
    // 256 bytes of words do not come on top, they go over the points.
    Ntt32StageLayout three;
    three.prime_count = 3;
    three.kernel_length = 64;
    three.row_units = 9;
    const StagePlan plan = ntt32_stage_plan(three, ntt32_stage_kernels(3));
    EXPECT_EQ(write_block_scratch_bytes(plan), 768u);
    EXPECT_EQ(plan.point_bytes, 864u);
    EXPECT_EQ(plan.block_bits / 8, 256u);
    NttPlan region;
    region.task_block_bytes = plan.point_bytes;
    EXPECT_EQ(ntt_stage_region_bytes(region), 864u);
}

}  // namespace
}  // namespace kvp
