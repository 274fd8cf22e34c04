// A swap run whose far memory's "Error Detection" is off (`Checksums :
// "false"` in its settings file) checks nothing it reads back: it says so at
// its start and in its validation file, which still validates; with it on,
// the start says nothing and the file says "Enabled".
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "session/validation_checker.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"

namespace kvp::far_error_detection_test {
namespace {

namespace fs = std::filesystem;
namespace sr = kvp::test::swaprun;

const std::string kScreenLine = "Error Detection:      Disabled - far-memory errors go undetected\n";
const std::string kFileLabel = "\r\nFar Memory Error Detection:    ";

// The run's validation file: the one "Pi - <stamp>.txt" of the folder.
std::string validation_text(const std::string& folder) {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("Pi - 20") && name.ends_with(".txt")) return sr::read_file(entry.path().string());
    }
    return {};
}

TEST(FarErrorDetection, ARunWithoutItSaysSoOnTheScreenAndInItsValidationFile) {
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums ? "on" : "off");
        const std::string folder = checksums ? "on" : "off";
        sr::RunSettings run;
        run.checksums = checksums;
        sr::write_run_config(folder, run, true);
        ASSERT_EQ(sr::contains(sr::read_file(folder + "/" + sr::kConfigName), "Checksums : \"false\""), !checksums);

        const test::ChildResult result = sr::run_program_in(folder, sr::config_arguments());
        ASSERT_EQ(result.exit_code, 0) << sr::tail(result.output);
        // Said with the run's settings, before anything is computed.
        const size_t said = result.output.find(kScreenLine);
        EXPECT_EQ(said != std::string::npos, !checksums) << result.output;
        if (said != std::string::npos) {
            EXPECT_LT(result.output.find("Far Memory Config:"), said) << result.output;
            EXPECT_LT(said, result.output.find("Begin Computation:")) << result.output;
        }

        const std::string text = validation_text(folder);
        ASSERT_FALSE(text.empty()) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(text, "\r\nValidation Version:    1.3\r\n"));
        const std::string state = checksums ? "Enabled" : "Disabled - far-memory errors go undetected";
        // The last of the swap-mode lines, before the empty line.
        EXPECT_TRUE(sr::contains(text, "\r\nLogical Disk Bytes Written:    ")) << text;
        EXPECT_TRUE(sr::contains(text, kFileLabel + state + "\r\n\r\nConfiguration Dump:")) << text;
        test::ConsoleCapture quiet({}, false);
        EXPECT_TRUE(validate_benchmark_file(text, "1.3")) << quiet.output();
    }
}

}  // namespace
}  // namespace kvp::far_error_detection_test
