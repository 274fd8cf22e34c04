// Loading the stress-test settings from a configuration file the user names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "stress/stress_settings.h"

namespace kvp {

// Asks for the path (".cfg" is added when the path has no "." at all),
// reads the file and builds settings from the object under `key`. Any
// library failure is reported, followed by a pause, and gives null; the
// caller then keeps its current settings. `asked_total`, when given,
// receives the total limit the file asked for (asked_seconds_total).
std::unique_ptr<StressSettings> load_stress_settings(const std::string& key, uint64_t* asked_total = nullptr);

}  // namespace kvp
