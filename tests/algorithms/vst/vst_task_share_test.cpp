// Products through the Vector Transform's algorithm object on both sides of
// the size below which an operation takes fewer tasks than it is offered:
// the tasks each transform takes, its scratch beside that of the tasks
// offered, and products and squares that equal GMP's word for word for
// every task count and framework.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_schedule.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// The Vector Transform's tables up to `bits`, in a block of their own.
struct VstTablesUpTo {
    explicit VstTablesUpTo(uint64_t bits) {
        sizer.limit = bits;
        sizer.twiddle(vst_module).set_limit(bits);
        set.block.reset(aligned_malloc(sizer.bytes(), 64));
        MulSizer::place_tables(set, set.block.get(), sizer);
    }
    MulSizer sizer;
    TransformTableSet set;
};

NttTransform vst_built(uint64_t words, uint64_t tasks) {
    MultiplierBuffer storage;
    MultiplierGuard m(module_algorithm<uint64_t>(vst_module).build(&storage, words, tasks));
    return dynamic_cast<const NttTransform&>(*m);
}

// Operand sizes from a spectrum too small to share up to one that four
// tasks share.
constexpr uint64_t kOperandWords[] = {1000, 1800, 3200, 6000, 12000};
constexpr uint64_t kOfferedTasks[] = {1, 2, 3, 4, 8};

// Shares of the spectrum, rounded down to a power of two, never more than
// offered and never fewer for more offered.
TEST(NttTaskShare, TasksFollowTheSharesOfTheSpectrum) {
    constexpr uint64_t share = kNttTaskSpectrumBytes;
    EXPECT_EQ(ntt_tasks_for_spectrum(0, 8), 1u);
    EXPECT_EQ(ntt_tasks_for_spectrum(2 * share - 1, 8), 1u);
    EXPECT_EQ(ntt_tasks_for_spectrum(2 * share, 8), 2u);
    EXPECT_EQ(ntt_tasks_for_spectrum(3 * share, 3), 2u);
    EXPECT_EQ(ntt_tasks_for_spectrum(7 * share, 8), 4u);
    EXPECT_EQ(ntt_tasks_for_spectrum(8 * share, 8), 8u);
    EXPECT_EQ(ntt_tasks_for_spectrum(64 * share, 3), 3u);
    EXPECT_EQ(ntt_tasks_for_spectrum(64 * share, 1), 1u);
    for (uint64_t shares = 0; shares <= 40; shares++) {
        for (uint64_t tasks = 1; tasks < 16; tasks++) {
            const uint64_t taken = ntt_tasks_for_spectrum(shares * share, tasks);
            EXPECT_GE(taken, 1u);
            EXPECT_LE(taken, tasks);
            EXPECT_GE(ntt_tasks_for_spectrum(shares * share, tasks + 1), taken);
            if (taken > 1) {
                EXPECT_GE(shares, taken);
            }
        }
    }
}

TEST(VstTaskShare, EachTaskGetsItsShareAndNeverMoreScratchThanOffered) {
    std::set<uint64_t> taken_of_eight;
    for (const uint64_t n : kOperandWords) {
        uint64_t previous_scratch = 0;
        for (const uint64_t offered : kOfferedTasks) {
            SCOPED_TRACE(std::to_string(n) + " words, " + std::to_string(offered) + " tasks");
            const NttTransform t = vst_built(2 * n, offered);
            const NttTransform all = NttTransform::from_length(vst_module, 2 * n * 64, offered);
            EXPECT_TRUE(t.same_parameters(all));
            EXPECT_EQ(t.spectrum_bytes, all.spectrum_bytes);
            EXPECT_LE(t.tasks, all.tasks);
            EXPECT_LE(t.work_bytes, all.work_bytes);
            if (t.tasks > 1) {
                EXPECT_GE(t.spectrum_bytes, t.tasks * kNttTaskSpectrumBytes);
            }
            // Twice the tasks taken would leave a task less than its share.
            if (t.tasks < all.tasks) {
                EXPECT_LT(t.spectrum_bytes, 2 * t.tasks * kNttTaskSpectrumBytes);
            }
            const uint64_t scratch = module_algorithm<uint64_t>(vst_module).scratch_bytes(2 * n, offered);
            EXPECT_GE(scratch, previous_scratch);
            previous_scratch = scratch;
            if (offered == 8) taken_of_eight.insert(t.tasks);
        }
    }
    // The sizes reach both sides of the threshold.
    EXPECT_EQ(taken_of_eight, (std::set<uint64_t>{1, 2, 4}));
}

TEST(VstTaskShare, ProductsAreTheSameWordsForEveryTaskCountAndFramework) {
    const auto& vst = module_algorithm<uint64_t>(vst_module);
    const uint64_t largest = kOperandWords[std::size(kOperandWords) - 1];
    VstTablesUpTo tables(2 * largest * 64);
    std::mt19937_64 rng(20261218);
    for (const char* name : {"none", "spawn", "cppasync", "pushpool", "taskqueue"}) {
        const std::unique_ptr<ParallelFramework> framework = create_framework(name);
        const std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();
        for (const uint64_t n : kOperandWords) {
            std::vector<uint64_t> a(n), b(n), expected_mul(2 * n), expected_sqr(2 * n);
            for (uint64_t& w : a) w = rng();
            for (uint64_t& w : b) w = rng();
            mpn_mul_n(reinterpret_cast<mp_limb_t*>(expected_mul.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                      reinterpret_cast<const mp_limb_t*>(b.data()), mp_size_t(n));
            mpn_sqr(reinterpret_cast<mp_limb_t*>(expected_sqr.data()), reinterpret_cast<const mp_limb_t*>(a.data()),
                    mp_size_t(n));
            for (const uint64_t tasks : kOfferedTasks) {
                SCOPED_TRACE(std::string(name) + ", " + std::to_string(n) + " words, " + std::to_string(tasks) +
                             " tasks");
                const uint64_t bytes = vst.scratch_bytes(2 * n, tasks);
                std::unique_ptr<void, AlignedBlockRelease> scratch(aligned_malloc(bytes, 64));
                const ComputeContext ctx{tasks, parallelizer.get(), nullptr, &tables.set, scratch.get(), bytes,
                                         nullptr};
                std::vector<uint64_t> out(2 * n, 0xA5A5A5A5A5A5A5A5u);
                vst.mul(ctx, out.data(), a.data(), n, b.data(), n);
                EXPECT_EQ(out, expected_mul);
                std::fill(out.begin(), out.end(), 0x5A5A5A5A5A5A5A5Au);
                vst.sqr(ctx, out.data(), a.data(), n);
                EXPECT_EQ(out, expected_sqr);
            }
        }
    }
}

}  // namespace
}  // namespace kvp
