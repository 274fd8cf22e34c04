// One prime's rows times a fixed twiddle pair of its tables: the twist of a
// row of the twisted transform, rows_{j} = w * rows_{j}, applied in place to
// `vectors` vectors (four points each). Inputs are stored values within 8p
// (lifted once, by 8p); results lie in [-p, p) as stored values. The pair is
// (w, floor(w 2^52 / p)), broadcast over the lanes; a unit pair (1, 2^52/p)
// costs the same as any other, so callers skip row 0 themselves. Nothing is
// checked; `row` is 32-byte aligned.
#pragma once

#include <cstdint>

#include "transforms/c17/tables/c17_lift_scope.h"

namespace kvp {

struct C17Prime;
struct C17Pair;

KVP_C17_LIFT_STEPS_BEGIN

void c17_twist_row(const C17Prime* prime, uint64_t vectors, int64_t* row, const C17Pair& pair);

KVP_C17_LIFT_STEPS_END
}  // namespace kvp
