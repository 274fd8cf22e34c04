// "config" with a path that is no settings file to read: a FIFO, a device, a
// folder, a file far too large. The run ends at once with exit code 1 and a
// report naming the path, also with an input that stays open and no keyboard.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "shell/entry.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/hang_guard.h"

namespace {

namespace fs = std::filesystem;
using kvp::test::ChildResult;

const std::string kNotRegular = "Unable to open file.\n\nNot a regular file.";
const std::string kTooLarge = "File is too large.\n\nConfiguration files are limited to 64 MiB.";

using kvp::test::contains;

// The whole program in a child, colours off and the start-up warning pause
// skipped; with `open_input` its standard input is a pipe nobody writes to.
ChildResult run_program_in_child(std::vector<const char*> argv, bool open_input) {
    argv.insert(argv.begin(), "kalvenor");
    return kvp::test::run_in_child([&] {
        kvp::test::HangGuard guard;
        int never_written[2];
        if (open_input && (pipe(never_written) != 0 || dup2(never_written[0], STDIN_FILENO) == -1)) _exit(3);
        kvp::Console::color_enabled = false;
        kvp::pause_level = 0;
        kvp::pause_on_exit = true;
        kvp::skip_warnings = true;
        kvp::end_program(kvp::run_program(static_cast<int>(argv.size()), argv.data()));
    });
}

TEST(ConfigNonRegularRun, EndsWithOneAndNamesThePath) {
    ASSERT_EQ(mkfifo("fifo.cfg", 0600), 0);
    fs::create_directory("folder.cfg");
    std::ofstream("big.cfg") << "{ Action : \"BenchIO\" }";
    fs::resize_file("big.cfg", (uint64_t(64) << 20) + 1);
    struct Case {
        const char* path;
        const std::string& message;
    };
    const Case cases[] = {
        {"fifo.cfg", kNotRegular},
        // No '.' would mean "/dev/zero.cfg".
        {"/dev/./zero", kNotRegular},
        {"folder.cfg", kNotRegular},
        {"big.cfg", kTooLarge},
    };
    for (const Case& c : cases) {
        for (bool open_input : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (open_input ? " open input" : ""));
            ChildResult result = run_program_in_child({"pause:-2", "config", c.path}, open_input);
            EXPECT_EQ(result.term_signal, 0);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_TRUE(contains(result.output, "FileException")) << result.output;
            EXPECT_TRUE(contains(result.output, std::string("Path:   ") + c.path + "\n")) << result.output;
            EXPECT_TRUE(contains(result.output, c.message)) << result.output;
            EXPECT_FALSE(contains(result.output, "Press ENTER")) << result.output;
        }
    }
}

}  // namespace
