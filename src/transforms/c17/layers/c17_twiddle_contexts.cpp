#include "transforms/c17/layers/c17_twiddle_contexts.h"

#include "core/assertion.h"

namespace kvp {

void c17_twiddles_fwd(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t, int32_t,
                      uint64_t) {
    invalid_function_parameters();
}
void c17_twiddles_fwd_twisted(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t,
                              int32_t, uint64_t) {
    invalid_function_parameters();
}
void c17_twiddles_fwd_stepped(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t,
                              int32_t, uint64_t, int32_t) {
    invalid_function_parameters();
}
void c17_twiddles_fwd_twisted_stepped(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&,
                                      int32_t, int32_t, uint64_t, int32_t) {
    invalid_function_parameters();
}
void c17_twiddles_inv(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t, int32_t,
                      uint64_t) {
    invalid_function_parameters();
}
void c17_twiddles_inv_twisted(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t,
                              int32_t, uint64_t) {
    invalid_function_parameters();
}
void c17_twiddles_inv_stepped(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&, int32_t,
                              int32_t, uint64_t, int32_t) {
    invalid_function_parameters();
}
void c17_twiddles_inv_twisted_stepped(C17TwiddleContext&, C17TwiddleEntry*, const C17Tables&, const C17Plan&,
                                      int32_t, int32_t, uint64_t, int32_t) {
    invalid_function_parameters();
}
void c17_ladder_pow2(const C17PrimeBlock*, uint32_t, int32_t, uint64_t, uint64_t (*)[4]) {
    invalid_function_parameters();
}
void c17_ladder_pow2_inv(const C17PrimeBlock*, uint32_t, int32_t, uint64_t, uint64_t (*)[4]) {
    invalid_function_parameters();
}
void c17_ladder_pow(const C17PrimeBlock*, uint32_t, int32_t, uint64_t, uint64_t (*)[4]) {
    invalid_function_parameters();
}
void c17_ladder_pow_inv(const C17PrimeBlock*, uint32_t, int32_t, uint64_t, uint64_t (*)[4]) {
    invalid_function_parameters();
}
void c17_advance_context(const C17TwiddleContext&, const C17Tables&) { invalid_function_parameters(); }

}  // namespace kvp
