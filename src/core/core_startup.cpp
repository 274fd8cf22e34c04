// Exception classes that can be rebuilt from bytes, registered in groups.
#include "core/core_startup.h"

#include "core/exception_registry.h"
#include "core/startup_step.h"

namespace kvp::Startup {

namespace {

// Fills the exception registry so that a serialized exception can be rebuilt as its own class. The
// step hands the group functions to run_once, and each group expands this template over its
// classes, passing the address of a class's name text and of its factory. That address becomes the
// type tag, so typename_text must be the very pointer get_typename returns, not merely an equal
// string. A blob rethrown before its class is registered comes back as an UnknownException.
template <class... T>
void register_types() {
    (kvp::register_exception_type(T::typename_text, &T::factory), ...);
}

// A new group has to be called from here, or its classes lose their type on rethrow. The groups do
// not depend on each other, since the registry is a map keyed by name.
void steps() {
    register_core_exception_types();
    register_file_exception_types();
    register_far_memory_exception_types();
    register_raid0_exception_types();
    register_raid03_exception_types();
    register_transform_exception_types();
    register_unsupported_exception_types();
    register_metadata_exception_types();
    register_stress_exception_types();
}

}  // namespace

void run_core_step() { run_once<steps>(); }

void register_core_exception_types() {
    using namespace kvp;
    // The comma fold registers from left to right, so a repeated name ends the program at its
    // second occurrence.
    register_types<StdException, StringException, SystemException, ParseException, EndOfStreamException,
                   KeyNotFoundException, InvalidParametersException, BufferTooSmallException, ArithmeticException,
                   ExponentOverflowException, LimitExceededException, AlgorithmFailedException,
                   ResourceAcquisitionFailedException, MemoryAllocationFailedException, LengthMismatchException>();
}

void register_file_exception_types() { register_types<kvp::FileIO::FileException>(); }

void register_far_memory_exception_types() {
    register_types<kvp::FarMemoryException, kvp::FarMemoryOutOfBoundsException>();
}

void register_raid0_exception_types() { register_types<kvp::DiskRaid0::Raid0Exception>(); }

void register_raid03_exception_types() { register_types<kvp::R03::Raid03Exception>(); }

void register_transform_exception_types() {
    using namespace kvp;
    register_types<InvalidTransformException, TransformTooSmallException, ConvolutionTooSmallException,
                   ConvolutionFailedException>();
}

void register_unsupported_exception_types() {
    using namespace kvp;
    register_types<UnsupportedValueException, UnsupportedZeroException, UnsupportedNegativeException,
                   BSRModularCheckFailedException>();
}

void register_metadata_exception_types() { register_types<::VererAvavuz2::InconsistentMetaData>(); }

void register_stress_exception_types() { register_types<kvp::StressTest::StressTestFailedException>(); }

}  // namespace kvp::Startup
