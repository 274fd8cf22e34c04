/*
 * Replaces a caller's compute session with a fresh one, and changes single settings of a session
 * in place. Each setter writes into the settings the session itself holds and then has it plan its
 * memory again, so that plan and settings agree on return. plan_swap_session alone also asks for
 * the memory requirements report.
 */
#include "menus/compute/session_construction.h"

#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_framework.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "session/computation_report.h"

namespace kvp {

void make_benchmark_session(std::unique_ptr<NormalFloatSessionB>& session, uint64_t seed) {
    // Empty slots: the session fills them with records of its own.
    make_ram_session(session, seed, {}, {});
}

void make_ram_session(std::unique_ptr<NormalFloatSessionB>& session, uint64_t seed,
                      SharedSlot<ParallelConfig> parallelism, SharedSlot<MemoryAllocator> allocator) {
    // The old session and its plan go before the new one plans.
    session.reset();
    // If this construction throws, the caller is left with an empty pointer, since the old session
    // is already gone.
    session = std::make_unique<NormalFloatSessionB>(seed, std::move(parallelism), std::move(allocator));
}

void make_swap_session(std::unique_ptr<NormalFloatSessionS>& session, uint64_t seed, const SessionSlots& slots) {
    session.reset();
    session = std::make_unique<NormalFloatSessionS>(seed, slots);
}

void set_session_task_decomposition(NormalFloatSessionB& session, uint64_t tasks) {
    set_task_decomposition(session.parallelism_settings(), tasks);
    session.plan_constant_memory();
}

void set_session_task_decomposition(NormalFloatSessionS& session, uint64_t tasks) {
    set_task_decomposition(session.parallelism_settings(), tasks);
    session.plan_constant_memory();
}

void set_swap_min_io(NormalFloatSessionS& session, uint64_t bytes) {
    FarMemoryTuningParameters& tuning = session.tuning_settings();
    // The request goes through the clamp first, so the session may hold another figure than the
    // one given.
    tuning.bytes_per_seek = FarMemoryTuningParameters::clamp_bytes_per_seek(bytes);
    // This mark keeps refresh_swap_tuning from putting the framework's default over the value.
    tuning.user_set = true;
    session.plan_constant_memory();
}

void refresh_swap_tuning(NormalFloatSessionS& session) {
    FarMemoryTuningParameters& tuning = session.tuning_settings();
    // user_set stays false here, so a later change of the framework refreshes the two figures
    // again.
    if (!tuning.user_set) {
        const FarMemoryTuningParameters fresh = session.far_memory().framework->default_tuning();
        tuning.bytes_per_seek = fresh.bytes_per_seek;
        tuning.parallel_access = fresh.parallel_access;
    }
    session.plan_constant_memory();
}

void plan_swap_session(NormalFloatSessionS& session) {
    session.plan_constant_memory();
    print_memory_requirements(session);
}

}  // namespace kvp
