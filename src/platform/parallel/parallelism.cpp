/*
 * Fills, checks, reads and writes the record that says how a computation is split into tasks and
 * which framework runs them. A record starts from defaults sized to the usable processors; a
 * configuration object or the command line then replaces parts of it. Code that builds a framework
 * does so before the old one is given up, so a failure leaves a usable record. The writing and
 * reporting functions dereference the framework unchecked, so they must not be given a record that
 * has been moved from.
 */
#include "platform/parallel/parallelism.h"

#include <bit>
#include <string>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/command_line.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/push_pool.h"

namespace kvp {

namespace {

// The task count is named in words, in files and on the command line alike.
constexpr const char* task_decomposition_name = "Task decomposition";
constexpr SettingRange task_decomposition_range = count_range(1, max_task_decomposition);

}  // namespace

ParallelConfig::ParallelConfig() { set_defaults(); }
// Defined here, where ParallelFramework is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
ParallelConfig::~ParallelConfig() = default;
ParallelConfig::ParallelConfig(ParallelConfig&&) noexcept = default;
ParallelConfig& ParallelConfig::operator=(ParallelConfig&&) noexcept = default;

void ParallelConfig::set_defaults() { set_defaults(usable_processors()); }

void ParallelConfig::set_defaults(uint64_t processors) {
    if (processors == 0) processors = 1;
    // Taken from the type object rather than the registry, so that a record
    // made before the start-up registrations still has its framework.
    std::unique_ptr<ParallelFramework> fresh = push_pool_framework_type().create();
    // Rounds nothing up to a power of two, only doubles: 8 processors give 8 tasks, 6 give 12.
    uint64_t count = std::has_single_bit(processors) ? processors : processors * 2;
    threads = processors;
    tasks = count < max_task_decomposition ? count : max_task_decomposition;
    framework = std::move(fresh);
}

void set_task_decomposition(ParallelConfig& config, uint64_t tasks) {
    // The subtraction is unsigned, so 0 wraps to the largest value and one comparison refuses both
    // 0 and 65,537, while 65,536 passes.
    if (tasks - 1 >= max_task_decomposition) throw_setting_range(task_decomposition_name, task_decomposition_range);
    config.tasks = tasks;
}

void read_parallelism_config(ParallelConfig& config, const ConfigNode& node) {
    const Object& object = node.expect_object("Parallel Framework");
    const uint64_t tasks =
        read_setting_count(object, "TaskDecomposition", task_decomposition_name, task_decomposition_range);
    const std::string& name = object.get_string("Framework");
    // The framework picks its own keys out of the same object, so they sit beside
    // "TaskDecomposition" rather than in a nested one.
    std::unique_ptr<ParallelFramework> framework = create_framework(name, object);
    // Only a complete record replaces the old one.
    config.threads = usable_processors();
    config.tasks = tasks;
    config.framework = std::move(framework);
}

std::unique_ptr<Object> write_parallelism_config(const ParallelConfig& config) {
    auto object = Object::create();
    object->add_integer("TaskDecomposition", static_cast<int64_t>(config.tasks));
    object->add_string("Framework", config.framework->name());
    object->merge(*config.framework->settings_object());
    return object;
}

std::unique_ptr<Object> parallelism_report_object(const ParallelConfig& config) {
    auto object = Object::create();
    object->add_node("TaskDecomposition", count_report_object(config.tasks));
    std::unique_ptr<Object> framework = config.framework->framework_object();
    // The description depends on the task count, which the framework does not hold, so it is added
    // here.
    framework->add_string("DisplayText", config.framework->description(config.tasks));
    object->add_node("Framework", std::move(framework));
    return object;
}

void option_parallel_framework(ParallelConfig* config, CommandLine::ArgumentList& args) {
    // Taken before the mode is checked, so an error from a missing value comes ahead of the one
    // for an unsupported mode.
    std::string name = args.take().second;
    if (config == nullptr) throw_invalid_parameters("", "Option -PF is not supported for this mode.");
    replace_framework(config->framework, name);
}

std::string framework_option_usage() {
    return CommandLine::usage_line("-PF:<framework>", "parallel framework: " + join_texts(framework_names()));
}

std::string task_decomposition_option_usage() {
    // The upper bound is literal text and must be kept in step with max_task_decomposition.
    return CommandLine::usage_line("-TD:<n>", "task decomposition, 1 to 65,536");
}

}  // namespace kvp
