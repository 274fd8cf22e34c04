// Picking an unfinished computation up again at start-up: the swap session
// rebuilt from the checkpoint file in the working folder and run to its end.
#pragma once

#include <string>

namespace kvp {

// Without "Kalvenor Checkpoint File.txt", or while another process holds
// the checkpoint's lock (its computation is still running), false and
// nothing printed. Otherwise the user is told and asked to press ENTER, the
// session is rebuilt from the checkpoint (its errors pass on and the
// checkpoint stays) and run, and the result is true. `executable_folder`
// is where the reference digits are looked for.
bool resume_unfinished_computation(const std::string& executable_folder);

}  // namespace kvp
