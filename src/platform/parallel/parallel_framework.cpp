/*
 * Keeps the registry of parallel frameworks and the parts they share: labels, settings, menus,
 * thread caps and the splitting of long ranges. A type is registered under its name, looked up by
 * that name and asked to create a framework, either with defaults or from a configuration object.
 * Worker counts from files and from menus both pass through cap_worker_threads, so the two routes
 * obey one limit. The cap and the processor count come from replaceable source functions, with the
 * online processors as the fallback. Types have to be registered before a framework is created or
 * the selection menu is shown.
 */
#include "platform/parallel/parallel_framework.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <string>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/parallel/thread_priority.h"

namespace kvp {

namespace {

// The menu and the error text follow this list, because the registry's map sorts by name. A name
// listed here but not registered makes the selection menu throw when it looks up the label.
constexpr const char* const menu_order[] = {"none", "cppasync", "spawn", "taskqueue", "pushpool"};

const char* bool_text(bool value) { return value ? "true" : "false"; }

// Prints one coloured suffix (after the label line's plain pieces).
void print_suffix(std::string_view suffix) {
    if (suffix.empty()) return;
    Console::print(suffix, 'G');
    Console::set_color('w');
}

}  // namespace

// ---------------------------------------------------------------------------
// Sequential form

void SequentialParallelizer::run_pair(ParallelTask& a, ParallelTask& b) {
    // Both tasks get index 0 and run on the calling thread, a before b; if a throws, b does not
    // run.
    a.run(0);
    b.run(0);
}

void SequentialParallelizer::run_range(ParallelTask& task, uint64_t start, uint64_t end) {
    // A throwing index ends the loop, so the later ones are not run.
    for (uint64_t i = start; i < end; i++) task.run(i);
}

// ---------------------------------------------------------------------------
// Framework defaults

std::unique_ptr<Object> ParallelFramework::settings_object() const { return Object::create(); }

// The common part of the report; the derived frameworks call this first and add their own settings
// to it.
std::unique_ptr<Object> ParallelFramework::framework_object() const {
    auto object = Object::create();
    object->add_string("Framework", name());
    return object;
}

std::string ParallelFramework::describe(uint64_t tasks, std::string_view suffix) const {
    std::string text = label();
    text += "  ->  ";
    text += std::to_string(tasks);
    text += " / ";
    // 0 means no fixed number of workers, so the text shows a question mark. With 16 tasks and 8
    // workers the line ends in "16 / 8".
    text += WorkerThreads == 0 ? std::string("?") : std::to_string(WorkerThreads);
    text += suffix;
    return text;
}

// Prints in coloured pieces the same text that describe builds as one string; a change to the
// wording or spacing of one belongs in the other too.
void ParallelFramework::print_label_pieces(uint64_t tasks, std::string_view suffix) const {
    Console::print(label(), 'T');
    Console::print("  ->  ", ' ');
    std::string figures = std::to_string(tasks) + " / " +
                          (WorkerThreads == 0 ? std::string("?") : std::to_string(WorkerThreads));
    Console::print(figures, 'Y');
    Console::set_color('w');
    print_suffix(suffix);
}

std::string ParallelFramework::description(uint64_t tasks) const { return describe(tasks, ""); }

void ParallelFramework::print_label_line(uint64_t tasks) const { print_label_pieces(tasks, ""); }

uint64_t ParallelFramework::print_settings(uint64_t item) const { return item; }

void ParallelFramework::settings_menu(bool) {}

uint64_t ParallelFramework::most_worker_threads() const { return worker_thread_cap().threads; }

// ---------------------------------------------------------------------------
// Registry

std::map<std::string, const ParallelFrameworkType*, std::less<>>& framework_registry() {
    // Built on the first call, so a registration does not depend on the order in which static
    // objects are initialised. The transparent comparison lets find take a string_view without
    // making a string.
    static std::map<std::string, const ParallelFrameworkType*, std::less<>> registry;
    return registry;
}

void register_framework_type(const char* name, const ParallelFrameworkType& type) {
    auto& registry = framework_registry();
    std::string key(name);
    // Checked before the insert, since emplace would silently keep the first type and ignore the
    // second.
    if (registry.find(key) != registry.end()) {
        Console::print_warning("Duplicate Framework Type");
        exit_program(1);
    }
    // The map stores the address and does not own the type, so the type must live as long as
    // lookups can happen.
    registry.emplace(std::move(key), &type);
}

std::span<const char* const> framework_names() { return menu_order; }

const ParallelFrameworkType& find_framework_type(std::string_view name) {
    auto& registry = framework_registry();
    auto it = registry.find(name);
    if (it == registry.end()) {
        throw_invalid_parameters("", "Invalid Parallel Framework: " + std::string(name) +
                                         "\nValid frameworks: " + join_texts(framework_names()));
    }
    return *it->second;
}

std::unique_ptr<ParallelFramework> create_framework(std::string_view name) {
    return find_framework_type(name).create();
}

std::unique_ptr<ParallelFramework> create_framework(std::string_view name, const ConfigNode& node) {
    return find_framework_type(name).create_from_object(node);
}

void replace_framework(std::unique_ptr<ParallelFramework>& holder, std::string_view name) {
    // Created before the holder is touched: an unknown name throws here and the holder keeps its
    // old framework.
    std::unique_ptr<ParallelFramework> framework = create_framework(name);
    holder = std::move(framework);
}

void option_replace_framework(std::unique_ptr<ParallelFramework>& holder, CommandLine::ArgumentList& args) {
    std::string name = args.take().second;
    replace_framework(holder, name);
}

void select_parallel_framework(std::unique_ptr<ParallelFramework>& holder) {
    Console::println_color("Select a Parallel Framework:", 'P');
    Console::println();
    std::span<const char* const> names = framework_names();
    for (size_t i = 0; i < names.size(); i++) {
        Console::print_right(4, static_cast<int64_t>(i), 'w');
        Console::print("    ");
        Console::println_color(find_framework_type(names[i]).label(), 'T');
    }
    // Both bounds are valid answers and index the names directly: five names give 0 to 4.
    uint64_t option = Console::scan_int_range("option: ", 0, names.size() - 1, 'T');
    replace_framework(holder, names[option]);
}

// ---------------------------------------------------------------------------
// "none"

std::unique_ptr<Parallelizer> NoneFramework::make_parallelizer() const {
    return std::make_unique<SequentialParallelizer>();
}

const ParallelFrameworkType& none_framework_type() {
    // Static because the registry keeps its address after this function has returned.
    static const FrameworkTypeOf<NoneFramework> type;
    return type;
}

// ---------------------------------------------------------------------------
// Settings helpers

namespace {

// Null selects online_worker_thread_cap.
std::atomic<WorkerThreadCapSource> worker_cap_source{nullptr};

WorkerThreadCap online_worker_thread_cap() {
    return {worker_threads_per_core * online_processors(),
            std::to_string(worker_threads_per_core) + " per online processor"};
}

constexpr SettingRange sequential_dispatch_range = count_range(min_sequential_dispatch, max_sequential_dispatch);

}  // namespace

WorkerThreadCapSource set_worker_thread_cap_source(WorkerThreadCapSource source) {
    // Gives back the source that was set before, so a caller can restore it later.
    return worker_cap_source.exchange(source);
}

WorkerThreadCap worker_thread_cap() {
    const WorkerThreadCapSource source = worker_cap_source.load();
    WorkerThreadCap cap = source != nullptr ? source() : online_worker_thread_cap();
    // Applied to whatever the source returns. The lower bound of 1 also keeps the subtraction in
    // PushPoolFrameworkBase::most_worker_threads from wrapping below zero.
    cap.threads = std::clamp<uint64_t>(cap.threads, 1, max_worker_threads);
    return cap;
}

uint64_t cap_worker_threads(uint64_t asked) {
    // 0 stands for unlimited and has to stay 0; it is not turned into the cap here.
    if (asked == 0) return 0;
    const WorkerThreadCap cap = worker_thread_cap();
    if (asked <= cap.threads) return asked;
    // Every fixed worker is started at once; more than the machine runs
    // would only exhaust its threads.
    Console::println_color("WorkerThreads: " + to_string_commas(asked) + " asked, capped at " +
                               to_string_commas(cap.threads) + " (" + cap.reason + ").",
                           'Y');
    Console::set_color('w');
    return cap.threads;
}

// Returns the text it printed, or an empty string when the framework does not use a thread per
// task or the tasks fit under the cap.
std::string announce_task_thread_cap(const ParallelFramework& framework, uint64_t tasks) {
    if (!framework.thread_per_task()) return {};
    const WorkerThreadCap cap = worker_thread_cap();
    if (tasks <= cap.threads) return {};
    // A label of one thread per task holds up to the cap only.
    std::string text = "Threads: " + to_string_commas(tasks) + " tasks, capped at " + to_string_commas(cap.threads) +
                       " threads (" + cap.reason +
                       "): a thread per task up to the cap, the other tasks on threads already running.";
    Console::println_color(text, 'Y');
    Console::set_color('w');
    return text;
}

uint64_t read_worker_threads(const ConfigNode& node) {
    // Read as a signed number, so that -1 is seen as negative and not as a huge unsigned count
    // that would merely be capped.
    const int64_t asked = node.expect_object("").get("WorkerThreads").expect_integer("WorkerThreads").value();
    // Only a negative count is refused: a larger one is lowered to the cap.
    if (asked < 0) throw_setting_range("WorkerThreads", count_range(0, max_worker_threads));
    return cap_worker_threads(static_cast<uint64_t>(asked));
}

uint64_t read_max_sequential_dispatch(const ConfigNode& node) {
    return read_setting_count(node.expect_object(""), "MaxSequentialDispatch", sequential_dispatch_range);
}

bool read_framework_flag(const ConfigNode& node, std::string_view key) {
    return node.expect_object("").get_bool(key);
}

std::unique_ptr<Object> max_sequential_dispatch_object(uint64_t n) {
    auto object = Object::create();
    object->add_integer("MaxSequentialDispatch", static_cast<int64_t>(n));
    return object;
}

// The report form of a count: the plain number for programs and the formatted text for readers.
// The settings form made by max_sequential_dispatch_object is a bare integer instead.
std::unique_ptr<Object> count_report_object(uint64_t n) {
    auto object = Object::create();
    object->add_integer("Value", static_cast<int64_t>(n));
    object->add_string("DisplayText", to_string_commas(n));
    return object;
}

void print_numbered_setting(uint64_t item, std::string_view label, std::string_view value, char color) {
    Console::print_right(4, static_cast<int64_t>(item), 'w');
    Console::print_padded(28, label, 'w');
    Console::print(value, color);
    Console::println();
    Console::set_color('w');
}

uint64_t print_max_dispatch_option(uint64_t setting, uint64_t option) {
    Console::print_right(4, static_cast<int64_t>(option), 'w');
    Console::print("    Max Sequential Dispatch:    ", 'w');
    Console::println_color(to_string_commas(setting), 'T');
    return option + 1;
}

uint64_t print_worker_affinity_option(const CoreSet& cores, uint64_t option) {
    Console::print_right(4, static_cast<int64_t>(option), 'w');
    Console::print("    Worker Thread Affinity:  ", 'w');
    uint64_t count = 0;
    // Adds up the set bits of the mask one 64-bit word at a time. Words 0b1011 and 0b1 give 3 + 1
    // = 4 logical cores; an empty mask means that no affinity is set.
    for (uint64_t i = 0; i < cores.bytes() / 8; i++) count += std::popcount(cores.words()[i]);
    if (count == 0) {
        Console::println_color("Don't set affinities.", 'R');
    } else {
        Console::print(to_string_commas(count), 'G');
        Console::println_color(" logical cores", 'w');
    }
    // The next free menu number, so that the caller can chain its options.
    return option + 1;
}

std::string worker_threads_text(uint64_t worker_threads) {
    return worker_threads == 0 ? std::string("Unlimited") : std::to_string(worker_threads);
}

uint64_t ask_worker_threads() {
    Console::println();
    constexpr uint64_t any = std::numeric_limits<uint64_t>::max();
    // Accepts the whole unsigned range, so a large answer is not rejected at the prompt; the cap
    // lowers it afterwards and prints why.
    uint64_t threads = Console::scan_int_range("Threads (0 for unlimited threads): ", 0, any, 'T', ValueSet{{0, any}});
    return cap_worker_threads(threads);
}

uint64_t ask_max_sequential_dispatch() {
    Console::println();
    // Answers below 4 are raised to it; the top is the largest a settings
    // file may hold.
    uint64_t value = Console::scan_int_range("Max Sequential Dispatch: ", 0, max_sequential_dispatch, 'T');
    // The prompt starts at 0, so a small answer is corrected here without asking again.
    return std::max(value, min_sequential_dispatch);
}

bool ask_framework_flag(std::string_view prompt) {
    Console::println();
    return Console::scan_int_range(prompt, 0, 1, 'T') != 0;
}

// ---------------------------------------------------------------------------
// "taskqueue" settings

TaskQueueFrameworkBase::TaskQueueFrameworkBase(const ConfigNode& node) { WorkerThreads = read_worker_threads(node); }

uint64_t TaskQueueFrameworkBase::most_worker_threads() const {
    // A fixed count has already been through the cap when it was read or asked for; 0 falls back
    // to the current cap.
    return WorkerThreads != 0 ? WorkerThreads : worker_thread_cap().threads;
}

std::unique_ptr<Object> TaskQueueFrameworkBase::settings_object() const {
    auto object = Object::create();
    object->add_integer("WorkerThreads", static_cast<int64_t>(WorkerThreads));
    return object;
}

std::unique_ptr<Object> TaskQueueFrameworkBase::framework_object() const {
    auto object = ParallelFramework::framework_object();
    object->add_integer("WorkerThreads", static_cast<int64_t>(WorkerThreads));
    return object;
}

uint64_t TaskQueueFrameworkBase::print_settings(uint64_t item) const {
    print_numbered_setting(item, "    Worker Threads:", worker_threads_text(WorkerThreads), 'T');
    return item + 1;
}

void TaskQueueFrameworkBase::settings_menu(bool skip) {
    // Skipping leaves the settings as they are.
    if (skip) return;
    WorkerThreads = ask_worker_threads();
}

// ---------------------------------------------------------------------------
// "pushpool" settings

PushPoolFrameworkBase::PushPoolFrameworkBase(const ConfigNode& node) {
    WorkerThreads = read_worker_threads(node);
    Randomization = read_framework_flag(node, "Randomization");
    MaxSequentialDispatch = read_max_sequential_dispatch(node);
}

uint64_t PushPoolFrameworkBase::most_worker_threads() const {
    // One less than the thread count: 8 gives 7. Both 0 and 1 take the machine's cap less one,
    // which is 0 when the cap is 1.
    return WorkerThreads > 1 ? WorkerThreads - 1 : worker_thread_cap().threads - 1;
}

std::unique_ptr<Object> PushPoolFrameworkBase::settings_object() const {
    auto object = Object::create();
    object->add_integer("WorkerThreads", static_cast<int64_t>(WorkerThreads));
    object->add_bool("Randomization", Randomization);
    // Merged in as a plain integer under the key that the constructor reads back through
    // read_max_sequential_dispatch.
    object->merge(*max_sequential_dispatch_object(MaxSequentialDispatch));
    return object;
}

std::unique_ptr<Object> PushPoolFrameworkBase::framework_object() const {
    auto object = ParallelFramework::framework_object();
    object->add_integer("WorkerThreads", static_cast<int64_t>(WorkerThreads));
    object->add_bool("Randomization", Randomization);
    // Here the same key holds a nested object with a value and a display text, so this report is
    // not interchangeable with settings_object.
    object->add_node("MaxSequentialDispatch", count_report_object(MaxSequentialDispatch));
    return object;
}

const char* PushPoolFrameworkBase::suffix() const {
    return Randomization ? "  (randomization on)" : "  (randomization off)";
}

std::string PushPoolFrameworkBase::description(uint64_t tasks) const { return describe(tasks, suffix()); }

void PushPoolFrameworkBase::print_label_line(uint64_t tasks) const { print_label_pieces(tasks, suffix()); }

uint64_t PushPoolFrameworkBase::print_settings(uint64_t item) const {
    print_numbered_setting(item, "    Worker Threads:", worker_threads_text(WorkerThreads), 'T');
    print_numbered_setting(item + 1, "    Randomization:", bool_text(Randomization), 'T');
    print_numbered_setting(item + 2, "    Max Sequential Dispatch:", to_string_commas(MaxSequentialDispatch), 'T');
    // Three lines were printed, so the caller's numbering goes on three further.
    return item + 3;
}

void PushPoolFrameworkBase::settings_menu(bool skip) {
    if (skip) return;
    WorkerThreads = ask_worker_threads();
    Randomization = ask_framework_flag("Randomization (0 = off, 1 = on): ");
    MaxSequentialDispatch = ask_max_sequential_dispatch();
}

// ---------------------------------------------------------------------------
// Blocks of long ranges

RangeBlocks split_range_blocks(uint64_t n, uint64_t max_dispatch) {
    // Aims at blocks of about the square root of n, so that the number of blocks and their length
    // stay close, with the dispatch limit as the upper bound on length. n must be at least 1,
    // since n - 1 would wrap at 0; run_range_in_blocks returns early for an empty range.
    uint64_t m = std::max(max_dispatch, min_sequential_dispatch);
    // For n = 1,000,000 the width of 999,999 is 20 bits, so s is 10 and the power is 1024.
    uint64_t bits = static_cast<uint64_t>(std::bit_width(n - 1));
    uint64_t s = (bits + 1) / 2;
    // 2^s <= 2^32 here, so the shift cannot overflow.
    uint64_t power = uint64_t(1) << s;
    // Both counts round up to include a short last block. With n = 1,000,000, a limit of 4096
    // keeps the power and gives 977 blocks of 1024; a limit of 256 gives 3907 blocks of 256.
    if (power > m) return {m, (n - 1) / m + 1};
    return {power, (n - 1) / power + 1};
}

void RangeBlockTask::run(uint64_t block) {
    uint64_t lo = start_ + block * block_size_;
    // Cuts the last block at the end of the range: [0, 10) in blocks of 4 runs [0, 4), [4, 8) and
    // [8, 10).
    uint64_t hi = std::min(lo + block_size_, end_);
    // A nested call on the parallelizer that is running this block, so its run_range must accept
    // calls from inside a task.
    if (hi != lo) parallelizer_.run_range(task_, lo, hi);
}

void run_range_in_blocks(Parallelizer& parallelizer, uint64_t max_dispatch, ParallelTask& task, uint64_t start,
                         uint64_t end) {
    if (start >= end) return;
    uint64_t m = std::max(max_dispatch, min_sequential_dispatch);
    uint64_t n = end - start;
    // A range within the limit goes out in one call, without the second level of dispatch.
    if (n <= m) {
        parallelizer.run_range(task, start, end);
        return;
    }
    RangeBlocks blocks = split_range_blocks(n, m);
    // Lives on this stack frame and refers to the caller's task, so run_range must not return
    // while blocks are still running.
    RangeBlockTask block_task(parallelizer, task, start, end, blocks.size);
    parallelizer.run_range(block_task, 0, blocks.count);
}

// True means that the range is finished. False means that nothing has run and the caller must
// dispatch it itself, which happens for 2 up to max_dispatch indices.
bool run_range_unbatched(Parallelizer& parallelizer, uint64_t max_dispatch, ParallelTask& task, uint64_t start,
                         uint64_t end) {
    if (start >= end) return true;
    const uint64_t n = end - start;
    if (n == 1) {
        // A single index runs on the calling thread, which saves handing it to a worker.
        task.run(start);
        return true;
    }
    if (n > max_dispatch) {
        run_range_in_blocks(parallelizer, max_dispatch, task, start, end);
        return true;
    }
    return false;
}

uint64_t online_processors() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; that is reported as one processor.
    return count < 1 ? 1 : static_cast<uint64_t>(count);
}

namespace {

// Null makes usable_processors fall back to the online count.
std::atomic<UsableProcessorsSource> usable_source{nullptr};

}  // namespace

UsableProcessorsSource set_usable_processors_source(UsableProcessorsSource source) {
    return usable_source.exchange(source);
}

uint64_t usable_processors() {
    const UsableProcessorsSource source = usable_source.load();
    const uint64_t count = source != nullptr ? source() : online_processors();
    // Raises a source's 0 to 1, so callers can divide by the result or use it as a worker count.
    return count < 1 ? 1 : count;
}

}  // namespace kvp
