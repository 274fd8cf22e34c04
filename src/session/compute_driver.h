// The pieces of the in-memory computation's run that stand on their own:
// the memory warning before it and the run of the constant with its digit
// output. NormalFloatSessionB::run_computation strings them together.
#pragma once

#include <cstdint>
#include <memory>

namespace kvp {

class ConsoleStatus;
class FloatReaderB;
class NormalFloatSessionB;
struct RunContext;

// Nothing without a sink. A count that is negative as a signed number raises
// InvalidParametersException "Insufficient Address Space"; more than the
// physical or the available memory gives the sink a warning, and the run
// goes on.
void check_output_memory(ConsoleStatus* sink, uint64_t bytes);

// The session's algorithm into the bottom of the workspace (64-byte aligned
// at `workspace`, the session's working bytes), timed on the session's
// stopwatch, then the output stage behind it. Returns the reader over the
// decimal digits, which live in the workspace.
std::unique_ptr<FloatReaderB> run_constant_and_output(NormalFloatSessionB& session, RunContext& context,
                                                      void* workspace);

}  // namespace kvp
