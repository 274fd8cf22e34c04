/*
 * Builds one record of constants per prime (roots, scales, lane units) with the twiddle tables
 * that go with it, and regroups up to four records into a block with one prime per lane. Products
 * here take their second factor as a pair, a value v in [0, p) with floor(v * 2^52 / p), and
 * return a value in [0, p). The arithmetic reads its prime from the lane head at the very start of
 * a record, so the head is written first, then the ladders, then the tables and blocks that draw
 * on them. The allocating functions build into a fresh block and only then swap it into the
 * caller's holder.
 */
#include "transforms/c17/tables/c17_prime_records.h"

#include <bit>
#include <cstring>

#include "core/assertion.h"
#include "platform/aligned_malloc.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt/ntt_table_form.h"
#include "transforms/ntt/ntt_twiddle_areas.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace c17_record_build {

// Gathers one lane's column from seven vectors of four words: lane 2 takes words 2, 6, 10, 14, 18,
// 22 and 26. The initialiser relies on the field order of C17Lane and on the word order of
// c17_write_lane_head, so the three have to change together.
C17Lane lane_of(const void* head, int lane) {
    const uint64_t* w = static_cast<const uint64_t*>(head);
    return {w[0 + lane], w[4 + lane], w[8 + lane], std::bit_cast<double>(w[12 + lane]),
            std::bit_cast<double>(w[16 + lane]), w[20 + lane], w[24 + lane]};
}

// Value v in [0, p) with its quotient.
C17Pair pair_of(const C17Prime& record, uint64_t v) { return {v, c17_quotient(record, v)}; }

// The values must already be in [0, p), or the quotients do not match them. All four quotients use
// lane 0 of the record's head, so a unit made here belongs to a single prime.
C17Unit unit_of(const C17Prime& record, const uint64_t (&v)[4]) {
    C17Unit u{};
    for (int l = 0; l < 4; l++) {
        u.value[l] = v[l];
        u.quotient[l] = c17_quotient(record, v[l]);
    }
    return u;
}

// [1, x, x^2, x^3].
C17Unit powers4(const C17Prime& record, C17Pair x) {
    const uint64_t x2 = c17_sqr_pair(record, x);
    const uint64_t x3 = c17_mul_pair(record, x2, x);
    return unit_of(record, {1, x.value, x2, x3});
}

uint64_t pow48_of(uint64_t p) { return (uint64_t(1) << 48) % p; }

// The one-lane arithmetic the shared record builders ask for.
struct RecordArith {
    // Held by reference: the head of this record must be written before the first call, since each
    // operation here reads the prime and its reciprocals from it.
    const C17Prime& r;
    uint64_t p;
    C17Pair pair(uint64_t v) const { return pair_of(r, v); }
    uint64_t quotient(uint64_t v) const { return c17_quotient(r, v); }
    uint64_t mul(uint64_t a, C17Pair b) const { return c17_mul_pair(r, a, b); }
    // A plain second factor costs a fresh quotient on each call; the pair overload avoids that
    // when a factor repeats.
    uint64_t mul(uint64_t a, uint64_t b) const { return mul(a, pair(b)); }
    uint64_t pow(C17Pair x, uint64_t e) const { return c17_pow(r, x, e); }
    uint64_t pow(uint64_t x, uint64_t e) const { return pow(pair(x), e); }
    uint64_t sqr(C17Pair x) const { return c17_sqr_pair(r, x); }
};

using RecordRows = NttPrimeRecordRows<RecordArith, C17Unit>;

// The lane units the shared rows do not hold: [1, w4, 1, w4] and
// [1, w8, w8^2, w8^3], each way.
void build_lane_units(C17Prime& r) {
    // w8 is slot 3 of the ladder raised to the odd factor (a factor of 3 cubes it, a factor of 1
    // keeps it), and w4 is the square of w8. The ladders must therefore be filled before this
    // runs.
    const uint32_t c = uint32_t(r.odd_factor);
    const C17Pair w8 = pair_of(r, c17_pow(r, r.roots_fwd[3], c));
    const C17Pair w8_inv = pair_of(r, c17_pow(r, r.roots_inv[3], c));
    const uint64_t w4 = c17_sqr_pair(r, w8);
    const uint64_t w4_inv = c17_sqr_pair(r, w8_inv);
    r.w4_lanes = unit_of(r, {1, w4, 1, w4});
    r.w4_lanes_inv = unit_of(r, {1, w4_inv, 1, w4_inv});
    r.w8_lanes = powers4(r, w8);
    r.w8_lanes_inv = powers4(r, w8_inv);
}

using C17TwiddleArea = NttTwiddleArea<C17Pair, C17Unit, 2>;

// Natural powers x^0 .. x^(count - 1) into pairs.
void pair_powers(const C17Prime& r, C17Pair* out, uint64_t count, C17Pair x) {
    // The running power comes back from c17_mul_pair in [0, p), as pair_of requires. Only x needs
    // a quotient for the multiplication, and it is passed in ready.
    uint64_t v = 1;
    for (uint64_t j = 0; j < count; j++) {
        out[j] = pair_of(r, v);
        v = c17_mul_pair(r, v, x);
    }
}

// The seven lane fields of a head that may lie off the 32-byte grid.
C17Lanes lanes_of(const void* head) {
    // C17Lanes::load uses aligned loads, so the 28 head words (224 bytes) are copied to an aligned
    // buffer first.
    alignas(32) uint64_t aligned_head[28];
    std::memcpy(aligned_head, head, sizeof aligned_head);
    return C17Lanes::load(aligned_head);
}

// Units of x^(4m) .. x^(4m + 3), m = 0 .. count - 1: each unit is the last
// times x^4, four lanes at once.
void unit_powers(const C17Prime& r, C17Unit* out, uint64_t count, C17Pair x) {
    // One prime fills all four lanes of a record's head, so the lanes can advance together by the
    // same factor x^4: [1, x, x^2, x^3] becomes [x^4, x^5, x^6, x^7] after one step.
    const C17Lanes k = lanes_of(&r);
    const uint64_t x4 = c17_pow(r, x, 4);
    const __m256i step = lanes_set64(int64_t(x4));
    const __m256i step_q = lanes_set64(int64_t(c17_quotient(r, x4)));
    const C17Unit first = powers4(r, x);
    __m256i v = lanes_loadu(first.value);
    for (uint64_t m = 0; m < count; m++) {
        lanes_storeu(out[m].value, v);
        // The quotient is only right for v in [0, p). The first unit satisfies this, and
        // c17_normalize restores it after each product, which lies in [-p, p).
        lanes_storeu(out[m].quotient, c17_twiddle_quotient(k, v));
        v = c17_normalize(k, c17_mul_twiddle(k, c17_lift(k, v), step, step_q));
    }
}

// The twiddle area's powers: r_i^j from the ladder r, rows from w.
struct C17TwiddlePowers {
    const C17Prime& r;
    void scalar(C17Pair* out, uint64_t count, uint32_t level, bool inverse) const {
        pair_powers(r, out, count, (inverse ? r.roots2_inv : r.roots2_fwd)[level]);
    }
    void rows(C17Unit* out, uint64_t count, uint32_t level, bool inverse) const {
        unit_powers(r, out, count, (inverse ? r.roots_inv : r.roots_fwd)[level]);
    }
};

}  // namespace c17_record_build

using namespace c17_record_build;

// Lane 0 stands for the whole record because build writes the same prime to all four lanes.
uint64_t c17_quotient(const C17Prime& record, uint64_t v) {
    return c17_twiddle_quotient_lane(lane_of(&record, 0), v);
}

// The lift makes a small negative input usable: -1 becomes 8p - 1, the same residue. The product
// then lies in [-p, p), and normalizing adds p to a negative one, so -3 ends as p - 3. The pair's
// value must be in [0, p) and its quotient must belong to this prime.
uint64_t c17_mul_pair(const C17Prime& record, uint64_t a, C17Pair pair) {
    const C17Lane k = lane_of(&record, 0);
    return c17_normalize_lane(k, c17_mul_twiddle_lane(k, c17_lift_lane(k, a), pair.value, pair.quotient));
}

uint64_t c17_sqr_pair(const C17Prime& record, C17Pair pair) { return c17_mul_pair(record, pair.value, pair); }

uint64_t c17_pow(const C17Prime& record, C17Pair pair, uint64_t e) {
    const C17Unit base = {{pair.value, pair.value, pair.value, pair.value},
                          {pair.quotient, pair.quotient, pair.quotient, pair.quotient}};
    return c17_pow_x4(&record, base, e).value[0];
}

// Left-to-right binary power, with one exponent for all lanes but a base and a prime per lane. An
// exponent of 0 gives 1 with its quotient.
C17Unit c17_pow_x4(const void* head, const C17Unit& base, uint64_t e) {
    const C17Lanes k = lanes_of(head);
    const __m256i w = lanes_loadu(base.value);
    const __m256i wq = lanes_loadu(base.quotient);
    __m256i acc = lanes_set64(1);
    if (e != 0) {
        acc = w;
        __m256i acc_q = wq;
        // The top bit is used up by starting at the base, so the loop begins one bit below it. For
        // e = 5 (binary 101) the first pass squares to x^2, the second squares to x^4 and
        // multiplies to x^5; for e = 1 the loop does not run.
        for (int bit = std::bit_width(e) - 1; bit-- > 0;) {
            acc = c17_normalize(k, c17_mul_twiddle(k, c17_lift(k, acc), acc, acc_q));
            if ((e >> bit) & 1) acc = c17_normalize(k, c17_mul_twiddle(k, c17_lift(k, acc), w, wq));
            // The next squaring uses acc as its own twiddle factor, so the quotient has to be
            // renewed whenever acc changes; the base keeps wq throughout.
            acc_q = c17_twiddle_quotient(k, acc);
        }
    }
    C17Unit out;
    lanes_store(out.value, acc);
    lanes_store(out.quotient, c17_twiddle_quotient(k, acc));
    return out;
}

// The allocators reserve this many bytes per prime and c17_build_twiddle_tables fills them, so the
// size and the layout written there must agree.
uint64_t c17_twiddle_bytes(uint32_t odd_factor, C17TableLevels levels) {
    return C17TwiddleArea::bytes(odd_factor, levels);
}

void C17Prime::build(C17Prime* record, const C17PrimeSet& set, int32_t i) {
    const uint64_t p = set.primes[i];
    if (p == 0) invalid_function_parameters();
    ntt_fill_record_aside(record, [&](C17Prime& r) {
        r.odd_factor = set.odd_factor;
        r.max_log = set.max_log;
        r.prime = p;
        r.max_length = uint64_t(set.odd_factor) << set.max_log;
        // The head comes before everything that multiplies: the root check, ladders and rows below
        // all compute through it.
        const C17Lane lane = c17_lane_for_prime(p);
        const C17Lane lanes[4] = {lane, lane, lane, lane};
        c17_write_lane_head(lanes, &r);
        const RecordRows rows{{r, p}, set.odd_factor, set.max_log};
        // A root outside [0, p) is refused before any pair is formed from it, as its quotient
        // would be wrong.
        if (set.roots[i] >= p) invalid_function_parameters();
        rows.check_root(set.roots[i]);
        rows.broadcast(r.pow48, pow48_of(p));
        rows.scales(r.scale, set.half_inverses[i]);
        rows.ladders(set.roots[i], {r.roots_fwd, r.roots_inv, r.roots2_fwd, r.roots2_inv});
        rows.base_rows(r.zeta_powers, {r.w4c_rows, r.w4c_rows_inv}, {r.roots_fwd, r.roots_inv});
        // Reads slot 3 of both ladders, so it has to follow rows.ladders.
        build_lane_units(r);
        rows.level_rows({r.level_rows_fwd, r.level_rows_inv}, {r.roots_fwd, r.roots_inv});
        // All ones up to the bit length of p: a 47-bit prime gives 2^47 - 1. As p is below 2^48,
        // the shift stays well inside 64 bits.
        r.prime_mask = (uint64_t(1) << std::bit_width(p)) - 1;
    });
}

void c17_build_twiddle_tables(C17Prime* record, void* area, C17TableLevels levels) {
    C17Prime& r = *record;
    const uint32_t outer = levels.max_outer;
    const uint32_t depth = levels.max_depth;
    // Levels past s would read ladder slots the record leaves unset.
    if (outer > uint32_t(r.max_log) || depth > uint32_t(r.max_log)) invalid_function_parameters();
    // Slots are cleared first, so a level that gets no table reads as null and not as a pointer
    // from an earlier build.
    for (uint32_t i = 0; i < c17_ladder_slots; i++) {
        r.vec_twiddles_fwd[i] = r.vec_twiddles_inv[i] = nullptr;
        r.pair_twiddles_fwd[i] = r.pair_twiddles_inv[i] = nullptr;
    }
    const C17TwiddlePowers powers{r};
    // The area holds the scalar pairs first and the vector units right behind them, which is why
    // the second call starts at scalar_bytes(outer).
    C17TwiddleArea::scalar(area, outer, r.pair_twiddles_fwd, r.pair_twiddles_inv, powers);
    C17TwiddleArea::vector(static_cast<unsigned char*>(area) + C17TwiddleArea::scalar_bytes(outer),
                           uint64_t(r.odd_factor), depth, r.vec_twiddles_fwd, r.vec_twiddles_inv, &r.w4_lanes,
                           &r.w4_lanes_inv, powers);
    r.twiddle_levels = levels;
}

void c17_pack_twiddle_block(C17PrimeBlock* block, const C17Prime* const (&records)[4]) {
    // Lanes without a record repeat the first one, so records[0] must not be null: {a, b, null,
    // null} packs as a, b, a, a. The loop stops at the first null, and a record after a gap is not
    // used.
    const C17Prime* lanes[4] = {records[0], records[0], records[0], records[0]};
    for (int l = 1; l < 4 && records[l] != nullptr; l++) lanes[l] = records[l];
    C17Lane heads[4];
    for (int l = 0; l < 4; l++) heads[l] = c17_lane_for_prime(lanes[l]->prime);
    c17_write_lane_head(heads, block);
    for (uint32_t i = 0; i < c17_ladder_slots; i++) {
        const C17Pair* sources[4][4];
        for (int l = 0; l < 4; l++) {
            sources[0][l] = &lanes[l]->roots_fwd[i];
            sources[1][l] = &lanes[l]->roots_inv[i];
            sources[2][l] = &lanes[l]->roots2_fwd[i];
            sources[3][l] = &lanes[l]->roots2_inv[i];
        }
        C17Unit* outs[4] = {&block->roots_fwd[i], &block->roots_inv[i], &block->roots2_fwd[i], &block->roots2_inv[i]};
        for (int ladder = 0; ladder < 4; ladder++)
            for (int l = 0; l < 4; l++) {
                // The value is cut to its 52 significant bits and its quotient is computed anew
                // with the constants of that lane's own prime.
                const uint64_t v = sources[ladder][l]->value & c17_bits::mask52;
                outs[ladder]->value[l] = v;
                outs[ladder]->quotient[l] = c17_twiddle_quotient_lane(heads[l], v);
            }
    }
}

C17BuiltTables c17_build_prime_tables(C17Tables& descriptor, void* buffer, uint64_t carried) {
    // Without outer levels nothing is built: the descriptor stays untouched and the caller gets
    // back its own buffer position and byte count.
    if (descriptor.max_outer == 0) return {buffer, carried};
    const C17PrimeSet& set = *descriptor.prime_set;
    const C17TableLevels levels{descriptor.max_depth, descriptor.max_outer};
    const uint32_t n = descriptor.prime_count;
    const uint64_t area = c17_twiddle_bytes(descriptor.odd_factor, levels);
    // The descriptor takes the addresses only once the build is through.
    C17Prime* records = nullptr;
    C17PrimeBlock* first_block = nullptr;
    void* end = ntt_build_table_block<C17Prime, C17PrimeBlock, 4>(
        buffer, n, area, C17Tables::bytes_needed(set, levels).total, records, first_block,
        [&](C17Prime* record, uint32_t i, void* twiddles) {
            C17Prime::build(record, set, int32_t(i));
            c17_build_twiddle_tables(record, twiddles, levels);
        },
        [](C17PrimeBlock* block, const C17Prime* const* list) {
            // The packer takes a reference to an array of exactly four, so the list is copied into
            // one; four entries must be readable even for a short last group.
            const C17Prime* const group[4] = {list[0], list[1], list[2], list[3]};
            c17_pack_twiddle_block(block, group);
        });
    descriptor.records = records;
    descriptor.first_block = first_block;
    return {end, n * area};
}

namespace c17_record_build {

// The holder takes the new block only once it is built, and frees the one it
// had; a build that throws frees the new block and leaves the holder as it was.
template <typename T, typename Build>
void replace_held(T*& holder, T* block, Build&& build) {
    try {
        build(block);
    } catch (...) {
        aligned_free(block);
        throw;
    }
    // The holder is switched before the old block is freed, so it never names freed memory.
    // Pointers taken earlier into the old block end here.
    T* previous = holder;
    holder = block;
    aligned_free(previous);
}

}  // namespace c17_record_build

// The holder owns the memory, while the descriptor only receives addresses inside it from the
// build. Both must therefore be kept and replaced together.
void c17_alloc_prime_tables(void*& holder, C17Tables& descriptor) {
    const C17TableLevels levels{descriptor.max_depth, descriptor.max_outer};
    void* block = aligned_malloc(C17Tables::bytes_needed(*descriptor.prime_set, levels).total, 64);
    c17_record_build::replace_held(holder, block, [&](void* b) { c17_build_prime_tables(descriptor, b, 0); });
}

// Record and twiddle area share one allocation, with the area starting directly after the record
// at r + 1, so freeing the record frees its tables too. The record is built first because the
// tables read its ladders, lane units and max_log.
void C17Prime::alloc_single(C17Prime*& holder, const C17PrimeSet& set, int32_t i, C17TableLevels levels) {
    const uint64_t area = c17_twiddle_bytes(set.odd_factor, levels);
    C17Prime* record = static_cast<C17Prime*>(aligned_malloc(sizeof(C17Prime) + area, 32));
    c17_record_build::replace_held(holder, record, [&](C17Prime* r) {
        C17Prime::build(r, set, i);
        c17_build_twiddle_tables(r, r + 1, levels);
    });
}

}  // namespace kvp
