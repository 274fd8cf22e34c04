/*
 * Turns the words left after the global options into one run. With none left the main menu opens;
 * otherwise the first word selects a handler from the keyword table. A handler sets up its own
 * session or settings, or calls a slot of mode_runners(), and "config" selects once more by the
 * Action named in the file. Failures are not turned into return values: they leave as exceptions
 * or end the program, so dispatch_modes returns 0 whenever it returns.
 */
#include "shell/run_modes.h"

#include <cstdint>
#include <memory>
#include <string>

#include "config/object.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "farmemory/benchio_record.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/pi_benchmark.h"
#include "menus/compute/stress_menus.h"
#include "platform/files/config_file.h"
#include "platform/files/paths.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"
#include "session/validation_checker.h"
#include "shell/compute_session_holder.h"
#include "shell/entry.h"
#include "shell/main_menu.h"
#include "shell/option_tables.h"
#include "stress/bbp/bbp_menu.h"
#include "stress/bbp/bbp_settings.h"
#include "stress/stress_settings.h"
#include "tuning/io_benchmark_menu.h"

namespace kvp {

using kvp::CommandLine::ArgumentList;

ModeRunners& mode_runners() {
    // One set for the whole program, created on the first call and returned by reference, so a
    // slot filled anywhere is seen by the menu and the modes alike. A slot may be empty and has to
    // be tested before it is called.
    static ModeRunners runners;
    return runners;
}

void benchmark_validator_entry(const std::optional<std::string>& path) {
    // A failed check becomes exit code 1; after a good one the function simply returns to its
    // caller.
    if (!kvp::run_benchmark_validator(path)) kvp::exit_program(1);
}

void mode_not_available(std::string_view name) {
    kvp::Console::print_warning(kvp::not_available_text(name));
    // Must not return: callers go straight on to call the runner they found empty.
    kvp::exit_program(1);
}

namespace {

// The holder's current session, once, on the plan it holds; failures pass
// on to the guard. A swap session shows its memory requirements first, the
// figures of that plan.
void run_current_session(ComputeSessionHolder& holder) {
    // The holder must already have a current session. The cast below gives null for one that does
    // not use swap, and then no requirements are printed.
    kvp::NormalFloatSession& session = *holder.current();
    session.executable_folder = executable_folder_path;
    if (auto* swap = dynamic_cast<kvp::NormalFloatSessionS*>(&session)) kvp::print_memory_requirements(*swap);
    session.run_computation(nullptr);
}

void run_with_list(const std::function<void(ArgumentList&)>& runner, ArgumentList& args, std::string_view name) {
    if (!runner) mode_not_available(name);
    runner(args);
}

void run_screen(const std::function<void()>& runner, std::string_view name) {
    if (!runner) mode_not_available(name);
    runner();
}

CommandLine::Usage no_more_words(std::string_view mode) {
    return {"\"" + std::string(mode) + "\" takes no further words.", {}};
}

// The one word after the keyword, whole, when there is one; a second is refused.
std::optional<std::string> take_file_word(ArgumentList& args, std::string_view mode, std::string_view file) {
    // Steps over the keyword itself, so that the index is at the file word, if there is one.
    args.take();
    if (args.current_index() >= args.size()) return std::nullopt;
    // Uses the whole argument and not the pair from take(), which splits a word at its colon: a
    // file named "a:b.txt" keeps its full name.
    std::string path = args.argument(args.current_index());
    // Reading an argument by index does not consume it. Without this step the check below would
    // refuse the path itself.
    args.set_current_index(args.current_index() + 1);
    // An unquoted path with a blank is caught here: "config my file.cfg" takes "my" and refuses
    // "file.cfg".
    kvp::CommandLine::reject_remaining(
        args, {"\"" + std::string(mode) + "\" takes one " + std::string(file) +
                   "; a path with blanks is given in quotes, as one word.",
               {}});
    return path;
}

void run_file_screen(const std::function<void(const std::optional<std::string>&)>& runner,
                     const std::optional<std::string>& path, std::string_view name) {
    if (!runner) mode_not_available(name);
    runner(path);
}

}  // namespace

kvp::CommandLine::Usage modes_usage() {
    using kvp::CommandLine::usage_line;
    // Written by hand beside the keyword table in dispatch_modes: a mode added there needs a line
    // here too. It is shown when the first word matches no keyword.
    return {"Usage: kalvenor [global options] [mode and its words]; without a mode the main menu opens.",
            {
                "global options: pause:<level> priority:<level> colors:<0|1> PII:<1|-1> height:<n> skip-warnings",
                usage_line("bench [<size>] [options]", "the Pi benchmark (no size: its menu)"),
                usage_line("stress [<component>...] [options]", "the component stress test"),
                usage_line("benchio [options]", "the I/O performance analysis of the swap disks"),
                usage_line("custom [<constant> [options]]", "compute a constant (no constant: its menu)"),
                usage_line("bbp", "the BBP digit extractor for Pi"),
                usage_line("digitviewer [<file>]", "view, count, extract or compress digits (.txt, .kqd)"),
                usage_line("about", "the about screen"),
                usage_line("validate [<file>]", "check a benchmark validation file"),
                usage_line("config <file>", "run a configuration file (.cfg)"),
                "A mode given a wrong word lists its own words and options.",
            }};
}

void run_stress_command_line(ArgumentList& args) {
    kvp::StressSettings settings;
    kvp::StressTest::run_command_line(settings, args, stress_option_table());
}

void run_stress_menu() {
    kvp::StressSettings settings;
    kvp::StressTest::run_menu(settings);
}

void run_bbp_screen() {
    kvp::BBPSession session;  // the defaults, sizes derived
    kvp::Menu_BBP(session);
}

int dispatch_modes(ArgumentList& args) {
    if (args.current_index() >= args.size()) {
        Menu_Main();
        return 0;
    }
    // The keyword is still the current word when a handler starts, which is why several of them
    // begin with args.take().
    const kvp::CommandLine::KeywordTable table = {
        {"bench", run_mode_bench},   {"stress", run_mode_stress},
        {"benchio", run_mode_benchio}, {"custom", run_mode_custom},
        {"bbp", run_mode_bbp},       {"digitviewer", run_mode_digitviewer},
        {"about", run_mode_about},   {"validate", run_mode_validate},
        {"config", run_config_file},
    };
    // A false result means that no keyword matched, so the word is refused together with the list
    // of modes.
    if (!args.dispatch(table, false)) kvp::CommandLine::reject_parameter(args.current().first, modes_usage());
    return 0;
}

void run_mode_bench(ArgumentList& args) {
    // Starts empty and is owned here, so it lives until the parsing call has returned.
    std::unique_ptr<kvp::NormalFloatSessionB> session;
    kvp::parse_bench_arguments(session, args);
}
void run_mode_stress(ArgumentList& args) { run_with_list(mode_runners().stress, args, "The stress test"); }
void run_mode_benchio(ArgumentList& args) {
    kvp::IoBenchmark benchmark;
    kvp::io_benchmark_run_command_line(benchmark, args, io_option_table());
}
// The screen asks for every setting: a word after the keyword would be
// dropped, so it is refused.
void run_mode_bbp(ArgumentList& args) {
    args.take();
    // Refused before the screen opens, so a stray word never costs the user a round of questions.
    kvp::CommandLine::reject_remaining(args, no_more_words("bbp"));
    run_bbp_screen();
}
void run_mode_digitviewer(ArgumentList& args) {
    // Without a file word the path is empty, and the runner is still called with it.
    const std::optional<std::string> path = take_file_word(args, "digitviewer", "digit file (.txt or .kqd)");
    run_file_screen(mode_runners().digit_viewer, path, "The digit viewer");
}
void run_mode_about(ArgumentList& args) {
    args.take();
    kvp::CommandLine::reject_remaining(args, no_more_words("about"));
    run_screen(mode_runners().print_about, "The about screen");
}
void run_mode_validate(ArgumentList& args) {
    const std::optional<std::string> path = take_file_word(args, "validate", "validation file");
    run_file_screen(mode_runners().benchmark_validator, path, "The benchmark validator");
}

void run_mode_custom(ArgumentList& args) {
    args.take();
    // A bare "custom" opens the same menu as entry 3 of the main menu.
    if (args.current_index() >= args.size()) {
        ComputeSessionHolder holder;
        holder.run_menu(true);
        return;
    }
    // The defaults are never run: only the options' plan is made.
    std::unique_ptr<ComputeSessionHolder> holder;
    {
        // The inner block ends the deferral as soon as the holder is built, so it no longer
        // applies while the options are parsed. The holder is declared outside the block because
        // it has to outlive it.
        const kvp::PlanDeferral deferral;
        holder = std::make_unique<ComputeSessionHolder>();
    }
    parse_constant_options(*holder, args);
    // Runs only after every option has been read; a refused option throws before this, so nothing
    // is computed.
    run_current_session(*holder);
}

namespace {

void run_custom_compute_config(const kvp::Object& root) {
    auto holder = ComputeSessionHolder::from_config(root);
    run_current_session(*holder);
}

void run_benchio_config(const kvp::Object& root) {
    kvp::IoBenchmark benchmark;
    // The benchmark starts with its defaults and is then filled from the "BenchIO" section, which
    // has to be an object.
    kvp::read_benchio_config(benchmark, root.get("BenchIO").expect_object(""));
    kvp::io_benchmark_run_config(benchmark);
}

void run_stress_config(const kvp::Object& root) { kvp::StressTest::run_config(root.get("StressTest")); }

// What a file's "Action" may name, in the order they are tried; a refusal
// lists them.
struct ConfigAction {
    const char* name;
    // A plain function pointer keeps the table constexpr; the runners need no state beyond the
    // root object.
    void (*run)(const kvp::Object& root);
};
// Names are compared exactly, including case: the Action is "BenchIO", although the command-line
// keyword is "benchio". A new action needs only a row here, because both the search and the
// refusal text walk this table.
constexpr ConfigAction config_actions[] = {
    {"CustomCompute", run_custom_compute_config},
    {"BenchIO", run_benchio_config},
    {"StressTest", run_stress_config},
};

}  // namespace

void run_config_file(ArgumentList& args) {
    const std::optional<std::string> word = take_file_word(args, "config", "configuration file");
    // The file word is optional for take_file_word but not for this mode, so its absence is
    // refused here.
    if (!word) kvp::throw_invalid_parameters("", "Please specify a config file.");
    std::string path = kvp::config_file_path(*word);

    std::unique_ptr<kvp::ConfigNode> tree;
    try {
        // The call is given the path, not the file's contents, so a failure to open the file
        // surfaces here.
        tree = kvp::parse_config_text(path);
    } catch (const kvp::FileIO::FileException& e) {
        // A file the system would not open is named with the reason in
        // words; a path that is no settings file keeps its own report.
        if (e.error_code == 0 || e.path != path) throw;
        // Reached only when the system gave an error code for this very path. In the other cases
        // the bare throw above passes the exception on unchanged, with its type and details.
        kvp::throw_invalid_parameters("", "The configuration file \"" + path + "\" cannot be opened: " +
                                              kvp::path_error_words(e.error_code) + ".");
    }
    // The root belongs to the tree, so the tree has to stay alive until the chosen action has
    // finished.
    const kvp::Object& root = tree->expect_object("");
    const std::string& action = root.get_string("Action");
    for (const ConfigAction& known : config_actions) {
        if (action == known.name) {
            known.run(root);
            return;
        }
    }
    std::string valid;
    // The separator is left out before the first name, giving "CustomCompute, BenchIO,
    // StressTest".
    for (const ConfigAction& known : config_actions) valid += std::string(valid.empty() ? "" : ", ") + known.name;
    kvp::throw_invalid_parameters("", "Invalid Action: " + action + "\nValid actions: " + valid + ".");
}

}  // namespace kvp
