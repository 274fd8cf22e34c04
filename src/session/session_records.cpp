#include "session/session_records.h"

#include <string>

#include "checkpoint/checkpoint_lock.h"
#include "config/object.h"
#include "config/setting_numbers.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/raise.h"
#include "digits/output/float_writer_s.h"
#include "digits/output/output_stage.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/allocator_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// The new record replaces the one the slot held only once it is complete.
void read_parallelism_slot(SharedSlot<ParallelConfig>& slot, const Object& object) {
    ensure_slot(slot);
    auto config = std::make_unique<ParallelConfig>();
    read_parallelism_config(*config, object.get("Parallelism"));
    *slot = std::move(config);
}

void read_allocator_slot(SharedSlot<MemoryAllocator>& slot, const Object& object) {
    ensure_slot(slot);
    load_memory_allocator(*slot, object.get("Allocator"));
}

}  // namespace

std::unique_ptr<Object> write_checkpointing_config(const CheckpointSettings& settings) {
    auto object = Object::create();
    object->add_bool("Enabled", settings.enabled);
    object->add_string("PostCheckpointCommand", settings.post_checkpoint_command);
    return object;
}

void read_checkpointing_config(CheckpointSettings& settings, const ConfigNode& node) {
    // A failed read never leaves an earlier command behind.
    settings.post_checkpoint_command.clear();
    const Object& object = node.expect_object("Checkpointing Settings");
    settings.enabled = object.get_bool("Enabled");
    settings.post_checkpoint_command = object.get_string("PostCheckpointCommand");
}

std::unique_ptr<NormalFloatSession> create_session_from_config(const ConfigNode& node, uint64_t seed,
                                                               const SessionSlots& slots) {
    const Object& object = node.expect_object("Custom Compute");
    const std::string& mode = object.get_string("Mode");
    if (mode == "ram") {
        return std::make_unique<NormalFloatSessionB>(node, seed, slots.parallelism, slots.allocator);
    }
    if (mode == "swap") {
        return std::make_unique<NormalFloatSessionS>(node, seed, slots);
    }
    throw_invalid_parameters("", "Invalid Mode: " + mode);
}

// Sessions: writing

std::unique_ptr<Object> NormalFloatSession::to_config() const {
    return settings().to_config();
}

std::unique_ptr<Object> NormalFloatSessionB::to_config() const {
    auto object = NormalFloatSession::to_config();
    object->add_string("Mode", "ram");
    object->add_node("Parallelism", write_parallelism_config(parallelism()));
    object->add_node("Allocator", write_allocator_config(allocator()));
    return object;
}

std::unique_ptr<Object> NormalFloatSessionS::to_config() const {
    auto object = NormalFloatSession::to_config();
    object->add_string("Mode", "swap");
    object->add_node("Parallelism", write_parallelism_config(parallelism()));
    object->add_node("Allocator", write_allocator_config(allocator()));
    object->add_node("Memory", std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(requested_memory)));
    object->add_node("Checkpointing", write_checkpointing_config(checkpointing));
    object->add_node("FarMemoryTuning", tuning().settings_object());
    object->add_node("FarMemoryConfig", write_far_memory_config(far_memory()));
    return object;
}

// Sessions: reading

NormalFloatSession::NormalFloatSession(const ConfigNode& node, uint64_t seed)
    : m_seed(seed), m_settings(std::make_unique<ComputationSettings>()) {
    m_settings->from_config(node);
    configure();
}

NormalFloatSessionB::NormalFloatSessionB(const ConfigNode& node, uint64_t seed,
                                         SharedSlot<ParallelConfig> parallelism,
                                         SharedSlot<MemoryAllocator> allocator)
    : NormalFloatSession(node, seed), m_parallelism(std::move(parallelism)), m_allocator(std::move(allocator)) {
    const Object& object = node.expect_object("");
    read_parallelism_slot(m_parallelism, object);
    read_allocator_slot(m_allocator, object);
    plan_constant_memory();
}

NormalFloatSessionS::NormalFloatSessionS(const ConfigNode& node, uint64_t seed, const SessionSlots& slots)
    : NormalFloatSession(node, seed), m_slots(slots) {
    const Object& object = node.expect_object("");
    read_parallelism(object);
    read_allocator(object);
    read_tuning(object);
    read_far_memory(object);
    read_memory(object);
    read_checkpointing(object);
    plan_constant_memory();
}

NormalFloatSessionS::NormalFloatSessionS(FromCheckpoint, const ConfigNode& node, uint64_t seed,
                                         const SessionSlots& slots)
    : NormalFloatSession(node, seed), m_slots(slots) {
    const Object& object = node.expect_object("");
    read_memory(object);
    read_checkpointing(object);
    read_parallelism(object);
    read_allocator(object);
    read_tuning(object);
    read_far_memory(object);
    plan_constant_memory();
}

void NormalFloatSessionS::read_parallelism(const Object& object) { read_parallelism_slot(m_slots.parallelism, object); }

void NormalFloatSessionS::read_allocator(const Object& object) { read_allocator_slot(m_slots.allocator, object); }

void NormalFloatSessionS::read_tuning(const Object& object) {
    ensure_slot(m_slots.tuning);
    *m_slots.tuning = std::make_unique<FarMemoryTuningParameters>(object.get("FarMemoryTuning"));
}

void NormalFloatSessionS::read_far_memory(const Object& object) {
    ensure_slot(m_slots.far_memory);
    auto holder = std::make_unique<FarMemoryFrameworkHolder>(seed());
    read_far_memory_config(*holder, object.get("FarMemoryConfig"), seed());
    *m_slots.far_memory = std::move(holder);
}

void NormalFloatSessionS::read_memory(const Object& object) {
    requested_memory = read_requested_memory(object, "Memory");
}

void NormalFloatSessionS::read_checkpointing(const Object& object) {
    read_checkpointing_config(checkpointing, object.get("Checkpointing"));
}

}  // namespace kvp
