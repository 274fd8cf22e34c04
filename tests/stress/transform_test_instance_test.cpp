// Test instances of the transform components: layout in the caller's block,
// the residue-checked square and, per kind, the word form, the context's
// table set and the reported count.
#include <gtest/gtest.h>
#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

#include "core/exceptions.h"
#include "multiply/bkt_algorithm.h"
#include "multiply/mul_algorithm.h"
#include "multiply/table_sizers.h"
#include "numbers/residue.h"
#include "platform/aligned_malloc.h"
#include "stress/transform_components.h"
#include "stress/transform_test_instance.h"
#include "transform_instance_checks.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/ntt/ntt_reference.h"
#include "transforms/ntt/ntt_transform.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::AlignedBlock;
using test::product_is_square;

// The tests' reference driver for a module without drivers of its own; the
// Vector Transform and Code 17 run their own (their packed spectra have no
// room for the reference's points).
class ReferenceUnlessOwn {
public:
    explicit ReferenceUnlessOwn(const ModuleDescriptor& module) {
        if (module != vst_module && module != c17_module) reference_.emplace(module);
    }

private:
    std::optional<test::ReferenceNtt> reference_;
};

template <const ModuleDescriptor& M>
std::unique_ptr<kvp::TransformComponent> module_component_of(bool enabled) {
    return kvp::make_transform_component(M, enabled);
}

struct ModuleCase {
    std::unique_ptr<kvp::TransformComponent> (*make)(bool);
    const ModuleDescriptor& module;
    uint64_t count_of_10;
};

const ModuleCase module_cases[] = {
    {module_component_of<ntt32_module>, ntt32_module, 5},
    {module_component_of<ntt64_module>, ntt64_module, 5},
    {module_component_of<vst_module>, vst_module, 3},
    {module_component_of<c17_module>, c17_module, 2},
};

TEST(TransformTestInstanceTest, ComponentInstancesPassAndCountByKind) {
    for (const ModuleCase& c : module_cases) {
        auto component = c.make(true);
        // The products run through a driver of the tests' own.
        const ReferenceUnlessOwn reference(*component->module);
        // Sized for 10 words as fit would store it (the figures of the
        // transforms do not grow with every size, so a budget may fit another).
        component->memory_per_thread = component->memory_for(10);
        component->size = 10;
        AlignedBlock block(component->memory_per_thread);
        auto runner = component->make_runner(block.p, 0);
        ASSERT_NE(runner, nullptr);
        auto& instance = static_cast<TransformTestInstance&>(*runner);
        SCOPED_TRACE(component->tag);
        EXPECT_EQ(instance.kind, TestInstanceKind::module);
        EXPECT_EQ(instance.module, &c.module);
        EXPECT_EQ(instance.n, 10u);
        // The product's last word ends exactly at the component's bytes.
        EXPECT_EQ(reinterpret_cast<unsigned char*>(instance.product + 20),
                  static_cast<unsigned char*>(block.p) + component->memory_per_thread);

        const kvp::StressResult result = runner->run();
        EXPECT_TRUE(result.passed);
        EXPECT_EQ(result.count, c.count_of_10);
        EXPECT_EQ(result.seconds, 0.0);
        EXPECT_TRUE(product_is_square(instance));
        EXPECT_TRUE(runner->run().passed);
    }
}

// Without the arithmetic of a module the instance computes nothing: its
// product raises, never a product of another method. Code 17 over the
// length-only objects of its kernel table; the other modules have their
// drivers (and the 32-bit NTT its kernel classes for the row bodies these
// sizes take).
TEST(TransformTestInstanceTest, WithoutArithmeticTheProductIsNotAvailableYet) {
    c17_build_kernel_table();
    auto component = module_component_of<c17_module>(true);
    component->fit(component->memory_for(10));
    AlignedBlock block(component->memory_per_thread);
    auto runner = component->make_runner(block.p, 0);
    try {
        runner->run();
        ADD_FAILURE() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, component->tag);
        EXPECT_EQ(e.message, "Code 17 Experiment is not available yet.");
    }
    c17_module.build_kernel_table();
}

// Instances of a module with its own drivers square through them and pass,
// at each of `sizes`.
template <const ModuleDescriptor& M>
void expect_instances_square(std::initializer_list<uint64_t> sizes) {
    for (uint64_t n : sizes) {
        auto component = module_component_of<M>(true);
        component->memory_per_thread = component->memory_for(n);
        component->size = n;
        AlignedBlock block(component->memory_per_thread);
        auto runner = component->make_runner(block.p, 0);
        ASSERT_NE(runner, nullptr);
        const auto& instance = static_cast<TransformTestInstance&>(*runner);
        EXPECT_TRUE(runner->run().passed) << n;
        EXPECT_TRUE(product_is_square(instance)) << n;
    }
}

// The 64-bit NTT's instances square through its own drivers, in its row
// bodies and past them; its component fits sizes past them.
TEST(TransformTestInstanceTest, SixtyFourBitInstancesSquareThroughItsOwnDrivers) {
    expect_instances_square<ntt64_module>({10, 1000, 40000});
    auto component = module_component_of<ntt64_module>(true);
    ASSERT_NE(component->memory_for(40000), ~uint64_t(0));
    ASSERT_TRUE(component->transform.has_value());
    EXPECT_TRUE(component->transform->large(true));
    EXPECT_NE(component->memory_for(uint64_t(1) << 20), ~uint64_t(0));
}

// The 32-bit NTT's instances square through its own drivers and kernel
// classes in its row bodies.
TEST(TransformTestInstanceTest, ThirtyTwoBitInstancesSquareInItsRowBodies) {
    expect_instances_square<ntt32_module>({10, 37});
}

// Past its row bodies too, through the program's pass set: the generic
// module instance is the 32-bit NTT's, and its component fits sizes there.
TEST(TransformTestInstanceTest, ThirtyTwoBitInstancesSquarePastItsRowBodies) {
    ASSERT_TRUE(ntt_drivers_ready(ntt32_module));
    expect_instances_square<ntt32_module>({1000, 40000});
    auto component = module_component_of<ntt32_module>(true);
    ASSERT_NE(component->memory_for(40000), ~uint64_t(0));
    ASSERT_TRUE(component->transform.has_value());
    EXPECT_TRUE(component->transform->large(true));
    EXPECT_NE(component->memory_for(uint64_t(1) << 20), ~uint64_t(0));
}

// Code 17's instances square through its own drivers and kernel classes at
// sizes of one pass and past it. A size past one pass fits, and the fit of
// a budget of 64 MiB goes past the pass; that size runs and is caught by a
// flipped product word.
TEST(TransformTestInstanceTest, Code17InstancesSquareWithinAndPastOnePass) {
    ASSERT_TRUE(ntt_drivers_ready(c17_module));
    expect_instances_square<c17_module>({1, 10, 1000, 23040, 100000});
    auto component = module_component_of<c17_module>(true);
    ASSERT_NE(component->memory_for(23040), ~uint64_t(0));
    EXPECT_FALSE(component->transform->large(true));
    EXPECT_NE(component->memory_for(uint64_t(1) << 20), ~uint64_t(0));
    EXPECT_TRUE(component->transform->large(true));
    for (const uint64_t budget : {uint64_t(0), uint64_t(1) << 20, uint64_t(1) << 26}) {
        SCOPED_TRACE(budget);
        component->fit(budget);
        ASSERT_TRUE(component->transform.has_value());
        EXPECT_NE(component->memory_per_thread, ~uint64_t(0));
    }
    EXPECT_TRUE(component->transform->large(true)) << component->size;
    AlignedBlock block(component->memory_per_thread);
    auto runner = component->make_runner(block.p, 0);
    auto& instance = static_cast<TransformTestInstance&>(*runner);
    EXPECT_GT(instance.n, 23040u);
    ASSERT_TRUE(runner->run().passed);
    EXPECT_TRUE(product_is_square(instance));
    instance.product[instance.n] ^= uint64_t(1) << 17;
    EXPECT_FALSE(check_transform_test_instance(instance).passed);
}

// The Vector Transform's instances square through its own drivers, at a
// size past its direct body as well.
TEST(TransformTestInstanceTest, VectorTransformInstancesSquareThroughItsOwnDrivers) {
    expect_instances_square<vst_module>({10, 40000});
}

// Spectra, scratch, tables, operand and product follow each other in the
// block exactly, from the transform's figures and the sizer's table bytes,
// and end at the component's bytes; the expected residue is the square of
// the operand's residue, folded but not reduced.
TEST(TransformTestInstanceTest, TheLayoutFollowsTheFiguresAndEndsAtTheComponentsBytes) {
    for (const ModuleCase& c : module_cases) {
        auto component = c.make(true);
        component->memory_per_thread = component->memory_for(37);
        component->size = 37;
        AlignedBlock block(component->memory_per_thread);
        auto runner = component->make_runner(block.p, 0);
        const auto& instance = static_cast<const TransformTestInstance&>(*runner);
        const unsigned char* base = static_cast<unsigned char*>(block.p);
        const uint64_t E = component->transform->spectrum_bytes, W = component->transform->work_bytes;
        SCOPED_TRACE(component->tag);
        EXPECT_EQ(instance.spectrum1, base);
        EXPECT_EQ(instance.spectrum2, base + E);
        EXPECT_EQ(instance.work, base + 2 * E);
        EXPECT_EQ(instance.tables, base + 2 * E + W);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(instance.operand), base + 2 * E + W + component->sizer.bytes());
        EXPECT_EQ(instance.product, instance.operand + 37);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(instance.product + 2 * 37),
                  base + component->memory_per_thread);
        uint64_t square = instance.operand_residue;
        residue_mul(square, instance.operand_residue);
        EXPECT_EQ(instance.expected_residue, square);
    }
    // d = 2^61 - 2 squares to 2^61, left unreduced.
    uint64_t d = (uint64_t(1) << 61) - 2;
    residue_mul(d, d);
    EXPECT_EQ(d, uint64_t(1) << 61);
}

TEST(TransformTestInstanceTest, ACorruptedProductWordFails) {
    for (const ModuleCase& c : module_cases) {
        auto component = c.make(true);
        const ReferenceUnlessOwn reference(*component->module);
        component->fit(component->memory_for(3000));
        AlignedBlock block(component->memory_per_thread);
        auto runner = component->make_runner(block.p, 0);
        auto& instance = static_cast<TransformTestInstance&>(*runner);
        ASSERT_TRUE(runner->run().passed) << component->tag;
        for (uint64_t position : {uint64_t(0), instance.n, 2 * instance.n - 1}) {
            instance.product[position] ^= uint64_t(1) << 63;
            EXPECT_FALSE(check_transform_test_instance(instance).passed) << component->tag << " " << position;
            instance.product[position] ^= uint64_t(1) << 63;
        }
        EXPECT_TRUE(check_transform_test_instance(instance).passed) << component->tag;
    }
}

// Forwards to a real multiplier and notes what the instance passed.
class SpyMultiplier final : public SizedMultiplier {
public:
    explicit SpyMultiplier(uint64_t words) : inner(words) {
        bits = inner.bits;
        spectrum_bytes = inner.spectrum_bytes;
        work_bytes = inner.work_bytes;
    }
    BasecaseKaratsubaMultiplier<uint64_t> inner;
    TransformTableSet* tables = nullptr;
    // The set as the product saw it (a stack set is gone afterwards).
    uint64_t limit = 1;
    void* places[5] = {};
    bool owns_block = true;
    uint64_t tasks = 0;
    int width = 0;
    uint64_t len = 0, end = 0;

    const char* tag() const override { return "SPY"; }
    void forward(const TransformContext& ctx, void* work, void* spectrum, const uint32_t* in,
                 uint64_t len) override {
        inner.forward(ctx, work, spectrum, in, len);
    }
    void inverse_fsqr(const TransformContext& ctx, void* work, void* W, const void* S, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner.inverse_fsqr(ctx, work, W, S, out, s, e);
    }
    void inverse_fmul(const TransformContext& ctx, void* work, void* W, const void* K, uint32_t* out, uint64_t s,
                      uint64_t e) override {
        inner.inverse_fmul(ctx, work, W, K, out, s, e);
    }
    using SizedMultiplier::mul_rr_xx;
    void mul_rr_xx(const TransformContext& ctx, void* work, uint32_t* out, uint64_t s, uint64_t e, void* W,
                   const uint32_t* in1, uint64_t len1, void* K, const uint32_t* in2, uint64_t len2) override {
        note(ctx, 32, len1, e);
        inner.mul_rr_xx(ctx, work, out, s, e, W, in1, len1, K, in2, len2);
    }
    void mul_rr_xx(const TransformContext& ctx, void* work, uint64_t* out, uint64_t s, uint64_t e, void* W,
                   const uint64_t* in1, uint64_t len1, void* K, const uint64_t* in2, uint64_t len2) override {
        note(ctx, 64, len1, e);
        inner.mul_rr_xx(ctx, work, out, s, e, W, in1, len1, K, in2, len2);
    }
    bool same_parameters(const SizedMultiplier& other) const override { return inner.same_parameters(other); }

private:
    void note(const TransformContext& ctx, int w, uint64_t l, uint64_t e) {
        tables = ctx.tables;
        if (tables) {
            limit = tables->limit;
            void* seen[5] = {tables->fft, tables->tables_of(ntt32_module), tables->tables_of(ntt64_module),
                             tables->tables_of(vst_module), tables->tables_of(c17_module)};
            std::copy(seen, seen + 5, places);
            owns_block = tables->block != nullptr;
        }
        tasks = ctx.tasks;
        width = w;
        len = l;
        end = e;
    }
};

TEST(TransformTestInstanceTest, EachKindPassesItsWordFormTablesAndCount) {
    constexpr uint64_t n = 60;
    struct Case {
        TestInstanceKind kind;
        const ModuleDescriptor* module;
        int width;
        uint64_t len, end, count;
        int place;  // index among fft, n32, n64, vst, c17; -1: the instance's own set
    };
    const Case cases[] = {
        {TestInstanceKind::hnt, nullptr, 64, n, 2 * n, n, -1},
        {TestInstanceKind::fft, nullptr, 64, n, 2 * n, 64 * n, 0},
        {TestInstanceKind::module, &ntt32_module, 32, 2 * n, 4 * n, n / 2, 1},
        {TestInstanceKind::module, &ntt64_module, 32, 2 * n, 4 * n, n / 2, 2},
        {TestInstanceKind::module, &vst_module, 32, 2 * n, 4 * n, n / 3, 3},
        {TestInstanceKind::module, &c17_module, 32, 2 * n, 4 * n, n / 4, 4},
    };
    for (const Case& c : cases) {
        auto spy = std::make_unique<SpyMultiplier>(2 * n);
        const uint64_t table_bytes = 128;
        AlignedBlock block(2 * spy->spectrum_bytes + spy->work_bytes + table_bytes + 24 * n);
        TransformTestInstance instance(c.kind, n, block.p, spy->spectrum_bytes, spy->work_bytes, table_bytes);
        instance.module = c.module;
        instance.multiplier = spy.get();
        // What an "hnt" instance brings along; the other kinds ignore it.
        auto own = std::make_unique<TransformTableSet>();
        const TransformTableSet* own_set = own.get();
        instance.own(std::move(own));
        EXPECT_EQ(instance.own_tables, own_set);
        SpyMultiplier* seen = spy.get();
        instance.own(std::unique_ptr<SizedMultiplier>(std::move(spy)));

        const kvp::StressResult result = run_transform_test_instance(instance);
        SCOPED_TRACE(c.module != nullptr ? c.module->tag : c.kind == TestInstanceKind::hnt ? "hnt" : "fft");
        EXPECT_TRUE(result.passed);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(seen->width, c.width);
        EXPECT_EQ(seen->len, c.len);
        EXPECT_EQ(seen->end, c.end);
        EXPECT_EQ(seen->tasks, 1u);
        EXPECT_TRUE(product_is_square(instance));
        ASSERT_NE(seen->tables, nullptr);
        if (c.place < 0) {
            EXPECT_EQ(seen->tables, own_set);
            continue;
        }
        EXPECT_NE(seen->tables, own_set);
        EXPECT_EQ(seen->limit, 0u);
        EXPECT_FALSE(seen->owns_block);
        for (int i = 0; i < 5; i++) EXPECT_EQ(seen->places[i], i == c.place ? instance.tables : nullptr) << i;
    }
}

// 2^61-1 stands for 0 on either side of the comparison.
TEST(TransformTestInstanceTest, TheResidueOfThePrimeComparesEqualToZero) {
    constexpr uint64_t M = (uint64_t(1) << 61) - 1;
    struct Case {
        uint64_t expected;
        uint64_t low_word;  // the product is this word and zeros
        bool passed;
    };
    const Case cases[] = {{0, M, true}, {M, 0, true}, {M, M, true}, {0, 1, false}, {M, 1, false}};
    constexpr uint64_t n = 4;
    AlignedBlock block(24 * n);
    TransformTestInstance instance(TestInstanceKind::fft, n, block.p, 0, 0, 0);
    for (const Case& c : cases) {
        std::fill(instance.product, instance.product + 2 * n, 0);
        instance.product[0] = c.low_word;
        instance.expected_residue = c.expected;
        EXPECT_EQ(check_transform_test_instance(instance).passed, c.passed) << c.expected << " " << c.low_word;
    }
}

}  // namespace
}  // namespace kvp
