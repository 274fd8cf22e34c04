// A swap-mode Pi run's checkpoint, damaged in every way a file on disk can
// be (objects exchanged, copied over, flipped, cut, deleted, side files
// lost, an older or another computation's checkpoint put in, fields edited
// and the file re-hashed), on the disk-raid0 far memory and on legacy RAID 0
// and RAID 3 groups: each start ends in a clear error with every file as it
// was, or in the digits of the in-memory run, never in other digits; once
// the damage is undone the checkpoint resumes. A damaged checkpoint file
// stops a plain start but lets an in-memory command run; a bad resume
// deletes nothing; runs killed at seeded random moments resume to the same
// digits.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/object_bindings.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "shell/swap_run_fixture.h"

namespace {

namespace sr = kvp::test::swaprun;
namespace fs = std::filesystem;
using kvp::test::ChildResult;

const std::string kRemove = "Resume that computation or remove these files.";
// A checkpoint no build can resume is not offered to be.
const std::string kRemoveOnly = "The computation cannot go on from them: remove these files.";
const std::string kCheckpointPath = kvp::checkpoint_file_name;

// The run every case starts from: small, with the least memory, so that its
// numbers live on disk.
sr::RunSettings damage_run(sr::FarKind far) { return sr::least_memory_pi_on(far, 20000); }

using sr::object_files;

uint64_t object_bytes(const std::string& folder, const std::string& name) {
    uint64_t bytes = 0;
    for (const std::string& path : object_files(folder, name)) bytes += fs::file_size(path);
    return bytes;
}

using sr::rehashed;

// In `text`, the value of the field `label` in the block (frame items) or
// binding (its item) of `name`, changed by `change`; empty when there is none.
std::string edited_field(const std::string& text, bool binding, const std::string& name, const std::string& label,
                         const std::function<std::string(const std::string&)>& change) {
    kvp::Checkpoint::Items items;
    kvp::parse_checkpoint_text(text, items);
    for (auto& [key, item] : items) {
        const bool bindings = key == kvp::checkpoint_key_object_bindings;
        if (bindings != binding || (!binding && key < 0)) continue;
        const std::string head = (binding ? "Bound:\t" : "Object:\t") + name + "\r\n";
        const size_t at = item.find(head);
        if (at == std::string::npos) continue;
        if (label.empty()) {
            item.replace(at + head.size() - name.size() - 2, name.size(), change(name));
        } else {
            const size_t field = item.find(label + "\t", at);
            const size_t begin = field + label.size() + 1;
            const size_t end = item.find("\r\n", begin);
            item.replace(begin, end - begin, change(item.substr(begin, end - begin)));
        }
        return rehashed(kvp::write_checkpoint_header(items));
    }
    return "";
}

std::string plus(const std::string& value, int64_t d) { return std::to_string(std::stoll(value) + d); }

// A run of the damage cases: one folder killed after a middle commit, the
// checkpoint text of an earlier commit of the same run and one of another
// computation.
struct Snapshot {
    sr::RunSettings run;
    std::string base;
    std::string older;
    std::string foreign;
    std::vector<std::string> objects;  // of the base checkpoint, unique
    std::map<std::string, std::string> files;
};

// In the child: the checkpoint of commit `keep` is copied to `copy`, and the
// process kills itself once commit `kill` is in place.
void keep_and_kill(uint64_t keep, uint64_t kill_at, const std::string& copy) {
    static uint64_t seen = 0, keep_at = 0, kill_commit = 0;
    static std::string copy_to;
    keep_at = keep;
    kill_commit = kill_at;
    copy_to = copy;
    kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
        if (step != kvp::CheckpointWriteStep::file_renamed) return;
        ++seen;
        if (seen == keep_at) sr::write_file(copy_to, sr::read_file(kvp::checkpoint_file_name));
        if (seen == kill_commit) kill(getpid(), SIGKILL);
    };
}

// Made once in a test's folder; every test has a folder of its own.
const Snapshot& snapshot_of(sr::FarKind far) {
    static std::map<std::pair<sr::FarKind, std::string>, Snapshot> made;
    const auto key = std::make_pair(far, fs::current_path().string());
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    Snapshot s;
    s.run = damage_run(far);
    s.base = std::string("base-") + sr::far_kind_name(far);
    // A middle commit keeps several numbers of the series; an earlier one's
    // checkpoint names some that later commits released.
    const std::string whole = std::string("whole-") + sr::far_kind_name(far);
    sr::write_run_config(whole, s.run, true);
    const auto [finished, commits] = sr::run_and_kill_after(whole, 0);
    EXPECT_EQ(finished.exit_code, 0) << sr::tail(finished.output);
    const uint64_t middle = std::max<uint64_t>(commits / 2 + 1, 3);
    std::printf("[ figures  ] %s: %" PRIu64 " commits, killed after commit %" PRIu64 "\n", sr::far_kind_name(far),
                commits, middle);
    sr::write_run_config(s.base, s.run, true);
    const std::string older_copy = fs::absolute(s.base).string() + "-older.txt";
    const ChildResult killed = sr::run_program_in(s.base, sr::config_arguments(), {}, [older_copy, middle] {
        keep_and_kill(middle - 2, middle, older_copy);
    });
    EXPECT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    s.older = sr::read_file(older_copy);
    fs::remove(older_copy);

    sr::RunSettings other = s.run;
    other.digits = 15000;
    other.memory = sr::swap_plan_lowest(other);
    const std::string foreign = std::string("foreign-") + sr::far_kind_name(far);
    sr::write_run_config(foreign, other, true);
    const ChildResult stopped =
        sr::run_program_in(foreign, sr::config_arguments(), {}, [middle] { sr::kill_at_checkpoint(middle); });
    EXPECT_EQ(stopped.term_signal, SIGKILL) << sr::tail(stopped.output);
    s.foreign = sr::read_file(foreign + "/" + kCheckpointPath);

    const std::string text = sr::read_file(s.base + "/" + kCheckpointPath);
    for (const std::string& name : sr::checkpoint_objects(text)) {
        if (std::find(s.objects.begin(), s.objects.end(), name) == s.objects.end()) s.objects.push_back(name);
    }
    s.files = sr::snapshot(s.base);
    return made.emplace(key, std::move(s)).first->second;
}

// The largest object of the checkpoint and another of the same file size
// (or the next largest).
std::pair<std::string, std::string> two_objects(const Snapshot& s) {
    std::vector<std::pair<uint64_t, std::string>> sized;
    for (const std::string& name : s.objects) sized.emplace_back(object_bytes(s.base, name), name);
    std::sort(sized.rbegin(), sized.rend());
    for (size_t i = 0; i + 1 < sized.size(); i++) {
        if (sized[i].first == sized[i + 1].first) return {sized[i].second, sized[i + 1].second};
    }
    return {sized[0].second, sized.size() > 1 ? sized[1].second : sized[0].second};
}

void exchange(const std::string& a, const std::string& b) {
    const std::string temporary = a + ".exchanged";
    fs::rename(a, temporary);
    fs::rename(b, a);
    fs::rename(temporary, b);
}

// A byte of a stored block of the data file: a block whose checksum word was
// written, or the middle of the number's first block.
uint64_t stored_offset(const std::string& path) {
    const int64_t block = fs::exists(path + ".checksums") ? sr::first_stored_block(path) : -1;
    return block < 0 ? 100 : (static_cast<uint64_t>(block) << sr::kBlockBits) + 100;
}

struct Damage {
    const char* what;
    // Changes the folder; false when the kind does not apply.
    std::function<bool(const Snapshot&, const std::string& folder)> apply;
};

std::function<bool(const Snapshot&, const std::string&)> edit(bool binding, const char* label,
                                                              std::function<std::string(const std::string&)> change) {
    return [=](const Snapshot& s, const std::string& folder) {
        const std::string name = two_objects(s).first;
        const std::string path = folder + "/" + kCheckpointPath;
        const std::string text = edited_field(sr::read_file(path), binding, name, label, change);
        if (text.empty()) return false;
        sr::write_file(path, text);
        return true;
    };
}

// The block label and binding label of a field differ in their padding;
// the case that edits both edits each under its own label.
bool edit_exp_both(const Snapshot& s, const std::string& folder) {
    const std::string name = two_objects(s).first;
    const std::string path = folder + "/" + kCheckpointPath;
    auto up = [](const std::string& v) { return plus(v, 1); };
    std::string text = edited_field(sr::read_file(path), false, name, "    exp :", up);
    if (!text.empty()) text = edited_field(text, true, name, "    exp  :", up);
    if (text.empty()) return false;
    sr::write_file(path, text);
    return true;
}

const Damage kDamages[] = {
    {"two objects exchanged with their side files",
     [](const Snapshot& s, const std::string& folder) {
         const auto [a, b] = two_objects(s);
         const auto fa = object_files(folder, a);
         const auto fb = object_files(folder, b);
         if (a == b || fa.size() != fb.size()) return false;
         for (size_t i = 0; i < fa.size(); i++) exchange(fa[i], fb[i]);
         return true;
     }},
    {"one object copied over another",
     [](const Snapshot& s, const std::string& folder) {
         const auto [a, b] = two_objects(s);
         const auto fa = object_files(folder, a);
         const auto fb = object_files(folder, b);
         if (a == b || fa.size() != fb.size()) return false;
         for (size_t i = 0; i < fa.size(); i++) fs::copy_file(fa[i], fb[i], fs::copy_options::overwrite_existing);
         return true;
     }},
    {"a byte of an object flipped",
     [](const Snapshot& s, const std::string& folder) {
         const std::string path = object_files(folder, two_objects(s).first).front();
         sr::flip_byte(path, stored_offset(path), 0x04);
         return true;
     }},
    {"an object cut short",
     [](const Snapshot& s, const std::string& folder) {
         const std::string path = object_files(folder, two_objects(s).first).front();
         fs::resize_file(path, fs::file_size(path) / 2);
         return true;
     }},
    {"an object's file deleted",
     [](const Snapshot& s, const std::string& folder) {
         return fs::remove(object_files(folder, two_objects(s).first).front());
     }},
    {"an object's side file deleted",
     [](const Snapshot& s, const std::string& folder) {
         for (const std::string& path : object_files(folder, two_objects(s).first)) {
             if (sr::name_ends(path, ".checksums")) return fs::remove(path);
         }
         return false;
     }},
    {"an older checkpoint of the same run put back",
     [](const Snapshot& s, const std::string& folder) {
         sr::write_file(folder + "/" + kCheckpointPath, s.older);
         return true;
     }},
    {"another computation's checkpoint put in",
     [](const Snapshot& s, const std::string& folder) {
         sr::write_file(folder + "/" + kCheckpointPath, s.foreign);
         return true;
     }},
    {"a block's name edited", edit(false, "", [](const std::string& name) {
         return name.substr(0, name.size() - 3) + "X.sf";
     })},
    {"a block's L - 1", edit(false, "    L   :", [](const std::string& v) { return plus(v, -1); })},
    {"a block's exp + 1", edit(false, "    exp :", [](const std::string& v) { return plus(v, 1); })},
    {"a block's exp - 1", edit(false, "    exp :", [](const std::string& v) { return plus(v, -1); })},
    {"a block's sign", edit(false, "    sign:", [](const std::string& v) {
         return v == "0" ? std::string("18446744073709551615") : std::string("0");
     })},
    {"a block's T 0 to 1", edit(false, "    T   :", [](const std::string& v) { return plus(v, 1); })},
    {"a binding's residue", edit(true, "    R    :", [](const std::string& v) { return plus(v, 1); })},
    {"a binding's L", edit(true, "    L    :", [](const std::string& v) { return plus(v, -1); })},
    {"exp + 1 in the block and its binding", edit_exp_both},
};

// The last lines of a refused start, for the log.
std::string refusal_text(const std::string& output) {
    std::string text = sr::tail(output, 260);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text;
}

// Puts the folder back as the snapshot has it.
void undo(const Snapshot& s, const std::string& folder) {
    const auto now = sr::snapshot(folder);
    for (const auto& [path, bytes] : now) {
        if (s.files.count(path) == 0) fs::remove(folder + "/" + path);
    }
    for (const auto& [path, bytes] : s.files) {
        auto found = now.find(path);
        if (found == now.end() || found->second != bytes) sr::write_file(folder + "/" + path, bytes);
    }
}

class CheckpointDamage : public ::testing::TestWithParam<sr::FarKind> {};

TEST_P(CheckpointDamage, EveryDamageEndsInAClearErrorOrTheRightDigitsAndLosesNothing) {
    const Snapshot& s = snapshot_of(GetParam());
    ASSERT_FALSE(s.objects.empty());
    if (GetParam() == sr::FarKind::disk_raid0) { ASSERT_EQ(sr::checkpoint_problem(s.base), ""); }
    const auto& want = sr::ram_digits(s.run);
    int index = 0;
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        const std::string folder = std::string("case-") + std::to_string(index++);
        fs::copy(s.base, folder, fs::copy_options::recursive);
        if (!damage.apply(s, folder)) {
            std::printf("[ note     ] %s: does not apply here\n", damage.what);
            fs::remove_all(folder);
            continue;
        }
        const auto before = sr::data_files(folder);
        const ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(result.term_signal, 0) << sr::tail(result.output);
        if (result.exit_code == 0) {
            std::printf("[ note     ] %s: resumed to the right digits\n", damage.what);
            sr::expect_same_digits(folder, want);
            continue;
        }
        EXPECT_TRUE(sr::digit_files(folder).empty()) << sr::joined(sr::names(sr::digit_files(folder)));
        const auto after = sr::data_files(folder);
        EXPECT_TRUE(after == before) << "before: " << sr::joined(sr::names(before))
                                     << "\nafter:  " << sr::joined(sr::names(after)) << "\n"
                                     << sr::tail(result.output);
        std::printf("[ refusal  ] %s: %s\n", damage.what, refusal_text(result.output).c_str());
        // What a later correct resume needs is all there.
        undo(s, folder);
        sr::expect_resumes(folder, want);
        fs::remove_all(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(FarMemories, CheckpointDamage,
                         ::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid0,
                                           sr::FarKind::legacy_raid3),
                         [](const ::testing::TestParamInfo<sr::FarKind>& info) {
                             return sr::far_kind_name(info.param);
                         });

// A copy of the disk-raid0 snapshot's folder.
const Snapshot& copied(const std::string& folder) {
    const Snapshot& s = snapshot_of(sr::FarKind::disk_raid0);
    fs::copy(s.base, folder, fs::copy_options::recursive);
    return s;
}

TEST(CheckpointBinding, ObjectsExchangedBetweenCheckpointNamesAreRefusedByName) {
    const Snapshot& s = copied("exchanged");
    const auto [a, b] = two_objects(s);
    ASSERT_NE(a, b);
    const auto fa = object_files("exchanged", a);
    const auto fb = object_files("exchanged", b);
    ASSERT_EQ(fa.size(), fb.size());
    for (size_t i = 0; i < fa.size(); i++) exchange(fa[i], fb[i]);
    const auto before = sr::data_files("exchanged");
    const ChildResult result = sr::run_program_in("exchanged", sr::restart_arguments(), "\n");
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    // Found by opening the objects, before the resume reads any of them.
    EXPECT_FALSE(sr::contains(result.output, "Verifying Checkpoint Objects")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "cannot be resumed:")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Checkpoint object kqr_checkpoint")) << sr::tail(result.output);
    // The lane files' records name the objects they were made for.
    EXPECT_TRUE(sr::contains(result.output, "cannot be opened or read.")) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "Checksum Mismatch: The file belongs to another object: kqr_checkpoint"))
        << sr::tail(result.output);
    EXPECT_TRUE(sr::digit_files("exchanged").empty());
    EXPECT_TRUE(sr::data_files("exchanged") == before);
}

TEST(CheckpointBinding, ADamagedCheckpointStopsAPlainStartButNotAnInMemoryCommand) {
    const Snapshot& s = copied("damaged");
    const std::string path = std::string("damaged/") + kCheckpointPath;
    std::string text = sr::read_file(path);
    const size_t at = text.find("Begin Computatio");
    ASSERT_NE(at, std::string::npos);
    text[at + 3] ^= 0x20;
    sr::write_file(path, text);
    const auto before = sr::data_files("damaged");

    const ChildResult plain = sr::run_program_in("damaged", sr::restart_arguments(), "\n");
    EXPECT_EQ(plain.exit_code, 1) << sr::tail(plain.output);
    EXPECT_TRUE(sr::contains(plain.output, std::string("The checkpoint file ") + kCheckpointPath +
                                               " cannot be resumed:\n    Checksum Mismatch."))
        << sr::tail(plain.output);
    for (const std::string& name : s.objects) {
        EXPECT_TRUE(sr::contains(plain.output, "swap/kqs-0/" + name + "\n")) << name << sr::tail(plain.output);
    }
    EXPECT_TRUE(sr::contains(plain.output, kRemoveOnly)) << sr::tail(plain.output);
    EXPECT_FALSE(sr::contains(plain.output, kRemove)) << sr::tail(plain.output);
    EXPECT_FALSE(sr::contains(plain.output, sr::kResuming)) << sr::tail(plain.output);
    EXPECT_TRUE(sr::data_files("damaged") == before);

    // An in-memory computation runs beside it.
    const ChildResult memory =
        sr::run_program_in("damaged", {"pause:-2", "priority:0", "custom", "pi", "-dec:10000"}, "\n");
    EXPECT_EQ(memory.exit_code, 0) << sr::tail(memory.output);
    EXPECT_TRUE(sr::contains(memory.output, kRemoveOnly)) << sr::tail(memory.output);
    EXPECT_TRUE(sr::contains(memory.output, "Computation Mode:     Ram Only")) << sr::tail(memory.output);
    {
        const auto now = sr::data_files("damaged");
        for (const auto& [file, bytes] : before) {
            auto found = now.find(file);
            EXPECT_TRUE(found != now.end() && found->second == bytes) << file;
        }
    }

    // A swap run into its folders, writing its checkpoint here, is refused,
    // naming the checkpoint as the start did: damaged, not another
    // computation's to resume.
    const ChildResult swap = sr::run_program_in("damaged", sr::config_arguments(), "\n");
    EXPECT_EQ(swap.exit_code, 1) << sr::tail(swap.output);
    EXPECT_EQ(sr::count(swap.output, "cannot be resumed:\n    Checksum Mismatch."), 2u) << sr::tail(swap.output);
    EXPECT_EQ(sr::count(swap.output, kRemoveOnly), 2u) << sr::tail(swap.output);
    EXPECT_FALSE(sr::contains(swap.output, kRemove)) << sr::tail(swap.output);
    EXPECT_FALSE(sr::contains(swap.output, "checkpoint file of another computation")) << sr::tail(swap.output);
    {
        const auto now = sr::data_files("damaged");
        for (const auto& [file, bytes] : before) {
            auto found = now.find(file);
            EXPECT_TRUE(found != now.end() && found->second == bytes) << file;
        }
    }
}

using sr::with_items;

// Whether the report offers a resume: only where another build (or a later
// start) may resume the checkpoint; the advice is never given twice.
TEST(CheckpointBinding, AnUnresumableCheckpointIsOfferedAResumeOnlyWhereAnotherBuildMayResumeIt) {
    const Snapshot& s = copied("advice-base");
    const std::string text = sr::read_file(std::string("advice-base/") + kCheckpointPath);
    // The folder's side files as the earlier record format began them.
    const auto first_format_records = [](const std::string& folder) {
        for (const auto& [path, bytes] : sr::data_files(folder)) {
            if (path.size() < 10 || path.compare(path.size() - 10, 10, ".checksums") != 0) continue;
            ASSERT_EQ(bytes.compare(0, 8, "KQSUMRC2"), 0) << path;
            sr::write_file(folder + "/" + path, "KQSUMREC" + bytes.substr(8));
        }
    };
    struct Case {
        const char* what;
        std::string text;
        bool offers_resume;
        // Named by its format, never as damaged.
        bool another_format = false;
        std::function<void(const std::string&)> files = nullptr;
    };
    const Case cases[] = {
        {"an earlier build's, of checkpoint format 1 with side files of its own format",
         with_items(text, [](kvp::Checkpoint::Items& items) { items.erase(kvp::checkpoint_key_format); }), true,
         true, first_format_records},
        {"of a later checkpoint format",
         with_items(text, [](kvp::Checkpoint::Items& items) { items[kvp::checkpoint_key_format] = "Format:\t3\r\n"; }),
         true, true},
        {"side files of another format under a checkpoint of this one", text, true, true, first_format_records},
        {"another version",
         with_items(text,
                    [](kvp::Checkpoint::Items& items) {
                        std::string& header = items.at(kvp::checkpoint_key_header);
                        const std::string label = "Program Version: \t";
                        header.insert(header.find(label) + label.size(), "0.");
                    }),
         true},
        {"written before objects were bound",
         with_items(text, [](kvp::Checkpoint::Items& items) { items.erase(kvp::checkpoint_key_object_bindings); }),
         true},
        {"a block edited", edited_field(text, false, two_objects(s).first, "    L   :",
                                        [](const std::string& v) { return plus(v, -1); }),
         false},
        {"the hash broken", rehashed(text).replace(text.find("Begin Computatio") + 3, 1, "X"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.text.empty());
        const std::string folder = std::string("advice-") + std::to_string(&c - cases);
        fs::copy("advice-base", folder, fs::copy_options::recursive);
        sr::write_file(folder + "/" + kCheckpointPath, c.text);
        if (c.files) c.files(folder);
        const auto before = sr::data_files(folder);
        const ChildResult result = sr::run_program_in(folder, sr::restart_arguments(), "\n");
        EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
        if (c.another_format) {
            EXPECT_TRUE(sr::contains(result.output, "format 1") || sr::contains(result.output, "format 3"))
                << sr::tail(result.output);
            EXPECT_FALSE(sr::contains(result.output, "damaged")) << sr::tail(result.output);
            EXPECT_FALSE(sr::contains(result.output, "corrupted")) << sr::tail(result.output);
        }
        EXPECT_TRUE(sr::contains(result.output, " cannot be resumed:\n    ")) << sr::tail(result.output);
        EXPECT_EQ(sr::contains(result.output, kRemove), c.offers_resume) << sr::tail(result.output);
        EXPECT_EQ(sr::contains(result.output, kRemoveOnly), !c.offers_resume) << sr::tail(result.output);
        EXPECT_FALSE(sr::contains(result.output, sr::kResuming)) << sr::tail(result.output);
        EXPECT_TRUE(sr::data_files(folder) == before);
    }
}

TEST(CheckpointBinding, AnOlderCheckpointPutBackDeletesNothingOfTheLiveRun) {
    const Snapshot& s = copied("older");
    const std::string path = std::string("older/") + kCheckpointPath;
    const std::string live = sr::read_file(path);
    sr::write_file(path, s.older);
    const auto before = sr::data_files("older");
    const ChildResult result = sr::run_program_in("older", sr::restart_arguments(), "\n");
    EXPECT_EQ(result.exit_code, 1) << sr::tail(result.output);
    EXPECT_TRUE(sr::contains(result.output, "cannot be opened or read.")) << sr::tail(result.output);
    EXPECT_FALSE(sr::contains(result.output, "Destroying checkpoint with live checkpoint files."));
    EXPECT_EQ(sr::data_files("older").size(), before.size());
    EXPECT_TRUE(sr::data_files("older") == before);
    // The live checkpoint, back in place, finds all it needs.
    sr::write_file(path, live);
    sr::expect_resumes("older", sr::ram_digits(s.run));
}

class KilledAnywhere : public ::testing::TestWithParam<sr::FarKind> {};

TEST_P(KilledAnywhere, ARunKilledAtSeededMomentsResumesToTheSameDigits) {
    const sr::RunSettings run = damage_run(GetParam());
    const auto& want = sr::ram_digits(run);
    // The changes to the disk between the first and the last commit of a
    // whole run: the moments to draw from.
    sr::write_run_config("counted", run, true);
    const ChildResult counted =
        sr::run_program_in("counted", sr::config_arguments(), {}, [] { sr::DiskChangeCalls::install({}); });
    ASSERT_EQ(counted.exit_code, 0) << sr::tail(counted.output);
    const sr::DiskChangeProfile profile = sr::disk_change_profile(counted.output);
    ASSERT_FALSE(profile.after.empty()) << sr::tail(counted.output);
    // From the first commit on a checkpoint is there to resume from.
    const uint64_t first = profile.after.front();
    const uint64_t calls = profile.after.back();
    ASSERT_GT(calls, first);

    std::mt19937_64 random(20240611u + static_cast<unsigned>(GetParam()));
    uint64_t killed_runs = 0;
    for (int i = 0; i < 3; i++) {
        const uint64_t target = first + 1 + random() % (calls - first);
        SCOPED_TRACE("killed at disk change " + std::to_string(target));
        const std::string folder = "kill-" + std::to_string(i);
        sr::write_run_config(folder, run, true);
        const ChildResult first = sr::run_program_in(folder, sr::config_arguments(), {}, [target] {
            sr::KillMoment moment;
            moment.change = target;
            sr::DiskChangeCalls::install(moment);
        });
        if (first.term_signal != SIGKILL) {
            EXPECT_EQ(first.exit_code, 0) << sr::tail(first.output);
            sr::expect_same_digits(folder, want);
            continue;
        }
        killed_runs++;
        if (!fs::exists(folder + "/" + kCheckpointPath)) {
            // Before the first commit, or after the checkpoint was removed.
            std::printf("[ note     ] change %" PRIu64 ": no checkpoint left\n", target);
            continue;
        }
        sr::expect_resumes(folder, want);
    }
    std::printf("[ figures  ] %s: %" PRIu64 " disk changes to the last commit, %" PRIu64 " of 3 runs killed\n",
                sr::far_kind_name(GetParam()), calls, killed_runs);
    EXPECT_GT(killed_runs, 0u);
}

INSTANTIATE_TEST_SUITE_P(FarMemories, KilledAnywhere,
                         ::testing::Values(sr::FarKind::disk_raid0, sr::FarKind::legacy_raid0,
                                           sr::FarKind::legacy_raid3),
                         [](const ::testing::TestParamInfo<sr::FarKind>& info) {
                             return sr::far_kind_name(info.param);
                         });

}  // namespace
