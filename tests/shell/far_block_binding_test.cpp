// Blocks that reach a far-memory file they were not written to, while a
// swap-mode Pi run is stopped (SIGSTOP once it has committed a checkpoint)
// on the disk-raid0 far memory and on legacy RAID 0 and RAID 3 groups: one
// object's files copied over another's of the same size, two blocks of one
// object exchanged, a block of another run's object of the same size put
// in. The continued run ends in an error with no digit file under its final
// name; the same stop with nothing changed, or with the damage put back
// before the run goes on, ends in the in-memory run's digits.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

// The commit the run is stopped after: late enough that the checkpoint
// holds numbers the run reads again.
constexpr uint64_t kStopCommit = 3;

sr::RunSettings block_run(sr::FarKind far) { return sr::least_memory_pi_on(far, 200000); }

// The objects of the checkpoint now in the folder, each once.
std::vector<std::string> current_objects(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : sr::checkpoint_objects(sr::read_file(folder + "/" + kvp::checkpoint_file_name))) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

uint64_t bytes_on_disk(const std::string& folder, const std::string& name) {
    uint64_t bytes = 0;
    for (const std::string& path : sr::object_files(folder, name)) bytes += fs::file_size(path);
    return bytes;
}

// The largest two objects whose files are as large; empty names when none.
std::pair<std::string, std::string> same_size_objects(const std::string& folder) {
    std::vector<std::pair<uint64_t, std::string>> sized;
    for (const std::string& name : current_objects(folder)) sized.emplace_back(bytes_on_disk(folder, name), name);
    std::sort(sized.rbegin(), sized.rend());
    for (size_t i = 0; i + 1 < sized.size(); i++) {
        if (sized[i].first == sized[i + 1].first) return {sized[i].second, sized[i + 1].second};
    }
    return {};
}

// The largest object of the checkpoint.
std::string largest_object(const std::string& folder) {
    std::string best;
    uint64_t most = 0;
    for (const std::string& name : current_objects(folder)) {
        const uint64_t bytes = bytes_on_disk(folder, name);
        if (bytes > most) most = bytes, best = name;
    }
    return best;
}

// The data files of an object (not its side files).
std::vector<std::string> data_files_of(const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    for (const std::string& path : sr::object_files(folder, name)) {
        if (!sr::name_ends(path, ".checksums")) files.push_back(path);
    }
    return files;
}

// Writes bytes into a file in place: the running program's descriptors see them.
void put_in_place(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string bytes_of(const std::string& path, uint64_t offset, uint64_t count) {
    const std::string all = sr::read_file(path);
    return offset >= all.size() ? std::string() : all.substr(offset, count);
}

// Block b of a data file with its checksum word, and putting them back.
struct BlockWithWord {
    std::string block, word;
};

uint64_t word_at(int64_t b) { return kvp::ChecksummedFile::owner_record_bytes + 4 * static_cast<uint64_t>(b); }

BlockWithWord block_with_word(const std::string& path, int64_t b) {
    return {bytes_of(path, static_cast<uint64_t>(b) << sr::kBlockBits, uint64_t(1) << sr::kBlockBits),
            bytes_of(path + ".checksums", word_at(b), 4)};
}

void put_block_with_word(const std::string& path, int64_t b, const BlockWithWord& stored) {
    put_in_place(path, static_cast<uint64_t>(b) << sr::kBlockBits, stored.block);
    put_in_place(path + ".checksums", word_at(b), stored.word);
}

enum class Change { none, copied_over, exchanged, foreign_block };

struct BlockCase {
    const char* what;
    Change change;
    bool put_back;  // the change undone before the run goes on
};

const BlockCase kBlockCases[] = {
    {"nothing changed", Change::none, false},
    {"one object's files copied over another's", Change::copied_over, false},
    {"one object's files copied over another's and put back", Change::copied_over, true},
    {"two blocks of one object exchanged", Change::exchanged, false},
    {"two blocks of one object exchanged and put back", Change::exchanged, true},
    {"a block of another run's object put in", Change::foreign_block, false},
    {"a block of another run's object put in and put back", Change::foreign_block, true},
};

// Changes the stopped run's files; gives the bytes to put back (path to
// whole file) and false when the change does not apply to this checkpoint.
bool apply_change(Change change, const std::string& folder, const std::string& donor,
                  std::map<std::string, std::string>& saved) {
    auto save = [&](const std::string& path) {
        if (saved.count(path) == 0) saved[path] = sr::read_file(path);
    };
    if (change == Change::copied_over) {
        const auto [from, to] = same_size_objects(folder);
        if (from.empty()) return false;
        const auto source = sr::object_files(folder, from), target = sr::object_files(folder, to);
        if (source.size() != target.size()) return false;
        for (size_t i = 0; i < target.size(); i++) {
            save(target[i]);
            put_in_place(target[i], 0, sr::read_file(source[i]));
        }
        return true;
    }
    const std::string name = largest_object(folder);
    if (name.empty()) return false;
    bool changed = false;
    // Every file of the object, so that no path's parity can rebuild it.
    for (const std::string& path : data_files_of(folder, name)) {
        const int64_t b = sr::first_stored_block(path);
        if (b < 0) continue;
        save(path);
        save(path + ".checksums");
        if (change == Change::exchanged) {
            // With the next stored block of other bytes.
            const BlockWithWord first = block_with_word(path, b);
            const uint64_t words = (fs::file_size(path + ".checksums") - word_at(0)) / 4;
            int64_t other = b + 1;
            for (; static_cast<uint64_t>(other) < words; other++) {
                const BlockWithWord next = block_with_word(path, other);
                if (next.word != std::string("\0\0\0\x80", 4) && next.block != first.block) break;
            }
            if (static_cast<uint64_t>(other) >= words) continue;
            put_block_with_word(path, b, block_with_word(path, other));
            put_block_with_word(path, other, first);
        } else {
            const std::string twin = donor + "/" + fs::relative(path, folder).string();
            if (!fs::exists(twin)) continue;
            put_block_with_word(path, b, block_with_word(twin, b));
        }
        changed = true;
    }
    return changed;
}

// Waits until the child has stopped, without reaping it.
void wait_stopped(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, WUNTRACED) == pid && !WIFSTOPPED(status) && !WIFEXITED(status) &&
           !WIFSIGNALED(status)) {
    }
}

class FarBlockBinding : public ::testing::TestWithParam<sr::FarKind> {};

TEST_P(FarBlockBinding, ABlockInAFileItWasNotWrittenToEndsTheRunInAnError) {
    const sr::RunSettings run = block_run(GetParam());
    const auto& want = sr::ram_digits(run);
    // Another run of the same computation, killed at the same commit: its
    // objects have the names and sizes of the stopped run's.
    const std::string donor = "donor";
    sr::write_run_config(donor, run, true);
    const ChildResult killed =
        sr::run_program_in(donor, sr::config_arguments(), {}, [] { sr::kill_at_checkpoint(kStopCommit); });
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);

    int index = 0;
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(c.what);
        const std::string folder = "case-" + std::to_string(index++);
        sr::write_run_config(folder, run, true);
        // The child stops itself right after the commit, as the donor was
        // killed: both hold the same objects then, whatever the machine's load.
        auto child = sr::start_program_in(folder, sr::config_arguments(), {}, [] { sr::signal_at_checkpoint(kStopCommit, SIGSTOP); });
        wait_stopped(child->pid());
        ASSERT_TRUE(child->running()) << sr::tail(child->wait().output);

        std::map<std::string, std::string> saved;
        if (c.change != Change::none) {
            EXPECT_TRUE(apply_change(c.change, folder, donor, saved));
        }
        if (c.put_back) {
            for (const auto& [path, bytes] : saved) put_in_place(path, 0, bytes);
        }
        child->signal(SIGCONT);
        const ChildResult& result = child->wait();
        EXPECT_EQ(result.term_signal, 0) << sr::tail(result.output);
        if (c.change == Change::none || c.put_back) {
            EXPECT_EQ(result.exit_code, 0) << sr::tail(result.output);
            sr::expect_same_digits(folder, want);
        } else {
            EXPECT_NE(result.exit_code, 0) << sr::tail(result.output);
            EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
            EXPECT_TRUE(sr::contains(result.output, "Checksum Mismatch")) << sr::tail(result.output);
        }
        fs::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(FarMemories, FarBlockBinding,
                         ::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid0,
                                           sr::FarKind::legacy_raid3),
                         [](const ::testing::TestParamInfo<sr::FarKind>& info) {
                             return sr::far_kind_name(info.param);
                         });

}  // namespace
