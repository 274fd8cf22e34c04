/*
 * Runs RAID descriptors and the files they make against real folders, checking path files on disk,
 * usage counts, buffers, the handling of failed paths, renames, folder locks and console texts. A
 * case builds a Raid03 from lanes, each a RAID type with its folders, and reaches the descriptor
 * through its arrow operator. Failures come from FailingPaths rules, and prompts are answered from
 * the text given to ConsoleCapture. Where either must act on the descriptor's construction, it is
 * declared before the Raid03. Cases that end the program, or read what it prints to standard
 * output, run their body in a child process.
 */
#include <algorithm>
#include <cstdint>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "farmemory/far_memory_allocators.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid03_fixture.h"
#include "farmemory/raid_descriptor.h"
#include "farmemory/raid_file.h"
#include "platform/memory/memory_allocator.h"
#include "support/background_child.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/recording_allocator.h"

namespace raid_file_test {

using namespace kvp;
using test::FailingPaths;
using test::Raid03;
using test::Raid03Lane;
using test::failure_of;
using Bytes = test::RaidBytes;
using test::load_all;
constexpr auto pattern = test::raid_pattern;

constexpr auto raid0 = R03::RaidType::raid0;
constexpr auto raid3 = R03::RaidType::raid3;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The object files under a path (lock files aside).
size_t object_files(const std::string& path) {
    size_t n = 0;
    // The walk has to be recursive because path files sit one level down, in folders such as
    // a/kqs-00-0. With a start position of 0, rfind can match at the beginning of the name and
    // nowhere else, so this is a prefix test.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.path().filename().string().rfind("kqr_", 0) == 0) n++;
    return n;
}

TEST(RaidFile, TwoGroupsOfThreePathsMakeSixPathFilesThatGoWithTheFile) {
    Raid03 raid({{raid0, {"a", "b", "c"}}, {raid3, {"d", "e", "f"}}});
    const RaidGroupList& groups = raid->groups();
    // The factor of two stands for the two groups, so this row spans both. Two such rows and one
    // byte more spill into a third row, which is why three blocks are expected in each path file,
    // even for the single extra byte.
    const uint64_t row = groups.groups[0].row_bytes() * 2;
    const uint64_t size = 2 * row + 1;
    auto far = raid->create(size, "kqr_six.sf");
    // The folder name holds the group number and then the path's number within its group, so the
    // count of paths starts again at 0 for d.
    const std::vector<std::string> names = {"a/kqs-00-0", "b/kqs-00-1", "c/kqs-00-2",
                                            "d/kqs-01-0", "e/kqs-01-1", "f/kqs-01-2"};
    for (size_t i = 0; i < names.size(); i++) {
        const std::string path = names[i] + "/kqr_six.sf";
        // This must be an ASSERT, since file_size throws when the file is missing.
        ASSERT_TRUE(exists(path)) << path;
        // Three paths to a group, so i / 3 gives group 0 for indices 0 to 2 and group 1 for 3 to
        // 5. The block size is taken from the path's own group because the two RAID types need not
        // share one.
        EXPECT_EQ(std::filesystem::file_size(path), 3 * groups.groups[i / 3].block_bytes) << path;
    }
    // Usage counts the bytes asked for, not the whole blocks that the path files take up on disk.
    EXPECT_EQ(raid->bytes_in_use(), size);
    far.reset();
    for (const std::string& name : names) EXPECT_FALSE(exists(name + "/kqr_six.sf")) << name;
    EXPECT_EQ(raid->bytes_in_use(), 0u);
}

TEST(RaidFile, UsageFollowsTheLiveFilesAndThePeakStays) {
    Raid03 raid({{raid0, {"a"}}});
    auto first = raid->create(1000000);
    auto second = raid->create(2000000);
    // Both files were alive together, so the peak is 1000000 + 2000000 = 3000000. Dropping the
    // first lowers the current use to 2000000 and leaves the peak alone.
    first.reset();
    EXPECT_EQ(raid->bytes_in_use(), 2000000u);
    EXPECT_EQ(raid->bytes_peak(), 3000000u);
}

TEST(RaidFile, StatisticsRoundTripIntoANewDescriptor) {
    std::unique_ptr<Object> saved;
    {
        Raid03 raid({{raid3, {"a", "b"}}});
        auto far = raid->create(1 << 20);
        const Bytes data = pattern(5000, 1);
        far->store(data.data(), 17, data.size());
        Bytes got(300);
        // Three pieces of 100 bytes, 1000 apart, make the 300 bytes read that are expected below;
        // the gaps between them do not count. The contents are not compared, as the store began at
        // offset 17 and the first piece starts before it.
        far->gather(got.data(), 0, 100, 1000, 3);
        saved = raid->statistics();
        EXPECT_TRUE(saved->equals(*far_memory_stats_object(1 << 20, 300, 5000))) << saved->to_text();
    }
    // The saved object goes in as the last argument, and the new descriptor carries on from its
    // peak, read and written counts. Current use is not carried over: no file is alive yet, so it
    // starts at 0.
    Raid03 again({{raid3, {"a", "b"}}}, 1 << 20, 0, saved.get());
    EXPECT_EQ(again->bytes_peak(), uint64_t(1) << 20);
    EXPECT_EQ(again->bytes_read(), 300u);
    EXPECT_EQ(again->bytes_written(), 5000u);
    EXPECT_EQ(again->bytes_in_use(), 0u);

    // With bytes_written left out, the constructor must refuse the object instead of taking the
    // count as zero. The exception's message is the name of the missing key.
    auto partial = Object::create();
    partial->add_integer("bytes_peak", 1);
    partial->add_integer("bytes_read", 2);
    auto failure = failure_of([&] { Raid03 refused({{raid0, {"a"}}}, 1 << 20, 0, partial.get()); });
    EXPECT_EQ(failure.type, "KeyNotFoundException");
    EXPECT_EQ(failure.message, "bytes_written");
}

TEST(RaidFile, TheFrameworkMakesADescriptor) {
    LegacyR03Settings settings(test::raid03_parameters({{raid3, {"a", "b", "c"}}}));
    AllocationContext context;
    test::QuietScheduler quiet;
    auto allocator = settings.create_allocator(context, 0, nullptr, nullptr);
    // The framework hands back a general allocator. The pointer form of the cast yields null for
    // another type, which the ASSERT catches before the pointer is used.
    auto* descriptor = dynamic_cast<RaidDescriptor*>(allocator.get());
    ASSERT_NE(descriptor, nullptr);
    EXPECT_TRUE(descriptor->ready());
    auto far = descriptor->create(4096);
    const Bytes data = pattern(4096, 2);
    far->store(data.data(), 0, data.size());
    EXPECT_EQ(load_all(*far), data);
}

// The buffer figure the plans take from the settings is what a descriptor
// of them allocates: whole rows of its blocks, the least buffer a path
// takes, parity paths too.
TEST(RaidFile, TheSettingsBufferFigureIsWhatTheDescriptorAllocates) {
    struct Case {
        std::vector<test::Raid03Lane> lanes;
        uint64_t buffer;
    };
    const Case cases[] = {
        {{{raid3, {"a", "b", "c"}}, {raid0, {"d"}}}, 1000},
        {{{raid0, {"a", "b"}}, {raid0, {"c", "d", "e"}}, {raid0, {"f"}}}, 1 << 20},
        {{{raid3, {"a", "b", "c"}}}, 1300000},
        {{{raid0, {"a"}}, {raid0, {"b"}}}, 3 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffer);
        LegacyR03Settings settings(test::raid03_parameters(c.lanes, c.buffer));
        // The list is shared because the allocator that fills it is moved into the settings, while
        // the test still needs to read it afterwards.
        const auto taken = std::make_shared<test::AllocationList>();
        settings.parameters.buffer_allocator.reset(std::make_unique<test::RecordingAllocator>(taken));
        AllocationContext context;
        test::QuietScheduler quiet;
        auto allocator = settings.create_allocator(context, 0, nullptr, nullptr);
        // The reference form of the cast throws on a wrong type, so no null check is needed here.
        const auto& descriptor = dynamic_cast<const RaidDescriptor&>(*allocator);
        // Three figures have to agree: what the settings predict, what was really requested from
        // the allocator and what the descriptor reports. A change to the rounding in just one of
        // these places shows up here.
        EXPECT_EQ(taken->total_bytes(), settings.io_buffer_bytes());
        EXPECT_EQ(descriptor.total_buffer_bytes(), settings.io_buffer_bytes());
    }
}

TEST(RaidFile, ALaneOfAnotherTypeIsRefused) {
    R03::Parameters parameters = test::raid03_parameters({{raid0, {"a"}}});
    // The type is overwritten after the parameters are built from a valid lane, so the bad value
    // first meets the descriptor's own constructor.
    parameters.lanes[0].type = static_cast<R03::RaidType>(2);
    auto failure = failure_of([&] { RaidDescriptor descriptor(parameters, 0, nullptr, nullptr); });
    EXPECT_EQ(failure.type, "InvalidParametersException");
    EXPECT_EQ(failure.function, "RaidDescriptor()");
    EXPECT_EQ(failure.message, "Invalid raid type.");
}

TEST(RaidFile, AnUnusableDescriptorMakesNoFile) {
    test::ConsoleCapture capture("", false);
    // RAID 3 needs at least one data path and one parity path, so a group of one cannot work.
    // Construction still succeeds; the descriptor merely reports that it is not ready, and the
    // refusal comes when a file is asked for.
    Raid03 raid({{raid3, {"a"}}});
    EXPECT_FALSE(raid->ready());
    try {
        // The refusal is thrown as a plain C string, not as an exception object, so it has to be
        // caught as const char*. The same text is also printed to the console.
        raid->create(4096);
        ADD_FAILURE() << "a file was made on a RAID 3 group of one path";
    } catch (const char* text) {
        EXPECT_STREQ(text, "This raid file descriptor is not ready to use.");
    }
    EXPECT_NE(capture.output().find("This raid file descriptor is not ready to use."), std::string::npos);
    EXPECT_EQ(raid->bytes_in_use(), 0u);
}

// The group screens may not be there yet; either way the descriptor is not
// ready afterwards until its buffers are allocated again.
void run_screen(const std::function<void()>& screen) {
    // Only the exception for a screen that is not available is swallowed. Anything else passes
    // through and fails the calling test.
    try {
        screen();
    } catch (const NotAvailableException&) {
    }
}

TEST(RaidFile, AReconfiguredDescriptorWaitsForItsBuffers) {
    test::ConsoleCapture capture("", false);
    // Each round takes one way of changing the groups, on a fresh descriptor: 0 resets to the
    // default path, 1 opens the configuration screen.
    for (int which = 0; which < 2; which++) {
        Raid03 raid({{raid0, {"a"}}});
        ASSERT_TRUE(raid->ready());
        run_screen([&] {
            if (which == 0) raid->reset_default_path();
            else raid->configure(0);
        });
        EXPECT_FALSE(raid->ready());
        EXPECT_THROW(raid->create(4096), const char*);
        // The change may leave a configuration that cannot be used at all. Buffers would not make
        // such a descriptor ready, so the rest of the round applies only to a usable one.
        if (!raid->is_usable()) continue;
        MallocAllocator allocator;
        raid->allocate_buffers(allocator, nullptr);
        EXPECT_TRUE(raid->ready());
        EXPECT_NE(raid->create(4096), nullptr);
    }
}

TEST(RaidFile, TheGroupsDoNotChangeUnderLiveFiles) {
    Raid03 raid({{raid0, {"a"}}});
    auto far = raid->create(4096);
    // A live file depends on the paths it was made on, so both ways of changing them are refused.
    // The refusal must come before anything is altered, as the descriptor is still ready
    // afterwards.
    EXPECT_THROW(raid->reset_default_path(), InvalidParametersException);
    EXPECT_THROW(raid->configure(0), InvalidParametersException);
    EXPECT_TRUE(raid->ready());
}

// A buffer allocator that refuses from its n-th region on.
class RefusingAllocator final : public MemoryAllocator {
public:
    explicit RefusingAllocator(int from) : m_from(from) {}
    const char* name() const override { return "refusing"; }
    const char* label() const override { return "refusing"; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t bits, uint64_t bytes) override {
        // A refusal is an empty region, not a null pointer. The count is raised before the
        // comparison, so with m_from at 2 the first call is served and the second and all later
        // ones are refused.
        if (++m_calls >= m_from) return std::make_unique<MallocRegion>();
        return m_inner.allocate(context, bits, bytes);
    }
    // The clone gets the threshold but starts its own count at 0, so it serves its first regions
    // again.
    std::unique_ptr<MemoryAllocator> clone() const override { return std::make_unique<RefusingAllocator>(m_from); }

private:
    MallocAllocator m_inner;
    int m_from;
    int m_calls = 0;
};

TEST(RaidFile, ABufferAllocationFailingPartWayLeavesTheDescriptorNotReady) {
    Raid03 raid({{raid0, {"a", "b", "c"}}});
    auto far = raid->create(1 << 20);
    // The file above was made while all buffers were in place. The new size then makes the
    // descriptor allocate afresh, and the allocator below lets that fail after the first region.
    raid->set_buffer_size(2 << 20);
    RefusingAllocator refusing(2);
    auto failure = failure_of([&] { raid->allocate_buffers(refusing, nullptr); });
    EXPECT_EQ(failure.type, "MemoryAllocationFailedException");
    EXPECT_FALSE(raid->ready());
    EXPECT_THROW(raid->create(4096), const char*);
    // The live file refuses too: the buffers after the failing one are short.
    Bytes data(10, 1);
    EXPECT_THROW(far->store(data.data(), 0, data.size()), InvalidParametersException);
}

TEST(RaidFile, ARaid0GroupWithAFailedPathRefusesNewFiles) {
    test::ConsoleCapture capture("", false);
    FailingPaths calls;
    // A count of -1 does not run out, so the path check fails however often it is made. A positive
    // count is used up: 1 makes a single call fail and lets the next one through.
    calls.rule("b/pathcheck").fail_create = -1;
    Raid03 raid({{raid0, {"a", "b"}}});
    EXPECT_NE(capture.output().find("Unable to write to: b"), std::string::npos) << capture.output();
    ASSERT_EQ(raid->groups().groups[0].failed_paths, 1);
    // Counted before the attempt, so that a file left behind on the healthy path a by the refused
    // create would be noticed.
    const size_t before = object_files("a");
    try {
        raid->create(4096);
        ADD_FAILURE() << "a file was made on a failed RAID 0 group";
    } catch (const R03::Raid03Exception& e) {
        EXPECT_EQ(e.message, "This raid group has already failed.");
        EXPECT_EQ(e.error_code, -1);
    }
    EXPECT_EQ(object_files("a"), before);
    EXPECT_EQ(raid->bytes_in_use(), 0u);
}

TEST(RaidFile, ARaid3GroupSurvivesOneFailedPathNotTwo) {
    test::ConsoleCapture capture("", false);
    FailingPaths calls;
    calls.rule("b/pathcheck").fail_create = -1;
    {
        // The scope ends this descriptor before another is built on the same folders further down.
        Raid03 raid({{raid3, {"a", "b", "c"}}});
        auto far = raid->create(8192, "kqr_one.sf");
        EXPECT_TRUE(exists("a/kqs-00-0/kqr_one.sf"));
        EXPECT_FALSE(exists("b/kqs-00-1/kqr_one.sf"));
        EXPECT_TRUE(exists("c/kqs-00-2/kqr_one.sf"));
        const Bytes data = pattern(8192, 3);
        far->store(data.data(), 0, data.size());
        // Path b holds no file, so its share of the data has to be rebuilt from the other two
        // paths on each load.
        EXPECT_EQ(load_all(*far), data);
    }
    // The rule for b is still in force, so the next descriptor finds two failed paths out of
    // three. A single parity path can make up for only one.
    calls.rule("c/pathcheck").fail_create = -1;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    try {
        raid->create(8192);
        ADD_FAILURE() << "a file was made on a RAID 3 group with two failed paths";
    } catch (const R03::Raid03Exception& e) {
        EXPECT_EQ(e.error_code, -1);
    }
}

TEST(RaidFile, APathFileThatCannotBeMadeCanBeFlagged) {
    // The one line of input answers the prompt that follows the failure; 1 flags the path as
    // failed and lets the create go on without it.
    test::ConsoleCapture capture("1\n", false);
    FailingPaths calls;
    // The rule stops at the start of the file name because the name is generated and not known in
    // advance. Unlike the path check rules, it strikes after construction, when the path still
    // counts as healthy.
    calls.rule("c/kqs-00-2/kqr_").fail_create = 1;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    auto first = raid->create(8192);
    // The text is taken here so that the later search for a prompt concerns the second create
    // alone.
    const std::string out = capture.take();
    EXPECT_NE(out.find("A Raid-File operation has failed."), std::string::npos) << out;
    EXPECT_NE(out.find("Path: c/kqs-00-2/" + first->name()), std::string::npos) << out;
    EXPECT_NE(out.find("Access Denied"), std::string::npos) << out;
    const RaidGroup& group = raid->groups().groups[0];
    EXPECT_EQ(group.paths[2].status, -1);
    EXPECT_EQ(group.failed_paths, 1);
    // The path is already flagged, so the second file skips it: no prompt appears, no file is made
    // on c, and the data still reads back in full.
    auto second = raid->create(8192);
    EXPECT_EQ(capture.output().find("option"), std::string::npos) << capture.output();
    EXPECT_FALSE(exists("c/kqs-00-2/" + second->name()));
    const Bytes data = pattern(8192, 4);
    second->store(data.data(), 0, data.size());
    EXPECT_EQ(load_all(*second), data);
}

TEST(RaidFile, AKeptFileStaysAndOpensReadOnly) {
    Raid03 raid({{raid0, {"a", "b"}}});
    const Bytes data = pattern(300000, 5);
    {
        auto far = raid->create(data.size(), "kqr_kept.sf");
        far->store(data.data(), 0, data.size());
        // Without this mark the path files would be removed together with the file object at the
        // end of the scope.
        far->mark_kept(true);
    }
    ASSERT_TRUE(exists("a/kqs-00-0/kqr_kept.sf"));
    {
        // The mark belongs to the file object, not to the files on disk. The reopened file is not
        // marked, so closing it removes the path files, as the checks below expect.
        auto far = raid->open(data.size(), "kqr_kept.sf");
        EXPECT_EQ(load_all(*far), data);
    }
    EXPECT_FALSE(exists("a/kqs-00-0/kqr_kept.sf"));
    EXPECT_FALSE(exists("b/kqs-00-1/kqr_kept.sf"));
}

TEST(RaidFile, RenameMovesEveryPathFile) {
    Raid03 raid({{raid0, {"a"}}, {raid3, {"b", "c"}}});
    const Bytes data = pattern(700000, 6);
    auto far = raid->create(data.size(), "kqr_old.sf");
    far->store(data.data(), 0, data.size());
    far->rename("kqr_new.sf", false);
    EXPECT_EQ(far->name(), "kqr_new.sf");
    // The loop variable is declared as a string because the list holds plain character pointers,
    // which could not be joined with + to the file names.
    for (const std::string folder : {"a/kqs-00-0", "b/kqs-01-0", "c/kqs-01-1"}) {
        EXPECT_FALSE(exists(folder + "/kqr_old.sf")) << folder;
        EXPECT_TRUE(exists(folder + "/kqr_new.sf")) << folder;
    }
    EXPECT_EQ(load_all(*far), data);
}

TEST(RaidFile, APathWhoseRenameFailsCanBeFlagged) {
    test::ConsoleCapture capture("1\n", false);
    FailingPaths calls;
    Raid03 raid({{raid3, {"a", "b", "c"}}});
    const Bytes data = pattern(600000, 8);
    auto far = raid->create(data.size(), "kqr_old.sf");
    far->store(data.data(), 0, data.size());
    // The rule matches the old name, which is what the path file is called when the rename is
    // tried, while the console message names the new one.
    calls.rule("b/kqs-00-1/kqr_old").fail_rename = 1;
    far->rename("kqr_new.sf", false);
    EXPECT_NE(capture.output().find("Path: b/kqs-00-1/kqr_new.sf"), std::string::npos) << capture.output();
    // Answer 1 gives up path b and keeps the file. The other two paths have moved to the new name,
    // and b's share comes from parity when the data is loaded.
    EXPECT_EQ(raid->groups().groups[0].paths[1].status, -1);
    EXPECT_TRUE(exists("a/kqs-00-0/kqr_new.sf"));
    EXPECT_TRUE(exists("c/kqs-00-2/kqr_new.sf"));
    EXPECT_EQ(load_all(*far), data);
}

TEST(RaidFile, ARenameReattemptedAfterAFailureKeepsThePathsData) {
    // Answer 0 tries the operation again. As the rule fails only one call, the second attempt
    // succeeds and the path keeps its healthy status of 0.
    test::ConsoleCapture capture("0\n", false);
    FailingPaths calls;
    // RAID 0 has no parity to fall back on, so the load below is right only if b's own file kept
    // its contents through the failed attempt.
    Raid03 raid({{raid0, {"a", "b"}}});
    const Bytes data = pattern(600000, 9);
    auto far = raid->create(data.size(), "kqr_old.sf");
    far->store(data.data(), 0, data.size());
    calls.rule("b/kqs-00-1/kqr_old").fail_rename = 1;
    far->rename("kqr_new.sf", false);
    EXPECT_NE(capture.output().find("A Raid-File operation has failed."), std::string::npos) << capture.output();
    EXPECT_EQ(raid->groups().groups[0].paths[1].status, 0);
    EXPECT_FALSE(exists("b/kqs-00-1/kqr_old.sf"));
    EXPECT_TRUE(exists("b/kqs-00-1/kqr_new.sf"));
    EXPECT_EQ(load_all(*far), data);
    // Opened for writing again.
    const Bytes more = pattern(1000, 10);
    far->store(more.data(), 300000, more.size());
    Bytes expected = data;
    std::copy(more.begin(), more.end(), expected.begin() + 300000);
    EXPECT_EQ(load_all(*far), expected);
}

// A rename call that raises what no file operation raises.
class ThrowingRename final : public FileSystemCalls {
public:
    // The constructor installs this object for all file calls and remembers the one it replaces,
    // which the destructor puts back. It must therefore be destroyed before the previous object
    // is.
    ThrowingRename() : m_previous(set_file_calls(this)) {}
    ~ThrowingRename() override { set_file_calls(m_previous); }
    int rename(const char*, const char*) override { throw InvalidParametersException("rename", "Unexpected."); }

private:
    FileSystemCalls* m_previous;
};

TEST(RaidFile, AnyOtherRenameFailureEndsTheProgram) {
    // The rename is expected to end the process, which would take the whole test program with it.
    // Colour is switched off so that no control codes break up the text searched for below.
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        Raid03 raid({{raid0, {"a"}}});
        auto far = raid->create(4096, "kqr_old.sf");
        // Installed only after the file exists, so the rename is the one step affected. An
        // exception that is not a file error cannot be answered at a prompt, so the program ends
        // with code 1.
        ThrowingRename calls;
        far->rename("kqr_new.sf", false);
    });
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_NE(child.output.find("File renaming exceptions are unrecoverable because the swap file\n"
                                "cannot be reliably returned to a consistent state."),
              std::string::npos)
        << child.output;
}

TEST(RaidFile, PathFoldersAreLockedWhileTheDescriptorLives) {
    test::BackgroundChild first([] {
        Raid03 raid({{raid3, {"a", "b"}}});
        // Written only once the descriptor is built, so whoever sees this file knows that the
        // folders are already locked.
        std::ofstream("ready").put('1');
        // A handled signal makes pause return, so it is called in a loop to keep the descriptor
        // alive until the process is killed.
        for (;;) ::pause();
    });
    while (!exists("ready") && first.running()) std::this_thread::yield();
    ASSERT_TRUE(first.running());
    try {
        // Sharing the single folder a is enough for a refusal, even though the type and the other
        // path differ.
        Raid03 second({{raid0, {"a", "c"}}});
        ADD_FAILURE() << "two runs on one folder";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.message, "a/kqs-00-0 is in use by another computation.");
    }
    // SIGKILL cannot be caught, so the child's destructors do not run. The wait makes sure the
    // process is gone before the third descriptor tries the same folders, which shows that a
    // killed run leaves no lasting lock.
    first.signal(SIGKILL);
    first.wait();
    Raid03 third({{raid3, {"a", "b"}}});
    EXPECT_TRUE(third->ready());
}

TEST(RaidFile, TheUsageWarningComesOnceAboveTheLimit) {
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        // The last argument is the usage limit, set equal to the size of the first file. Reaching
        // the limit exactly is still allowed; the one-byte file after the marker takes usage over
        // it, and a further byte must not repeat the warning.
        Raid03 raid({{raid0, {"a"}}}, 1 << 20, 1 << 20);
        auto a = raid->create(1 << 20);
        std::printf("-- at the limit\n");
        // Flushed at once so that the marker keeps its place in the output relative to what the
        // descriptor prints later.
        std::fflush(stdout);
        auto b = raid->create(1);
        auto c = raid->create(1);
    });
    EXPECT_EQ(child.exit_code, 0);
    const size_t mark = child.output.find("-- at the limit");
    ASSERT_NE(mark, std::string::npos);
    // The first and the last occurrence must be at the same position, which leaves no room for a
    // second warning.
    EXPECT_EQ(child.output.find("Swap usage has exceeded the estimated limit."), child.output.rfind("Swap usage"));
    EXPECT_GT(child.output.find("Swap usage has exceeded the estimated limit."), mark) << child.output;
}

TEST(RaidFile, ADescriptorDestroyedWithLiveFilesListsThem) {
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = false;
        // Held by pointer so that the descriptor can be destroyed at a chosen moment while the
        // file is still alive. The vector type is spelled out because make_unique cannot deduce a
        // braced list.
        auto raid = std::make_unique<Raid03>(std::vector<Raid03Lane>{{raid0, {"a"}}});
        // Left alive on purpose: what the warning is for.
        (void)(*raid)->create(2048, std::string("kqr_left.sf")).release();
        raid.reset();
    });
    // Live files at destruction bring a warning and a list, not a failure, so the child still ends
    // normally.
    EXPECT_EQ(child.exit_code, 0);
    EXPECT_NE(child.output.find("Attempting to destroy a SwapDescriptor with active allocations.\n"
                                "List of Active Allocations:\n"),
              std::string::npos)
        << child.output;
    EXPECT_NE(child.output.find("kqr_left.sf"), std::string::npos) << child.output;
}

}  // namespace raid_file_test

namespace raid_file_test {

// The descriptor's one-line summary names the shape of its groups, and an
// unusable configuration as such.
TEST(RaidDescriptorSummary, NamesTheShapeOfItsGroups) {
    struct Case {
        const char* what;
        std::vector<Raid03Lane> lanes;
        const char* line;
    };
    // A single path is named by its folder. RAID 0 is reported only when each group has one path;
    // one RAID 0 group of three counts as custom, as does a mix of types. Paths are totalled over
    // the groups, so the mixed case gives 1 + 2 = 3.
    const Case cases[] = {
        {"one path", {{raid0, {"a"}}}, "One path at:  a\n"},
        {"raid3", {{raid3, {"a", "b", "c"}}}, "RAID 3 with 3 paths\n"},
        {"single-path raid0 groups", {{raid0, {"a"}}, {raid0, {"b"}}}, "RAID 0 with 2 paths\n"},
        {"one raid0 group of three", {{raid0, {"a", "b", "c"}}}, "Custom Configuration with 3 paths\n"},
        {"mixed", {{raid0, {"a"}}, {raid3, {"b", "c"}}}, "Custom Configuration with 3 paths\n"},
        {"a raid3 group of one path", {{raid3, {"a"}}}, "Invalid Configuration.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raid03 raid(c.lanes);
        // Capturing starts after construction, because the comparison below is exact and anything
        // printed while the descriptor is built would upset it.
        test::ConsoleCapture capture("", false);
        raid->print_summary();
        EXPECT_EQ(capture.output(), c.line);
    }
}

}  // namespace raid_file_test
