/*
 * Turns stress-test settings into configuration objects and back. Parsing validates an object step
 * by step into a StressSettings, then enables the listed components over a cleared table; enabling
 * works from the cores, memory and times already read, so these must come first. Writing has two
 * forms: a short one of values and enabled tags, its figures bounded to what parsing takes, and a
 * report of every component with display texts, warnings and errors. The remaining helpers draw a
 * scale and turn a failure count into an exception.
 */
#include "stress/stress_records.h"

#include <algorithm>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/exceptions.h"
#include "core/options.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/system/system_info.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/scheduling_group.h"
#include "session/report_objects.h"

namespace kvp {

namespace {

std::unique_ptr<Object> component_report(const StressComponent& component) {
    auto object = Object::create();
    object->add_string("Value", component.tag);
    object->add_string("DisplayTag", component.tag);
    object->add_string("DisplayName", component.name);
    object->add_bool("Enabled", component.enabled);
    if (!component.available()) object->add_string("DisplayStatus", "Not Available");
    // Only an enabled component is fitted to the current budget; a disabled one may hold 0 or a
    // size from earlier, so none is written.
    if (component.enabled) {
        Object& memory = object->add_object("MemoryPerThread");
        memory.add_integer("Value", static_cast<int64_t>(component.memory_per_thread));
        memory.add_string("DisplayText", component.memory_per_thread == 0
                                             ? std::string("small")
                                             : kvp::to_string_bytes(component.memory_per_thread, 2));
    }
    object->add_string("DisplayComponent", component.category);
    Object& scale = object->add_object("Scale");
    scale.add_integer("Value", component.scale);
    scale.add_string("DisplayText", StressTest::scale_gauge(component.scale));
    return object;
}

}  // namespace

std::unique_ptr<Object> StressSettings::settings_object() const {
    auto object = Object::create();
    object->add_bool("AllocateLocally", allocate_locally);
    ConfigArrayNode& cores = object->add_array("LogicalCores");
    for (uint64_t core : logical_cores) cores.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    // Figures held beyond what the reader takes are written at its bounds.
    object->add_integer("TotalMemory", static_cast<int64_t>(std::min(total_memory, MAX_REQUESTED_MEMORY)));
    object->add_integer("SecondsPerTest",
                        static_cast<int64_t>(std::clamp<uint64_t>(seconds_per_test, 1, max_stress_seconds)));
    // A held 0 stays 0 here, meaning no limit, while SecondsPerTest above turns 0 into 1.
    object->add_integer("SecondsTotal", static_cast<int64_t>(std::min(seconds_total, max_stress_seconds)));
    object->add_bool("StopOnError", stop_on_error);
    ConfigArrayNode& tests = object->add_array("Tests");
    for (const auto& component : components) {
        // Tags follow component order, whatever order they were enabled in.
        if (component->enabled) tests.append(std::make_unique<ConfigStringNode>(component->tag));
    }
    return object;
}

std::unique_ptr<Object> StressSettings::report_object() const {
    auto object = Object::create();

    Object& local = object->add_object("AllocateLocally");
    local.add_bool("Value", allocate_locally);
    local.add_string("DisplayText", allocate_locally ? "Local - Memory allocated from local thread."
                                                     : "Interleaved - Memory interleaved across all nodes.");

    Object& cores = object->add_object("LogicalCores");
    ConfigArrayNode& ids = cores.add_array("Value");
    for (uint64_t core : logical_cores) ids.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    cores.add_string("DisplayText", kvp::to_string_ranges(kvp::to_core_ranges(logical_cores)));

    object->add_node("TotalMemory", kvp::bytes_report_object(total_memory));

    Object& seconds = object->add_object("Seconds");
    // Reported as held, without the 1 to 1,000,000 bounds of the settings form.
    seconds.add_integer("Value", static_cast<int64_t>(seconds_per_test));
    seconds.add_string("DisplayText", kvp::to_string_bytes(seconds_per_test, 1) + " seconds");

    Object& stop = object->add_object("StopOnError");
    stop.add_bool("Value", stop_on_error);
    stop.add_string("DisplayText", stop_on_error ? "Enabled" : "Disabled");

    ConfigArrayNode& tests = object->add_array("Tests");
    for (const auto& component : components) tests.append(component_report(*component));

    ConfigArrayNode& warnings = object->add_array("Warnings");
    // A null result means nothing to warn about and leaves the array present but empty.
    if (const char* warning = kvp::check_physical_memory(total_memory)) {
        warnings.append(std::make_unique<ConfigStringNode>(warning));
    }

    ConfigArrayNode& errors = object->add_array("Errors");
    if (count_enabled() == 0) errors.append(std::make_unique<ConfigStringNode>("Please select at least one test."));
    // A total of 2^63 bytes or more turns negative in this cast: 2^63 itself becomes the lowest
    // int64_t.
    if (static_cast<int64_t>(total_memory) < 0) {
        errors.append(std::make_unique<ConfigStringNode>("Insufficient Address Space"));
    }
    return object;
}

namespace StressTest {

// Fills a local record and returns it only at the end, so a bad value leaves as an exception and
// no half-read settings get out.
StressSettings configure(const kvp::ConfigNode& node) {
    const Object& object = node.expect_object("StressTest");
    StressSettings settings;
    settings.allocate_locally = object.get_bool("AllocateLocally");
    settings.total_memory = kvp::read_requested_memory(object, "TotalMemory");
    // A test of no time would run nothing and report success; a total of 0
    // sets no total.
    settings.seconds_per_test = kvp::read_setting_count(object, "SecondsPerTest", count_range(1, max_stress_seconds));
    settings.seconds_total = asked_seconds_total(object);
    settings.stop_on_error = object.get_bool("StopOnError");

    const ConfigArrayNode& cores = object.get_array("LogicalCores");
    if (cores.empty()) kvp::throw_invalid_parameters("LogicalCores", "Must have at least one core!");
    // The constructor put every core in the set; without clearing, the listed ones would only add
    // to them. Repeated numbers in the list collapse into one entry.
    settings.logical_cores.clear();
    for (const auto& element : cores.elements()) {
        const uint64_t core = kvp::read_core_number(*element, "LogicalCores");
        if (!kvp::core_exists(core)) {
            kvp::throw_invalid_parameters("LogicalCores", "Invalid core #: " + std::to_string(core));
        }
        settings.logical_cores.insert(core);
    }

    settings.components = stress_components();
    // The fresh table comes with some components on by default, so all go off before the listed
    // ones go on. With none enabled one pass is 0 seconds, which leaves the total just read
    // unchanged.
    settings.disable_all();
    // Each tag refits the budget and lifts a time limit that is too short: with 120 s per test and
    // a total of 100, the first tag makes it 120 and a second one 240. A repeated tag does not
    // count twice, and an empty list is accepted here but shows as an error in the report form.
    for (const auto& element : object.get_array("Tests").elements()) {
        const std::string& tag = element->expect_string("").value();
        if (!settings.enable_component(tag)) kvp::throw_invalid_parameters("", "Unknown Test: " + tag);
    }
    return settings;
}

uint64_t asked_seconds_total(const kvp::ConfigNode& node) {
    return kvp::read_setting_count(node.expect_object("StressTest"), "SecondsTotal",
                                   count_range(0, max_stress_seconds));
}

void check_errors(uint64_t failed_tests) {
    if (failed_tests == 0) return;
    std::string message = "Stress test failed with " + kvp::to_string_bytes(failed_tests, 1);
    message += failed_tests == 1 ? " error." : " errors.";
    throw StressTestFailedException("", std::move(message));
}

std::string scale_gauge(int32_t scale) {
    // The table holds 1..10; anything else is drawn at the nearest end.
    int32_t position = std::clamp(scale, 1, 10);
    std::string gauge(10, '-');
    // Position 1 is index 0: scale 3 gives "--|-------", while 0 gives "|---------" and 12 gives
    // "---------|".
    gauge[static_cast<size_t>(position - 1)] = '|';
    return gauge;
}

}  // namespace StressTest

}  // namespace kvp
