// The descriptors of a number-theoretic family and its record form
// (ModuleRecordForm), written once: one descriptor per prime set in the
// module table, set up from the twiddle sizer's levels, the table blocks of
// the marked ones built one after the other in the family's order, and the
// bytes of those blocks. Every family's descriptor starts with the same
// fields under its own names; a family's traits F name what differs:
//   Spec, Levels, Tables      its prime set, level pair {vector levels,
//                             scalar levels} and descriptor
//   group                     primes per group record
//   min_primes, max_primes    the prime counts of its module table
//   specs()                   its prime sets in build order
//   prime_count(s), base(s)   of a prime set
//   head(t)                   the descriptor's NttDescriptorHead
//   fill(t, s)                its own fields, after the head's set-up
//   Block                     its NttTableBlock; or bytes(s, levels) and
//                             build(t, block) of its own
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/fatal.h"
#include "core/sizes.h"
#include "multiply/twiddle_sizer.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/vector/lane_integers.h"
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

// The index of (n, b) in a family's table of prime sets n = min_n..max_n,
// b = 1, 3, 5, 7: (n - min_n) * 4 + b / 2. Any other pair raises
// InvalidParametersException "Out-of-bounds.".
uint32_t ntt_checked_pair_index(int32_t n, int32_t b, int32_t min_n, int32_t max_n);

// The fields a family's descriptor starts with, by reference: its counts
// of primes and group records, its base, its prime and group records (null
// until built), the levels its tables cover, its prime set, and the logs of
// the count and the base (the base's is the bound of the coefficient check).
template <class Count, class Record, class Group, class Spec>
struct NttDescriptorHead {
    Count& count;
    Count& group_count;
    Count& base;
    Record*& records;
    Group*& groups;
    uint32_t& vector_levels;
    uint32_t& scalar_levels;
    const Spec*& spec;
    Count& count_log2;
    Count& base_log2;
};

// A family's module table: the descriptors of prime counts min_n..max_n,
// four bases each, in the order of ntt_checked_pair_index.
template <class Tables, int32_t min_n, int32_t max_n>
struct alignas(64) NttModuleTable {
    Tables records[(max_n - min_n + 1) * 4];
};

template <class F>
struct NttTableForm {
    using Spec = typename F::Spec;
    using Levels = typename F::Levels;
    using Tables = typename F::Tables;

    static Levels levels(const TwiddleSizer& sizer, const Spec& spec) {
        return ntt_sizer_levels<Levels>(sizer, uint32_t(F::prime_count(spec)), uint32_t(F::base(spec)));
    }

    // Descriptor (n, b) of the module table; any pair outside it raises
    // InvalidParametersException "Out-of-bounds.".
    static Tables& descriptor(void* table, int32_t n, int32_t b) {
        return static_cast<Tables*>(table)[ntt_checked_pair_index(n, b, F::min_primes, F::max_primes)];
    }
    static const Tables& descriptor(const void* table, int32_t n, int32_t b) {
        return descriptor(const_cast<void*>(table), n, b);
    }

    // The counts, base, levels and prime set; both record pointers null.
    // Touches nothing else.
    static void init(Tables& t, const Spec& spec, Levels levels) {
        const auto h = F::head(t);
        using Count = std::remove_reference_t<decltype(h.count)>;
        h.count = Count(F::prime_count(spec));
        h.group_count = Count((uint32_t(h.count) - 1) / F::group + 1);
        h.base = Count(F::base(spec));
        h.records = nullptr;
        h.groups = nullptr;
        const auto [vector_levels, scalar_levels] = levels;
        h.vector_levels = vector_levels;
        h.scalar_levels = scalar_levels;
        h.spec = &spec;
    }

    // init, then the two logs and the family's own fields.
    static void setup(Tables& t, const Spec& spec, Levels levels) {
        init(t, spec, levels);
        const auto h = F::head(t);
        using Count = std::remove_reference_t<decltype(h.count)>;
        h.count_log2 = Count(ceil_log2(uint64_t(h.count)));
        h.base_log2 = Count(ceil_log2(uint64_t(h.base)));
        F::fill(t, spec);
    }

    // The bytes of a prime set's table block.
    static uint64_t bytes(const Spec& spec, Levels levels) {
        if constexpr (requires { typename F::Block; })
            return F::Block::bytes(uint64_t(F::prime_count(spec)), uint32_t(F::base(spec)), levels);
        else
            return F::bytes(spec, levels);
    }

    // Builds the descriptor's block at `block` (64-byte aligned) and
    // returns its end; without scalar levels it builds nothing and returns
    // `block`.
    static void* build(Tables& t, void* block) {
        if constexpr (requires { typename F::Block; }) {
            const auto h = F::head(t);
            return F::Block::build(block, *h.spec, uint32_t(h.count), uint32_t(h.base), levels_of(h), h.records,
                                   h.groups);
        } else {
            return F::build(t, block);
        }
    }

    // The table bytes of the prime sets the sizer marked.
    static uint64_t sizer_bytes(const TwiddleSizer& sizer) {
        uint64_t total = 0;
        for (const Spec& spec : F::specs()) {
            const TwiddleLevels& entry = sizer.entry(uint32_t(F::prime_count(spec)), uint32_t(F::base(spec)));
            if (entry.used && entry.ck_levels != 0) total += bytes(spec, Levels{entry.bk_levels, entry.ck_levels});
        }
        return total;
    }

    // Clears the module table and sets up every descriptor; no tables.
    static void setup_records(void* base, const TwiddleSizer& sizer) {
        std::memset(base, 0, module_bytes);
        for (const Spec& spec : F::specs()) setup(descriptor(base, spec), spec, levels(sizer, spec));
    }

    // Builds, in the family's order from `address` on, the block of every
    // descriptor with levels; returns the end of the last one.
    static void* build_blocks(void* base, void* address) { return build_placed(base, address, nullptr, 1); }

    static void build_tables(const TwiddleSizer& sizer, void* base, void* tables) {
        setup_records(base, sizer);
        build_blocks(base, tables);
    }

    // build_tables with the prime sets' blocks side by side.
    static void build_tables_parallel(const TwiddleSizer& sizer, void* base, void* tables, Parallelizer& parallelizer,
                                      uint64_t tasks) {
        setup_records(base, sizer);
        build_placed(base, tables, &parallelizer, tasks);
    }

    // Coefficients reach 2 << (levels + bound) before they fail.
    static TableRecord view(const TwiddleModule&, const void* module, uint32_t p, uint32_t b) {
        const auto h = F::head(const_cast<Tables&>(descriptor(module, int32_t(p), int32_t(b))));
        const uint64_t bytes_built = h.records != nullptr ? bytes(*h.spec, levels_of(h)) : 0;
        return table_record_header(uint32_t(h.count), uint32_t(h.base), h.vector_levels, h.scalar_levels,
                                   uint32_t(h.base_log2), h.records, bytes_built);
    }

    static constexpr uint64_t module_bytes = uint64_t(F::max_primes - F::min_primes + 1) * 4 * sizeof(Tables);
    static constexpr ModuleRecordForm form{{sizer_bytes, build_tables, build_tables_parallel}, setup_records, view};

private:
    // The blocks of build_blocks, on the tasks when a parallelizer is given:
    // each block's place follows from the bytes of those before it, and no
    // block reads another, so the bytes are those of the serial build.
    static void* build_placed(void* base, void* address, Parallelizer* parallelizer, uint64_t tasks) {
        struct Placed {
            Tables* descriptor;
            unsigned char* start;
            unsigned char* end;
        };
        std::vector<Placed> blocks;
        unsigned char* end = static_cast<unsigned char*>(address);
        for (const Spec& spec : F::specs()) {
            Tables& t = descriptor(base, spec);
            const auto h = F::head(t);
            if (h.scalar_levels == 0) continue;
            unsigned char* const start = end;
            end += bytes(spec, levels_of(h));
            blocks.push_back({&t, start, end});
        }
        run_range_calling(parallelizer, tasks, 0, blocks.size(), [&blocks](uint64_t i) {
            const Placed& block = blocks[i];
            if (build(*block.descriptor, block.start) != block.end)
                fatal_error("A table block differs from its count of bytes.");
        });
        return end;
    }

    static Tables& descriptor(void* base, const Spec& spec) {
        return descriptor(base, F::prime_count(spec), F::base(spec));
    }
    template <class Head>
    static Levels levels_of(const Head& h) {
        return Levels{h.vector_levels, h.scalar_levels};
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

}  // namespace kvp
