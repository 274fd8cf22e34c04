/*
 * Runs the program's start sequence in a forked child and checks that the core list is printed
 * once, in its place. The child swaps the "about" runner for an empty one, captures the console,
 * compares the text with a line built from the topology table, and reports through its exit code.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/files/file_test_util.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"
#include "core/command_line.h"
#include "shell/entry.h"
#include "shell/run_modes.h"
#include "support/console_capture.h"

namespace {

using kvp::test::count_of;

[[noreturn]] void start_and_check_cores() {
    kvp::test::ConsoleCapture console("", false);
    // A mode that does nothing, so the start sequence is all that prints.
    kvp::mode_runners().print_about = [] {};
    const char* argv[] = {"kalvenor", "colors:0", "pause:-2", "about"};
    kvp::CommandLine::ArgumentList args(4, argv);
    int code = kvp::run_start(args);
    // Called before the output is read, so anything this call printed would also count against the
    // single occurrences required below.
    kvp::get_core_topology();
    std::string output = console.output();

    std::string cores_line =
        "    Cores:  " + kvp::format_core_list(kvp::to_core_ranges(kvp::get_core_topology()), 0, 60);
    size_t parsing = output.find("Parsing Core -> Handle Mappings...\n" + cores_line);
    bool ok = code == 0 && !kvp::get_core_topology().empty() && parsing != std::string::npos &&
              count_of(output, "Parsing Core -> Handle Mappings...") == 1 && count_of(output, "    Cores:  ") == 1 &&
              parsing < output.find("Parsing NUMA -> Core Mappings...");
    if (!ok) std::fprintf(stderr, "start-up output:\n%s", output.c_str());
    std::fflush(stderr);
    // Leaves without returning to the test framework; 0 is the code the parent expects.
    _exit(ok ? 0 : 1);
}

// A fresh process, so the core table is built by the start sequence itself.
TEST(CoreTopologyStartDeathTest, StartUpPrintsThisMachinesCoresOnce) {
    EXPECT_EXIT(start_and_check_cores(), testing::ExitedWithCode(0), "");
}

}  // namespace
