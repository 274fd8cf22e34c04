// e by the Taylor series of exp(1) or exp(-1): the Hyperdescent runner, then
// the 2 that the plain series leaves out.
#include "constants/e/e_taylor.h"

#include "core/raise.h"
#include "numbers/number_views.h"

namespace kvp {

e_Taylor_BigFloatR::e_Taylor_BigFloatR(bool alternating, int32_t power, uint64_t length_in, uint64_t tds_in)
    : length(length_in), tds(tds_in), negative_power(power < 0), series(alternating, length_in) {
    plan_series_memory(record, series, alternating == negative_power ? 1 : -1, 1, 0, 1, length, tds);
    const char* name = "e_Taylor_BigFloatR()";
    if (!alternating && power == -1) throw_invalid_parameters(name, "Inversion not supported for non-alternating series.");
    if (power != 1 && power != -1) throw_invalid_parameters(name, "Power must be 1 or -1.");
}

void e_Taylor_BigFloatR::run(const ComputeContext& context, ConsoleStatus* sink, BigFloat64& D,
                             const AlignedBufferC& workspace) const {
    record.run(context, sink, D, workspace);
    // The units word: e - 2 lies below it, so 2 becomes the new top word.
    if (!series.alternating && !negative_power) D.add_ip(2, 0);
}

}  // namespace kvp
