// Exact residue arithmetic for the 32-bit NTT's tests: the shared 128-bit
// oracle, and the Shoup quotient of 32-bit residues.
#pragma once

#include <cstdint>

#include "support/prime_field_oracle.h"

namespace kvp::ntt32_test {

using u32 = uint32_t;
using u64 = uint64_t;

inline u64 mul_mod(u64 a, u64 b, u64 p) { return test::PrimeField{p}.mul(a, b); }
inline u64 pow_mod(u64 a, u64 e, u64 p) { return test::PrimeField{p}.pow(a, e); }
inline u64 inv_mod(u64 a, u64 p) { return test::PrimeField{p}.inv(a); }
inline u32 exact_quotient(u32 x, u32 p) { return u32((u64(x) << 32) / p); }

}  // namespace kvp::ntt32_test
