#include "session/swap_resume.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
#include "checkpoint/named_objects.h"
#include "checkpoint/object_bindings.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/version.h"
#include "digits/output/float_writer_s.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory.h"
#include "farmemory/swap_folder_cleanup.h"
#include "farmemory/swap_folder_lock.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "platform/files/paths.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"
#include "session/stop_notices.h"
#include "session/swap_driver.h"

namespace kvp {

struct NormalFloatSessionS::LoadedState {
    std::unique_ptr<ConfigNode> config;
    uint64_t seed = 0;

    // Item -2 as an object, and the seed that opens item -1.
    static LoadedState read(const KeyValueManager& manager) {
        const char* settings = manager.get_item(checkpoint_key_session_config);
        const char* state = manager.get_item(checkpoint_key_session_state);
        if (settings == nullptr || state == nullptr) {
            throw_invalid_parameters("NormalFloatSessionS::NormalFloatSessionS()",
                                     "The checkpoint holds no computation session.");
        }
        LoadedState loaded;
        loaded.config = parse_config_document(settings);
        const char* cursor = state;
        loaded.seed = static_cast<uint64_t>(checkpoint_read_int(cursor));
        return loaded;
    }
};

NormalFloatSessionS::NormalFloatSessionS(std::unique_ptr<KeyValueManager>&& checkpoints)
    : NormalFloatSessionS(LoadedState::read(*checkpoints), std::move(checkpoints)) {}

NormalFloatSessionS::NormalFloatSessionS(LoadedState&& state, std::unique_ptr<KeyValueManager>&& checkpoints)
    : NormalFloatSessionS(FromCheckpoint{}, *state.config, state.seed, SessionSlots::create()) {
    m_loaded_config = std::move(state.config);
    m_loaded_seed = state.seed;
    KeyValueManager& manager = *checkpoints;
    manager.set_hook(this);
    manager.set_post_checkpoint_command(checkpointing.post_checkpoint_command);
    manager.set_estimated_limit(checkpoint_limit());
    m_checkpoints = &manager;
    m_own_checkpoints = std::move(checkpoints);
    m_resumed = true;
}

void NormalFloatSessionS::drop_post_checkpoint_command() {
    checkpointing.post_checkpoint_command.clear();
    if (auto* manager = dynamic_cast<KeyValueManager*>(m_checkpoints)) manager->set_post_checkpoint_command("");
}

namespace {

// A checkpoint file is outside input, whoever left it in the folder: the
// shell command it names runs only once the user, shown it, agrees. The end
// of input declines.
bool accept_checkpoint_command(const std::string& command) {
    Console::println_color("The checkpoint runs this command after every checkpoint:", 'Y');
    Console::println_color("    " + command, 'T');
    const std::string answer = Console::prompt_line(std::string_view("Run it? (y/n)"), 'T');
    const bool yes = answer == "y" || answer == "Y" || answer == "yes";
    if (!yes) Console::println_color("The command will not be run.", 'Y');
    Console::println();
    return yes;
}

// The swap folders the checkpoint's settings name; none when they do not read.
std::vector<std::string> named_swap_folders(const Checkpoint::Items& items) {
    const std::unique_ptr<FarMemoryFramework> far = named_far_memory(items);
    return far ? far->swap_folders() : std::vector<std::string>{};
}

// Every line of `text` on a line of its own, indented under a heading; blank
// lines kept empty, or dropped.
std::string indented_lines(const std::string& text, bool keep_blank) {
    std::string out;
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        if (end > at) {
            out += "\n    " + text.substr(at, end - at);
        } else if (keep_blank) {
            out += "\n";
        }
        at = end + 1;
    }
    return out;
}

// The items of a checkpoint-form file as far as it reads, unchecked; none
// when it does not.
Checkpoint::Items readable_items(const char* file) {
    Checkpoint::Items items;
    try {
        parse_checkpoint_items(Checkpoint::read_text(file), items);
    } catch (...) {
        items.clear();
    }
    return items;
}
}  // namespace

std::string unresumable_checkpoint_text(const std::string& problem, bool may_resume) {
    const Checkpoint::Items items = readable_items(checkpoint_file_name);
    std::string text = std::string("The checkpoint file ") + checkpoint_file_name + " cannot be resumed:";
    text += indented_lines(problem, true);
    text += std::string("\n\nIt and the files of its computation:\n    ") + checkpoint_file_name;
    const std::set<std::string> names = named_checkpoint_objects(items);
    const std::vector<std::string> folders = named_swap_folders(items);
    for (const std::string& folder : folders) {
        for (const std::string& name : checkpoint_object_files(folder)) text += "\n    " + join_path(folder, name);
    }
    if (folders.empty()) {
        for (const std::string& name : names) text += "\n    " + name;
    }
    return text + (may_resume ? "\n\nResume that computation or remove these files."
                              : "\n\nThe computation cannot go on from them: remove these files.");
}

namespace {

// The object problem this process found in the working folder's checkpoint.
ResumeProblem& refused_objects() {
    static ResumeProblem refused;
    return refused;
}

// A plain start stops with the report; a command runs after it.
bool refuse_resume(const std::string& problem, bool may_resume, bool command_given) {
    const std::string report = unresumable_checkpoint_text(problem, may_resume);
    if (!command_given) throw_invalid_parameters("", report);
    Console::println_color(report, 'R');
    Console::println();
    return false;
}

// Why the checkpoint's items do not make a session this build can run: the
// failure as its report says it, each line under the heading.
std::string unloadable_items_text(const Exception& e) {
    std::string report = exception_report_text(e);
    // The report's own title names the failure's kind.
    constexpr std::string_view title = "Exception Encountered: ";
    if (report.starts_with(title)) report.erase(0, title.size());
    return "Its settings or its state do not load in this build:" + indented_lines(report, false) +
           "\n\nNothing was opened or changed.";
}

// The session the checkpoint's items make. What is cheap to find wrong is
// found before the user is asked: items that do not load or do not make a
// run this build can start, a plan its objects were not made for, then
// objects that do not open (CheckpointObjectException).
std::unique_ptr<NormalFloatSessionS> resumable_session() {
    try {
        auto manager = std::make_unique<KeyValueManager>(KeyValueManager::Resume{}, std::string(version_build_full));
        auto session = std::make_unique<NormalFloatSessionS>(std::move(manager));
        session->refuse_unstartable();
        session->check_resumed_plan();
        session->open_resumed_objects();
        return session;
    } catch (const CheckpointObjectException&) {
        throw;
    } catch (const Exception& e) {
        // Settings a hand changed since they were planned cannot go on;
        // any other may, in the build or on the machine that made them.
        const Checkpoint::Items items = readable_items(checkpoint_file_name);
        throw CheckpointObjectException("resume_unfinished_computation()", unloadable_items_text(e),
                                        !plan_settings_changed(items));
    }
}

void resume_checkpoint(const std::string& executable_folder) {
    const std::unique_ptr<NormalFloatSessionS> owned = resumable_session();
    NormalFloatSessionS& session = *owned;

    Console::print("Resuming...");
    Console::println();
    print_resumed_computation(session);
    Console::println();
    Console::pause(' ');
    Console::println();
    Console::println();
    Console::println();

    if (!session.post_checkpoint_command().empty() && !accept_checkpoint_command(session.post_checkpoint_command()))
        session.drop_post_checkpoint_command();
    session.executable_folder = executable_folder;
    print_memory_requirements(session);
    session.run_computation(nullptr);
}

}  // namespace

std::string checkpoint_in_the_way_text() {
    // Named as the start named it, not as another computation's.
    const ResumeProblem problem = KeyValueManager::file_problem(std::string(version_build_full));
    if (!problem.text.empty()) return unresumable_checkpoint_text(problem.text, problem.may_resume);
    if (!refused_objects().text.empty()) {
        return unresumable_checkpoint_text(refused_objects().text, refused_objects().may_resume);
    }
    return std::string("The folder holds the checkpoint file of another computation:\n    ") + checkpoint_file_name +
           "\n\nResume that computation or remove these files.";
}

std::string left_marks_text(bool new_computation, const std::set<std::string>& kept,
                            const std::vector<std::string>& run_folders) {
    std::string text;
    for (const char* file : {checkpoint_finished_file_name, checkpoint_first_file_name}) {
        if ((file == checkpoint_first_file_name && !new_computation) || !file_exists(file)) continue;
        const Checkpoint::Items items = readable_items(file);
        const std::set<std::string> names = every_named_object(items);
        std::vector<std::string> folders = named_swap_folders(items);
        if (folders.empty()) folders = run_folders;
        if (!text.empty()) text += "\n\n";
        text += std::string("The file ") + file + " of an ended computation was left as it is, and this run would " +
                "write its own in its place. It and the files it names:\n    " + file;
        for (const std::string& folder : folders) {
            for (const std::string& name : checkpoint_object_files(folder)) {
                const std::string object = object_of_file(name);
                if (names.count(object) != 0 && kept.count(object) == 0) text += "\n    " + join_path(folder, name);
            }
        }
    }
    if (text.empty()) return text;
    return text + "\n\nNo checkpoint can resume them: remove these files.";
}

std::string objects_in_the_way_text(const std::vector<std::string>& paths) {
    const std::set<std::string> named = named_checkpoint_objects(readable_items(checkpoint_file_name));
    std::string text = "The swap folders hold checkpoint files of another computation:";
    bool resumable = false;
    for (const std::string& path : paths) {
        text += "\n    " + path;
        const size_t slash = path.find_last_of('/');
        resumable = resumable || named.count(object_of_file(path.substr(slash + 1))) != 0;
    }
    if (resumable) {
        // As the start named that checkpoint: it may be resumed, or not.
        ResumeProblem problem = KeyValueManager::file_problem(std::string(version_build_full));
        if (problem.text.empty()) problem = refused_objects();
        const bool may_resume = problem.text.empty() || problem.may_resume;
        return text + (may_resume ? "\n\nResume that computation or remove these files."
                                  : "\n\nThe computation cannot go on from them: remove these files.");
    }
    return text + "\n\nNo checkpoint file in this folder names them, so no checkpoint here can resume them (a "
                  "computation stopped after it removed its checkpoint file leaves such files). Remove these "
                  "files, unless a computation whose checkpoint file is in another folder uses these swap "
                  "folders: resume it there.";
}

bool resume_unfinished_computation(const std::string& executable_folder, bool command_given) {
    if (!file_exists(checkpoint_file_name)) return false;
    // A computation that still runs here holds the lock: it is not ours to
    // resume, and its mode will say so.
    const std::shared_ptr<CheckpointLock> lock = CheckpointLock::try_acquire();
    if (!lock) {
        Console::println_color("Another computation is still running in this folder: its checkpoint is locked by a "
                               "live process.",
                               'Y');
        Console::println();
        return false;
    }
    // A run that ended while the lock was taken removed its checkpoint.
    if (!file_exists(checkpoint_file_name)) return false;

    const ResumeProblem problem = KeyValueManager::file_problem(std::string(version_build_full));
    Console::println_color("An unfinished computation has been found.", 'Y');
    if (!problem.text.empty()) return refuse_resume(problem.text, problem.may_resume, command_given);
    try {
        resume_checkpoint(executable_folder);
    } catch (const CheckpointObjectException& e) {
        // Thrown before the resume changed anything: the checkpoint and its
        // files are as they were.
        refused_objects() = {e.message, e.may_resume};
        return refuse_resume(e.message, e.may_resume, command_given);
    }
    return true;
}

namespace {

bool folder_exists(const std::string& folder) {
    struct stat info {};
    return file_calls().lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void settle_warning(const char* file, const std::string& why) {
    Console::print_warning(std::string("The file ") + file + " of an ended computation " + why +
                           " It and its swap files are left as they are.");
    Console::println();
}

bool path_present(const std::string& path) {
    struct stat info {};
    return file_calls().lstat(path.c_str(), &info) == 0;
}

// The key the computation's objects' records are sealed with: its seed, the
// first field of its state; none without that item (a first checkpoint's
// list of an earlier build).
std::optional<uint64_t> computation_key(const Checkpoint::Items& items) {
    auto state = items.find(checkpoint_key_session_state);
    if (state == items.end()) return std::nullopt;
    try {
        const char* cursor = state->second.c_str();
        return static_cast<uint64_t>(checkpoint_read_int(cursor));
    } catch (const ParseException&) {
        return std::nullopt;
    }
}

// The files in a swap folder of the objects `names` gives, but those in
// `kept`: those whose own side file's record names them as that object
// (sealed with `key` where it is known), and, for an object of a first
// checkpoint's list whose rename a kill cut short, those the record of the
// name `working` gives it before shows to be its files (its side file
// followed, its record not rewritten yet; or its data file renamed, its
// side file still under that name, with no data file there); and those
// nothing shows to be such an object (no side file, one of another file,
// object or computation).
struct NamedObjectFiles {
    std::vector<std::string> shown, unproven;
};

NamedObjectFiles named_object_files(const std::string& folder, const std::set<std::string>& names,
                                    const std::set<std::string>& kept,
                                    const std::map<std::string, std::string>& working, const uint64_t* key) {
    std::map<std::string, std::vector<std::string>> files;
    for (const std::string& name : checkpoint_object_files(folder)) {
        const std::string object = object_of_file(name);
        if (names.count(object) != 0 && kept.count(object) == 0) files[object].push_back(join_path(folder, name));
    }
    NamedObjectFiles sorted;
    for (const auto& [object, paths] : files) {
        const std::string data = join_path(folder, object);
        const std::optional<std::string> recorded = ChecksummedFile::recorded_name(data, key);
        bool shown = recorded && *recorded == object;
        const auto before = working.find(object);
        if (!shown && before != working.end()) {
            const std::string& name = before->second;
            if (recorded) {
                shown = *recorded == name;
            } else if (paths.size() == 1 && paths.front() == data) {
                const std::string old_data = join_path(folder, name);
                shown = !path_present(old_data) && ChecksummedFile::recorded_name(old_data, key) == name;
            }
        }
        // The data file first (sorted so): a kill between leaves a side file
        // that still shows whose it was.
        for (const std::string& path : paths) (shown ? sorted.shown : sorted.unproven).push_back(path);
    }
    return sorted;
}

// Every regular file in the folders, by path.
std::set<std::string> swap_folder_files(const std::vector<std::string>& folders) {
    std::set<std::string> files;
    for (const std::string& folder : folders) {
        for_each_regular_file(
            folder, [](std::string_view) { return true; },
            [&](int, const std::string& name) { files.insert(join_path(folder, name)); });
    }
    return files;
}

// A file `file` of a run that ended, naming the checkpoint objects it left
// where no checkpoint file names them: it is checked as the checkpoint file
// is; then, each folder under its lock, the files of the objects (`named`
// of its items) go from the swap folders its settings name where their
// side files show them to be those objects (named_object_files), and the
// far memory's working files there; then the file and `also`. Files nothing
// shows to be its objects stay, named in a warning. While a checkpoint file
// is in the working folder the objects it binds stay and so do the working
// files (its resume removes those); a checkpoint file that fails its check
// cannot tell what it binds, and nothing is removed. A file that fails its
// check, or whose folders cannot be told, is left with its objects and a
// warning; so is everything while a folder is in use. Returns the files
// that went from the swap folders, or -1.
int64_t settle_ended_checkpoint(const char* file, const char* also,
                                const std::function<std::set<std::string>(const Checkpoint::Items&)>& named) {
    const std::string version(version_build_full);
    Checkpoint::Items items;
    const std::string problem = KeyValueManager::header_problem_at(version, file, items);
    if (!problem.empty()) {
        settle_warning(file, "fails its check: " + problem);
        return -1;
    }
    const bool beside_checkpoint = file_exists(checkpoint_file_name);
    std::set<std::string> kept;
    if (beside_checkpoint) {
        Checkpoint::Items live;
        if (!KeyValueManager::header_problem_at(version, checkpoint_file_name, live).empty()) {
            settle_warning(file, std::string("lies beside the checkpoint file ") + checkpoint_file_name +
                                     ", which fails its check: what that binds cannot be told.");
            return -1;
        }
        kept = named_checkpoint_objects(live);
    }
    const std::set<std::string> names = named(items);
    const std::unique_ptr<FarMemoryFramework> far = named_far_memory(items);
    const std::vector<std::string> folders = far ? far->swap_folders() : std::vector<std::string>{};
    if (folders.empty()) {
        // What it names cannot be told: nothing is removed on a guess.
        settle_warning(file, "names no swap folder that can be read.");
        return -1;
    }
    const std::optional<uint64_t> key = computation_key(items);
    // A mark names no working names: its objects took their own before it.
    const std::map<std::string, std::string> working = first_checkpoint_working_names(items);
    // The line counts every file that goes: objects, working files, side
    // files and the folders' locks.
    const std::set<std::string> before = swap_folder_files(folders);
    std::string unproven;
    try {
        std::vector<std::shared_ptr<SwapFolderLock>> locks;
        for (const std::string& folder : folders) {
            if (folder_exists(folder)) locks.push_back(SwapFolderLock::acquire(folder));
        }
        for (const std::string& folder : folders) {
            const NamedObjectFiles found = named_object_files(folder, names, kept, working, key ? &*key : nullptr);
            for (const std::string& path : found.shown) file_calls().remove(path.c_str());
            for (const std::string& path : found.unproven) unproven += "\n    " + path;
        }
        if (!beside_checkpoint) far->clean_swap_folders();
    } catch (const InvalidParametersException& e) {
        settle_warning(file, "cannot have its swap folders: " + e.message);
        return -1;
    } catch (const FileIO::FileException& e) {
        settle_warning(file, "cannot have its swap folders: " + e.path + ": " + e.message);
        return -1;
    }
    if (!unproven.empty()) {
        Console::print_warning(std::string("The file ") + file + " of an ended computation names files that no " +
                               "side file shows to be its objects; they are left as they are:" + unproven);
        Console::println();
    }
    if (also != nullptr) file_calls().remove(also);
    file_calls().remove(file);
    const std::set<std::string> after = swap_folder_files(folders);
    return static_cast<int64_t>(std::count_if(before.begin(), before.end(),
                                              [&](const std::string& path) { return after.count(path) == 0; }));
}

}  // namespace

void settle_finished_checkpoint() {
    if (!file_exists(checkpoint_finished_file_name)) return;
    // The run that finished still holds it while it removes its objects.
    const std::shared_ptr<CheckpointLock> lock = CheckpointLock::try_acquire();
    if (!lock || !file_exists(checkpoint_finished_file_name)) return;
    const int64_t removed = settle_ended_checkpoint(checkpoint_finished_file_name, nullptr, named_checkpoint_objects);
    if (removed < 0) return;
    Console::println_color("A finished computation was stopped while it removed its checkpoint: " +
                               std::to_string(removed) + " of its swap files removed.",
                           'Y');
    Console::println();
}

void settle_first_checkpoint() {
    if (!file_exists(checkpoint_first_file_name)) {
        // A run stopped past its checkpoint's end may leave the lock's file
        // alone: taken and let go, it goes.
        if (file_exists(CheckpointLock::file_name) && !file_exists(checkpoint_file_name)) CheckpointLock::try_acquire();
        return;
    }
    // A live run still writes its first checkpoint.
    const std::shared_ptr<CheckpointLock> lock = CheckpointLock::try_acquire();
    if (!lock || !file_exists(checkpoint_first_file_name)) return;
    // Killed once its first checkpoint was in place: that names its objects.
    if (file_exists(checkpoint_file_name)) {
        file_calls().remove(checkpoint_first_file_name);
        return;
    }
    const int64_t removed =
        settle_ended_checkpoint(checkpoint_first_file_name, checkpoint_new_file_name, first_checkpoint_objects);
    if (removed < 0) return;
    Console::println_color("A computation was stopped before its first checkpoint was in place: " +
                               std::to_string(removed) + " of its swap files removed.",
                           'Y');
    Console::println();
}

}  // namespace kvp
