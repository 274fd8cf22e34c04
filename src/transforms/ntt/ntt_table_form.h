// The record form of a number-theoretic family (ModuleRecordForm), written
// once: its descriptors, one per prime set in the module table, set up from
// the twiddle sizer's levels, the table blocks of the marked ones built one
// after the other in the family's order, and the bytes of those blocks. A
// family's traits F name what differs:
//   Spec, Tables, Levels      its prime set, descriptor and level pair
//                             {vector levels, scalar levels}
//   specs()                   its prime sets in build order
//   module_bytes              the module table's bytes, cleared by the set-up
//   prime_count(s), base(s)   of a prime set
//   descriptor(base, n, b)    the descriptor of prime set (n, b) in the table
//   setup(t, s, levels)       the descriptor's set-up, no tables
//   bytes(s, levels)          the bytes of a prime set's table block
//   build(t, block)           builds the descriptor's block at `block` and
//                             returns its end; `block` for one without levels
//   head(t)                   the descriptor's NttDescriptorHead
#pragma once

#include <cstdint>
#include <cstring>

#include "multiply/twiddle_sizer.h"
#include "platform/vector/lanes.h"
#include "transforms/ntt/ntt_shoup.h"
#include "transforms/table_records.h"

namespace kvp {

// The sizer's levels of (p, b); the zero pair when it marked none.
template <class Levels>
Levels ntt_sizer_levels(const TwiddleSizer& sizer, uint32_t p, uint32_t b) {
    const TwiddleLevels& entry = sizer.entry(p, b);
    return entry.used ? Levels{entry.bk_levels, entry.ck_levels} : Levels{};
}

// What the shared header reads of a descriptor: its prime count and base,
// levels, the bound of the coefficient check (its log2 of the base),
// its tables (null until built) and prime set.
template <class Spec, class Levels>
struct NttDescriptorHead {
    uint32_t count;
    uint32_t base;
    Levels levels;
    uint32_t bound;
    void* tables;
    const Spec* spec;
};

template <class F>
struct NttTableForm {
    using Spec = typename F::Spec;
    using Levels = typename F::Levels;

    static Levels levels(const TwiddleSizer& sizer, const Spec& spec) {
        return ntt_sizer_levels<Levels>(sizer, uint32_t(F::prime_count(spec)), uint32_t(F::base(spec)));
    }

    // The table bytes of the prime sets the sizer marked.
    static uint64_t sizer_bytes(const TwiddleSizer& sizer) {
        uint64_t total = 0;
        for (const Spec& spec : F::specs()) {
            const TwiddleLevels& entry = sizer.entry(uint32_t(F::prime_count(spec)), uint32_t(F::base(spec)));
            if (entry.used && entry.ck_levels != 0) total += F::bytes(spec, Levels{entry.bk_levels, entry.ck_levels});
        }
        return total;
    }

    // Clears the module table and sets up every descriptor; no tables.
    static void setup(void* base, const TwiddleSizer& sizer) {
        std::memset(base, 0, F::module_bytes);
        for (const Spec& spec : F::specs()) F::setup(descriptor(base, spec), spec, levels(sizer, spec));
    }

    // Builds, in the family's order from `address` on, the block of every
    // descriptor with levels; returns the end of the last one.
    static void* build_blocks(void* base, void* address) {
        for (const Spec& spec : F::specs()) address = F::build(descriptor(base, spec), address);
        return address;
    }

    static void build_tables(const TwiddleSizer& sizer, void* base, void* tables) {
        setup(base, sizer);
        build_blocks(base, tables);
    }

    // Coefficients reach 2 << (levels + bound) before they fail.
    static TableRecord view(const TwiddleModule&, const void* module, uint32_t p, uint32_t b) {
        const auto head = F::head(F::descriptor(const_cast<void*>(module), int32_t(p), int32_t(b)));
        const auto [vector_levels, scalar_levels] = head.levels;
        const uint64_t bytes = head.tables != nullptr ? F::bytes(*head.spec, head.levels) : 0;
        return table_record_header(head.count, head.base, vector_levels, scalar_levels, head.bound, head.tables, bytes);
    }

    static constexpr ModuleRecordForm form{{sizer_bytes, build_tables}, setup, view};

private:
    static auto& descriptor(void* base, const Spec& spec) {
        return F::descriptor(base, F::prime_count(spec), F::base(spec));
    }
};

// The bytes of a prime set's table block: n prime records, one group record
// per `group` primes, then n twiddle areas, rounded up to 64 bytes.
constexpr uint64_t ntt_table_block_bytes(uint64_t n, uint64_t group, uint64_t record_bytes, uint64_t group_bytes,
                                         uint64_t area_bytes) {
    return (((n - 1) / group + 1) * group_bytes + n * area_bytes + n * record_bytes + 63) & ~uint64_t(63);
}

// Builds that block at `block` (64-byte aligned) for n primes, 16 at most:
// record i by build_record(record, i, its area), then every group record by
// build_group(group, its first record's place in a list of the records in
// prime order, a null after the last); the padding up to `block_bytes` is
// cleared, so that a block reads the same whatever the memory held. Sets
// the records' and groups' addresses and returns the block's end.
template <class Record, class Group, uint32_t GroupSize, class BuildRecord, class BuildGroup>
void* ntt_build_table_block(void* block, uint32_t n, uint64_t area_bytes, uint64_t block_bytes, Record*& records,
                            Group*& groups, BuildRecord&& build_record, BuildGroup&& build_group) {
    unsigned char* start = static_cast<unsigned char*>(block);
    const uint32_t group_count = (n - 1) / GroupSize + 1;
    unsigned char* areas = start + n * sizeof(Record) + group_count * sizeof(Group);
    records = reinterpret_cast<Record*>(start);
    groups = reinterpret_cast<Group*>(start + n * sizeof(Record));
    const Record* list[16 + GroupSize] = {};
    for (uint32_t i = 0; i < n; i++) {
        build_record(records + i, i, areas + i * area_bytes);
        list[i] = records + i;
    }
    for (uint32_t g = 0; g < group_count; g++) build_group(groups + g, &list[GroupSize * g]);
    unsigned char* end = start + block_bytes;
    unsigned char* used = areas + n * area_bytes;
    std::memset(used, 0, uint64_t(end - used));
    return end;
}

// The table block of a family whose prime sets' records are sized and
// built alike: area_bytes(b, levels) is one prime's twiddle area,
// build_prime(record, spec, i) prime record i, build_roots(record, area,
// levels) its area, build_group(group, list) a group record.
template <class Record, class Group, uint32_t GroupSize, auto area_bytes, auto build_prime, auto build_roots,
          auto build_group>
struct NttTableBlock {
    template <class Levels>
    static uint64_t bytes(uint64_t n, uint32_t b, Levels levels) {
        return ntt_table_block_bytes(n, GroupSize, sizeof(Record), sizeof(Group), area_bytes(b, levels));
    }

    // The block of prime set `spec` (n primes of base b) at `block`, 64-byte
    // aligned; returns its end. Without scalar levels it builds nothing and
    // returns `block`.
    template <class Spec, class Levels>
    static void* build(void* block, const Spec& spec, uint32_t n, uint32_t b, Levels levels, Record*& records,
                       Group*& groups) {
        [[maybe_unused]] const auto [vector_levels, scalar_levels] = levels;
        if (scalar_levels == 0) return block;
        return ntt_build_table_block<Record, Group, GroupSize>(
            block, n, area_bytes(b, levels), bytes(n, b, levels), records, groups,
            [&](Record* record, uint32_t i, void* area) {
                build_prime(record, spec, int32_t(i));
                build_roots(record, area, levels);
            },
            build_group);
    }
};

// A group record of L primes from a list of up to L prime records ended
// early by a null, the lanes past its end repeating its first record:
// init(primes) fills the group's reduction constants, then entries 0 ..
// count - 1 of its four root ladders are gathered lane by lane from the
// records' ladders (`ladders(record)` gives their four pair arrays), each
// value with its quotient and the copies whose 32-bit halves of every 64
// bits are exchanged (one 256-bit vector per row).
template <class Word, uint32_t L, class Record, class Init, class Row, class Ladders>
void ntt_group_record(const Record* const* list, Init&& init, Row* const (&rows)[4], uint32_t count,
                      Ladders&& ladders) {
    static_assert(sizeof(Word) * L == 32);
    const Record* lanes[L];
    Word primes[L];
    NttShoupPrime<Word> arith[L];
    bool ended = false;
    for (uint32_t i = 0; i < L; i++) {
        ended = ended || list[i] == nullptr;
        lanes[i] = ended ? list[0] : list[i];
        primes[i] = Word(lanes[i]->prime);
        arith[i] = NttShoupPrime<Word>::of(primes[i]);
    }
    init(primes);
    for (int k = 0; k < 4; k++) {
        for (uint32_t j = 0; j < count; j++) {
            Row& row = rows[k][j];
            for (uint32_t i = 0; i < L; i++) {
                row.value[i] = ladders(*lanes[i])[k][j].value;
                row.quotient[i] = arith[i].quotient(row.value[i]);
            }
            lanes_store(row.value_sw, lanes_swap_halves(lanes_load(row.value)));
            lanes_store(row.quotient_sw, lanes_swap_halves(lanes_load(row.quotient)));
        }
    }
}

// The index of (n, b) in a family's table of prime sets n = min_n..max_n,
// b = 1, 3, 5, 7: (n - min_n) * 4 + b / 2. Any other pair raises
// InvalidParametersException "Out-of-bounds.".
uint32_t ntt_checked_pair_index(int32_t n, int32_t b, int32_t min_n, int32_t max_n);

}  // namespace kvp
