// Code 17's tuning entry: its smallest rows are measured on real products
// through the program's own kernels and drivers, and every line it writes
// loads back as a row of the module.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "transforms/c17/c17_module.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/ntt_transform.h"
#include "tuning/module_tuning_fixture.h"
#include "tuning/tuning.h"

namespace kvp::c17_tuning {
namespace {

using C17TuningTest = test::ModuleTuningTest<c17_module>;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A cap of 1 MiB holds each pair's smallest rows and ends the pair at its
// first row past it, and no benchmark time times every row once: every pair
// gets lines, all of them load back, and no product fails its check (a
// failing convolution is skipped after its attempts, which would show here
// as a skip of another reason than the length).
TEST_F(C17TuningTest, TheEntryMeasuresEveryPairsSmallestRowsAndWritesTheirLines) {
    ASSERT_TRUE(ntt_drivers_ready(c17_module));
    ASSERT_EQ(registered_ntt_drivers(c17_module), c17_module.drivers());
    test::ConsoleCapture capture("1M\n2\n0\n", false);
    tune_module_c17();
    const std::string out = capture.output();
    EXPECT_EQ(out.find("is not available yet."), std::string::npos) << out;
    EXPECT_NE(out.find("Bytes: "), std::string::npos) << out;
    // Rows too short for the kernel's levels are the module's only skips.
    EXPECT_EQ(test::occurrences(out, "Skipped"), test::occurrences(out, "Skipped: Transform length is too small.\n"))
        << out;
    EXPECT_EQ(test::occurrences(out, "Memory Limit Reached"), c17_module.enabled_modes.size()) << out;
    const size_t measured = test::occurrences(out, "| tds/inst = ");

    const std::string file = read_file("Modes.txt");
    EXPECT_EQ(test::occurrences(file, "\n"), measured) << file;
    TuningContext later(c17_module, 4096, 1, 0);
    later.load_results();
    ASSERT_EQ(later.results.size(), measured) << file;
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const TuningResult& r : later.results) {
        EXPECT_GT(r.seconds, 0.0) << format_tuning_line(r.params, r.seconds);
        pairs.emplace(r.params.p, r.params.m);
    }
    for (const ModePair& pair : c17_module.enabled_modes)
        EXPECT_EQ(pairs.count({pair.p, pair.m}), 1u) << pair.p << " " << pair.m << "\n" << file;
}

}  // namespace
}  // namespace kvp::c17_tuning
