// The "Hardware Features" screen: every processor and operating-system
// feature flag as "Yes" or "No", grouped by kind. The table itself is
// print_cpu_features (platform/system/processor.h), beside the detection.
#pragma once

namespace kvp {

// The Advanced Options entry: detects the features into a zeroed record and
// prints them; returns to the menu without waiting.
void show_hardware_features();

}  // namespace kvp
