// Report forms of a computation's settings: every value shown as its stored
// value together with the text a user sees. Report objects are never read
// back. The parallelism report is parallelism_report_object
// (config/records/parallelism.h).
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class Object;
class ComputationSettings;
class ComputeSize;
class DigitOutput;
class FarMemoryFrameworkHolder;

// {"Value": bytes, "DisplayText": bytes in binary units, 3 significant digits}.
std::unique_ptr<Object> bytes_report_object(uint64_t bytes);

// "Constant" {Value key, DisplayText name, DisplayColor letter}, then
// "Algorithm" {Value key, DisplayText name}.
std::unique_ptr<Object> constant_report_object(const ComputationSettings& settings);
// "DecimalDigits" and "HexadecimalDigits" ("Disabled" when there are none).
std::unique_ptr<Object> compute_size_report_object(const ComputeSize& size);
// "Framework" {Value name, DisplayText label}, then the kind's report entries.
std::unique_ptr<Object> output_report_object(const DigitOutput& output);
// "Constant", "ComputeSize", "Output" {"Format": ...}, "OutputVerify".
std::unique_ptr<Object> computation_settings_report_object(const ComputationSettings& settings);

// "Framework" {Value name, DisplayText label}, then the framework's report
// entries.
std::unique_ptr<Object> far_memory_report_object(const FarMemoryFrameworkHolder& holder);

}  // namespace kvp
