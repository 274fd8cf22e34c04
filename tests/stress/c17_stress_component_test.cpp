// Code 17's stress component follows its drivers' readiness: "Not
// Available" while the kernel table holds the program's length-only
// objects, available once every kernel in it runs, and back to "Not
// Available" when a length-only object returns. The program's own table has
// a class of every length: its test instance squares through the program's
// own drivers and kernels, nothing of the tests' in between, at sizes whose
// rows are odd and power-of-two lengths, on one pass and past it, and a
// flipped product word fails it.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/aligned_malloc.h"
#include "stress/stress_settings.h"
#include "stress/transform_components.h"
#include "stress/transform_test_instance.h"
#include "transform_instance_checks.h"
#include "transforms/c17/c17_idle_kernel.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp {
namespace {

TEST(C17StressComponent, NotAvailableUntilEveryKernelOfTheTableRuns) {
    c17_build_kernel_table();
    const NttDrivers* before = register_ntt_drivers(c17_module, nullptr);
    const auto components = stress_components();
    ASSERT_LT(c17_module.stress.position, components.size());
    const auto* c = dynamic_cast<const TransformComponent*>(components[c17_module.stress.position].get());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->module, &c17_module);
    EXPECT_FALSE(c->available());

    const test::C17IdleKernel idle;
    std::vector<const C17Kernel*> previous;
    for (const C17LengthKernel& k : c17_kernels) previous.push_back(c17_install_kernel(int32_t(k.m), int32_t(k.k), &idle));
    EXPECT_TRUE(c->available());
    c17_install_kernel(3, 6, &c17_kernels[8]);
    EXPECT_FALSE(c->available());
    c17_install_kernel(3, 6, &idle);
    EXPECT_TRUE(c->available());
    for (size_t i = 0; i < previous.size(); ++i)
        c17_install_kernel(int32_t(c17_kernels[i].m), int32_t(c17_kernels[i].k), previous[i]);
    EXPECT_FALSE(c->available());
    register_ntt_drivers(c17_module, before);
    // The program's table: a class of every length.
    c17_module.build_kernel_table();
    EXPECT_TRUE(c->available());
}

}  // namespace

namespace c17_stress_instance {

using test::product_is_square;
using Block = test::AlignedBlock;

// The sizes a budget of memory_for(n) fits (the stress test's own road to
// a size), their rows 32 to 192 points, one pass and past it.
constexpr uint64_t kStressSizes[] = {10, 992, 1042, 1400, 1208, 38949, 63450};

bool power_of_two(uint64_t x) { return (x & (x - 1)) == 0; }

TEST(C17StressComponent, TheInstanceSquaresOnTheProgramsKernelsAndAFlippedWordFails) {
    c17_build_program_kernel_table();
    ASSERT_TRUE(ntt_drivers_ready(c17_module)) << "the program's kernel table does not run";
    // Row lengths met: {points, past one pass}.
    std::set<std::pair<uint64_t, bool>> rows;
    for (const uint64_t n : kStressSizes) {
        const std::unique_ptr<TransformComponent> component = make_transform_component(c17_module, true);
        component->fit(component->memory_for(n));
        ASSERT_TRUE(component->transform.has_value());
        const uint64_t points = component->transform->plan.kernel_length;
        const bool large = component->transform->large(true);
        SCOPED_TRACE(testing::Message() << "budget of " << n << " words: " << component->size << " words, rows of "
                                        << points << " points" << (large ? ", past one pass" : ""));
        rows.insert({points, large});
        Block block(component->memory_per_thread);
        const std::unique_ptr<StressRunner> runner = component->make_runner(block.p, 0);
        ASSERT_NE(runner, nullptr);
        auto& instance = static_cast<TransformTestInstance&>(*runner);
        ASSERT_EQ(instance.module, &c17_module);
        ASSERT_EQ(instance.n, component->size);
        ASSERT_TRUE(runner->run().passed);
        EXPECT_TRUE(product_is_square(instance));
        for (const uint64_t position : {uint64_t(0), instance.n, 2 * instance.n - 1}) {
            instance.product[position] ^= uint64_t(1) << 29;
            EXPECT_FALSE(check_transform_test_instance(instance).passed) << position;
            instance.product[position] ^= uint64_t(1) << 29;
        }
        EXPECT_TRUE(check_transform_test_instance(instance).passed);
    }
    // The sizes still reach both kinds of row on both paths (a change of the
    // tuned rows may move them: pick sizes that do).
    for (const bool large : {false, true}) {
        bool odd = false, even = false;
        for (const auto& [points, past] : rows)
            if (past == large) (power_of_two(points) ? even : odd) = true;
        EXPECT_TRUE(odd && even) << (large ? "past one pass" : "on one pass") << ": no "
                                 << (odd ? "power-of-two" : "odd") << " row length among the sizes";
    }
}

}  // namespace c17_stress_instance
}  // namespace kvp
