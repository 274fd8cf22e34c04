// Speed of the Vector Transform's block kernels, single thread, blocks in the
// first-level cache: ns and cycles per point per prime of sqr_keep and
// mul_pair (no destination, no hint) for each of the ten lengths, beside the
// vector operations that occupy the two FMA ports (mul, fma, add/sub and
// round, counted from the networks' structure) and the share of the ports'
// peak they reach.
//
//   bench_vst_block_kernels [primes]    default 9
//
// Cycles are core cycles from the performance counters when the system lets
// the process read them, else time-stamp counter ticks (marked "tsc").
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "bench_support.h"
#include "platform/memory/aligned_malloc.h"
#include "transforms/vst/vst_block_kernel.h"
#include "transforms/vst/vst_prime_tables.h"
#include "transforms/vst/vst_tables.h"

namespace {

using kvp::VstBlockKernel;

// Vector operations on the FMA ports, per call.
constexpr uint64_t mod_mul_ops = 6;  // mul, fnmadd, mul, round, fma, sub
constexpr uint64_t reduce_ops = 3;   // mul, round, fma

// Reductions of sums in the forward network's radix-2 passes, by length: a
// radix-8 run reduces its two inner sums and the outputs that are not left as
// sums, a radix-4 run the sum outputs that are not.
uint64_t forward_pass_reductions(uint32_t length) {
    switch (length) {
        case 32: return 1 * (2 + 3);            // radix-8, output 0 a sum
        case 64: return 4 * 1 + 4 * 2;          // radix-4, output 2 a sum; radix-4
        case 128: return 4 * (2 + 1) + 8 * 2;   // radix-8, outputs 0, 2, 6 sums; radix-4
        case 48: return 3 * 2;
        case 96: return 3 * (2 + 3);
        case 192: return 12 * 1 + 12 * 2;
        case 80: return 5 * 2;
        case 160: return 5 * (2 + 3);
        case 112: return 7 * 2;
        case 224: return 7 * (2 + 3);
    }
    return 0;
}

struct NetworkOps {
    uint64_t forward;
    uint64_t inverse;
};

NetworkOps network_ops(uint32_t b, uint32_t k) {
    const uint64_t length = uint64_t(b) << k;
    const uint64_t butterflies = (k - 2) * length / 8;  // per radix-2 level, one vector pair
    const uint64_t runs = length / (4 * b);             // radix-b runs
    const uint64_t groups = length / 16;                // four-vector lane groups
    const uint64_t radix_b_addsub = b == 1 ? 0 : (b - 1) + (b - 1) * (2 * (b - 2) + 1);
    const uint64_t radix_b_muls = b == 1 ? 0 : (b - 1) * (b - 1);
    const uint64_t radix_b_reduce = b == 1 ? 0 : 1;
    const uint64_t radix_b = runs * (radix_b_addsub + radix_b_muls * mod_mul_ops + radix_b_reduce * reduce_ops);
    const uint64_t lane = groups * (8 + mod_mul_ops);
    const uint64_t levels = butterflies * (2 + mod_mul_ops);

    NetworkOps ops{};
    ops.forward = levels + forward_pass_reductions(uint32_t(length)) * reduce_ops + radix_b + lane;
    // Inverse: the even input of every level-3 butterfly and, for k >= 6, of
    // the first 4b butterflies of level 5 is reduced; the radix-b pass has
    // one fewer add/sub per output than the forward one.
    const uint64_t inverse_radix_b_addsub = b == 1 ? 0 : (b - 1) + (b - 1) * (2 * b - 3);
    const uint64_t inverse_radix_b =
        runs * (inverse_radix_b_addsub + radix_b_muls * mod_mul_ops + radix_b_reduce * reduce_ops);
    const uint64_t even_reductions = length / 8 + (k >= 6 ? 4 * b : 0);
    ops.inverse = levels + even_reductions * reduce_ops + inverse_radix_b + lane;
    return ops;
}

// Core cycles of this thread, if the system grants the counter.
class CycleCounter {
public:
    CycleCounter() {
        perf_event_attr attr{};
        attr.size = sizeof(attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_CPU_CYCLES;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ >= 0) ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~CycleCounter() {
        if (fd_ >= 0) close(fd_);
    }
    CycleCounter(const CycleCounter&) = delete;
    CycleCounter& operator=(const CycleCounter&) = delete;

    bool core_cycles() const { return fd_ >= 0; }
    uint64_t now() const {
        if (fd_ < 0) return __rdtsc();
        uint64_t value = 0;
        if (read(fd_, &value, sizeof(value)) != ssize_t(sizeof(value))) return 0;
        return value;
    }

private:
    int fd_ = -1;
};

struct Measure {
    double ns;
    double cycles;
};

// The fastest of several rounds of `calls` calls, per call.
template <class F>
Measure measure(const CycleCounter& counter, F&& call) {
    constexpr int calls = 2000;
    for (int i = 0; i < calls; ++i) call();
    Measure best{1e300, 1e300};
    for (int round = 0; round < 15; ++round) {
        const uint64_t c0 = counter.now();
        const double s = kvp::bench::best_seconds(1, [&] {
            for (int i = 0; i < calls; ++i) call();
        });
        const uint64_t c1 = counter.now();
        best.ns = std::min(best.ns, s * 1e9 / calls);
        best.cycles = std::min(best.cycles, double(c1 - c0) / calls);
    }
    return best;
}

struct Record {
    kvp::VstPrimeRecord* record = nullptr;
    void* area = nullptr;
    Record(int primes, int base) {
        const kvp::VstTableSpec* spec = kvp::vst_find_spec(primes, base);
        const kvp::VstLevelPair levels{7, 7};
        record = static_cast<kvp::VstPrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::VstPrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::vst_root_area_bytes(base, levels), 64);
        kvp::vst_build_prime_record(record, *spec, 0);
        kvp::vst_build_root_tables(record, area, levels);
    }
    ~Record() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
};

int run(int argc, char** argv) {
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    if (primes < 4 || primes > 11) {
        std::printf("primes must be 4 to 11\n");
        return 1;
    }
    const CycleCounter counter;
    const char* unit = counter.core_cycles() ? "cyc" : "tsc";
    std::printf("Vector Transform block kernels, %d primes, prime 0, one thread, blocks in L1\n", primes);
    std::printf("FMA-port ops: mul, fma, add/sub, round (mod_mul 6, reduce 3); use = ops / (2 x %s)\n\n", unit);
    std::printf("    L | fwd ops inv ops | sqr_keep ns/pt %s/pt ops/pt  use | mul_pair ns/pt %s/pt ops/pt  use\n", unit,
                unit);

    std::mt19937_64 rng(1);
    for (const VstBlockKernel* kernel : kvp::vst_block_kernels) {
        const uint32_t length = kernel->base_length;
        const Record prime(primes, int(kernel->m));
        const double p = prime.record->prime_scalar;
        double* block = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
        double* spectrum = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
        std::uniform_int_distribution<int64_t> value(-int64_t(p) / 2, int64_t(p) / 2);
        for (uint32_t i = 0; i < length; ++i) block[i] = double(value(rng)), spectrum[i] = double(value(rng));
        kernel->forward(*prime.record, spectrum, nullptr);

        const NetworkOps ops = network_ops(kernel->m, kernel->k);
        const uint64_t pointwise = (length / 4) * (reduce_ops + mod_mul_ops);
        const double ops_per_point = double(ops.forward + ops.inverse + pointwise) / length;

        // Each call's output (below 2.5p) is a valid input of the next.
        const Measure sqr = measure(counter, [&] { kernel->sqr_keep(*prime.record, block, nullptr, nullptr); });
        const Measure mul =
            measure(counter, [&] { kernel->mul_pair(*prime.record, block, spectrum, nullptr, nullptr); });
        const double sqr_cycles = sqr.cycles / length, mul_cycles = mul.cycles / length;
        std::printf("  %3u | %7llu %7llu |     %9.3f %6.2f %6.1f %3.0f%% |     %9.3f %6.2f %6.1f %3.0f%%\n", length,
                    static_cast<unsigned long long>(ops.forward), static_cast<unsigned long long>(ops.inverse),
                    sqr.ns / length, sqr_cycles, ops_per_point, 100 * ops_per_point / (2 * sqr_cycles),
                    mul.ns / length, mul_cycles, ops_per_point, 100 * ops_per_point / (2 * mul_cycles));
        kvp::aligned_free(spectrum);
        kvp::aligned_free(block);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
