// A whole checkpoint file whose objects fail their checks (a byte flipped, a
// file cut short, a file removed, another computation's object planted in
// its place) does not lock its folder: "about", a benchmark and an in-memory
// computation run there after the report, a plain start stops with it naming
// the files to remove, and every file of the checkpoint stays as it was.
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

// The checkpoint object files of the folder's lanes, by path below it.
std::vector<std::string> lane_object_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& [path, bytes] : sr::snapshot(folder)) {
        if (sr::name_starts(path, "kqr_checkpoint")) found.push_back(path);
    }
    return found;
}

// The largest object of a checkpoint, by its first lane's file.
std::string largest_object(const std::string& folder, const std::vector<std::string>& objects) {
    std::string largest;
    uint64_t bytes = 0;
    for (const std::string& name : objects) {
        const uint64_t size = fs::file_size(sr::lane_folders(folder)[0] + "/" + name);
        if (largest.empty() || size > bytes) largest = name, bytes = size;
    }
    return largest;
}

// The damaged copy's folder, the object damaged, and another computation's
// folder with its largest object.
struct Target {
    std::string folder;
    std::string object;
    std::string foreign_folder;
    std::string foreign_object;
};

// When the damage shows: when the object's files are opened, before the
// resume is offered; when its value is read; either (it depends on sizes).
enum class Found { at_open, at_read, either };

struct Damage {
    const char* what;
    Found found;
    void (*apply)(const Target& target);
};

const Damage kDamages[] = {
    {"a byte flipped", Found::at_read,
     [](const Target& t) { sr::flip_byte(sr::lane_folders(t.folder)[0] + "/" + t.object, 100, 0x04); }},
    {"a file cut short", Found::at_open,
     [](const Target& t) {
         const std::string path = sr::lane_folders(t.folder)[1] + "/" + t.object;
         fs::resize_file(path, fs::file_size(path) / 2);
     }},
    {"a file removed", Found::at_open,
     [](const Target& t) { fs::remove(sr::lane_folders(t.folder)[0] + "/" + t.object); }},
    {"a foreign object's files planted", Found::either,
     [](const Target& t) {
         for (size_t lane = 0; lane < 2; lane++) {
             for (const char* ending : {"", ".checksums"}) {
                 fs::copy_file(sr::lane_folders(t.foreign_folder)[lane] + "/" + t.foreign_object + ending,
                               sr::lane_folders(t.folder)[lane] + "/" + t.object + ending,
                               fs::copy_options::overwrite_existing);
             }
         }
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
    {{"pause:-2", "priority:0", "about"}, "Kalvenor is a number-crunching program that can compute\n"},
    {{"pause:-2", "priority:0", "bench", "1M", "-od:0"}, "Computation Mode:     Ram Only\n"},
    {{"pause:-2", "priority:0", "custom", "e", "-dec:10000"}, "Computation Mode:     Ram Only\n"},
};

TEST(DamagedCheckpointObjects, CommandsRunBesideThemAndAPlainStartNamesTheFilesToRemove) {
    const sr::RunSettings run = sr::least_memory_run("pi", "", 20000);
    const std::vector<std::string> objects = killed_with_objects("base", run);
    ASSERT_FALSE(objects.empty()) << "no checkpoint among the first eight keeps an object";
    ASSERT_EQ(sr::checkpoint_problem("base"), "");
    const std::vector<std::string> foreign = killed_with_objects("foreign", sr::least_memory_run("e", "", 30000));
    ASSERT_FALSE(foreign.empty());

    int index = 0;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        const Target target{"case-" + std::to_string(index++), largest_object("base", objects), "foreign",
                            largest_object("foreign", foreign)};
        fs::copy("base", target.folder, fs::copy_options::recursive);
        damage.apply(target);
        const auto before = sr::data_files(target.folder);
        const std::vector<std::string> files = lane_object_files(target.folder);
        ASSERT_FALSE(files.empty());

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
        if (damage.found != Found::either) {
            EXPECT_EQ(sr::contains(plain.output, "Resuming..."), damage.found == Found::at_read)
                << sr::tail(plain.output);
        }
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
        fs::remove_all(target.folder);
    }
}

}  // namespace
