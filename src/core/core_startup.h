// The start-up step of core: the exception types that can be rebuilt from
// bytes, all declared in core (core/exceptions.h).
#pragma once

namespace kvp::Startup {

void run_core_step();

// The groups of exception types, in the order of the registry; only the
// step calls them (a second call ends the program with "Duplicate Exception
// Type" and exit code 1).
void register_core_exception_types();        // "StdException" .. "LengthMismatchException"
void register_file_exception_types();        // "FileException"
void register_far_memory_exception_types();  // "FarMemoryException", "FarMemoryOutOfBoundsException"
void register_raid0_exception_types();       // "Raid0Exception"
void register_raid03_exception_types();      // "Raid03Exception"
void register_transform_exception_types();   // "InvalidTransformException" .. "ConvolutionFailedException"
void register_unsupported_exception_types(); // "UnsupportedValueException" .. "BSRModularCheckFailedException"
void register_metadata_exception_types();    // "InconsistentMetaData"
void register_stress_exception_types();      // "StressTestFailedException"

}  // namespace kvp::Startup
