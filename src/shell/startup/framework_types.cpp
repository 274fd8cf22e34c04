// The parallel framework types, in the order the selection menu lists them.
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"
#include "platform/parallel/spawn_async.h"
#include "platform/parallel/task_queue.h"
#include "shell/startup/startup_order.h"

namespace kvp::Startup {

void register_framework_types() {
    using namespace kvp;
    register_framework_type("none", none_framework_type());
    register_framework_type("cppasync", cppasync_framework_type());
    register_framework_type("spawn", spawn_framework_type());
    register_framework_type("taskqueue", task_queue_framework_type());
    register_framework_type("pushpool", push_pool_framework_type());
}

}  // namespace kvp::Startup
