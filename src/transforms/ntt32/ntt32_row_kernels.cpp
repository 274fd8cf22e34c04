#include "transforms/ntt32/ntt32_row_kernels.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "platform/vector/lanes.h"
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

// One step of a kernel: the butterflies of blocks (lo, hi) with entry w of
// the radix's level table (0: factor 1), or, with twist, the level with
// factor 1 between the pair (lo, lo + 1) and its compact blocks.
struct KernelStep {
    bool twist;
    uint8_t lo, hi, w;
};
constexpr KernelStep pair_step(uint8_t lo, uint8_t hi, uint8_t w) { return {false, lo, hi, w}; }
constexpr KernelStep twist_step(uint8_t lo) { return {true, lo, uint8_t(lo + 1), 0}; }

// Forward: each pair twisted out as soon as its last level is done, while
// its blocks are still in cache; inverse: each pair twisted in just before
// its first level.
constexpr KernelStep fwd4_steps[] = {pair_step(0, 2, 0), pair_step(1, 3, 1), twist_step(0), twist_step(2)};
constexpr KernelStep inv4_steps[] = {twist_step(0), twist_step(2), pair_step(0, 2, 0), pair_step(1, 3, 1)};
constexpr KernelStep fwd8_steps[] = {pair_step(0, 4, 0), pair_step(2, 6, 2), pair_step(0, 2, 0), pair_step(4, 6, 0),
                                     pair_step(1, 5, 1), pair_step(3, 7, 3), pair_step(1, 3, 2), twist_step(0),
                                     twist_step(2),      pair_step(5, 7, 2), twist_step(4),      twist_step(6)};
constexpr KernelStep inv8_steps[] = {twist_step(0),      twist_step(2),      pair_step(0, 2, 0), pair_step(1, 3, 2),
                                     twist_step(4),      twist_step(6),      pair_step(4, 6, 0), pair_step(5, 7, 2),
                                     pair_step(0, 4, 0), pair_step(1, 5, 1), pair_step(2, 6, 2), pair_step(3, 7, 3)};

template <bool Forward, uint32_t R>
constexpr const auto& kernel_steps() {
    static_assert(R == 4 || R == 8);
    if constexpr (R == 4)
        return Forward ? fwd4_steps : inv4_steps;
    else
        return Forward ? fwd8_steps : inv8_steps;
}

// Step I, resolved at compile time and inlined, so that every sweep is
// specialised to its step as in a kernel written out by hand. A twist sweep
// runs forward from the work blocks out to the compact ones, inverse back,
// with access A on the compact side: streamed by the row kernels, whose
// compact blocks are not touched again soon; ordinary in place.
template <bool Forward, Access A, uint32_t R, size_t I>
[[gnu::always_inline]] inline void take_step(const Ntt32PrimeRecord& rec, Blocks<R>& b, const Ntt32ShoupPair* level,
                                             __m256i p) {
    constexpr KernelStep s = kernel_steps<Forward, R>()[I];
    if constexpr (s.twist) {
        uint32_t* const* from = Forward ? b.x : b.y;
        uint32_t* const* to = Forward ? b.y : b.x;
        twist_sweep<Forward, A>(from[s.lo], from[s.hi], to[s.lo], to[s.hi], b.e, b.rows[s.lo], b.rows[s.hi],
                                rec.constants);
    } else if constexpr (s.w == 0) {
        sweep<Forward, true>(b.x[s.lo], b.x[s.hi], b.e, unit(), p);
    } else {
        sweep<Forward, false>(b.x[s.lo], b.x[s.hi], b.e, broadcast(level[s.w]), p);
    }
}

// The two or three levels of R blocks, on the level table log2 R of the
// direction.
template <bool Forward, Access A, uint32_t R>
[[gnu::always_inline]] inline void kernel(const Ntt32PrimeRecord& rec, Blocks<R>& b) {
    const __m256i p = lanes_load(rec.constants.p);
    const Ntt32ShoupPair* level = (Forward ? rec.scalar_twiddles_fwd : rec.scalar_twiddles_inv)[R == 4 ? 2 : 3];
    [&]<size_t... I>(std::index_sequence<I...>) [[gnu::always_inline]] {
        (take_step<Forward, A, R, I>(rec, b, level, p), ...);
    }(std::make_index_sequence<std::size(kernel_steps<Forward, R>())>());
}

template <bool Forward, uint32_t R>
[[gnu::always_inline]] inline void row(const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,
                                       uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {
    // The inverse only reads the compact blocks.
    Blocks<R> b = blocks<R>(plan, work, c * plan.row_units * 8, const_cast<uint32_t*>(data),
                            e * plan.compact_row * 8, rows);
    kernel<Forward, Access::stream>(rec, b);
}

// In place on the compact blocks: the stages' blocks are the twisted ones.
template <bool Forward, uint32_t R>
[[gnu::always_inline]] inline void top(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t* data, uint64_t e,
                                       const Ntt32TwiddleRecord& record) {
    const uint64_t step = e * plan.compact_row * 8;
    for (uint32_t i = 0; i < tables.prime_count; i++) {
        uint32_t* x = data + 8 * i * plan.kernel_vectors;
        Blocks<R> b = blocks<R>(plan, x, step, x, step, record.prime_entries(i));
        kernel<Forward, Access::plain>(tables.prime_records[i], b);
    }
}

}  // namespace

#define KVP_NTT32_ROW_KERNELS(R)                                                                                     \
    void ntt32_row_fwd##R(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,    \
                          uint64_t c, uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {                           \
        row<true, R>(plan, rec, work, c, data, e, rows);                                                             \
    }                                                                                                                \
    void ntt32_row_inv##R(const Ntt32Tables&, const Ntt32Plan& plan, const Ntt32PrimeRecord& rec, uint32_t* work,    \
                          uint64_t c, const uint32_t* data, uint64_t e, Ntt32TwiddleRow* rows) {                     \
        row<false, R>(plan, rec, work, c, data, e, rows);                                                            \
    }                                                                                                                \
    void ntt32_top_fwd##R(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,   \
                          const Ntt32TwiddleRecord& record) {                                                        \
        top<true, R>(tables, plan, data, e, record);                                                                 \
    }                                                                                                                \
    void ntt32_top_inv##R(const Ntt32Tables& tables, const Ntt32Plan& plan, uint32_t*, uint32_t* data, uint64_t e,   \
                          const Ntt32TwiddleRecord& record) {                                                        \
        top<false, R>(tables, plan, data, e, record);                                                                \
    }

KVP_NTT32_ROW_KERNELS(4)
KVP_NTT32_ROW_KERNELS(8)
#undef KVP_NTT32_ROW_KERNELS

}  // namespace kvp
