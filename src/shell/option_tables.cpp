/*
 * Ties each option word of "stress", "benchio" and "custom" to a handler that reads its value from
 * the argument list and stores it in the mode's settings. Each table is a function-local static,
 * built with its usage text on first use and shared by later callers. The "custom" handlers reach
 * the session through ComputeOptionTarget, where a null accessor means that the current mode does
 * not serve the option. Their order on the command line therefore matters: each option acts on the
 * session that is current when it is read.
 */
#include "shell/option_tables.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "constants/descriptors/constant_descriptor.h"
#include "core/command_line.h"
#include "core/exceptions.h"
#include "core/options.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "digits/digit_output.h"
#include "farmemory/far_memory_records.h"
#include "farmemory/io_benchmark.h"
#include "menus/compute/pi_benchmark.h"
#include "platform/files/paths.h"
#include "platform/memory/allocator_option.h"
#include "platform/parallel/parallelism.h"
#include "stress/stress_settings.h"
#include "transforms/module_descriptor.h"

namespace kvp {

namespace {

uint64_t take_capped_memory(CommandLine::ArgumentList& args) {
    // A request above the cap is lowered to it without a message; it is not refused.
    return std::min(take_binary_size(args), MAX_REQUESTED_MEMORY);
}

}  // namespace

// ---- "stress" --------------------------------------------------------------

void stress_option_memory(kvp::StressSettings& settings, CommandLine::ArgumentList& args) {
    settings.total_memory = take_capped_memory(args);
    // Must follow the assignment, so that the budget is distributed from the new total.
    settings.distribute_budget();
}

void stress_option_seconds_per_test(kvp::StressSettings& settings, CommandLine::ArgumentList& args) {
    uint64_t seconds = take_decimal(args);
    // Both ends are clamped, not refused: "-D:0" runs each test for 1 second, and a value above
    // the limit becomes max_stress_seconds.
    settings.seconds_per_test = std::clamp<uint64_t>(seconds, 1, kvp::max_stress_seconds);
    settings.update_limits();
}

void stress_option_seconds_total(kvp::StressSettings& settings, CommandLine::ArgumentList& args) {
    uint64_t seconds = take_decimal(args);
    // Only the upper end is capped here: 0 must stay 0, because it stands for no limit in all.
    settings.seconds_total = std::min(seconds, kvp::max_stress_seconds);
    settings.update_limits();
}

void stress_option_component(kvp::StressSettings& settings, CommandLine::ArgumentList& args) {
    // Every component word shares this handler, so the word itself says which component to enable.
    // One that the settings do not accept is refused as an invalid command.
    const std::string& key = args.take().first;
    if (!settings.enable_component(key)) throw_invalid_command(key);
}

namespace {

// The keys of the components: the fixed ones and each transform module's tag.
OptionTable<kvp::StressSettings> make_stress_option_table() {
    OptionTable<kvp::StressSettings> table = {
        {"-M", stress_option_memory},      {"-D", stress_option_seconds_per_test},
        {"-TL", stress_option_seconds_total}, {"BKT", stress_option_component},
        {"BBP", stress_option_component},  {"SFT", stress_option_component},
        {"FFT", stress_option_component},  {"HNT", stress_option_component},
    };
    std::vector<std::string> components;
    // Picks out the fixed components by their missing dash: "BKT" is listed, "-TL" is not. This
    // runs before the modules are added, because the loop below lists each module tag itself.
    for (const auto& entry : table) {
        if (entry.first[0] != '-') components.push_back(entry.first);
    }
    for (const ModuleDescriptor* module : transform_modules()) {
        table.emplace(module->tag, stress_option_component);
        components.push_back(module->tag);
    }
    // Set only after both loops, since the text joins the complete component list, module tags
    // included.
    table.usage = {"The words of \"stress\": the components to test (none: all of them), and options.",
                   {
                       "components: " + join_texts(components, " "),
                       CommandLine::usage_line("-M:<bytes>", "memory of the test (K, M, G, T: 2^10 ... 2^40)"),
                       CommandLine::usage_line("-D:<seconds>", "seconds per test, 1 to 1,000,000"),
                       CommandLine::usage_line("-TL:<seconds>", "seconds in all, 0 (no limit) to 1,000,000"),
                   }};
    return table;
}

}  // namespace

const OptionTable<kvp::StressSettings>& stress_option_table() {
    // Built on the first call and kept until the program ends, so the module tags are those that
    // transform_modules() gave at that moment.
    static const OptionTable<kvp::StressSettings> table = make_stress_option_table();
    return table;
}

// ---- "benchio" -------------------------------------------------------------

void io_option_memory(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    // The parser is shared with "custom", which keeps the whole request. The benchmark has its own
    // fields, so the two figures it needs are copied out.
    MemoryRequest request;
    option_memory(args, request);
    settings.working_memory = request.requested_memory;
    settings.disk_size = static_cast<uint64_t>(request.disk_memory);
}

void io_option_allocator(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    option_replace_allocator(settings.allocator, args);
}

void io_option_framework(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    // The parser takes a pointer because "custom" passes one that can be null; here it points to a
    // member and never is.
    option_parallel_framework(&settings.parallelism, args);
}

void io_option_task_decomposition(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    set_task_decomposition(settings.parallelism, take_decimal(args));
}

void io_option_min_io(IoBenchmark& settings, CommandLine::ArgumentList& args) {
    MinIoSetting setting;
    option_min_io(args, setting);
    settings.tuning.bytes_per_seek = setting.min_io_size;
    // Set together with the value, so that a size the user typed can be told from one that was not
    // typed.
    settings.tuning.user_set = true;
}

namespace {

// "-minIO" and "-swap", which "benchio" and "custom" share.
std::vector<std::string> far_memory_option_usage(const char* prefix) {
    // The prefix goes before each explanation: with "swap mode: " the first one reads "swap mode:
    // the least bytes of one disk access"; "benchio" passes an empty one.
    return {
        CommandLine::usage_line("-minIO:<bytes>", std::string(prefix) + "the least bytes of one disk access"),
        CommandLine::usage_line("-swap:<raid0|raid3> <folder>...",
                                std::string(prefix) + "the swap folders, up to the next word that starts with \"-\""),
    };
}

}  // namespace

const OptionTable<IoBenchmark>& io_option_table() {
    static const OptionTable<IoBenchmark> table = [] {
        OptionTable<IoBenchmark> map = {
            {"-M", io_option_memory},
            {"-MA", io_option_allocator},
            {"-PF", io_option_framework},
            {"-TD", io_option_task_decomposition},
            {"-minIO", io_option_min_io},
            {"-swap", option_swap},
        };
        map.usage = {"The options of \"benchio\":",
                     {CommandLine::usage_line("-M:<bytes>", "working memory (K, M, G, T: 2^10 ... 2^40)"),
                      allocator_option_usage(), framework_option_usage(), task_decomposition_option_usage()}};
        // Added after the usage is assigned, because that assignment replaces the whole list. The
        // lines belong to a temporary vector, so they can be moved.
        for (std::string& line : far_memory_option_usage("")) map.usage.lines.push_back(std::move(line));
        return map;
    }();
    return table;
}

// ---- "custom" --------------------------------------------------------------

void refuse_swap_only(const std::string& key) {
    // Always throws. The handlers below count on that: after the call they use the pointer they
    // have just found to be null.
    throw_invalid_parameters("", "Option " + key + " is not supported for this mode.\n" + key +
                                     " is a swap-mode option: give -mode:swap before it.");
}

void compute_option_algorithm(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // The parser hands the name back through the callback, which selects the algorithm on the
    // target before the sizing is printed.
    option_algorithm(
        args, [&](const std::string& name) { target.select_algorithm(name); }, nullptr);
    target.print_constant_sizing();
}

void compute_option_dec(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // The count is stored before the sizing is printed, so the figures shown belong to the new
    // count. The other handlers that print the sizing keep the same order.
    target.set_decimal_digits(take_count(args));
    target.print_constant_sizing();
}

void compute_option_hex(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    target.set_hex_digits(take_count(args));
    target.print_constant_sizing();
}

void compute_option_output_path(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    set_output_folder(target.digit_output(), args);
}

void compute_option_output_digits(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    bool flag = take_flag(args);
    OptionValue::parse_flag(target.digit_output(), flag);
    target.print_constant_sizing();
}

void compute_option_compress(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // Remembered before the number is taken, because taking it moves the list on, and a refusal
    // has to point at this word.
    const uint64_t index = args.current_index();
    int64_t n = CommandLine::take_number(args, read_option_value);
    // Its usage line states what it takes: the refusal of any other value.
    if (!OptionValue::parse_number(target.digit_output(), n)) CommandLine::reject_value(args, index);
    target.print_constant_sizing();
}

void compute_option_verify(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    bool verify = false;
    option_verify(args, verify, nullptr);
    target.set_verify(verify);
    target.print_constant_sizing();
}

void compute_option_mode(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // Kept so that a refusal can quote the whole word as typed: after "-mode:disk" is taken, the
    // current index already points at the next word.
    uint64_t index = args.current_index();
    const std::string& value = args.take().second;
    if (value != "ram" && value != "swap") {
        throw_invalid_command(args.argument(index) + "\nValid: -mode:ram, -mode:swap");
    }
    // Options are read in order against the mode current at each: a later
    // "-mode:ram" would drop the swap settings unseen.
    if (value == "ram" && !target.swap_options.empty()) {
        throw_invalid_parameters("", "Option -mode:ram would drop the swap-mode options before it: " +
                                         join_texts(target.swap_options, " ") +
                                         ".\nGive one -mode, before the options of that mode.");
    }
    // Reached by "-mode:swap" at any time and by "-mode:ram" only while no swap option has been
    // taken. So "-mode:swap -M:200M -mode:ram" is refused above, while "-mode:swap -mode:ram
    // -dec:1000" passes. A repeated "-mode:swap" leaves the recorded options as they are.
    target.select_mode(value == "swap");
}

void compute_option_allocator(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    AllocatorHolder* holder = target.allocator();
    // Must not return, since the holder is dereferenced on the next line.
    if (holder == nullptr) option_allocator_unsupported(args);
    option_replace_allocator(*holder, args);
}

void compute_option_framework(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    option_parallel_framework(target.parallelism(), args);
}

void compute_option_task_decomposition(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // Read before the session is asked for its settings, so a value that is no number is refused
    // as such even where the mode does not serve the option.
    uint64_t tasks = take_decimal(args);
    ParallelConfig* config = target.parallelism();
    if (config == nullptr) throw_invalid_parameters("", "Option -TD is not supported for this mode.");
    set_task_decomposition(*config, tasks);
    // Comes last, because the sizing has to see the new task decomposition.
    target.update_sizing();
}

void compute_option_memory(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // The value is read before the mode is looked at: a value that is no
    // size is refused as such in either mode.
    MemoryRequest parsed;
    option_memory(args, parsed);
    MemoryRequest* request = target.memory_request();
    // The request exists only in the swap session, so "-M" before "-mode:swap" is refused even
    // when its value is good.
    if (request == nullptr) refuse_swap_only("-M");
    *request = parsed;
    // The index has moved past the option, so one step back is the word just read, such as
    // "-M:200M". It is recorded only once it has been accepted.
    target.swap_options.push_back(args.argument(args.current_index() - 1));
    // Plans from the request copied in above, so it must stay after that copy.
    target.update_memory_plan();
}

void compute_option_min_io(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    FarMemoryTuningParameters* tuning = target.far_memory_tuning();
    // The mode is looked at before the value here, the other way round from "-M": in ram mode even
    // a malformed size is answered with the advice to select swap mode.
    if (tuning == nullptr) {
        args.take();
        refuse_swap_only("-minIO");
    }
    MinIoSetting setting;
    option_min_io(args, setting);
    target.swap_options.push_back(args.argument(args.current_index() - 1));
    tuning->bytes_per_seek = setting.min_io_size;
    tuning->user_set = true;
    target.update_sizing();
}

void compute_option_swap(ComputeOptionTarget& target, CommandLine::ArgumentList& args) {
    // Checked before any folder is read, so in ram mode the refusal does not depend on the folders
    // that follow.
    if (target.far_memory_tuning() == nullptr) refuse_swap_only("-swap");
    // Marks where the option starts, as it spans several words. If "-swap:raid0 a b" starts at
    // index 4, parsing ends at index 7, and words 4 to 6 are recorded as the single entry
    // "-swap:raid0 a b".
    const uint64_t first = args.current_index();
    // The new framework is handed over with its ownership. If parsing throws, the target keeps the
    // one it had and nothing is recorded.
    target.replace_far_memory(LegacyR03Settings::from_arguments(args));
    std::vector<std::string> words;
    for (uint64_t i = first; i < args.current_index(); i++) words.push_back(args.argument(i));
    target.swap_options.push_back(join_texts(words, " "));
}

CommandLine::Usage custom_usage() {
    CommandLine::Usage usage{"The words of \"custom\": a constant, then options.", {}};
    std::vector<std::string> constants;
    // The list comes from the constant keys themselves, so a new key appears here without a
    // change. One that takes a parameter also needs a case below, or it is shown as a bare word.
    for (const std::string& key : constant_key_list()) {
        switch (constant_id_from_key(key)) {
            case constant_sqrt:
            case constant_log: constants.push_back(key + ":<n>"); break;
            case constant_brent: constants.push_back(key + ":<k>"); break;
            case constant_custom: constants.push_back(key + ":<formula file>"); break;
            default: constants.push_back(key);
        }
    }
    usage.lines.push_back("constants: " + join_texts(constants, " "));
    usage.lines.push_back(CommandLine::usage_line("-dec:<digits>", "decimal digits, at least 100 (K, M, B, T: 10^3 ... 10^12)"));
    usage.lines.push_back(CommandLine::usage_line("-hex:<digits>", "hexadecimal digits (0: none)"));
    usage.lines.push_back(CommandLine::usage_line("-algorithm:<name|n>", "the constant's algorithm"));
    for (std::string& line : output_option_usage(true)) usage.lines.push_back(std::move(line));
    usage.lines.push_back(CommandLine::usage_line("-verify:<0|1>", "read the digits back and check them (any number but 0: on)"));
    usage.lines.push_back(CommandLine::usage_line("-mode:<ram|swap>", "in memory, or in swap mode (numbers on disk)"));
    usage.lines.push_back(allocator_option_usage());
    usage.lines.push_back(framework_option_usage());
    usage.lines.push_back(task_decomposition_option_usage());
    usage.lines.push_back(CommandLine::usage_line("-M:<bytes>", "swap mode: the memory to use (K, M, G, T)"));
    for (std::string& line : far_memory_option_usage("swap mode: ")) usage.lines.push_back(std::move(line));
    return usage;
}

const OptionTable<ComputeOptionTarget>& compute_option_table() {
    static const OptionTable<ComputeOptionTarget> table = [] {
        // "-C" and "-compress" are two spellings of one option and share a handler. A new option
        // needs a row here and a line in custom_usage, which is written by hand.
        OptionTable<ComputeOptionTarget> map = {
            {"-algorithm", compute_option_algorithm},
            {"-dec", compute_option_dec},
            {"-hex", compute_option_hex},
            {"-o", compute_option_output_path},
            {"-od", compute_option_output_digits},
            {"-C", compute_option_compress},
            {"-compress", compute_option_compress},
            {"-verify", compute_option_verify},
            {"-mode", compute_option_mode},
            {"-MA", compute_option_allocator},
            {"-PF", compute_option_framework},
            {"-TD", compute_option_task_decomposition},
            {"-M", compute_option_memory},
            {"-minIO", compute_option_min_io},
            {"-swap", compute_option_swap},
        };
        map.usage = custom_usage();
        return map;
    }();
    return table;
}

void build_option_tables() {
    // The returned references are dropped on purpose: each call is made only to build its static
    // table, and later calls return the same object.
    bench_option_table();
    stress_option_table();
    io_option_table();
    compute_option_table();
}

}  // namespace kvp
