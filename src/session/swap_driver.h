// The run of a swap-mode computation (NormalFloatSessionS::run_computation
// is in swap_driver.cpp): the constant computed under the session's
// checkpoint frame with its result kept as the checkpoint object "Final",
// then the far output stage; and what the run checks in its swap folders
// before it makes its far memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvp {

class ComputationOutput;
class FloatReaderS;
class NormalFloatSessionS;
struct SwapRunContext;

// The name the computed result is kept under, at the top frame's place 0.
inline constexpr const char* result_object_name = "Final";

// Under the frame "NormalFloatSessionS::run()": step 0 runs the session's
// algorithm, timed on its stopwatch; steps 1 and 2 (already in the
// checkpoint) skip it. The result is kept as "Final", then the output stage
// writes the digits into `result`'s records (step 2 removes the digit files
// it had published first), and step 2 is committed with the published
// files named. The stop line says so from the output stage on
// (swap_stop_words). Returns the reader over the decimal digits.
std::unique_ptr<FloatReaderS> run_and_output(NormalFloatSessionS& session, ComputationOutput& result,
                                             SwapRunContext& context);

// The checkpoint object files ("kqr_checkpoint…", their checksum side files
// too) in a folder, by name; none for a folder that cannot be listed.
std::vector<std::string> checkpoint_object_files(const std::string& folder);
// The object file a checksum side file belongs to; other names as they are.
std::string object_of_file(const std::string& name);

}  // namespace kvp
