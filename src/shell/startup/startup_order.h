// The start-up initialisation: every process-wide registry and table is built
// here, in one fixed order, before the program's entry runs. Nothing depends
// on the order in which separate files are initialised.
#pragma once

#include "core/version.h"

namespace kvp {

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
}  // namespace kvp
