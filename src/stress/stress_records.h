// The "StressTest" record: reading the stress-test settings from their
// configuration object, the text of a gauge, and the end-of-run error check.
// The two object forms are StressSettings::settings_object and
// StressSettings::report_object.
#pragma once

#include <cstdint>
#include <string>

#include "stress/stress_settings.h"

namespace kvp {
class ConfigNode;
}

namespace kvp::StressTest {

// Builds the settings from a "StressTest" object, keys in the order
// "AllocateLocally", "TotalMemory", "SecondsPerTest", "SecondsTotal",
// "StopOnError", "LogicalCores", "Tests". "TotalMemory" is read by
// read_requested_memory; "SecondsPerTest" from 1 and "SecondsTotal" from 0
// (no total), both to 1,000,000; a negative core number is refused; all with
// the settings readers' range error. Other errors: InvalidParametersException
// ("LogicalCores", "Must have at least one core!"), ("LogicalCores", "Invalid
// core #: <n>"), ("", "Unknown Test: <tag>") and ("", "<name> is not
// available yet.").
StressSettings configure(const kvp::ConfigNode& node);
// The total limit such an object asks for, read as configure reads it,
// before enabling its tests raises it to one pass.
uint64_t asked_seconds_total(const kvp::ConfigNode& node);

// Returns for 0; otherwise raises StressTestFailedException with "Stress
// test failed with <n> error." (" errors." for any n but 1).
void check_errors(uint64_t failed_tests);

// Ten characters: scale - 1 hyphens, "|", 10 - scale hyphens.
std::string scale_gauge(int32_t scale);

}  // namespace kvp::StressTest
