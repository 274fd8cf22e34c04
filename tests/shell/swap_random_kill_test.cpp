// Swap-mode computations through the whole program, killed (SIGKILL) twice
// at moments drawn from a fixed seed: over "disk-raid0", legacy RAID 0 and
// legacy RAID 3, Pi, log 2 and a formula file each run once whole, counting
// its changes to the disk; then in a fresh folder the run is killed at a
// drawn change after a drawn commit, the plain start that resumes it is
// killed again the same way, and the next plain start finishes it to the
// digits of the in-memory run, leaving nothing of the far memory behind.
// Moments counted in disk changes, not in time, land alike on a loaded
// machine and replay from the seed; every state the disk can be left in is
// the state before some change (or inside a write).
#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "shell/sample_formulas.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace swap_random_kill_test {
namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

// The table's seed; KALVENOR_KILL_SEED gives another to look further.
constexpr uint64_t kSeed = 0x4b696c6c2d39ull;

uint64_t base_seed() {
    const char* text = std::getenv("KALVENOR_KILL_SEED");
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 0) : kSeed;
}

// splitmix64: the same draws from a seed on every machine and library.
class Draws {
public:
    explicit Draws(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // From lo to hi, both included.
    uint64_t in(uint64_t lo, uint64_t hi) { return lo + next() % (hi - lo + 1); }

private:
    uint64_t m_state;
};

// A moment after commit `commit` of a process whose commits are those of
// the whole run from `first` on: a change within the span the whole run
// made there, half the time inside a write.
sr::KillMoment draw_moment(Draws& draws, const sr::DiskChangeProfile& profile, uint64_t first, uint64_t commit) {
    sr::KillMoment moment;
    moment.commit = commit;
    moment.change = draws.in(1, std::max<uint64_t>(1, profile.changes_after(first + commit)));
    moment.write_permille = draws.in(0, 1) != 0 ? draws.in(1, 999) : 0;
    return moment;
}

struct Computation {
    const char* name;
    const char* constant;
    std::string parameter;
    uint64_t digits;
};

const Computation kComputations[] = {
    {"pi", "pi", "", 300000},
    {"log2", "log", "2", 300000},
    {"pi_machin_file", "custom", kvp::test::sample_path("pi-machin"), 200000},
};

void PrintTo(const Computation& c, std::ostream* out) { *out << c.name; }

using KillCase = std::tuple<sr::FarKind, Computation>;

std::string case_name(const KillCase& c) {
    return std::string(sr::far_kind_name(std::get<0>(c))) + "_" + std::get<1>(c).name;
}

// The case's own seed, so that a case replays alone.
uint64_t case_seed(const KillCase& c) {
    uint64_t mix = 0xcbf29ce484222325ull;  // FNV-1a over the case's name
    for (const char ch : case_name(c)) mix = (mix ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    return Draws(base_seed() ^ mix).next();
}

std::string hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

class SwapRandomKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(SwapRandomKill, TwoKillsAtSeededMomentsResumeToTheSameDigits) {
    const auto& [far, c] = GetParam();
    sr::RunSettings run;
    run.constant = c.constant;
    run.parameter = c.parameter.c_str();
    run.digits = c.digits;
    run.far = far;
    run.legacy_paths = far == sr::FarKind::legacy_raid3 ? 3 : 2;
    uint64_t in_memory = 0, working = 0, disk = 0;
    {
        kvp::test::ConsoleCapture quiet;
        run.memory = sr::swap_plan_lowest(run);
        in_memory = sr::in_memory_need(run);
        const auto plan = sr::swap_session(run);
        working = plan->memory_limit;
        disk = plan->sized_disk;
    }
    const uint64_t seed = case_seed(GetParam());
    const std::string seed_text = "seed " + hex(seed) + " (KALVENOR_KILL_SEED=" + hex(base_seed()) + ")";
    SCOPED_TRACE(seed_text);
    Draws draws(seed);
    const auto& want = sr::ram_digits(run);
    ASSERT_FALSE(want.empty());

    // The whole run: the digits, and where its changes to the disk fall.
    sr::write_run_config("whole", run, true);
    const ChildResult whole = sr::run_program_in("whole", sr::config_arguments(), {},
                                                 [] { sr::DiskChangeCalls::install({}); });
    ASSERT_EQ(whole.exit_code, 0) << sr::tail(whole.output);
    ASSERT_TRUE(sr::contains(whole.output, "Computation Mode:     Swap Mode\n")) << sr::tail(whole.output);
    sr::expect_same_digits("whole", want);
    EXPECT_EQ(sr::joined(sr::run_leftovers("whole")), "(none)");
    const sr::DiskChangeProfile profile = sr::disk_change_profile(whole.output);
    ASSERT_GE(profile.commits(), 2u) << sr::tail(whole.output);
    ASSERT_GT(profile.total, profile.after.back()) << sr::tail(whole.output);

    // First kill: after any commit of the run, the last one included.
    const sr::KillMoment first = draw_moment(draws, profile, 0, draws.in(1, profile.commits()));
    const std::string folder = "killed";
    sr::write_run_config(folder, run, true);
    const ChildResult killed = sr::run_program_in(folder, sr::config_arguments(), {},
                                                  [first] { sr::DiskChangeCalls::install(first); });
    std::string moments = "killed at " + describe(first);
    SCOPED_TRACE(moments);
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);

    bool finished = false;  // the resumed run ended before its kill
    if (fs::exists(folder + "/" + kvp::checkpoint_file_name)) {
        if (far == sr::FarKind::disk_raid0) {
            EXPECT_EQ(sr::checkpoint_problem(folder), "");
        }
        // Second kill: in the resumed run, after a commit of those left.
        const sr::KillMoment second =
            draw_moment(draws, profile, first.commit, draws.in(0, profile.commits() - first.commit));
        moments += ", then at " + describe(second) + " of the resumed run";
        SCOPED_TRACE("resumed and killed at " + describe(second));
        const ChildResult again = sr::run_program_in(folder, sr::restart_arguments(), "\n",
                                                     [second] { sr::DiskChangeCalls::install(second); });
        if (again.term_signal != SIGKILL) {
            finished = true;
            moments += " (ended before it)";
            std::printf("[ note     ] %s: the resumed run ended before its kill\n", case_name(GetParam()).c_str());
            EXPECT_EQ(again.exit_code, 0) << sr::tail(again.output);
            EXPECT_TRUE(sr::contains(again.output, sr::kResuming)) << sr::tail(again.output);
        }
    }
    const bool resumable = fs::exists(folder + "/" + kvp::checkpoint_file_name);
    if (resumable && far == sr::FarKind::disk_raid0) {
        EXPECT_EQ(sr::checkpoint_problem(folder), "");
    }
    if (resumable) {
        sr::expect_resumes(folder, want);
    } else {
        sr::expect_same_digits(folder, want);
        if (finished) {
            EXPECT_EQ(sr::joined(sr::run_leftovers(folder)), "(none)");
        } else {
            // Killed once the checkpoint was marked finished: the digits were
            // final, and the next start removes what the far memory left.
            std::printf("[ note     ] %s: killed after the checkpoint was removed\n", case_name(GetParam()).c_str());
            const ChildResult next = sr::run_program_in(folder, {"pause:-2", "priority:0", "about"}, {});
            EXPECT_EQ(next.exit_code, 0) << sr::tail(next.output);
            EXPECT_EQ(sr::joined(sr::killed_run_leftovers(folder)), "(none)");
        }
    }
    std::printf("[ figures  ] %s, %" PRIu64 " digits, Memory %s (%s in memory; working %s, disk %s): %" PRIu64
                " commits, %" PRIu64 " disk changes; %s; %s\n",
                case_name(GetParam()).c_str(), c.digits, sr::mib(run.memory).c_str(), sr::mib(in_memory).c_str(),
                sr::mib(working).c_str(), sr::mib(disk).c_str(), profile.commits(), profile.total,
                seed_text.c_str(), moments.c_str());
}

INSTANTIATE_TEST_SUITE_P(FarMemories, SwapRandomKill,
                         ::testing::Combine(::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid0,
                                                              sr::FarKind::legacy_raid3),
                                            ::testing::ValuesIn(kComputations)),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return case_name(info.param); });

}  // namespace
}  // namespace swap_random_kill_test
