// Speed of Code 17's row kernels of base 1 (32, 64 and 128 points), single
// thread, rows in the first-level cache, no hints: cycles per point of
// forward, fused_square and fused_multiply (bare and keeping the spectrum),
// beside the 64-bit NTT's block kernel of the same length (forward,
// sqr_block, mul_block) in the same run. Every call gets a fresh copy of the
// input (neither family's output is a valid input of its next call); the
// copy alone is timed and taken off. Per bit is ns per point over log2 of the
// prime; the ratio is C17 over N64 (below 1: C17 faster per bit).
//
//   bench_c17_kernels_pow2 [primes]    default 9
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

#include "bench_support.h"
#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/kernels/c17_kernels_pow2.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace {

using kvp::bench::CycleCounter;
using kvp::bench::measure;

// Holds the 64-bit NTT's tables for the first prime of its set. The record and the root area are
// separate 64-byte aligned allocations, and this object owns both.
struct N64Record {
    kvp::Ntt64PrimeRecord* record;
    void* area;
    explicit N64Record(int primes) {
        const kvp::Ntt64TableSpec& spec = *kvp::ntt64_find_spec(primes, 1);
        const kvp::Ntt64TableLevels levels{7, 2};
        record = static_cast<kvp::Ntt64PrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::Ntt64PrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::ntt64_table_bytes(1, levels), 64);
        // The prime record is filled before the roots, because ntt64_roots_init takes that same
        // record together with the area.
        kvp::ntt64_build_prime_record(record, spec, 0);
        kvp::ntt64_roots_init(record, area, levels);
    }
    ~N64Record() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    // A copy would hold the same two pointers and free them a second time, so copying is ruled
    // out.
    N64Record(const N64Record&) = delete;
    N64Record& operator=(const N64Record&) = delete;
};

// The Code 17 counterpart, also for prime 0 of a set with the same number of primes. alloc_single
// sets the pointer, and the destructor makes the one matching free.
struct C17Record {
    kvp::C17Prime* record = nullptr;
    explicit C17Record(int primes) { kvp::C17Prime::alloc_single(record, *kvp::c17_prime_set(primes, 1), 0, {7, 2}); }
    ~C17Record() { kvp::aligned_free(record); }
    C17Record(const C17Record&) = delete;
    C17Record& operator=(const C17Record&) = delete;
};

// Whether the peer's three slots have bodies: a child calls them once; an
// unbuilt slot stops it.
bool peer_built(const kvp::Ntt64BlockKernel& kernel, const kvp::Ntt64PrimeRecord& record, uint32_t length) {
    // Pending output is written before the fork, so the child starts with an empty stdout buffer
    // and cannot emit the same text again.
    std::fflush(stdout);
    const pid_t child = fork();
    // A failed fork counts as not built: the table then shows no peer for this length, and the
    // benchmark goes on.
    if (child < 0) return false;
    if (child == 0) {
        // Whatever a stopping slot prints goes to /dev/null instead of into the middle of the
        // results table.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        auto* a = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* b = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        // The values 0 to length - 1 are enough here, since only whether the calls return matters
        // and their results are never read.
        for (uint32_t i = 0; i < length; ++i) a[i] = b[i] = i;
        // b goes through forward first, so mul_block gets a transformed second operand, as it does
        // in the timed runs.
        kernel.forward(record, b, nullptr);
        kernel.sqr_block(record, a, nullptr, nullptr);
        kernel.mul_block(record, a, b, nullptr, nullptr);
        // Reached only if all three slots returned. _exit ends the child without running the
        // parent's exit handlers or flushing inherited streams, and the buffers go with the
        // process.
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // A child ended by a signal fails WIFEXITED, and one that exits with an error code fails the
    // second test.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Cycles and ns per point of slot() on a fresh copy of `input` in `block`,
// the copy taken off.
struct PerPoint {
    double cycles, ns;
};
// Word must be 8 bytes wide, as the copy moves length * 8 bytes. The slot has to work on `block`
// itself, otherwise it would run again on its own earlier output.
template <class Word, class Slot>
PerPoint per_point(const CycleCounter& counter, double ghz, Word* block, const Word* input, uint32_t length,
                   Slot&& slot) {
    const auto copy = measure(counter, ghz, [&] { std::memcpy(block, input, length * 8); });
    const auto m = measure(counter, ghz, [&] {
        std::memcpy(block, input, length * 8);
        slot();
    });
    // For example, 400 cycles for copy and slot less 16 for the copy leaves 384, which is 3.0
    // cycles per point at 128 points.
    return {(m.cycles - copy.cycles) / length, (m.ns - copy.ns) / length};
}

int run(int argc, char** argv) {
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    // atoi turns text that is not a number into 0, so such an argument is turned away here too.
    if (primes < 4 || primes > 9) {
        std::printf("primes must be 4 to 9\n");
        return 1;
    }
    const CycleCounter counter;
    std::printf("Code 17 row kernels of base 1 beside the 64-bit NTT's block kernels, %d primes, prime 0, one thread,"
                " rows in L1, no hints\n", primes);
    const double ghz = kvp::bench::cycle_clock(counter);
    const C17Record c17(primes);
    const N64Record n64(primes);
    const double c17_bits = std::log2(double(c17.record->prime)), n64_bits = std::log2(double(n64.record->prime));
    std::printf("cycles per point; per bit: ns/pt / log2(p) (C17 %.1f bits, N64 %.1f bits); ratio: C17 / N64\n",
                c17_bits, n64_bits);
    std::printf("    L |      C17: forward   square    +keep multiply    +keep |      N64: forward   square  multiply |"
                " ratio per bit: forward square multiply\n");
    std::mt19937_64 rng(17);
    // Indexed by k - 5, so the order must follow the loop below: k = 5 is 32 points, k = 7 is 128.
    const kvp::C17Kernel* kernels[] = {kvp::c17_kernel_32(), kvp::c17_kernel_64(), kvp::c17_kernel_128()};
    for (uint32_t k = 5; k <= 7; ++k) {
        const uint32_t length = 1u << k;
        const kvp::C17Kernel& kernel = *kernels[k - 5];
        const int64_t p = int64_t(c17.record->prime);
        auto* input = static_cast<int64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* block = static_cast<int64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* spectrum = static_cast<int64_t*>(kvp::aligned_malloc(length * 8, 64));
        // The kept spectrum gets 6 bytes a point where the rows have 8: 192 bytes for 32 points.
        auto* keep = static_cast<int64_t*>(kvp::aligned_malloc(length * 6, 64));
        // Signed values with both ends included, so inputs need not be reduced to [0, p).
        std::uniform_int_distribution<int64_t> value(-2 * p, 2 * p);
        for (uint32_t i = 0; i < length; ++i) input[i] = value(rng), spectrum[i] = value(rng);
        // The second operand is transformed once, outside the timing. Unlike `block`, it is not
        // refreshed between calls.
        kernel.forward(c17.record, spectrum, nullptr);
        const auto* record = c17.record;
        const PerPoint fwd = per_point(counter, ghz, block, input, length, [&] { kernel.forward(record, block, nullptr); });
        const PerPoint sqr =
            per_point(counter, ghz, block, input, length, [&] { kernel.fused_square(record, block, nullptr, nullptr); });
        // A non-null third argument makes the slot also store the spectrum; the difference from
        // the bare run is the cost of keeping it.
        const PerPoint sqr_keep =
            per_point(counter, ghz, block, input, length, [&] { kernel.fused_square(record, block, keep, nullptr); });
        const PerPoint mul = per_point(counter, ghz, block, input, length,
                                       [&] { kernel.fused_multiply(record, block, spectrum, nullptr, nullptr); });
        const PerPoint mul_keep = per_point(counter, ghz, block, input, length,
                                            [&] { kernel.fused_multiply(record, block, spectrum, keep, nullptr); });
        // Any streaming stores left by the calls above are completed before the peer is timed.
        _mm_sfence();
        std::printf("  %3u | %16.2f %8.2f %8.2f %8.2f %8.2f |", length, fwd.cycles, sqr.cycles, sqr_keep.cycles,
                    mul.cycles, mul_keep.cycles);

        const kvp::Ntt64BlockKernel* peer = kvp::ntt64_kernel(1, int32_t(k));
        const kvp::Ntt64PrimeRecord& nrec = *n64.record;
        // The null test has to come first, since peer_built is given the dereferenced kernel.
        if (peer == nullptr || !peer_built(*peer, nrec, length)) {
            std::printf("      no N64 kernel of this length\n");
        } else {
            auto* ninput = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
            auto* nblock = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
            auto* nspectrum = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
            // The peer's inputs are unsigned and fully reduced, below its own prime.
            for (uint32_t i = 0; i < length; ++i) ninput[i] = rng() % nrec.prime, nspectrum[i] = rng() % nrec.prime;
            peer->forward(nrec, nspectrum, nullptr);
            const PerPoint nfwd =
                per_point(counter, ghz, nblock, ninput, length, [&] { peer->forward(nrec, nblock, nullptr); });
            const PerPoint nsqr =
                per_point(counter, ghz, nblock, ninput, length, [&] { peer->sqr_block(nrec, nblock, nullptr, nullptr); });
            const PerPoint nmul = per_point(counter, ghz, nblock, ninput, length,
                                            [&] { peer->mul_block(nrec, nblock, nspectrum, nullptr, nullptr); });
            // Nanoseconds per bit of prime on each side. With 50 and 64 bits, 1.0 ns against 1.6
            // ns gives 0.020 / 0.025 = 0.8.
            const auto ratio = [&](const PerPoint& a, const PerPoint& b) { return (a.ns / c17_bits) / (b.ns / n64_bits); };
            std::printf(" %16.2f %8.2f %9.2f | %22.2f %6.2f %8.2f\n", nfwd.cycles, nsqr.cycles, nmul.cycles,
                        ratio(fwd, nfwd), ratio(sqr, nsqr), ratio(mul, nmul));
            kvp::aligned_free(nspectrum);
            kvp::aligned_free(nblock);
            kvp::aligned_free(ninput);
        }
        kvp::aligned_free(keep);
        kvp::aligned_free(spectrum);
        kvp::aligned_free(block);
        kvp::aligned_free(input);
    }
    // A length without a peer still counts as success; only a bad prime count returns 1 from here.
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
