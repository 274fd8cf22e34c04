// The component list of the stress settings: order, the kinds behind the
// entries and what each can do with a memory block.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "stress/bbp_stress.h"
#include "stress/bkt_stress.h"
#include "stress/fft_stress.h"
#include "stress/hnt_stress.h"
#include "stress/stress_settings.h"
#include "stress/transform_components.h"
#include "step_hook_fixture.h"
#include "support/child_process.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/test_module.h"

namespace kvp {
namespace {

TEST(StressComponentList, OrderKindsAndDefaults) {
    const auto components = stress_components();
    struct Row {
        const char* tag;
        bool enabled;
        enum { bkt, bbp, fft, hnt, transform } kind;
    };
    const Row rows[] = {
        {"BKT", true, Row::bkt},        {"BBP", true, Row::bbp},         {"SFT", true, Row::fft},
        {"FFT", false, Row::fft},       {"N32", false, Row::transform},  {"N64", false, Row::transform},
        {"HNT", true, Row::hnt},        {"VST", false, Row::transform},  {"C17", false, Row::transform},
    };
    ASSERT_EQ(components.size(), std::size(rows));
    for (size_t i = 0; i < components.size(); i++) {
        const StressComponent& c = *components[i];
        SCOPED_TRACE(rows[i].tag);
        EXPECT_EQ(c.tag, rows[i].tag);
        EXPECT_EQ(c.enabled, rows[i].enabled);
        EXPECT_EQ(dynamic_cast<const BktStressComponent*>(&c) != nullptr, rows[i].kind == Row::bkt);
        EXPECT_EQ(dynamic_cast<const BbpStressComponent*>(&c) != nullptr, rows[i].kind == Row::bbp);
        EXPECT_EQ(dynamic_cast<const TransformComponent*>(&c) != nullptr, rows[i].kind == Row::transform);
        EXPECT_EQ(dynamic_cast<const FftStressComponent*>(&c) != nullptr, rows[i].kind == Row::fft);
        EXPECT_EQ(dynamic_cast<const HntStressComponent*>(&c) != nullptr, rows[i].kind == Row::hnt);
        if (rows[i].kind == Row::bkt || rows[i].kind == Row::transform || rows[i].kind == Row::hnt ||
            c.tag == "FFT") {
            EXPECT_EQ(c.size, 1u);
        }
        if (rows[i].kind == Row::bbp) {
            EXPECT_EQ(c.memory_per_thread, 0u);
        }
    }
}

TEST(StressComponentList, EveryRunnerOfTheListPassesInItsBlock) {
    kvp::build_fft_constants();
    // The 32- and 64-bit NTTs run through the tests' drivers; the Vector
    // Transform and Code 17 through their own.
    kvp::test::ReferenceNtt n32(kvp::ntt32_module), n64(kvp::ntt64_module);
    auto components = stress_components();
    for (auto& c : components) {
        // Its long step runs in its own tests.
        if (c->tag == "BBP") continue;
        c->fit(64 * 1024);
        void* block = kvp::aligned_malloc(c->memory_per_thread + 64, 64);
        if (auto runner = c->make_runner(block, 0)) {
            EXPECT_TRUE(runner->run().passed) << c->tag;
        }
        kvp::aligned_free(block);
    }
}

// Each arithmetic step hands its whole product (2n words) to the hook before
// its check: one byte flipped there on the runner's core fails that step,
// the same hook leaves a runner of another core passing. Code 17 squares on
// its own drivers and kernels. The BBP step's cases are in its own tests (its
// step is long).
TEST(StressComponentList, AByteFlippedBeforeTheCheckFailsTheStepOnTheChosenCoreOnly) {
    kvp::build_fft_constants();
    kvp::test::ReferenceNtt n32(kvp::ntt32_module), n64(kvp::ntt64_module);
    auto components = stress_components();
    struct Case {
        uint64_t budget;
        test::FlipAt at;
    };
    const Case cases[] = {{0, test::FlipAt::first},
                          {0, test::FlipAt::last},
                          {64 * 1024, test::FlipAt::first},
                          {64 * 1024, test::FlipAt::middle},
                          {64 * 1024, test::FlipAt::last}};
    int tested = 0;
    for (auto& c : components) {
        if (c->tag == "BBP" || !c->available()) continue;
        for (const Case& k : cases) {
            c->fit(k.budget);
            SCOPED_TRACE(testing::Message() << c->tag << ", " << c->size << " words, place "
                                            << static_cast<int>(k.at));
            void* block = kvp::aligned_malloc(c->memory_per_thread + 64, 64);
            for (uint64_t core : {uint64_t(2), uint64_t(3)}) {
                test::FlipOnCore hook(/*core=*/3, k.at);
                auto runner = c->make_runner(block, core);
                ASSERT_NE(runner, nullptr);
                const StressResult result = runner->run();
                EXPECT_EQ(result.passed, core != 3) << "core " << core;
                EXPECT_EQ(hook.calls, 1);
                EXPECT_EQ(hook.last.core, core);
                EXPECT_EQ(hook.last.bytes, 16 * c->size);
            }
            kvp::aligned_free(block);
        }
        tested++;
    }
    // BKT, SFT, FFT, N32, N64, HNT, VST, C17.
    EXPECT_EQ(tested, 8);
}

// A budget of 0 bytes, after a larger one: every sized component drops to
// size 1 with the bytes of that size; BBP keeps nothing and SFT its own size.
TEST(StressComponentList, ABudgetOfNothingGivesTheSmallestSizes) {
    auto components = stress_components();
    for (auto& c : components) {
        SCOPED_TRACE(c->tag);
        c->fit(uint64_t(1) << 24);
        const uint64_t large_size = c->size, large_bytes = c->memory_per_thread;
        c->fit(0);
        if (c->tag == "SFT") {
            EXPECT_EQ(c->size, large_size);
            EXPECT_EQ(c->memory_per_thread, large_bytes);
            EXPECT_GT(c->size, 1u);
        } else if (c->tag == "BBP") {
            EXPECT_EQ(c->size, 0u);
            EXPECT_EQ(c->memory_per_thread, 0u);
        } else {
            EXPECT_GT(large_size, 1u);
            EXPECT_EQ(c->size, 1u);
            EXPECT_GT(c->memory_per_thread, 0u);
            EXPECT_LT(c->memory_per_thread, large_bytes);
        }
    }
    for (auto& c : components) {
        if (auto* t = dynamic_cast<TransformComponent*>(c.get())) {
            EXPECT_EQ(t->memory_per_thread, t->memory_for(1)) << t->tag;
        }
    }
    for (auto& c : components) {
        if (auto* f = dynamic_cast<FftStressComponent*>(c.get()); f != nullptr && f->tag == "FFT") {
            EXPECT_EQ(f->memory_per_thread, f->memory_for(1));
        }
        if (auto* h = dynamic_cast<HntStressComponent*>(c.get())) {
            EXPECT_EQ(h->memory_per_thread, h->memory_for(1));
        }
        if (auto* b = dynamic_cast<BktStressComponent*>(c.get())) {
            EXPECT_EQ(b->memory_per_thread, 24u);
        }
    }
}


// Every registered transform module has its component at the place its
// descriptor gives; one registered later comes in too.
// A module's component runs only once its drivers are ready. The 32-bit
// NTT's own are, with its kernel classes and pass set in place; over an
// empty pass set they are not, and the component is unavailable. A set of
// the tests' makes it available while it is ready and not once it says it
// is not.
TEST(StressComponentList, ATransformComponentWaitsForReadyDrivers) {
    const auto components = stress_components();
    const auto* c = dynamic_cast<const TransformComponent*>(components[ntt32_module.stress.position].get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->available());
    {
        const Ntt32PassSet empty{};
        test::Ntt32PassScope without(empty);
        EXPECT_FALSE(c->available());
        {
            test::ReferenceNtt drivers(ntt32_module);
            EXPECT_TRUE(c->available());
            drivers.is_ready = false;
            EXPECT_FALSE(c->available());
            EXPECT_FALSE(ntt_drivers_ready(ntt32_module));
        }
        EXPECT_FALSE(c->available());
    }
    EXPECT_TRUE(c->available());
}

// N32's own drivers with the program's kernel classes in the table: its
// component is available with the program's pass set and stays "Not
// Available" while the pass set is empty or missing an entry.
TEST(StressComponentList, N32StaysUnavailableWithTheProgramsKernelClasses) {
    ntt32_build_kernel_table();
    ASSERT_NE(ntt32_kernel(1, 6), nullptr);
    ASSERT_NE(ntt32_kernel(7, 6), nullptr);
    const NttDrivers* before = register_ntt_drivers(ntt32_module, ntt32_module.drivers());
    const auto components = stress_components();
    const auto* c = dynamic_cast<const TransformComponent*>(components[ntt32_module.stress.position].get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(ntt32_passes_complete());
    EXPECT_TRUE(c->available());
    EXPECT_TRUE(ntt_drivers_ready(ntt32_module));
    {
        const Ntt32PassSet empty{};
        test::Ntt32PassScope without(empty);
        EXPECT_FALSE(c->available());
        EXPECT_FALSE(ntt_drivers_ready(ntt32_module));
    }
    {
        Ntt32PassSet partial = ntt32_passes();
        partial.row_pass_inv = nullptr;
        test::Ntt32PassScope without(partial);
        EXPECT_FALSE(c->available());
    }
    EXPECT_TRUE(c->available());
    register_ntt_drivers(ntt32_module, before);
}

TEST(StressComponentList, EveryRegisteredModuleHasItsComponentAtItsPlace) {
    const auto components = stress_components();
    for (const ModuleDescriptor* module : transform_modules()) {
        ASSERT_LT(module->stress.position, components.size()) << module->tag;
        const auto* c = dynamic_cast<const TransformComponent*>(components[module->stress.position].get());
        ASSERT_NE(c, nullptr) << module->tag;
        EXPECT_EQ(c->module, module);
        EXPECT_EQ(c->tag, module->tag);
    }
    const test::ChildResult r = test::run_in_child([] {
        test::register_test_module();
        const auto more = stress_components();
        const auto* c = dynamic_cast<const TransformComponent*>(more.back().get());
        std::printf("%zu %s %d\n", more.size(), c != nullptr ? c->tag.c_str() : "-",
                    c != nullptr && c->module == &test::test_module ? 1 : 0);
        std::fflush(stdout);
    });
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, std::to_string(components.size() + 1) + " T64 1\n");
}

}  // namespace
}  // namespace kvp
