// A table set the system cannot give is a named failure with its size, and
// the sets built before stay in use.
#include "algorithms/transform_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/exceptions.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"

namespace kvp {
namespace {

// The seam's refusal: every block is refused, its size kept.
uint64_t refused_bytes = 0;
void* refuse_memory(uint64_t bytes) {
    refused_bytes = bytes;
    return nullptr;
}

TEST(TransformTables, ASetThatCannotBeAllocatedIsNamedWithItsSize) {
    const test::ChildResult result = test::run_in_child([] {
        // Just beyond the sets built so far (this process's, or the ones the
        // child took over), so that the request must allocate.
        TransformTableSet& built = acquire_transform_tables(0);
        if (built.limit == UINT64_MAX) {
            std::fputs("covered", stdout);
            std::fflush(stdout);
            return;
        }
        const MallocCall previous = set_malloc_call(&refuse_memory);
        std::string outcome = "no failure";
        try {
            acquire_transform_tables(built.limit);
        } catch (const MemoryAllocationFailedException& e) {
            // The block asked of the system holds the alignment and guards.
            outcome = e.allocation_type + " " + std::to_string(e.allocation_size + 64 + 32 == refused_bytes) + " " +
                      std::to_string(e.allocation_size > 0) + "\n" + e.message;
        } catch (const std::bad_alloc& e) {
            outcome = std::string("bare ") + e.what();
        }
        set_malloc_call(previous);
        // The sets built before stay in use.
        outcome += &acquire_transform_tables(0) == &built ? "\nkept" : "\nlost";
        std::fputs(outcome.c_str(), stdout);
        std::fflush(stdout);
    });
    EXPECT_EQ(result.exit_code, 0);
    // Run alone (as ctest runs every test) the child starts from the first set.
    if (result.output == "covered") GTEST_SKIP() << "an earlier test built the unbounded set";
    EXPECT_EQ(result.output.rfind("Twiddle Tables 1 1\nAllocation Type:  Twiddle Tables\nAllocation Size:  ", 0), 0u)
        << result.output;
    EXPECT_NE(result.output.find("\nkept"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace kvp
