// The column passes: k levels of a 2^c-point network at column t on the 2^k
// blocks x + m s f (f vectors a work unit) of one prime, in place. Forward
// is decimation in frequency ([0, p) in and out), inverse decimation in time
// ([0, 2p) in and out, unscaled). No fence: the passes store plainly.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt32PrimeRecord;
struct Ntt32Plan;

void ntt32_column_pass_fwd(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t s, uint32_t* x,
                           uint32_t c, uint64_t t);   // == Ntt32PassSet::column_pass_fwd
void ntt32_column_pass_inv(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t s, uint32_t* x,
                           uint32_t c, uint64_t t);
// set i (i < count) at x + i advance f, stride s, column t0 + (i << shift)
void ntt32_column_interleaved_fwd(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t count, uint32_t* x,
                                  uint64_t s, uint64_t advance, uint32_t c, uint64_t t0, uint32_t shift);
void ntt32_column_interleaved_inv(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t count, uint32_t* x,
                                  uint64_t s, uint64_t advance, uint32_t c, uint64_t t0, uint32_t shift);
// block i (i < count) at x + ((s f) << k) i, same level and column
void ntt32_column_blocks_fwd(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t count, uint32_t* x,
                             uint64_t s, uint32_t c, uint64_t t);
void ntt32_column_blocks_inv(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t count, uint32_t* x,
                             uint64_t s, uint32_t c, uint64_t t);

}  // namespace kvp
