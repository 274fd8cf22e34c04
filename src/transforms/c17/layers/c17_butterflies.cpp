#include "transforms/c17/layers/c17_butterflies.h"

namespace kvp {

void c17_radix4_fwd_column(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t, uint64_t,
                           uint64_t) {}
void c17_radix8_fwd_column(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t, uint64_t,
                           uint64_t) {}
void c17_radix4_inv_column(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t, uint64_t,
                           uint64_t) {}
void c17_radix8_inv_column(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t, uint64_t,
                           uint64_t) {}
void c17_radix4_fwd_twiddled(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t,
                             uint64_t, uint64_t) {}
void c17_radix8_fwd_twiddled(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t,
                             uint64_t, uint64_t) {}
void c17_radix4_inv_twiddled(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t,
                             uint64_t, uint64_t) {}
void c17_radix8_inv_twiddled(const C17Prime*, const C17Plan*, uint64_t, int64_t*, uint64_t, uint64_t, uint32_t,
                             uint64_t, uint64_t) {}

}  // namespace kvp
