// A far-memory square that may run in memory, through the algorithm objects
// of a transform module whose products are not there yet: they say so and
// hand out no result.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "multiply/mul_algorithm.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt64/ntt64_module.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

TEST(SwapTrySqrInMemory, PendingTransformsSayTheyAreNotAvailable) {
    InMemoryFarArray source(64);
    InMemoryFarAllocator allocator;
    std::unique_ptr<PersistentMemory> holder;
    FarProductContext ctx;
    ctx.memory_bytes = ~uint64_t(0);
    try {
        module_algorithm_slots(ntt64_module).swap64->swap_try_sqr_in_memory(nullptr, ctx, allocator, holder, 4, 0, 4,
                                                                            source, 0, 2);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "64-bit NTT is not available yet.");
    }
    EXPECT_EQ(holder, nullptr);
}

}  // namespace
}  // namespace kvp
