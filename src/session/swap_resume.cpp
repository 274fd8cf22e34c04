#include "session/swap_resume.h"

#include <memory>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_lock.h"
#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/version.h"
#include "digits/output/float_writer_s.h"
#include "farmemory/far_memory.h"
#include "platform/files/paths.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"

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

}  // namespace

bool resume_unfinished_computation(const std::string& executable_folder) {
    if (!file_exists(checkpoint_file_name)) return false;
    // A computation that still runs here holds the lock: it is not ours to
    // resume, and its mode will say so.
    const std::shared_ptr<CheckpointLock> lock = CheckpointLock::try_acquire();
    if (!lock) return false;
    // A run that ended while the lock was taken removed its checkpoint.
    if (!file_exists(checkpoint_file_name)) return false;

    Console::println_color("An unfinished computation has been found.", 'Y');
    Console::print("Resuming...");
    Console::println();
    Console::println();
    Console::pause(' ');
    Console::println();
    Console::println();
    Console::println();

    auto manager = std::make_unique<KeyValueManager>(KeyValueManager::Resume{}, std::string(version_build_full));
    NormalFloatSessionS session(std::move(manager));
    if (!session.post_checkpoint_command().empty() && !accept_checkpoint_command(session.post_checkpoint_command()))
        session.drop_post_checkpoint_command();
    session.executable_folder = executable_folder;
    print_memory_requirements(session);
    session.run_computation(nullptr);
    return true;
}

}  // namespace kvp
