// What the plan a computation makes of its settings gives a checkpoint
// object at the step that keeps it: the precision it is cut to, the most
// words an exact number of the plan holds, or the result's words. The code
// that keeps an object names the figure from the plan it runs (the same
// figures it cuts and allocates by), and a resume refuses an object that
// does not fit before anything uses it: objects made for another plan (the
// settings or plan of another run put in, the digits raised in a
// checkpoint that keeps no plan) never pass for this plan's.
//
// A running frame checks each new object against its figure as well: one
// that misses it (a fault of the figure, never of the object) is kept
// without one, listed in the checkpoint (key checkpoint_key_unfigured), so
// that no resume refuses what this build made.
#pragma once

#include <cstdint>
#include <string>

#include "checkpoint/checkpointable.h"

namespace kvp {

inline constexpr int32_t checkpoint_key_unfigured = -9;

struct ObjectFigure {
    enum class Form { none, precision, at_most, result };

    // A number cut to `words` words holds them and at most this many more:
    // the carries, guard and spare words of its operation.
    static constexpr uint64_t spare_words = 8;
    // A result holds all but this many of its words below the point.
    static constexpr uint64_t result_shortfall_words = 8;

    Form form = Form::none;
    uint64_t words = 0;

    static ObjectFigure none() { return {}; }
    static ObjectFigure precision(uint64_t words) { return {Form::precision, words}; }
    static ObjectFigure at_most(uint64_t words) { return {Form::at_most, words}; }
    static ObjectFigure result(uint64_t words) { return {Form::result, words}; }

    // Empty where the block fits; else what the object holds against what
    // the figure gives, as a predicate ("holds 103,819 words; the plan ...").
    std::string misfit(const FarObjectBlock& block) const;
};

}  // namespace kvp
