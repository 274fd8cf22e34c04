#include "core/raise.h"
#include "digits/output/output_stage.h"

namespace kvp {

void FloatWriterB::verify(TransformTableSet*, EventLog*, ConsoleStatus*, FloatReaderB&, uint64_t,
                          const BigFloat<uint64_t>&, Parallelizer&, AlignedBufferC) const {
    throw_invalid_parameters("FloatWriterB::verify()", "Output verification is not available yet.");
}

void FloatWriterB::verify_binary_words(EventLog*, ConsoleStatus*, uint64_t, const BigFloat<uint64_t>&, uint64_t,
                                       Parallelizer&) const {
    throw_invalid_parameters("FloatWriterB::verify_binary_words()", "Output verification is not available yet.");
}

void read_check(ConsoleStatus*, EventLog*, BasicDigitReader&, uint64_t, const DigitStats&, Parallelizer&, uint64_t,
                AlignedBufferC) {
    throw_invalid_parameters("read_check()", "Output verification is not available yet.");
}

}  // namespace kvp
