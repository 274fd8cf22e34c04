// Processor identification: the feature record read through CPUID/XGETBV,
// the base instruction set check, the brand text and the time-stamp counter
// rate; and the two start-up warnings: missing processor features and too
// little available memory.
#pragma once

#include <cstdint>
#include <string>

namespace kvp {

// One byte per flag, 0 or 1. Zero-fill before detect_cpu_features; a flag
// whose CPUID leaf the processor does not have stays 0.
struct CpuFeatures {
    bool amd;
    bool intel;
    bool x64;            // always set: the program runs 64-bit code
    bool os_avx;         // OSXSAVE and AVX, and XCR0 saves SSE and AVX state
    bool os_avx512;      // as os_avx, and XCR0 saves opmask and ZMM state
    bool mmx;
    bool x64_long_mode;
    bool abm;
    bool rdrand;
    bool rdseed;
    bool bmi1;
    bool bmi2;
    bool adx;
    bool mpx;
    bool prefetchw;
    bool prefetchwt1;
    bool rdpid;
    bool sse;
    bool sse2;
    bool sse3;
    bool ssse3;
    bool sse41;
    bool sse42;
    bool sse4a;
    bool aes_ni;
    bool sha;
    bool avx;
    bool xop;
    bool fma3;
    bool fma4;
    bool avx2;
    bool avx512_f;
    bool avx512_cd;
    bool avx512_pf;
    bool avx512_er;
    bool avx512_vl;
    bool avx512_bw;
    bool avx512_dq;
    bool avx512_ifma;
    bool avx512_vbmi;
    bool avx512_vpopcntdq;
    bool avx512_4fmaps;
    bool avx512_4vnniw;
    bool avx512_vnni;
    bool avx512_bf16;
    bool avx512_vbmi2;
    bool gfni;
    bool vaes;
    bool avx512_vpclmul;
    bool avx512_bitalg;
    bool avx512_gfni;    // gfni and avx512_f
    bool avx512_vaes;    // vaes and avx512_f
    bool avx512_vp2intersect;
    bool avx512_fp16;
};
static_assert(sizeof(CpuFeatures) == 54);

// Sets the flags the processor and operating system report; never clears one.
void detect_cpu_features(CpuFeatures& features);

// Every flag of the AVX2 base set the program is built for.
bool cpu_supports_module_set(const CpuFeatures& features);

// The start-up check: lists the required features and, when the machine
// lacks any of them (or the OS does not save AVX state), warns and waits
// for ENTER unless skip_warnings is set. Never fails.
void check_processor_features();

// When the system's available memory is known and below `required_bytes`:
// a red warning, then a pause (whatever skip_warnings says). Else nothing.
void warn_insufficient_memory(uint64_t required_bytes);

// The "Hardware Features" screen: every flag as "Yes" or "No".
void print_cpu_features(const CpuFeatures& features);

// The 12-character vendor text of leaf 0 ("GenuineIntel", "AuthenticAMD").
std::string cpu_vendor_text();

// Leading blanks go, runs of blanks become one; the rest of the 48 bytes
// become NUL.
void trim_brand_string(char buffer[48]);

// The cleaned brand of leaves 0x80000002..4; empty when the processor has
// no brand leaves.
std::string processor_brand();

// Ticks per second of the time-stamp counter, measured by spinning 62.5 ms
// against the clock.
uint64_t measure_tsc_frequency();

// measure_tsc_frequency taken once per run and kept.
uint64_t tsc_frequency();

// The counter now.
uint64_t read_tsc();

// The clock and counter behind measure_tsc_frequency, replaceable so tests
// can measure without spinning.
struct TscClock {
    uint64_t (*wall_ns)();   // nanoseconds, never going back
    uint64_t (*counter)();
};
// Installs `clock` (null members restore the real ones); returns the previous.
TscClock set_tsc_clock(TscClock clock);

}  // namespace kvp
