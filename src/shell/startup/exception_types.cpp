// Registers every exception class that can be rebuilt from bytes, before the
// program's entry runs. The registry is created on first use, so the order in
// which static objects of other files start does not matter.
#include "core/exception_registry.h"

namespace {

template <class T>
void register_type() {
    kvp::register_exception_type(T::typename_text, &T::factory);
}

struct ExceptionTypes {
    ExceptionTypes() {
        using namespace kvp;
        register_type<StdException>();
        register_type<StringException>();
        register_type<SystemException>();
        register_type<ParseException>();
        register_type<EndOfStreamException>();
        register_type<KeyNotFoundException>();
        register_type<InvalidParametersException>();
        register_type<BufferTooSmallException>();
        register_type<ArithmeticException>();
        register_type<ExponentOverflowException>();
        register_type<LimitExceededException>();
        register_type<AlgorithmFailedException>();
        register_type<ResourceAcquisitionFailedException>();
        register_type<MemoryAllocationFailedException>();
        register_type<FileIO::FileException>();
        register_type<FarMemoryException>();
        register_type<FarMemoryOutOfBoundsException>();
        register_type<DiskRaid0::Raid0Exception>();
        register_type<R03::Raid03Exception>();
        register_type<InvalidTransformException>();
        register_type<TransformTooSmallException>();
        register_type<ConvolutionTooSmallException>();
        register_type<ConvolutionFailedException>();
        register_type<UnsupportedValueException>();
        register_type<UnsupportedZeroException>();
        register_type<UnsupportedNegativeException>();
        register_type<BSRModularCheckFailedException>();
        register_type<VererAvavuz2::InconsistentMetaData>();
        register_type<kalvenor::StressTest::StressTestFailedException>();
    }
};

const ExceptionTypes exception_types;

}  // namespace
