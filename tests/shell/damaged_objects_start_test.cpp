// A whole checkpoint file whose objects fail their checks (a byte flipped, a
// file cut short, a file removed, another computation's object planted in
// its place) does not lock its folder, on every far memory: "about", a
// benchmark and an in-memory computation run there after the report, a plain
// start stops with it naming the files to remove, and every file of the
// checkpoint stays as it was. On a RAID 3 group that is damage on two paths;
// damage on one path the resume rebuilds from parity once the user flags it,
// so there a plain start still resumes to the right digits.
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

const std::string kReport = std::string("The checkpoint file ") + kvp::checkpoint_file_name + " cannot be resumed:";
const std::string kRemoveOnly = "The computation cannot go on from them: remove these files.";
const std::string kRaidFailed = "A Raid-File operation has failed.";

// The folder of a run killed at the first commit whose checkpoint keeps a
// number on disk; the checkpoint's object names.
std::vector<std::string> killed_with_objects(const std::string& folder, const sr::RunSettings& run) {
    for (uint64_t k = 1; k <= 8; k++) {
        fs::remove_all(folder);
        sr::write_run_config(folder, run, true);
        const ChildResult killed =
            sr::run_program_in(folder, sr::config_arguments(), {}, [k] { sr::kill_at_checkpoint(k); });
        EXPECT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
        const auto objects = sr::checkpoint_objects(sr::read_file(folder + "/" + kvp::checkpoint_file_name));
        if (!objects.empty()) return objects;
    }
    return {};
}

// The checkpoint object files of the folder's lanes or paths, by path below it.
std::vector<std::string> lane_object_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : sr::snapshot(folder)) {
        if (sr::name_starts(path, "kqr_checkpoint")) found.push_back(path);
    }
    return found;
}

// The largest object of a checkpoint, by its file in the first folder.
std::string largest_object(const std::vector<std::string>& folders, const std::vector<std::string>& objects) {
    std::string largest;
    uint64_t bytes = 0;
    for (const std::string& name : objects) {
        const uint64_t size = fs::file_size(folders[0] + "/" + name);
        if (largest.empty() || size > bytes) largest = name, bytes = size;
    }
    return largest;
}

// The damaged copy's folder and its object folders, the object damaged, on
// how many of its folders (from a damage's own first one), and another
// computation's object folders with its largest object.
struct Target {
    std::string folder;
    std::vector<std::string> folders;
    std::string object;
    size_t spread = 1;
    std::vector<std::string> foreign_folders;
    std::string foreign_object;

    // The object's file in the k-th folder damaged from `first`.
    std::string file(size_t first, size_t k) const { return folders[(first + k) % folders.size()] + "/" + object; }
};

// When the damage shows: when the object's files are opened, before the
// resume is offered; when its value is read; either (it depends on sizes).
enum class Found { at_open, at_read, either };

struct Damage {
    const char* what;
    Found found;         // on disk-raid0
    Found legacy_found;  // on the legacy groups, whose records name the object
    bool on_raid3;       // the same damage on two paths a RAID 3 group cannot rebuild
    void (*apply)(const Target& target);
};

void cut_short(const std::string& path) { fs::resize_file(path, fs::file_size(path) / 2); }

// The foreign object's file and side file in place of the target's in the
// k-th folder.
void plant_foreign(const Target& t, size_t k) {
    for (const char* ending : {"", ".checksums"}) {
        fs::copy_file(t.foreign_folders[k] + "/" + t.foreign_object + ending, t.folders[k] + "/" + t.object + ending,
                      fs::copy_options::overwrite_existing);
    }
}

const Damage kDamages[] = {
    // Two flipped paths of a RAID 3 group stop its read, not its opening.
    {"a byte flipped", Found::at_read, Found::at_read, false,
     [](const Target& t) {
         for (size_t k = 0; k < t.spread; k++) sr::flip_byte(t.file(0, k), 100, 0x04);
     }},
    {"a file cut short", Found::at_open, Found::at_open, true,
     [](const Target& t) {
         for (size_t k = 0; k < t.spread; k++) cut_short(t.file(1, k));
     }},
    {"a file removed", Found::at_open, Found::at_open, true,
     [](const Target& t) {
         for (size_t k = 0; k < t.spread; k++) fs::remove(t.file(0, k));
     }},
    {"a foreign object's files planted", Found::either, Found::at_open, true,
     [](const Target& t) {
         for (size_t k = 0; k < t.folders.size(); k++) plant_foreign(t, k);
     }},
};

// The files of `before` are in the folder as they were.
void expect_kept(const std::string& folder, const std::map<std::string, std::string>& before) {
    const auto now = sr::data_files(folder);
    for (const auto& [path, bytes] : before) {
        auto found = now.find(path);
        EXPECT_TRUE(found != now.end() && found->second == bytes) << path;
    }
}

// A command that is no resume, and what shows that it ran.
struct Command {
    std::vector<std::string> arguments;
    const char* ran;
};

const Command kCommands[] = {
    {{"pause:-2", "priority:0", "about"}, "Kalvenor is a program that can compute\n"},
    {{"pause:-2", "priority:0", "bench", "1M", "-od:0"}, "Computation Mode:     Ram Only\n"},
    {{"pause:-2", "priority:0", "custom", "e", "-dec:10000"}, "Computation Mode:     Ram Only\n"},
};

// A killed run's folder on the far memory and another computation's, in the
// test's own folder.
struct Killed {
    sr::RunSettings run;
    std::string base;
    std::vector<std::string> objects;
    std::string foreign;
    std::vector<std::string> foreign_objects;
};

Killed killed_on(sr::FarKind far) {
    Killed k;
    k.run = sr::least_memory_run("pi", "", 20000, far);
    k.base = std::string("base-") + sr::far_kind_name(far);
    k.objects = killed_with_objects(k.base, k.run);
    k.foreign = std::string("foreign-") + sr::far_kind_name(far);
    k.foreign_objects = killed_with_objects(k.foreign, sr::least_memory_run("e", "", 30000, far));
    return k;
}

// A copy of the killed run's folder to damage.
Target copied_target(const Killed& k, const std::string& folder, size_t spread) {
    fs::copy(k.base, folder, fs::copy_options::recursive);
    Target target{folder, sr::object_folders(folder, k.run), {}, spread, sr::object_folders(k.foreign, k.run), {}};
    target.object = largest_object(sr::object_folders(k.base, k.run), k.objects);
    target.foreign_object = largest_object(target.foreign_folders, k.foreign_objects);
    return target;
}

class DamagedCheckpointObjects : public ::testing::TestWithParam<sr::FarKind> {};

TEST_P(DamagedCheckpointObjects, CommandsRunBesideThemAndAPlainStartNamesTheFilesToRemove) {
    const sr::FarKind far = GetParam();
    const Killed k = killed_on(far);
    ASSERT_FALSE(k.objects.empty()) << "no checkpoint among the first eight keeps an object";
    if (far == sr::FarKind::disk_raid0) { ASSERT_EQ(sr::checkpoint_problem(k.base), ""); }
    ASSERT_FALSE(k.foreign_objects.empty());
    const bool raid3 = far == sr::FarKind::legacy_raid3;

    int index = 0;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        if (raid3 && !damage.on_raid3) continue;
        // Beyond what RAID 3 rebuilds: two paths of its group.
        const Target target = copied_target(k, "case-" + std::to_string(index++), raid3 ? 2 : 1);
        damage.apply(target);
        const auto before = sr::data_files(target.folder);
        const std::vector<std::string> files = lane_object_files(target.folder);
        ASSERT_FALSE(files.empty());
        const Found found = far == sr::FarKind::disk_raid0 ? damage.found : damage.legacy_found;

        const ChildResult plain = sr::run_program_in(target.folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(plain.term_signal, 0);
        EXPECT_NE(plain.exit_code, 0) << sr::tail(plain.output);
        EXPECT_TRUE(sr::contains(plain.output, kReport + "\n    Checkpoint object " + target.object))
            << sr::tail(plain.output);
        EXPECT_TRUE(sr::contains(plain.output, "\n    " + std::string(kvp::checkpoint_file_name) + "\n"))
            << sr::tail(plain.output);
        for (const std::string& file : files) {
            EXPECT_TRUE(sr::contains(plain.output, "\n    " + file + "\n")) << file << sr::tail(plain.output);
        }
        EXPECT_TRUE(sr::contains(plain.output, kRemoveOnly)) << sr::tail(plain.output);
        if (found != Found::either) {
            EXPECT_EQ(sr::contains(plain.output, "Resuming..."), found == Found::at_read) << sr::tail(plain.output);
        }
        // Nobody is asked about a path file.
        EXPECT_FALSE(sr::contains(plain.output, kRaidFailed)) << sr::tail(plain.output);
        EXPECT_TRUE(sr::digit_files(target.folder).empty());
        EXPECT_TRUE(sr::data_files(target.folder) == before) << sr::tail(plain.output);

        for (const Command& command : kCommands) {
            SCOPED_TRACE(command.arguments[2]);
            const ChildResult result = sr::run_program_in(target.folder, command.arguments, "\n");
            EXPECT_EQ(result.term_signal, 0);
            EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
            EXPECT_TRUE(sr::contains(result.output, kReport)) << sr::tail(result.output);
            EXPECT_TRUE(sr::contains(result.output, kRemoveOnly)) << sr::tail(result.output);
            EXPECT_TRUE(sr::contains(result.output, command.ran)) << sr::tail(result.output);
            // The report comes before the command's work.
            EXPECT_LT(result.output.find(kReport), result.output.find(command.ran)) << sr::tail(result.output);
            expect_kept(target.folder, before);
        }
        // A swap run that would write its checkpoint here names it as the
        // start did, not as another computation's to resume.
        const ChildResult swap = sr::run_program_in(target.folder, sr::config_arguments(), "\n");
        EXPECT_EQ(swap.exit_code, 1) << sr::tail(swap.output);
        EXPECT_EQ(sr::count(swap.output, kReport + "\n    Checkpoint object " + target.object), 2u)
            << sr::tail(swap.output);
        EXPECT_FALSE(sr::contains(swap.output, "checkpoint file of another computation")) << sr::tail(swap.output);
        expect_kept(target.folder, before);
        fs::remove_all(target.folder);
    }
}

INSTANTIATE_TEST_SUITE_P(FarMemories, DamagedCheckpointObjects,
                         ::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid0,
                                           sr::FarKind::legacy_raid3),
                         [](const ::testing::TestParamInfo<sr::FarKind>& info) {
                             return sr::far_kind_name(info.param);
                         });

// Damage on one path of a RAID 3 group is what its parity rebuilds: the
// check lets the resume go on, which asks about the path once ("1": flag the
// drive) and ends with the right digits.
TEST(DamagedCheckpointObjectsRaid3, OnePathsDamageStillResumesOnceThePathIsFlagged) {
    const Killed k = killed_on(sr::FarKind::legacy_raid3);
    ASSERT_FALSE(k.objects.empty());
    ASSERT_FALSE(k.foreign_objects.empty());
    const auto& want = sr::ram_digits(k.run);
    struct OnePath {
        const char* what;
        void (*apply)(const Target& target);
    };
    // A flipped byte is rebuilt without a question when a read finds it.
    const OnePath damages[] = {
        {"a file cut short", [](const Target& t) { cut_short(t.file(1, 0)); }},
        {"a file removed", [](const Target& t) { fs::remove(t.file(0, 0)); }},
        {"a foreign object's file planted", [](const Target& t) { plant_foreign(t, 2); }},
    };
    int index = 0;
    for (const OnePath& damage : damages) {
        SCOPED_TRACE(damage.what);
        const Target target = copied_target(k, "one-path-" + std::to_string(index++), 1);
        damage.apply(target);
        const ChildResult result = sr::run_program_in(target.folder, sr::restart_arguments(), "1\n");
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
        EXPECT_FALSE(sr::contains(result.output, kReport)) << sr::tail(result.output);
        EXPECT_TRUE(sr::contains(result.output, sr::kResuming)) << sr::tail(result.output);
        EXPECT_EQ(sr::count(result.output, kRaidFailed), 1u) << sr::tail(result.output);
        EXPECT_LT(result.output.find("Resuming..."), result.output.find(kRaidFailed)) << sr::tail(result.output);
        sr::expect_same_digits(target.folder, want);
        fs::remove_all(target.folder);
    }
}

}  // namespace
