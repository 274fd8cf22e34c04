// The two reference loops of the validation file (time-stamp counter reads
// and CPUID per second, each over a sixteenth of a second against the
// counter) beside the same instruction in a plain loop timed over one second
// by the monotonic clock. The ratio should be close to 1: the loops count what
// the machine does, not their own overhead.
//
//   bench_reference_clocks [rounds]   (default 3)
#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/system/processor.h"
#include "session/sanity_checks.h"

namespace {

volatile uint64_t sink;

// Operations per second of `step` run in groups of 10,000 until one second of
// the monotonic clock has passed.
template <typename Step>
double plain_loop_per_second(Step step) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    uint64_t operations = 0;
    uint64_t sum = 0;
    double seconds = 0;
    do {
        for (int i = 0; i < 10000; i++) sum += step();
        operations += 10000;
        seconds = std::chrono::duration<double>(clock::now() - start).count();
    } while (seconds < 1.0);
    sink = sum;
    return static_cast<double>(operations) / seconds;
}

uint64_t one_tsc_read() { return __rdtsc(); }

uint64_t one_cpuid() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(1, 0, eax, ebx, ecx, edx);
    return uint64_t(eax) + ebx + ecx + edx;
}

void row(const char* name, uint64_t loop, double plain) {
    std::printf("%-12s %16llu %16.0f %8.3f\n", name, static_cast<unsigned long long>(loop), plain,
                static_cast<double>(loop) / plain);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1) {
        std::printf("rounds must be at least 1\n");
        return 1;
    }
    std::printf("counter rate: %llu ticks per second\n", static_cast<unsigned long long>(kvp::tsc_frequency()));
    std::printf("%-12s %16s %16s %8s\n", "operation", "reference/s", "plain loop/s", "ratio");
    for (int round = 0; round < rounds; round++) {
        row("rdtsc", kvp::count_tsc_reads_per_second(), plain_loop_per_second(one_tsc_read));
        row("cpuid", kvp::count_cpuid_per_second(), plain_loop_per_second(one_cpuid));
    }
    return 0;
}
