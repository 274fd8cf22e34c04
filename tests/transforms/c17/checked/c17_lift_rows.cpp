/*
 * Drives the kernels of ten row lengths with edge, random and prepared rows while the checked
 * lifts record how far their inputs reach. A ClassRig holds one prime's record and the work rows,
 * and run_block sends a row through one kernel entry chosen by slot number. The results go to
 * process-wide state, the running span and the fault counter, so a caller clears them before the
 * run it wants to measure. Some slots read packed rows that earlier blocks wrote, which makes the
 * order of slots matter and is why prime_spectra comes first in the random runs.
 */
#include "transforms/c17/checked/c17_lift_rows.h"

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/c17/kernels/c17_exact_doubles.h"
#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/kernels/c17_kernels_odd5.h"
#include "transforms/c17/kernels/c17_kernels_odd7.h"
#include "transforms/c17/kernels/c17_kernels_pow2.h"
#include "transforms/c17/tables/c17_lanes.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"

#ifndef KVP_C17_CHECKED_LIFTS
#error "the checked rows build only with the lifts checked"
#endif

namespace kvp {

// An empty span has lowest above highest, so the first value merged in replaces both ends.
// any_lift relies on the same convention.
C17LiftSpan c17_lift_span{INT64_MAX, INT64_MIN, HUGE_VAL, -HUGE_VAL};

// Counts, never stops: a run reports every lane that left the window.
void c17_lift_window_fault(uint64_t e, uint64_t p) {
    // The post-increment lets just the first fault since the last clear store its lane and prime;
    // later ones add to the count.
    test::c17_checked::LiftFaults& f = test::c17_checked::lift_faults();
    if (f.count++ == 0) f.first_e = e, f.first_p = p;
}

namespace test::c17_checked {

// The span lives outside this object, so it is reset along with the counters. Otherwise any_lift
// would go on reporting lifts from an earlier run.
void LiftFaults::clear() {
    *this = {};
    c17_lift_span = {INT64_MAX, INT64_MIN, HUGE_VAL, -HUGE_VAL};
}
// Divides the raw extremes by a single p, which is meaningful when all lifts since the last clear
// used that prime. For runs over several primes the own_p pair below reads extremes kept in units
// of p.
double LiftFaults::lowest_in_p(uint64_t p) { return double(c17_lift_span.lowest) / double(p); }
double LiftFaults::highest_in_p(uint64_t p) { return double(c17_lift_span.highest) / double(p); }
double LiftFaults::lowest_in_own_p() { return c17_lift_span.lowest_in_p; }
double LiftFaults::highest_in_own_p() { return c17_lift_span.highest_in_p; }
bool LiftFaults::any_lift() { return c17_lift_span.lowest <= c17_lift_span.highest; }

// The object is built on the first call, and the fault hook and the callers share this one
// instance.
LiftFaults& lift_faults() {
    static LiftFaults faults;
    return faults;
}
std::string LiftFaults::describe() const {
    if (count == 0) return "no faults";
    // first_e carries a 52-bit lane. Shifting up by 12 brings bit 51 to the sign position and the
    // signed shift back spreads it, so 2^52 - 5 prints as -5. A lane below -8p then shows up as a
    // negative 8p + e.
    const int64_t e = static_cast<int64_t>(first_e << 12) >> 12;
    return std::to_string(count) + " lanes outside the window, the first e = " + std::to_string(e) +
           " (8p + e = " + std::to_string(static_cast<int64_t>(8 * first_p) + e) + ") at p = " + std::to_string(first_p);
}

namespace {

// L = m << k, as in 224 = 7 << 5. The kernel is held as a getter and looked up when it is asked
// for.
struct Class {
    uint32_t L;
    int32_t m, k;
    const C17Kernel* (*kernel)();
};
const Class classes[class_count] = {
    {32, 1, 5, c17_kernel_32},   {48, 3, 4, c17_kernel_48},   {64, 1, 6, c17_kernel_64},
    {80, 5, 4, c17_kernel_80},   {96, 3, 5, c17_kernel_96},   {112, 7, 4, c17_kernel_112},
    {128, 1, 7, c17_kernel_128}, {160, 5, 5, c17_kernel_160}, {192, 3, 6, c17_kernel_192},
    {224, 7, 5, c17_kernel_224},
};

constexpr uint64_t mask52 = (uint64_t{1} << 52) - 1;
// Patterns for the twelve bits above a 52-bit lane value.
constexpr uint64_t junk[4] = {0, 0x433, 0x467, 0xfff};
// Keeps v modulo 2^52 and replaces the bits above. With high = 0, -1 becomes 2^52 - 1, while 0xfff
// gives plain -1 again; both are the same lane value to code that reads 52 bits.
int64_t lane_word(int64_t v, uint64_t high) {
    return static_cast<int64_t>((static_cast<uint64_t>(v) & mask52) | (high << 52));
}

// Canonical values into the packed form: per 16 values, lane r of word u
// holds value 4u + r and bits 16u..16u+15 of value 12 + r on top.
void pack_values(const std::vector<uint64_t>& v, uint32_t L, int64_t* out) {
    // Sixteen values fit into twelve words because values stay below 2^48, which leaves the top 16
    // bits of a word free for a piece of another value. In the first group r = 1, u = 2 gives word
    // 9: value 9 with bits 32 to 47 of value 13 on top. A row of L = 48 values takes 36 words.
    for (uint32_t g = 0; g < L / 16; ++g)
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t u = 0; u < 3; ++u)
                out[12 * g + 4 * u + r] =
                    int64_t(v[16 * g + 4 * u + r] | (((v[16 * g + 12 + r] >> (16 * u)) & 0xffff) << 48));
}

}  // namespace

// Finds which odd part has the smallest or largest prime among its sets of 4 to 9 primes. best ==
// 0 means nothing has been taken yet, and the strict comparisons keep the first odd part on a tie.
int extreme_odd(bool largest) {
    int best_odd = 1;
    uint64_t best = 0;
    for (int odd : {1, 3, 5, 7})
        for (int count = 4; count <= 9; ++count) {
            const C17PrimeSet* set = c17_prime_set(count, odd);
            for (int i = 0; i < set->count; ++i)
                if (best == 0 || (largest ? set->primes[i] > best : set->primes[i] < best))
                    best = set->primes[i], best_odd = odd;
        }
    return best_odd;
}

// index runs from 0 to class_count - 1, here and in checked_kernel.
uint32_t class_length(int index) { return classes[index].L; }
const C17Kernel* checked_kernel(int index) { return classes[index].kernel(); }

// Both kinds of memory come from the aligned allocator, so plain delete or free must not be used
// on them.
void FreeWords::operator()(int64_t* w) const { aligned_free_or_exit(w); }
void FreeRecord::operator()(C17Prime* r) const { aligned_free_or_exit(r); }

// Takes the extreme prime among the sets for this m and remembers the set and position it came
// from, because the record is built from a set and an index and not from the prime alone.
ClassRig::ClassRig(int index, bool largest)
    : index(index), L(classes[index].L), m(classes[index].m), k(classes[index].k), p(0) {
    int at_count = 0, at_index = 0;
    for (int count = 4; count <= 9; ++count) {
        const C17PrimeSet* set = c17_prime_set(count, m);
        for (int i = 0; i < set->count; ++i) {
            const uint64_t q = set->primes[i];
            if (p == 0 || (largest ? q > p : q < p)) p = q, at_count = count, at_index = i;
        }
    }
    C17Prime* built = nullptr;
    C17Prime::alloc_single(built, *c17_prime_set(at_count, m), at_index, {uint32_t(k), 2});
    // From here the rig owns the record, and its deleter releases it.
    record.reset(built);
    row = words(L);
    keep = words(L);
    spectrum_row = words(L);
    spare = words(L);
}

Words ClassRig::words(uint32_t count) const {
    return Words(static_cast<int64_t*>(aligned_malloc(8 * count, 64)));
}

// Works on a copy of a, so callers can send the same row through several slots. Of the slots, 5
// alone reads b. Slots 2, 3 and 6 take spectrum_row as an earlier block left it, and slot 3 also
// takes keep, which slots 4 and 5 are handed.
void ClassRig::run_block(const C17Kernel* kernel, int slot, const int64_t* a, const int64_t* b) const {
    std::memcpy(row.get(), a, 8 * L);
    switch (slot) {
        case 0: kernel->forward(record.get(), row.get(), nullptr); break;
        case 1: kernel->forward_f(record.get(), row.get(), spectrum_row.get()); break;
        case 2: kernel->inverse_fsqr(record.get(), row.get(), spectrum_row.get(), nullptr); break;
        case 3:
            kernel->inverse_fmul(record.get(), spare.get(), row.get(), spectrum_row.get(), keep.get(), nullptr, nullptr);
            break;
        case 4: kernel->fused_square(record.get(), row.get(), keep.get(), nullptr); break;
        case 5: kernel->fused_multiply(record.get(), row.get(), b, keep.get(), nullptr); break;
        default: kernel->mul_rf_x(record.get(), spare.get(), row.get(), spectrum_row.get(), nullptr); break;
    }
}

// Both packed rows the slots read hold random canonical values before the
// first block (packed here, so no lift runs), so the first inverse_fmul reads
// a valid B.
void ClassRig::prime_spectra(std::mt19937_64& rng) const {
    std::vector<uint64_t> v(L);
    for (int64_t* packed : {spectrum_row.get(), keep.get()}) {
        for (uint64_t& x : v) x = rng() % p;
        pack_values(v, L, packed);
    }
}

uint64_t ClassRig::run_edge_rows() const {
    const C17Kernel* kernel = checked_kernel(index);
    // A and B sit one below 2p and 8p; the opposite ends, -2p and -8p, are reached exactly.
    const int64_t P = int64_t(p), A = 2 * P - 1, B = 8 * P - 1;
    // Patterns repeat along the row. Those of 3, 5 and 7 values drift against the four lanes of a
    // vector, so a lane meets different values from one vector to the next.
    const std::vector<std::vector<int64_t>> rows_a = {
        {A}, {-A}, {-2 * P}, {A, -2 * P}, {-2 * P, A}, {A, -A}, {A, A, -2 * P}, {-2 * P, -2 * P, A, A},
        {A, -2 * P, -2 * P, A, A}, {-2 * P, -2 * P, A, A, -2 * P, A, A}, {A, A, A, -2 * P, -2 * P, -2 * P, A}};
    const std::vector<std::vector<int64_t>> rows_b = {
        {B}, {-B}, {-8 * P}, {B, -8 * P}, {-8 * P, B, B}, {B, B, -8 * P, -8 * P}, {B, -B, -8 * P, B, -8 * P}};
    // Halves at the two far ends over every span a first stage pairs across,
    // so its sums of R inputs reach R times 2p.
    std::vector<std::vector<int64_t>> spans_a;
    for (uint32_t span : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 12u, 14u, 16u, 20u, 24u, 28u, 32u, 40u, 48u, 56u, 64u, 80u, 96u, 112u}) {
        // Both halves of a pattern have to fit into the row, so L = 32 stops at span 16.
        if (2 * span > L) continue;
        for (bool low_first : {false, true}) {
            // For span 2 the two patterns are A, A, -2p, -2p and its mirror. Values one span apart
            // then differ by 4p - 1, the widest gap between A and -2p.
            std::vector<int64_t> pattern(2 * span, low_first ? -2 * P : A);
            for (uint32_t i = span; i < 2 * span; ++i) pattern[i] = low_first ? A : -2 * P;
            spans_a.push_back(pattern);
        }
    }
    Words a = words(L), b = words(L);
    uint64_t blocks = 0;
    auto fill = [&](Words& w, const std::vector<int64_t>& pattern, bool with_junk) {
        for (uint32_t n = 0; n < L; ++n) w[n] = lane_word(pattern[n % pattern.size()], with_junk ? junk[n % 4] : 0);
    };
    for (bool with_junk : {false, true}) {
        // 2p itself, one above the A at which the patterns stop.
        fill(a, {2 * P}, with_junk);
        run_block(kernel, 0, a.get(), nullptr), ++blocks;
        for (const auto& pattern : rows_a) {
            fill(a, pattern, with_junk);
            run_block(kernel, 0, a.get(), nullptr);
            // Slot 1 writes the spectrum that slot 2 reads afterwards, so it has to run first; no
            // prime_spectra call is made here.
            run_block(kernel, 1, a.get(), nullptr);
            blocks += 2;
            for (const auto& pattern_b : rows_b) {
                fill(b, pattern_b, with_junk);
                run_block(kernel, 2, a.get(), b.get()), ++blocks;
            }
        }
        for (const auto& pattern : spans_a) {
            fill(a, pattern, with_junk);
            fill(b, {-8 * P}, with_junk);
            run_block(kernel, 0, a.get(), nullptr);
            run_block(kernel, 1, a.get(), nullptr);
            run_block(kernel, 2, a.get(), b.get());
            blocks += 3;
        }
    }
    // The total covers both parts. For L = 32 it is 332 blocks here and 615 in run_packed_rows,
    // 947 in all.
    return blocks + run_packed_rows(rows_a, spans_a);
}

uint64_t ClassRig::run_packed_rows(const std::vector<std::vector<int64_t>>& rows_a,
                                   const std::vector<std::vector<int64_t>>& spans_a) const {
    const C17Kernel* kernel = checked_kernel(index);
    const int64_t P = int64_t(p);
    Words a = words(L), spectrum = words(L);
    // Packed rows of every value p - 1, of 1 and p - 1 alternating, and of
    // 1: the largest factors the pointwise steps meet.
    std::vector<Words> edges;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<uint64_t> v(L);
        for (uint32_t n = 0; n < L; ++n) v[n] = kind == 0 ? p - 1 : kind == 1 ? (n % 2 ? p - 1 : 1) : 1;
        edges.push_back(words(L));
        pack_values(v, L, edges.back().get());
    }
    uint64_t blocks = 0;
    // One call runs 9 blocks: the forward and squaring pair, two for each of the three edge rows,
    // and a last one that pairs the pattern with its own spectrum. The spectrum stays in a local
    // buffer, so spectrum_row is left alone.
    auto run = [&](const std::vector<int64_t>& pattern, bool with_junk) {
        for (uint32_t n = 0; n < L; ++n) a[n] = lane_word(pattern[n % pattern.size()], with_junk ? junk[n % 4] : 0);
        std::memcpy(row.get(), a.get(), 8 * L);
        kernel->forward_f(record.get(), row.get(), spectrum.get());
        kernel->inverse_fsqr(record.get(), row.get(), spectrum.get(), nullptr);
        blocks += 2;
        for (const Words& e : edges) {
            kernel->inverse_fmul(record.get(), spare.get(), row.get(), spectrum.get(), e.get(), nullptr, nullptr);
            // The calls before this one worked in row, so the pattern is copied in again before
            // mul_rf_x reads it.
            std::memcpy(row.get(), a.get(), 8 * L);
            kernel->mul_rf_x(record.get(), spare.get(), row.get(), e.get(), nullptr);
            blocks += 2;
        }
        std::memcpy(row.get(), a.get(), 8 * L);
        kernel->mul_rf_x(record.get(), spare.get(), row.get(), spectrum.get(), nullptr), ++blocks;
    };
    for (bool with_junk : {false, true}) {
        run({2 * P}, with_junk);
        for (const auto& pattern : rows_a) run(pattern, with_junk);
        for (const auto& pattern : spans_a) run(pattern, with_junk);
    }
    // Here the edge rows serve as spectra themselves, reaching extremes that the transform of a
    // pattern need not produce.
    for (const Words& e : edges) {
        kernel->inverse_fsqr(record.get(), row.get(), e.get(), nullptr), ++blocks;
    }
    return blocks;
}

// A null kernel means the checked one, a negative only_slot cycles through all slots, and a null
// spans skips the per-slot extremes. spans is indexed by slot number and its entries are merged
// into, so the caller sets them up beforehand.
void ClassRig::run_random_rows(uint64_t blocks, uint64_t seed, const C17Kernel* kernel, int only_slot,
                               SlotSpan* spans) const {
    if (kernel == nullptr) kernel = checked_kernel(index);
    std::mt19937_64 rng(seed);
    const int64_t P = int64_t(p);
    // Both ends are inclusive, giving the ranges -2p to 2p - 1 and -8p to 8p - 1.
    std::uniform_int_distribution<int64_t> value_a(-2 * P, 2 * P - 1), value_b(-8 * P, 8 * P - 1);
    Words a = words(L), b = words(L);
    prime_spectra(rng);
    for (uint64_t block = 0; block < blocks; ++block) {
        const int slot = only_slot >= 0 ? only_slot : int(block % slot_count);
        // One slot alone: fresh packed rows for every block that reads them.
        if (only_slot >= 0 && (slot == 2 || slot == 3 || slot == 6)) prime_spectra(rng);
        for (uint32_t n = 0; n < L; ++n) a[n] = lane_word(value_a(rng), junk[rng() % 4]);
        // b is drawn just for the slot that reads it, so the random sequence depends on which
        // slots run.
        if (slot == 5)
            for (uint32_t n = 0; n < L; ++n) b[n] = lane_word(value_b(rng), junk[rng() % 4]);
        if (spans == nullptr) {
            run_block(kernel, slot, a.get(), b.get());
            continue;
        }
        // The block's own span, then merged back into the running one.
        const C17LiftSpan before = c17_lift_span;
        // Emptying the global span lets it hold this block's lifts alone, which is what assigns an
        // extreme to a slot.
        c17_lift_span = {INT64_MAX, INT64_MIN, HUGE_VAL, -HUGE_VAL};
        run_block(kernel, slot, a.get(), b.get());
        const C17LiftSpan block_span = c17_lift_span;
        // A block without lifts leaves the span empty, and its placeholder ends must not be taken
        // for extremes of the slot.
        if (block_span.lowest <= block_span.highest) {
            spans[slot].lowest = std::min(spans[slot].lowest, double(block_span.lowest) / double(p));
            spans[slot].highest = std::max(spans[slot].highest, double(block_span.highest) / double(p));
        }
        c17_lift_span = {std::min(before.lowest, block_span.lowest), std::max(before.highest, block_span.highest),
                         std::min(before.lowest_in_p, block_span.lowest_in_p),
                         std::max(before.highest_in_p, block_span.highest_in_p)};
    }
}

// Draws the rows ahead of time so that run_prepared spends no random draws on them inside its
// loop. Rows from an earlier call are dropped.
void ClassRig::fill_random(uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    const int64_t P = int64_t(p);
    std::uniform_int_distribution<int64_t> value_a(-2 * P, 2 * P - 1), value_b(-8 * P, 8 * P - 1);
    prepared_a.clear();
    prepared_b.clear();
    for (int r = 0; r < count; ++r) {
        prepared_a.push_back(words(L));
        prepared_b.push_back(words(L));
        for (uint32_t n = 0; n < L; ++n) {
            prepared_a.back()[n] = lane_word(value_a(rng), junk[rng() % 4]);
            prepared_b.back()[n] = lane_word(value_b(rng), junk[rng() % 4]);
        }
    }
}

void ClassRig::run_prepared(uint64_t blocks, const C17Kernel* kernel) const {
    // With no rows the modulo below would divide by zero.
    if (prepared_a.empty()) throw std::logic_error("fill_random first");
    const uint64_t count = prepared_a.size();
    // The seed follows from the row count, so repeated runs start from the same packed rows.
    std::mt19937_64 rng(count);
    prime_spectra(rng);
    for (uint64_t block = 0; block < blocks; ++block) {
        // Row and slot both advance with block. If count shares a factor with slot_count, a row
        // meets some of the slots only; with the two equal it would stay with a single slot.
        const uint64_t r = block % count;
        run_block(kernel, int(block % slot_count), prepared_a[r].get(), prepared_b[r].get());
    }
}

// Lifts up to four values directly, without a kernel. Lanes not given are zero, and a fifth value
// would wrap round and replace the first.
void ClassRig::lift_lanes(std::initializer_list<int64_t> lanes) const {
    alignas(32) int64_t v[4] = {};
    int i = 0;
    for (int64_t lane : lanes) v[i++ & 3] = lane;
    const C17Lanes lanes_of_p = C17Lanes::load(record->prime_x4);
    // The volatile store keeps the compiler from dropping a lift whose result nobody uses.
    volatile int64_t sink = _mm256_extract_epi64(c17_lift(lanes_of_p, _mm256_load_si256(reinterpret_cast<const __m256i*>(v))), 0);
    static_cast<void>(sink);
}

// The same for the exact product: multiplying by 1.0 leaves the given value as the one thing under
// test. Integers up to 2^53 in magnitude convert to double exactly; larger ones may round.
void ClassRig::exact_lanes(std::initializer_list<int64_t> lanes) const {
    alignas(32) double v[4] = {};
    int i = 0;
    for (int64_t lane : lanes) v[i++ & 3] = static_cast<double>(lane);
    const C17ExactLanes c(C17Lanes::load(record->prime_x4));
    volatile double sink = _mm256_cvtsd_f64(c17_exact_mul(c, _mm256_load_pd(v), _mm256_set1_pd(1.0)));
    static_cast<void>(sink);
}

}  // namespace test::c17_checked
}  // namespace kvp
