// The passes the 32-bit NTT's pass layers call, as one set: the column pass,
// the strided pass across compact blocks and the row pass that ends a
// forward column transform (and their inverses). The program's set is its
// vector passes; a test may put its own in place, and a set that lacks an
// entry makes a product that needs it say the family is not available yet.
#pragma once

#include <cstdint>

namespace kvp {

struct Ntt32PrimeRecord;
struct Ntt32Plan;
struct Ntt32Tables;
struct Ntt32TwiddleRecord;
struct Ntt32TwiddleRow;

struct Ntt32PassSet {
    // k levels of a 2^c network at offset t on points x + m s f of one prime (DIF [0,p) / DIT [0,2p))
    void (*column_pass_fwd)(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t s, uint32_t* x,
                            uint32_t c, uint64_t t);
    void (*column_pass_inv)(const Ntt32PrimeRecord&, const Ntt32Plan&, uint32_t k, uint64_t s, uint32_t* x,
                            uint32_t c, uint64_t t);
    // per prime: c levels over compact blocks x + j s, through `work`, then the twist (inverse: twist first)
    void (*pass_fwd_top)(const Ntt32Tables&, const Ntt32Plan&, uint32_t c, uint32_t* work, uint32_t* x, uint64_t s,
                         const Ntt32TwiddleRecord&);
    void (*pass_inv_top)(const Ntt32Tables&, const Ntt32Plan&, uint32_t c, uint32_t* work, uint32_t* x, uint64_t s,
                         const Ntt32TwiddleRecord&);
    // count runs of 2^g work points; last level fused with the twist, streamed to y + pos di n e (inverse: from)
    void (*row_pass_fwd)(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t g, uint64_t count,
                         uint32_t* x, uint64_t n, uint32_t* y, uint64_t di, Ntt32TwiddleRow* entries);
    void (*row_pass_inv)(const Ntt32Tables&, const Ntt32Plan&, const Ntt32PrimeRecord&, uint32_t g, uint64_t count,
                         uint32_t* x, uint64_t n, const uint32_t* y, uint64_t di, Ntt32TwiddleRow* entries);
};

const Ntt32PassSet& ntt32_passes();              // the set in place (an atomic pointer, acquire)
bool ntt32_passes_complete();                    // every entry non-null
// Puts `set` in place (null: the program's own) and returns the one before, so a caller can put it back.
const Ntt32PassSet* ntt32_install_passes(const Ntt32PassSet* set);

}  // namespace kvp
