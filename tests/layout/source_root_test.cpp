// The checkout's root holds what the project wrote, never what a run of the
// program leaves in its working folder: validation and digit files,
// compressed sets, checkpoints and their swap folders. A run started there
// by hand is caught here before its files are committed.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "folder_order.h"

namespace layout {
namespace {

// What the program names the files it writes in its working folder.
bool run_file(const std::string& name) {
    static const std::regex patterns[] = {
        std::regex(R"(.+ - \d{8}-\d{6}( \(\d+\))?\.txt)"),  // a validation file
        std::regex(R"(.+ - (Dec|Hex) - .+\.(txt|kqd))"),    // a digit file
        std::regex(R"(.+\.kqd)"),
        std::regex(R"(Kalvenor Checkpoint File.*)"),
        std::regex(R"(kqs-.*)"),
        std::regex(R"(.+\.unfinished-\d+-\d+)"),
    };
    for (const std::regex& pattern : patterns) {
        if (std::regex_match(name, pattern)) return true;
    }
    return false;
}

TEST(SourceRoot, TheNamesOfRunFilesAreTold) {
    for (const char* name : {"e - 20261231-184819.txt", "e - 20261231-184819 (2).txt", "Pi - Dec - Chudnovsky.txt",
                             "Pi - Hex - Chudnovsky - 0.kqd", "Kalvenor Checkpoint File.txt", "kqs-0",
                             "Pi - Dec - Chudnovsky.txt.unfinished-42-0"}) {
        EXPECT_TRUE(run_file(name)) << name;
    }
    for (const char* name : {"README.md", "CMakeLists.txt", ".gitignore", "Custom Formulas", "scripts"}) {
        EXPECT_FALSE(run_file(name)) << name;
    }
}

TEST(SourceRoot, HoldsNoFileARunWrites) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(source_dir)) {
        const std::string name = entry.path().filename().string();
        if (run_file(name)) found.push_back(name);
    }
    EXPECT_TRUE(found.empty()) << "the checkout's root holds files a run wrote, first " << found.front()
                               << ": run the program in a folder of its own";
}

}  // namespace
}  // namespace layout
