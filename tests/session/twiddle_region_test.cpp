// A run's twiddle tables lie in a region of the session's own allocator:
// asked for, page aligned, exactly as the session planned them (its sizer's
// layout and the guard words), before the working memory; the "Twiddle
// Tables" line shows that region. A guard word changed during the run, in
// front of the tables or right after them, stops the run when the region is
// given back, before the run counts as done.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "digits/output/output_stage.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "support/console_capture.h"
#include "support/recording_allocator.h"
#include "swap_session_fixture.h"

namespace kvp {
namespace twiddle_region_test {
namespace {

constexpr uint64_t kDigits = 300000;

struct RunCase {
    const char* name;
    bool swap;
};

const RunCase kRuns[] = {{"in memory", false}, {"swap mode", true}};

// A planned session of Pi to kDigits writing into "digits", its allocator
// the recording one.
struct PlannedRun {
    std::unique_ptr<NormalFloatSessionB> ram;
    std::unique_ptr<NormalFloatSessionS> swap;
    std::shared_ptr<test::AllocationList> allocations = std::make_shared<test::AllocationList>();

    explicit PlannedRun(bool in_swap_mode) {
        if (in_swap_mode) {
            swap = test::pi_swap_session(kDigits, "digits");
            swap->allocator_slot() = std::make_unique<test::RecordingAllocator>(allocations);
        } else {
            ram = test::pi_ram_session(kDigits, "digits");
            ram->allocator_slot() = std::make_unique<test::RecordingAllocator>(allocations);
        }
    }
    NormalFloatSession& session() { return ram ? static_cast<NormalFloatSession&>(*ram) : *swap; }
    uint64_t table_memory() const { return ram ? ram->table_memory : swap->table_memory; }
    uint64_t working_memory() const { return ram ? ram->working_memory : swap->memory_limit; }
    const MulSizer& sizer() const { return ram ? ram->table_sizer : swap->table_sizer; }
    uint64_t table_limit_bits() const { return ram ? ram->table_limit_bits() : swap->table_limit_bits(); }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string line_after(const std::string& text, const std::string& head) {
    const size_t at = text.find(head);
    if (at == std::string::npos) return "(no line " + head + ")";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(TwiddleRegion, ARunAsksItsAllocatorForThePlannedTablesBeforeTheWorkingMemory) {
    for (const RunCase& c : kRuns) {
        SCOPED_TRACE(c.name);
        PlannedRun run(c.swap);
        // The plan is the sizer's layout for the longest product, with its guards.
        EXPECT_EQ(run.sizer().limit, run.table_limit_bits());
        EXPECT_EQ(run.table_memory(), run.sizer().bytes() + twiddle_guard_bytes);
        EXPECT_GT(run.sizer().bytes(), uint64_t(1) << 20);

        test::ConsoleCapture console({}, false);
        ASSERT_NO_THROW(run.session().run_computation(nullptr));
        const std::vector<test::AllocationRecord> records = run.allocations->records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].alignment_exponent, 12u);
        EXPECT_EQ(records[0].bytes, run.table_memory());
        EXPECT_EQ(records[1].alignment_exponent, 12u);
        EXPECT_EQ(records[1].bytes, run.working_memory() + working_slack_bytes);
        EXPECT_EQ(line_after(console.output(), "Twiddle Tables...  "),
                  "Twiddle Tables...  " + to_string_bytes(run.table_memory(), 2) + "  (spread: ?)");
    }
}

struct GuardCase {
    const char* name;
    bool front;  // else the word right after the tables
    const char* message;
};

const GuardCase kGuards[] = {
    {"the word in front", true, "Memory buffer has been underrun."},
    {"the word after", false, "Memory buffer has been overrun."},
};

TEST(TwiddleRegion, AChangedGuardWordStopsTheRunWhenTheTablesAreGivenBack) {
    for (const RunCase& c : kRuns) {
        for (const GuardCase& g : kGuards) {
            SCOPED_TRACE(std::string(c.name) + ", " + g.name);
            PlannedRun run(c.swap);
            const uint64_t offset = g.front ? twiddle_front_bytes - 8 : twiddle_front_bytes + run.sizer().bytes();
            const std::shared_ptr<test::AllocationList> allocations = run.allocations;
            // Once the decimal digits are out the tables are done with; the
            // first region asked for is theirs.
            output_stage_hooks().after_write = [allocations, offset](uint8_t radix) {
                if (radix == 10) allocations->records().at(0).pointer[offset] ^= 0x20;
            };
            test::ConsoleCapture console({}, false);
            try {
                run.session().run_computation(nullptr);
                ADD_FAILURE() << "the run went on";
            } catch (const AlgorithmFailedException& e) {
                EXPECT_EQ(e.function, "Twiddle Tables");
                EXPECT_EQ(e.message, g.message);
            }
            output_stage_hooks().after_write = nullptr;
            EXPECT_FALSE(contains(console.output(), "Validation File")) << console.output();
            // A swap run keeps its checkpoint: it did not end well.
            EXPECT_EQ(std::filesystem::exists(checkpoint_file_name), c.swap);
            std::filesystem::remove(checkpoint_file_name);
            std::filesystem::remove_all("swap");
        }
    }
}

}  // namespace
}  // namespace twiddle_region_test
}  // namespace kvp
