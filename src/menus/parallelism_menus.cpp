/*
 * Shows and edits the parallel settings of a ParallelConfig through numbered console screens.
 * show_parallel_settings prints the current values, reads a number and either handles it itself or
 * passes it on to the framework, looping until 0 is chosen. The framework's lines are printed by
 * print_framework_settings and carried out by framework_settings_menu, which share no table: both
 * test the concrete type with dynamic_cast, and the lines must keep the same order in both.
 * Answers are written straight into the config or the framework object, so there is no separate
 * step to confirm or undo them.
 */
#include "menus/parallelism_menus.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/parallel/spawn_async.h"
#include "platform/topology/core_topology.h"

namespace kvp {

namespace {

// The widest upper bound for prompts whose limit is applied after reading: menu_task_decomposition
// checks the range itself, and ask_parallel_threads hands the number to cap_worker_threads.
constexpr uint64_t parallel_any = std::numeric_limits<uint64_t>::max();

// An ended input reads as an empty line, that is 0: a 0 then is nobody's
// answer and must neither be stored nor leave a screen.
uint64_t ask_parallel_number(std::string_view prompt, uint64_t lo, uint64_t hi) {
    const uint64_t value = Console::scan_int_range(prompt, lo, hi, 'T');
    // A 0 typed while input remains gets past this check and is returned like any other answer.
    if (value == 0) Console::stop_if_input_ended();
    return value;
}

void print_option_number(uint64_t number) { Console::print_right(4, static_cast<int64_t>(number), ' '); }

// The stored count 0 stands for no limit, so it is shown as the word "Unlimited" and not as a
// number. The column is a parameter because the two kinds of framework that use this line align
// their values differently.
void print_threads_line(uint64_t number, size_t column, uint64_t threads) {
    print_option_number(number);
    if (threads == 0) {
        Console::print_labeled_line(column, "    Worker Threads:", "Unlimited", 'Y');
    } else {
        Console::print_labeled_line(column, "    Worker Threads:", to_string_commas(threads), 'G');
    }
}

// A negative count is refused, not capped as the huge number it would be.
uint64_t ask_parallel_threads() {
    Console::println();
    const uint64_t threads = Console::scan_int_range("Threads (0 for unlimited threads): ", 0, parallel_any, 'T',
                                                     ValueSet{{0, parallel_any}});
    if (threads == 0) Console::stop_if_input_ended();
    // The cap is applied here, before the count is returned, so both callers store an already
    // capped value in WorkerThreads.
    return cap_worker_threads(threads);
}

// With both flags set, the standard library may choose to run a task lazily in the thread that
// waits for it; with async alone it must run as if on a new thread.
const char* launch_policy_text(bool async_only) {
    return async_only ? "std::launch::async" : "std::launch::async | std::launch::deferred";
}

}  // namespace

uint64_t parallel_settings_processors() {
    const uint64_t cores = get_core_topology().size();
    // An empty core table would give 0 processors, so the count of usable processors takes its
    // place.
    return cores != 0 ? cores : usable_processors();
}

uint64_t print_framework_settings(const ParallelFramework& framework, uint64_t first) {
    if (const auto* async = dynamic_cast<const AsyncFramework*>(&framework)) {
        print_option_number(first);
        Console::print_labeled_line(32, "    Launch Policy:", launch_policy_text(async->AsyncOnly), 'G');
        return print_max_dispatch_option(async->MaxSequentialDispatch, first + 1);
    }
    if (const auto* spawn = dynamic_cast<const SpawnFramework*>(&framework)) {
        return print_max_dispatch_option(spawn->MaxSequentialDispatch, first);
    }
    if (const auto* queue = dynamic_cast<const TaskQueueFrameworkBase*>(&framework)) {
        print_threads_line(first, 24, queue->WorkerThreads);
        return first + 1;
    }
    if (const auto* pool = dynamic_cast<const PushPoolFrameworkBase*>(&framework)) {
        // Column 32 is used here because the label of the next line, "    Thread Randomization:",
        // is 25 characters long and would not fit in the 24 used for the task queue.
        print_threads_line(first, 32, pool->WorkerThreads);
        print_option_number(first + 1);
        Console::print_labeled_line(32, "    Thread Randomization:", pool->Randomization ? "Enabled" : "Disabled",
                                    pool->Randomization ? 'G' : 'R');
        return print_max_dispatch_option(pool->MaxSequentialDispatch, first + 2);
    }
    return first;
}

// The offset is the chosen number less the number of the framework's first line. For a push pool
// printed from 4, choice 5 arrives as offset 1 and flips Randomization, while choice 6 arrives as
// offset 2 and asks for the dispatch limit.
void framework_settings_menu(ParallelFramework& framework, uint64_t offset) {
    if (auto* async = dynamic_cast<AsyncFramework*>(&framework)) {
        if (offset == 0) {
            Console::println();
            async->AsyncOnly = !async->AsyncOnly;
        } else if (offset == 1) {
            // The offset is already resolved here, so 0 is passed on: menu_max_sequential_dispatch
            // ignores every other value.
            menu_max_sequential_dispatch(async->MaxSequentialDispatch, 0);
        }
        return;
    }
    if (auto* spawn = dynamic_cast<SpawnFramework*>(&framework)) {
        // The dispatch limit is this framework's first and only line, so the offset goes through
        // unchanged and the callee drops any value but 0.
        menu_max_sequential_dispatch(spawn->MaxSequentialDispatch, offset);
        return;
    }
    if (auto* queue = dynamic_cast<TaskQueueFrameworkBase*>(&framework)) {
        if (offset == 0) queue->WorkerThreads = ask_parallel_threads();
        return;
    }
    if (auto* pool = dynamic_cast<PushPoolFrameworkBase*>(&framework)) {
        if (offset == 0) {
            pool->WorkerThreads = ask_parallel_threads();
        } else if (offset == 1) {
            pool->Randomization = !pool->Randomization;
        } else if (offset == 2) {
            menu_max_sequential_dispatch(pool->MaxSequentialDispatch, 0);
        }
    }
}

std::unique_ptr<ParallelFramework> select_parallel_framework() {
    Console::println_color("Select a Parallel Framework:", 'P');
    Console::println();
    const std::span<const char* const> names = framework_names();
    for (size_t i = 0; i < names.size(); i++) {
        Console::print_right(4, static_cast<int64_t>(i), 'w');
        Console::print("    ");
        Console::println_color(find_framework_type(names[i]).label(), 'T');
    }
    Console::println_color("\n", 'w');
    // The number printed beside a name is its index in the list, so the answer indexes names
    // directly. There is no number for leaving the screen: 0 picks the first framework. The list
    // must not be empty, or size() - 1 would wrap round.
    const uint64_t choice = ask_parallel_number("option: ", 0, names.size() - 1);
    return find_framework_type(names[choice]).create();
}

void menu_task_decomposition(ParallelConfig& config) {
    Console::println_color("\n\nTarget Task Decomposition", 'G');
    Console::println();
    Console::println_color("In order to parallelize a task, it must be decomposed to smaller tasks.", 'w');
    Console::println_color("However, decomposing tasks incurs CPU and memory overhead.", ' ');
    Console::println();
    Console::println_color("  - With fewer tasks, you have less overhead, but you may not achieve high", ' ');
    Console::println_color("    utilization of the processor cores.", ' ');
    Console::println();
    Console::println_color("  - With more tasks, you have more overhead, but better CPU utilization.", ' ');
    Console::println();
    Console::println_color("At minimum value, this should be at least the # of logical cores. But it may", ' ');
    Console::println_color("be optimal to go even higher. This is known as \"over-decomposition\".", ' ');
    Console::println();
    for (;;) {
        // The prompt accepts the full range so that this loop can refuse a number with its own
        // message. With a maximum of 65536, an answer of 70000 is read, fails the test below and
        // is asked again, and config.tasks keeps its old value until an answer passes.
        const uint64_t tasks = ask_parallel_number("Task Decomposition: ", 0, parallel_any);
        if (tasks >= 1 && tasks <= max_task_decomposition) {
            config.tasks = tasks;
            return;
        }
        Console::print("\nPlease choose a number between 1 and ", 'Y');
        Console::print(to_string_commas(max_task_decomposition));
        Console::println_color(".", ' ');
        Console::set_color('w');
    }
}

void menu_max_sequential_dispatch(uint64_t& value, uint64_t offset) {
    if (offset != 0) return;
    Console::println_color("\n\n", ' ');
    Console::println_color("Max Sequential Dispatch", 'P');
    Console::println();
    Console::println_color("    This parameter puts a limit on the maximum number of tasks that can be", 'w');
    Console::println_color("issued sequentially before a recursive fan-out is required. This controls the", ' ');
    Console::println_color("exponential fan-out of tasks onto threads.", ' ');
    Console::println();
    Console::println_color("Smaller values have shorter critical paths, but require more recursive dispatch", ' ');
    Console::println_color("generations to reach full utilization.", ' ');
    Console::println();
    Console::println_color("Larger values have longer critical paths in each generation, but require fewer", ' ');
    Console::println_color("recursive dispatch generations.", ' ');
    Console::println();
    Console::println();
    // The reference is to the framework's own field, so the answer takes effect as soon as it is
    // assigned.
    value = ask_parallel_number("Value = ", min_sequential_dispatch, max_sequential_dispatch);
}

void show_parallel_settings(ParallelConfig& config) {
    for (;;) {
        Console::println_color("\n\nParallelization Settings:", 'P');
        Console::println_color("", 'w');
        Console::println_color("Current Settings: (select option # to change setting)\n", ' ');
        Console::print("   1    Restore defaults for ", 'w');
        Console::print(to_string_commas(config.threads), 'G');
        Console::println_color(" logical cores.", 'w');
        Console::println();
        Console::print_labeled_line(32, "   2    Task Decomposition:", to_string_commas(config.tasks), 'Y');
        Console::print_labeled_line(20, "   3    Framework:", config.framework->label(), 'T');
        Console::println();
        // Numbers 1 to 3 belong to this screen, so the framework's lines start at 4. This 4 and
        // the one subtracted in the default case below must stay equal.
        const uint64_t next = print_framework_settings(*config.framework, 4);
        if (next != 4) Console::println();
        Console::println_color("   0    Done!", 'w');
        Console::println_color("\n", ' ');
        const uint64_t choice = ask_parallel_number("option: ", 0, next - 1);
        switch (choice) {
            case 0: return;
            case 1: {
                const uint64_t cores = config.threads;
                config.set_defaults(parallel_settings_processors());
                config.threads = cores;
                break;
            }
            case 2: menu_task_decomposition(config); break;
            case 3:
                Console::println_color("\n\n", ' ');
                // The new framework starts with its own defaults; nothing set on the previous one
                // is carried over.
                config.framework = select_parallel_framework();
                break;
            default: framework_settings_menu(*config.framework, choice - 4); break;
        }
    }
}

}  // namespace kvp
