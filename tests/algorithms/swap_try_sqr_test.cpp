// A far-memory square that may run in memory, through the algorithm objects
// of a transform module whose products are not there yet: they say so and
// hand out no result.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/mul_algorithm.h"
#include "numbers/compute_context.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt/ntt_drivers_aside.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

TEST(SwapTrySqrInMemory, PendingTransformsSayTheyAreNotAvailable) {
    // Code 17's own drivers stand aside: it stands for a module without any.
    const test::NttDriversAside aside(c17_module);
    InMemoryFarArray source(64);
    InMemoryFarAllocator allocator;
    std::unique_ptr<PersistentMemory> holder;
    const auto& far = *module_algorithm_slots(c17_module).swap64;
    MultiplierBuffer buffer;
    MultiplierGuard m(far.build_in_memory(&buffer, 4, ComputeContext{}));
    std::vector<uint64_t> work((2 * m->spectrum_bytes + m->work_bytes) / 8 + 64);
    FarProductContext ctx;
    ctx.memory_bytes = work.size() * 8;
    ctx.work = work.data();
    try {
        module_algorithm_slots(c17_module).swap64->swap_try_sqr_in_memory(nullptr, ctx, allocator, holder, 4, 0, 4,
                                                                            source, 0, 2);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "Code 17 Experiment is not available yet.");
    }
    EXPECT_EQ(holder, nullptr);
}

}  // namespace
}  // namespace kvp
