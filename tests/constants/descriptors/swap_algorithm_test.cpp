// The swap-mode algorithm objects: the base's figures and sizer, the
// factory against the in-memory one, and each object's run against its
// in-memory twin with an I/O buffer that makes its far levels real (but
// "agm-pi", whose in-memory form the formula layer builds).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "constants/descriptors/swap_algorithm_fixture.h"
#include "constants/lemniscate/lemniscate_formula_stand_in.h"
#include "constants/pi/pi_series_swap.h"
#include "core/exceptions.h"
#include "functions/capturing_sink.h"
#include "functions/newton/invsqrt.h"
#include "swap/far_levels.h"

namespace kvp {
namespace {

// A buffer of the in-memory root at a quarter of p: two far levels run.
uint64_t root_buffer(uint64_t p) { return test::invsqrt_word_bytes<uint64_t>(p / 4 + 1); }

class SwapAlgorithmTest : public test::SwapAlgorithmTest {
protected:
    // A root's run in that buffer: far levels run, the sections are
    // `titles` and the result is the in-memory twin's.
    void expect_root_run(ConstantAlgorithmS& object, const ConstantDescriptor& constant, uint64_t p,
                         const std::vector<std::string>& titles) {
        const SwapContext ctx = context(root_buffer(p));
        const size_t products = setup_.algorithm.built.size();
        NullManager checkpoints;
        test::CapturingSink sink;
        bool fresh = true;
        const SwapFloat64O got = object.run(fresh, ctx, checkpoints, &sink);
        EXPECT_FALSE(fresh);
        EXPECT_GT(setup_.algorithm.built.size(), products);  // far levels ran
        EXPECT_EQ(sink.titles, titles);
        expect_twin_result(got, object, constant, p);
    }
};

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const InvalidParametersException& e) {
        return e.message;
    }
    return "";
}

TEST_F(SwapAlgorithmTest, RootFiguresAtAThousandWords) {
    const uint64_t p = 1000;
    const auto sqrt = descriptor(constant_sqrt, 0, p)->make_swap_algorithm(sizing(), 0);
    const auto golden = descriptor(constant_goldenratio, 0, p)->make_swap_algorithm(sizing(), 0);
    ASSERT_TRUE(sqrt && golden);
    EXPECT_EQ(sqrt->result_words, 1005u);
    EXPECT_EQ(golden->result_words, 1006u);
    SwapInvsqrtLayout<uint64_t> layout;
    plan_swap_memory<uint64_t>(layout, sizing().planning(), p);
    EXPECT_EQ(layout.result_words, p + 4);
    EXPECT_EQ(layout.temp_words, p + 7);
    for (const auto* object : {sqrt.get(), golden.get()}) {
        EXPECT_EQ(object->checkpoint_bytes, 0u);
        EXPECT_EQ(object->precision_words, p);
        EXPECT_EQ(object->tasks, 2u);
        ASSERT_EQ(object->items.size(), 1u);
        EXPECT_EQ(object->items[0].memory_bytes, layout.ram);
        EXPECT_EQ(object->items[0].disk_bytes, layout.far);
        EXPECT_EQ(object->short_name(), "Newton");
        EXPECT_EQ(object->long_name(), "Newton's Method");
    }
    EXPECT_EQ(std::string(sqrt->items[0].name), "InvSqrt");
    EXPECT_EQ(std::string(golden->items[0].name), "GoldenRatio");
}

TEST_F(SwapAlgorithmTest, PiFiguresAtAThousandWords) {
    for (int32_t algorithm = 0; algorithm < 4; algorithm++) {
        const auto pi = descriptor(constant_pi, algorithm, 1000)->make_swap_algorithm(sizing(), 0);
        ASSERT_TRUE(pi);
        const auto& object = dynamic_cast<const PiAlgorithmS&>(*pi);
        EXPECT_EQ(object.result_words, 2002u);
        EXPECT_EQ(std::string(object.items[0].name), "Pi");
        EXPECT_EQ(object.items[0].memory_bytes, object.pi->scratch_bytes);
        EXPECT_EQ(object.items[0].disk_bytes, object.pi->peak_bytes);
        EXPECT_EQ(object.checkpoint_bytes, object.pi->operand_bytes);
        EXPECT_EQ(object.pi->reduced, algorithm >= 2);
    }
}

TEST_F(SwapAlgorithmTest, TheSizerLimitIsTheInMemoryOneAndTasksZeroIsOne) {
    for (uint64_t p : {100u, 1000u, 12345u}) {
        const auto constant = descriptor(constant_sqrt, 0, p);
        const auto ram = constant->make_ram_algorithm(1, 0);
        SwapSizingContext settings = sizing();
        settings.tasks = 0;
        const auto swap = constant->make_swap_algorithm(settings, 0);
        ASSERT_TRUE(ram && swap);
        EXPECT_EQ(swap->sizer.limit, (2 * p + 20) * 64);
        EXPECT_EQ(swap->sizer.limit, ram->product_limit_bits);
        EXPECT_EQ(swap->tasks, 1u);
    }
}

// The in-memory class of each swap class.
const char* twin_of(const ConstantAlgorithmS& object) {
    const std::type_info& t = typeid(object);
    if (t == typeid(SqrtAlgorithmS)) return typeid(SqrtAlgorithmB).name();
    if (t == typeid(GoldenRatioAlgorithmS)) return typeid(GoldenRatioAlgorithmB).name();
    if (t == typeid(ExpAlgorithmS)) return typeid(ExpAlgorithmB).name();
    if (t == typeid(PiAlgorithmS)) return typeid(PiAlgorithmB).name();
    if (t == typeid(LogAlgorithmS)) return typeid(LogAlgorithmB).name();
    if (t == typeid(SeriesAlgorithmS)) return typeid(SeriesAlgorithmB).name();
    if (t == typeid(CatalanHuventAlgorithmS)) return typeid(CatalanHuventAlgorithmB).name();
    if (t == typeid(LemniscateAlgorithmS)) return typeid(LemniscateAlgorithmB).name();
    if (t == typeid(EulerGammaAlgorithmS)) return typeid(EulerGammaAlgorithmB).name();
    if (t == typeid(FormulaAlgorithmS)) return typeid(FormulaAlgorithmB).name();
    return "";
}

// The constants whose swap form is there; the others still raise "... (swap
// mode) is not available yet." (custom constants: tests/formulas).
const std::set<ConstantId> swap_forms = {constant_sqrt,   constant_goldenratio, constant_e,
                                         constant_pi,     constant_log,         constant_zeta3,
                                         constant_catalan, constant_lemniscate, constant_gamma,
                                         constant_brent};

// One walk over every built-in constant and algorithm index: the swap
// factory makes the twin of what the in-memory factory makes, with the same
// names, and nothing where that makes nothing.
TEST_F(SwapAlgorithmTest, TheFactoryMapsEveryIndexAsTheInMemoryFactoryDoes) {
    const test::ScopedLemniscateFormula agm_pi;
    int made = 0;
    for (ConstantId id = 0; id < constant_custom; id++) {
        const auto probe = make_default_constant(id);
        if (swap_forms.count(id) == 0) {
            EXPECT_EQ(message_of([&] { probe->make_swap_algorithm(sizing(), 0); }),
                      probe->algorithm_name() + " (swap mode) is not available yet.");
            continue;
        }
        const int32_t count = static_cast<int32_t>(dynamic_cast<BuiltinConstant&>(*probe).algorithms().size());
        for (int32_t index = -1; index <= count; index++) {
            const auto constant = descriptor(id, index, 300);
            if (id == constant_brent) constant->parse_parameter("12");
            SCOPED_TRACE(constant->key() + " " + std::to_string(index));
            const auto ram = constant->make_ram_algorithm(2, 0);
            const auto swap = constant->make_swap_algorithm(sizing(), 0);
            ASSERT_EQ(swap == nullptr, ram == nullptr);
            if (!swap) continue;
            EXPECT_EQ(twin_of(*swap), std::string(typeid(*ram).name()));
            EXPECT_EQ(swap->short_name(), ram->short_name());
            EXPECT_EQ(swap->long_name(), ram->long_name());
            EXPECT_EQ(swap->precision_words, 300u);
            made++;
        }
    }
    EXPECT_EQ(made, 25);
}

TEST_F(SwapAlgorithmTest, SquareRootsAgreeWithTheInMemoryObject) {
    const uint64_t p = 300;
    for (uint64_t n : {2ull, 3ull, 1000003ull, 9223372036854775783ull}) {
        SCOPED_TRACE(n);
        auto constant = descriptor(constant_sqrt, 0, p);
        constant->parse_parameter(std::to_string(n));
        const auto object = constant->make_swap_algorithm(sizing(root_buffer(p)), 0);
        ASSERT_TRUE(object);
        // The reference far transform asks for memory it never uses.
        dynamic_cast<SqrtAlgorithmS&>(*object).plan.min_workspace_bytes = 0;
        expect_root_run(*object, *constant, p, {"InvSqrt...", "Small Multiply..."});
    }
}

TEST_F(SwapAlgorithmTest, TheGoldenRatioAgreesWithTheInMemoryObject) {
    const uint64_t p = 300;
    const auto constant = descriptor(constant_goldenratio, 0, p);
    const auto object = constant->make_swap_algorithm(sizing(root_buffer(p)), 0);
    ASSERT_TRUE(object);
    dynamic_cast<GoldenRatioAlgorithmS&>(*object).golden_ratio.invsqrt.min_workspace_bytes = 0;
    expect_root_run(*object, *constant, p, {"InvSqrt(5)...", "Finishing..."});
}

// Every series-based algorithm of every constant, made by its descriptor and
// run with an I/O buffer a quarter of its in-memory twin's workspace, agrees
// with the twin; the flag after the run is the twin's.
TEST_F(SwapAlgorithmTest, EverySeriesAlgorithmAgreesWithItsInMemoryTwin) {
    const uint64_t p = 120;
    struct Case {
        ConstantId id;
        int32_t algorithms;
        const char* item;
    };
    const Case cases[] = {
        {constant_e, 2, "e"},          {constant_pi, 4, "Pi"},          {constant_log, 2, "Series"},
        {constant_zeta3, 2, "Series"}, {constant_catalan, 6, "Series"}, {constant_lemniscate, 3, "Lemniscate"},
    };
    for (const Case& c : cases) {
        for (int32_t algorithm = 0; algorithm < c.algorithms; algorithm++) {
            // agm-pi's in-memory twin is the formula layer's loaded text; the
            // formulas' tests compare the two.
            if (c.id == constant_lemniscate && algorithm == 0) continue;
            const auto constant = descriptor(c.id, algorithm, p);
            SCOPED_TRACE(constant->key() + " " + constant->algorithm_key());
            const auto ram = constant->make_ram_algorithm(2, 0);
            const uint64_t buffer = (ram->scratch_bytes() / 4 + 63) / 64 * 64;
            const auto object = constant->make_swap_algorithm(sizing(buffer), 0);
            ASSERT_TRUE(object);
            EXPECT_EQ(std::string(object->items[0].name), c.item);
            bool ram_fresh = true;
            {
                test::ConstantRun run(ram->result_length(), ram->scratch_bytes());
                ram->run(ram_fresh, compute_, nullptr, run.D.view, run.buffer());
            }
            // The plan's least working memory, when more.
            const SwapContext ctx = context(std::max(buffer, object->items[0].memory_bytes));
            NullManager checkpoints;
            bool fresh = true;
            const SwapFloat64O got = object->run(fresh, ctx, checkpoints, nullptr);
            EXPECT_EQ(fresh, ram_fresh);
            expect_twin_result(got, *object, *constant, p);
        }
    }
}

}  // namespace
}  // namespace kvp
