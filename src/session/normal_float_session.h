// Computation sessions, as far as their settings go: what each session
// holds, how it is made with defaults or from a session object, and the two
// forms it describes itself in. Running a computation is not here yet.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "session/session_records.h"

namespace kvp {

class ConfigNode;
class Object;
class ComputationSettings;
struct ParallelConfig;
class MemoryAllocator;
struct FarMemoryTuningParameters;
class FarMemoryFrameworkHolder;

// A settings record that several sessions share: replacing the record inside
// is seen by every session holding the slot. A slot starts empty.
template <class T>
using SharedSlot = std::shared_ptr<std::unique_ptr<T>>;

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

    // Sizing figures in bytes.
    uint64_t working_memory = 0;
    uint64_t table_memory = 0;
    // What the computation needs in memory: working memory plus tables.
    uint64_t required_memory() const { return working_memory + table_memory; }

    std::unique_ptr<Object> to_config() const override;
    std::unique_ptr<Object> report_object() const override;

private:
    SharedSlot<ParallelConfig> m_parallelism;
    SharedSlot<MemoryAllocator> m_allocator;
};

// The swap-mode session.
class NormalFloatSessionS final : public NormalFloatSession {
public:
    struct FromCheckpoint {};

    // Empty slots are filled with defaults.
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

    // Bytes of memory the computation may use.
    uint64_t requested_memory = 0;
    CheckpointSettings checkpointing;

    // The command the user chose to run after each committed checkpoint,
    // exactly as it was written or read back; empty for none. Whoever
    // resumes a computation shows it before anything runs.
    const std::string& post_checkpoint_command() const { return checkpointing.post_checkpoint_command; }

    // Sizing figures in bytes: the memory needed is the sum of the two RAM
    // parts.
    uint64_t sized_ram_main = 0;
    uint64_t sized_ram_buffers = 0;
    uint64_t sized_disk = 0;
    uint64_t required_ram() const { return sized_ram_main + sized_ram_buffers; }
    uint64_t required_disk() const { return sized_disk; }

    std::unique_ptr<Object> to_config() const override;
    std::unique_ptr<Object> report_object() const override;

private:
    void read_parallelism(const Object& object);
    void read_allocator(const Object& object);
    void read_tuning(const Object& object);
    void read_far_memory(const Object& object);
    void read_memory(const Object& object);
    void read_checkpointing(const Object& object);

    SessionSlots m_slots;
};

}  // namespace kvp
