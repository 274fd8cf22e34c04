// Parallel work: the task and Parallelizer interfaces, the framework objects
// that the settings select by name, their registry, the bounds of their
// settings with the machine's cap on worker threads, and the framework
// "none" that runs everything on the calling thread.
//
// Every parallel routine runs its work through a Parallelizer, either as two
// tasks (run_pair) or as one task over an index range (run_range). Every form
// runs at least one piece on the calling thread and joins every piece it
// started before it returns, also when a piece fails.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kvp {

class CoreSet;

class ConfigNode;
class Object;

namespace CommandLine {
class ArgumentList;
}

// The unit of work. In the two-task form every task runs with index 0.
// Tasks are owned by the caller and outlive the call that runs them.
class ParallelTask {
public:
    virtual ~ParallelTask() = default;
    virtual void run(uint64_t index) = 0;
};

class Parallelizer {
public:
    virtual ~Parallelizer() = default;
    // Runs a and b (each with index 0), possibly at the same time; returns
    // when both have finished.
    virtual void run_pair(ParallelTask& a, ParallelTask& b) = 0;
    // Runs the task once for every index in [start, end); nothing when
    // start >= end. Returns when all have finished.
    virtual void run_range(ParallelTask& task, uint64_t start, uint64_t end) = 0;
};

// f(index) for every index of [start, end): through run_range when a
// parallelizer is given, tasks >= 2 and the range holds two indices or more;
// otherwise here, in order.
template <class F>
void run_range_calling(Parallelizer* parallelizer, uint64_t tasks, uint64_t start, uint64_t end, const F& f) {
    if (parallelizer == nullptr || tasks < 2 || end - start < 2) {
        for (uint64_t i = start; i < end; i++) f(i);
        return;
    }
    class CallTask final : public ParallelTask {
    public:
        explicit CallTask(const F& f) : f_(f) {}
        void run(uint64_t index) override { f_(index); }

    private:
        const F& f_;
    };
    CallTask task(f);
    parallelizer->run_range(task, start, end);
}

// Everything on the calling thread, in order; exceptions pass through
// untouched (a failure stops the remaining pieces).
class SequentialParallelizer final : public Parallelizer {
public:
    void run_pair(ParallelTask& a, ParallelTask& b) override;
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override;
};

// The configured framework; owned by the settings record that holds it.
class ParallelFramework {
public:
    // Fixed by the user; 0 means not fixed (shown as "?"). Only "taskqueue"
    // and "pushpool" read it from their settings.
    uint64_t WorkerThreads = 0;

    virtual ~ParallelFramework() = default;

    // Registry key.
    virtual const char* name() const = 0;
    virtual const char* label() const = 0;
    // Built from a copy of the current settings.
    virtual std::unique_ptr<Parallelizer> make_parallelizer() const = 0;
    // The framework's own keys (configuration form); empty by default.
    virtual std::unique_ptr<Object> settings_object() const;
    // "Framework" with the name first, then the framework's keys (report
    // form); by default only "Framework".
    virtual std::unique_ptr<Object> framework_object() const;
    // "<label>  ->  <tasks> / <workers or ?><suffix>".
    virtual std::string description(uint64_t tasks) const;
    // The description in colours.
    virtual void print_label_line(uint64_t tasks) const;
    // One numbered line per setting from `item`; returns the next free item.
    // By default prints nothing and returns `item`.
    virtual uint64_t print_settings(uint64_t item) const;
    // Lets the user edit the settings; nothing when `skip` is set (and by
    // default).
    virtual void settings_menu(bool skip);
    // Whether its parallelizer would start a thread for every task that
    // finds none idle, so that the worker thread cap is what bounds its
    // threads; false by default.
    virtual bool thread_per_task() const { return false; }
    // The most threads its parallelizer has running at once beside the
    // calling thread, whatever the task count and however its calls nest:
    // the threads whose stacks a run's memory check counts. The task count
    // does not bound them (some ranges run wide at any count, the results
    // of a series checked side by side), only the framework's own limit
    // does. By default the worker thread cap, which every framework keeps.
    virtual uint64_t most_worker_threads() const;

protected:
    ParallelFramework() = default;
    ParallelFramework(const ParallelFramework&) = default;
    ParallelFramework& operator=(const ParallelFramework&) = default;

    // The pieces of description / print_label_line with a suffix that
    // begins with two blanks (or is empty). The coloured form prints the
    // suffix in 'G'.
    std::string describe(uint64_t tasks, std::string_view suffix) const;
    void print_label_pieces(uint64_t tasks, std::string_view suffix) const;
};

// One static object per framework, registered by name at start-up.
class ParallelFrameworkType {
public:
    virtual ~ParallelFrameworkType() = default;
    virtual const char* label() const = 0;
    // The defaults.
    virtual std::unique_ptr<ParallelFramework> create() const = 0;
    // Read from a configuration object (the framework's keys are required).
    virtual std::unique_ptr<ParallelFramework> create_from_object(const ConfigNode& node) const = 0;
};

// A type object for a framework class with a static `label_text`, a default
// constructor and a constructor from a configuration node.
template <class Framework>
class FrameworkTypeOf final : public ParallelFrameworkType {
public:
    const char* label() const override { return Framework::label_text; }
    std::unique_ptr<ParallelFramework> create() const override { return std::make_unique<Framework>(); }
    std::unique_ptr<ParallelFramework> create_from_object(const ConfigNode& node) const override {
        return std::make_unique<Framework>(node);
    }
};

// Name -> type, created on first use; filled at start-up on one thread and
// only read afterwards (no lock).
std::map<std::string, const ParallelFrameworkType*, std::less<>>& framework_registry();

// A name already present prints "Duplicate Framework Type" and ends the
// program with exit code 1.
void register_framework_type(const char* name, const ParallelFrameworkType& type);

// The five names in menu order: "none", "cppasync", "spawn", "taskqueue",
// "pushpool".
std::span<const char* const> framework_names();

// Exact, case-sensitive lookup; an unknown name raises
// InvalidParametersException("", "Invalid Parallel Framework: <name>"), a
// line "Valid frameworks: none, …" under it.
const ParallelFrameworkType& find_framework_type(std::string_view name);
std::unique_ptr<ParallelFramework> create_framework(std::string_view name);
std::unique_ptr<ParallelFramework> create_framework(std::string_view name, const ConfigNode& node);

// Puts a new framework of that name in place of the held one; the old one is
// destroyed only after the new one exists, so a failure leaves it in place.
void replace_framework(std::unique_ptr<ParallelFramework>& holder, std::string_view name);
// The "-PF" option: the value of the argument at the current index is the
// name; the index advances. No argument left: "Expected more parameters.".
void option_replace_framework(std::unique_ptr<ParallelFramework>& holder, CommandLine::ArgumentList& args);

// The menu: lists the frameworks and replaces the held one with the choice.
void select_parallel_framework(std::unique_ptr<ParallelFramework>& holder);

// "none": everything on the calling thread.
class NoneFramework final : public ParallelFramework {
public:
    static constexpr char name_text[] = "none";
    static constexpr char label_text[] = "None (No Multi-threading)";

    NoneFramework() = default;
    // Ignores the node.
    explicit NoneFramework(const ConfigNode&) {}

    const char* name() const override { return name_text; }
    const char* label() const override { return label_text; }
    std::unique_ptr<Parallelizer> make_parallelizer() const override;
    uint64_t most_worker_threads() const override { return 0; }
};
const ParallelFrameworkType& none_framework_type();

// Bounds of the framework settings. A worker count above what the machine
// can run is lowered to the machine's cap (at most max_worker_threads);
// MaxSequentialDispatch bounds the tasks one call starts at once, so it has
// the same ceiling.
inline constexpr uint64_t max_worker_threads = 65536;
inline constexpr uint64_t worker_threads_per_core = 8;
inline constexpr uint64_t min_sequential_dispatch = 4;
inline constexpr uint64_t max_sequential_dispatch = 65536;

// The most worker threads this machine runs, and why, in words ("8 per
// allowed core").
struct WorkerThreadCap {
    uint64_t threads;
    std::string reason;
};
// What worker_thread_cap asks: installed at start-up by a source that knows
// the allowed cores and the system's thread limits. Without one the cap is
// worker_threads_per_core per online processor. Returns the previous source
// (null for the built-in one); null restores the built-in one.
using WorkerThreadCapSource = WorkerThreadCap (*)();
WorkerThreadCapSource set_worker_thread_cap_source(WorkerThreadCapSource source);
// At least 1, at most max_worker_threads.
WorkerThreadCap worker_thread_cap();
// 0 (no fixed count) stays 0; a count above the cap becomes the cap, said in
// one console line naming "WorkerThreads", the count asked and the cap.
uint64_t cap_worker_threads(uint64_t asked);

// For a framework whose threads follow its tasks and more tasks than the
// cap: one console line naming the tasks, "capped at" the cap's threads and
// why, and how the tasks run on them; returns it. Nothing (empty) otherwise.
std::string announce_task_thread_cap(const ParallelFramework& framework, uint64_t tasks);

// Settings shared by the framework classes. Readers require the node to be an
// Object and the key to be present (the configuration tree's errors); a
// negative count, or a dispatch outside 4 to 65,536, is refused with the
// settings readers' range error.
uint64_t read_worker_threads(const ConfigNode& node);            // cap_worker_threads
uint64_t read_max_sequential_dispatch(const ConfigNode& node);
bool read_framework_flag(const ConfigNode& node, std::string_view key);
// {"MaxSequentialDispatch": n}, merged last into a settings object.
std::unique_ptr<Object> max_sequential_dispatch_object(uint64_t n);
// {"Value": n, "DisplayText": n with "," separators}.
std::unique_ptr<Object> count_report_object(uint64_t n);

// A numbered settings line: the item right-aligned in 4 columns, the label
// (e.g. "    Worker Threads:") padded to column 32, the value in its colour.
void print_numbered_setting(uint64_t item, std::string_view label, std::string_view value, char color);
// The settings rows of the framework screens: the option number
// right-aligned in 4 columns, the label, the value; each returns option + 1.
// The setting with separators in 'T'.
uint64_t print_max_dispatch_option(uint64_t setting, uint64_t option);
// The count of cores with separators in 'G' and " logical cores", or
// "Don't set affinities." in 'R' for an empty set.
uint64_t print_worker_affinity_option(const CoreSet& cores, uint64_t option);
// Worker count text: the number, or "Unlimited" for 0.
std::string worker_threads_text(uint64_t worker_threads);

// Interactive readers of the settings menus (a new line first, answers
// echoed in 'T').
uint64_t ask_worker_threads();            // "Threads (0 for unlimited threads): ", cap_worker_threads
uint64_t ask_max_sequential_dispatch();   // "Max Sequential Dispatch: ", 4 to 65,536
bool ask_framework_flag(std::string_view prompt);  // 0 or 1

// The two settings kinds that POOL's frameworks are built on: name, label,
// settings, objects, description and menus; the derived class adds
// make_parallelizer and the constructors (default and from a node).
class TaskQueueFrameworkBase : public ParallelFramework {
public:
    static constexpr char name_text[] = "taskqueue";
    static constexpr char label_text[] = "Central Dispatch Queue";

    const char* name() const override { return name_text; }
    const char* label() const override { return label_text; }
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<Object> framework_object() const override;
    uint64_t print_settings(uint64_t item) const override;
    void settings_menu(bool skip) override;
    bool thread_per_task() const override { return WorkerThreads == 0; }
    // WorkerThreads; the cap when not fixed.
    uint64_t most_worker_threads() const override;

protected:
    TaskQueueFrameworkBase() = default;
    explicit TaskQueueFrameworkBase(const ConfigNode& node);
};

class PushPoolFrameworkBase : public ParallelFramework {
public:
    static constexpr char name_text[] = "pushpool";
    static constexpr char label_text[] = "Push Pool";

    bool Randomization = true;
    uint64_t MaxSequentialDispatch = 64;
    // Carried by the workers' start hook; no settings key reads or writes it.
    void* start_hook_capture = nullptr;

    const char* name() const override { return name_text; }
    const char* label() const override { return label_text; }
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<Object> framework_object() const override;
    std::string description(uint64_t tasks) const override;
    void print_label_line(uint64_t tasks) const override;
    uint64_t print_settings(uint64_t item) const override;
    void settings_menu(bool skip) override;
    bool thread_per_task() const override { return WorkerThreads == 0; }
    // WorkerThreads less the caller; a pool not fixed, and one fixed at a
    // single thread, which has no worker of its own to stay with, grow up
    // to the cap less the caller.
    uint64_t most_worker_threads() const override;

protected:
    PushPoolFrameworkBase() = default;
    explicit PushPoolFrameworkBase(const ConfigNode& node);

private:
    const char* suffix() const;
};

// One block of a range that was cut into blocks.
class RangeBlockTask final : public ParallelTask {
public:
    RangeBlockTask(Parallelizer& parallelizer, ParallelTask& task, uint64_t start, uint64_t end, uint64_t block_size)
        : parallelizer_(parallelizer), task_(task), start_(start), end_(end), block_size_(block_size) {}

    // Runs [start + i * size, min(that + size, end)) through the same
    // parallelizer; an empty or past-the-end block runs nothing.
    void run(uint64_t block) override;

private:
    Parallelizer& parallelizer_;
    ParallelTask& task_;
    uint64_t start_;
    uint64_t end_;
    uint64_t block_size_;
};

// How a range of n > m indices (m raised to 4) is cut: about sqrt(n) blocks,
// never more than m.
struct RangeBlocks {
    uint64_t count;
    uint64_t size;
};
RangeBlocks split_range_blocks(uint64_t n, uint64_t max_dispatch);

// Runs the range through the parallelizer; ranges longer than max_dispatch
// (raised to 4) are run as blocks, each block an index of an inner range.
void run_range_in_blocks(Parallelizer& parallelizer, uint64_t max_dispatch, ParallelTask& task, uint64_t start,
                         uint64_t end);

// The cases a per-call run_range does not launch itself: an empty range, a
// single index (run on the caller) and a range longer than max_dispatch (run
// in blocks). Returns false, having run nothing, for a batch of 2 to
// max_dispatch indices.
bool run_range_unbatched(Parallelizer& parallelizer, uint64_t max_dispatch, ParallelTask& task, uint64_t start,
                         uint64_t end);

// Number of online processors (at least 1).
uint64_t online_processors();

// The processors this process may run on (at least 1): what default thread
// and task counts are sized for and what the multi-core efficiency divides
// by. Asked of a source installed at start-up that reads the allowed cores;
// without one, online_processors(). Returns the previous source (null for
// the built-in one); null restores the built-in one.
using UsableProcessorsSource = uint64_t (*)();
UsableProcessorsSource set_usable_processors_source(UsableProcessorsSource source);
uint64_t usable_processors();

}  // namespace kvp
