// The memory requirements report of a swap session says what its run then
// takes: the working memory, the twiddle tables and the I/O buffers it asks
// its allocators for, their total, and a disk figure the far memory's peak
// stays within; for Pi, log 2 and a formula file over RAID 0 paths (as
// "-swap:raid0" gives them) or a RAID 3 group in the test's folder, and over
// the lanes of a "disk-raid0" far memory. The command line shows the
// report once, for its final settings, before the run; a configuration file
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "session/computation_report.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "shell/compute_session_holder.h"
#include "shell/program_child.h"
#include "shell/sample_formulas.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"
#include "support/recording_allocator.h"

namespace kvp {
namespace memory_requirements_test {
namespace {

namespace fs = std::filesystem;
namespace sr = test::swaprun;

// Forwards to the far memory it holds and notes the peak of its bytes in
// use when it goes.
class PeakAllocator final : public FileAllocator {
public:
    PeakAllocator(std::unique_ptr<FileAllocator> inner, uint64_t* peak) : m_inner(std::move(inner)), m_peak(peak) {}
    ~PeakAllocator() override { *m_peak = std::max(*m_peak, m_inner->bytes_peak()); }

    std::unique_ptr<PersistentMemory> create(uint64_t bytes, std::optional<std::string> name) override {
        return m_inner->create(bytes, std::move(name));
    }
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override {
        return m_inner->open(bytes, name);
    }
    uint64_t bytes_in_use() const override { return m_inner->bytes_in_use(); }
    uint64_t bytes_peak() const override { return m_inner->bytes_peak(); }
    uint64_t bytes_read() const override { return m_inner->bytes_read(); }
    uint64_t bytes_written() const override { return m_inner->bytes_written(); }
    std::unique_ptr<Object> statistics() const override { return m_inner->statistics(); }

private:
    std::unique_ptr<FileAllocator> m_inner;
    uint64_t* m_peak;
};

// A framework whose far memories are PeakAllocators over those of the one
// it holds.
class PeakFramework final : public FarMemoryFramework {
public:
    PeakFramework(std::unique_ptr<FarMemoryFramework> inner, uint64_t* peak) : m_inner(std::move(inner)), m_peak(peak) {}

    const char* name() const override { return m_inner->name(); }
    const char* label() const override { return m_inner->label(); }
    FarMemoryTuningParameters default_tuning() const override { return m_inner->default_tuning(); }
    bool is_valid() const override { return m_inner->is_valid(); }
    uint64_t io_buffer_bytes() const override { return m_inner->io_buffer_bytes(); }
    void print_summary() const override { m_inner->print_summary(); }
    void clean_swap_folders() const override { m_inner->clean_swap_folders(); }
    std::vector<std::string> swap_folders() const override { return m_inner->swap_folders(); }
    std::unique_ptr<FileAllocator> create_allocator(AllocationContext& context, uint64_t limit,
                                                    PlacementReport* report, const ConfigNode* statistics,
                                                    uint64_t buffer_far_bytes) const override {
        return std::make_unique<PeakAllocator>(
            m_inner->create_allocator(context, limit, report, statistics, buffer_far_bytes), m_peak);
    }
    std::unique_ptr<Object> to_config() const override { return m_inner->to_config(); }
    std::unique_ptr<Object> to_display_config() const override { return m_inner->to_display_config(); }

private:
    std::unique_ptr<FarMemoryFramework> m_inner;
    uint64_t* m_peak;
};

// What follows `label` on its line of the report, the padding dropped.
std::string figure_of(const std::string& report, const std::string& label) {
    const size_t at = report.find("\n" + label + " ");
    if (at == std::string::npos) return "(no line " + label + ")";
    const size_t begin = report.find_first_not_of(' ', at + 1 + label.size());
    return report.substr(begin, report.find('\n', begin) - begin);
}

// The text with the figures of the lines that count what the process holds
// at the time (its loaded objects, its resident heap) blanked: a test
// process and the run it forks hold different amounts.
std::string without_process_figures(std::string text) {
    for (const std::string label : {"    Program and Threads", "    Total Memory"}) {
        for (size_t at = text.find("\n" + label + " "); at != std::string::npos;
             at = text.find("\n" + label + " ", at + 1)) {
            const size_t begin = at + 1 + label.size();
            text.replace(begin, text.find('\n', begin) - begin, " ...");
        }
    }
    return text;
}

// A byte count as the report writes it, without its leading blanks.
std::string bytes_text(uint64_t bytes) {
    const std::string text = to_string_bytes(bytes, 2);
    return text.substr(text.find_first_not_of(' '));
}

struct RequirementsCase {
    const char* name;
    const char* constant;
    std::string parameter;
    uint64_t digits;
    sr::FarKind far;
    uint64_t paths;
    uint64_t path_buffer;  // bytes per legacy path, as a configuration file may give them
};

void PrintTo(const RequirementsCase& c, std::ostream* out) { *out << c.name; }

// RAID 0 paths with buffers of whole blocks, with less than the least
// buffer a path takes, and a RAID 3 group whose buffers are not whole rows;
// then the two "disk-raid0" lanes of a default far memory.
const RequirementsCase kCases[] = {
    {"pi", "pi", "", 1000000, sr::FarKind::legacy_raid0, 2, uint64_t(1) << 20},
    {"log2", "log", "2", 100000, sr::FarKind::legacy_raid0, 2, uint64_t(256) << 10},
    {"formula_file", "custom", test::sample_path("pi-machin"), 50000, sr::FarKind::legacy_raid3, 3, 1300000},
    {"pi_disk_raid0", "pi", "", 200000, sr::FarKind::disk_raid0, 2, 0},
};

class MemoryRequirements : public ::testing::TestWithParam<RequirementsCase> {};

TEST_P(MemoryRequirements, TheReportSaysWhatTheRunTakes) {
    const RequirementsCase& c = GetParam();
    sr::RunSettings run;
    run.constant = c.constant;
    run.parameter = c.parameter.c_str();
    run.digits = c.digits;
    run.far = c.far;
    run.legacy_paths = c.paths;
    for (const std::string& path : sr::legacy_paths(run)) fs::create_directories(path);
    // The least memory the plan takes: the most the far memory holds.
    std::unique_ptr<NormalFloatSessionS> session;
    {
        test::ConsoleCapture quiet;
        run.memory = sr::swap_plan_lowest(run);
        session = sr::swap_session(run);
        if (c.far != sr::FarKind::disk_raid0) {
            dynamic_cast<LegacyR03Settings&>(*session->far_memory_settings().framework).parameters.buffer_per_file =
                c.path_buffer;
            session->plan_constant_memory();
        }
    }

    // The session's regions, the far memory's buffers and its peak, seen
    // through the allocators the run is given.
    const auto regions = std::make_shared<test::AllocationList>();
    const auto buffers = std::make_shared<test::AllocationList>();
    uint64_t disk_peak = 0;
    session->allocator_slot() = std::make_unique<test::RecordingAllocator>(regions);
    FarMemoryFrameworkHolder& far = session->far_memory_settings();
    if (auto* legacy = dynamic_cast<LegacyR03Settings*>(far.framework.get())) {
        legacy->parameters.buffer_allocator.reset(std::make_unique<test::RecordingAllocator>(buffers));
    } else {
        for (DiskRaid0::LaneConfig& lane : dynamic_cast<DiskRaid0Settings&>(*far.framework).parameters.lanes)
            lane.buffer_allocator.reset(std::make_unique<test::RecordingAllocator>(buffers));
    }
    far.replace(std::make_unique<PeakFramework>(std::move(far.framework), &disk_peak));

    test::ConsoleCapture console({}, false);
    print_memory_requirements(*session);
    const std::string report = console.take();
    session->run_computation(nullptr);
    const std::string output = console.take();
    ASSERT_TRUE(sr::contains(output, "Total Computation Time:")) << sr::tail(output);

    const std::vector<test::AllocationRecord> taken = regions->records();
    ASSERT_EQ(taken.size(), 2u);
    const uint64_t tables = taken[0].bytes;
    const uint64_t working = taken[1].bytes;
    EXPECT_EQ(tables, session->table_memory);
    EXPECT_EQ(working, session->memory_limit + working_slack_bytes);
    EXPECT_EQ(buffers->records().size(), run.legacy_paths);
    EXPECT_EQ(buffers->total_bytes(), session->buffer_memory);

    EXPECT_EQ(figure_of(report, "    Working Memory"), bytes_text(working)) << report;
    EXPECT_EQ(figure_of(report, "    Twiddle Factor Tables"), bytes_text(tables)) << report;
    EXPECT_EQ(figure_of(report, "    Disk I/O Buffers"), bytes_text(buffers->total_bytes())) << report;
    // The program itself beside the regions, counted in the total.
    EXPECT_GT(session->program_memory, 0u);
    EXPECT_EQ(figure_of(report, "    Program and Threads"), bytes_text(session->program_memory)) << report;
    EXPECT_EQ(figure_of(report, "    Total Memory"),
              bytes_text(working + tables + buffers->total_bytes() + session->program_memory))
        << report;
    EXPECT_EQ(figure_of(report, "    Disk Memory"), bytes_text(session->sized_disk)) << report;
    EXPECT_GT(disk_peak, 0u);
    EXPECT_LE(disk_peak, session->sized_disk);
    std::printf("[ figures  ] %s, %" PRIu64 " digits: working %" PRIu64 ", tables %" PRIu64 ", buffers %" PRIu64
                ", disk peak %" PRIu64 " of %" PRIu64 " planned\n",
                c.name, c.digits, working, tables, buffers->total_bytes(), disk_peak, session->sized_disk);
}

INSTANTIATE_TEST_SUITE_P(Constants, MemoryRequirements, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RequirementsCase>& info) { return info.param.name; });

// The report a session planned from these options shows: options after
// "custom", as the command line gives them.
std::string report_of_options(std::vector<const char*> options) {
    options.insert(options.begin(), {"kalvenor", "custom"});
    ComputeSessionHolder holder;
    CommandLine::ArgumentList args(static_cast<int>(options.size()), options.data());
    args.set_current_index(2);
    test::ConsoleCapture console({}, false);
    parse_constant_options(holder, args);
    holder.current()->refresh();
    holder.current()->plan_constant_memory();
    console.take();
    auto* swap = dynamic_cast<NormalFloatSessionS*>(holder.current());
    if (swap == nullptr) return "(not a swap session)";
    print_memory_requirements(*swap);
    return console.take();
}

TEST(MemoryRequirementsShown, OnceBeforeTheRunWithTheFinalSettings) {
    fs::create_directories("lane0");
    fs::create_directories("lane1");
    // Every option plans the session again; the first total memory and size
    // are not the ones that run.
    const std::vector<const char*> options = {"pi",      "-dec:20000", "-mode:swap", "-M:48M",  "-TD:2",
                                              "-dec:30000", "-M:96M",    "-od:0",      "-swap:raid0", "lane0/",
                                              "lane1/"};
    const std::string want = without_process_figures(report_of_options(options));
    ASSERT_TRUE(sr::contains(want, "Memory Requirements")) << want;

    std::vector<const char*> argv = {"pause:-2", "priority:0", "custom"};
    argv.insert(argv.end(), options.begin(), options.end());
    const test::ChildResult result = test::program_in_child(argv);
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_EQ(sr::count(result.output, "Memory Requirements"), 1u) << result.output;
    const size_t report = without_process_figures(result.output).find(want);
    ASSERT_NE(report, std::string::npos) << "want:\n" << want << "\ngot:\n" << result.output;
    EXPECT_LT(report, without_process_figures(result.output).find("Computation Mode:     Swap Mode")) << result.output;

    // A configuration file's run shows it once too.
    sr::RunSettings run;
    run.digits = 20000;
    sr::write_run_config("config-run", run, true);
    const test::ChildResult config = sr::run_program_in("config-run", sr::config_arguments());
    ASSERT_EQ(config.exit_code, 0) << sr::tail(config.output);
    EXPECT_EQ(sr::count(config.output, "Memory Requirements"), 1u) << config.output;
    EXPECT_LT(config.output.find("Memory Requirements"), config.output.find("Computation Mode:     Swap Mode"));
}

}  // namespace
}  // namespace memory_requirements_test
}  // namespace kvp
