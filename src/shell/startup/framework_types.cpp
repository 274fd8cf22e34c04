// Registers the parallel framework types before the program's entry runs, in
// the order the selection menu lists them. The registry is created on first
// use, so the start-up order of other files does not matter.
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"
#include "platform/parallel/spawn_async.h"
#include "platform/parallel/task_queue.h"

namespace {

struct FrameworkTypes {
    FrameworkTypes() {
        using namespace kvp;
        register_framework_type("none", none_framework_type());
        register_framework_type("cppasync", cppasync_framework_type());
        register_framework_type("spawn", spawn_framework_type());
        register_framework_type("taskqueue", task_queue_framework_type());
        register_framework_type("pushpool", push_pool_framework_type());
    }
};

const FrameworkTypes framework_types;

}  // namespace
