// A memory figure the user gives is kept by the whole program, or raised with
// a warning naming the least the run takes: a swap computation's "-M", "Test
// Swap Multiply"'s memory and the I/O analysis's memory over a RAID 3 group.
// Each run takes no more than it reports, counted through the two seams
// every large block passes in the child: the mappings of the "mmap" and
// "interleave" allocators and the heap blocks of 16 KiB or more.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <iterator>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <mpfr.h>

#include "config/object.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/text_format.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/swap_multiply_menus.h"
#include "platform/aligned_malloc.h"
#include "platform/files/config_file.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_files.h"
#include "session/normal_float_session.h"
#include "shell/compute_session_holder.h"
#include "shell/entry.h"
#include "support/background_child.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"
#include "tuning/io_analysis.h"

namespace kvp {
namespace memory_cap_run_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;

constexpr uint64_t mib = uint64_t(1) << 20;
// What the seams count beyond the regions a report names: their pages
// rounded up, the alignment room of the far memory's buffers, the small
// heap blocks of the run's steps. A region or slack left out of a report
// is a megabyte or more.
constexpr uint64_t seam_allowance = 512 * 1024;

// The child's counts; the parent reads them from its output.
std::atomic<uint64_t> mapped_bytes{0};
std::atomic<uint64_t> heap_bytes{0};
MappedMemorySystem::MapCall system_map_call = nullptr;
MallocCall previous_malloc_call = nullptr;

// Large pages refused: every mapping is then its region's normal pages.
void* counting_map(uint64_t length, bool large_pages) {
    if (large_pages) return nullptr;
    void* p = system_map_call(length, false);
    if (p != nullptr) mapped_bytes += length;
    return p;
}

void* counting_malloc(uint64_t bytes) {
    if (bytes >= 16384) heap_bytes += bytes;
    return previous_malloc_call != nullptr ? previous_malloc_call(bytes) : std::malloc(bytes);
}

// The child's highest resident memory as the kernel counts it, at exit.
uint64_t peak_resident_bytes() {
    const std::optional<std::string> status = read_system_file("/proc/self/status");
    if (!status) return 0;
    const size_t at = status->find("VmHWM:");
    return at == std::string::npos ? 0 : std::strtoull(status->c_str() + at + 6, nullptr, 10) * 1024;
}

void print_counts() {
    std::printf("\n[taken] %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", mapped_bytes.load(), heap_bytes.load(),
                peak_resident_bytes());
    std::fflush(stdout);
}

struct ProgramRun {
    ChildResult result;
    uint64_t taken = 0;  // mapped and heap bytes together
    uint64_t peak = 0;   // VmHWM at exit
};

// The program in a folder of its own, the counting seams installed, with
// the arguments after "pause:-2 priority:0" and the input.
ProgramRun program_in(const std::string& folder, const std::vector<std::string>& arguments,
                      const std::string& input = {}) {
    fs::create_directories(folder);
    ProgramRun run;
    run.result = test::run_in_child(
        [&] {
            alarm(120);  // a run that hangs fails instead of holding up the tests
            if (chdir(folder.c_str()) != 0) _exit(3);
            system_map_call = MappedMemorySystem::set_map_call(&counting_map);
            previous_malloc_call = set_malloc_call(&counting_malloc);
            std::atexit(print_counts);
            Console::color_enabled = false;
            pause_level = -2;
            pause_on_exit = false;
            skip_warnings = true;
            std::vector<const char*> argv{"kalvenor", "pause:-2", "priority:0"};
            for (const std::string& a : arguments) argv.push_back(a.c_str());
            end_program(run_program(static_cast<int>(argv.size()), argv.data()));
        },
        input);
    const size_t at = run.result.output.rfind("\n[taken] ");
    if (at != std::string::npos) {
        uint64_t mapped = 0, heap = 0, peak = 0;
        if (std::sscanf(run.result.output.c_str() + at, "\n[taken] %" SCNu64 " %" SCNu64 " %" SCNu64, &mapped, &heap,
                        &peak) == 3) {
            run.taken = mapped + heap;
            run.peak = peak;
        }
    }
    return run;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A byte count as the console shows it, without its leading blanks.
std::string bytes_text(uint64_t bytes) {
    std::string text = to_string_bytes(bytes, 2);
    return text.erase(0, text.find_first_not_of(' '));
}

// The figure of the last line that starts with `label`, as the console shows
// it ("78.6 MiB"), in bytes: at most half a unit of its last digit below the
// exact figure, which is added back.
uint64_t shown_bytes(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return 0;
    const char* start = text.c_str() + at + label.size();
    char* end = nullptr;
    const double figure = std::strtod(start, &end);
    while (*end == ' ') end++;
    double unit = 1;
    for (const char* u : {"KiB", "MiB", "GiB"}) {
        unit *= 1024;
        if (std::strncmp(end, u, 3) == 0) return static_cast<uint64_t>((figure + 0.05) * unit);
    }
    return static_cast<uint64_t>(figure);
}

// The exact figure of a validation file in the folder: the line `label`
// with its byte count, "Total Memory:" unless asked otherwise.
uint64_t validation_total(const std::string& folder, std::string_view label = "\nTotal Memory:          ") {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(" - 20") == std::string::npos || name.find("Dec") != std::string::npos) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find(label);
        if (at != std::string::npos) {
            std::string digits;
            for (size_t i = at + label.size(); i < text.size() && (std::isdigit(text[i]) || text[i] == ','); i++)
                if (text[i] != ',') digits += text[i];
            return std::strtoull(digits.c_str(), nullptr, 10);
        }
    }
    return 0;
}

std::string tail(const std::string& text) { return text.size() > 3000 ? text.substr(text.size() - 3000) : text; }

// The figure of the last line that starts with `label` as shown, blanks
// dropped, without what follows it ("125 MiB"); empty without the line.
std::string figure_text(const std::string& text, const std::string& label) {
    const size_t at = text.rfind(label);
    if (at == std::string::npos) return {};
    std::string line = text.substr(at + label.size(), text.find('\n', at + label.size()) - at - label.size());
    line.erase(0, line.find_first_not_of(' '));
    return line.substr(0, std::min(line.find("  ("), line.find(')')));
}

// The most a shown figure can stand for: three significant digits are at
// most half a unit of the last one below the exact figure.
uint64_t figure_upper(const std::string& figure) {
    char* end = nullptr;
    const double value = std::strtod(figure.c_str(), &end);
    const size_t point = figure.find('.');
    const size_t decimals = point == std::string::npos ? 0 : figure.find(' ') - point - 1;
    double half = 0.5;
    for (size_t i = 0; i < decimals; i++) half /= 10;
    double unit = 1;
    for (const char* u : {"KiB", "MiB", "GiB"}) {
        unit *= 1024;
        if (figure.find(u) != std::string::npos) return static_cast<uint64_t>((value + half) * unit);
    }
    return static_cast<uint64_t>(value + half);
}

// ---- a swap computation's -M ----

// The swap session these options plan, in this process: what the child's
// run must take.
uint64_t swap_plan_total(const std::vector<std::string>& options) {
    // Swap folders are refused before planning unless they exist here too.
    fs::create_directories("lane0");
    std::vector<const char*> argv{"kalvenor", "custom"};
    for (const std::string& o : options) argv.push_back(o.c_str());
    ComputeSessionHolder holder;
    CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
    args.set_current_index(2);
    test::ConsoleCapture quiet({}, false);
    parse_constant_options(holder, args);
    NormalFloatSessionS* swap = holder.swap();
    return swap != nullptr && holder.current() == swap ? swap->required_ram() : 0;
}

std::vector<std::string> swap_options(uint64_t digits, const std::string& memory) {
    return {"pi", "-dec:" + std::to_string(digits), "-mode:swap", "-M:" + memory, "-swap:raid0", "lane0/"};
}

std::vector<std::string> custom(std::vector<std::string> options) {
    options.insert(options.begin(), "custom");
    return options;
}

TEST(SwapComputationMemory, BelowTheLeastIsRaisedWithAWarningAndTheRunTakesWhatItReports) {
    fs::create_directories("below/lane0");
    const std::vector<std::string> options = swap_options(20000, "20M");
    const uint64_t total = swap_plan_total(options);
    ASSERT_GT(total, 20 * mib);

    const ProgramRun run = program_in("below", custom(options));
    const std::string& out = run.result.output;
    ASSERT_EQ(run.result.exit_code, 0) << tail(out);
    EXPECT_TRUE(has(out, "Total Computation Time:")) << tail(out);
    EXPECT_GT(shown_bytes(out, "    Total Memory"), total) << out;
    // The memory given is raised to the regions' least; the total beside it
    // is the one the requirements show, the program included.
    EXPECT_TRUE(has(out, "Memory raised from 20.0 MiB to " + bytes_text(total) + ": the least this computation takes, " +
                             figure_text(out, "\n    Total Memory ") + " in all with the program and its threads.\n"))
        << out;
    EXPECT_LE(run.taken, total + seam_allowance) << out;
    EXPECT_GE(run.taken + seam_allowance, total) << out;
    std::printf("[ figures  ] -M:20M raised to %" PRIu64 ", the run took %" PRIu64 "\n", total, run.taken);
}

TEST(SwapComputationMemory, AboveTheLeastTheCapIsKeptSlackAndAll) {
    fs::create_directories("above/lane0");
    // On two cores or fifteen the in-memory need of this size is above the
    // cap and its least below: the cap decides the working memory, the
    // total takes the cap's slack and stays within it, and the run takes
    // what it shows.
    const std::vector<std::string> options = swap_options(2000000, "90M");
    const uint64_t total = swap_plan_total(options);
    EXPECT_LE(total, 90 * mib);
    EXPECT_GT(total, 88 * mib);

    const ProgramRun run = program_in("above", custom(options));
    const std::string& out = run.result.output;
    ASSERT_EQ(run.result.exit_code, 0) << tail(out);
    EXPECT_GT(shown_bytes(out, "    Total Memory"), total) << out;
    EXPECT_FALSE(has(out, "raised from")) << out;
    EXPECT_LE(run.taken, total + seam_allowance) << out;
    EXPECT_GE(run.taken + seam_allowance, total) << out;
    std::printf("[ figures  ] -M:90M planned %" PRIu64 ", the run took %" PRIu64 "\n", total, run.taken);
}

// ---- Test Swap Multiply ----

// Advanced Options, Test Swap Multiply, the digits, the total memory, start.
std::string swap_multiply_input(uint64_t digits, const std::string& memory) {
    return "6\n4\n3\n" + std::to_string(digits) + "\n7\n1\n" + memory + "\n0\n0\n";
}

// The memory the test's plan settles on for these settings, with its
// defaults otherwise, in this process.
uint64_t swap_multiply_plan(uint64_t digits, uint64_t memory) {
    test::ConsoleCapture quiet({}, false);
    SwapMultiplyTest test;
    test.digits = digits;
    test.set_digits();
    test.memory_needed = memory;
    test.plan();
    return test.memory_needed;
}

TEST(SwapMultiplyMemory, BelowTheLeastIsRaisedWithAWarningAndTheRunTakesWhatItShows) {
    const uint64_t least = swap_multiply_plan(20000, 20 * mib);
    ASSERT_GT(least, 20 * mib);
    const ProgramRun run = program_in("below", {}, swap_multiply_input(20000, "20M"));
    const std::string& out = run.result.output;
    EXPECT_TRUE(has(out, "Test Succeeded")) << tail(out);
    EXPECT_TRUE(has(out, "Memory raised from 20.0 MiB to " + bytes_text(least) + ": the least this test takes.\n"))
        << out;
    EXPECT_TRUE(has(out, "  7     Memory Needed       " + to_string_bytes(least, 2))) << out;
    EXPECT_LE(run.taken, least + seam_allowance) << out;
    EXPECT_GE(run.taken + seam_allowance, least) << out;
    std::printf("[ figures  ] 20M raised to %" PRIu64 ", the run took %" PRIu64 "\n", least, run.taken);
}

TEST(SwapMultiplyMemory, AboveTheLeastTheRunTakesNoMoreThanItWasGiven) {
    ASSERT_EQ(swap_multiply_plan(20000, 200 * mib), 200 * mib);
    const ProgramRun run = program_in("above", {}, swap_multiply_input(20000, "200M"));
    const std::string& out = run.result.output;
    EXPECT_TRUE(has(out, "Test Succeeded")) << tail(out);
    EXPECT_FALSE(has(out, "raised from")) << out;
    EXPECT_LE(run.taken, 200 * mib + seam_allowance) << out;
    EXPECT_GE(run.taken + seam_allowance, 200 * mib) << out;
    std::printf("[ figures  ] 200M, the run took %" PRIu64 "\n", run.taken);
}

// ---- the I/O analysis over RAID 3 ----

// A "BenchIO" file over one RAID 3 group of three folders with 4 MiB per
// path, buffered I/O, two tasks.
IoBenchmark raid3_benchmark(uint64_t memory) {
    IoBenchmark benchmark;
    benchmark.working_memory = memory;
    set_task_decomposition(benchmark.parallelism, 2);
    R03::Parameters parameters;
    parameters.lanes.clear();
    parameters.buffer_per_file = 4 * mib;
    parameters.raw_io = false;
    R03::LaneConfig lane;
    lane.type = R03::RaidType::raid3;
    lane.paths = {"a", "b", "c"};
    parameters.lanes.push_back(std::move(lane));
    benchmark.far_memory.replace(std::make_unique<LegacyR03Settings>(std::move(parameters)));
    benchmark.tuning = benchmark.far_memory.framework->default_tuning();
    return benchmark;
}

TEST(IoAnalysisMemory, Raid3BelowTwiceItsBuffersIsRaisedWithAWarningAndTheRunTakesWhatItShows) {
    test::ConsoleCapture quiet({}, false);
    IoBenchmark benchmark = raid3_benchmark(16 * mib);
    const uint64_t buffers = benchmark.far_memory.framework->io_buffer_bytes();
    const uint64_t least = io_analysis_least_memory(benchmark);
    // The buffers' rule is the one that raises here, above the streaming
    // benchmark's least.
    ASSERT_EQ(least, 2 * buffers);
    ASSERT_GT(least, 16 * mib);
    // The regions; the total shown adds the program beside them.
    const uint64_t total = least + buffers;
    ASSERT_GT(io_analysis_total_memory(benchmark), total);
    for (const char* path : {"io/a", "io/b", "io/c"}) fs::create_directories(path);
    // The file holds the figure as given; reading it raises it once more.
    std::ofstream("io/io.cfg") << config_file_text("BenchIO", write_benchio_config(benchmark));
    quiet.take();

    const ProgramRun run = program_in("io", {"config", "io"});
    const std::string& out = run.result.output;
    ASSERT_EQ(run.result.exit_code, 0) << tail(out);
    EXPECT_TRUE(has(out, "Memory raised from 16.0 MiB to " + bytes_text(least) +
                             ": twice the far memory's I/O buffers.\n"))
        << out;
    EXPECT_TRUE(has(out, "Working Memory...  " + to_string_bytes(least, 2))) << out;
    EXPECT_TRUE(has(out, "I/O Buffers...     " + to_string_bytes(buffers, 2) + "\n")) << out;
    EXPECT_TRUE(has(out, "    Ratio      :  ")) << out;
    EXPECT_LE(run.taken, total + seam_allowance) << out;
    EXPECT_GE(run.taken + seam_allowance, total) << out;
    std::printf("[ figures  ] 16M raised to %" PRIu64 " beside %" PRIu64 " of buffers, the run took %" PRIu64 "\n",
                least, buffers, run.taken);
}

// ---- the whole process: its highest resident memory against the total shown ----

// The kernel's count of what the child held at its peak (VmHWM at its exit),
// code, libraries, thread stacks and small blocks included, is within the
// total the run shows, and every line that shows a total in one run shows
// the same: an in-memory run's memory lines and validation file; a swap
// run's requirements, its raise, its memory lines and validation file; the
// I/O analysis's options screen and memory lines. Against an exact figure
// (a validation file's bytes) the peak has no margin; against a shown one,
// only the half unit of its last digit that rounding hides.
TEST(ProcessPeakMemory, NoRunHoldsMoreThanTheTotalItShows) {
    const std::string run_total = "\nTotal Memory:      ";
    // The default framework's pool, and "none", which counts no worker.
    for (const char* framework : {"pushpool", "none"}) {
        SCOPED_TRACE(std::string("in memory, ") + framework);
        const std::string folder = std::string("ram-") + framework;
        const ProgramRun run =
            program_in(folder, {"custom", "pi", "-dec:200000", "-TD:8", std::string("-PF:") + framework});
        const std::string& out = run.result.output;
        ASSERT_EQ(run.result.exit_code, 0) << tail(out);
        const uint64_t total = validation_total(folder);
        ASSERT_GT(total, 0u) << tail(out);
        ASSERT_GT(run.peak, 0u) << tail(out);
        EXPECT_LE(run.peak, total) << tail(out);
        // Shown with the regions it adds to, before the computation begins.
        EXPECT_EQ(figure_text(out, run_total), bytes_text(total)) << out;
        EXPECT_LT(out.find("Twiddle Tables...  "), out.rfind(run_total)) << out;
        EXPECT_LT(out.rfind(run_total), out.find("Begin Computation:")) << out;
        const uint64_t parts = shown_bytes(out, "Working Memory...  ") + shown_bytes(out, "Twiddle Tables...  ") +
                               shown_bytes(out, "(the program and its threads: ");
        EXPECT_LE(parts > total ? parts - total : total - parts, total / 100) << out;
        std::printf("[ figures  ] in memory, %s: shown %" PRIu64 ", peak %" PRIu64 "\n", framework, total, run.peak);
    }
    {
        SCOPED_TRACE("swap");
        fs::create_directories("swap/lane0");
        const ProgramRun run = program_in("swap", custom(swap_options(300000, "24M")));
        const std::string& out = run.result.output;
        ASSERT_EQ(run.result.exit_code, 0) << tail(out);
        const uint64_t total = validation_total("swap");
        ASSERT_GT(total, 0u) << tail(out);
        EXPECT_LE(run.peak, total) << tail(out);
        // The requirements, the raise of the memory given and the run's lines
        // show one total, the program's own line in it.
        const std::string shown = figure_text(out, "\n    Total Memory ");
        EXPECT_EQ(shown, bytes_text(total)) << out;
        EXPECT_TRUE(has(out, ": the least this computation takes, " + shown + " in all with the program and its "
                             "threads.\n"))
            << out;
        EXPECT_EQ(figure_text(out, run_total), shown) << out;
        EXPECT_EQ(figure_text(out, "\n    Program and Threads"), figure_text(out, "(the program and its threads: "))
            << out;
        EXPECT_GT(shown_bytes(out, "    Program and Threads"), 4 * mib) << out;
        std::printf("[ figures  ] swap: shown %" PRIu64 ", peak %" PRIu64 "\n", total, run.peak);
    }
    {
        SCOPED_TRACE("benchio");
        fs::create_directories("io2/lane");
        const ProgramRun run = program_in("io2", {"benchio", "-M:32M", "-TD:2"});
        const std::string& out = run.result.output;
        ASSERT_EQ(run.result.exit_code, 0) << tail(out);
        // The memory is raised before the screen shows it: the screen shows
        // the raised memory and the swap file sized from it.
        const uint64_t raised = 2 * shown_bytes(out, "I/O Buffers...     ");
        ASSERT_GT(raised, 32 * mib) << out;
        const size_t said = out.find("Memory raised from 32.0 MiB to " + bytes_text(raised) +
                                     ": twice the far memory's I/O buffers.\n");
        const size_t screen = out.find("\n   1    Memory:             " + to_string_bytes(raised, 2) + "\n" +
                                       "        Swap file Size:     " + to_string_bytes(8 * raised, 2) + "\n");
        ASSERT_NE(said, std::string::npos) << out;
        ASSERT_NE(screen, std::string::npos) << out;
        EXPECT_LT(said, screen) << out;
        EXPECT_TRUE(has(out, "Working Memory...  " + to_string_bytes(raised, 2))) << out;
        // "Memory:" is the working memory alone; the screen's total under it
        // and the run's beside its regions are what it holds.
        const std::string on_screen = figure_text(out, "\n        Total Memory:");
        ASSERT_FALSE(on_screen.empty()) << out;
        EXPECT_EQ(figure_text(out, run_total), on_screen) << out;
        const uint64_t parts = shown_bytes(out, "Working Memory...  ") + shown_bytes(out, "I/O Buffers...     ") +
                               shown_bytes(out, "(the program and its threads: ");
        const uint64_t total = figure_upper(on_screen);
        EXPECT_LE(parts > total ? parts - total : total - parts, total / 100) << out;
        EXPECT_LE(run.peak, total) << tail(out);
        std::printf("[ figures  ] benchio: shown %s, peak %" PRIu64 "\n", on_screen.c_str(), run.peak);
    }
}

// The benchmark's screen and its validation file state the same working
// region: the one the run allocates.
TEST(ProcessPeakMemory, TheBenchScreenAndItsValidationFileShowTheSameWorkingMemory) {
    const ProgramRun run = program_in("bench", {"bench", "1M"});
    const std::string& out = run.result.output;
    ASSERT_EQ(run.result.exit_code, 0) << tail(out);
    const uint64_t working = validation_total("bench", "\nWorking Memory:        ");
    ASSERT_GT(working, 0u) << tail(out);
    EXPECT_TRUE(has(out, "Working Memory...  " + to_string_bytes(working, 2) + " ")) << tail(out);
    EXPECT_LE(run.peak, validation_total("bench")) << tail(out);
}

// A small in-memory run in the "limited" folder under a soft address-space
// limit of `bytes`, set in the child before the program starts.
test::ChildResult run_under_address_limit(uint64_t bytes) {
    fs::create_directories("limited");
    return test::run_in_child([bytes] {
        alarm(120);
        if (chdir("limited") != 0) _exit(3);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        Console::color_enabled = false;
        pause_level = -2;
        pause_on_exit = false;
        skip_warnings = true;
        std::vector<const char*> argv{"kalvenor", "pause:-2", "priority:0", "custom", "pi", "-dec:100000"};
        end_program(run_program(static_cast<int>(argv.size()), argv.data()));
    });
}

// Under a lowered address-space limit the usable memory shown is the limit,
// and a plan beyond it, its threads' stacks counted, is refused before the
// computation begins.
TEST(ProcessPeakMemory, ALoweredAddressSpaceLimitIsTheUsableMemory) {
    const test::ChildResult child = run_under_address_limit(4096ull * 1024 * 1024);
    ASSERT_EQ(child.exit_code, 0) << tail(child.output);
    EXPECT_TRUE(has(child.output, "Usable Memory:        4,294,967,296 (4.00 GiB)\n")) << tail(child.output);

    const test::ChildResult refused = run_under_address_limit(20ull * 1024 * 1024);
    EXPECT_NE(refused.exit_code, 0) << tail(refused.output);
    EXPECT_TRUE(has(refused.output, "with its threads' stacks, the address-space limit (ulimit -v) is 20,971,520 "
                                    "(20.0 MiB).\n"))
        << tail(refused.output);
    EXPECT_FALSE(has(refused.output, "Begin Computation:")) << tail(refused.output);
}

// The program itself, started as a user starts it under "ulimit -v": its
// start-up sees the limit, as a forked test cannot show. In `folder` when
// one is given.
std::function<void()> address_limited_program(uint64_t bytes, const std::vector<const char*>& arguments,
                                              const std::string& folder = {}) {
    return [bytes, arguments, folder] {
        alarm(120);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(3);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
        dup2(STDOUT_FILENO, STDERR_FILENO);
        std::vector<const char*> argv{"kalvenor", "pause:-2", "priority:0", "colors:0"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(nullptr);
        execv(KALVENOR_PROGRAM_FOLDER "/kalvenor", const_cast<char* const*>(argv.data()));
        _exit(5);
    };
}

test::ChildResult program_under_address_limit(uint64_t bytes, const std::vector<const char*>& arguments,
                                              const std::string& folder = {}) {
    return test::run_in_child(address_limited_program(bytes, arguments, folder));
}

// The "VmPeak" of a process's status, the most address space it has held;
// 0 once it is gone.
uint64_t address_space_peak(pid_t pid) {
    const std::optional<std::string> status = read_system_file("/proc/" + std::to_string(pid) + "/status");
    if (!status) return 0;
    const size_t at = status->find("VmPeak:");
    return at == std::string::npos ? 0 : std::strtoull(status->c_str() + at + 7, nullptr, 10) * 1024;
}

// The program under the limit as above, its address space's peak read from
// outside until it ends: what the run really held.
struct MeasuredRun {
    test::ChildResult result;
    uint64_t peak = 0;
};
MeasuredRun program_measured_under_address_limit(uint64_t bytes, const std::vector<const char*>& arguments,
                                                 const std::string& folder) {
    test::BackgroundChild child(address_limited_program(bytes, arguments, folder));
    MeasuredRun run;
    while (child.running()) run.peak = std::max(run.peak, address_space_peak(child.pid()));
    run.result = child.wait();
    return run;
}

// The bytes of "this computation needs <n> (" in a refusal; 0 without one.
uint64_t refused_need(const std::string& output) {
    const std::string key = "Insufficient Memory: this computation needs ";
    const size_t at = output.find(key);
    if (at == std::string::npos) return 0;
    uint64_t bytes = 0;
    for (size_t i = at + key.size(); i < output.size() && output[i] != ' '; i++) {
        if (std::isdigit(static_cast<unsigned char>(output[i]))) bytes = bytes * 10 + (output[i] - '0');
    }
    return bytes;
}

// Under a real address-space limit a run is either refused before it begins
// or completes: the limit just above what the refusal names runs to the
// right digits, in memory and in swap mode, whose I/O buffers and far-memory
// threads the limit counts too.
TEST(ProcessPeakMemory, UnderARealAddressSpaceLimitARunIsRefusedOrCompletes) {
    struct Run {
        uint64_t digits;
        std::vector<const char*> arguments;
    };
    const Run runs[] = {
        {1000000, {"custom", "pi", "-dec:1000000"}},
        {200000, {"custom", "pi", "-dec:200000", "-mode:swap", "-M:64M", "-swap:raid0", "swap"}},
    };
    fs::create_directories("swap");
    for (const Run& r : runs) {
        const std::vector<const char*>& run = r.arguments;
        SCOPED_TRACE(run.size() > 3 ? "swap mode" : "in memory");
        for (const auto& entry : fs::directory_iterator(".")) {
            if (entry.path().filename().string().find(" - ") != std::string::npos) fs::remove(entry);
        }
        // Enough to start the program, too little for either run on any
        // machine.
        const test::ChildResult refused = program_under_address_limit(16 * mib, run);
        EXPECT_EQ(refused.exit_code, 1) << tail(refused.output);
        EXPECT_TRUE(has(refused.output, "the address-space limit (ulimit -v) is 16,777,216 (16.0 MiB).\n"))
            << tail(refused.output);
        EXPECT_FALSE(has(refused.output, "Begin Computation:")) << tail(refused.output);
        const uint64_t need = refused_need(refused.output);
        ASSERT_GT(need, 16 * mib) << tail(refused.output);

        // The figure is the same at every start: the limit it names runs.
        const test::ChildResult done = program_under_address_limit(need, run);
        ASSERT_EQ(done.exit_code, 0) << tail(done.output);
        EXPECT_TRUE(has(done.output, "Total Computation Time:")) << tail(done.output);
        std::string file;
        for (const auto& entry : fs::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (name.find(" - Dec - ") != std::string::npos) file = name;
        }
        ASSERT_FALSE(file.empty()) << tail(done.output);
        std::ifstream in(file, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) ==
                    test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, r.digits));
    }
}

// The digit file a run wrote in `folder`; empty without one.
std::string decimal_digits_in(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(" - Dec - ") == std::string::npos) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    return {};
}

// The lines of a refusal: "Insufficient Memory: …" and the one after it.
std::string refusal_lines(const std::string& output) {
    const size_t at = output.find("Insufficient Memory: ");
    if (at == std::string::npos) return {};
    const size_t first = output.find('\n', at);
    return output.substr(at, output.find('\n', first + 1) - at);
}

// Far memories of many threads in "lanes": `lanes` disk-raid0 lanes, or as
// many legacy RAID 0 groups of one path each; small buffers, buffered I/O,
// workers at priority 0.
std::unique_ptr<FarMemoryFramework> many_lanes(uint64_t lanes, bool legacy) {
    if (legacy) {
        R03::Parameters parameters;
        parameters.lanes.clear();
        for (uint64_t i = 0; i < lanes; i++) {
            const std::string path = "lanes/p" + std::to_string(i);
            fs::create_directories(path);
            parameters.lanes.push_back(R03::LaneConfig{R03::RaidType::raid0, {path}});
        }
        parameters.buffer_per_file = mib;
        parameters.raw_io = false;
        return std::make_unique<LegacyR03Settings>(std::move(parameters));
    }
    DiskRaid0::Parameters parameters;
    parameters.lanes.clear();
    for (uint64_t i = 0; i < lanes; i++) {
        DiskRaid0::LaneConfig lane;
        lane.path = "lanes";
        lane.worker_priority = 0;
        parameters.lanes.push_back(std::move(lane));
    }
    parameters.interleave_log2 = 12;
    parameters.buffer_per_lane = mib;
    parameters.raw_io = false;
    parameters.clamp_raid_buffer();
    return std::make_unique<DiskRaid0Settings>(std::move(parameters));
}

// "<folder>/run.cfg": the swap computation these options set over that far
// memory, whose folders are made in the folder.
void write_lanes_config(const std::string& folder, const std::vector<std::string>& options, uint64_t lanes,
                        bool legacy) {
    fs::create_directories(folder + "/lanes");
    std::vector<const char*> argv{"kalvenor", "custom"};
    for (const std::string& o : options) argv.push_back(o.c_str());
    test::ConsoleCapture quiet({}, false);
    ComputeSessionHolder holder;
    CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
    args.set_current_index(2);
    parse_constant_options(holder, args);
    NormalFloatSessionS* swap = holder.swap();
    ASSERT_NE(swap, nullptr);
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    swap->far_memory_settings().replace(many_lanes(lanes, legacy));
    fs::current_path(here);
    swap->plan_constant_memory();
    auto root = Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", swap->to_config());
    std::ofstream(folder + "/run.cfg") << root->to_text(0);
}

// A run with the framework "none", which starts no worker thread, is held
// under a real address-space limit to what it needs with the threads it
// has: the figure a start with too little names is the same at every start,
// a limit of that figure runs to the right digits, and it stays within a
// small margin of the run's real peak (its "VmPeak" under a limit far above
// it), which the stacks of threads it never starts would pass by a MiB
// each. In memory, in swap mode over the default far memory (one disk-raid0
// lane in the run's folder), over 16 disk-raid0 lanes, whose three threads
// each count, and over 24 legacy paths, a thread each.
TEST(ProcessPeakMemory, AFrameworkNoneRunNamesOneFigureWithinASmallMarginOfItsPeak) {
    constexpr uint64_t margin = 12 * mib;
    const std::string pi_digits = test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, 1000000);
    const std::string log10_digits = test::oracle_text([](mpfr_ptr x) { mpfr_log_ui(x, 10, MPFR_RNDN); }, 10, 300000);
    struct Run {
        const char* folder;
        std::vector<const char*> arguments;
        const std::string& digits;
    };
    const Run runs[] = {
        {"none-ram", {"custom", "pi", "-dec:1000000", "-algorithm:ramanujan", "-TD:64", "-PF:none"}, pi_digits},
        {"none-swap",
         {"custom", "log:10", "-dec:300000", "-algorithm:machin-secondary", "-TD:65536", "-PF:none", "-mode:swap",
          "-M:100M"},
         log10_digits},
        {"none-lanes", {"config", "run.cfg"}, log10_digits},
        {"none-paths", {"config", "run.cfg"}, log10_digits},
    };
    fs::create_directories("none-ram");
    fs::create_directories("none-swap");
    const std::vector<std::string> swap_options = {"log:10", "-dec:300000", "-algorithm:machin-secondary",
                                                   "-TD:64", "-PF:none", "-mode:swap", "-M:64M"};
    write_lanes_config("none-lanes", swap_options, 16, false);
    write_lanes_config("none-paths", swap_options, 24, true);
    for (const Run& r : runs) {
        SCOPED_TRACE(r.folder);
        const MeasuredRun measured = program_measured_under_address_limit(uint64_t(1) << 30, r.arguments, r.folder);
        ASSERT_EQ(measured.result.exit_code, 0) << tail(measured.result.output);
        ASSERT_GT(measured.peak, 16 * mib) << tail(measured.result.output);
        EXPECT_TRUE(decimal_digits_in(r.folder) == r.digits);

        std::string named;
        for (int start = 0; start < 6; start++) {
            const test::ChildResult refused = program_under_address_limit(16 * mib, r.arguments, r.folder);
            ASSERT_EQ(refused.exit_code, 1) << tail(refused.output);
            const std::string lines = refusal_lines(refused.output);
            ASSERT_FALSE(lines.empty()) << tail(refused.output);
            if (start == 0) named = lines;
            EXPECT_EQ(lines, named) << "start " << start;
        }
        const uint64_t need = refused_need(named);
        EXPECT_LE(need, measured.peak + margin) << named;
        std::printf("[ figures  ] %s: named %" PRIu64 ", peak %" PRIu64 "\n", r.folder, need, measured.peak);

        for (const auto& entry : fs::directory_iterator(r.folder)) {
            if (entry.path().filename().string().find(" - ") != std::string::npos) fs::remove(entry);
        }
        const test::ChildResult done = program_under_address_limit(need, r.arguments, r.folder);
        ASSERT_EQ(done.exit_code, 0) << tail(done.output);
        EXPECT_TRUE(decimal_digits_in(r.folder) == r.digits);
    }
}

}  // namespace
}  // namespace memory_cap_run_test
}  // namespace kvp
