// Picking an unfinished computation up again at start-up: the swap session
// rebuilt from the checkpoint file in the working folder and run to its end.
#pragma once

#include <string>

namespace kvp {

// Without "Kalvenor Checkpoint File.txt", or while another process holds
// the checkpoint's lock (its computation is still running), false and
// nothing printed. A checkpoint this build cannot resume (damaged, of
// another version, without bindings) is named with its problem and the
// files of its computation, none of them touched: with a command given the
// result is false and the command runs (a swap run into those folders, or
// one writing a checkpoint here, refuses them); without one,
// InvalidParametersException with that text. Otherwise the user is told
// and asked to press ENTER, the session is rebuilt from the checkpoint (its
// errors pass on and the checkpoint stays) and run, and the result is true.
// `executable_folder` is where the reference digits are looked for.
bool resume_unfinished_computation(const std::string& executable_folder, bool command_given = false);

// The report of an unresumable checkpoint in the working folder: the file,
// the problem, the files it holds (its object files, found in the swap
// folders its settings name, or by name when those cannot be read), and
// "Resume that computation or remove these files.".
std::string unresumable_checkpoint_text(const std::string& problem);

}  // namespace kvp
