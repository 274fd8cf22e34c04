// The stress components of the integer transform modules: their entries,
// their sizing to a budget and the tables their figures include.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "multiply/table_sizers.h"
#include "stress/transform_components.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

// The module is a template argument, so each instantiation is a plain function of one bool. Its
// address fits the `make` pointer below, which a capturing lambda's would not.
template <const ModuleDescriptor& M>
std::unique_ptr<TransformComponent> component_of(bool enabled) {
    return make_transform_component(M, enabled);
}

// One row of expectations. `module` is a reference because the test compares addresses: the
// component must point at this very descriptor, not at an equal copy.
struct Registration {
    std::unique_ptr<TransformComponent> (*make)(bool);
    const ModuleDescriptor& module;
    const char* tag;
    const char* name;
    const char* category;
    int32_t scale;
    // Exclusive: a fitted size has to stay below it, even with an unlimited budget.
    uint64_t max_size;
};

// Every test here loops over these rows, so a new row brings its module under all of them.
const Registration registrations[] = {
    {component_of<ntt32_module>, ntt32_module, "N32", "Classic NTT (32-bit)", "AVX2 Integer", 6, 18874368},
    {component_of<ntt64_module>, ntt64_module, "N64", "Classic NTT (64-bit)", "AVX2 Integer", 4, 7ull << 52},
    {component_of<vst_module>, vst_module, "VST", "Vector Transform", "AVX2 Float", 7, 81ull << 35},
    {component_of<c17_module>, c17_module, "C17", "Code 17 Experiment", "AVX2 Mixed", 4, 75ull << 35},
};

TEST(TransformComponentTest, FreshComponentsHoldOneWord) {
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.tag);
        auto component = r.make(true);
        EXPECT_EQ(component->module, &r.module);
        EXPECT_EQ(component->tag, r.tag);
        EXPECT_EQ(component->name, r.name);
        EXPECT_EQ(component->unit, "blocks");
        EXPECT_EQ(component->category, r.category);
        EXPECT_EQ(component->scale, r.scale);
        EXPECT_EQ(component->max_size, r.max_size);
        EXPECT_TRUE(component->enabled);
        EXPECT_FALSE(r.make(false)->enabled);

        EXPECT_EQ(component->size, 1u);
        const uint64_t fresh = component->memory_per_thread;
        EXPECT_EQ(component->memory_for(1), fresh);
        // Growing first makes the next call prove something: a budget of 0 must bring back both
        // the size and the bytes of a fresh component. One word is the floor, even where its
        // memory exceeds the budget.
        component->fit(1 << 20);
        component->fit(0);
        EXPECT_EQ(component->size, 1u);
        EXPECT_EQ(component->memory_per_thread, fresh);
        ASSERT_TRUE(component->transform.has_value());
        // One word squared is a product of two words, 2 * 64 = 128 bits.
        EXPECT_GE(component->transform->bits, 128u);
    }
}

// The transforms' figures do not grow with every size (a longer row may use
// fewer primes), so the search promises a size within the budget, not the
// largest one.
TEST(TransformComponentTest, ABudgetBoundsTheFittedSize) {
    for (const Registration& r : registrations) {
        auto component = r.make(false);
        for (uint64_t n : {2u, 10u, 1000u, 77777u}) {
            const uint64_t need = component->memory_for(n);
            component->fit(need);
            EXPECT_GE(component->size, 1u) << r.tag;
            // At the floor of one word the budget may be exceeded, so the bound is checked only
            // above it.
            if (component->size > 1) {
                EXPECT_LE(component->memory_per_thread, need) << r.tag;
            }
            EXPECT_EQ(component->memory_for(component->size), component->memory_per_thread) << r.tag;
            // One byte less than n needs, so n itself no longer fits and the search must settle on
            // another size.
            component->fit(need - 1);
            if (component->size > 1) {
                EXPECT_LE(component->memory_per_thread, need - 1) << r.tag;
            }
        }
    }
}

TEST(TransformComponentTest, FitLeavesTransformAndTablesSetForTheStoredSize) {
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.tag);
        auto component = r.make(false);
        // Half as much again as 5000 words need, so the budget is not simply the figure of a known
        // size. What the search tried last must not linger in the transform or the sizer.
        component->fit(3 * component->memory_for(5000) / 2);
        const uint64_t n = component->size;
        ASSERT_TRUE(component->transform.has_value());
        EXPECT_GE(component->transform->bits, 128 * n);
        const uint64_t tables = component->sizer.bytes();
        // Two spectra, the scratch, the tables, then 8n bytes of operand and 16n of product: for n
        // = 5000 the last two take 120000 bytes.
        const uint64_t parts = 2 * component->transform->spectrum_bytes + component->transform->work_bytes +
                               tables + 24 * n;
        EXPECT_EQ(component->memory_per_thread, parts);
    }
}

TEST(TransformComponentTest, BytesIncludeTheFirstRowsTables) {
    for (const Registration& r : registrations) {
        SCOPED_TRACE(r.tag);
        kvp::TwiddleSizer first_rows(r.module, 1);
        ASSERT_GT(first_rows.bytes(), 0u);
        auto component = r.make(false);
        for (uint64_t n : {1u, 4096u, 1000000u}) {
            // This call sets the component's transform and sizer for n, so it must come before the
            // reads below.
            const uint64_t bytes = component->memory_for(n);
            const uint64_t tables = component->sizer.bytes();
            EXPECT_GE(tables, first_rows.bytes()) << n;
            EXPECT_GT(bytes, tables + 24 * n) << n;
            // The chosen set's own levels are marked too.
            const kvp::ParamRecord& p = component->transform->params;
            const kvp::TwiddleLevels& entry =
                component->sizer.entry(static_cast<uint32_t>(p.p), static_cast<uint32_t>(p.m));
            EXPECT_TRUE(entry.used) << n;
            // A lower bound only, as the first rows' tables are counted in the same sizer and may
            // need more levels.
            EXPECT_GE(entry.bk_levels, static_cast<uint32_t>(p.pbk + p.bk)) << n;
        }
    }
}

TEST(TransformComponentTest, HugeBudgetStaysWithinTheModule) {
    for (const Registration& r : registrations) {
        auto component = r.make(false);
        // The budget equals ~uint64_t(0), the figure the instance tests take for a size that does
        // not fit. Comparing with the budget alone could not turn such a size down.
        ASSERT_NO_THROW(component->fit(UINT64_MAX)) << r.tag;
        EXPECT_GE(component->size, 1u) << r.tag;
        EXPECT_LT(component->size, r.max_size) << r.tag;
    }
}

}  // namespace
}  // namespace kvp
