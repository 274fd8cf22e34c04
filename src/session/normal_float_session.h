// Computation sessions: what each session holds (its names, times and event
// log), how it is made with defaults or from a session object, its size and
// working precision clipped to the constant's limit, the two forms it
// describes itself in, the in-memory session's planning of its algorithm,
// output stage and memory, and the run of an in-memory computation
// (compute_driver.cpp); what both runs' folders must hold; the swap
// session's memory planning, its run with checkpoints (swap_driver.cpp) and
// its rebuilding from a checkpoint.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "checkpoint/plan_figures.h"
#include "multiply/table_sizers.h"
#include "platform/files/disk_space.h"
#include "platform/files/paths.h"
#include "platform/system/event_log.h"
#include "platform/system/stopwatch.h"
#include "session/computation_records.h"
#include "session/result_records.h"
#include "session/session_records.h"

namespace kvp {

class ConfigNode;
class Object;
struct ParallelConfig;
class MemoryAllocator;
struct FarMemoryTuningParameters;
class FarMemoryFrameworkHolder;
class ConstantAlgorithmB;
class ConstantAlgorithmS;
class ConsoleStatus;
class FloatWriterB;
class FloatWriterS;
class FileAllocator;
class CheckpointLock;
class SwapFolderLock;
struct BenchmarkSize;

// A settings record that several sessions share: replacing the record inside
// is seen by every session holding the slot. A slot starts empty.
template <class T>
using SharedSlot = std::shared_ptr<std::unique_ptr<T>>;

// Gives an empty slot its (still empty) shared record.
template <class T>
void ensure_slot(SharedSlot<T>& slot) {
    if (!slot) slot = std::make_shared<std::unique_ptr<T>>();
}

// The four shared slots of one custom computation.
struct SessionSlots {
    SharedSlot<ParallelConfig> parallelism;
    SharedSlot<MemoryAllocator> allocator;
    SharedSlot<FarMemoryFrameworkHolder> far_memory;
    SharedSlot<FarMemoryTuningParameters> tuning;

    // Four new empty slots.
    static SessionSlots create();
};

// The most tasks a computation of `words` words of precision is split into:
// one per words_per_task words, never below min_task_ceiling. Smaller pieces
// are all base case: each level of a finer split only keeps more pieces side
// by side, so more tasks cost memory that grows with the tasks, not the size,
// and do no more work at once (the digits are the same for any count).
inline constexpr uint64_t words_per_task = 64;
inline constexpr uint64_t min_task_ceiling = 64;
uint64_t task_ceiling(uint64_t words);

// What a session's planning does, told to the plan observer (a counting
// seam for tests): a whole plan of each kind, and each algorithm built.
enum class PlanEvent { ram_plan, swap_plan, ram_build, swap_build };
using PlanObserver = void (*)(PlanEvent);
// Installs `observer` (null: none) and returns the one before.
PlanObserver set_plan_observer(PlanObserver observer);

// While one lives, plan_constant_memory drops a session's plan instead of
// making one: a command line plans once, when its options are complete
// (whoever opened the scope plans the session that runs). Scopes nest.
class PlanDeferral {
public:
    PlanDeferral();
    ~PlanDeferral();
    PlanDeferral(const PlanDeferral&) = delete;
    PlanDeferral& operator=(const PlanDeferral&) = delete;
};
bool planning_deferred();

class NormalFloatSession {
public:
    // Defaults: pi, 50,000,000 digits with hexadecimal output, "txt" output
    // in the current folder, verification on.
    explicit NormalFloatSession(uint64_t seed);
    // Reads the computation settings of a session object.
    NormalFloatSession(const ConfigNode& node, uint64_t seed);
    virtual ~NormalFloatSession();
    NormalFloatSession(const NormalFloatSession&) = delete;
    NormalFloatSession& operator=(const NormalFloatSession&) = delete;

    uint64_t seed() const { return m_seed; }
    ComputationSettings& settings() { return *m_settings; }
    const ComputationSettings& settings() const { return *m_settings; }

    // The session object: this base writes the computation settings only.
    virtual std::unique_ptr<Object> to_config() const;
    // The settings in report form.
    virtual std::unique_ptr<Object> report_object() const;

    // Runs the computation once; failures pass on. A null sink means the
    // console. The base has no computation to run.
    virtual void run_computation(ConsoleStatus* sink);
    // Makes the algorithm and output stage for the current size and counts
    // the memory they need; nothing where that is not there yet.
    virtual void plan_constant_memory() {}
    // The long name of the prepared algorithm; empty while there is none.
    virtual std::string algorithm_long_name() const;
    // What the run's folders hold at the most: the digit files of the
    // counts with the validation file beside them; a swap session adds its
    // far memory and checkpoint file. Each run checks them against the free
    // space before it computes (check_disk_space).
    virtual std::vector<DiskNeed> disk_needs() const;
    // The event log saved with a checkpoint in front of the new lines, then
    // "--- Resuming From Checkpoint ---".
    void restore_event_log(const char* saved) { event_log.restore(saved); }

    // The requested size clipped to the constant's limit, the precision
    // derived from it and handed to the constant.
    void apply_precision();
    // Below 100 digits the size becomes 100 digits, above `limit` it becomes
    // `limit`, each with a "Warning" line.
    static void clip_precision(ComputeSize& size, uint64_t limit);
    // size.set_hex_digits; when the decimal count moved with it, a "Note"
    // line says to what, so the user is not left to find it on the screen.
    static void change_hex_digits(ComputeSize& size, uint64_t limit, uint64_t n);
    // "Note: <which> digits changed to <count> to match the <other> digits."
    static void note_digits_changed(const char* which, uint64_t count, const char* other);
    // The constant's colour and names into the session.
    void copy_settings();
    // apply_precision, the prepared algorithm cleared, copy_settings.
    void refresh();
    // The requested size checked against the constant's limit (the
    // setters' messages), then apply_precision and the planning.
    void set_decimal_digits(uint64_t digits);
    void set_hex_digits(uint64_t n);
    // The settings of a session of the same run (same seed; another seed
    // raises "Cannot set to different seed."), then planned again.
    void set(const NormalFloatSession& other);
    // The tasks a run of this precision takes for `asked`: at most
    // task_ceiling of its words.
    uint64_t run_tasks(uint64_t asked) const;

    // Copied from the constant.
    char color = 'w';
    std::string name_short;
    std::string name_long;
    // The working precision: the requested decimal digits + 100 guard
    // digits, never limited.
    ComputeSize precision{2595259, 50000000, 41524102};
    // Start date and epochs, stopwatch, time marks, start wall time.
    ComputationTimes times;
    // Taken just before the working memory is allocated.
    WallTime compute_begin;
    EventLog event_log;
    // Not owned; null until the session is planned.
    const ConstantAlgorithmB* prepared = nullptr;
    ComputationOutput result;
    // The folder of the executable, with its separator: the reference digit
    // files lie below it, "Username.txt" in it or its parent. Every session
    // starts with the program's, whichever screen made it.
    std::string executable_folder = program_folder();

protected:
    // The precision twice, the prepared algorithm cleared, the names copied:
    // the last steps of every constructor.
    void configure();

private:
    uint64_t m_seed;
    std::unique_ptr<ComputationSettings> m_settings;
};

// The in-memory session.
class NormalFloatSessionB final : public NormalFloatSession {
public:
    // Empty slots are filled with the default parallelism and allocator.
    NormalFloatSessionB(uint64_t seed, SharedSlot<ParallelConfig> parallelism,
                        SharedSlot<MemoryAllocator> allocator);
    // Reads "Parallelism" and "Allocator" into the slots, replacing what
    // they held.
    NormalFloatSessionB(const ConfigNode& node, uint64_t seed, SharedSlot<ParallelConfig> parallelism,
                        SharedSlot<MemoryAllocator> allocator);
    ~NormalFloatSessionB() override;

    const ParallelConfig& parallelism() const { return **m_parallelism; }
    const MemoryAllocator& allocator() const { return **m_allocator; }
    // The shared records themselves, for the menus and options that change
    // them; whoever changes one plans the session again.
    ParallelConfig& parallelism_settings() { return **m_parallelism; }
    std::unique_ptr<MemoryAllocator>& allocator_slot() { return *m_allocator; }

    // The Pi benchmark's chosen size (a row of its size tables); null until
    // one is chosen.
    const BenchmarkSize* selected_benchmark = nullptr;

    // Sizing figures in bytes.
    uint64_t working_memory = 0;
    uint64_t table_memory = 0;  // the region of the transforms' twiddle tables
    uint64_t output_memory = 0;
    // The tables' layout for the longest product; the run lays it out in
    // its twiddle region.
    MulSizer table_sizer;
    // What the program keeps resident beside the regions (program_memory.h),
    // as the planning found it.
    uint64_t program_memory = 0;
    // What the run takes in memory: the working region (working memory and
    // its slack), the tables and the program itself.
    uint64_t required_memory() const;

    // Made by the planning; null before.
    std::unique_ptr<ConstantAlgorithmB> algorithm;
    std::unique_ptr<FloatWriterB> output_stage;

    std::unique_ptr<Object> to_config() const override;
    std::unique_ptr<Object> report_object() const override;

    void run_computation(ConsoleStatus* sink) override;
    // The algorithm for the precision and the task decomposition, the
    // output stage, and working, output and table memory.
    void plan_constant_memory() override;
    // The longest product the transform tables must cover.
    uint64_t table_limit_bits() const;

    // Raises, before the run prints anything, when the plan passes a bound
    // the process cannot get past (memory_shortfall, its threads' stacks
    // counted; above the usable memory alone it is warned about): the
    // message names the figure, the bound and what drives the plan, the
    // task decomposition with the most tasks whose plan fits, or the size
    // when one task does not fit either. The plan is made again as it was.
    void refuse_beyond_memory_bounds();

private:
    void clear_plan();
    void plan_algorithm_and_output(uint64_t tasks);
    // The bytes a plan for `tasks` needs; 0 when it cannot be made.
    uint64_t required_memory_at(uint64_t tasks);

    SharedSlot<ParallelConfig> m_parallelism;
    SharedSlot<MemoryAllocator> m_allocator;
    // What the last planning raised for a size not available yet.
    std::exception_ptr m_plan_failure;
};

// The swap-mode session. As the checkpoint hook of its run it stores its
// timing with the far memory's counters (item -1) and its event log (item
// 2147483647) before every checkpoint.
class NormalFloatSessionS final : public NormalFloatSession, public CheckpointHook {
public:
    struct FromCheckpoint {};

    // Empty slots are filled with defaults (the tuning copied from the far
    // memory's default tuning); the budget is 15/16 of the available memory;
    // then planned.
    NormalFloatSessionS(uint64_t seed, const SessionSlots& slots);
    // From a session object: "Parallelism", "Allocator", "FarMemoryTuning",
    // "FarMemoryConfig", "Memory", "Checkpointing", in this order.
    NormalFloatSessionS(const ConfigNode& node, uint64_t seed, const SessionSlots& slots);
    // From the session object stored in a checkpoint: "Memory",
    // "Checkpointing", "Parallelism", "Allocator", "FarMemoryTuning",
    // "FarMemoryConfig".
    NormalFloatSessionS(FromCheckpoint, const ConfigNode& node, uint64_t seed, const SessionSlots& slots);
    // Rebuilt from the checkpoint the manager loaded: the settings of item
    // -2 and the seed of item -1, into settings records of its own; the
    // session is the manager's hook, gives it its post-checkpoint command
    // and its estimated limit, and is planned. Its run resumes the
    // computation; the session owns the manager.
    explicit NormalFloatSessionS(std::unique_ptr<KeyValueManager>&& checkpoints);
    ~NormalFloatSessionS() override;

    const ParallelConfig& parallelism() const { return **m_slots.parallelism; }
    const MemoryAllocator& allocator() const { return **m_slots.allocator; }
    const FarMemoryFrameworkHolder& far_memory() const { return **m_slots.far_memory; }
    const FarMemoryTuningParameters& tuning() const { return **m_slots.tuning; }
    ParallelConfig& parallelism_settings() { return **m_slots.parallelism; }
    FarMemoryTuningParameters& tuning_settings() { return **m_slots.tuning; }
    FarMemoryFrameworkHolder& far_memory_settings() { return **m_slots.far_memory; }
    std::unique_ptr<MemoryAllocator>& allocator_slot() { return *m_slots.allocator; }

    // The total memory the user gives the computation: the far memory's
    // buffers, the tables and the working memory together.
    uint64_t requested_memory = 0;
    CheckpointSettings checkpointing;

    // The command the user chose to run after each committed checkpoint,
    // exactly as it was written or read back; empty for none. Whoever
    // resumes a computation shows it before anything runs.
    const std::string& post_checkpoint_command() const { return checkpointing.post_checkpoint_command; }
    // No command after the checkpoints any more: a resumed computation whose
    // user declined the one its checkpoint named.
    void drop_post_checkpoint_command();

    // Sizing figures in bytes, set by the planning. The memory needed is the
    // sum of the two RAM parts: the working memory to use, and the far
    // memory's buffers with the tables and the working region's slack. It
    // is more than the requested memory only when that is below the least
    // the plan takes.
    uint64_t min_working_memory = 0;
    uint64_t disk_memory = 0;
    uint64_t writer_memory = 0;
    uint64_t writer_disk = 0;
    uint64_t table_memory = 0;   // the region of the twiddle tables
    // The layout the in-memory and the far-memory size tables need for the
    // longest product; the run lays it out in its twiddle region.
    MulSizer table_sizer;
    uint64_t buffer_memory = 0;  // the far-memory framework's own buffers
    // The working memory to use: the budget the far-memory plans are sized
    // for (SwapSizingContext::memory_limit) and the run's working region.
    uint64_t memory_limit = 0;
    uint64_t sized_ram_buffers = 0;  // buffer memory + table memory + working_slack_bytes
    uint64_t sized_disk = 0;         // the disk figure shown
    // The regions the memory given is split into.
    uint64_t required_ram() const { return memory_limit + sized_ram_buffers; }
    // What the program keeps resident beside them (program_memory.h), as the
    // planning found it.
    uint64_t program_memory = 0;
    // What the run takes: its regions and the program; the total shown.
    uint64_t total_memory() const;
    // The plan of the least memory figure, which any smaller one is raised
    // to, as a run given it shows it: its regions, its total and its disk
    // figure; all 0 without an algorithm. Planned again as it was after.
    struct LeastPlan {
        uint64_t regions = 0;
        uint64_t total = 0;
        uint64_t disk = 0;
    };
    LeastPlan least_plan();
    // Raises, before the run prints or locks anything, when the total
    // passes a bound the process cannot get past (memory_shortfall, its
    // threads' stacks counted); the message names the figure and the bound,
    // and what the least memory figure would need where that is less. The
    // plan is made again as it was.
    void refuse_beyond_memory_bounds();
    uint64_t required_disk() const { return sized_disk; }

    // Made by the planning; null before and while the constant's swap form
    // is not there yet. Replaced together by plan_swap_memory.
    std::unique_ptr<ConstantAlgorithmS> algorithm;
    std::unique_ptr<FloatWriterS> output_stage;

    std::unique_ptr<Object> to_config() const override;
    std::unique_ptr<Object> report_object() const override;
    std::string algorithm_long_name() const override;

    // The fixed bytes (buffers, tables, the working region's slack), and
    // the working memory of the requested memory: what is left after the
    // fixed bytes, at most what the whole computation would need in memory,
    // at least the minimum.
    void size_float_writer_ram();
    // The swap-mode algorithm sized for the working memory and the output
    // stage with it, their needs folded into the working and disk figures.
    // A working memory below what the algorithm then asks for is raised to
    // it with the "Inconsistency" warning. A constant without a swap-mode
    // form raises kvp::ModeNotSupportedException. Where the plan takes more
    // than the requested memory and the far memory's buffers need hold less
    // than the framework's figure for the far memory so planned, and the
    // bytes smaller buffers leave hold the whole computation in memory,
    // those buffers are taken and the working memory is sized and planned
    // once more.
    void plan_swap_memory();
    // The far memory's limit for the run: the planned disk figure and 1 MiB.
    uint64_t far_memory_limit() const;
    // What the run's I/O buffers are sized for: that limit where the plan
    // took smaller buffers than the configured ones, else 0 (those).
    uint64_t buffer_far_bytes() const;

    // The figures of the plan that fix what its checkpoints keep
    // (plan_figures.h): the constant, the algorithm, the decimal digits,
    // the algorithm's precision, word bytes, tasks, result words and
    // largest checkpointed bytes, the working memory its far plans are cut
    // for, then the algorithm's own (its series' terms and parts). Every
    // checkpoint carries them; none without an algorithm.
    PlanFigures plan_figures() const;
    // A resume, before any object is opened: the plan its settings make now
    // must be the one its checkpoint's objects were made for (plan_problem),
    // and its result, once held, of the plan's size with or without the plan
    // item (ObjectFigure::result; not told for custom formulas, whose exact
    // values hold fewer); every other object is told by its figure as its
    // frame loads it. Else CheckpointObjectException naming what differs,
    // nothing opened or changed. Nothing to check without an algorithm: the
    // run raises why there is none.
    void check_resumed_plan() const;
    // What refuses any run before it prints or makes anything, raised as the
    // run would raise it: a plan that failed, the algorithm's refusal, no
    // algorithm or output, memory past its bounds; and, for a resume, a
    // session state item (-1) that does not read.
    void refuse_unstartable();
    // A resume, before it is offered: every object the checkpoint binds is
    // opened and closed again through the far memory's check allocator
    // (KeyValueManager::open_objects), nothing read or changed, nobody asked.
    void open_resumed_objects();
    // Runs the planned computation with its far memory, checkpoints when
    // they are on, and removes the checkpoint once the digits and the
    // validation file are out and the spot check found no wrong digit. A
    // session rebuilt from a checkpoint resumes it.
    void run_computation(ConsoleStatus* sink) override;
    // The size slot: the smallest plan (minimum working memory, tables),
    // then size_float_writer_ram and plan_swap_memory.
    void plan_constant_memory() override;
    // The longest product the size tables must cover.
    uint64_t table_limit_bits() const;

    // The digit files, the far memory's swap folders for the disk figure
    // (a resume less the object files on disk already: the checkpoint's,
    // and those it removes before it goes on), and with checkpoints their
    // file in the working folder. A resume counts no digit file it had
    // published already (published_digit_files): it removes them before it
    // writes them again.
    std::vector<DiskNeed> disk_needs() const override;

    // Once the digit files are published: they are named in the checkpoint
    // (item -5) with their device, inode, size and change time.
    void record_published_digits();
    // The files item -5 names that are the run's own digit files and still
    // as they were published, with the bytes they take on disk; none when
    // the item is absent or does not read.
    std::vector<std::pair<std::string, uint64_t>> published_digit_files() const;
    // A resume about to write its digits again: those files go first, so
    // that the folder never holds them twice.
    void remove_published_digits();

    // Items -1 and 2147483647.
    void write_session_state(KeyValueManager& manager) override;

    // The manager of the run: the resumed one, or while a fresh run runs
    // the one it made; null otherwise.
    CheckpointManager* checkpoint_manager() const { return m_checkpoints; }
    bool resumed() const { return m_resumed; }
    // The far memory of the run; null outside a run.
    FileAllocator* far_allocator() const { return m_far.get(); }

private:
    struct LoadedState;
    NormalFloatSessionS(LoadedState&& state, std::unique_ptr<KeyValueManager>&& checkpoints);

    void clear_plan();
    void prepare_swap();
    // size_float_writer_ram with the given buffer bytes and the need it found.
    void size_working_memory(uint64_t buffers);
    // What the whole computation would take in memory (UINT64_MAX: no
    // in-memory form caps it).
    uint64_t in_memory_need() const;
    // The fixed bytes beside these buffers: with the tables and the slack.
    uint64_t fixed_bytes_for(uint64_t buffers) const;
    // The buffer figure and the fixed bytes with it.
    void set_buffer_memory(uint64_t buffers);
    // plan_swap_memory for the working memory as sized.
    void plan_swap_algorithm();
    // The estimated checkpoint limit: max(8 x result words, largest
    // checkpointed object) + 1 MiB.
    uint64_t checkpoint_limit() const;
    // Step 2 of a run: the manager, fresh or resumed, given the plan item of
    // this plan (a resumed one's was checked, or was not kept); refused while
    // a file it would write over is there (another checkpoint, a mark a start
    // left: left_marks_text).
    void open_checkpoints();
    void restore_session_state();
    // The swap folders before the far memory is made, locked: the locks
    // are held until the far memory holds them. A fresh run refuses folders
    // holding checkpoint objects (objects_in_the_way_text) and removes stale
    // files; a resume changes nothing here.
    std::vector<std::shared_ptr<SwapFolderLock>> check_swap_folders() const;
    // A resume, once the far memory is there: every object the checkpoint
    // binds is read and checked against its binding (the sink shows the
    // step); the files that no checkpoint names and the stale ones are
    // removed once the frames have replayed every stored step
    // (KeyValueManager::on_replayed). `buffer` is the working memory.
    void verify_resumed_objects(ConsoleStatus& sink, void* buffer, uint64_t bytes);
    // What a run holds, let go in this order however the run ends.
    void end_run();

    void read_parallelism(const Object& object);
    void read_allocator(const Object& object);
    void read_tuning(const Object& object);
    void read_far_memory(const Object& object);
    void read_memory(const Object& object);
    void read_checkpointing(const Object& object);

    SessionSlots m_slots;
    // in_memory_need as size_float_writer_ram found it.
    uint64_t m_in_memory_need = UINT64_MAX;
    // What the last planning raised for a constant whose swap-mode form is
    // not there yet.
    std::exception_ptr m_plan_failure;

    // The settings and seed read from a checkpoint; null otherwise.
    std::unique_ptr<ConfigNode> m_loaded_config;
    uint64_t m_loaded_seed = 0;
    bool m_resumed = false;
    // The far memory's counters of item -1, handed back when it is made.
    std::unique_ptr<ConfigNode> m_far_statistics;

    // Of the run. The manager goes first: the objects it still holds close
    // their files (kept for a resume) while the far memory is still there.
    std::shared_ptr<CheckpointLock> m_lock;
    std::unique_ptr<FileAllocator> m_far;
    std::unique_ptr<CheckpointManager> m_own_checkpoints;
    CheckpointManager* m_checkpoints = nullptr;
};

}  // namespace kvp
