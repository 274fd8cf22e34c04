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
// A swap run: what the next start removes before its first checkpoint;
// once that is on disk, where it is, how to resume it and which files to
// remove to discard it.
StopWords swap_stop_words(const NormalFloatSessionS& session);
// A run whose digit files are published: they are written, and whether its
// validation file is.
StopWords finished_stop_words(const NormalFloatSession& session, bool validated);
// A swap run that removes its finished checkpoint: the next start removes
// what a stop leaves of it.
StopWords removing_stop_words(const NormalFloatSessionS& session);

// The resumed computation's constant, digits, checkpoint, swap and output
// folders, a line each.
void print_resumed_computation(const NormalFloatSessionS& session);

}  // namespace kvp
