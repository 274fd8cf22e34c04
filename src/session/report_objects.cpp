#include "session/report_objects.h"

#include <string>

#include "config/object.h"
#include "core/text_format.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory_records.h"
#include "platform/memory/allocator_records.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/system_info.h"
#include "session/computation_records.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

Object& add_value_object(Object& parent, const char* key, std::string value, std::string display) {
    Object& object = parent.add_object(key);
    object.add_string("Value", std::move(value));
    object.add_string("DisplayText", std::move(display));
    return object;
}

// Warnings and errors that stand against running with this much memory.
void add_memory_verdicts(Object& report, uint64_t required) {
    ConfigArrayNode& warnings = report.add_array("Warnings");
    if (const char* warning = check_physical_memory(required)) {
        warnings.append(std::make_unique<ConfigStringNode>(warning));
    }
    ConfigArrayNode& errors = report.add_array("Errors");
    if (static_cast<int64_t>(required) < 0) {
        errors.append(std::make_unique<ConfigStringNode>("Insufficient Address Space"));
    }
}

// The settings, the mode and the resources, which every session with a mode
// reports first.
std::unique_ptr<Object> mode_report_object(const ComputationSettings& settings, const char* value,
                                           const char* display, const ParallelConfig& parallelism,
                                           const MemoryAllocator& allocator) {
    auto report = computation_settings_report_object(settings);
    // The one value object of the report whose key is lower case.
    Object& mode = report->add_object("Mode");
    mode.add_string("value", value);
    mode.add_string("DisplayText", display);
    report->add_node("Parallelism", parallelism_report_object(parallelism));
    report->add_node("Allocator", allocator_report_object(allocator));
    return report;
}

}  // namespace

std::unique_ptr<Object> bytes_report_object(uint64_t bytes) {
    auto object = Object::create();
    object->add_integer("Value", static_cast<int64_t>(bytes));
    object->add_string("DisplayText", to_string_bytes(bytes, 2));
    return object;
}

std::unique_ptr<Object> constant_report_object(const ComputationSettings& settings) {
    const ConstantDescriptor& constant = *settings.constant;
    auto object = Object::create();
    Object& name = add_value_object(*object, "Constant", constant.key(), constant.name_long());
    name.add_string("DisplayColor", std::string(1, constant.color()));
    add_value_object(*object, "Algorithm", constant.algorithm_key(), constant.algorithm_name());
    return object;
}

std::unique_ptr<Object> compute_size_report_object(const ComputeSize& size) {
    auto object = Object::create();
    Object& decimal = object->add_object("DecimalDigits");
    decimal.add_integer("Value", static_cast<int64_t>(size.decimal_digits));
    decimal.add_string("DisplayText", to_string_commas(size.decimal_digits));
    Object& hex = object->add_object("HexadecimalDigits");
    hex.add_integer("Value", static_cast<int64_t>(size.hex_digits));
    hex.add_string("DisplayText", size.hex_digits == 0 ? std::string("Disabled") : to_string_commas(size.hex_digits));
    return object;
}

std::unique_ptr<Object> output_report_object(const DigitOutput& output) {
    auto object = Object::create();
    add_value_object(*object, "Framework", output.name(), output.label());
    object->merge(*output.report_object());
    return object;
}

std::unique_ptr<Object> computation_settings_report_object(const ComputationSettings& settings) {
    auto object = Object::create();
    object->add_node("Constant", constant_report_object(settings));
    object->add_node("ComputeSize", compute_size_report_object(settings.size));
    object->add_object("Output").add_node("Format", output_report_object(*settings.output));
    object->add_bool("OutputVerify", settings.verify_output);
    return object;
}

std::unique_ptr<Object> far_memory_report_object(const FarMemoryFrameworkHolder& holder) {
    const FarMemoryFramework& framework = *holder.framework;
    auto object = Object::create();
    add_value_object(*object, "Framework", framework.name(), framework.label());
    object->merge(*framework.to_display_config());
    return object;
}

std::unique_ptr<Object> NormalFloatSession::report_object() const {
    return computation_settings_report_object(settings());
}

std::unique_ptr<Object> NormalFloatSessionB::report_object() const {
    auto report = mode_report_object(settings(), "ram", "Ram Only", parallelism(), allocator());
    const uint64_t required = required_memory();
    report->add_object("Memory").add_node("RequiredRam", bytes_report_object(required));
    add_memory_verdicts(*report, required);
    return report;
}

std::unique_ptr<Object> NormalFloatSessionS::report_object() const {
    auto report = mode_report_object(settings(), "swap", "Swap Mode", parallelism(), allocator());
    const uint64_t required = total_memory();
    Object& memory = report->add_object("Memory");
    memory.add_node("RequestedMemory", bytes_report_object(requested_memory));
    memory.add_node("RequiredRam", bytes_report_object(required));
    memory.add_node("RequiredDisk", bytes_report_object(required_disk()));
    report->add_node("Checkpointing", write_checkpointing_config(checkpointing));
    report->add_node("FarMemoryTuning", tuning().report_object());
    report->add_node("FarMemoryConfig", far_memory_report_object(far_memory()));
    add_memory_verdicts(*report, required);
    return report;
}

}  // namespace kvp
