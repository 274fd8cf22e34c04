// Loading the stress-test settings from a configuration file the user names.
#pragma once

#include <memory>
#include <string>

#include "stress/stress_settings.h"

namespace kvp {

// Asks for the path (".cfg" is added when the path has no "." at all),
// reads the file and builds settings from the object under `key`. Any
// library failure is reported, followed by a pause, and gives null; the
// caller then keeps its current settings.
std::unique_ptr<StressSettings> load_stress_settings(const std::string& key);

}  // namespace kvp
