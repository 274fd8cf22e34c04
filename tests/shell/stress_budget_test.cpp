// How the stress settings split their memory budget over the cores and the
// components, keep the total time limit consistent, and take the options of
// the mode "stress".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "config/config_test_util.h"
#include "config/object.h"
#include "core/command_line.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/option_table.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"
#include "shell/option_tables.h"
#include "stress/stress_records.h"
#include "stress/stress_settings.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/ntt32/ntt32_passes.h"
#include "transforms/ntt32/ntt32_scalar_passes.h"

namespace kvp {
namespace {

constexpr uint64_t budget_gib = uint64_t{1} << 30;

// The reference points into the settings' own list, so it holds only while that list does. An
// unknown tag throws, so a mistyped one ends the test at once.
StressComponent& budget_component(StressSettings& settings, const std::string& tag) {
    for (auto& c : settings.components) {
        if (c->tag == tag) return *c;
    }
    throw std::runtime_error("no component " + tag);
}

// Tags come in the order of the component list, not in the order of enabling, and the tests
// compare whole vectors. Enabling FFT, VST and BKT in turn still gives BKT, FFT, VST.
std::vector<std::string> budget_enabled_tags(const StressSettings& settings) {
    std::vector<std::string> tags;
    for (const auto& c : settings.components) {
        if (c->enabled) tags.push_back(c->tag);
    }
    return tags;
}

std::set<uint64_t> budget_cores(uint64_t n) {
    std::set<uint64_t> cores;
    for (uint64_t i = 0; i < n; i++) cores.insert(i);
    return cores;
}

// What a component of the same kind takes when fitted to `budget` alone.
uint64_t budget_fresh_fit(const std::string& tag, uint64_t budget) {
    for (auto& c : stress_components()) {
        if (c->tag != tag) continue;
        c->fit(budget);
        return c->memory_per_thread;
    }
    // An unknown tag gives the largest 64-bit value, which no fitted size matches, so the caller's
    // comparison fails; a 0 could pass for a real answer.
    return ~uint64_t{0};
}

// Applies the options of the mode "stress" to the settings.
void budget_apply(StressSettings& settings, std::initializer_list<std::string> options) {
    std::vector<std::string> texts{"kalvenor", "stress"};
    texts.insert(texts.end(), options.begin(), options.end());
    std::vector<const char*> pointers;
    // Pointers are taken only once `texts` is complete: a later insertion could move the strings
    // and leave them dangling.
    for (const auto& t : texts) pointers.push_back(t.c_str());
    CommandLine::ArgumentList args(static_cast<int>(pointers.size()), pointers.data());
    // Reading starts after the program name and the mode. For {"-D:0"} the list has three entries
    // and index 2 is "-D:0".
    args.set_current_index(2);
    apply_option_table(stress_option_table(), settings, args);
}

// 4 x 1024 x 1024 pages of 4096 bytes are 2^22 x 2^12 = 2^34 bytes, or 16 GiB.
PageFigures budget_sixteen_gib() { return PageFigures{4 * 1024 * 1024, 4 * 1024 * 1024, 4096}; }

TEST(StressBudget, DefaultsTakeFifteenSixteenthsAndFitEachComponentToTheShare) {
    // The budget is worked out while the settings are constructed, so the replaced source has to
    // be in place only for that one line. It is put back before the first expectation, so other
    // tests see the real figures.
    PageFiguresSource previous = set_page_figures_source(&budget_sixteen_gib);
    StressSettings settings;
    set_page_figures_source(previous);
    EXPECT_EQ(budget_enabled_tags(settings), (std::vector<std::string>{"BKT", "BBP", "SFT", "HNT"}));
    // Eight cores: 15 GiB in shares of 1.875 GiB.
    settings.logical_cores = budget_cores(8);
    // 16 GiB x 15/16 = 15 GiB. The same total is expected after the distribution: fitting
    // components to their shares does not cut the budget down to what they use.
    EXPECT_EQ(settings.total_memory, 15 * budget_gib);
    settings.distribute_budget();
    EXPECT_EQ(settings.total_memory, 15 * budget_gib);
    for (const char* tag : {"BKT", "BBP", "SFT", "HNT"}) {
        EXPECT_EQ(budget_component(settings, tag).memory_per_thread, budget_fresh_fit(tag, 15 * budget_gib / 8)) << tag;
    }
}

// The edge cases of the budget, the limits and the options, one row each.
TEST(StressBudget, EdgeCases) {
    // Each row gets new settings, changed by `act` and then examined by `check`. An ASSERT inside
    // a lambda leaves only that lambda, so `check` still runs after a failed `act`.
    struct Case {
        const char* name;
        std::function<void(StressSettings&)> act;
        std::function<void(StressSettings&)> check;
    };
    // Starts rows from exactly four enabled components on one core. The defaults have to be
    // cleared first, since HNT is among them and would make a fifth. At the default 120 s per
    // test, one pass takes 4 x 120 = 480 s.
    auto four_enabled = [](StressSettings& s) {
        s.logical_cores = {0};
        s.total_memory = 64 << 20;
        s.disable_all();
        for (const char* tag : {"BKT", "BBP", "SFT", "FFT"}) ASSERT_TRUE(s.enable_component(tag));
    };
    const Case cases[] = {
        {"-D:0 gives 1", [](StressSettings& s) { budget_apply(s, {"-D:0"}); },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_per_test, 1u); }},
        {"-D:5000000 is capped", [](StressSettings& s) { budget_apply(s, {"-D:5000000"}); },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_per_test, 1000000u); }},
        {"-TL:30 covers one pass",
         [&](StressSettings& s) {
             four_enabled(s);
             // A pass takes 4 x 120 = 480 s, more than the 30 s asked for, so the limit is raised
             // to 480.
             budget_apply(s, {"-D:120", "-TL:30"});
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 480u); }},
        {"-TL:0 is no limit",
         [&](StressSettings& s) {
             four_enabled(s);
             // Zero is exempt from the raise to one pass: it stays 0 though a pass takes 480 s.
             budget_apply(s, {"-TL:0"});
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 0u); }},
        {"a longer test raises the limit",
         [&](StressSettings& s) {
             four_enabled(s);
             budget_apply(s, {"-TL:600"});
             // 600 s already holds the 480 s pass and is kept. With 300 s per test the pass grows
             // to 4 x 300 = 1200 s and takes the limit with it.
             EXPECT_EQ(s.seconds_total, 600u);
             budget_apply(s, {"-D:300"});
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 1200u); }},
        {"one pass is capped at a million seconds",
         [&](StressSettings& s) {
             four_enabled(s);
             // The pass would be 4 x 1000000 = 4000000 s, so the cap decides and not the product.
             budget_apply(s, {"-D:1000000", "-TL:1"});
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 1000000u); }},
        {"disabling never lowers the limit",
         [&](StressSettings& s) {
             four_enabled(s);
             budget_apply(s, {"-TL:30"});
             // The limit was raised to 480 s for four tests. With none enabled the pass is empty,
             // yet the raised value stays.
             s.disable_all();
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 480u); }},
        {"enabling raises the limit",
         [&](StressSettings& s) {
             four_enabled(s);
             budget_apply(s, {"-TL:30"});
             // A fifth component lengthens the pass from 480 s to 5 x 120 = 600 s, and the limit
             // follows without any option being given.
             ASSERT_TRUE(s.enable_component("VST"));
         },
         [](StressSettings& s) { EXPECT_EQ(s.seconds_total, 600u); }},
        {"no memory: smallest sizes, the total covers the largest",
         [&](StressSettings& s) {
             s.logical_cores = {0, 1, 2};
             s.total_memory = 0;
             s.disable_all();
             for (const char* tag : {"BKT", "FFT", "VST"}) ASSERT_TRUE(s.enable_component(tag));
             // Enabling fits components too and may already have raised the total, so it is zeroed
             // again for the distribution to start from nothing.
             s.total_memory = 0;
             s.distribute_budget();
         },
         [](StressSettings& s) {
             uint64_t largest = 0;
             for (const char* tag : {"BKT", "FFT", "VST"}) {
                 EXPECT_EQ(budget_component(s, tag).size, 1u) << tag;
                 largest = std::max(largest, budget_component(s, tag).memory_per_thread);
             }
             // Without this the next expectation would also hold for sizes of zero, as 0 = 3 x 0.
             EXPECT_GT(largest, 0u);
             // Components share one budget rather than adding up: each of the three cores needs
             // room for the largest one.
             EXPECT_EQ(s.total_memory, 3 * largest);
         }},
        {"enabling fits the component to the share",
         [](StressSettings& s) {
             s.logical_cores = {0, 1, 2, 3};
             s.total_memory = 64 << 20;
             s.disable_all();
             // Shrinks FFT to its smallest size first, so that a size above 1 afterwards can only
             // come from enabling it. The share is 64 MiB / 4 cores = 16 MiB.
             budget_component(s, "FFT").fit(0);
             ASSERT_TRUE(s.enable_component("FFT"));
         },
         [](StressSettings& s) {
             EXPECT_EQ(budget_component(s, "FFT").memory_per_thread, budget_fresh_fit("FFT", 16 << 20));
             EXPECT_GT(budget_component(s, "FFT").size, 1u);
             EXPECT_EQ(s.total_memory, uint64_t{64} << 20);
         }},
        {"-M spreads the new budget",
         [](StressSettings& s) {
             s.logical_cores = {0, 1};
             s.disable_all();
             ASSERT_TRUE(s.enable_component("FFT"));
             // No call to distribute_budget() follows: the option itself refits FFT, to 32 MiB / 2
             // cores = 16 MiB.
             budget_apply(s, {"-M:32M"});
         },
         [](StressSettings& s) {
             EXPECT_EQ(s.total_memory, uint64_t{32} << 20);
             EXPECT_EQ(budget_component(s, "FFT").memory_per_thread, budget_fresh_fit("FFT", 16 << 20));
         }},
        {"the total is capped at 2^47 per core",
         [](StressSettings& s) {
             s.logical_cores = {0, 1};
             s.disable_all();
             // The request is far above the cap of 2 x 2^47 = 2^48 bytes for two cores. No
             // component is enabled, so the cap does not depend on one.
             budget_apply(s, {"-M:1E"});
         },
         [](StressSettings& s) { EXPECT_EQ(s.total_memory, uint64_t{1} << 48); }},
        {"disabled components keep their size",
         [](StressSettings& s) {
             s.logical_cores = {0};
             s.total_memory = 64 << 20;
             s.disable_all();
             ASSERT_TRUE(s.enable_component("FFT"));
             // FFT was fitted to 64 MiB when enabled. Clearing the flag directly leaves that size
             // in place, and the distribution of a zero budget must then pass it over. With
             // nothing enabled, the total also stays 0.
             budget_component(s, "FFT").enabled = false;
             s.total_memory = 0;
             s.distribute_budget();
         },
         [](StressSettings& s) {
             EXPECT_EQ(budget_component(s, "FFT").memory_per_thread, budget_fresh_fit("FFT", 64 << 20));
             EXPECT_EQ(s.total_memory, 0u);
         }},
        {"an unknown tag changes nothing",
         [](StressSettings& s) {
             s.disable_all();
             // Tags are matched with their case. An unknown tag returns false here, whereas a
             // known component that is not available throws.
             EXPECT_FALSE(s.enable_component("fft"));
             EXPECT_FALSE(s.enable_component("XYZ"));
         },
         [](StressSettings& s) { EXPECT_EQ(s.count_enabled(), 0u); }},
        {"enable-all leaves out what cannot run",
         [](StressSettings& s) {
             s.logical_cores = {0};
             s.total_memory = 64 << 20;
             // Any limit but 0 would do: 0 means no limit and would never be raised, hiding the 9
             // x 120 = 1080 s pass.
             s.seconds_total = 1;
             s.enable_all();
         },
         [](StressSettings& s) {
             EXPECT_EQ(budget_enabled_tags(s),
                       (std::vector<std::string>{"BKT", "BBP", "SFT", "FFT", "N32", "N64", "HNT", "VST", "C17"}));
             EXPECT_EQ(s.seconds_total, 9 * 120u);
             EXPECT_EQ(budget_component(s, "HNT").memory_per_thread, budget_fresh_fit("HNT", 64 << 20));
             EXPECT_EQ(budget_component(s, "VST").memory_per_thread, budget_fresh_fit("VST", 64 << 20));
             EXPECT_EQ(budget_component(s, "N32").memory_per_thread, budget_fresh_fit("N32", 64 << 20));
             EXPECT_EQ(budget_component(s, "C17").memory_per_thread, budget_fresh_fit("C17", 64 << 20));
         }},
        {"enable-all leaves out N32 over an empty pass set",
         [](StressSettings& s) {
             s.logical_cores = {0};
             s.total_memory = 64 << 20;
             s.seconds_total = 1;
             const Ntt32PassSet empty{};
             // The replaced pass set lasts until the end of this lambda, so enable_all() must run
             // inside it; the check then sees only the flags it left. `empty` is declared first so
             // that it outlives the scope. The pass is now 8 x 120 = 960 s.
             const test::Ntt32PassScope without(empty);
             s.enable_all();
         },
         [](StressSettings& s) {
             EXPECT_EQ(budget_enabled_tags(s),
                       (std::vector<std::string>{"BKT", "BBP", "SFT", "FFT", "N64", "HNT", "VST", "C17"}));
             EXPECT_EQ(s.seconds_total, 8 * 120u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StressSettings settings;
        c.act(settings);
        c.check(settings);
    }
}

// A component stands with those without arithmetic while its module lacks
// some: N32 over an empty pass set, C17 while a length-only object is in its
// kernel table. With what it needs, each can be enabled and shows no status.
TEST(StressBudget, ComponentsWithoutArithmeticCannotBeEnabled) {
    // Covers the four combinations, so each module's state is seen to affect its own component
    // alone. With both complete, nothing is pending and only the enabling at the end is tested.
    for (const bool n32_passes : {false, true}) {
        for (const bool c17_kernels_run : {false, true}) {
            SCOPED_TRACE(n32_passes ? "N32 with its passes" : "N32 over an empty pass set");
            SCOPED_TRACE(c17_kernels_run ? "C17 with its kernel classes" : "C17 with a length-only kernel");
            const Ntt32PassSet empty{};
            // The optional lets the scope be entered on a condition and still last for the whole
            // round; it ends before `empty` does.
            std::optional<test::Ntt32PassScope> without;
            if (!n32_passes) without.emplace(empty);
            // The 192-point slot back on the length-only object.
            const C17Kernel* kept = nullptr;
            // The call returns the kernel it replaces, which is kept for putting back at the end
            // of the round.
            if (!c17_kernels_run) kept = c17_install_kernel(3, 6, &c17_kernels[8]);
            std::vector<std::string> pending;
            if (!n32_passes) pending.push_back("N32");
            if (!c17_kernels_run) pending.push_back("C17");

            StressSettings settings;
            // Clears the components that are on by default, so that the later count of 0 shows the
            // refused ones left nothing enabled.
            settings.disable_all();
            for (const std::string& tag : pending) {
                SCOPED_TRACE(tag);
                const std::string name = budget_component(settings, tag).name;
                auto failure = test::failure_of([&] { settings.enable_component(tag); });
                EXPECT_EQ(failure.type, "InvalidParametersException");
                EXPECT_EQ(failure.message, name + " is not available yet.");
                EXPECT_FALSE(budget_component(settings, tag).enabled);
                // The option takes the same path to the same exception, unlike an unknown tag,
                // which ends the program.
                auto option = test::failure_of([&] { budget_apply(settings, {tag}); });
                EXPECT_EQ(option.message, name + " is not available yet.");
            }
            EXPECT_EQ(settings.count_enabled(), 0u);

            auto report = settings.report_object();
            for (const auto& node : report->get_array("Tests").elements()) {
                const Object& entry = node->expect_object("");
                const std::string tag = entry.get_string("Value");
                const bool is_pending = std::find(pending.begin(), pending.end(), tag) != pending.end();
                const auto keys = test::keys_of(entry);
                // Checked both ways: every component is disabled at this point, but only the
                // pending ones may carry a status.
                EXPECT_EQ(std::find(keys.begin(), keys.end(), "DisplayStatus") != keys.end(), is_pending) << tag;
                if (is_pending) {
                    EXPECT_EQ(entry.get_string("DisplayStatus"), "Not Available");
                }
            }
            for (const char* tag : {"N32", "C17"}) {
                // Enabling a pending component would throw, so only those that have what they need
                // are tried.
                if (std::find(pending.begin(), pending.end(), tag) != pending.end()) continue;
                EXPECT_TRUE(settings.enable_component(tag)) << tag;
                EXPECT_TRUE(budget_component(settings, tag).enabled) << tag;
            }
            // The kernel table outlives the round and no scope object restores it. Left as it is,
            // the next round, which expects a working C17, would still find the length-only
            // object.
            if (kept != nullptr) c17_install_kernel(3, 6, kept);
        }
    }
}

TEST(StressBudget, UnknownTagEndsTheProgram) {
    // The program exits on an unknown tag, which would take the test process with it, so this runs
    // in a child. BKT comes first to show that a valid tag before it does not change the outcome.
    auto result = test::run_in_child([] {
        pause_on_exit = false;
        StressSettings settings;
        budget_apply(settings, {"BKT", "XYZ"});
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Invalid Parameter: XYZ"), std::string::npos) << result.output;
}

// The object read back gives the same settings, and the read is the one
// of a file: cores stored once, the budget spread, the limit kept.
TEST(StressBudget, ObjectRoundTrip) {
    // The cores come from the machine the test runs on. On a single core, low and high are the
    // same and the sets below hold one entry.
    const std::set<uint64_t>& machine = get_core_topology();
    const uint64_t low = *machine.begin();
    const uint64_t high = *machine.rbegin();
    StressSettings settings;
    settings.logical_cores = {low, high};
    settings.allocate_locally = false;
    settings.stop_on_error = false;
    settings.total_memory = 96 << 20;
    settings.seconds_per_test = 45;
    // Not 0, so that enabling can raise it: 45, 90, then 3 x 45 = 135 s as the three components
    // are added.
    settings.seconds_total = 1;
    settings.disable_all();
    ASSERT_TRUE(settings.enable_component("FFT"));
    ASSERT_TRUE(settings.enable_component("VST"));
    ASSERT_TRUE(settings.enable_component("BKT"));
    EXPECT_EQ(settings.seconds_total, 135u);

    auto written = settings.settings_object();
    // The object goes through its text form before it is read, so writing and parsing are covered
    // as well.
    StressSettings read = StressTest::configure(*test::through_text(*written));
    EXPECT_EQ(read.allocate_locally, false);
    EXPECT_EQ(read.stop_on_error, false);
    EXPECT_EQ(read.logical_cores, settings.logical_cores);
    EXPECT_EQ(read.total_memory, settings.total_memory);
    EXPECT_EQ(read.seconds_per_test, 45u);
    EXPECT_EQ(read.seconds_total, 135u);
    EXPECT_EQ(budget_enabled_tags(read), (std::vector<std::string>{"BKT", "FFT", "VST"}));
    // Pairing by index relies on both settings listing their components in the same order.
    for (size_t i = 0; i < read.components.size(); i++) {
        if (!read.components[i]->enabled) continue;
        EXPECT_EQ(read.components[i]->size, settings.components[i]->size) << read.components[i]->tag;
        EXPECT_EQ(read.components[i]->memory_per_thread, settings.components[i]->memory_per_thread);
    }
    EXPECT_TRUE(read.settings_object()->equals(*written));

    // A repeated core is stored once.
    const std::string cores = "[ " + std::to_string(high) + " " + std::to_string(high) + " " +
                              std::to_string(low) + " ]";
    const std::string text = "{ AllocateLocally : \"true\" TotalMemory : 1048576 SecondsPerTest : 10 "
                             "SecondsTotal : 0 StopOnError : \"true\" LogicalCores : " + cores +
                             " Tests : [ \"BKT\" ] }";
    // The list holds high twice and then low, so both the repeat and the descending order must
    // vanish in the set.
    EXPECT_EQ(StressTest::configure(*test::parse(text)).logical_cores, (std::set<uint64_t>{low, high}));
}

}  // namespace
}  // namespace kvp
