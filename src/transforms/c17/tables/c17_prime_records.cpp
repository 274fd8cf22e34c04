#include "transforms/c17/tables/c17_prime_records.h"

#include "core/assertion.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {

uint64_t c17_twiddle_bytes(uint32_t, C17TableLevels) { return 0; }
void C17Prime::build(C17Prime*, const C17PrimeSet&, int32_t) { invalid_function_parameters(); }
void C17Prime::alloc_single(C17Prime*&, const C17PrimeSet&, int32_t, C17TableLevels) { invalid_function_parameters(); }
void c17_build_twiddle_tables(C17Prime*, void*, C17TableLevels) { invalid_function_parameters(); }
void c17_pack_twiddle_block(C17PrimeBlock*, const C17Prime* const (&)[4]) { invalid_function_parameters(); }
C17BuiltTables c17_build_prime_tables(C17Tables&, void* buffer, uint64_t carried) { return {buffer, carried}; }
void c17_alloc_prime_tables(void*&, C17Tables&) { invalid_function_parameters(); }
uint64_t c17_mul_pair(const C17Prime&, uint64_t, C17Pair) { return 0; }
uint64_t c17_sqr_pair(const C17Prime&, C17Pair) { return 0; }
uint64_t c17_pow(const C17Prime&, C17Pair, uint64_t) { return 0; }
C17Unit c17_pow_x4(const void*, const C17Unit&, uint64_t) { return {}; }
uint64_t c17_quotient(const C17Prime&, uint64_t) { return 0; }

}  // namespace kvp
