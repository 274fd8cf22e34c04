// "config <file>" of a swap computation whose file holds a number that would
// wrap or that no lane can run: the program ends with exit code 1 and the
// key's range before it plans, allocates or creates anything; the swap
// folder stays empty.
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
using kvp::test::contains;

struct WrappedCase {
    const char* key;
    const char* value;
    const char* message;
};

TEST(SettingRangesRun, AWrappingNumberEndsTheRunBeforeAnySwapFile) {
    const std::string width = "InterleaveWidth must be between 4,096 and 268,435,456.";
    const WrappedCase cases[] = {
        {"InterleaveWidth", "-1", width.c_str()},
        {"InterleaveWidth", "-262144", width.c_str()},
        {"InterleaveWidth", "4294967296", width.c_str()},
        {"BufferPerLane", "-1", "BufferPerLane must be between 32,768 and 70,368,744,177,664."},
        {"BytesPerSeek", "-1", "BytesPerSeek must be between 4,096 and 9,223,372,036,854,775,807."},
        {"Memory", "-1", "Memory must be between 0 and 8,070,450,532,247,928,825."},
        {"MaxSequentialDispatch", "-1", "MaxSequentialDispatch must be between 4 and 65,536."},
        {"WorkerThreadPriority", "-1", "WorkerThreadPriority must be between 0 and 3."},
        {"WorkerThreads", "-1", "WorkerThreads must be between 0 and 65,536."},
    };
    sr::RunSettings run;
    run.digits = 1000;
    for (const WrappedCase& c : cases) {
        const std::string folder = std::string("run-") + c.key + c.value;
        SCOPED_TRACE(folder);
        sr::write_run_config(folder, run, true);
        const std::string path = folder + "/" + sr::kConfigName;
        const std::string text = sr::read_file(path);
        // The key's first entry: the first lane's, for the lane settings.
        const std::regex entry(std::string("\\b") + c.key + " : -?[0-9]+");
        ASSERT_TRUE(std::regex_search(text, entry)) << text;
        sr::write_file(path, std::regex_replace(text, entry, std::string(c.key) + " : " + c.value,
                                                std::regex_constants::format_first_only));

        const kvp::test::ChildResult result = sr::run_program_in(folder, sr::config_arguments());
        EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
        EXPECT_TRUE(contains(result.output, "InvalidParametersException")) << sr::tail(result.output);
        EXPECT_TRUE(contains(result.output, c.message)) << sr::tail(result.output);
        EXPECT_FALSE(contains(result.output, "Computation Mode:")) << sr::tail(result.output);
        EXPECT_EQ(sr::names(sr::snapshot(folder)), std::vector<std::string>{sr::kConfigName});
        for (const std::string& lane : sr::lane_folders(folder)) EXPECT_FALSE(std::filesystem::exists(lane)) << lane;
    }
}

}  // namespace
