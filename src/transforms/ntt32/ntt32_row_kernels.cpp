#include "transforms/ntt32/ntt32_row_kernels.h"

#include "transforms/ntt32/ntt32_column_sweeps.h"

namespace kvp {
namespace {

using namespace ntt32_column_sweeps;

// The blocks of one call: x[t] where the stages run (work, or the compact
// blocks themselves in the whole-pass kernels), y[t] the compact blocks.
template <uint32_t R>
struct Blocks {
    uint32_t* x[R];
    uint32_t* y[R];
    Ntt32TwiddleRow* rows;
    uint64_t e;
};

template <uint32_t R>
Blocks<R> blocks(const Ntt32Plan& plan, uint32_t* work, uint64_t work_step, uint32_t* data, uint64_t data_step,
                 Ntt32TwiddleRow* rows) {
    Blocks<R> b{};
    for (uint32_t t = 0; t < R; t++) {
        b.x[t] = work + t * work_step;
        b.y[t] = data + t * data_step;
    }
    b.rows = rows;
    b.e = plan.kernel_vectors;
    return b;
}

Factor factor(const Ntt32ShoupPair* level, uint32_t j) { return broadcast(level[j]); }

// Pair (u, u + 1) of the last forward level, twisted out to their blocks:
// streamed by the row kernels, whose compact blocks are not read again soon;
// ordinary stores in place.
template <Access A, uint32_t R>
void out(Blocks<R>& b, uint32_t u, const Ntt32PrimeVector& k) {
    dif_twist_store<A>(b.x[u], b.x[u + 1], b.y[u], b.y[u + 1], b.e, b.rows[u], b.rows[u + 1], k);
}

template <Access A, uint32_t R>
void in(Blocks<R>& b, uint32_t u, const Ntt32PrimeVector& k) {
    twist_load_dit<A>(b.y[u], b.y[u + 1], b.x[u], b.x[u + 1], b.e, b.rows[u], b.rows[u + 1], k);
}

template <Access A, uint32_t R>
void forward(const Ntt32PrimeRecord& rec, Blocks<R>& b) {
    const __m256i p = ntt32_lanes::load(rec.constants.p);
    uint32_t** x = b.x;
    const uint64_t e = b.e;
    if constexpr (R == 4) {
        const Ntt32ShoupPair* F2 = rec.scalar_twiddles_fwd[2];
        dif<true>(x[0], x[2], e, unit(), p);
        dif<false>(x[1], x[3], e, factor(F2, 1), p);
        out<A>(b, 0, rec.constants);
        out<A>(b, 2, rec.constants);
    } else {
        const Ntt32ShoupPair* F3 = rec.scalar_twiddles_fwd[3];
        dif<true>(x[0], x[4], e, unit(), p);
        dif<false>(x[2], x[6], e, factor(F3, 2), p);
        dif<true>(x[0], x[2], e, unit(), p);
        dif<true>(x[4], x[6], e, unit(), p);
        dif<false>(x[1], x[5], e, factor(F3, 1), p);
        dif<false>(x[3], x[7], e, factor(F3, 3), p);
        dif<false>(x[1], x[3], e, factor(F3, 2), p);
        out<A>(b, 0, rec.constants);
        out<A>(b, 2, rec.constants);
        dif<false>(x[5], x[7], e, factor(F3, 2), p);
        out<A>(b, 4, rec.constants);
        out<A>(b, 6, rec.constants);
    }
}

template <Access A, uint32_t R>
void inverse(const Ntt32PrimeRecord& rec, Blocks<R>& b) {
    const __m256i p = ntt32_lanes::load(rec.constants.p);
    uint32_t** x = b.x;
    const uint64_t e = b.e;
    if constexpr (R == 4) {
        const Ntt32ShoupPair* I2 = rec.scalar_twiddles_inv[2];
        in<A>(b, 0, rec.constants);
        in<A>(b, 2, rec.constants);
        dit<true>(x[0], x[2], e, unit(), p);
        dit<false>(x[1], x[3], e, factor(I2, 1), p);
    } else {
        const Ntt32ShoupPair* I3 = rec.scalar_twiddles_inv[3];
        in<A>(b, 0, rec.constants);
        in<A>(b, 2, rec.constants);
        dit<true>(x[0], x[2], e, unit(), p);
        dit<false>(x[1], x[3], e, factor(I3, 2), p);
        in<A>(b, 4, rec.constants);
        in<A>(b, 6, rec.constants);
        dit<true>(x[4], x[6], e, unit(), p);
        dit<false>(x[5], x[7], e, factor(I3, 2), p);
        dit<true>(x[0], x[4], e, unit(), p);
        dit<false>(x[1], x[5], e, factor(I3, 1), p);
        dit<false>(x[2], x[6], e, factor(I3, 2), p);
        dit<false>(x[3], x[7], e, factor(I3, 3), p);
    }
}

template <bool Forward, uint32_t R>
void row(const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work, uint64_t c, const uint32_t* data,
         uint64_t e, Ntt32TwiddleRow* rows) {
    // The inverse only reads the compact blocks.
    Blocks<R> b = blocks<R>(plan, work, c * plan.row_units * 8, const_cast<uint32_t*>(data),
                            e * plan.compact_row * 8, rows);
    if constexpr (Forward)
        forward<Access::stream>(rec, b);
    else
        inverse<Access::stream>(rec, b);
}

// In place on the compact blocks: the stages' blocks are the twisted ones.
template <bool Forward, uint32_t R>
void top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* data, uint64_t e,
         const Ntt32TwiddleRecord& record) {
    const uint64_t step = e * plan.compact_row * 8;
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        uint32_t* x = data + 8 * i * plan.kernel_vectors;
        Blocks<R> b = blocks<R>(plan, x, step, x, step, record.prime_entries(i));
        if constexpr (Forward)
            forward<Access::plain>(tables.prime_records[i], b);
        else
            inverse<Access::plain>(tables.prime_records[i], b);
    }
}

}  // namespace

void ntt32_row_fwd4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {
    row<true, 4>(plan, rec, work, c, data, e, rows);
}
void ntt32_row_fwd8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {
    row<true, 8>(plan, rec, work, c, data, e, rows);
}
void ntt32_row_inv4(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {
    row<false, 4>(plan, rec, work, c, data, e, rows);
}
void ntt32_row_inv8(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                    uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {
    row<false, 8>(plan, rec, work, c, data, e, rows);
}

void ntt32_top_fwd4(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record) {
    top<true, 4>(tables, plan, data, e, record);
}
void ntt32_top_fwd8(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record) {
    top<true, 8>(tables, plan, data, e, record);
}
void ntt32_top_inv4(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record) {
    top<false, 4>(tables, plan, data, e, record);
}
void ntt32_top_inv8(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,
                    const Ntt32TwiddleRecord& record) {
    top<false, 8>(tables, plan, data, e, record);
}

}  // namespace kvp
