// Version texts. They are defined by the start-up order, which builds them at
// their fixed place between its stages; any layer may read them once the
// program's entry runs.
#pragma once

#include <string>

namespace kvp {

extern const std::string version_string;       // "0.7.9"
extern const std::string build_string;         // "9510"
extern const std::string version_dotted;       // 0.7.9.9510
extern const std::string version_build;        // 0.7.9 Build 9510
extern const std::string module_code_name;     // "20-ZN3 ~ Vessal"
extern const std::string platform_module;      // Linux/20-ZN3 ~ Vessal
extern const std::string version_dotted_full;  // 0.7.9.9510 (Linux/20-ZN3 ~ Vessal)
extern const std::string version_build_full;   // 0.7.9 Build 9510 (Linux/20-ZN3 ~ Vessal)

}  // namespace kvp
