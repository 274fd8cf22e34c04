// The "Hardware Features" screen: every processor and operating-system
// feature flag as "Yes" or "No", grouped by kind.
#pragma once

namespace kvp {

// The Advanced Options entry: detects the features and prints them.
void show_hardware_features();

}  // namespace kvp
