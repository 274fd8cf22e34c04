// Every test process runs in a fresh temporary folder with closed standard
// input and without pauses, so no test leaves files behind or waits for the
// keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/options.h"
#include "startup_step.h"

namespace {

constexpr const char* kFolderVariable = "KALVENOR_TEST_FOLDER";

bool is_death_test_child(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A death-test child is this program started again: it works in its
    // parent's folder, which the parent removes.
    bool death_child = is_death_test_child(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    std::string folder;
    const char* inherited = std::getenv(kFolderVariable);
    if (death_child && inherited != nullptr && chdir(inherited) == 0) {
        folder = inherited;
    } else {
        death_child = false;
        const char* base = std::getenv("TMPDIR");
        if (base == nullptr || *base == '\0') base = "/tmp";
        std::string pattern = std::string(base) + "/kalvenor-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
            std::perror("test working folder");
            return 2;
        }
        folder = std::filesystem::current_path().string();
        setenv(kFolderVariable, folder.c_str(), 1);
    }

    kvp::pause_level = -2;
    kvp::pause_on_exit = false;
    kvp::thread_priority_level = 0;

    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        close(null_fd);
    }
    clearerr(stdin);

    kvp::test::run_startup_step();

    int result = RUN_ALL_TESTS();

    if (!death_child) {
        std::error_code error;
        if (chdir("/") == 0) std::filesystem::remove_all(folder, error);
    }
    return result;
}
