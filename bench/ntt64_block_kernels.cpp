// Speed of the 64-bit NTT's block kernels, single thread, blocks in the
// first-level cache: ns and cycles per point of forward_store followed by
// inverse_fmul (also with the store fence a task ends with, after every call
// or every 64th), for each length whose kernels are built, beside the multiply-count model (7 vector multiplies
// per Shoup product, 14 per pointwise product, two multiplier ports) and
// beside the Vector Transform's block kernel of the same length (mul_pair, as
// bench_vst_block_kernels calls it) in the same run. Per product bit is ns
// per point divided by the bits of the prime; the ratio is N64 over VST.
// A second table gives the fused products of slots 4-6 (sqr_block,
// mul_block, mul_stored_block) of each length beside the same model and
// beside the pair.
//
//   bench_ntt64_block_kernels [primes]    default 9
#include <immintrin.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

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
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "vst_block_record.h"

namespace {

using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;

// Vector multiplies that the model charges, and the ports that run them.
constexpr double shoup_multiplies = 7, pointwise_multiplies = 14, multiplier_ports = 2;

// Shoup products (vector ones) of one forward network of b * 2^k; the
// inverse has as many: the radix-2 levels, the odd-radix stage's (b - 1)^2
// per run of b vectors, one per four-point group.
uint64_t network_shoup_products(uint32_t b, uint32_t k) {
    const uint64_t length = uint64_t(b) << k;
    const uint64_t radix2 = (k - 2) * length / 8;
    const uint64_t odd = b > 1 ? length / (4 * b) * (b - 1) * (b - 1) : 0;
    return radix2 + odd + length / 16;
}

struct N64Record {
    kvp::Ntt64PrimeRecord* record;
    void* area;
    N64Record(int primes, uint32_t base) {
        const kvp::Ntt64TableSpec& spec = *kvp::ntt64_find_spec(primes, int32_t(base));
        const kvp::Ntt64TableLevels levels{7, 2};
        record = static_cast<kvp::Ntt64PrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::Ntt64PrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::ntt64_table_bytes(int32_t(base), levels), 64);
        kvp::ntt64_build_prime_record(record, spec, 0);
        kvp::ntt64_roots_init(record, area, levels);
    }
    ~N64Record() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    N64Record(const N64Record&) = delete;
    N64Record& operator=(const N64Record&) = delete;
};

// Whether the kernel's seven slots have bodies: a child calls them once, its
// output discarded; an unbuilt slot stops it.
bool slots_built(const kvp::Ntt64BlockKernel& kernel, const kvp::Ntt64PrimeRecord& record, uint32_t length) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        auto* a = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* b = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.forward(record, a, nullptr);
        kernel.forward_store(record, a, b);
        _mm_sfence();
        kernel.inverse_fsqr(record, a, b, nullptr);
        kernel.inverse_fmul(record, nullptr, a, b, b, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.sqr_block(record, a, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.mul_block(record, a, b, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.mul_stored_block(record, nullptr, a, b, nullptr);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The lane product alone, the ceiling of every kernel: cycles per vector
// Shoup product over eight independent chains held in registers, next to the
// model's 7 multiplies over its ports.
double shoup_product_cycles(const CycleCounter& counter, double ghz, const kvp::Ntt64PrimeRecord& record) {
    const __m256i n = kvp::ntt64_load(record.header.neg_p_hi);
    const __m256i w = _mm256_set1_epi64x(int64_t(record.root[3].value));
    const __m256i wq = _mm256_set1_epi64x(int64_t(record.root[3].quotient));
    constexpr int chains = 8, rounds = 64;
    __m256i x[chains];
    for (int c = 0; c < chains; ++c) x[c] = _mm256_set1_epi64x(c + 1);
    const Measure m = measure(counter, ghz, [&] {
        for (int r = 0; r < rounds; ++r) {
#pragma GCC unroll 8
            for (int c = 0; c < chains; ++c) x[c] = kvp::ntt64_mul_pre_lazy(x[c], w, wq, n);
        }
        asm volatile("" : "+x"(x[0]), "+x"(x[1]), "+x"(x[2]), "+x"(x[3]));
    });
    return m.cycles / (chains * rounds);
}

// Cycles per point of the fused products (slots 4-6) of one length, each
// call after a copy of the same input into the block (a fused product leaves
// its block below 2p, no valid input of the next call); the copy alone is
// timed too and taken off.
struct FusedRow {
    uint32_t length;
    double copy, sqr, sqr_keep, mul, mul_keep, stored;
    double model = 0, pair = 0;
};

FusedRow fused_slots(const CycleCounter& counter, double ghz, const kvp::Ntt64BlockKernel& kernel,
                     const kvp::Ntt64PrimeRecord& record, uint32_t length, const uint64_t* input,
                     const uint64_t* spectrum, uint64_t* keep) {
    auto* block = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
    const auto per_point = [&](auto&& slot) {
        return measure(counter, ghz, [&] {
                   std::memcpy(block, input, length * 8);
                   slot();
               }).cycles /
               length;
    };
    FusedRow row{length, 0, 0, 0, 0, 0, 0};
    row.copy = per_point([] {});
    row.sqr = per_point([&] { kernel.sqr_block(record, block, nullptr, nullptr); }) - row.copy;
    row.sqr_keep = per_point([&] { kernel.sqr_block(record, block, keep, nullptr); }) - row.copy;
    row.mul = per_point([&] { kernel.mul_block(record, block, spectrum, nullptr, nullptr); }) - row.copy;
    row.mul_keep = per_point([&] { kernel.mul_block(record, block, spectrum, keep, nullptr); }) - row.copy;
    row.stored = per_point([&] { kernel.mul_stored_block(record, nullptr, block, spectrum, nullptr); }) - row.copy;
    _mm_sfence();
    kvp::aligned_free(block);
    return row;
}

void print_fused(const std::vector<FusedRow>& rows) {
    if (rows.empty()) return;
    std::printf("\nfused products, cycles per point (the copy of the input before each call taken off; no hints):"
                " sqr_block, mul_block\n(each bare and keeping the spectrum / operand), mul_stored_block; use:"
                " model / measured; \"/ pair\": over forward_store + inverse_fmul\n");
    std::printf("    L |  copy |  sqr_block   keep  mul_block   keep  mul_stored | model |  use: sqr    mul stored |"
                "  / pair: sqr    mul stored\n");
    for (const FusedRow& r : rows)
        std::printf("  %3u | %5.2f | %10.2f %6.2f %10.2f %6.2f %11.2f | %5.2f | %8.0f%% %5.0f%% %5.0f%% | %10.2f %6.2f %6.2f\n",
                    r.length, r.copy, r.sqr, r.sqr_keep, r.mul, r.mul_keep, r.stored, r.model, 100 * r.model / r.sqr,
                    100 * r.model / r.mul, 100 * r.model / r.stored, r.sqr / r.pair, r.mul / r.pair,
                    r.stored / r.pair);
}

const kvp::VstBlockKernel* vst_kernel_of_length(uint32_t length) {
    for (const kvp::VstBlockKernel* kernel : kvp::vst_block_kernels)
        if (kernel != nullptr && kernel->base_length == length) return kernel;
    return nullptr;
}

int run(int argc, char** argv) {
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    if (primes < 4 || primes > 11) {
        std::printf("primes must be 4 to 11\n");
        return 1;
    }
    const CycleCounter counter;
    const double ghz = counter.available() ? 0 : kvp::bench::core_ghz();
    std::printf("64-bit NTT block kernels, %d primes, prime 0, one thread, blocks in L1, no hints\n", primes);
    if (counter.available())
        std::printf("cycles: core cycles from the performance counter\n");
    else
        std::printf("cycles: time x %.2f GHz, the core clock measured by a chain of dependent additions\n", ghz);
    std::printf("pair: forward_store + inverse_fmul (cycles per point, no fence); model: (7 x Shoup + 14 x pointwise) vector multiplies"
                " / %.0f ports; use: model / measured\n",
                multiplier_ports);
    std::printf("VST: mul_pair of the same length and prime count; per bit: ns/pt / log2(p); ratio: N64 / VST\n");
    std::printf("forward (slot 0, in place), fwd_store, inv_fmul: cycles per point, each alone\n");
    std::printf("fenced: the pair with a store fence after every forward_store, or after every 64th (cyc/pt)\n\n");
    std::printf("    L | forward  fwd_store  inv_fmul  pair: ns/pt cyc/pt |   fenced: 1     64 | model cyc/pt   use |"
                "   VST: ns/pt cyc/pt |  ns/pt/bit: N64     VST  ratio\n");

    {
        const N64Record prime(primes, 1);
        const double product = shoup_product_cycles(counter, ghz, *prime.record);
        std::printf("Shoup product alone: %.2f cycles per vector, model %.2f (%.0f%% of the model's peak at best)\n\n",
                    product, shoup_multiplies / multiplier_ports, 100 * shoup_multiplies / multiplier_ports / product);
    }
    std::mt19937_64 rng(1);
    std::vector<FusedRow> fused;
    for (const kvp::Ntt64BlockKernel* kernel : kvp::ntt64_block_kernels) {
        if (kernel == nullptr) continue;
        uint32_t base = 0, levels = 0;
        for (uint32_t b : {1u, 3u, 5u, 7u})
            for (uint32_t k = 2; k <= 7; ++k)
                if (kvp::ntt64_kernel(int32_t(b), int32_t(k)) == kernel) base = b, levels = k;
        const uint32_t length = base << levels;
        const N64Record prime(primes, base);
        const kvp::Ntt64PrimeRecord& record = *prime.record;
        if (!slots_built(*kernel, record, length)) {
            std::printf("  %3u |  not built yet\n", length);
            continue;
        }
        const uint64_t p = record.prime;
        auto* block = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* stored = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* other = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* out = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        for (uint32_t i = 0; i < length; ++i) block[i] = rng() % p, other[i] = rng() % p;
        kernel->forward_store(record, other, out);
        _mm_sfence();
        for (uint32_t i = 0; i < length; ++i) other[i] = out[i];

        // forward_store leaves its block below p: a valid input of the next
        // call. One thread reads its own streamed words without a fence; the
        // fence a task ends with is timed apart, once per call and once per
        // 64 calls.
        const Measure fwd = measure(counter, ghz, [&] { kernel->forward_store(record, block, stored); });
        // Slot 0 in place: the same network with no streamed words.
        const Measure in_place = measure(counter, ghz, [&] { kernel->forward(record, block, nullptr); });
        const Measure inv =
            measure(counter, ghz, [&] { kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr); });
        const Measure pair = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        const Measure fenced = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            _mm_sfence();
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        uint64_t turn = 0;
        const Measure batched = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            if (++turn % 64 == 0) _mm_sfence();
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        const double multiplies = shoup_multiplies * 2 * double(network_shoup_products(base, levels)) +
                                  pointwise_multiplies * double(length / 4);
        const double model = multiplies / multiplier_ports / length;
        const double cycles = pair.cycles / length, ns = pair.ns / length;
        const double n64_bit = ns / std::log2(double(p));
        std::printf("  %3u | %7.2f %9.2f %9.2f %12.3f %6.2f | %8.2f %8.2f | %12.2f %4.0f%% |", length,
                    in_place.cycles / length, fwd.cycles / length, inv.cycles / length, ns, cycles, fenced.cycles / length, batched.cycles / length, model,
                    100 * model / cycles);

        const kvp::VstBlockKernel* vst = vst_kernel_of_length(length);
        if (vst != nullptr) {
            const kvp::bench::VstBlockRecord vrec(primes, int(vst->m));
            const double vp = vrec.record->prime_scalar;
            double* vblock = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
            double* vspectrum = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
            std::uniform_int_distribution<int64_t> value(-int64_t(vp) / 2, int64_t(vp) / 2);
            for (uint32_t i = 0; i < length; ++i) vblock[i] = double(value(rng)), vspectrum[i] = double(value(rng));
            vst->forward(*vrec.record, vspectrum, nullptr);
            const Measure vm =
                measure(counter, ghz, [&] { vst->mul_pair(*vrec.record, vblock, vspectrum, nullptr, nullptr); });
            const double vns = vm.ns / length, vst_bit = vns / std::log2(vp);
            std::printf(" %12.3f %6.2f | %15.4f %7.4f %6.2f\n", vns, vm.cycles / length, n64_bit, vst_bit,
                        n64_bit / vst_bit);
            kvp::aligned_free(vspectrum);
            kvp::aligned_free(vblock);
        } else {
            std::printf("   no VST kernel     | %15.4f\n", n64_bit);
        }
        fused.push_back(fused_slots(counter, ghz, *kernel, record, length, block, other, stored));
        fused.back().model = model;
        fused.back().pair = cycles;
        kvp::aligned_free(out);
        kvp::aligned_free(other);
        kvp::aligned_free(stored);
        kvp::aligned_free(block);
    }
    print_fused(fused);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
