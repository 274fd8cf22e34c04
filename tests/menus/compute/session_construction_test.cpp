// Building the compute sessions with their defaults, the shared settings
// records, the setting changes that plan a session again, and the planning
// of constants whose algorithms carry no memory items or have no swap form.
#include "menus/compute/session_construction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "config/config_test_util.h"
#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/exceptions.h"
#include "digits/digit_output.h"
#include "digits/output/output_stage.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/computation_report.h"
#include "session/driver_steps.h"
#include "support/console_capture.h"
#include "system_tree.h"

namespace kvp {
namespace {

using test::failure_of;

// Builds in-memory and swap-mode sessions and checks the figures that planning leaves in them:
// task counts, buffers, working memory and tuning. Settings live in records reached through
// holders, so sessions built on the same holders see each other's changes, and changing a setting
// plans the algorithm again. A test constant supplies algorithms without memory figures, which
// leaves only what the output stage and the far-memory buffers contribute. The tests plan but do
// not compute, and a console capture in each one keeps the printing of planning apart so that it
// can be compared or dropped.
constexpr uint64_t kSeed = 0x5e55;

// An algorithm that names no memory item: its sizing is the output stage's.
class NoItemAlgorithm final : public ConstantAlgorithmB {
public:
    // Nothing is added to the item list here, so it stays empty and the largest item counts as 0.
    // The working memory of a session planned with this algorithm is then exactly the output
    // stage's block.
    NoItemAlgorithm(uint64_t precision_words, uint64_t tasks) : ConstantAlgorithmB(precision_words, tasks, false) {}
    std::string short_name() const override { return "NoItems"; }
    // The output stage sizes its memory from this length, so it has to follow the precision
    // although no result is computed. A precision of 1,000 words gives 1,002.
    uint64_t result_length() const override { return precision_words + 2; }
    uint64_t scratch_bytes() const override { return 0; }
    void run(bool&, const ComputeContext&, ConsoleStatus*, BigFloat<uint64_t>&, const AlignedBufferC&) const override {
        // ADD_FAILURE records the failure and lets execution go on, so an unexpected run is
        // reported without stopping the remaining checks.
        ADD_FAILURE() << "never run";
    }
};

// A swap form without figures.
class NoItemSwapAlgorithm final : public ConstantAlgorithmS {
public:
    // The base gets a default sizing context, not the one the session offers, so the memory budget
    // of a session has no influence on this object.
    explicit NoItemSwapAlgorithm(uint64_t p) : ConstantAlgorithmS(SwapSizingContext{}, p) {}
    std::string short_name() const override { return "Test"; }
    SwapFloat64O run(bool&, const SwapContext&, CheckpointManager&, ConsoleStatus*) const override {
        ADD_FAILURE() << "never run";
        // A value is still needed here, because ADD_FAILURE does not leave the function.
        return {};
    }
};

// A constant whose in-memory form has no memory items and whose swap form is
// either absent (null) or an object without figures.
class TestConstant final : public ConstantDescriptor {
public:
    // Decides whether make_swap_algorithm returns an object or null. It is set while the concrete
    // type is still at hand, since the session holds the constant through its base type.
    bool has_swap_form = false;

    // The copy constructor carries has_swap_form and the base's fields along, so a clone gives the
    // same answer about its swap form as the constant it came from.
    std::unique_ptr<ConstantDescriptor> clone() const override { return std::make_unique<TestConstant>(*this); }
    ConstantId id() const override { return constant_sqrt; }
    std::string algorithm_key() const override { return "test"; }
    const char* menu_id() const override { return "test"; }
    char color() const override { return 'w'; }
    std::string name_short() const override { return "Test"; }
    std::string algorithm_name() const override { return "Test"; }
    void set_algorithm(const std::string&) override {}
    std::unique_ptr<Object> write_constant() const override { return Object::create(); }
    // The task count is handed on unchanged, while the precision comes from the descriptor itself.
    // It must therefore be up to date before the algorithm is made.
    std::unique_ptr<ConstantAlgorithmB> make_ram_algorithm(uint64_t tasks, int) const override {
        return std::make_unique<NoItemAlgorithm>(precision_words, tasks);
    }
    std::unique_ptr<ConstantAlgorithmS> make_swap_algorithm(const SwapSizingContext&, int) const override {
        // Null is the answer of a constant that has no swap form, and plan_swap_session turns it
        // into ModeNotSupportedException.
        return has_swap_form ? std::make_unique<NoItemSwapAlgorithm>(precision_words) : nullptr;
    }
};

// Puts the test constant into an existing session in place of its current one. The flag is written
// before the move, because afterwards the local pointer is empty. The callers then plan
// explicitly, so what they check comes from a plan made with this constant.
void use_test_constant(NormalFloatSession& session, bool has_swap_form) {
    auto constant = std::make_unique<TestConstant>();
    constant->has_swap_form = has_swap_form;
    session.settings().constant = std::move(constant);
    session.refresh();
}

// The default disk-raid0 framework's buffers: one lane of 64 MiB, and 4
// bytes per 256 KiB interleave block of it for the checksums.
constexpr uint64_t kDefaultFarBuffers = (uint64_t(64) << 20) + ((uint64_t(64) << 20) >> 18) * 4;

TEST(SessionConstruction, AFreshBenchmarkSessionPlansPiWithTextOutput) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> session;
    // The second argument is the seed, which the session reports back below as 0.
    make_benchmark_session(session, 0);
    ASSERT_NE(session, nullptr);
    // Taking the text empties the capture, so the comparison after the planning sees only what the
    // planning itself printed.
    console.take();  // the first default records may describe the machine
    session->plan_constant_memory();
    EXPECT_EQ(console.take(), "");  // planning prints nothing

    const ComputationSettings& s = session->settings();
    EXPECT_EQ(s.constant_id, constant_pi);
    EXPECT_EQ(session->name_short, "Pi");
    EXPECT_EQ(s.size.decimal_digits, 50000000u);
    // The hexadecimal count covers the decimal one, rounded up: 50,000,000 digits times log 10 /
    // log 16, about 0.830482, is roughly 41,524,101.2, which becomes 41,524,102.
    EXPECT_EQ(s.size.hex_digits, 41524102u);
    EXPECT_EQ(s.size.words, 2595259u);
    // The computation carries 100 decimal digits more than were asked for. The output stage is
    // told both figures: 50,000,000 to write and 50,000,100 computed.
    EXPECT_EQ(session->precision.decimal_digits, 50000100u);
    EXPECT_STREQ(s.output->name(), "txt");
    EXPECT_TRUE(s.verify_output);
    EXPECT_EQ(session->seed(), 0u);
    EXPECT_EQ(session->selected_benchmark, nullptr);

    ASSERT_NE(session->algorithm, nullptr);
    ASSERT_NE(session->output_stage, nullptr);
    // The prepared pointer does not own its target. It has to point at the algorithm just planned,
    // or it would refer to one that a later plan has replaced.
    EXPECT_EQ(session->prepared, session->algorithm.get());
    EXPECT_EQ(session->algorithm->tasks, session->parallelism().tasks);
    EXPECT_EQ(session->output_stage->dec_digits, 50000000u);
    EXPECT_EQ(session->output_stage->hex_digits, 41524102u);
    EXPECT_EQ(session->output_stage->compute_digits, 50000100u);

    // Working memory covers every item and the output stage's block.
    uint64_t largest_item = 0;
    // The items are compared by their largest member and not summed, because the working memory
    // checked below is one block that has to hold the biggest of them.
    for (const MemoryItemB& item : session->algorithm->items) largest_item = std::max(largest_item, item.bytes);
    EXPECT_GT(largest_item, 0u);
    EXPECT_EQ(session->output_memory, session->output_stage->memory_bytes(session->algorithm->result_length()));
    // The two needs are combined with max, not added, so the computation and the output stage
    // share one block. Items of at most 300 MiB and an output block of 200 MiB would give 300 MiB.
    EXPECT_EQ(session->working_memory, std::max(largest_item, session->output_memory));
    EXPECT_GT(session->working_memory, 0u);
    EXPECT_GT(session->table_memory, 0u);
    // The slack, the tables and the program's own memory are added on top of the shared block. A
    // new kind of memory must enter this sum, or the requirement shown would be too low.
    EXPECT_EQ(session->required_memory(),
              session->working_memory + working_slack_bytes + session->table_memory + session->program_memory);
    // At least the 50,000,000 digits' bytes of the converted output.
    EXPECT_GT(session->working_memory, 50000000u / 19 * 8);
}

TEST(SessionConstruction, BenchmarkSessionsGetFreshSettingsRecords) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> first;
    std::unique_ptr<NormalFloatSessionB> second;
    make_benchmark_session(first, 0);
    make_benchmark_session(second, 0);
    // Addresses are compared, not contents: two fresh records with equal defaults would look the
    // same by value even when they are separate objects.
    EXPECT_NE(&first->parallelism(), &second->parallelism());
    EXPECT_NE(&first->allocator(), &second->allocator());

    ParallelConfig defaults;
    EXPECT_EQ(first->parallelism().tasks, defaults.tasks);
    // Only the first session is changed, so the second one still showing the default proves that
    // the change did not travel through a common record.
    set_session_task_decomposition(*first, 3);
    EXPECT_EQ(first->parallelism().tasks, 3u);
    EXPECT_EQ(second->parallelism().tasks, defaults.tasks);

    // Built again in place: a fresh record, not the changed one.
    make_benchmark_session(first, 0);
    EXPECT_EQ(first->parallelism().tasks, defaults.tasks);
}

TEST(SessionConstruction, KqdOutputOfABillionDigitsWithoutHexadecimal) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> session;
    make_benchmark_session(session, 0);
    console.take();
    session->settings().output = std::make_unique<KqdDigitOutput>();
    session->set_decimal_digits(1000000000);
    session->set_hex_digits(0);
    const ComputationSettings& s = session->settings();
    EXPECT_EQ(s.size.decimal_digits, 1000000000u);
    EXPECT_EQ(s.size.hex_digits, 0u);
    // The estimate counts whole words of 19 digits: 1,000,000,000 / 19 truncates to 52,631,578,
    // and 8 bytes for each gives 421,052,624. With the hexadecimal digits set to 0 they add
    // nothing.
    EXPECT_EQ(s.output->estimate_bytes(s.size.decimal_digits, s.size.hex_digits), 421052624u);
    EXPECT_EQ(console.take(), "");
}

TEST(SessionConstruction, TaskDecompositionFrom1To65536RePlans) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> ram;
    make_ram_session(ram, kSeed, nullptr, nullptr);
    std::unique_ptr<NormalFloatSessionS> swap;
    make_swap_session(swap, kSeed, SessionSlots::create());

    // Both ends of the accepted range are tried, with 65,536 last, because the refused values
    // further down are checked against the value that was stored last.
    for (uint64_t n : {uint64_t(1), uint64_t(7), uint64_t(65536)}) {
        SCOPED_TRACE(n);
        set_session_task_decomposition(*ram, n);
        // The setting keeps the number asked for, even where the algorithm gets fewer tasks. A
        // later change to a larger size can then use the full number.
        EXPECT_EQ(ram->parallelism().tasks, n);
        ASSERT_NE(ram->algorithm, nullptr);
        // Planned again, with no more tasks than the size can split into.
        EXPECT_EQ(ram->algorithm->tasks, std::min(n, task_ceiling(ram->precision.words)));
        set_session_task_decomposition(*swap, n);
        EXPECT_EQ(swap->parallelism().tasks, n);
    }
    // The values just outside the range, 0 and 65,537, and the largest 64-bit number, which would
    // slip through if the limit were checked after narrowing.
    for (uint64_t n : {uint64_t(0), uint64_t(65537), ~uint64_t(0)}) {
        SCOPED_TRACE(n);
        // The unary plus turns each captureless lambda into a plain function pointer. Without it
        // the two would have different closure types, and the braced list could not be deduced.
        for (auto change : {+[](NormalFloatSessionB& b, NormalFloatSessionS&, uint64_t v) {
                                set_session_task_decomposition(b, v);
                            },
                            +[](NormalFloatSessionB&, NormalFloatSessionS& s, uint64_t v) {
                                set_session_task_decomposition(s, v);
                            }}) {
            test::Failure failure = failure_of([&] { change(*ram, *swap, n); });
            EXPECT_EQ(failure.type, "InvalidParametersException");
            EXPECT_EQ(failure.message, "Task decomposition must be between 1 and 65,536.");
        }
        // A refused value must leave the record untouched, so both sessions still hold 65,536 from
        // the loop above. The check has to come before the assignment for this to hold.
        EXPECT_EQ(ram->parallelism().tasks, 65536u);
        EXPECT_EQ(swap->parallelism().tasks, 65536u);
    }
}

TEST(SessionConstruction, SharedRecordsAreSeenByBothSessions) {
    test::ConsoleCapture console("", false);
    SessionSlots slots = SessionSlots::create();
    std::unique_ptr<NormalFloatSessionB> ram;
    std::unique_ptr<NormalFloatSessionS> swap;
    // The in-memory session takes only the parallelism and allocator holders. The swap session
    // takes the whole set, which adds far memory and tuning.
    make_ram_session(ram, kSeed, slots.parallelism, slots.allocator);
    make_swap_session(swap, kSeed, slots);

    // The empty holders were filled once, and both sessions hold that record.
    ASSERT_NE(*slots.parallelism, nullptr);
    ASSERT_NE(*slots.allocator, nullptr);
    ASSERT_NE(*slots.far_memory, nullptr);
    ASSERT_NE(*slots.tuning, nullptr);
    // A holder is itself a pointer to an owning pointer, so get() yields the record's address.
    // Equal addresses show one record in use, not two equal copies.
    EXPECT_EQ(&ram->parallelism(), slots.parallelism->get());
    EXPECT_EQ(&swap->parallelism(), slots.parallelism->get());
    EXPECT_EQ(&ram->allocator(), slots.allocator->get());
    EXPECT_EQ(&swap->allocator(), slots.allocator->get());
    EXPECT_EQ(&swap->tuning(), slots.tuning->get());

    // The change is made once from each side, since sharing that worked in one direction only
    // would leave the other session with a stale count.
    set_session_task_decomposition(*swap, 5);
    EXPECT_EQ(ram->parallelism().tasks, 5u);
    set_session_task_decomposition(*ram, 9);
    EXPECT_EQ(swap->parallelism().tasks, 9u);

    // The records outlive the sessions.
    ram.reset();
    swap.reset();
    // The holders in slots still own the record after both sessions are gone, so it can be read
    // here and handed to the next session with its 9 tasks.
    EXPECT_EQ((*slots.parallelism)->tasks, 9u);

    // A holder that already holds a record keeps it.
    make_ram_session(ram, kSeed, slots.parallelism, slots.allocator);
    EXPECT_EQ(ram->parallelism().tasks, 9u);
}

TEST(SessionConstruction, AFreshSwapSessionTakesTheFarMemoryDefaults) {
    test::ConsoleCapture console("", false);
    test::FixtureTree tree("session-construction-root");
    // The file is in place before the session is built, because the default memory budget is read
    // while the session takes its defaults.
    tree.write("/proc/meminfo", "MemTotal:       64000 kB\nMemAvailable:   16000 kB\n");
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kSeed, SessionSlots::create());

    // The budget is 15/16 of the available figure, not of the total: 16,000 kB is 16,384,000
    // bytes, a sixteenth of that is 1,024,000, and 15 of them make 15,360,000.
    EXPECT_EQ(session->requested_memory, uint64_t(16000) * 1024 / 16 * 15);
    EXPECT_STREQ(session->far_memory().framework->name(), "disk-raid0");
    EXPECT_EQ(session->far_memory().seed, kSeed);
    // The expected tuning is asked of the framework and not written out, so the test holds when
    // the framework's own defaults change.
    const FarMemoryTuningParameters expected = session->far_memory().framework->default_tuning();
    EXPECT_EQ(session->tuning().bytes_per_seek, expected.bytes_per_seek);
    EXPECT_EQ(session->tuning().parallel_access, expected.parallel_access);
    EXPECT_FALSE(session->tuning().user_set);
    EXPECT_TRUE(session->checkpointing.enabled);
    EXPECT_EQ(session->post_checkpoint_command(), "");
    // Pi's swap-mode form is planned; the budget is below the far memory's
    // buffers, so what is needed is the buffers, the tables and the least
    // working memory.
    ASSERT_NE(session->algorithm, nullptr);
    EXPECT_EQ(session->algorithm->short_name(), "Chudnovsky");
    EXPECT_EQ(session->buffer_memory, session->far_memory().framework->io_buffer_bytes());
    EXPECT_EQ(session->sized_ram_buffers, session->buffer_memory + session->table_memory + working_slack_bytes);
    // With 15,360,000 bytes against more than 64 MiB of buffers, nothing of the budget is left
    // over. The limit therefore falls back to the larger of the two minimums.
    EXPECT_EQ(session->memory_limit, std::max(session->min_working_memory, session->writer_memory));
}

TEST(SessionConstruction, MinimumIoIsAtLeast4096AndSetByTheUser) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kSeed, SessionSlots::create());
    struct Case {
        uint64_t bytes;
        uint64_t stored;
    };
    // Values below 4,096 are raised to it, and values from 2^63 on are lowered to 2^63 - 1, the
    // largest signed 64-bit number. Anything between, such as 10,000,000, is stored as given,
    // without rounding to a power of two.
    const Case cases[] = {
        {0, 4096},
        {100, 4096},
        {4095, 4096},
        {4096, 4096},
        {10000000, 10000000},
        {uint64_t(1) << 63, (uint64_t(1) << 63) - 1},
        {~uint64_t(0), (uint64_t(1) << 63) - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The flag is cleared before each call, so finding it set afterwards is the work of this
        // call and not left over from the previous case.
        session->tuning_settings().user_set = false;
        set_swap_min_io(*session, c.bytes);
        EXPECT_EQ(session->tuning().bytes_per_seek, c.stored);
        EXPECT_TRUE(session->tuning().user_set);
    }
}

TEST(SessionConstruction, RefreshLeavesAUserSetTuningAlone) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kSeed, SessionSlots::create());
    const FarMemoryTuningParameters defaults = session->far_memory().framework->default_tuning();

    set_swap_min_io(*session, 10000000);
    // The field is written directly, since set_swap_min_io has already marked the record as the
    // user's. That one flag protects the whole record, both the seek size and the access mode.
    session->tuning_settings().parallel_access = ParallelAccessMode::all;
    refresh_swap_tuning(*session);
    EXPECT_EQ(session->tuning().bytes_per_seek, 10000000u);
    EXPECT_EQ(session->tuning().parallel_access, ParallelAccessMode::all);
    EXPECT_TRUE(session->tuning().user_set);

    // Not set by the user: the framework's tuning comes back.
    session->tuning_settings().user_set = false;
    // Clearing the flag alone changes no value. The refresh is what overwrites both fields with
    // the framework's figures, and it leaves the flag false.
    refresh_swap_tuning(*session);
    EXPECT_EQ(session->tuning().bytes_per_seek, defaults.bytes_per_seek);
    EXPECT_EQ(session->tuning().parallel_access, defaults.parallel_access);
    EXPECT_FALSE(session->tuning().user_set);
}

TEST(SessionConstruction, AnAlgorithmWithoutMemoryItemsPlansFromTheOutputStage) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionB> session;
    make_ram_session(session, kSeed, nullptr, nullptr);
    use_test_constant(*session, false);
    session->plan_constant_memory();
    ASSERT_NE(session->algorithm, nullptr);
    ASSERT_NE(session->output_stage, nullptr);
    EXPECT_TRUE(session->algorithm->items.empty());
    EXPECT_EQ(session->output_stage->algorithm, "NoItems");
    EXPECT_EQ(session->output_stage->name, "Test");
    EXPECT_GT(session->output_memory, 0u);
    // With no items the maximum has only one operand left, so the two figures must be equal and
    // not merely ordered.
    EXPECT_EQ(session->working_memory, session->output_memory);
}

TEST(SessionConstruction, AConstantWithoutSwapFormRefusesTheSwapPlan) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kSeed, SessionSlots::create());
    // A plan that succeeds comes first, so that there is an algorithm to lose. Otherwise the null
    // check after the refusal would prove nothing.
    use_test_constant(*session, true);
    plan_swap_session(*session);
    EXPECT_NE(session->algorithm, nullptr);

    use_test_constant(*session, false);
    EXPECT_THROW(plan_swap_session(*session), kvp::ModeNotSupportedException);
    EXPECT_EQ(session->algorithm, nullptr);  // the previous one is gone
    // The new size is stored before the session is planned again, so it survives the exception.
    // Callers that catch it find 8,192 in the record but no algorithm.
    EXPECT_THROW(set_swap_min_io(*session, 8192), kvp::ModeNotSupportedException);
    EXPECT_EQ(session->tuning().bytes_per_seek, 8192u);
}

TEST(SessionConstruction, SwapPlanningSplitsTheBudgetAroundTheBuffers) {
    test::ConsoleCapture console("", false);
    std::unique_ptr<NormalFloatSessionS> session;
    make_swap_session(session, kSeed, SessionSlots::create());
    use_test_constant(*session, true);
    // The lane is 67,108,864 bytes. Shifted right by 18 that is 256 interleave blocks, whose
    // checksums take 1,024 bytes, so 67,109,888 in all.
    ASSERT_EQ(session->far_memory().framework->io_buffer_bytes(), kDefaultFarBuffers);
    // What the computation takes in memory caps the working memory.
    std::unique_ptr<NormalFloatSessionB> ram;
    make_ram_session(ram, kSeed, nullptr, nullptr);
    use_test_constant(*ram, true);
    ram->plan_constant_memory();
    // The in-memory plan of the same constant at the default size gives the most working memory
    // that the swap plan can make use of.
    const uint64_t need = ram->working_memory;
    console.take();

    struct Case {
        uint64_t budget;
        bool above_buffers;
    };
    // Zero leaves nothing after the buffers, and 2^40 bytes, 1 TiB, leaves far more than they
    // take. The two budgets reach both sides of the split.
    for (const Case& c : {Case{0, false}, Case{uint64_t(1) << 40, true}}) {
        SCOPED_TRACE(c.budget);
        session->requested_memory = c.budget;
        plan_swap_session(*session);
        ASSERT_NE(session->algorithm, nullptr);
        // The planning shows the requirements of the plan it made, and nothing else.
        const std::string shown = console.take();
        // The printed text is taken before this call, so the second take holds only the direct
        // printing and the two can be compared character by character.
        print_memory_requirements(*session);
        EXPECT_EQ(shown, console.take());
        EXPECT_NE(shown, "");
        // A budget below the least says what it was raised to.
        EXPECT_EQ(shown.find("Memory raised from 0 bytes to ") != std::string::npos, !c.above_buffers)
            << shown;
        EXPECT_EQ(session->buffer_memory, kDefaultFarBuffers);
        EXPECT_GT(session->table_memory, 0u);
        EXPECT_EQ(session->sized_ram_buffers, kDefaultFarBuffers + session->table_memory + working_slack_bytes);
        // The subtraction is unsigned and would wrap around for a budget of 0, so the case's flag
        // selects 0 instead.
        const uint64_t rest = c.above_buffers ? c.budget - session->sized_ram_buffers : 0u;
        // What remains is first capped by the need and then raised to the writer's memory. For a
        // budget of 0 this is max(min(0, need), writer), which is the writer's memory alone.
        EXPECT_EQ(session->memory_limit, std::max(std::min(rest, need), session->writer_memory));
        EXPECT_EQ(session->required_ram(), session->memory_limit + session->sized_ram_buffers);
        EXPECT_EQ(session->sized_disk, session->disk_memory);
    }
    EXPECT_EQ(console.take(), "");
}

}  // namespace
}  // namespace kvp
