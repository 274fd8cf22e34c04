// e by the Taylor series of exp(1) or exp(-1): the Hyperdescent runner, then
// the 2 that the plain series leaves out.
#include "numbers/number_views.h"
#include "series/planning/e_series.h"

namespace kvp {

void e_Taylor_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                             const AlignedBufferC& workspace) const {
    record.run(context, sink, D, workspace);
    // The units word: e - 2 lies below it, so 2 becomes the new top word.
    if (!series.alternating && !negative_power) D.add_ip(2, 0);
}

}  // namespace kvp
