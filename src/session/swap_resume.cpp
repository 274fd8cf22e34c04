#include "session/swap_resume.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/checkpointable.h"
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
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory.h"
#include "farmemory/swap_folder_lock.h"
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

// The object names the text's blocks and bindings give, as far as it reads.
std::set<std::string> named_objects(const Checkpoint::Items& items) {
    std::set<std::string> names;
    for (const auto& [key, text] : items) {
        if (key < 0 && key != checkpoint_key_object_bindings) continue;
        for (const char* label : {"Object:\t", "Bound:\t"}) {
            const std::string tag = label;
            for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
                const size_t begin = at + tag.size();
                std::string name = text.substr(begin, text.find_first_of("\r\n", begin) - begin);
                if (valid_checkpoint_object_name(name)) names.insert(std::move(name));
            }
        }
    }
    return names;
}

// The far memory the checkpoint's settings name; none when they do not read.
std::unique_ptr<FarMemoryFramework> named_far_memory(const Checkpoint::Items& items) {
    auto settings = items.find(checkpoint_key_session_config);
    if (settings == items.end()) return nullptr;
    try {
        const std::unique_ptr<ConfigNode> config = parse_config_document(settings->second.c_str());
        FarMemoryFrameworkHolder holder(0);
        read_far_memory_config(holder, config->expect_object("").get("FarMemoryConfig"), 0);
        return std::move(holder.framework);
    } catch (...) {
        return nullptr;
    }
}

// The swap folders the checkpoint's settings name; none when they do not read.
std::vector<std::string> named_swap_folders(const Checkpoint::Items& items) {
    const std::unique_ptr<FarMemoryFramework> far = named_far_memory(items);
    return far ? far->swap_folders() : std::vector<std::string>{};
}

}  // namespace

std::string unresumable_checkpoint_text(const std::string& problem, bool may_resume) {
    Checkpoint::Items items;
    try {
        parse_checkpoint_items(Checkpoint::read_text(checkpoint_file_name), items);
    } catch (...) {
        items.clear();
    }
    std::string text = std::string("The checkpoint file ") + checkpoint_file_name + " cannot be resumed:";
    // Every line of the problem under the heading, blank ones kept.
    for (size_t at = 0; at <= problem.size();) {
        const size_t end = std::min(problem.find('\n', at), problem.size());
        text += end > at ? "\n    " + problem.substr(at, end - at) : "\n";
        at = end + 1;
    }
    text += std::string("\n\nIt and the files of its computation:\n    ") + checkpoint_file_name;
    const std::set<std::string> names = named_objects(items);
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

void resume_checkpoint(const std::string& executable_folder) {
    auto manager = std::make_unique<KeyValueManager>(KeyValueManager::Resume{}, std::string(version_build_full));
    NormalFloatSessionS session(std::move(manager));
    // What is cheap to find wrong is found before the user is asked: a plan
    // its objects were not made for, then objects that do not open.
    session.check_resumed_plan();
    session.open_resumed_objects();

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

// The names the first checkpoint's list gives.
std::set<std::string> first_checkpoint_objects(const Checkpoint::Items& items) {
    std::set<std::string> names;
    auto list = items.find(checkpoint_key_first_objects);
    if (list == items.end()) return names;
    const std::string tag = "Object:\t";
    for (size_t at = list->second.find(tag); at != std::string::npos; at = list->second.find(tag, at + 1)) {
        const size_t begin = at + tag.size();
        std::string name = list->second.substr(begin, list->second.find_first_of("\r\n", begin) - begin);
        if (valid_checkpoint_object_name(name)) names.insert(std::move(name));
    }
    return names;
}

bool folder_exists(const std::string& folder) {
    struct stat info {};
    return file_calls().lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void settle_warning(const char* file, const std::string& why) {
    Console::print_warning(std::string("The file ") + file + " of an ended computation " + why +
                           " It and its swap files are left as they are.");
    Console::println();
}

// A file `file` of a run that ended, naming the checkpoint objects it left
// where no checkpoint file names them: it is checked as the checkpoint file
// is, then the objects (`named` of its items) go from the swap folders its
// settings name, with the far memory's working files there, each folder
// under its lock; then the file and `also`. A file that fails its check,
// or whose objects or folders cannot be told, is left with its objects and
// a warning; so is everything while a folder is in use. Returns the files
// removed, or -1.
int64_t settle_ended_checkpoint(const char* file, const char* also,
                                const std::function<std::set<std::string>(const Checkpoint::Items&)>& named) {
    Checkpoint::Items items;
    const std::string problem = KeyValueManager::header_problem_at(std::string(version_build_full), file, items);
    if (!problem.empty()) {
        settle_warning(file, "fails its check: " + problem);
        return -1;
    }
    const std::set<std::string> names = named(items);
    const std::unique_ptr<FarMemoryFramework> far = named_far_memory(items);
    const std::vector<std::string> folders = far ? far->swap_folders() : std::vector<std::string>{};
    if (folders.empty()) {
        // What it names cannot be told: nothing is removed on a guess.
        settle_warning(file, "names no swap folder that can be read.");
        return -1;
    }
    int64_t removed = 0;
    try {
        std::vector<std::shared_ptr<SwapFolderLock>> locks;
        for (const std::string& folder : folders) {
            if (folder_exists(folder)) locks.push_back(SwapFolderLock::acquire(folder));
        }
        for (const std::string& folder : folders) {
            for (const std::string& name : checkpoint_object_files(folder)) {
                if (names.count(object_of_file(name)) == 0) continue;
                if (file_calls().remove(join_path(folder, name).c_str()) == 0) removed++;
            }
        }
        far->clean_swap_folders();
    } catch (const InvalidParametersException& e) {
        settle_warning(file, "cannot have its swap folders: " + e.message);
        return -1;
    } catch (const FileIO::FileException& e) {
        settle_warning(file, "cannot have its swap folders: " + e.path + ": " + e.message);
        return -1;
    }
    if (also != nullptr) file_calls().remove(also);
    file_calls().remove(file);
    return removed;
}

}  // namespace

void settle_finished_checkpoint() {
    if (!file_exists(checkpoint_finished_file_name)) return;
    // The run that finished still holds it while it removes its objects.
    const std::shared_ptr<CheckpointLock> lock = CheckpointLock::try_acquire();
    if (!lock || !file_exists(checkpoint_finished_file_name)) return;
    const int64_t removed = settle_ended_checkpoint(checkpoint_finished_file_name, nullptr, named_objects);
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
