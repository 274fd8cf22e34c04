// Whole-program swap-mode runs for the shell tests: "CustomCompute" files of
// one computation in memory and in swap mode over a "disk-raid0" far memory
// of two lanes under "swap" in the run's own folder, the program run in a
// child inside that folder (in the foreground or left running), the in-memory
// run's digit files as the oracle, what a folder holds afterwards, whether a
// checkpoint on disk is whole, a checkpoint's text edited with its hash made
// again, a count of checkpoint commits as they land,
// the resume of a killed run, file calls that watch every descriptor (one
// of them flips a byte of a live swap file once armed), and file calls that
// count the run's changes to the disk and kill it at a chosen one.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "constants/descriptors/constant_descriptor.h"
#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"
#include "session/swap_driver.h"
#include "shell/entry.h"
#include "shell/program_child.h"
#include "shell/program_output.h"
#include "support/background_child.h"
#include "support/child_process.h"

namespace kvp::test::swaprun {

namespace fs = std::filesystem;
using kvp::test::contains;

// The far memory of a swap run: the default two disk-raid0 lanes, or the
// legacy groups over the folders "swap/p0", "swap/p1", ...
enum class FarKind { disk_raid0, legacy_raid0, legacy_raid3 };

inline const char* far_kind_name(FarKind far) {
    switch (far) {
        case FarKind::disk_raid0: return "disk_raid0";
        case FarKind::legacy_raid0: return "legacy_raid0";
        case FarKind::legacy_raid3: return "legacy_raid3";
    }
    return "?";
}

inline void PrintTo(FarKind far, std::ostream* out) { *out << far_kind_name(far); }

// One computation as both modes run it.
struct RunSettings {
    const char* constant = "pi";  // the constant's key
    const char* algorithm = "";   // empty: the constant's default
    const char* parameter = "";   // empty: none
    uint64_t digits = 10000;
    uint64_t memory = uint64_t(64) << 20;  // "Memory" of the swap run
    bool checkpointing = true;
    std::string swap_path = "swap";  // of both lanes; relative: a copied folder is a whole run
    FarKind far = FarKind::disk_raid0;
    uint64_t legacy_paths = 3;  // of a legacy far memory
    std::string post_command;   // run after each checkpoint; empty: none
    bool checksums = true;      // the disk-raid0 far memory's "Error Detection"
    bool digit_files = true;    // a text output; false: none

    std::string key() const {
        return std::string(constant) + "|" + algorithm + "|" + parameter + "|" + std::to_string(digits) +
               (digit_files ? "" : "|none");
    }
};

constexpr uint64_t kTasks = 2;
constexpr const char* kConfigName = "run.cfg";
// The far memory's interleave blocks, which its checksums cover.
constexpr uint32_t kBlockBits = 12;

inline SharedSlot<ParallelConfig> two_task_slot() {
    auto slot = std::make_shared<std::unique_ptr<ParallelConfig>>(std::make_unique<ParallelConfig>());
    set_task_decomposition(**slot, kTasks);
    return slot;
}

// Two lanes on one path, small interleave blocks so that even small numbers
// stripe over both lanes, small lane buffers, checksums on unless asked,
// buffered I/O (the test folder may not take O_DIRECT), workers at priority 0.
inline std::unique_ptr<DiskRaid0Settings> two_lane_far_memory(uint64_t seed, const std::string& path,
                                                              bool checksums = true) {
    DiskRaid0::Parameters parameters(seed);
    parameters.lanes.clear();
    for (int i = 0; i < 2; i++) {
        DiskRaid0::LaneConfig lane;
        lane.path = path;
        lane.worker_priority = 0;
        parameters.lanes.push_back(std::move(lane));
    }
    parameters.interleave_log2 = kBlockBits;
    parameters.buffer_per_lane = uint64_t(1) << 20;
    parameters.checksums = checksums;
    parameters.raw_io = false;
    parameters.clamp_raid_buffer();
    return std::make_unique<DiskRaid0Settings>(std::move(parameters));
}

// The path folders of a legacy far memory, relative to the run's folder.
inline std::vector<std::string> legacy_paths(const RunSettings& run) {
    std::vector<std::string> paths;
    for (uint64_t i = 0; i < run.legacy_paths; i++) paths.push_back(run.swap_path + "/p" + std::to_string(i));
    return paths;
}

// RAID 3: one group of every path; RAID 0: a group per path. Small buffers,
// buffered I/O.
inline std::unique_ptr<LegacyR03Settings> legacy_far_memory(const RunSettings& run) {
    R03::Parameters parameters;
    parameters.lanes.clear();
    parameters.buffer_per_file = uint64_t(1) << 20;
    parameters.raw_io = false;
    const std::vector<std::string> paths = legacy_paths(run);
    if (run.far == FarKind::legacy_raid3) {
        R03::LaneConfig lane;
        lane.type = R03::RaidType::raid3;
        lane.paths = paths;
        parameters.lanes.push_back(std::move(lane));
    } else {
        for (const std::string& path : paths) {
            R03::LaneConfig lane;
            lane.type = R03::RaidType::raid0;
            lane.paths = {path};
            parameters.lanes.push_back(std::move(lane));
        }
    }
    return std::make_unique<LegacyR03Settings>(std::move(parameters));
}

inline std::unique_ptr<FarMemoryFramework> far_memory_of(const RunSettings& run, uint64_t seed) {
    if (run.far == FarKind::disk_raid0) return two_lane_far_memory(seed, run.swap_path, run.checksums);
    return legacy_far_memory(run);
}

// The constant, its size with hexadecimal digits and a text output (or
// none) in the run's folder.
inline void set_computation(NormalFloatSession& session, const RunSettings& run) {
    ComputationSettings& settings = session.settings();
    settings.constant_id = constant_id_from_key(run.constant);
    settings.constant = make_default_constant(settings.constant_id);
    if (run.parameter[0] != 0) settings.constant->parse_parameter(run.parameter);
    if (run.algorithm[0] != 0) settings.constant->set_algorithm(run.algorithm);
    if (run.digit_files) {
        settings.output = std::make_unique<TextDigitOutput>(std::string(), false);
    } else {
        settings.output = std::make_unique<NoDigitOutput>(std::string());
    }
    settings.verify_output = true;
    settings.size = ComputeSize::from_decimal(run.digits, true);
    session.refresh();
}

inline std::unique_ptr<NormalFloatSessionB> ram_session(const RunSettings& run) {
    auto session = std::make_unique<NormalFloatSessionB>(1, two_task_slot(), SharedSlot<MemoryAllocator>());
    set_computation(*session, run);
    session->plan_constant_memory();
    return session;
}

// Planned for run.memory as the program plans a session read from a file.
inline std::unique_ptr<NormalFloatSessionS> swap_session(const RunSettings& run) {
    SessionSlots slots = SessionSlots::create();
    *slots.parallelism = std::make_unique<ParallelConfig>();
    set_task_decomposition(**slots.parallelism, kTasks);
    *slots.far_memory = std::make_unique<FarMemoryFrameworkHolder>(1);
    (*slots.far_memory)->framework = far_memory_of(run, 1);
    auto session = std::make_unique<NormalFloatSessionS>(1, slots);
    set_computation(*session, run);
    session->requested_memory = run.memory;
    session->checkpointing.enabled = run.checkpointing;
    session->checkpointing.post_checkpoint_command = run.post_command;
    session->plan_constant_memory();
    return session;
}

// What the in-memory plan needs: working memory and tables.
inline uint64_t in_memory_need(const RunSettings& run) { return ram_session(run)->required_memory(); }

// The least total memory the swap plan runs in: what it takes when given
// none, its fixed regions and the working memory it cannot go below.
inline uint64_t swap_plan_lowest(RunSettings run) {
    run.memory = 0;
    return swap_session(run)->required_ram();
}

// "<folder>/run.cfg" of the run in the mode ("ram" or "swap").
inline void write_run_config(const std::string& folder, const RunSettings& run, bool swap) {
    // The lanes' path must exist when the file is read.
    fs::create_directories(folder);
    fs::create_directories(fs::path(folder) / run.swap_path);
    if (run.far != FarKind::disk_raid0) {
        for (const std::string& path : legacy_paths(run)) fs::create_directories(fs::path(folder) / path);
    }
    auto root = Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", swap ? swap_session(run)->to_config() : ram_session(run)->to_config());
    std::ofstream(folder + "/" + kConfigName) << root->to_text(0);
}

inline std::vector<std::string> config_arguments() { return {"pause:-2", "priority:0", "config", kConfigName}; }
// A plain start: what a user does after a crash.
inline std::vector<std::string> restart_arguments() { return {"pause:-2", "priority:0"}; }

// The program's entry in the folder; `setup` runs in the child first.
inline std::function<void()> program_body(const std::string& folder, const std::vector<std::string>& arguments,
                                          const std::function<void()>& setup) {
    return [folder, arguments, setup] {
        alarm(120);  // a run that hangs fails instead of holding up the tests
        if (chdir(folder.c_str()) != 0) _exit(3);
        Console::color_enabled = false;
        pause_level = 0;
        pause_on_exit = true;
        skip_warnings = true;
        guard_object_figures();
        if (setup) setup();
        std::vector<const char*> argv{"kalvenor"};
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        end_program(run_program(static_cast<int>(argv.size()), argv.data()));
    };
}

inline ChildResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                                  std::string_view input = {}, const std::function<void()>& setup = {}) {
    return run_in_child(program_body(folder, arguments, setup), input);
}

inline std::unique_ptr<BackgroundChild> start_program_in(const std::string& folder,
                                                         const std::vector<std::string>& arguments,
                                                         std::string_view input = {},
                                                         const std::function<void()>& setup = {}) {
    return std::make_unique<BackgroundChild>(program_body(folder, arguments, setup), input);
}

// How often `what` occurs in the text.
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// The last lines of a run's output, for failure messages.
inline std::string tail(const std::string& text, size_t bytes = 3000) {
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every regular file under the folder with its bytes, by relative path.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = read_file(it->path().string());
    }
    return files;
}

inline bool is_lock_file(const std::string& path) {
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".lock") == 0;
}

// The snapshot without lock files, which a process killed while it held
// them leaves behind and the next holder removes.
inline std::map<std::string, std::string> data_files(const std::string& folder) {
    auto files = snapshot(folder);
    for (auto it = files.begin(); it != files.end();) it = is_lock_file(it->first) ? files.erase(it) : std::next(it);
    return files;
}

inline std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : files) out.push_back(name);
    return out;
}

inline std::string joined(const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& s : list) text += (text.empty() ? "" : ", ") + s;
    return text.empty() ? "(none)" : text;
}

// The final digit files in the folder (not the staged "...unfinished-..."
// ones), by name.
inline std::map<std::string, std::string> digit_files(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool digits = contains(name, " - Dec - ") || contains(name, " - Hex - ");
        if (digits && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            files[name] = read_file(entry.path().string());
        }
    }
    return files;
}

// Files a finished run must not leave: the checkpoint, its "(new)",
// "(finished)" and "(first)" files, far-memory object files ("kqr_..."),
// lock files.
inline std::vector<std::string> run_leftovers(const std::string& folder) {
    std::vector<std::string> found;
    // An empty swap folder is a leftover too.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory() && it->path().filename().string().rfind("kqs-", 0) == 0 && fs::is_empty(it->path())) {
            found.push_back(fs::relative(it->path(), folder).string() + "/");
        }
    }
    for (const auto& [path, bytes] : snapshot(folder)) {
        const std::string name = fs::path(path).filename().string();
        const bool lock = name.size() >= 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
        if (name == checkpoint_file_name || name == checkpoint_new_file_name || name == checkpoint_finished_file_name ||
            name == checkpoint_first_file_name || name.rfind("kqr_", 0) == 0 || lock) {
            found.push_back(path);
        }
    }
    return found;
}

// What a run killed once its checkpoint was removed must not leave: the
// leftovers but its lock files, which the next holder removes.
inline std::vector<std::string> killed_run_leftovers(const std::string& folder) {
    std::vector<std::string> found = run_leftovers(folder);
    found.erase(std::remove_if(found.begin(), found.end(), is_lock_file), found.end());
    return found;
}

// Other files beyond the config, the digit files and the swap folders'
// lane folders: staged digit files a killed run could not remove.
inline std::vector<std::string> other_files(const std::string& folder) {
    std::vector<std::string> found;
    const auto digits = digit_files(folder);
    const auto left = run_leftovers(folder);
    for (const auto& [path, bytes] : snapshot(folder)) {
        if (path == kConfigName || digits.count(path) != 0) continue;
        if (std::find(left.begin(), left.end(), path) != left.end()) continue;
        found.push_back(path);
    }
    return found;
}

// The digit files of the in-memory run of these settings, run once per test
// process in a folder of its own.
inline const std::map<std::string, std::string>& ram_digits(const RunSettings& run) {
    static std::map<std::string, std::map<std::string, std::string>> cache;
    auto found = cache.find(run.key());
    if (found != cache.end()) return found->second;
    const std::string folder = "ram-oracle-" + std::to_string(cache.size());
    write_run_config(folder, run, false);
    const ChildResult result = run_program_in(folder, config_arguments());
    EXPECT_EQ(result.exit_code, 0) << tail(result.output);
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Ram Only\n")) << tail(result.output);
    auto files = digit_files(folder);
    EXPECT_EQ(files.size(), 2u) << joined(names(files));
    return cache.emplace(run.key(), std::move(files)).first->second;
}

// The value after "<label>\t" up to the line end in an item text.
inline std::string field_value(const std::string& item, const std::string& label) {
    const size_t at = item.find(label);
    if (at == std::string::npos) return "";
    const size_t tab = item.find('\t', at);
    const size_t end = item.find("\r\n", tab);
    if (tab == std::string::npos || end == std::string::npos) return "";
    return item.substr(tab + 1, end - tab - 1);
}

// The checkpoint text with the header's hash made to fit it again, as a
// hand edit that knew the hash would.
inline std::string rehashed(const std::string& text) {
    Checkpoint::Items items;
    parse_checkpoint_text(text, items);
    std::string& header = items.at(checkpoint_key_header);
    const std::string hash = field_value(header, "Hash: ");
    const std::string line = "Hash: \t" + hash + "\r\n";
    const size_t at = header.find(line);
    if (at == std::string::npos) return text;
    header.replace(at, line.size(), "Hash: \t\r\n");
    const std::string fresh = checkpoint_hash(write_checkpoint_header(items));
    header.replace(at, std::string("Hash: \t\r\n").size(), "Hash: \t" + fresh + "\r\n");
    return write_checkpoint_header(items);
}

// The checkpoint text with its items changed and the hash made to fit again.
inline std::string with_items(const std::string& text, const std::function<void(Checkpoint::Items&)>& change) {
    Checkpoint::Items items;
    parse_checkpoint_text(text, items);
    change(items);
    return rehashed(write_checkpoint_header(items));
}

// The object files the checkpoint names, from its object blocks.
inline std::vector<std::string> checkpoint_objects(const std::string& text) {
    std::vector<std::string> objects;
    const std::string label = "Object:\t";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        const size_t begin = at + label.size();
        objects.push_back(text.substr(begin, text.find("\r\n", begin) - begin));
    }
    return objects;
}

// The lane folders of the far memory in a run folder (of a run with the
// lanes under "swap").
inline std::vector<std::string> lane_folders(const std::string& folder) {
    return {folder + "/swap/kqs-0", folder + "/swap/kqs-1"};
}

// Empty when the folder's checkpoint is whole: it renders back to its own
// bytes, its header hash is that of the text with an empty hash, and every
// object it names is in both lane folders with its checksum file; otherwise
// what is wrong.
inline std::string checkpoint_problem(const std::string& folder) {
    const std::string path = folder + "/" + checkpoint_file_name;
    if (!fs::exists(path)) return "no checkpoint file";
    const std::string text = read_file(path);
    Checkpoint::Items items;
    parse_checkpoint_text(text, items);
    if (write_checkpoint_header(items) != text) return "the file is not what its items render to";
    auto header = items.find(checkpoint_key_header);
    if (header == items.end()) return "no header item";
    const std::string hash = field_value(header->second, "Hash: ");
    if (hash.size() != 64) return "no hash in the header";
    std::string& item = header->second;
    const std::string hash_line = "Hash: \t" + hash + "\r\n";
    const size_t at = item.find(hash_line);
    if (at == std::string::npos) return "no hash line";
    item.replace(at, hash_line.size(), "Hash: \t\r\n");
    if (checkpoint_hash(write_checkpoint_header(items)) != hash) return "the header hash does not verify";
    for (const int32_t key : {checkpoint_key_session_config, checkpoint_key_session_state, checkpoint_key_event_log}) {
        if (items.count(key) == 0) return "item " + std::to_string(key) + " is missing";
    }
    for (const std::string& object : checkpoint_objects(text)) {
        for (const std::string& lane : lane_folders(folder)) {
            for (const std::string& file : {object, object + ".checksums"}) {
                if (!fs::is_regular_file(lane + "/" + file)) return "missing object file " + lane + "/" + file;
            }
        }
    }
    return "";
}

// In the child: killed (SIGKILL) once the checkpoint in place holds `frame`,
// at `step` of its write.
inline void kill_once_checkpoint_holds(const char* frame,
                                       CheckpointWriteStep step = CheckpointWriteStep::file_renamed) {
    static std::string wanted;
    static CheckpointWriteStep at;
    wanted = frame;
    at = step;
    checkpoint_write_hooks().reached = [](CheckpointWriteStep reached) {
        if (reached != at) return;
        if (read_file(checkpoint_file_name).find(wanted) != std::string::npos) kill(getpid(), SIGKILL);
    };
}

// The run (with its lanes under "swap") killed once its checkpoint holds
// `frame` and has released what only the one before held, its lanes left
// with only the files that checkpoint names: they may still be removing
// the previous checkpoint's files when the kill lands.
inline void make_killed_base(const std::string& folder, const RunSettings& run, const char* frame) {
    write_run_config(folder, run, true);
    const ChildResult killed = run_program_in(folder, config_arguments(), {}, [frame] {
        kill_once_checkpoint_holds(frame, CheckpointWriteStep::old_objects_released);
    });
    ASSERT_EQ(killed.term_signal, SIGKILL) << tail(killed.output);
    const std::string text = read_file(folder + "/" + checkpoint_file_name);
    ASSERT_NE(text.find(frame), std::string::npos) << text;
    const std::vector<std::string> objects = checkpoint_objects(text);
    const std::set<std::string> named(objects.begin(), objects.end());
    for (const std::string& lane : lane_folders(folder)) {
        for (const auto& entry : fs::directory_iterator(lane)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(checkpoint_object_prefix, 0) != 0) continue;
            if (named.count(object_of_file(name)) == 0) fs::remove(entry.path());
        }
    }
    ASSERT_EQ(checkpoint_problem(folder), "");
}


// The folders that hold the files of one object in a run folder, one per
// lane or path: the lane folders, or the legacy path folders group by group.
inline std::vector<std::string> object_folders(const std::string& folder, const RunSettings& run) {
    if (run.far == FarKind::disk_raid0) return lane_folders(folder);
    std::vector<std::string> folders;
    const std::vector<std::string> paths = legacy_paths(run);
    for (size_t i = 0; i < paths.size(); i++) {
        const bool raid3 = run.far == FarKind::legacy_raid3;
        folders.push_back(folder + "/" + R03::path_folder(paths[i], raid3 ? 0 : i, raid3 ? i : 0));
    }
    return folders;
}

// The files of one object in a run folder: its data file in every lane or
// path folder, then its side files, by path.
inline std::vector<std::string> object_files(const std::string& folder, const std::string& name) {
    std::vector<std::string> data, side;
    for (const auto& [path, bytes] : snapshot(folder)) {
        const std::string file = fs::path(path).filename().string();
        if (file == name) data.push_back(folder + "/" + path);
        if (file == name + ".checksums") side.push_back(folder + "/" + path);
    }
    data.insert(data.end(), side.begin(), side.end());
    return data;
}

// The first block of a far-memory data file whose checksum word (after the
// side file's owner record) was written, or -1.
inline int64_t first_stored_block(const std::string& path) {
    const std::string words = read_file(path + ".checksums");
    for (size_t i = ChecksummedFile::owner_record_bytes; i + 4 <= words.size(); i += 4) {
        uint32_t word = 0;
        std::memcpy(&word, words.data() + i, 4);
        if (word != ChecksummedFile::unstored_word) {
            return static_cast<int64_t>((i - ChecksummedFile::owner_record_bytes) / 4);
        }
    }
    return -1;
}

inline void flip_byte(const std::string& path, uint64_t offset, uint8_t mask = 0x01) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(static_cast<std::streamoff>(offset));
    char c = 0;
    file.read(&c, 1);
    c = static_cast<char>(c ^ mask);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(&c, 1);
}

// In the child: the process sends itself `signal` (SIGKILL to end, SIGSTOP
// to be looked at) when its `k`-th checkpoint has replaced the previous one;
// 0 never.
inline void signal_at_checkpoint(uint64_t k, int signal) {
    static uint64_t target = 0;
    static uint64_t seen = 0;
    static int sent = 0;
    target = k;
    seen = 0;
    sent = signal;
    checkpoint_write_hooks().reached = [](CheckpointWriteStep step) {
        if (step != CheckpointWriteStep::file_renamed) return;
        if (++seen == target) kill(getpid(), sent);
    };
}

inline void kill_at_checkpoint(uint64_t k) { signal_at_checkpoint(k, SIGKILL); }

// Counts checkpoint commits in a folder as they land: each one renames the
// "(new)" file over the checkpoint. The kernel queues the events, so none is
// missed however close together they come.
class CheckpointWatch {
public:
    explicit CheckpointWatch(const std::string& folder) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0) inotify_add_watch(m_fd, folder.c_str(), IN_MOVED_TO);
    }
    ~CheckpointWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    CheckpointWatch(const CheckpointWatch&) = delete;
    CheckpointWatch& operator=(const CheckpointWatch&) = delete;

    bool ok() const { return m_fd >= 0; }
    uint64_t count() const { return m_count; }

    // Waits up to `milliseconds` for events and counts the commits among them.
    void poll_for(int milliseconds) {
        pollfd entry{m_fd, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) <= 0) return;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::string(event->name) == checkpoint_file_name) m_count++;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    uint64_t m_count = 0;
};

// The program run in the folder in the background and killed (SIGKILL) once
// the checkpoint has been committed `k` times; 0 lets it finish. `setup`
// runs in the child first. Gives the child's result and the commits seen.
inline std::pair<ChildResult, uint64_t> run_and_kill_after(const std::string& folder, uint64_t k,
                                                           const std::function<void()>& setup = {}) {
    CheckpointWatch watch(folder);
    EXPECT_TRUE(watch.ok());
    auto child = start_program_in(folder, config_arguments(), {}, setup);
    while (child->running()) {
        watch.poll_for(1);
        if (k != 0 && watch.count() >= k) {
            child->signal(SIGKILL);
            break;
        }
    }
    ChildResult result = child->wait();
    watch.poll_for(0);
    return {result, watch.count()};
}

// The figures of a "larger than memory" run.
inline std::string mib(uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f MiB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

// The folder's final digit files are those of the oracle, byte for byte.
inline void expect_same_digits(const std::string& folder, const std::map<std::string, std::string>& want) {
    const auto got = digit_files(folder);
    EXPECT_EQ(names(got), names(want)) << folder;
    for (const auto& [name, bytes] : want) {
        auto found = got.find(name);
        if (found == got.end()) continue;
        const std::string& have = found->second;
        if (have == bytes) continue;
        size_t at = 0;
        while (at < have.size() && at < bytes.size() && have[at] == bytes[at]) at++;
        ADD_FAILURE() << folder << "/" << name << ": " << have.size() << " bytes against " << bytes.size()
                      << ", first difference at byte " << at;
    }
}

// What a run says when it finds a checkpoint and resumes from it, what its
// event log then holds, and the far memory's checksum failure.
inline const std::string kFound = "An unfinished computation has been found.";
inline const std::string kResuming = "Resuming Computation:";
inline const std::string kLogResumed = "--- Resuming From Checkpoint ---";
inline const std::string kDataCorrupted = "Checksum Mismatch: Data Corruption at Offset [";

// In the restarted child: at every commit the run says on its output
// whether the event log the checkpoint now holds shows the resume.
inline void resume_log_probe() {
    kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
        if (step != kvp::CheckpointWriteStep::file_renamed) return;
        const std::string text = read_file(kvp::checkpoint_file_name);
        const char* note = contains(text, kLogResumed) ? "\n[log shows the resume]\n" : "\n[log without the resume]\n";
        if (write(STDOUT_FILENO, note, std::strlen(note)) < 0) _exit(4);
    };
}

// A plain start in the folder resumes the computation to the oracle's
// digits, showing its memory requirements first, and leaves nothing behind;
// `setup` runs in the child first. Gives the resumed run's result.
inline ChildResult expect_resumes(const std::string& folder, const std::map<std::string, std::string>& want,
                                  const std::function<void()>& setup = {}) {
    const ChildResult result = run_program_in(folder, restart_arguments(), "\n", [setup] {
        if (setup) setup();
        resume_log_probe();
    });
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 0) << tail(result.output);
    EXPECT_TRUE(contains(result.output, kFound)) << tail(result.output);
    EXPECT_TRUE(contains(result.output, kResuming)) << tail(result.output);
    // The resumed run shows what it will take, once, before it starts.
    EXPECT_EQ(count(result.output, "Memory Requirements"), 1u) << tail(result.output);
    EXPECT_LT(result.output.find("Memory Requirements"), result.output.find(kResuming)) << tail(result.output);
    EXPECT_FALSE(contains(result.output, "Begin Computation:")) << tail(result.output);
    EXPECT_FALSE(contains(result.output, "[log without the resume]")) << tail(result.output);
    if (!contains(result.output, "[log shows the resume]")) {
        std::printf("[ note     ] %s: the resumed run wrote no checkpoint, so its event log was not seen\n",
                    folder.c_str());
    }
    expect_same_digits(folder, want);
    EXPECT_EQ(joined(run_leftovers(folder)), "(none)") << folder;
    const auto others = other_files(folder);
    if (!others.empty()) std::printf("[ note     ] %s keeps: %s\n", folder.c_str(), joined(others).c_str());
    return result;
}

inline bool name_starts(const std::string& path, const char* prefix) {
    return fs::path(path).filename().string().rfind(prefix, 0) == 0;
}

inline bool name_ends(const std::string& path, const std::string& suffix) {
    return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The system's calls, with the path and position of every open descriptor
// known; what a test's calls change they change once armed, for instance
// once the run has committed its first checkpoint.
class WatchedCalls : public kvp::FileSystemCalls {
public:
    std::atomic<bool> armed{false};

    int open(const char* path, int flags, unsigned mode) override {
        const int fd = FileSystemCalls::open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_files[fd] = {path, 0};
        }
        return fd;
    }
    int close(int fd) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_files.erase(fd);
        }
        return FileSystemCalls::close(fd);
    }
    int64_t seek(int fd, int64_t offset) override {
        const int64_t got = FileSystemCalls::seek(fd, offset);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (got >= 0) m_files[fd].position = got;
        return got;
    }
    int64_t read(int fd, void* buffer, size_t bytes) override {
        const int64_t got = FileSystemCalls::read(fd, buffer, bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (got > 0) m_files[fd].position += got;
        return got;
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        const int64_t got = FileSystemCalls::write(fd, buffer, bytes);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (got > 0) m_files[fd].position += got;
        return got;
    }

    // The path and position of a descriptor; one opened outside these calls
    // (a stream file) is named by the system.
    std::pair<std::string, int64_t> file(int fd) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_files.find(fd);
            if (found != m_files.end()) return {found->second.path, found->second.position};
        }
        std::error_code error;
        const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
        return {error ? std::string() : path.string(), 0};
    }

    // Armed once the first checkpoint's old objects are released.
    void arm_after_first_commit() {
        static WatchedCalls* self = nullptr;
        self = this;
        kvp::checkpoint_write_hooks().reached = [](kvp::CheckpointWriteStep step) {
            if (step == kvp::CheckpointWriteStep::old_objects_released) self->armed = true;
        };
    }

private:
    struct Open {
        std::string path;
        int64_t position = 0;
    };
    std::mutex m_mutex;
    std::map<int, Open> m_files;
};

// A far-memory data file of the running computation (not a checkpoint
// object, not a checksum file).
inline bool live_swap_file(const std::string& path) {
    return name_starts(path, "kqr_") && !name_starts(path, "kqr_checkpoint") && !name_ends(path, ".checksums");
}

// Once armed (e.g. after the first commit), the first block written to a
// live swap file has one byte flipped on the disk right after it was
// written.
class FlipAfterWrite final : public WatchedCalls {
public:
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        const auto [path, position] = file(fd);
        const int64_t got = WatchedCalls::write(fd, buffer, bytes);
        if (got > 0 && armed && live_swap_file(path) && !m_done.exchange(true)) {
            const int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            unsigned char byte = 0;
            const off_t at = position + got / 2;
            if (raw < 0 || pread(raw, &byte, 1, at) != 1) _exit(5);
            byte ^= 0x10;
            if (pwrite(raw, &byte, 1, at) != 1) _exit(5);
            ::close(raw);
            const std::string note = "\n[flipped a byte of " + fs::path(path).filename().string() + "]\n";
            if (::write(STDOUT_FILENO, note.data(), note.size()) < 0) _exit(4);
        }
        return got;
    }

private:
    std::atomic<bool> m_done{false};
};

// A run of these settings with the least memory its swap plan accepts, so
// that as much as it can lives in far memory; legacy RAID 3 over three
// paths, RAID 0 over two.
inline RunSettings least_memory_run(const char* constant, const char* algorithm, uint64_t digits,
                                    FarKind far = FarKind::disk_raid0) {
    RunSettings run;
    run.constant = constant;
    run.algorithm = algorithm;
    run.digits = digits;
    run.far = far;
    if (far != FarKind::disk_raid0) run.legacy_paths = far == FarKind::legacy_raid3 ? 3 : 2;
    run.memory = swap_plan_lowest(run);
    return run;
}

// A Pi run on the far memory with the least memory.
inline RunSettings least_memory_pi_on(FarKind far, uint64_t digits) { return least_memory_run("pi", "", digits, far); }

// A moment of a run, counted in its changes to the disk: right before the
// `change`-th file call (from 1) after its `commit`-th checkpoint commit (0:
// its start) that writes, truncates, allocates, renames, links, removes or
// creates. A write met there lands its first `write_permille`/1000 of the
// bytes, as a write cut short by the kill does.
struct KillMoment {
    uint64_t commit = 0;
    uint64_t change = 0;  // 0: never
    uint64_t write_permille = 0;
};

inline std::string describe(const KillMoment& moment) {
    std::string text = "change " + std::to_string(moment.change) + " after commit " + std::to_string(moment.commit);
    if (moment.write_permille != 0) text += " (a write cut at " + std::to_string(moment.write_permille) + "/1000)";
    return text;
}

// The system's calls, counting those that change the disk. Without a moment
// the run says at each commit, at each write of the first checkpoint's
// list and at its end how many it has made ("[commit 3 after 1234
// changes]", "[listed 2 after 1200 changes]", "[1500 changes in all]"); with one it
// kills itself (SIGKILL) there. Lane workers call from their own threads:
// the count is one atomic, so a moment is one call whichever thread makes it.
class DiskChangeCalls final : public kvp::FileSystemCalls {
public:
    // Installs the calls and the commit hook in the child.
    static void install(const KillMoment& moment) {
        // Never destroyed: files may still be removed after the exit handlers.
        static DiskChangeCalls* const self = new DiskChangeCalls;
        self->m_moment = moment;
        kvp::set_file_calls(self);
        checkpoint_write_hooks().reached = [](CheckpointWriteStep step) {
            if (step == CheckpointWriteStep::file_renamed) self->committed();
            if (step == CheckpointWriteStep::first_file_written) self->listed();
        };
        if (moment.change == 0) {
            std::atexit([] { say("[" + std::to_string(self->m_changes.load()) + " changes in all]\n"); });
        } else if (moment.commit == 0) {
            self->arm();
        }
    }

    int open(const char* path, int flags, unsigned mode) override {
        if ((flags & (O_CREAT | O_TRUNC)) != 0) changing(0);
        return FileSystemCalls::open(path, flags, mode);
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        if (changing(bytes)) {
            FileSystemCalls::write(fd, buffer, bytes * m_moment.write_permille / 1000);
            kill(getpid(), SIGKILL);
        }
        return FileSystemCalls::write(fd, buffer, bytes);
    }
    int fallocate(int fd, int64_t offset, int64_t length) override {
        changing(0);
        return FileSystemCalls::fallocate(fd, offset, length);
    }
    int ftruncate(int fd, int64_t length) override {
        changing(0);
        return FileSystemCalls::ftruncate(fd, length);
    }
    int rename(const char* from, const char* to) override {
        changing(0);
        return FileSystemCalls::rename(from, to);
    }
    int link(const char* from, const char* to) override {
        changing(0);
        return FileSystemCalls::link(from, to);
    }
    int remove(const char* path) override {
        changing(0);
        return FileSystemCalls::remove(path);
    }

private:
    static void say(const std::string& text) {
        if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(4);
    }
    void arm() { m_target = m_changes.load() + m_moment.change; }
    // Each write of the first checkpoint's list, counted: "[listed 2 after 1200 changes]".
    void listed() {
        const uint64_t lists = ++m_lists;
        if (m_moment.change == 0) {
            say("[listed " + std::to_string(lists) + " after " + std::to_string(m_changes.load()) + " changes]\n");
        }
    }
    void committed() {
        const uint64_t commits = ++m_commits;
        if (m_moment.change == 0) {
            say("[commit " + std::to_string(commits) + " after " + std::to_string(m_changes.load()) + " changes]\n");
        } else if (commits == m_moment.commit) {
            arm();
        }
    }
    // Counts a change; true when the moment is a write's, which the caller
    // cuts. Any other call is killed before it is made.
    bool changing(size_t bytes) {
        const uint64_t n = ++m_changes;
        if (n != m_target.load()) return false;
        if (bytes != 0 && m_moment.write_permille != 0) return true;
        kill(getpid(), SIGKILL);
        return false;
    }

    KillMoment m_moment;
    std::atomic<uint64_t> m_changes{0};
    std::atomic<uint64_t> m_target{0};
    uint64_t m_commits = 0;
    uint64_t m_lists = 0;
};

// What a whole run of DiskChangeCalls said: the changes made by each commit
// (after[k - 1] by commit k), by each write of the first checkpoint's list
// and by its end.
struct DiskChangeProfile {
    std::vector<uint64_t> after;
    uint64_t total = 0;
    // The changes made by each write of the first checkpoint's list.
    std::vector<uint64_t> listed;

    uint64_t commits() const { return after.size(); }
    // The changes between commit k (0: the start) and the next one, or the
    // end after the last.
    uint64_t changes_after(uint64_t k) const {
        const uint64_t from = k == 0 ? 0 : after[k - 1];
        return (k < after.size() ? after[k] : total) - from;
    }
};

inline DiskChangeProfile disk_change_profile(const std::string& output) {
    DiskChangeProfile profile;
    unsigned long long a = 0, b = 0;
    for (size_t at = output.find("[commit "); at != std::string::npos; at = output.find("[commit ", at + 1)) {
        if (std::sscanf(output.c_str() + at, "[commit %llu after %llu changes]", &a, &b) == 2 &&
            a == profile.after.size() + 1)
            profile.after.push_back(b);
    }
    for (size_t at = output.find("[listed "); at != std::string::npos; at = output.find("[listed ", at + 1)) {
        if (std::sscanf(output.c_str() + at, "[listed %llu after %llu changes]", &a, &b) == 2 &&
            a == profile.listed.size() + 1)
            profile.listed.push_back(b);
    }
    const size_t all = output.rfind(" changes in all]");
    if (all != std::string::npos) {
        const size_t open = output.rfind('[', all);
        if (open != std::string::npos && std::sscanf(output.c_str() + open, "[%llu", &a) == 1) profile.total = a;
    }
    return profile;
}

}  // namespace kvp::test::swaprun
