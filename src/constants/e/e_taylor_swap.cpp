/*
 * Plans and sums the series for e or 1/e on far memory. The constructor fixes the direction and
 * fills the record, and run has the record sum the series, then completes the value where the
 * series leaves out the 2.
 */
#include "constants/e/e_taylor_swap.h"

#include "core/raise.h"
#include "swap/swap_float_o.h"

namespace kvp {

e_Taylor_SwapFloatO::e_Taylor_SwapFloatO(const SwapContext& context, bool alternating, int32_t power,
                                         uint64_t length_in)
    : length(length_in), negative_power(power < 0), series(alternating, length_in) {
    // 1/e from the alternating series gives 1 here, as does e from the plain one; e from the
    // alternating series gives -1.
    plan_swap_series_memory(record, context, series, alternating == negative_power ? 1 : -1, 1, 0, 1, length);
    const char* name = "e_Taylor_SwapFloatO()";
    if (!alternating && power == -1) throw_invalid_parameters(name, "Inversion not supported for non-alternating series.");
    if (power != 1 && power != -1) throw_invalid_parameters(name, "Power must be 1 or -1.");
}

SwapFloatO<uint64_t> e_Taylor_SwapFloatO::run(const SwapContext& context, CheckpointManager& checkpoints,
                                              ConsoleStatus* sink) const {
    SwapFloatO<uint64_t> value = record.run(context, checkpoints, sink);
    // The units word: e - 2 lies below it, so 2 becomes the new top word.
    if (!series.alternating && !negative_power) value.add_ip(context, 2, 0);
    return value;
}

}  // namespace kvp
