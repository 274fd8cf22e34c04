// The far-memory transforms of the integer modules and their algorithm
// objects, as far as they run without the disk-swapping passes: the fitting
// of the in-memory part to a budget, the level plans, the checks that come
// before any transfer, the memory walks, and the products of far operands in
// memory ("M-Fast", "M-Small") against GMP.
#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "algorithms/algorithm_registrations.h"
#include "algorithms/transform_tables.h"
#include "core/exceptions.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/swap_context.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "multiply/algorithm_table.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_sizing.h"
#include "transforms/ntt/ntt_swap_transform.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

#include "child_process.h"
#include "farmemory/in_memory_far.h"
#include "numbers/numbers_fixture.h"

namespace kvp {
namespace {

using test::InMemoryFarAllocator;
using test::InMemoryFarArray;

// SetUp runs before each test body, so within one process the registration is repeated for each
// test of this fixture and has to tolerate that.
class FarTransforms : public ::testing::Test {
protected:
    void SetUp() override { register_multiplication_algorithms(); }
};

// Lengths are given in 32-bit words and turned into bits here: 1 << 16 words ask for 2097152 bits.
// A budget of ~0 stands for unlimited memory, and 0 for the smallest in-memory part the plan
// accepts.
NttSwapTransform vst_far(uint64_t words, uint64_t budget, uint64_t tasks = 1) {
    return NttSwapTransform::from_length(vst_module, 32 * words, budget, 4096, tasks);
}

// Owns one page-aligned block for the life of a test and lends it out through contexts, so it has
// to outlive each context made from it. The block has at least 64 bytes, but the field bytes keeps
// the size asked for, and that is the figure the transforms get to see.
struct Workspace {
    // In both initialisers the name bytes means the parameter, not the field. That matters because
    // data is declared first and so initialised first, before the field has a value.
    explicit Workspace(uint64_t bytes) : data(aligned_malloc(std::max<uint64_t>(bytes, 64), 4096)), bytes(bytes) {}
    ~Workspace() { aligned_free(data); }
    // Without an argument the context carries no tables. The tests of the checks rely on that: a
    // call that passes the length and workspace checks still ends at the missing tables.
    SwapScanContext context(TransformTableSet* tables = nullptr) const {
        return SwapScanContext{nullptr, bytes, 1, data, &shared_parallelizer(), &default_async_launcher(), tables};
    }
    void* data;
    uint64_t bytes;
};

TEST_F(FarTransforms, ALargeBudgetKeepsAllButTwoLevelsInMemory) {
    const NttSwapTransform t = vst_far(1 << 16, ~uint64_t(0));
    EXPECT_EQ(t.memory_levels, t.levels - 2);
    EXPECT_EQ(t.passes, 1u);
    EXPECT_EQ(t.pass_levels, 2u);
    EXPECT_EQ(t.bits, uint64_t(32) << 16);
    EXPECT_GE(t.conv_bits, t.bits);
    EXPECT_EQ(t.spectrum_bytes, t.sizes.point_bytes << t.levels);
    // The product binds tighter than the shift, so this is (4 * point_bytes) << memory_levels.
    // With memory_levels at levels - 2 it comes to point_bytes << levels, the same size as the
    // whole spectrum.
    EXPECT_EQ(t.memory_bytes, 4 * t.sizes.point_bytes << t.memory_levels);
    EXPECT_EQ(t.scratch_bytes % 64, 0u);
    // Room for every area, the least transfer buffer and its page alignment.
    EXPECT_GE(t.scratch_bytes, t.fixed_bytes(true) + t.memory_bytes + 4095);
    EXPECT_STREQ(t.tag(), "VST");
    EXPECT_EQ(t.pass_count(), t.passes);
}

TEST_F(FarTransforms, ABudgetOf0EndsAtTheOuterLevelsAndEachTighterBudgetGoesDown) {
    for (uint64_t words : {uint64_t(1) << 12, uint64_t(1) << 16, uint64_t(1) << 20}) {
        SCOPED_TRACE(words);
        const NttSwapTransform zero = vst_far(words, 0);
        // A budget of 0 is not refused. It yields the floor of the fitting, which is the plan's
        // outer levels, capped so that two levels remain for the passes.
        EXPECT_EQ(zero.memory_levels, std::min(zero.levels - 2, zero.plan.outer_levels));
        const NttSwapTransform top = vst_far(words, ~uint64_t(0));
        // A budget one byte short of a configuration takes the next one down.
        NttSwapTransform probe = top;
        // The walk stops above the floor because the last check cannot hold there: one byte less
        // than the floor's need still gives the floor. For the levels above it, the exact budget
        // must give m again, so the need has to grow strictly with the in-memory levels.
        for (uint32_t m = top.levels - 2; m > zero.memory_levels; --m) {
            // configure replans the same object for m in-memory levels, so the scratch_bytes read
            // below belong to m and not to the fitting that made top.
            probe.configure(m);
            const NttSwapTransform fitted = vst_far(words, probe.scratch_bytes);
            EXPECT_EQ(fitted.memory_levels, m);
            EXPECT_EQ(fitted.scratch_bytes, probe.scratch_bytes);
            EXPECT_LT(vst_far(words, probe.scratch_bytes - 1).memory_levels, m);
        }
    }
}

// Whatever the in-memory levels, the passes' plan never leaves one level for
// a pass; some plans have S below 6 and an odd number of levels above S.
TEST_F(FarTransforms, LevelPlansNeverLeaveOneLevel) {
    // Records that the awkward plans named above were really met, since the loops could otherwise
    // pass without touching one.
    bool odd_small = false;
    for (uint64_t words : {uint64_t(1) << 10, uint64_t(1) << 14, uint64_t(1) << 18, uint64_t(1) << 22}) {
        NttSwapTransform t = vst_far(words, 0);
        for (uint32_t m = 2; m <= t.levels - 2; ++m) {
            for (uint64_t seek : {uint64_t(4096), uint64_t(1) << 20, uint64_t(1) << 30}) {
                // The seek size is set before configure so that the plan is made for it. The
                // object is reused for all combinations, which makes both steps necessary each
                // time.
                t.seek_bytes = seek;
                t.configure(m);
                SCOPED_TRACE(::testing::Message() << words << " words, S " << m << ", seek " << seek);
                ASSERT_GE(t.pass_levels, 2u);
                ASSERT_LE(t.pass_levels, t.levels - m);
                // Levels still to be done by the other passes, once the in-memory part and the
                // pass of pass_levels are taken off. The ASSERT_LE above keeps this unsigned
                // difference from wrapping.
                const uint32_t rest = t.levels - m - t.pass_levels;
                EXPECT_FALSE(swap_plan_leaves_one_level(rest, t.pass_levels_max));
                EXPECT_GE(t.pass_levels_max, 2u);
                // The passes counted are those the plan makes.
                uint32_t passes = 1;
                // Splits the rest greedily, dividing what remains by the number of passes it needs
                // at least. With rest 7 and pass_levels_max 3, 7 / 3 gives 2, then 5 / 2 gives 2,
                // then 3 is taken whole; with the pass counted at the start that makes 4.
                for (uint32_t h = rest; h != 0;) {
                    uint32_t l = h;
                    if (t.pass_levels_max < l) l /= (l + t.pass_levels_max - 1) / t.pass_levels_max;
                    // A pass takes at least two levels, even where the division gives 1. With
                    // pass_levels_max 2 and h at 5, the steps take 2 and 2 and leave 1, which is
                    // the outcome the check on swap_plan_leaves_one_level excludes.
                    h -= std::max(l, 2u);
                    ++passes;
                }
                EXPECT_EQ(t.passes, passes);
                if (m < 6 && (t.levels - m) % 2 == 1 && rest != 0) odd_small = true;
            }
        }
    }
    EXPECT_TRUE(odd_small);
}

TEST_F(FarTransforms, SameParametersAreModeBaseAndLevels) {
    ParamRecord row;
    select_module_row(row, vst_module, 32 << 14);
    // Both are built from the same row and differ only in budget, seek size and tasks, which must
    // not count as parameters: spectra depend on the row, not on how the work is cut up.
    const NttSwapTransform a(vst_module, row, 0, 4096, 1), b(vst_module, row, ~uint64_t(0), 1 << 20, 4);
    EXPECT_TRUE(a.same_parameters(b));
    ParamRecord other = row;
    // Picks 1 or 3, whichever differs from the row's m, while p and k stay as they are. The
    // mismatch expected below can then come only from m.
    other.m = row.m == 1 ? 3 : 1;
    const NttSwapTransform c(vst_module, make_param_record(vst_module, other.p, other.m, other.k, 0, 0, 0), 0, 4096, 1);
    EXPECT_FALSE(a.same_parameters(c));
    const NttSwapTransform d(vst_module, ntt_half_record(vst_module, row), 0, 4096, 1);
    EXPECT_FALSE(a.same_parameters(d));
}

TEST_F(FarTransforms, TooFewLevelsIsTooSmall) {
    ParamRecord row;
    select_module_row(row, vst_module, 32 << 10);
    ParamRecord r = row;
    bool thrown = false;
    // Each round builds a transform and then halves the record, until the constructor refuses one.
    // The cap of 8 rounds ends the loop if no exception comes, and the check after it then fails.
    for (int k = 0; k < 8 && !thrown; ++k) {
        try {
            const NttSwapTransform t(vst_module, r, 0, 4096, 1);
            r = ntt_half_record(vst_module, r);
        } catch (const TransformTooSmallException& e) {
            EXPECT_EQ(e.message, "Transform length is too small.");
            thrown = true;
        }
    }
    EXPECT_TRUE(thrown);
}

// Lengths first: the product longer than the transform names the tag, its
// bits and the bits asked; 64-bit words count twice.
TEST_F(FarTransforms, LongerProductsAreConvolutionTooSmall) {
    const NttSwapTransform t = vst_far(1 << 12, ~uint64_t(0));
    Workspace w(t.scratch_bytes);
    // 4 * conv_bits / 32 is the size in bytes of conv_bits bits held as 32-bit words. One array
    // serves as operand, spectrum and result, which is fine as no call here may get as far as a
    // transfer.
    InMemoryFarArray far(t.spectrum_bytes + 4 * t.conv_bits / 32);
    // Runs one call and checks the whole content of its exception. An exception of another type is
    // not caught here and fails the test through the framework.
    const auto expect_too_small = [&](auto&& call, uint64_t required) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const ConvolutionTooSmallException& e) {
            EXPECT_EQ(e.function, "VST");
            EXPECT_EQ(e.message, "Convolution length is too small.");
            EXPECT_EQ(e.convolution_size, t.bits);
            EXPECT_EQ(e.requested_size, required);
        }
        // The counters belong to the shared array and are not reset between calls, so a zero here
        // covers the earlier calls as well.
        EXPECT_EQ(far.bytes_written(), 0u);
        EXPECT_EQ(far.bytes_read(), 0u);
    };
    // The number of 32-bit words that just fit. Here t.bits is 131072 and n is 4096: one word more
    // asks for 131104 bits, while n / 2 + 1 = 2049 words of 64 bits ask for 131136. Hence the + 32
    // and + 64 in the expected sizes.
    const uint64_t n = t.bits / 32;
    expect_too_small([&] { t.forward(nullptr, w.context(), far, 0, n + 1, far, 0); }, t.bits + 32);
    expect_too_small([&] { t.forward_cyclic(nullptr, w.context(), far, 0, n + 1, far, 0); }, t.bits + 32);
    expect_too_small([&] { t.forward_negacyclic(nullptr, w.context(), far, 0, n + 1, far, 0); }, t.bits + 32);
    expect_too_small([&] { t.forward64(nullptr, w.context(), far, 0, n / 2 + 1, far, 0); }, t.bits + 64);
    expect_too_small([&] { t.forward_cyclic64(nullptr, w.context(), far, 0, n / 2 + 1, far, 0); }, t.bits + 64);
    expect_too_small([&] { t.forward_negacyclic64(nullptr, w.context(), far, 0, n / 2 + 1, far, 0); }, t.bits + 64);
    expect_too_small([&] { t.inverse(nullptr, w.context(), far, 0, 0, far, 0, n + 1); }, t.bits + 32);
    // s above the end: s is what is checked.
    expect_too_small([&] { t.inverse(nullptr, w.context(), far, 0, n + 3, far, 0, 2); }, t.bits + 96);
    expect_too_small([&] { t.inverse64(nullptr, w.context(), far, 0, 1, far, 0, n / 2 + 1); }, t.bits + 64);
    // The wrap-around inverses cover the whole row: a transform asked for
    // fewer bits than its row refuses them.
    const NttSwapTransform shorter = vst_far(t.conv_bits / 32 - 1000, ~uint64_t(0));
    // Without a gap between the bits asked for and the row's length, the wrap-around inverses
    // would have nothing to refuse, so the rest of the test depends on it.
    ASSERT_LT(shorter.bits, shorter.conv_bits);
    try {
        shorter.inverse_cyclic(nullptr, w.context(), far, 0, far, 0);
        FAIL() << "no exception";
    } catch (const ConvolutionTooSmallException& e) {
        EXPECT_EQ(e.convolution_size, shorter.bits);
        EXPECT_EQ(e.requested_size, shorter.conv_bits);
    }
    EXPECT_THROW(shorter.inverse_negacyclic(nullptr, w.context(), far, 0, far, 0), ConvolutionTooSmallException);
}

TEST_F(FarTransforms, AWorkspaceBelowTheAreasIsTooSmall) {
    const NttSwapTransform t = vst_far(1 << 14, ~uint64_t(0));
    InMemoryFarArray far(t.spectrum_bytes);
    // The argument of fixed_bytes adds what only the inverse needs, so the forward transform and
    // the pointwise products share the smaller figure.
    const uint64_t forward_need = t.fixed_bytes(false) + t.memory_bytes;
    const uint64_t inverse_need = t.fixed_bytes(true) + t.memory_bytes;
    const uint64_t pointwise_need = forward_need;
    const auto expect_small = [&](auto&& call, uint64_t present, uint64_t need) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, present);
            EXPECT_EQ(e.required_size, need);
        }
    };
    // The block is allocated once for the largest shortfall, and the cases then lower only
    // buffer_bytes. The checks go by that stated size, which lets each operation be tried at
    // exactly one byte below its own need.
    Workspace w(inverse_need - 1);
    SwapScanContext ctx = w.context();
    ctx.buffer_bytes = forward_need - 1;
    // A length of one word passes the length check, so the workspace is the first thing to be
    // refused. The context has no tables either, which shows that the room is checked before the
    // tables.
    expect_small([&] { t.forward(nullptr, ctx, far, 0, 1, far, 0); }, forward_need - 1, forward_need);
    ctx.buffer_bytes = pointwise_need - 1;
    expect_small([&] { t.fsqr(nullptr, ctx, far, 0, far, 0); }, pointwise_need - 1, pointwise_need);
    expect_small([&] { t.fmul(nullptr, ctx, far, 0, far, 0); }, pointwise_need - 1, pointwise_need);
    ctx.buffer_bytes = inverse_need - 1;
    expect_small([&] { t.inverse(nullptr, ctx, far, 0, 0, far, 0, 1); }, inverse_need - 1, inverse_need);
    // Enough room, but no tables: nothing is transferred.
    ctx.buffer_bytes = inverse_need;
    // buffer_bytes now states one byte more than was allocated. The call is expected to stop at
    // the missing tables, before any transfer.
    try {
        t.forward(nullptr, ctx, far, 0, 1, far, 0);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "The transform's tables are not built.");
    }
    EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);
}

// The far transforms of the 64-bit NTT and Code 17 size like the Vector
// Transform's, their areas from their modules' far drivers; lengths, then the
// tables are checked before anything is transferred (their products:
// tests/algorithms/ntt/far_*_products_test.cpp).
TEST_F(FarTransforms, N64AndC17AreSizedByTheirFarDrivers) {
    for (const ModuleDescriptor* m : {&ntt64_module, &c17_module}) {
        // The later checks call through this pointer, so a module without far drivers has to end
        // the test here.
        ASSERT_NE(m->swap_drivers, nullptr) << m->tag;
        const NttSwapTransform t = NttSwapTransform::from_length(*m, 32 << 16, 0, 4096, 2);
        EXPECT_STREQ(t.tag(), m->tag);
        EXPECT_GE(t.levels, 4u);
        // Compares addresses: the transform must use the module's own driver object, not an equal
        // one.
        EXPECT_EQ(&t.drivers(), m->swap_drivers());
        EXPECT_EQ(t.sizes.point_bytes, t.plan.block_bytes) << m->tag;
        EXPECT_EQ(t.sizes.word_bytes, t.plan.block_bits / 8) << m->tag;
        EXPECT_EQ(t.spectrum_bytes, t.sizes.point_bytes << t.levels);
        EXPECT_GE(t.scratch_bytes, t.fixed_bytes(true) + t.memory_bytes + 4095);
        Workspace w(t.scratch_bytes);
        // 64 bytes hold no spectrum of this length. They suffice because both calls below must
        // throw before the array is read or written.
        InMemoryFarArray far(64);
        // The tables are missing here too, yet the length error is the one expected, which fixes
        // the order of the two checks. The one-word call below passes the length check and reaches
        // the table check.
        EXPECT_THROW(t.forward(nullptr, w.context(), far, 0, t.bits / 32 + 1, far, 0), ConvolutionTooSmallException);
        try {
            t.forward(nullptr, w.context(), far, 0, 1, far, 0);
            FAIL() << "no exception";
        } catch (const InvalidParametersException& e) {
            EXPECT_EQ(e.message, "The transform's tables are not built.");
        }
        EXPECT_EQ(far.bytes_read() + far.bytes_written(), 0u);
    }
}

TEST_F(FarTransforms, LabelsNameTheTagPassesAndOperation) {
    using Items = std::vector<std::string>;
    // Transforms in either direction show their pass count, giving "VST-12I: " when joined. The
    // pointwise operations S and M leave it out, so the 3 passed for them below does not appear.
    EXPECT_EQ(swap_operation_label("VST", 12, 'I'), (Items{"VST", "-", "12", "I: "}));
    EXPECT_EQ(swap_operation_label("N64", 3, 'F'), (Items{"N64", "-", "3", "F: "}));
    EXPECT_EQ(swap_operation_label("C17", 3, 'S'), (Items{"C17", "-PS: "}));
    EXPECT_EQ(swap_operation_label("VST", 3, 'M'), (Items{"VST", "-PM: "}));
}

// Input stages take modes 4 to 11, carry stages the module's range: the
// 64-bit NTT's mode 3 has a far carry stage but no far input stage.
TEST_F(FarTransforms, FarStagesOutsideTheirModesAreInvalid) {
    // 3 and 12 lie just outside the range on either side. A refused mode ends the process with
    // exit code 1, so the check runs in a child whose output can be searched.
    for (int32_t mode : {3, 12}) {
        const test::ChildResult r = test::run_in_child([&] { check_swap_stage_mode(mode); });
        EXPECT_EQ(r.exit_code, 1) << mode;
        EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
    }
    // Accepted modes are called directly in the test process. They have no expectation of their
    // own: a refusal would end the test program.
    check_swap_carry_stage_mode(ntt64_module, 3);
    check_swap_stage_mode(4);
    check_swap_stage_mode(11);
    for (const ModuleDescriptor* m : {&vst_module, &c17_module}) {
        const test::ChildResult r = test::run_in_child([&] { check_swap_carry_stage_mode(*m, 3); });
        EXPECT_EQ(r.exit_code, 1) << m->tag;
        EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
    }
    const test::ChildResult r = test::run_in_child([&] { check_swap_carry_stage_mode(ntt64_module, 12); });
    EXPECT_EQ(r.exit_code, 1);
}

// ---- the algorithm objects ----

template <typename W>
const ModuleSwapAlgorithm<W>& far_vst() {
    const AlgorithmSlots slots = module_algorithm_slots(vst_module);
    // The branch has to be chosen at compile time, since the reference of the other word width
    // would not convert to the return type. The static_cast relies on the module's slots holding
    // ModuleSwapAlgorithm objects.
    if constexpr (sizeof(W) == 4) {
        return static_cast<const ModuleSwapAlgorithm<uint32_t>&>(*slots.swap32);
    } else {
        return static_cast<const ModuleSwapAlgorithm<uint64_t>&>(*slots.swap64);
    }
}

TEST_F(FarTransforms, MemorySizesWalkTheRowsAtABudgetOf0) {
    for (uint64_t words : {uint64_t(1000), uint64_t(1) << 16, uint64_t(3) << 18}) {
        uint64_t far = 0, memory = 0, want_far = 0, want_memory = 0;
        // The expected sizes are maxima over all rows visited, taken separately for far and
        // working memory, so the two may come from different rows.
        ntt_walk_rows(vst_module, 32 * words, [&](const ParamRecord& r) {
            try {
                // Budget 0 gives each row its smallest workspace, so the result is the least
                // memory that serves whichever row is used. A row the constructor refuses adds to
                // neither maximum.
                const NttSwapTransform t(vst_module, r, 0, 4096, 4);
                want_far = std::max(want_far, t.spectrum_bytes);
                want_memory = std::max(want_memory, t.scratch_bytes);
            } catch (const InvalidTransformException&) {
            }
        });
        // The memory size comes back twice, as the return value and through the second reference,
        // and both are checked.
        EXPECT_EQ(far_vst<uint32_t>().memory_sizes(far, memory, words, nullptr, 4), want_memory);
        EXPECT_EQ(far, want_far);
        EXPECT_EQ(memory, want_memory);
        // 64-bit words reach twice the bits.
        uint64_t far64 = 0, memory64 = 0, far32 = 0, memory32 = 0;
        far_vst<uint64_t>().memory_sizes(far64, memory64, words, nullptr, 4);
        far_vst<uint32_t>().memory_sizes(far32, memory32, 2 * words, nullptr, 4);
        EXPECT_EQ(far64, far32);
        EXPECT_EQ(memory64, memory32);

        uint64_t crt_far = 0, crt_memory = 0, want_crt_far = 0, want_crt_memory = 0;
        ntt_walk_rows(vst_module, 32 * words, [&](const ParamRecord& r) {
            try {
                // The half-length transform is tried first. If its constructor throws, neither
                // maximum has been touched yet, so the row is counted once, by the full-length
                // figures in the handler.
                const NttSwapTransform half(vst_module, ntt_half_record(vst_module, r), 0, 1 << 16, 4);
                // conv_bits / 8 is the half transform's length in bytes, needed on top of its two
                // spectra. The full-length fallback below counts its two spectra alone.
                want_crt_far = std::max(want_crt_far, half.conv_bits / 8 + 2 * half.spectrum_bytes);
                want_crt_memory = std::max(want_crt_memory, half.scratch_bytes);
            } catch (const TransformTooSmallException&) {
                const NttSwapTransform full(vst_module, r, 0, 1 << 16, 4);
                want_crt_far = std::max(want_crt_far, 2 * full.spectrum_bytes);
                want_crt_memory = std::max(want_crt_memory, full.scratch_bytes);
            }
        });
        far_vst<uint32_t>().crt_memory_sizes(crt_far, crt_memory, words, 1 << 16, 4);
        EXPECT_EQ(crt_far, want_crt_far);
        EXPECT_EQ(crt_memory, want_crt_memory);
    }
}

TEST_F(FarTransforms, BuildFitsTheRequest) {
    // Provides the storage the transform is built in, so it must outlive t.
    MultiplierBuffer buffer;
    FarProductContext request;
    request.memory_bytes = 0;
    request.tasks = 4;
    request.seek_bytes = 1 << 20;
    SwapTransform* t = far_vst<uint64_t>().build(&buffer, request, 1 << 15);
    const auto& far = dynamic_cast<const NttSwapTransform&>(*t);
    // 1 << 15 words of 64 bits are 2097152 bits, the same length as the 2 << 15 words of 32 bits
    // used for comparison below.
    EXPECT_EQ(far.bits, uint64_t(64) << 15);
    EXPECT_EQ(far.seek_bytes, uint64_t(1) << 20);
    // The request is an upper bound: the transform may settle for fewer tasks.
    EXPECT_LE(far.tasks, 4u);
    EXPECT_TRUE(far.same_parameters(vst_far(2 << 15, ~uint64_t(0))));
    EXPECT_EQ(far.memory_levels, std::min(far.levels - 2, far.plan.outer_levels));
    // The object lives inside buffer, so only its destructor is run; delete would try to free
    // memory that was not allocated for it.
    t->~SwapTransform();
}

// The product of far operands in memory: at full length when both spectra
// fit, else at half length through CRT_mulp from need + 4 na bytes on, and
// declined one byte below.
class InMemoryProducts : public FarTransforms {
protected:
    // Multiplies random operands under the given budget and compares words s up to, but not
    // including, e with GMP's product. It needs s < e <= na + nb. With expect_run false it checks
    // instead that the product was declined and no destination was made.
    void product(uint64_t na, uint64_t nb, uint64_t budget, bool expect_run, uint64_t s, uint64_t e) {
        // The seed depends only on the operand sizes, so a failing case repeats with the same
        // operands, and the budgets tried for one case share them.
        std::mt19937_64 rng(na * 31 + nb);
        const auto a = test::random_words<uint32_t>(rng, na);
        const auto b = test::random_words<uint32_t>(rng, nb);
        InMemoryFarArray fa(4 * na), fb(4 * nb);
        fa.store(a.data(), 0, 4 * na);
        fb.store(b.data(), 0, 4 * nb);
        InMemoryFarAllocator allocator;
        // The workspace is exactly as large as the budget stated in the context, so the limit
        // under test is also the memory really there.
        Workspace w(budget);
        FarProductContext ctx;
        ctx.memory_bytes = budget;
        ctx.tasks = 2;
        ctx.work = w.data;
        ctx.parallelizer = &shared_parallelizer();
        ctx.tables = &acquire_shared_mul_tables(32 * (na + nb));
        std::unique_ptr<PersistentMemory> dest;
        // The destination is asked for with three words more than the range, and only the e - s
        // words of the range are read back and compared.
        const bool ran = far_vst<uint32_t>().swap_try_mul_in_memory(nullptr, ctx, allocator, dest, e - s + 3, s, e,
                                                                    fa, 0, na, fb, 0, nb);
        ASSERT_EQ(ran, expect_run);
        if (!ran) {
            EXPECT_EQ(dest, nullptr);
            return;
        }
        ASSERT_NE(dest, nullptr);
        std::vector<uint32_t> got(e - s);
        dest->load(got.data(), 0, 4 * (e - s));
        test::Mpz x, y, z;
        test::mpz_from_words(x, a.data(), na);
        test::mpz_from_words(y, b.data(), nb);
        mpz_mul(z, x, y);
        // The product is written out to na + nb words even if its top words are zero, which keeps
        // both iterators below within the vector.
        const std::vector<uint32_t> full = test::words_from_mpz<uint32_t>(z, na + nb);
        EXPECT_EQ(got, std::vector<uint32_t>(full.begin() + s, full.begin() + e));
    }

    // need of the half-length transform, and the full-length figure.
    static void needs(uint64_t na, uint64_t nb, uint64_t& small, uint64_t& fast) {
        // The buffers are declared before the guards and so destroyed after them: the guards'
        // multipliers live in these buffers.
        MultiplierBuffer half_buffer, full_buffer;
        MultiplierGuard half(far_vst<uint32_t>().build_half_in_memory(&half_buffer, na + nb, 2));
        // Multiplying by 5 before halving keeps the two and a half spectra exact for an even size.
        // The last term is the shorter operand in bytes, whichever side it is on: 12000 for both
        // 3000 x 9000 and 9000 x 3000.
        small = half->spectrum_bytes * 5 / 2 + half->work_bytes + 4 * std::min(na, nb);
        ComputeContext setup;
        // Two tasks, as in the half-length build above and in product(), because the budgets
        // computed here are applied there to the byte.
        setup.tasks = 2;
        MultiplierGuard full(far_vst<uint32_t>().build_in_memory(&full_buffer, na + nb, setup));
        fast = 2 * full->spectrum_bytes + full->work_bytes + 4 * (na + nb);
    }
};

TEST_F(InMemoryProducts, MSmallFromNeedPlus4NaBytesAndDeclinedOneByteBelow) {
    struct Case {
        uint64_t na, nb;
    };
    int small_runs = 0;
    // The sizes cover both operand orders, equal lengths and very uneven pairs down to a single
    // word.
    for (const Case c : {Case{3000, 9000}, Case{9000, 3000}, Case{6000, 6000}, Case{1, 20000}, Case{20000, 12000},
                         Case{40000, 40000}, Case{70000, 50000}, Case{100, 130000}}) {
        SCOPED_TRACE(::testing::Message() << c.na << " x " << c.nb);
        uint64_t small = 0, fast = 0;
        needs(c.na, c.nb, small, fast);
        // With room for both full spectra: "M-Fast".
        product(c.na, c.nb, fast, true, 3, c.na + c.nb - 2);
        product(c.na, c.nb, fast, true, 0, c.na + c.nb);
        // Where the half-length way needs no less than the full one, its budget would also admit
        // the full length, and one byte less need not be declined, so the case has nothing more to
        // show.
        if (small >= fast) continue;
        ++small_runs;
        product(c.na, c.nb, small, true, 0, c.na + c.nb);
        // A range that starts inside the product and ends just past the shorter operand's length:
        // words 5 to 3006 for 3000 x 9000.
        product(c.na, c.nb, small, true, 5, std::min(c.na, c.nb) + 7);
        product(c.na, c.nb, small - 1, false, 0, c.na + c.nb);
    }
    // Makes sure the skip above did not remove nearly all cases, which would leave the half-length
    // product untested.
    EXPECT_GE(small_runs, 2);
}

}  // namespace
}  // namespace kvp
