// Speed of Code 17's base-3 row kernels (48, 96 and 192 points), single
// thread, rows in the first-level cache: ns and cycles per residue of slots
// 0 (forward), 4 (fused_square) and 5 (fused_multiply), no hint and no kept
// copy. The peer in the same run is the 32-bit NTT's kernel class of the same
// length (its sqr_block against slot 4), and the ratio is printed: 52-bit
// residues four to a vector against 32-bit residues eight to a vector.
//
//   bench_c17_odd3_kernels
//
// Each call's output feeds the next: the arithmetic has no branch on values,
// so words that drift outside a slot's input range time the same. Cycles as
// in kernel_timing.h.
#include <cstdint>
#include <cstdio>
#include <random>

#include "bench_support.h"
#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/kernels/c17_kernels_odd3.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"

namespace {

using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;

// Prime 0 of the 9-prime base-3 sets of both transforms, tables to 192 points.
struct C17Record {
    kvp::C17Prime* record = nullptr;
    C17Record() { kvp::C17Prime::alloc_single(record, *kvp::c17_prime_set(9, 3), 0, kvp::C17TableLevels{6, 6}); }
    ~C17Record() { kvp::aligned_free(record); }
    C17Record(const C17Record&) = delete;
    C17Record& operator=(const C17Record&) = delete;
};

struct N32Record {
    kvp::Ntt32PrimeRecord* record;
    void* area;
    N32Record() {
        const kvp::Ntt32TableSpec* spec = kvp::ntt32_find_spec(9, 3);
        const kvp::Ntt32TableLevels levels{8, 3};
        record = static_cast<kvp::Ntt32PrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::Ntt32PrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::ntt32_table_bytes(3, levels), 64);
        kvp::ntt32_build_prime_record(record, *spec, 0);
        kvp::ntt32_roots_init(record, area, levels);
    }
    ~N32Record() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    N32Record(const N32Record&) = delete;
    N32Record& operator=(const N32Record&) = delete;
};

struct Length {
    uint32_t k;
    const kvp::C17Kernel* (*kernel)();
};
constexpr Length lengths[] = {{4, &kvp::c17_kernel_48}, {5, &kvp::c17_kernel_96}, {6, &kvp::c17_kernel_192}};

int run(int, char**) {
    kvp::ntt32_build_kernel_table();
    const CycleCounter counter;
    std::printf("Code 17 base-3 row kernels, prime 0 of the 9-prime set, one thread, rows in L1, no hint or copy\n");
    const double ghz = kvp::bench::cycle_clock(counter);
    std::printf("\n    L |   forward ns/r cyc/r | fused_square ns/r cyc/r | fused_multiply ns/r cyc/r |"
                " n32 sqr_block ns/r | square ratio\n");
    const C17Record c17;
    const N32Record n32;
    const uint64_t p = c17.record->prime;
    std::mt19937_64 rng(3);
    for (const Length& len : lengths) {
        const uint32_t L = 3u << len.k;
        const kvp::C17Kernel& k = *len.kernel();
        auto* row = static_cast<int64_t*>(kvp::aligned_malloc(8 * L, 64));
        auto* b = static_cast<int64_t*>(kvp::aligned_malloc(8 * L, 64));
        for (uint32_t i = 0; i < L; ++i) {
            row[i] = int64_t(rng() % p);
            b[i] = int64_t(rng() % p);
        }
        k.forward(c17.record, b, nullptr);
        const Measure fwd = measure(counter, ghz, [&] { k.forward(c17.record, row, nullptr); });
        for (uint32_t i = 0; i < L; ++i) row[i] = int64_t(rng() % p);
        const Measure sqr = measure(counter, ghz, [&] { k.fused_square(c17.record, row, nullptr, nullptr); });
        for (uint32_t i = 0; i < L; ++i) row[i] = int64_t(rng() % p);
        const Measure mul = measure(counter, ghz, [&] { k.fused_multiply(c17.record, row, b, nullptr, nullptr); });
        std::printf("  %3u | %12.2f %6.2f | %17.2f %6.2f | %19.2f %6.2f |", L, fwd.ns / L, fwd.cycles / L,
                    sqr.ns / L, sqr.cycles / L, mul.ns / L, mul.cycles / L);

        const kvp::Ntt32KernelFixed* peer = kvp::ntt32_kernel(3, int32_t(len.k));
        if (peer == nullptr) {
            std::printf(" %18s | %12s\n", "no class", "-");
        } else {
            auto* block = static_cast<uint32_t*>(kvp::aligned_malloc(4 * L, 64));
            for (uint32_t i = 0; i < L; ++i) block[i] = uint32_t(rng() % n32.record->prime);
            const Measure n = measure(counter, ghz, [&] { peer->sqr_block(*n32.record, block, nullptr, nullptr); });
            std::printf(" %18.2f | %12.2f\n", n.ns / L, sqr.ns / n.ns);
            kvp::aligned_free(block);
        }
        kvp::aligned_free(b);
        kvp::aligned_free(row);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
