// A default "environment.cfg" whose bytes do not reach the disk is an error
// and leaves no half file behind, so the next run generates it again.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/object.h"
#include "core/exceptions.h"
#include "platform/files/file_calls.h"
#include "platform/topology/env_test_util.h"
#include "platform/topology/environment_file.h"
#include "support/console_capture.h"

namespace kvp {
namespace {

namespace fs = std::filesystem;

// The new file is created, but what it is written through is the full device.
struct CreatedOnFullDevice final : FileSystemCalls {
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        if (fd != -1 && (flags & O_CREAT) != 0 && std::string(path) == "environment.cfg") {
            const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
            ::dup2(full, fd);
            ::close(full);
        }
        return fd;
    }
};

TEST(EnvironmentWriteDeathTest, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    struct Case {
        const char* name;
        uint64_t cores;  // many: the text is more than the stream holds
        const char* message;
    };
    const Case cases[] = {
        {"flushed", 2, "Unable to flush file."},
        {"written", 4096, "Unable to write to file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::in_fresh_process(c.name, [&c] {
            test::FakeMachine machine("machine", c.cores);
            test::detect_machine();
            CreatedOnFullDevice full;
            FileSystemCalls* previous = set_file_calls(&full);
            test::ConsoleCapture console("", false);
            try {
                load_environment();
                ADD_FAILURE() << "loaded: " << console.output();
            } catch (const FileIO::FileException& e) {
                EXPECT_EQ(e.path, "environment.cfg");
                EXPECT_EQ(e.message, c.message);
                EXPECT_EQ(e.error_code, ENOSPC);
            }
            set_file_calls(previous);
            EXPECT_FALSE(fs::exists("environment.cfg"));
            EXPECT_NE(load_environment(), nullptr);
            EXPECT_EQ(test::file_bytes("environment.cfg").rfind(environment_file_header(), 0), 0u);
        });
    }
}

}  // namespace
}  // namespace kvp
