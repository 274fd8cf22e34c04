// Code 17's stress component follows its drivers' readiness: "Not
// Available" while the kernel table holds the program's length-only
// objects, available once every kernel in it runs, and back to "Not
// Available" when a length-only object returns; the program's own table
// has a class of every length.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "stress/stress_settings.h"
#include "stress/transform_components.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/c17_idle_kernel.h"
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
}  // namespace kvp
