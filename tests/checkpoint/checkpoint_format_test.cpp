// A checkpoint without the format item (the release before wrote none) is of
// the format its objects' side files begin with, looked for in the swap
// folders its settings name: on disk-raid0 lanes and on a legacy RAID 3
// group's paths, this build's record resumes and carries the item from its
// next checkpoint on; the first format's is named as format 1; another, a
// mix, or files without a known record are named; a side file that does not
// read leaves the format untold. Every refusal may be resumed elsewhere,
// calls nothing damaged and changes no file.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/named_objects.h"
#include "checkpoint/toy_far_number.h"
#include "config/object.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/raid03_fixture.h"
#include "farmemory/raid0_fixture.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/memory/memory_allocator.h"
#include "support/child_process.h"
#include "support/console_capture.h"

namespace checkpoint_format_test {
namespace {

using namespace kvp;
using kvp::test::run_toy;
using kvp::test::toy_version;
using kvp::test::ToyOptions;
using kvp::test::ToyStopped;

using CheckpointFormat = test::CheckpointFolderTest;

namespace fs = std::filesystem;

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

enum class Far { disk_raid0, legacy_raid3, disk_raid0_unchecked };

const char* far_name(Far far) {
    switch (far) {
        case Far::disk_raid0: return "disk-raid0";
        case Far::legacy_raid3: return "legacy RAID 3";
        case Far::disk_raid0_unchecked: return "disk-raid0 without checksums";
    }
    return "?";
}

void PrintTo(Far far, std::ostream* out) { *out << far_name(far); }

// Two lanes under "swap", or one RAID 3 group over three paths under it.
std::unique_ptr<FarMemoryFramework> far_memory(Far far) {
    if (far == Far::legacy_raid3) {
        return std::make_unique<LegacyR03Settings>(
            test::raid03_parameters({{R03::RaidType::raid3, {"swap/p0", "swap/p1", "swap/p2"}}}));
    }
    test::Raid0Shape shape;
    shape.lanes = 2;
    shape.checksums = far != Far::disk_raid0_unchecked;
    fs::create_directories(shape.path);
    return std::make_unique<DiskRaid0Settings>(test::raid0_parameters(shape));
}

// The settings item as a session writes it: the far memory under
// "FarMemoryConfig", which names the swap folders.
std::string settings_item(const FarMemoryFramework& far) {
    auto node = Object::create();
    node->add_string("Framework", far.name());
    node->merge(*far.to_config());
    auto root = Object::create();
    root->add_node("FarMemoryConfig", std::move(node));
    return root->to_text(0);
}

// The toy run on the far memory, stopped after its second commit: objects A
// and B in their files. Then the checkpoint as the release before wrote it:
// no format item, hashed as it is.
void write_unnumbered_checkpoint(const FarMemoryFramework& far) {
    test::ConsoleCapture quiet;
    test::QuietScheduler scheduler;
    AllocationContext context;
    const std::unique_ptr<FileAllocator> allocator = far.create_allocator(context, 0, nullptr, nullptr);
    KeyValueManager manager(toy_version, "");
    manager.set_item(checkpoint_key_session_config, settings_item(far));
    ToyOptions options;
    options.stop_after_commit = 2;
    EXPECT_THROW(run_toy<uint64_t>(manager, *allocator, options), ToyStopped);

    Checkpoint written;
    written.load_file(checkpoint_file_name);
    ASSERT_EQ(written.items.count(checkpoint_key_format), 1u);
    written.items.erase(checkpoint_key_format);
    test::rewrite_checkpoint(written, toy_version);
}

// Every file under the swap folders with its bytes.
std::map<std::string, std::string> swap_files() {
    std::map<std::string, std::string> files;
    for (const std::string& path : test::files_under("swap")) files["swap/" + path] = read_whole("swap/" + path);
    return files;
}

std::vector<std::string> side_files() {
    std::vector<std::string> sides;
    for (const auto& [path, bytes] : swap_files()) {
        if (path.size() > 10 && path.compare(path.size() - 10, 10, ".checksums") == 0) sides.push_back(path);
    }
    return sides;
}

void begin_with(const std::string& path, const std::string& magic) {
    std::string bytes = read_whole(path);
    bytes.replace(0, magic.size(), magic);
    write_whole(path, bytes);
}

// Refuses to open the one path for reading, as a folder or a file the
// process may not read does.
class DeniedOpen final : public FileSystemCalls {
public:
    explicit DeniedOpen(std::string path) : m_path(std::move(path)), m_previous(set_file_calls(this)) {}
    ~DeniedOpen() override { set_file_calls(m_previous); }
    int open(const char* path, int flags, unsigned mode) override {
        if (m_path == path && (flags & O_ACCMODE) == O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return FileSystemCalls::open(path, flags, mode);
    }

private:
    std::string m_path;
    FileSystemCalls* m_previous;
};

const std::string kMismatch = "Cannot resume computation. The version does not match.\n\n";
const std::string kFirstFormat =
    kMismatch +
    "The checkpoint file is whole, but it and its objects' files were written by an earlier build of this version, "
    "in checkpoint format 1 (side files that begin \"KQSUMREC\"); this build reads format 2 only.\nNothing was "
    "opened or changed: the build that wrote them can resume them.";
const std::string kNotAll =
    kMismatch +
    "The checkpoint file is whole, but it carries no format item, and its objects' side files are not all of "
    "checkpoint format 2: ";
const std::string kNotAllEnd =
    "; this build reads format 2 only.\nNothing was opened or changed: a build that reads them may resume them.";
const std::string kUntold =
    "Cannot resume computation now: the format of its objects' files cannot be told.\n\nThe checkpoint file is "
    "whole, but it carries no format item, and a side file of its objects cannot be read:\n    ";
const std::string kUntoldEnd = "\nNothing was opened or changed: a start that can read it may resume them.";

class UnnumberedCheckpoint : public CheckpointFormat, public ::testing::WithParamInterface<Far> {};

TEST_P(UnnumberedCheckpoint, IsOfTheFormatItsObjectsSideFilesBeginWith) {
    const Far far = GetParam();
    const std::unique_ptr<FarMemoryFramework> settings = far_memory(far);
    write_unnumbered_checkpoint(*settings);
    const std::string checkpoint = read_whole(checkpoint_file_name);
    const std::vector<std::string> sides = side_files();
    ASSERT_EQ(sides.empty(), far == Far::disk_raid0_unchecked);
    // A and B in every lane or path.
    if (!sides.empty()) {
        ASSERT_EQ(sides.size(), 2 * settings->swap_folders().size());
    }

    struct Case {
        const char* what;
        std::function<void()> change;  // of the side files; restored after
        std::string problem;           // empty: resumes
        std::string untold;            // a side file that does not open
    };
    std::vector<Case> cases = {{"as the release before left them", [] {}, "", ""}};
    if (!sides.empty()) {
        // In the last lane or path folder: every folder is looked in.
        const std::string& one = sides.back();
        cases.push_back({"every side file of the first format",
                         [&] {
                             for (const std::string& side : sides) begin_with(side, "KQSUMREC");
                         },
                         kFirstFormat, ""});
        cases.push_back({"one of the first format among this one's", [&] { begin_with(one, "KQSUMREC"); },
                         kNotAll + one + " begins \"KQSUMREC\" (format 1)" + kNotAllEnd, ""});
        cases.push_back({"one of a later format", [&] { begin_with(one, "KQSUMRC3"); },
                         kNotAll + one + " begins \"KQSUMRC3\" (format 3)" + kNotAllEnd, ""});
        cases.push_back({"none with a record this build knows",
                         [&] {
                             for (const std::string& side : sides) begin_with(side, std::string(8, '\x80'));
                         },
                         kNotAll + sides.front() + " begins with no record this build knows" + kNotAllEnd, ""});
        // A record without magic among this format's is a damaged one of
        // it: the object's own check names it.
        cases.push_back({"one record without its magic", [&] { begin_with(one, std::string(8, '\0')); }, "", ""});
        // Nothing of another format is left to be read as this one's.
        cases.push_back({"every side file gone",
                         [&] {
                             for (const std::string& side : sides) fs::remove(side);
                         },
                         "", ""});
        cases.push_back({"a side file that does not open", [] {},
                         kUntold + one + ": Unable to open file. (permission is denied)" + kUntoldEnd, one});
    }

    const auto before = swap_files();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(far_name(far)) + ": " + c.what);
        c.change();
        const auto changed = swap_files();
        ResumeProblem problem;
        {
            std::unique_ptr<DeniedOpen> denied;
            if (!c.untold.empty()) denied = std::make_unique<DeniedOpen>(c.untold);
            problem = KeyValueManager::file_problem(toy_version);
        }
        EXPECT_EQ(problem.text, c.problem);
        EXPECT_EQ(problem.may_resume, !c.problem.empty());
        EXPECT_EQ(problem.text.find("damaged"), std::string::npos);
        EXPECT_EQ(problem.text.find("corrupted"), std::string::npos);
        EXPECT_TRUE(swap_files() == changed);
        EXPECT_EQ(read_whole(checkpoint_file_name), checkpoint);
        // Resumed anyway, it stops with the same words before it opens an
        // object.
        if (!c.problem.empty() && c.untold.empty()) {
            const test::ChildResult result =
                test::run_in_child([] { KeyValueManager resumed(KeyValueManager::Resume{}, toy_version); });
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_NE(result.output.find(c.problem), std::string::npos) << result.output;
            EXPECT_TRUE(swap_files() == changed);
        }
        for (const auto& [path, bytes] : before) write_whole(path, bytes);
        ASSERT_TRUE(swap_files() == before);
    }

    // As the release before left it, it resumes to the toy's words, and its
    // next checkpoint carries the format item.
    ASSERT_EQ(KeyValueManager::file_problem(toy_version).text, "");
    {
        test::ConsoleCapture quiet;
        test::QuietScheduler scheduler;
        AllocationContext context;
        const std::unique_ptr<FileAllocator> allocator = settings->create_allocator(context, 0, nullptr, nullptr);
        KeyValueManager resumed(KeyValueManager::Resume{}, toy_version);
        ToyOptions options;
        options.stop_after_commit = 3;
        EXPECT_THROW(run_toy<uint64_t>(resumed, *allocator, options), ToyStopped);
    }
    EXPECT_NE(read_whole(checkpoint_file_name).find("//  -6\r\nFormat:\t2\r\n"), std::string::npos);
    ASSERT_EQ(KeyValueManager::file_problem(toy_version).text, "");
    test::ConsoleCapture quiet;
    test::QuietScheduler scheduler;
    AllocationContext context;
    const std::unique_ptr<FileAllocator> allocator = settings->create_allocator(context, 0, nullptr, nullptr);
    KeyValueManager again(KeyValueManager::Resume{}, toy_version);
    EXPECT_EQ(run_toy<uint64_t>(again, *allocator), test::toy_reference<uint64_t>());
}

// A first checkpoint's list without the item (no build writes one) is told
// by the objects it lists, as a checkpoint is.
TEST_F(CheckpointFormat, AFirstListWithoutTheItemIsToldByTheObjectsItLists) {
    const std::unique_ptr<FarMemoryFramework> settings = far_memory(Far::disk_raid0);
    write_unnumbered_checkpoint(*settings);
    Checkpoint checkpoint;
    checkpoint.load_file(checkpoint_file_name);
    Checkpoint list;
    list.items[checkpoint_key_session_config] = checkpoint.items.at(checkpoint_key_session_config);
    std::string& listed = list.items[checkpoint_key_first_objects];
    for (const std::string& name : named_checkpoint_objects(checkpoint.items)) listed += "Object:\t" + name + "\r\n";
    ASSERT_EQ(first_checkpoint_objects(list.items).size(), 2u);
    test::rewrite_checkpoint(list, toy_version, checkpoint_first_file_name);

    Checkpoint::Items items;
    EXPECT_EQ(KeyValueManager::header_problem_at(toy_version, checkpoint_first_file_name, items), "");
    EXPECT_EQ(first_checkpoint_objects(items).size(), 2u);
    for (const std::string& side : side_files()) begin_with(side, "KQSUMREC");
    EXPECT_EQ(KeyValueManager::header_problem_at(toy_version, checkpoint_first_file_name, items), kFirstFormat);
}

INSTANTIATE_TEST_SUITE_P(FarMemories, UnnumberedCheckpoint,
                         ::testing::Values(Far::disk_raid0, Far::legacy_raid3, Far::disk_raid0_unchecked),
                         [](const ::testing::TestParamInfo<Far>& info) {
                             switch (info.param) {
                                 case Far::disk_raid0: return std::string("disk_raid0");
                                 case Far::legacy_raid3: return std::string("legacy_raid3");
                                 case Far::disk_raid0_unchecked: return std::string("disk_raid0_unchecked");
                             }
                             return std::string("other");
                         });

}  // namespace
}  // namespace checkpoint_format_test
