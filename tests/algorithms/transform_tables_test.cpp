// The shared table sets grow by sixteen and are shared by every caller; a set
// the system cannot give is a named failure with its size, and the sets built
// before stay in use. A private set is its caller's alone.
#include "algorithms/transform_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/product_table_scope.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "support/child_process.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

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
        TransformTableSet& built = acquire_shared_mul_tables(0);
        if (built.limit == UINT64_MAX) {
            std::fputs("covered", stdout);
            std::fflush(stdout);
            return;
        }
        const MallocCall previous = set_malloc_call(&refuse_memory);
        std::string outcome = "no failure";
        try {
            acquire_shared_mul_tables(built.limit);
        } catch (const MemoryAllocationFailedException& e) {
            // The block asked of the system holds the alignment and guards.
            outcome = e.allocation_type + " " + std::to_string(e.allocation_size + 64 + 32 == refused_bytes) + " " +
                      std::to_string(e.allocation_size > 0) + "\n" + e.message;
        } catch (const std::bad_alloc& e) {
            outcome = std::string("bare ") + e.what();
        }
        set_malloc_call(previous);
        // The sets built before stay in use.
        outcome += &acquire_shared_mul_tables(0) == &built ? "\nkept" : "\nlost";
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

constexpr uint64_t kUnbounded = UINT64_MAX;
constexpr uint64_t bit(int n) { return uint64_t(1) << n; }

struct CapacityCase {
    uint64_t capacity;
    uint64_t need;
    uint64_t grown;
};

const CapacityCase kCapacities[] = {
    {0, 1024, bit(21)},             // the first set
    {0, bit(21), bit(21)},
    {0, bit(21) + 1, bit(25)},
    {bit(21), bit(21) + 1, bit(25)},
    {bit(21), bit(33), bit(33)},    // several steps at once
    {bit(53), bit(57), bit(57)},
    {bit(57), bit(57) + 1, bit(61)},
    {bit(61), bit(61) + 1, kUnbounded},  // a top bit set: no further step
    {bit(57), bit(62), kUnbounded},
    {0, UINT64_MAX - 1, kUnbounded},
};

TEST(SharedMulTables, CapacitiesGrowBySixteenFromTheFirstUntilUnbounded) {
    for (const CapacityCase& c : kCapacities) {
        EXPECT_EQ(next_shared_capacity(c.capacity, c.need), c.grown) << c.capacity << " " << c.need;
    }
}

TEST(SharedMulTables, AFreshCacheBuildsTwoToTheTwentyOneThenGrowsToUnbounded) {
    const test::ChildResult result = test::run_in_child([] {
        register_multiplication_algorithms();
        TransformTableSet& first = acquire_shared_mul_tables(0);
        if (first.limit != bit(21)) {
            std::fputs("used", stdout);
            std::fflush(stdout);
            return;
        }
        std::string outcome;
        // Within 1024 of the capacity the set no longer covers the product.
        outcome += &acquire_shared_mul_tables(bit(21) - 1024) == &first ? "same " : "other ";
        TransformTableSet& second = acquire_shared_mul_tables(bit(21) - 1000);
        outcome += &second != &first && second.limit == bit(25) ? "second " : "wrong ";
        outcome += first.limit == bit(21) && first.block != nullptr ? "kept " : "lost ";
        TransformTableSet& huge = acquire_shared_mul_tables(UINT64_MAX);
        outcome += huge.limit == kUnbounded ? "unbounded " : "bounded ";
        outcome += &acquire_shared_mul_tables(5) == &huge && &acquire_shared_mul_tables(UINT64_MAX - 1025) == &huge
                       ? "served"
                       : "rebuilt";
        std::fputs(outcome.c_str(), stdout);
        std::fflush(stdout);
    });
    EXPECT_EQ(result.exit_code, 0);
    if (result.output == "used") GTEST_SKIP() << "an earlier test grew the cache";
    EXPECT_EQ(result.output, "same second kept unbounded served");
}

TEST(SharedMulTables, EightConcurrentCallersGetTheSameSet) {
    register_multiplication_algorithms();
    const uint64_t length = acquire_shared_mul_tables(0).limit == kUnbounded ? 0 : acquire_shared_mul_tables(0).limit;
    std::vector<TransformTableSet*> sets(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) threads.emplace_back([&, t] { sets[t] = &acquire_shared_mul_tables(length); });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; t++) {
        EXPECT_EQ(sets[t], sets[0]);
        EXPECT_GE(sets[t]->limit, length + 1024);
    }
    EXPECT_NE(sets[0]->block, nullptr);
    EXPECT_EQ(sets[0], &acquire_shared_mul_tables(length));
}

TEST(SharedMulTables, APrivateSetHoldsTheFftTablesOfItsOperandAlone) {
    register_multiplication_algorithms();
    const uint64_t words = 1000;
    std::unique_ptr<TransformTableSet> set = make_private_mul_tables(words);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->limit, words * 32);
    ASSERT_NE(set->block, nullptr);
    EXPECT_EQ(set->fft, set->block.get());
    for (void* module : set->modules) EXPECT_EQ(module, nullptr);
    // Each call owns a set of its own, not the shared one.
    std::unique_ptr<TransformTableSet> other = make_private_mul_tables(words);
    EXPECT_NE(other->block.get(), set->block.get());
    EXPECT_NE(set.get(), &acquire_shared_mul_tables(words * 32));
}

// No start-up table routes products to the 32-bit NTT or to Code 17, so the
// program-wide sets give them no tables at any capacity, while the modules
// the tables do route to keep theirs.
TEST(SharedMulTables, AModuleNoTableRoutesToGetsNoTables) {
    register_multiplication_algorithms();
    for (uint64_t length : {uint64_t(0), bit(26), bit(33)}) {
        TransformTableSet& set = acquire_shared_mul_tables(length);
        SCOPED_TRACE(set.limit);
        EXPECT_EQ(set.tables_of(ntt32_module), nullptr);
        EXPECT_EQ(set.tables_of(c17_module), nullptr);
        EXPECT_NE(set.tables_of(ntt64_module), nullptr);
        EXPECT_NE(set.tables_of(vst_module), nullptr);
    }
}

// A scoped set stands in for the program-wide one for every length it
// covers, and holds its module's tables though no table routes there.
TEST(SharedMulTables, AScopedSetServesTheLengthsItCoversUntilItsScopeEnds) {
    register_multiplication_algorithms();
    const uint64_t bits = bit(20);
    TransformTableSet& shared = acquire_shared_mul_tables(bits);
    std::unique_ptr<TransformTableSet> own = make_shared_mul_tables_with(ntt64_module, bits);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->limit, bits + 1024);
    EXPECT_NE(own->tables_of(ntt64_module), nullptr);
    EXPECT_EQ(own->tables_of(ntt32_module), nullptr);
    {
        SharedMulTablesScope scope(*own);
        EXPECT_EQ(&acquire_shared_mul_tables(0), own.get());
        EXPECT_EQ(&acquire_shared_mul_tables(bits), own.get());
        EXPECT_NE(&acquire_shared_mul_tables(bits + 1), own.get());
        {
            std::unique_ptr<TransformTableSet> inner = make_shared_mul_tables_with(vst_module, bits / 2);
            SharedMulTablesScope nested(*inner);
            EXPECT_EQ(&acquire_shared_mul_tables(bits / 2), inner.get());
        }
        EXPECT_EQ(&acquire_shared_mul_tables(bits), own.get());
    }
    EXPECT_EQ(&acquire_shared_mul_tables(bits), &shared);
}

// A set with an algorithm's own tables: those its prepare_tables asks for,
// on which its products run, beside what the product tables route to. Under
// tables of basecase/Karatsuba alone only the Hybrid NTT's reservation gives
// the set the FFT blocks of its elements.
TEST(SharedMulTables, ASetWithAnAlgorithmsTablesServesItsProducts) {
    register_multiplication_algorithms();
    const uint64_t n = 8000;  // 64-bit words each: elements of the FFT's block sizes
    const uint64_t bits = 2 * 64 * n;
    AlgorithmTable table32("BKT", 32), table64("BKT", 64);
    table32.add(10368 / 32, &bkt_algorithm<uint32_t>());
    table64.add(10368 / 64, &bkt_algorithm<uint64_t>());
    const test::TableScope<uint32_t> scope32(table32);
    const test::TableScope<uint64_t> scope64(table64);
    std::unique_ptr<TransformTableSet> own = make_shared_mul_tables_with(hybrid_ntt_algorithm<uint64_t>(), bits);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->limit, bits + 1024);
    ASSERT_NE(own->fft, nullptr);
    for (const auto* module : {&ntt32_module, &ntt64_module, &vst_module}) EXPECT_EQ(own->tables_of(*module), nullptr);
    std::mt19937_64 rng(1401);
    const std::vector<uint64_t> a = test::random_words<uint64_t>(rng, n), b = test::random_words<uint64_t>(rng, n);
    const HybridNttAlgorithm<uint64_t>& hnt = hybrid_ntt_algorithm<uint64_t>();
    const uint64_t bytes = hnt.scratch_bytes(2 * n, 1);
    std::unique_ptr<void, AlignedBlockRelease> scratch(aligned_malloc(bytes, 64));
    ComputeContext ctx;
    ctx.tables = own.get();
    ctx.scratch = scratch.get();
    ctx.scratch_bytes = bytes;
    std::vector<uint64_t> out(2 * n);
    hnt.mul(ctx, out.data(), a.data(), n, b.data(), n);
    EXPECT_EQ(out, test::gmp_window(a, b, 0, 2 * n));
}

}  // namespace
}  // namespace kvp
