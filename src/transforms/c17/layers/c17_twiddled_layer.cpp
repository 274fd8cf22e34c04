#include "transforms/c17/layers/c17_twiddled_layer.h"

namespace kvp::C17Layer {

void forward_twiddled(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint32_t, uint64_t) {}
void inverse_twiddled(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint32_t, uint64_t) {}
void forward_twiddled_strided(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint64_t, uint64_t,
                              uint32_t, uint64_t, uint32_t) {}
void inverse_twiddled_strided(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint64_t, uint64_t,
                              uint32_t, uint64_t, uint32_t) {}
void forward_twiddled_blocks(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint64_t, uint32_t,
                             uint64_t) {}
void inverse_twiddled_blocks(const C17Prime*, const C17Plan*, uint32_t, uint64_t, int64_t*, uint64_t, uint32_t,
                             uint64_t) {}
void forward_twiddled_radix4(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t) {}
void forward_twiddled_radix8(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t) {}
void inverse_twiddled_radix4(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t) {}
void inverse_twiddled_radix8(const C17Prime*, const C17Plan*, int64_t*, uint64_t, uint32_t, uint64_t) {}

}  // namespace kvp::C17Layer
