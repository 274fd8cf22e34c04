// The context that the binary-splitting recursion hands down by value.
#pragma once

#include <cstdint>

#include "numbers/compute_context.h"

namespace kvp {

// The tasks a call may use and the Parallelizer that runs two halves and
// joins them; the allocator and the transform tables are passed on
// unchanged to both halves of a split and to the products; the scratch is
// the caller's (64-byte aligned), cut in halves for the halves of a split
// and used whole by a merge.
struct BSR_Context : ComputeContext {};

}  // namespace kvp
