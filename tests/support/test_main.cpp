// Every test runs in a fresh temporary folder of its own (also when one
// process runs many, shuffled or repeated) with closed standard input and
// without pauses, so no test leaves files behind for another or waits for
// the keyboard.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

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

// A subfolder of the process's folder per test, removed after it; a
// death-test child finds its test's folder in the variable.
class FolderPerTest final : public testing::EmptyTestEventListener {
public:
    explicit FolderPerTest(std::string base) : base_(std::move(base)) {}

    void OnTestStart(const testing::TestInfo&) override {
        current_ = base_ + "/test-" + std::to_string(++count_);
        std::error_code error;
        std::filesystem::create_directory(current_, error);
        if (error || chdir(current_.c_str()) != 0) {
            std::perror("test working folder");
            std::exit(2);
        }
        setenv(kFolderVariable, current_.c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        if (chdir(base_.c_str()) != 0) std::perror("test working folder");
        setenv(kFolderVariable, base_.c_str(), 1);
        std::error_code error;
        std::filesystem::remove_all(current_, error);
    }

private:
    std::string base_;
    std::string current_;
    uint64_t count_ = 0;
};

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

    if (!death_child) testing::UnitTest::GetInstance()->listeners().Append(new FolderPerTest(folder));
    int result = RUN_ALL_TESTS();

    if (!death_child) {
        std::error_code error;
        if (chdir("/") == 0) std::filesystem::remove_all(folder, error);
    }
    return result;
}
