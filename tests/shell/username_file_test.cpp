// The user a validation file names comes from "Username.txt" in the
// program's own folder (the executable's, as its link tells), never from
// the working folder, whichever way the run was started: the command line
// or the custom compute menu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/files/file_test_util.h"
#include "shell/entry.h"
#include "shell/program_child.h"

namespace kvp::username_file_test {
namespace {

namespace fs = std::filesystem;
using test::ChildResult;

// The "User:" value of the one validation file of e in the folder.
std::string validation_user(const std::string& folder) {
    const std::regex stamp_name(R"(e - \d{8}-\d{6}\.txt)");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().filename();
        if (std::regex_match(file, stamp_name)) names.push_back(file);
    }
    if (names.size() != 1) return "<" + std::to_string(names.size()) + " validation files>";
    const std::string text = test::read_whole_file(folder + "/" + names[0]);
    const std::string label = "\r\nUser:                  ";
    const size_t at = text.find(label);
    if (at == std::string::npos) return "<no user line>";
    const size_t begin = at + label.size();
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

struct Case {
    const char* how;
    std::vector<const char*> argv;
    const char* input;
    bool beside_program;  // a "Username.txt" in the program's folder too
    const char* user;
};

TEST(UsernameFile, IsReadFromTheProgramsFolderNotTheWorkingFolder) {
    fs::create_directories("app/bin");
    test::write_whole_file("app/bin/Username.txt", "# who runs it\nUsername: Ada\n");
    fs::create_symlink(fs::absolute("app/bin/kalvenor"), "exe-link");
    // 3: the compute menu; 1, 2: e; 3, 10000: the digits; 0: start.
    const char* menu = "3\n1\n2\n3\n10000\n0\n";
    const Case cases[] = {
        {"command line", {"priority:0", "custom", "e", "-dec:10000"}, "", true, "Ada"},
        {"compute menu", {"priority:0"}, menu, true, "Ada"},
        {"compute menu, none beside the program", {"priority:0"}, menu, false, "Username.txt not found."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string work = fs::absolute("work-" + std::to_string(n++)).string();
        fs::create_directories(work);
        test::write_whole_file(work + "/Username.txt", "Username: Not The User\n");
        if (!c.beside_program) fs::rename("app/bin/Username.txt", "app/bin/kept.txt");
        const ChildResult result = test::program_in_child(c.argv, c.input, [&] {
            get_executable_path("exe-link");
            executable_folder();
            if (chdir(work.c_str()) != 0) _exit(3);
        });
        if (!c.beside_program) fs::rename("app/bin/kept.txt", "app/bin/Username.txt");
        ASSERT_EQ(result.exit_code, 0) << result.output;
        EXPECT_EQ(validation_user(work), c.user);
    }
}

}  // namespace
}  // namespace kvp::username_file_test
