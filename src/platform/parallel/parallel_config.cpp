/*
 * Fills the parallelism record from a configuration object or from the command line, leaving the
 * choice and construction of the framework to the registry.
 */
#include "platform/parallel/parallel_config.h"

#include "config/object.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "shell/command_line.h"

namespace kvp {

namespace {
constexpr uint64_t max_task_decomposition = 65536;
}

void read_parallelism_config(ParallelConfig& config, const ConfigNode& node) {
    config.threads = online_processors();
    const Object& object = node.expect_object("Parallel Framework");
    uint64_t tasks = object.get_uint("TaskDecomposition");
    // One comparison checks both ends: 0 wraps to the largest value and is refused, while 65536
    // becomes 65535 and passes.
    if (tasks - 1 >= max_task_decomposition) {
        throw_invalid_parameters("", "Task decomposition must be between 1 and " +
                                         to_string_commas(max_task_decomposition) + ".");
    }
    const std::string& name = object.get_string("Framework");
    std::unique_ptr<ParallelFramework> framework = create_framework(name, object);
    // Assigned after the last call that can throw, so a refused object leaves tasks and framework
    // as they were.
    config.tasks = tasks;
    config.framework = std::move(framework);
}

void option_parallel_framework(ParallelConfig* config, CommandLine::ArgumentList& args) {
    std::string name = args.take().second;
    if (config == nullptr) throw_invalid_parameters("", "Option -PF is not supported for this mode.");
    replace_framework(config->framework, name);
}

}  // namespace kvp
