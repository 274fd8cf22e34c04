// Computation sessions: what each session holds (its names, times and event
// log), how it is made with defaults or from a session object, its size and
// working precision clipped to the constant's limit, the two forms it
// describes itself in, the in-memory session's planning of its algorithm,
// output stage and memory, and the run of an in-memory computation
// (compute_driver.cpp).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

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

    // The requested size clipped to the constant's limit, the precision
    // derived from it and handed to the constant.
    void apply_precision();
    // Below 100 digits the size becomes 100 digits, above `limit` it becomes
    // `limit`, each with a "Warning" line.
    static void clip_precision(ComputeSize& size, uint64_t limit);
    // The constant's colour and names into the session.
    void copy_settings();
    // apply_precision, the prepared algorithm cleared, copy_settings.
    void refresh();
    // The requested size checked against the constant's limit (the
    // setters' messages), then apply_precision and the planning.
    void set_decimal_digits(uint64_t n);
    void set_hex_digits(uint64_t n);
    // The settings of a session of the same run (same seed; another seed
    // raises "Cannot set to different seed."), then planned again.
    void set(const NormalFloatSession& other);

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
    // files lie below it. Set by whoever runs the session.
    std::string executable_folder;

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
    uint64_t table_memory = 0;  // the transforms' twiddle tables
    uint64_t output_memory = 0;
    // What the computation needs in memory: working memory plus tables.
    uint64_t required_memory() const { return working_memory + table_memory; }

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

private:
    void clear_plan();
    void plan_algorithm_and_output();

    SharedSlot<ParallelConfig> m_parallelism;
    SharedSlot<MemoryAllocator> m_allocator;
    // What the last planning raised for a size not available yet.
    std::exception_ptr m_plan_failure;
};

// The swap-mode session.
class NormalFloatSessionS final : public NormalFloatSession {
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
    ~NormalFloatSessionS() override;

    const ParallelConfig& parallelism() const { return **m_slots.parallelism; }
    const MemoryAllocator& allocator() const { return **m_slots.allocator; }
    const FarMemoryFrameworkHolder& far_memory() const { return **m_slots.far_memory; }
    const FarMemoryTuningParameters& tuning() const { return **m_slots.tuning; }
    ParallelConfig& parallelism_settings() { return **m_slots.parallelism; }
    FarMemoryTuningParameters& tuning_settings() { return **m_slots.tuning; }

    // Bytes of memory the computation may use: the working memory budget.
    uint64_t requested_memory = 0;
    CheckpointSettings checkpointing;

    // The command the user chose to run after each committed checkpoint,
    // exactly as it was written or read back; empty for none. Whoever
    // resumes a computation shows it before anything runs.
    const std::string& post_checkpoint_command() const { return checkpointing.post_checkpoint_command; }

    // Sizing figures in bytes, set by the planning. The memory needed is the
    // sum of the two RAM parts: the working memory to use and the far
    // memory's buffers with the tables.
    uint64_t min_working_memory = 0;
    uint64_t disk_memory = 0;
    uint64_t writer_memory = 0;
    uint64_t writer_disk = 0;
    uint64_t table_memory = 0;   // in-memory and far-memory size tables
    uint64_t buffer_memory = 0;  // the far-memory framework's own buffers
    uint64_t sized_ram_main = 0;     // working memory to use
    uint64_t sized_ram_buffers = 0;  // buffer memory + table memory
    uint64_t sized_disk = 0;         // the disk figure shown
    uint64_t required_ram() const { return sized_ram_main + sized_ram_buffers; }
    uint64_t required_disk() const { return sized_disk; }

    // Made by the planning; null before and while the constant's swap form
    // is not there yet.
    std::unique_ptr<ConstantAlgorithmS> algorithm;

    std::unique_ptr<Object> to_config() const override;
    std::unique_ptr<Object> report_object() const override;

    // Swap mode is not there yet: raises "Swap mode is not available yet.".
    void run_computation(ConsoleStatus* sink) override;
    // The size slot: plan_swap.
    void plan_constant_memory() override;
    // The swap-mode algorithm for the tuning and the task decomposition, and
    // the figures above. A constant without a swap-mode form raises
    // kvp::ModeNotSupportedException.
    void plan_swap();
    // The longest product the size tables must cover.
    uint64_t table_limit_bits() const;

private:
    void clear_plan();

    void read_parallelism(const Object& object);
    void read_allocator(const Object& object);
    void read_tuning(const Object& object);
    void read_far_memory(const Object& object);
    void read_memory(const Object& object);
    void read_checkpointing(const Object& object);

    SessionSlots m_slots;
    // What the last planning raised for a constant whose swap-mode form is
    // not there yet.
    std::exception_ptr m_plan_failure;
};

}  // namespace kvp
