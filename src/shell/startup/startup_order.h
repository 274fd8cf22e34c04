// The start-up initialisation: every process-wide registry and table is built
// here, in one fixed order, before the program's entry runs. Nothing depends
// on the order in which separate files are initialised.
#pragma once

#include <string>

namespace kalvenor {

// Version texts, built once at start-up and never changed.
extern const std::string version_string;       // "0.7.9"
extern const std::string build_string;         // "9510"
extern const std::string version_dotted;       // 0.7.9.9510
extern const std::string version_build;        // 0.7.9 Build 9510
extern const std::string module_code_name;     // "20-ZN3 ~ Vessal"
extern const std::string platform_module;      // Linux/20-ZN3 ~ Vessal
extern const std::string version_dotted_full;  // 0.7.9.9510 (Linux/20-ZN3 ~ Vessal)
extern const std::string version_build_full;   // 0.7.9 Build 9510 (Linux/20-ZN3 ~ Vessal)

namespace Startup {

// Registration steps, called only by the start-up order (a second call ends
// the program with the registry's "Duplicate ..." message and exit code 1).
// Exception types, in groups by the point where the order registers them.
void register_core_exception_types();       // "StdException" .. "LengthMismatchException"
void register_file_exception_types();       // "FileException"
void register_far_memory_exception_types(); // "FarMemoryException", "FarMemoryOutOfBoundsException"
void register_raid0_exception_types();      // "Raid0Exception"
void register_raid03_exception_types();     // "Raid03Exception"
void register_transform_exception_types();  // "InvalidTransformException" .. "ConvolutionFailedException"
void register_unsupported_exception_types();// "UnsupportedValueException" .. "BSRModularCheckFailedException"
void register_metadata_exception_types();   // "InconsistentMetaData"
void register_stress_exception_types();     // "StressTestFailedException"

// "none", "cppasync", "spawn", "taskqueue", "pushpool", in that order.
void register_framework_types();
// "malloc", "mmap", "interleave", in that order.
void register_allocator_types();

}  // namespace Startup
}  // namespace kalvenor
