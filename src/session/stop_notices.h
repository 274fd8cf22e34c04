// What a stopped computation tells the user, and what a resume names before
// it asks to go on: the constant, its digits and the folders its files are
// in, as absolute paths.
#pragma once

#include <string>

namespace kvp {

class NormalFloatSession;
class NormalFloatSessionS;

// The words of set_stop_notice for a run of the session.
struct StopWords {
    std::string lost;
    std::string witness;  // the checkpoint file, for a swap run that keeps one
    std::string kept;
};

// "Pi (1,000,000 digits)".
std::string computation_title(const NormalFloatSession& session);
// An in-memory run: nothing is kept but the digit files it finished.
StopWords ram_stop_words(const NormalFloatSession& session);
// How far a swap run has got with its digit files.
enum class SwapStopStage {
    computing,       // none of them written yet
    writing_digits,  // its output stage: some may be published
    digits_written,  // all published, its validation file not yet
    validated,       // its validation file published too
};
// A swap run: what the next start removes before its first checkpoint;
// once that is on disk, where it is, how to resume it and which files to
// remove to discard it. From its output stage on, its digit files as far as
// they are written (by name once all are) and whether its validation file
// is: the resume writes them again, and discarding it removes them too. A
// run without checkpoints says so and names its swap folders to remove.
StopWords swap_stop_words(const NormalFloatSessionS& session, SwapStopStage stage = SwapStopStage::computing);
// A run whose digit files are published: they are written (or it writes
// none), and whether its validation file is.
StopWords finished_stop_words(const NormalFloatSession& session, bool validated);
// A swap run that removes its finished checkpoint: the next start removes
// what a stop leaves of it. One without checkpoints leaves its swap folders'
// files as a stop after its validation file does.
StopWords removing_stop_words(const NormalFloatSessionS& session);

// The resumed computation's constant, digits, checkpoint, swap and output
// folders, a line each.
void print_resumed_computation(const NormalFloatSessionS& session);

}  // namespace kvp
