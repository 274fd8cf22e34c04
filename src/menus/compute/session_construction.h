// Building the compute sessions the menus and the command line use, with
// their default settings, the setting changes after which a session plans
// its memory again, and the menus' planning of a swap session with its
// memory requirements report.
#pragma once

#include <cstdint>
#include <memory>

#include "session/normal_float_session.h"

namespace kvp {

// Fresh default parallel and allocator settings, then planned.
void make_benchmark_session(std::unique_ptr<NormalFloatSessionB>& session, uint64_t seed);
void make_ram_session(std::unique_ptr<NormalFloatSessionB>& session, uint64_t seed,
                      SharedSlot<ParallelConfig> parallelism, SharedSlot<MemoryAllocator> allocator);
void make_swap_session(std::unique_ptr<NormalFloatSessionS>& session, uint64_t seed, const SessionSlots& slots);
// 1 to 65536, else InvalidParametersException "Task decomposition must be between 1 and 65,536."; re-plans.
void set_session_task_decomposition(NormalFloatSessionB& session, uint64_t tasks);
void set_session_task_decomposition(NormalFloatSessionS& session, uint64_t tasks);
void set_swap_min_io(NormalFloatSessionS& session, uint64_t bytes);
void refresh_swap_tuning(NormalFloatSessionS& session);
// The interactive planning of a swap session: planned, then its memory
// requirements shown. The constructions and setters above plan quietly, so
// that the command line, which changes one setting after another, shows one
// report once its settings are final.
void plan_swap_session(NormalFloatSessionS& session);

}  // namespace kvp
