#include "transforms/c17/layers/c17_twiddle_contexts.h"

#include "core/assertion.h"
#include "platform/vector/lane_integers.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/ntt_bit_reverse.h"

namespace kvp {
namespace {

// Helper names are unique to this file: unity builds join it with others.

[[noreturn]] void context_stop() { assertion_failure(invalid_function_parameters_text, "", ""); }

// Nine primes at the most fill three blocks.
constexpr uint32_t context_max_blocks = 3;
// The records' ladders and level rows hold 48 levels.
constexpr int32_t context_levels = 48;

inline __m256i context_load(const uint64_t (&v)[4]) { return lanes_load(v); }
inline void context_store(uint64_t (&v)[4], __m256i x) { lanes_store(v, x); }

// a·w mod p, canonical, for canonical a and a twiddle (w, Q(w)).
inline __m256i context_mul(const C17Lanes& k, __m256i a, __m256i w, __m256i wq) {
    return c17_normalize(k, c17_mul_twiddle(k, a, w, wq));
}

using ContextLadder = const C17Unit (C17PrimeBlock::*)[context_levels];

// The ladder's unit i holds each lane's root of order 2^i (or odd·2^i);
// its unit b − j is that root of order 2^b raised to 2^j.
void context_ladder(const C17PrimeBlock* blocks, uint32_t block_count, int32_t level, uint64_t x,
                    uint64_t (*out)[4], ContextLadder ladder) {
    if (level < 0 || level >= context_levels || (x >> level) != 0) context_stop();
    for (uint32_t g = 0; g < block_count; ++g) {
        const C17PrimeBlock& block = blocks[g];
        const C17Lanes k = C17Lanes::load(&block);
        const C17Unit* units = block.*ladder;
        __m256i y = lanes_set64(1);
        bool first = true;
        for (int32_t j = 0; j < level; ++j) {
            if (((x >> j) & 1) == 0) continue;
            const C17Unit& u = units[level - j];
            const __m256i w = lanes_and(context_load(u.value), lanes_set64(int64_t(c17_bits::mask52)));
            y = first ? w : context_mul(k, y, w, context_load(u.quotient));
            first = false;
        }
        lanes_storeu(out[g], y);
    }
}

// One entry's values: `current`'s four lanes, the step and the block step
// (both broadcast).
struct ContextRow {
    __m256i current, step, block;
};

// Which of the four builders: direction and kind.
struct ContextKind {
    bool inverse;
    bool twisted;
};

void context_build(C17TwiddleContext& context, C17TwiddleEntry* entries, const C17Tables& tables,
                   const C17Plan& plan, int32_t level, int32_t log_entries, uint64_t first_block, int32_t shift,
                   ContextKind kind) {
    // Every check happens before anything is written.
    if (log_entries < 2 || log_entries > 31 || level < 0 || shift < -1) context_stop();
    const uint32_t n = tables.prime_count;
    const uint32_t blocks = tables.block_count;
    if (n == 0 || blocks > context_max_blocks || blocks * 4 < n || tables.records == nullptr ||
        tables.first_block == nullptr)
        context_stop();
    // ω = the root of order odd·2^e, ψ that of order odd·2^(e+1); the row's
    // points carry ω^L (ψ^L), the root of order 2^f (2^(f+1)), so the block
    // powers come from the power-of-two ladders at that level.
    const int32_t twist = kind.twisted ? 1 : 0;
    const int32_t e = level + int32_t(plan.row_log) + twist;
    const int32_t f = level + twist;
    for (uint32_t i = 0; i < n; ++i)
        if (e > tables.records[i].max_log || e >= context_levels) context_stop();
    const bool stepped = shift != 0;
    if (shift > f) context_stop();

    uint64_t start[context_max_blocks][4];
    uint64_t block[context_max_blocks][4];
    if (first_block != 0) {
        (kind.inverse ? c17_ladder_pow2_inv : c17_ladder_pow2)(tables.first_block, blocks, f, first_block, start);
    }
    if (stepped) {
        // Block B + 1 to block B + 2^s, or back from B + 1 to B.
        const bool negative = kind.inverse != (shift < 0);
        const uint64_t x = shift > 0 ? (uint64_t(1) << shift) - 1 : 1;
        (negative ? c17_ladder_pow2_inv : c17_ladder_pow2)(tables.first_block, blocks, f, x, block);
    }

    context.entries = entries;
    context.log_entries = uint32_t(log_entries);
    context.prime_count = n;
    context.advances = stepped ? 1 : 0;

    const __m256i mask = lanes_set64(int64_t(c17_bits::mask52));
    const __m256i ones = lanes_set64(1);
    const uint32_t rows = uint32_t(1) << log_entries;
    for (uint32_t i = 0; i < n; ++i) {
        const C17Prime& record = tables.records[i];
        const C17Lanes k = C17Lanes::load(&record);
        const C17Unit& unit = (kind.inverse ? record.level_rows_inv : record.level_rows_fwd)[e];
        // [x^4, x, x², x³] → current [1, x, x², x³] and step x^4.
        const __m256i powers = lanes_and(context_load(unit.value), mask);
        ContextRow x{lanes_blend32<0x03>(powers, ones), lanes_permute64<0x00>(powers), ones};
        if (first_block != 0) {
            const __m256i s = lanes_set64(int64_t(start[i / 4][i % 4]));
            x.current = context_mul(k, x.current, s, c17_twiddle_quotient(k, s));
        }
        if (stepped) x.block = lanes_set64(int64_t(block[i / 4][i % 4]));

        // Pass row r holds x^r (cyclic) or x^(2r+1) (twisted): row 0 and the
        // multiplier from one row to the next.
        ContextRow row{ones, ones, ones};
        ContextRow m = x;
        if (kind.twisted) {
            row = x;
            const ContextRow q{c17_twiddle_quotient(k, x.current), c17_twiddle_quotient(k, x.step),
                               c17_twiddle_quotient(k, x.block)};
            m = {context_mul(k, x.current, x.current, q.current), context_mul(k, x.step, x.step, q.step),
                 context_mul(k, x.block, x.block, q.block)};
        }
        const ContextRow mq{c17_twiddle_quotient(k, m.current), c17_twiddle_quotient(k, m.step),
                            c17_twiddle_quotient(k, m.block)};

        C17TwiddleEntry* prime_entries = context.prime_entries(i);
        for (uint32_t r = 0; r < rows; ++r) {
            if (r != 0) {
                row.current = context_mul(k, row.current, m.current, mq.current);
                row.step = context_mul(k, row.step, m.step, mq.step);
                if (stepped) row.block = context_mul(k, row.block, m.block, mq.block);
            }
            C17TwiddleEntry& entry = prime_entries[ntt_bit_reverse(r, uint32_t(log_entries))];
            context_store(entry.step, row.step);
            context_store(entry.step_q, c17_twiddle_quotient(k, row.step));
            if (stepped) {
                context_store(entry.block_step, row.block);
                context_store(entry.block_step_q, c17_twiddle_quotient(k, row.block));
            }
            context_store(entry.current, row.current);
        }
    }
}

constexpr ContextKind forward_cyclic{false, false};
constexpr ContextKind forward_twisted{false, true};
constexpr ContextKind inverse_cyclic{true, false};
constexpr ContextKind inverse_twisted{true, true};

}  // namespace

// Each kind's plain builder and its stepped twin.
#define KVP_C17_CONTEXT_BUILDERS(name, kind)                                                                   \
    void c17_twiddles_##name(C17TwiddleContext& context, C17TwiddleEntry* entries, const C17Tables& tables,     \
                             const C17Plan& plan, int32_t level, int32_t log_entries, uint64_t first_block) {  \
        context_build(context, entries, tables, plan, level, log_entries, first_block, 0, kind);               \
    }                                                                                                          \
    void c17_twiddles_##name##_stepped(C17TwiddleContext& context, C17TwiddleEntry* entries,                   \
                                       const C17Tables& tables, const C17Plan& plan, int32_t level,            \
                                       int32_t log_entries, uint64_t first_block, int32_t shift) {             \
        context_build(context, entries, tables, plan, level, log_entries, first_block, shift, kind);           \
    }

KVP_C17_CONTEXT_BUILDERS(fwd, forward_cyclic)
KVP_C17_CONTEXT_BUILDERS(fwd_twisted, forward_twisted)
KVP_C17_CONTEXT_BUILDERS(inv, inverse_cyclic)
KVP_C17_CONTEXT_BUILDERS(inv_twisted, inverse_twisted)

#undef KVP_C17_CONTEXT_BUILDERS

// A ladder's power and its inverse power from the ladder of inverse roots.
#define KVP_C17_LADDERS(name, roots)                                                                           \
    void c17_ladder_##name(const C17PrimeBlock* blocks, uint32_t block_count, int32_t level, uint64_t x,      \
                           uint64_t (*out)[4]) {                                                               \
        context_ladder(blocks, block_count, level, x, out, &C17PrimeBlock::roots##_fwd);                       \
    }                                                                                                          \
    void c17_ladder_##name##_inv(const C17PrimeBlock* blocks, uint32_t block_count, int32_t level, uint64_t x, \
                                 uint64_t (*out)[4]) {                                                         \
        context_ladder(blocks, block_count, level, x, out, &C17PrimeBlock::roots##_inv);                       \
    }

KVP_C17_LADDERS(pow2, roots2)
KVP_C17_LADDERS(pow, roots)

#undef KVP_C17_LADDERS

void c17_advance_context(const C17TwiddleContext& context, const C17Tables& tables) {
    // The block steps of a context without them were never written.
    if (context.advances == 0) return;
    const uint64_t rows = uint64_t(1) << context.log_entries;
    for (uint32_t i = 0; i < context.prime_count; ++i) {
        const C17Lanes k = C17Lanes::load(&tables.records[i]);
        C17TwiddleEntry* prime_entries = context.prime_entries(i);
        for (uint64_t r = 0; r < rows; ++r) {
            C17TwiddleEntry& entry = prime_entries[r];
            context_store(entry.current, context_mul(k, context_load(entry.current), context_load(entry.block_step),
                                                     context_load(entry.block_step_q)));
        }
    }
}

}  // namespace kvp
