// The parallel framework types and the memory allocator types; the
// registration order is the order of their selection menus. Worker counts
// are capped by what the machine's cores and thread limits allow, and
// default counts follow the cores this process may run on.
#include "platform/memory/platform_startup.h"

#include "core/core_startup.h"
#include "core/startup_step.h"
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"
#include "platform/parallel/spawn_async.h"
#include "platform/parallel/task_queue.h"
#include "platform/system/program_memory.h"
#include "platform/system/thread_limits.h"

namespace kvp::Startup {

namespace {

void steps() {
    // Before any thread or heap arena is made.
    kvp::reserve_less_under_memory_limits();
    run_core_step();
    register_framework_types();
    register_allocator_types();
    kvp::set_worker_thread_cap_source(kvp::machine_worker_thread_cap);
    kvp::set_usable_processors_source(kvp::allowed_processors);
}

}  // namespace

void run_platform_step() { run_once<steps>(); }

void register_framework_types() {
    using namespace kvp;
    register_framework_type("none", none_framework_type());
    register_framework_type("cppasync", cppasync_framework_type());
    register_framework_type("spawn", spawn_framework_type());
    register_framework_type("taskqueue", task_queue_framework_type());
    register_framework_type("pushpool", push_pool_framework_type());
}

void register_allocator_types() {
    kvp::register_allocator_type("malloc", &kvp::malloc_allocator_type());
    kvp::register_allocator_type("mmap", &kvp::mmap_allocator_type());
    kvp::register_allocator_type("interleave", &kvp::interleave_allocator_type());
}

}  // namespace kvp::Startup
