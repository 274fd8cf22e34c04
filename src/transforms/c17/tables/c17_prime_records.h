// What the Code 17 kernels read about one prime: its record (the prime in
// every form the lane arithmetic uses, root ladders, scales, lane units and
// the addresses of its twiddle levels), its twiddle area, and the four-prime
// blocks that hold four primes' root ladders side by side.
//
// Every stored value is fully reduced (0 <= v < p) and travels with its
// quotient Q(v) = floor(v * 2^52 / p). Bits 52..63 of a stored word are not
// significant: readers mask them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/c17/tables/c17_prime_sets.h"

namespace kvp {

struct C17Tables;

// A value and its quotient.
struct C17Pair {
    uint64_t value;
    uint64_t quotient;
};
static_assert(sizeof(C17Pair) == 16);

// Four values (one per lane) then their four quotients, each against its own
// lane's prime.
struct alignas(32) C17Unit {
    uint64_t value[4];
    uint64_t quotient[4];
};
static_assert(sizeof(C17Unit) == 64);

// The depth of the per-point (vector) twiddle levels and the top level of the
// pair tables one twiddle area covers; a zero max_outer means no area.
struct C17TableLevels {
    uint32_t max_depth;
    uint32_t max_outer;
};

inline constexpr uint32_t c17_ladder_slots = 48;

struct alignas(32) C17Prime {
    uint64_t prime_x4[4];
    uint64_t neg_prime_hi_x4[4];  // -(p >> 32) mod 2^64; the low 32 bits are read
    uint64_t prime8_x4[4];
    double prime_f64_x4[4];
    double inv_prime_f64_x4[4];  // 1/p rounded to nearest
    uint64_t recip_lo_x4[4];  // floor(2^104 / p) mod 2^52
    uint64_t recip_hi_x4[4];  // floor(2^52 / p)
    uint64_t prime;
    int32_t odd_factor;  // c
    int32_t max_log;  // s: the set's largest length is N = c << s
    uint64_t max_length;
    C17TableLevels twiddle_levels;  // of the area built for this record; 0 until then
    uint64_t prime_mask;  // 2^bit_width(p) - 1
    uint64_t pad[3];
    C17Unit pow48;  // 2^48 mod p in every lane
    C17Unit w4_lanes;  // [1, w4, 1, w4]
    C17Unit w8_lanes;  // [1, w8, w8^2, w8^3]
    C17Unit w4_lanes_inv;
    C17Unit w8_lanes_inv;
    C17Unit zeta_powers[6];  // unit j - 1: zeta^j, zeta = w_c; c = 1: unit 0 is 1
    C17Unit w4c_rows[6];  // unit k - 1: [1, w_4c^k, w_4c^2k, w_4c^3k]; c = 1: [1, w4, w4^2, w4^3]
    C17Unit w4c_rows_inv[6];
    C17Pair scale[c17_ladder_slots];  // pair i: 1/(c 2^i), i <= s
    const C17Unit* vec_twiddles_fwd[c17_ladder_slots];  // level i of the vector tables, or null
    const C17Unit* vec_twiddles_inv[c17_ladder_slots];
    const C17Pair* pair_twiddles_fwd[c17_ladder_slots];  // level i of the pair tables, or null
    const C17Pair* pair_twiddles_inv[c17_ladder_slots];
    C17Unit level_rows_fwd[c17_ladder_slots];  // unit j: [w_n^4, w_n, w_n^2, w_n^3], n = c 2^j
    C17Unit level_rows_inv[c17_ladder_slots];
    C17Pair roots_fwd[c17_ladder_slots];  // pair i: w_(c 2^i); pair s is w, pair 0 is zeta
    C17Pair roots_inv[c17_ladder_slots];
    C17Pair roots2_fwd[c17_ladder_slots];  // pair i: w_(2^i)
    C17Pair roots2_inv[c17_ladder_slots];

    // Fills the record for prime i of the set: every field, the four pointer
    // arrays null and twiddle_levels 0. A zero prime or a root whose (N/2)-th
    // power is not p - 1 stops the program ("Invalid Function Parameters:   ");
    // a record off the 32-byte grid prints one misalignment warning.
    static void build(C17Prime* record, const C17PrimeSet& set, int32_t i);

    // Allocates one record with its twiddle area right behind it (32-byte
    // aligned), builds both, and only then frees the record holder held.
    static void alloc_single(C17Prime*& holder, const C17PrimeSet& set, int32_t i, C17TableLevels levels);
};
static_assert(sizeof(C17Prime) == 13280);
static_assert(offsetof(C17Prime, prime) == 224);
static_assert(offsetof(C17Prime, twiddle_levels) == 248);
static_assert(offsetof(C17Prime, prime_mask) == 256);
static_assert(offsetof(C17Prime, pow48) == 288);
static_assert(offsetof(C17Prime, zeta_powers) == 608);
static_assert(offsetof(C17Prime, scale) == 1760);
static_assert(offsetof(C17Prime, vec_twiddles_fwd) == 2528);
static_assert(offsetof(C17Prime, pair_twiddles_fwd) == 3296);
static_assert(offsetof(C17Prime, level_rows_fwd) == 4064);
static_assert(offsetof(C17Prime, roots_fwd) == 10208);
static_assert(offsetof(C17Prime, roots2_inv) == 12512);

// Four consecutive primes of a descriptor in the four lanes; a short group
// repeats its first prime in the missing lanes.
struct alignas(32) C17PrimeBlock {
    uint64_t prime_x4[4];
    uint64_t neg_prime_hi_x4[4];
    uint64_t prime8_x4[4];
    double prime_f64_x4[4];
    double inv_prime_f64_x4[4];
    uint64_t recip_lo_x4[4];
    uint64_t recip_hi_x4[4];
    C17Unit roots_fwd[c17_ladder_slots];  // unit i, lane l: pair i of prime l's roots_fwd
    C17Unit roots_inv[c17_ladder_slots];
    C17Unit roots2_fwd[c17_ladder_slots];
    C17Unit roots2_inv[c17_ladder_slots];
};
static_assert(sizeof(C17PrimeBlock) == 12512);
static_assert(offsetof(C17PrimeBlock, roots_fwd) == 224);
static_assert(offsetof(C17PrimeBlock, roots2_inv) == 9440);

// Bytes of one prime's twiddle area: 32 << max_outer, plus (128 c) << (max_depth - 2)
// when max_depth >= 3.
uint64_t c17_twiddle_bytes(uint32_t odd_factor, C17TableLevels levels);

// Fills the area of a built record (pair tables for levels 0..max_outer,
// vector halves for 3..max_depth), sets its pointer arrays and twiddle_levels.
void c17_build_twiddle_tables(C17Prime* record, void* area, C17TableLevels levels);

// Fills one block from up to four records; a null entry ends the list early.
void c17_pack_twiddle_block(C17PrimeBlock* block, const C17Prime* const (&records)[4]);

struct C17BuiltTables {
    void* end;  // just past the descriptor's tables
    uint64_t twiddle_bytes;  // count * c17_twiddle_bytes, or the carried figure
};

// Builds the records, blocks and twiddle areas of a descriptor whose
// max_outer is not 0 into buffer (64-byte aligned) and stores records and
// first_block; a descriptor without tables returns (buffer, carried).
C17BuiltTables c17_build_prime_tables(C17Tables& descriptor, void* buffer, uint64_t carried);

// Allocates bytes_needed on the 64-byte grid, builds into it, then frees the
// block holder held and keeps the new one; a failed build frees the new block
// before the failure travels on and leaves holder as it was.
void c17_alloc_prime_tables(void*& holder, C17Tables& descriptor);

// Products with a value and its quotient, modulo the prime whose seven lane
// fields start the record (callers pass values in [0, p)); results in [0, p).
uint64_t c17_mul_pair(const C17Prime& record, uint64_t a, C17Pair pair);
uint64_t c17_sqr_pair(const C17Prime& record, C17Pair pair);
uint64_t c17_pow(const C17Prime& record, C17Pair pair, uint64_t e);
// Lane l of the result is unit lane l to the power e modulo the head's lane-l
// prime (the head of a record or of a four-prime block).
C17Unit c17_pow_x4(const void* head, const C17Unit& base, uint64_t e);
// Q(v) for v in [0, p): the quotient formed from the record's reciprocal limbs.
uint64_t c17_quotient(const C17Prime& record, uint64_t v);

}  // namespace kvp
