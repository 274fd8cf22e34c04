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
#include "stress/stress_settings.h"
#include "stress/transform_components.h"
#include "support/child_process.h"
#include "transforms/c17/c17_module.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/test_module.h"

namespace kvp {
namespace {

TEST(StressComponentList, OrderKindsAndDefaults) {
    const auto components = stress_components();
    struct Row {
        const char* tag;
        bool enabled;
        enum { plain, bkt, bbp, fft, transform } kind;
    };
    const Row rows[] = {
        {"BKT", true, Row::bkt},        {"BBP", true, Row::bbp},         {"SFT", true, Row::fft},
        {"FFT", false, Row::fft},       {"N32", false, Row::transform},  {"N64", false, Row::transform},
        {"HNT", true, Row::plain},      {"VST", false, Row::transform},  {"C17", false, Row::transform},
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
        if (rows[i].kind == Row::bkt || rows[i].kind == Row::transform || c.tag == "FFT") {
            EXPECT_EQ(c.size, 1u);
        }
        if (rows[i].kind == Row::bbp || rows[i].kind == Row::plain) {
            EXPECT_EQ(c.memory_per_thread, 0u);
        }
    }
}

TEST(StressComponentList, PlainEntriesMakeNoRunnerAndIgnoreBudgets) {
    const auto components = stress_components();
    for (const char* tag : {"HNT"}) {
        for (const auto& c : components) {
            if (c->tag != tag) continue;
            c->fit(1 << 30);
            EXPECT_EQ(c->memory_per_thread, 0u) << tag;
            EXPECT_EQ(c->make_runner(nullptr, 0), nullptr) << tag;
        }
    }
}

TEST(StressComponentList, EveryRunnerOfTheListPassesInItsBlock) {
    kvp::build_fft_constants();
    // The integer transforms without drivers of their own run through the
    // tests'; the Vector Transform through its own.
    kvp::test::ReferenceNtt n32(kvp::ntt32_module), n64(kvp::ntt64_module),
        c17(kvp::c17_module);
    auto components = stress_components();
    for (auto& c : components) {
        c->fit(64 * 1024);
        void* block = kvp::aligned_malloc(c->memory_per_thread + 64, 64);
        if (auto runner = c->make_runner(block, 0)) {
            EXPECT_TRUE(runner->run().passed) << c->tag;
        }
        kvp::aligned_free(block);
    }
}


// Every registered transform module has its component at the place its
// descriptor gives; one registered later comes in too.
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
