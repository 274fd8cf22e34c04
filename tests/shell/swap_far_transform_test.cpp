// Swap-mode computations through the whole program with every product forced
// onto one transform family (VST, N64, C17, HNT): the far products of every
// length through its far transform, fitted to the least memory (no in-memory
// attempt), the integer modules on their shallow rows. Pi, e and log 2 give
// the digits of the in-memory run and leave nothing behind, and the run
// reports that the family's far transform ran operations of two out-of-core
// passes and more; a run killed after a checkpoint commit resumes to the same
// digits; a byte flipped in a live swap file during a far product ends the
// run with the far memory's checksum error.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "algorithms/forced_far_family.h"
#include "multiply/far_operation_count.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
using kvp::test::FarFamily;
using kvp::test::FarOperationCount;
using kvp::test::ForcedFarFamily;

struct FarConstant {
    const char* constant;
    const char* parameter;
};

void PrintTo(const FarConstant& c, std::ostream* out) { *out << c.constant << c.parameter; }

const FarConstant kConstants[] = {
    {"pi", ""},
    {"e", ""},
    {"log", "2"},
};

// Each family's far transforms keep the fewest levels in memory they can;
// a transform makes two out-of-core passes once it has four levels more than
// that: the integer modules' shallow rows from 4.7 million bits (N64 from 5.5
// million), the Hybrid NTT only on its rows of 9 levels and more, the first
// of which covers products of 9,170,945 to 9,420,800 bits. The output check
// of every constant squares at 5.645 bits a digit (Pi also multiplies at
// 6.645): at 1,000,000 digits 5,645,376 bits, two passes on VST and C17; at
// 1,650,000 digits 9,314,240 bits, two passes on every family. N64 keeps the
// larger size for its series: at its least memory, far below that of VST and
// C17, the series products of Pi and log 2 go through its far transform at
// that size, fewer as the size falls (Pi's none at 1,300,000 digits).
uint64_t two_pass_digits(const FarFamily& family) {
    return family.module == &kvp::vst_module || family.module == &kvp::c17_module ? 1000000 : 1650000;
}

sr::RunSettings settings_of(const FarFamily& family, const FarConstant& c) {
    sr::RunSettings run;
    run.constant = c.constant;
    run.parameter = c.parameter;
    run.digits = two_pass_digits(family);
    return run;
}

// The largest product the run's tables must cover, in bits.
uint64_t table_bits(const sr::RunSettings& run) { return sr::swap_session(run)->table_limit_bits(); }

// The run at the least Memory its swap plan accepts under the family's
// tables, its "CustomCompute" file written to the folder.
sr::RunSettings write_forced_config(const std::string& folder, const FarFamily& family, const FarConstant& c) {
    sr::RunSettings run = settings_of(family, c);
    const ForcedFarFamily scope(family, table_bits(run));
    run.memory = sr::swap_plan_lowest(run);
    sr::write_run_config(folder, run, true);
    return run;
}

// In the child: the family's tables in place for the whole run (never taken
// down: the program ends with them), and the count of its far transforms'
// operations on the output at exit.
std::function<void()> force_in_child(const FarFamily& family, uint64_t bits, void (*on_operation)() = nullptr) {
    return [&family, bits, on_operation] {
        static const char* name = nullptr;
        static FarOperationCount* count = nullptr;
        const ForcedFarFamily* held = new ForcedFarFamily(family, bits);
        name = family.name;
        count = &held->count();
        count->on_operation = on_operation;
        std::atexit([] {
            const std::string line = count->report(name);
            if (write(STDOUT_FILENO, line.data(), line.size()) < 0) _exit(4);
        });
    };
}

// The child's report of the family's far transforms: operations ran, some of
// them on a transform of two passes or more.
void expect_far_passes(const std::string& output, const FarFamily& family, const std::string& what) {
    const std::optional<FarOperationCount::Figures> f = FarOperationCount::read(output, family.name);
    ASSERT_TRUE(f.has_value()) << "no far operation report of " << family.name << "\n" << sr::tail(output);
    std::printf("[ figures  ] %s %s: %" PRIu64 " far operations, %" PRIu64 " of them of 2 passes or more, "
                "at most %" PRIu32 " passes, products of %" PRIu64 " to %" PRIu64 " bits\n",
                family.name, what.c_str(), f->operations, f->two_pass, f->most_passes, f->shortest_bits,
                f->longest_bits);
    EXPECT_GT(f->operations, 0u) << "no far product reached the far transform";
    EXPECT_GT(f->two_pass, 0u) << "no far transform ran two passes or more";
}

std::string folder_of(const FarFamily& family, const FarConstant& c, const char* what) {
    return std::string(what) + "-" + family.name + "-" + c.constant + c.parameter;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class SwapFarTransformRun : public ::testing::TestWithParam<std::tuple<FarFamily, FarConstant>> {};

TEST_P(SwapFarTransformRun, GivesTheInMemoryDigitsAndLeavesNothing) {
    const auto& [family, c] = GetParam();
    const auto& want = sr::ram_digits(settings_of(family, c));
    const std::string folder = folder_of(family, c, "far");
    const sr::RunSettings run = write_forced_config(folder, family, c);

    const auto start = std::chrono::steady_clock::now();
    const kvp::test::ChildResult result =
        sr::run_program_in(folder, sr::config_arguments(), {}, force_in_child(family, table_bits(run)));
    std::printf("[ figures  ] %s %s%s, %" PRIu64 " digits, Memory %s: %.2f s\n", family.name, c.constant,
                c.parameter, run.digits, sr::mib(run.memory).c_str(), seconds_since(start));
    EXPECT_EQ(result.term_signal, 0);
    ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Computation Mode:     Swap Mode\n")) << sr::tail(result.output);
    expect_far_passes(result.output, family, "run");
    sr::expect_same_digits(folder, want);
    EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Families, SwapFarTransformRun,
                         ::testing::Combine(::testing::ValuesIn(kvp::test::far_families),
                                            ::testing::ValuesIn(kConstants)),
                         [](const ::testing::TestParamInfo<std::tuple<FarFamily, FarConstant>>& info) {
                             const FarConstant& c = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param).name) + "_" + c.constant + c.parameter;
                         });

// The constant the interrupted runs compute, and the commit the kill follows.
constexpr const FarConstant& kInterrupted = kConstants[0];
constexpr uint64_t kKillAfterCommit = 1;

class SwapFarTransformFamily : public ::testing::TestWithParam<FarFamily> {};

TEST_P(SwapFarTransformFamily, AKillAfterACommitResumesToTheSameDigits) {
    const FarFamily& family = GetParam();
    const auto& want = sr::ram_digits(settings_of(family, kInterrupted));
    const std::string folder = folder_of(family, kInterrupted, "kill");
    const sr::RunSettings run = write_forced_config(folder, family, kInterrupted);
    const uint64_t bits = table_bits(run);

    const kvp::test::ChildResult killed =
        sr::run_and_kill_after(folder, kKillAfterCommit, force_in_child(family, bits)).first;
    ASSERT_EQ(killed.term_signal, SIGKILL) << "the run ended before its commit " << kKillAfterCommit << "\n"
                                           << sr::tail(killed.output);
    ASSERT_EQ(sr::checkpoint_problem(folder), "");
    const kvp::test::ChildResult resumed = sr::expect_resumes(folder, want, force_in_child(family, bits));
    expect_far_passes(resumed.output, family, "resumed run");
}

// In the child: the flip of FlipAfterWrite, armed as the family's far
// transform starts its first operation.
sr::FlipAfterWrite* flip_calls = nullptr;
void arm_flip() { flip_calls->armed = true; }

TEST_P(SwapFarTransformFamily, AFlippedByteDuringAFarProductStopsTheRun) {
    const FarFamily& family = GetParam();
    const std::string folder = folder_of(family, kInterrupted, "flip");
    const sr::RunSettings run = write_forced_config(folder, family, kInterrupted);
    const std::function<void()> force = force_in_child(family, table_bits(run), arm_flip);

    const kvp::test::ChildResult result = sr::run_program_in(folder, sr::config_arguments(), {}, [force] {
        static sr::FlipAfterWrite calls;
        flip_calls = &calls;
        kvp::set_file_calls(&calls);
        force();
    });
    ASSERT_TRUE(sr::contains(result.output, "[flipped a byte of ")) << sr::tail(result.output);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, sr::kDataCorrupted)) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Total Computation Time:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
}

INSTANTIATE_TEST_SUITE_P(Families, SwapFarTransformFamily, ::testing::ValuesIn(kvp::test::far_families),
                         [](const ::testing::TestParamInfo<FarFamily>& info) { return info.param.name; });

}  // namespace

