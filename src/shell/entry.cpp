/*
 * Takes the program from its raw arguments to one finished run. init_program_paths fills the three
 * globals; run_program then wraps the arguments in a list and runs run_start under the guard.
 * run_start applies the global options before it looks at the machine and the checkpoints, and
 * picks a mode last. The paths must be set before that, because the resume step is given
 * executable_folder_path.
 */
#include "shell/entry.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/command_line.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "core/terminate.h"
#include "platform/files/paths.h"
#include "platform/parallel/thread_priority.h"
#include "platform/system/processor.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/numa.h"
#include "formulas/custom_formula_constant.h"
#include "session/swap_resume.h"
#include "shell/run_modes.h"

namespace kvp {

std::vector<std::string> program_arguments;
std::string executable_path;
std::string executable_folder_path;

void init_program_paths(int argc, const char* const* argv) {
    program_arguments.clear();
    for (int i = 0; i < argc; i++) program_arguments.emplace_back(argv[i]);
    // Order matters: executable_folder derives the folder from the path that this call stores.
    get_executable_path();
    executable_folder();
}

void get_executable_path(const char* link) {
    executable_path.clear();
    size_t size = 2048;
    for (;;) {
        executable_path.assign(size, '\0');
        ssize_t got = readlink(link, executable_path.data(), size);
        if (got < 0) {
            kvp::Console::print_warning("Failed to retrieve path.");
            kvp::exit_program(1);
        }
        // readlink cuts a long target without an error, so a full buffer proves nothing: 2048
        // bytes read into 2048 leads to another try with 4096.
        if (static_cast<size_t>(got) == size) {  // may be cut: try a larger buffer
            size *= 2;
            continue;
        }
        executable_path.resize(static_cast<size_t>(got));
        auto zero = executable_path.find('\0');
        if (zero != std::string::npos) executable_path.resize(zero);
        return;
    }
}

void executable_folder() {
    // The trailing separator stays: "/opt/k/prog" gives "/opt/k/". A path with no separator gives
    // an empty folder.
    std::string folder = executable_path;
    while (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder.pop_back();
    executable_folder_path = folder;
    set_program_folder(folder);
    set_formula_program_folder(folder);
}

int run_program(int argc, const char* const* argv) {
    kvp::CommandLine::ArgumentList args(argc, argv);
    return run_guarded(args);
}

int run_guarded(kvp::CommandLine::ArgumentList& args) {
    return run_guarded([&args] { return run_start(args); });
}

int run_guarded(const std::function<int()>& body) {
    using namespace kvp;
    int code;
    try {
        code = body();
    } catch (...) {
        // Internal failures raised as plain values are reported too: every
        // failure ends as a report with exit code 1, never as an abort.
        report_current_exception();
        code = 1;
    }
    Console::reset_color();
    Console::println();
    // Level 0 pauses after a failure only, level 1 after success too, and level -2 after neither.
    bool pause = code != 0 ? pause_level >= -1 : pause_level >= 1;
    if (pause) Console::pause(' ');
    return code;
}

int run_start(kvp::CommandLine::ArgumentList& args) {
    kvp::process_global_options(args);
    kvp::Console::print("\n", ' ');
    kvp::set_thread_priority(kvp::thread_priority_level);
    kvp::check_processor_features();
    kvp::get_core_topology();
    kvp::numa_node_list();
    kvp::Console::println();
    // An unfinished computation is finished before anything else runs; one
    // that cannot be resumed stops a plain start but not a command.
    const bool command_given = args.current_index() < args.size();
    kvp::settle_finished_checkpoint();
    kvp::settle_first_checkpoint();
    // True means the resume step was this run's work: the program ends with 0 and no mode is
    // dispatched.
    if (kvp::resume_unfinished_computation(executable_folder_path, command_given)) return 0;
    return dispatch_modes(args);
}

}  // namespace kvp
