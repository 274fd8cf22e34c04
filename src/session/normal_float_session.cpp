#include "session/normal_float_session.h"

#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/memory/numa.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_records.h"

namespace kvp {

namespace {

template <class T>
void ensure_slot(SharedSlot<T>& slot) {
    if (!slot) slot = std::make_shared<std::unique_ptr<T>>();
}

void fill_default(SharedSlot<ParallelConfig>& slot) {
    ensure_slot(slot);
    if (!*slot) *slot = std::make_unique<ParallelConfig>();
}

void fill_default(SharedSlot<MemoryAllocator>& slot) {
    ensure_slot(slot);
    if (!*slot) *slot = default_allocator();
}

}  // namespace

SessionSlots SessionSlots::create() {
    SessionSlots slots;
    ensure_slot(slots.parallelism);
    ensure_slot(slots.allocator);
    ensure_slot(slots.far_memory);
    ensure_slot(slots.tuning);
    return slots;
}

NormalFloatSession::NormalFloatSession(uint64_t seed)
    : m_seed(seed), m_settings(std::make_unique<ComputationSettings>()) {}

NormalFloatSession::~NormalFloatSession() = default;

NormalFloatSessionB::NormalFloatSessionB(uint64_t seed, SharedSlot<ParallelConfig> parallelism,
                                         SharedSlot<MemoryAllocator> allocator)
    : NormalFloatSession(seed), m_parallelism(std::move(parallelism)), m_allocator(std::move(allocator)) {
    fill_default(m_parallelism);
    fill_default(m_allocator);
}

NormalFloatSessionB::~NormalFloatSessionB() = default;

NormalFloatSessionS::NormalFloatSessionS(uint64_t seed, const SessionSlots& slots)
    : NormalFloatSession(seed), m_slots(slots) {
    fill_default(m_slots.parallelism);
    fill_default(m_slots.allocator);
    ensure_slot(m_slots.far_memory);
    if (!*m_slots.far_memory) *m_slots.far_memory = std::make_unique<FarMemoryFrameworkHolder>(seed);
    ensure_slot(m_slots.tuning);
    if (!*m_slots.tuning) {
        *m_slots.tuning = std::make_unique<FarMemoryTuningParameters>(far_memory().settings->default_tuning());
    }
}

NormalFloatSessionS::~NormalFloatSessionS() = default;

}  // namespace kvp
