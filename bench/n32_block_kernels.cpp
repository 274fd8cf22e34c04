// Speed of the 32-bit NTT's fixed-length kernel classes, single thread,
// blocks in the first-level cache: ns and cycles per residue of each of the
// seven slots for the ten lengths (no hint, no kept copy), beside the vector
// Shoup products each slot makes per call, as the steps count them. Then the Vector Transform's block
// kernels in the same run (sqr_keep and mul_pair per point of one prime), and
// the ratio of the 32-bit square (slot 4) to the Vector Transform's sqr_keep
// per residue at the nearest length: eight residues per vector against four.
//
//   bench_n32_block_kernels [primes]    default 9 (the prime sets' size)
//
// Each call's output feeds the next: the arithmetic has no branch on values,
// so words outside a slot's input range time the same. Cycles as in
// kernel_timing.h.

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt32/kernels/ntt32_kernel_forward.h"
#include "transforms/ntt32/kernels/ntt32_kernel_inverse.h"
#include "transforms/ntt32/ntt32_kernels.h"
#include "transforms/ntt32/ntt32_primes.h"
#include "transforms/ntt32/ntt32_records.h"
#include "vst_block_record.h"

namespace {

using kvp::Ntt32KernelFixed;
using kvp::Ntt32PrimeRecord;
using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;

// Prime 0 of the (primes, base) set, its tables to level 8.
struct N32Record {
    Ntt32PrimeRecord* record;
    void* area;
    N32Record(int primes, int base) {
        const kvp::Ntt32TableSpec* spec = kvp::ntt32_find_spec(primes, base);
        const kvp::Ntt32TableLevels levels{8, 3};
        record = static_cast<Ntt32PrimeRecord*>(kvp::aligned_malloc(sizeof(Ntt32PrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::ntt32_table_bytes(uint32_t(base), levels), 64);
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

// Vector Shoup products of one forward and of one inner inverse, as the
// steps count them, by length.
struct Products {
    uint32_t length, forward, inverse;
};
template <uint32_t B, uint32_t K>
constexpr Products products_of() {
    return {B << K, kvp::ntt32_kernels::forward_products<B, K>(), kvp::ntt32_kernels::inverse_products<B, K>()};
}
constexpr Products step_products[] = {products_of<1, 6>(), products_of<1, 7>(), products_of<1, 8>(),
                                      products_of<3, 5>(), products_of<3, 6>(), products_of<3, 7>(),
                                      products_of<5, 5>(), products_of<5, 6>(), products_of<7, 5>(),
                                      products_of<7, 6>()};

// Slot s's products per call: forwards one forward, inverses the pointwise
// step (one product a vector) and one inverse, the fused slots all three.
uint64_t slot_products(int slot, uint32_t length) {
    for (const Products& p : step_products) {
        if (p.length != length) continue;
        const uint64_t pointwise = length / 8;
        return slot <= 1 ? p.forward : slot <= 3 ? pointwise + p.inverse : p.forward + pointwise + p.inverse;
    }
    return 0;
}

constexpr const char* slot_names[7] = {"forward_ip", "forward", "inverse_fsqr", "inverse_fmul",
                                       "sqr_block",  "mul_block", "mul_kept_block"};

int run(int argc, char** argv) {
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    if (primes < 4 || primes > 9) {
        std::printf("primes must be 4 to 9\n");
        return 1;
    }
    kvp::ntt32_build_kernel_table();
    const CycleCounter counter;
    std::printf("32-bit NTT kernel classes, prime 0 of the %d-prime sets, one thread, blocks in L1, no hint or copy\n",
                primes);
    const double ghz = kvp::bench::cycle_clock(counter);
    std::printf("each slot: ns and cycles per residue, and vector Shoup products per call (prod)\n\n");
    std::printf("    L |");
    for (const char* name : slot_names) std::printf(" %21s |", name);
    std::printf("\n      |");
    for (int s = 0; s < 7; ++s) std::printf(" %6s %6s %6s |", "ns/r", "cyc/r", "prod");
    std::printf("\n");

    std::mt19937_64 rng(1);
    struct Square {
        uint32_t length;
        double ns;
    };
    std::vector<Square> n32_squares;
    const uint32_t order[10][2] = {{1, 6}, {3, 5}, {1, 7}, {5, 5}, {3, 6}, {7, 5}, {1, 8}, {5, 6}, {3, 7}, {7, 6}};
    for (const auto& shape : order) {
        const Ntt32KernelFixed* k = kvp::ntt32_kernel(int32_t(shape[0]), int32_t(shape[1]));
        const uint32_t length = shape[0] << shape[1];
        if (k == nullptr) {
            std::printf("  %3u | the 32-bit NTT's kernel class of this length is not available yet\n", length);
            continue;
        }
        const N32Record prime(primes, int(shape[0]));
        const Ntt32PrimeRecord& r = *prime.record;
        auto* block = static_cast<uint32_t*>(kvp::aligned_malloc(4 * length, 64));
        auto* a = static_cast<uint32_t*>(kvp::aligned_malloc(4 * length, 64));
        auto* b = static_cast<uint32_t*>(kvp::aligned_malloc(4 * length, 64));
        auto* out = static_cast<uint32_t*>(kvp::aligned_malloc(4 * length, 64));
        for (uint32_t i = 0; i < length; ++i) {
            block[i] = uint32_t(rng() % r.prime);
            a[i] = uint32_t(rng() % r.prime);
            b[i] = uint32_t(rng() % r.prime);
        }
        std::printf("  %3u |", length);
        for (int s = 0; s < 7; ++s) {
            const Measure m = measure(counter, ghz, [&] {
                switch (s) {
                    case 0: k->forward_ip(r, block, nullptr); break;
                    case 1: k->forward(r, block, out); break;
                    case 2: k->inverse_fsqr(r, block, a, nullptr); break;
                    case 3: k->inverse_fmul(r, block, a, b, nullptr, nullptr); break;
                    case 4: k->sqr_block(r, block, nullptr, nullptr); break;
                    case 5: k->mul_block(r, block, a, nullptr, nullptr); break;
                    case 6: k->mul_kept_block(r, block, a, nullptr); break;
                }
            });
            std::printf(" %6.2f %6.2f %6llu |", m.ns / length, m.cycles / length,
                        static_cast<unsigned long long>(slot_products(s, length)));
            if (s == 4) n32_squares.push_back({length, m.ns / length});
            // Streamed spectra are fenced before they are read again.
            if (s == 1) _mm_sfence();
        }
        std::printf("\n");
        kvp::aligned_free(out);
        kvp::aligned_free(b);
        kvp::aligned_free(a);
        kvp::aligned_free(block);
    }

    std::printf("\nVector Transform block kernels, %d primes, prime 0, per point, no destination or hint\n", primes);
    std::printf("    L |   sqr_keep ns/pt cyc/pt |   mul_pair ns/pt cyc/pt\n");
    struct Point {
        uint32_t length;
        double ns;
    };
    std::vector<Point> vst_squares;
    for (const kvp::VstBlockKernel* kernel : kvp::vst_block_kernels) {
        kvp::bench::VstTimedBlock timed(*kernel, primes, rng);
        const uint32_t length = kernel->base_length;
        const Measure sqr = timed.sqr_keep(counter, ghz), mul = timed.mul_pair(counter, ghz);
        std::printf("  %3u | %20.3f %6.2f | %20.3f %6.2f\n", length, sqr.ns / length, sqr.cycles / length,
                    mul.ns / length, mul.cycles / length);
        vst_squares.push_back({length, sqr.ns / length});
    }

    std::printf("\nslot 4 over the Vector Transform's sqr_keep per residue at the nearest length (aim: 0.5 or less)\n");
    for (const Square& s : n32_squares) {
        const Point* nearest = nullptr;
        const auto distance = [&](const Point& v) { return std::fabs(std::log(double(v.length) / s.length)); };
        for (const Point& v : vst_squares)
            if (nearest == nullptr || distance(v) < distance(*nearest)) nearest = &v;
        if (nearest == nullptr) break;
        std::printf("  %3u against %3u: %5.2f\n", s.length, nearest->length, s.ns / nearest->ns);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
