/*
 * Turns raw CPUID registers into a feature record and warns at start-up when the machine falls
 * short of it. Detection first learns the highest leaf the processor reports, then decodes
 * registers bit by bit into hardware flags, which the start-up check and the feature screen read.
 * Vendor and brand text come from the same instruction, with registers unpacked as characters. The
 * tick rate is measured through two replaceable function pointers, a wall clock and a counter, and
 * is kept after the first request.
 */
#include "platform/system/processor.h"

#include <time.h>
#include <x86intrin.h>

#include <atomic>
#include <cstring>
#include <string_view>

#include "core/console.h"
#include "core/fatal.h"
#include "core/options.h"
#include "platform/system/cpuid.h"
#include "platform/system/system_info.h"

namespace kvp {

namespace {

// The index must stay within 0 to 31, since shifting a 32-bit word by its width or more is
// undefined.
bool bit_set(uint32_t word, unsigned index) {
    return ((word >> index) & 1u) != 0;
}

// The record arrives zeroed; only ever raise a flag.
void raise_if(bool& flag, bool value) {
    if (value) flag = true;
}

// Leaf 1 spreads its flags over two registers: MMX, SSE and SSE2 in EDX, the later ones in ECX. A
// right bit number on the wrong register still compiles and reads some other feature.
void read_leaf_1(CpuFeatures& f, const CpuidLeaf& l) {
    raise_if(f.mmx, bit_set(l.edx, 23));
    raise_if(f.sse, bit_set(l.edx, 25));
    raise_if(f.sse2, bit_set(l.edx, 26));
    raise_if(f.sse3, bit_set(l.ecx, 0));
    raise_if(f.ssse3, bit_set(l.ecx, 9));
    raise_if(f.fma3, bit_set(l.ecx, 12));
    raise_if(f.sse41, bit_set(l.ecx, 19));
    raise_if(f.sse42, bit_set(l.ecx, 20));
    raise_if(f.aes_ni, bit_set(l.ecx, 25));
    raise_if(f.avx, bit_set(l.ecx, 28));
    raise_if(f.rdrand, bit_set(l.ecx, 30));
}

// Expects sub-leaf 0 of leaf 7; other sub-leaves give the same bit positions other meanings.
void read_leaf_7(CpuFeatures& f, const CpuidLeaf& l) {
    raise_if(f.bmi1, bit_set(l.ebx, 3));
    raise_if(f.avx2, bit_set(l.ebx, 5));
    raise_if(f.bmi2, bit_set(l.ebx, 8));
    raise_if(f.mpx, bit_set(l.ebx, 14));
    raise_if(f.avx512_f, bit_set(l.ebx, 16));
    raise_if(f.avx512_dq, bit_set(l.ebx, 17));
    raise_if(f.rdseed, bit_set(l.ebx, 18));
    raise_if(f.adx, bit_set(l.ebx, 19));
    raise_if(f.avx512_ifma, bit_set(l.ebx, 21));
    raise_if(f.avx512_pf, bit_set(l.ebx, 26));
    raise_if(f.avx512_er, bit_set(l.ebx, 27));
    raise_if(f.avx512_cd, bit_set(l.ebx, 28));
    raise_if(f.sha, bit_set(l.ebx, 29));
    raise_if(f.avx512_bw, bit_set(l.ebx, 30));
    raise_if(f.avx512_vl, bit_set(l.ebx, 31));

    raise_if(f.prefetchwt1, bit_set(l.ecx, 0));
    raise_if(f.avx512_vbmi, bit_set(l.ecx, 1));
    raise_if(f.avx512_vbmi2, bit_set(l.ecx, 6));
    raise_if(f.gfni, bit_set(l.ecx, 8));
    raise_if(f.vaes, bit_set(l.ecx, 9));
    raise_if(f.avx512_vpclmul, bit_set(l.ecx, 10));
    raise_if(f.avx512_vnni, bit_set(l.ecx, 11));
    raise_if(f.avx512_bitalg, bit_set(l.ecx, 12));
    raise_if(f.avx512_vpopcntdq, bit_set(l.ecx, 14));
    raise_if(f.rdpid, bit_set(l.ecx, 22));

    raise_if(f.avx512_4vnniw, bit_set(l.edx, 2));
    raise_if(f.avx512_4fmaps, bit_set(l.edx, 3));
    raise_if(f.avx512_vp2intersect, bit_set(l.edx, 8));
    raise_if(f.avx512_fp16, bit_set(l.edx, 23));
}

// Long mode is what the processor reports here, unlike x64, which detection sets without asking.
void read_leaf_80000001(CpuFeatures& f, const CpuidLeaf& l) {
    raise_if(f.abm, bit_set(l.ecx, 5));
    raise_if(f.sse4a, bit_set(l.ecx, 6));
    raise_if(f.prefetchw, bit_set(l.ecx, 8));
    raise_if(f.xop, bit_set(l.ecx, 11));
    raise_if(f.fma4, bit_set(l.ecx, 16));
    raise_if(f.x64_long_mode, bit_set(l.edx, 29));
}

// Takes the lowest byte first, as CPUID packs its text: 0x756E6547 appends 47, 65, 6E, 75, which
// reads "Genu".
void append_register(std::string& text, uint32_t value) {
    for (int i = 0; i < 4; i++) text += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Folds seconds and nanoseconds into one count, so two readings can be subtracted directly: 2 s
// and 5 ns give 2000000005.
uint64_t real_wall_ns() {
    // Monotonic: a clock step during the measurement must not skew the rate.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t real_counter() {
    return __rdtsc();
}

// Atomic, so a reader on another thread sees either the old or the new function. Neither pointer
// is ever null, because set_tsc_clock puts the real function in place of a null member.
std::atomic<uint64_t (*)()> wall_source{&real_wall_ns};
std::atomic<uint64_t (*)()> counter_source{&real_counter};

// Pairs a printed label with a pointer to member, so that one loop can read any listed flag from
// any record.
struct FeatureRow {
    const char* label;
    bool CpuFeatures::*flag;
};

// The rows are pointed to, not copied, so they need static storage; count must match the array
// behind them.
struct FeatureSection {
    const char* title;
    const FeatureRow* rows;
    size_t count;
};

const FeatureRow vendor_rows[] = {
    {"    AMD         = ", &CpuFeatures::amd},
    {"    Intel       = ", &CpuFeatures::intel},
};
const FeatureRow os_rows[] = {
    {"  * 64-bit      = ", &CpuFeatures::x64},
    {"  * OS AVX      = ", &CpuFeatures::os_avx},
    {"  * OS AVX512   = ", &CpuFeatures::os_avx512},
};
const FeatureRow hardware_rows[] = {
    {"    MMX         = ", &CpuFeatures::mmx},
    {"  * x64         = ", &CpuFeatures::x64_long_mode},
    {"  * ABM         = ", &CpuFeatures::abm},
    {"    RDRAND      = ", &CpuFeatures::rdrand},
    {"    RDSEED      = ", &CpuFeatures::rdseed},
    {"    BMI1        = ", &CpuFeatures::bmi1},
    {"  * BMI2        = ", &CpuFeatures::bmi2},
    {"  * ADX         = ", &CpuFeatures::adx},
    {"    MPX         = ", &CpuFeatures::mpx},
    {"    PREFETCHW   = ", &CpuFeatures::prefetchw},
    {"    PREFETCHWT1 = ", &CpuFeatures::prefetchwt1},
    {"    RDPID       = ", &CpuFeatures::rdpid},
    {"    GFNI        = ", &CpuFeatures::gfni},
    {"    VAES        = ", &CpuFeatures::vaes},
};
const FeatureRow simd128_rows[] = {
    {"  * SSE         = ", &CpuFeatures::sse},
    {"  * SSE2        = ", &CpuFeatures::sse2},
    {"  * SSE3        = ", &CpuFeatures::sse3},
    {"  * SSSE3       = ", &CpuFeatures::ssse3},
    {"    SSE4a       = ", &CpuFeatures::sse4a},
    {"  * SSE4.1      = ", &CpuFeatures::sse41},
    {"  * SSE4.2      = ", &CpuFeatures::sse42},
    {"    AES-NI      = ", &CpuFeatures::aes_ni},
    {"    SHA         = ", &CpuFeatures::sha},
};
const FeatureRow simd256_rows[] = {
    {"  * AVX         = ", &CpuFeatures::avx},
    {"    XOP         = ", &CpuFeatures::xop},
    {"  * FMA3        = ", &CpuFeatures::fma3},
    {"  * FMA4        = ", &CpuFeatures::fma4},
    {"  * AVX2        = ", &CpuFeatures::avx2},
};
const FeatureRow simd512_rows[] = {
    {"  * AVX512-F         = ", &CpuFeatures::avx512_f},
    {"    AVX512-CD        = ", &CpuFeatures::avx512_cd},
    {"    AVX512-PF        = ", &CpuFeatures::avx512_pf},
    {"    AVX512-ER        = ", &CpuFeatures::avx512_er},
    {"  * AVX512-VL        = ", &CpuFeatures::avx512_vl},
    {"  * AVX512-BW        = ", &CpuFeatures::avx512_bw},
    {"  * AVX512-DQ        = ", &CpuFeatures::avx512_dq},
    {"  * AVX512-IFMA      = ", &CpuFeatures::avx512_ifma},
    {"  * AVX512-VBMI      = ", &CpuFeatures::avx512_vbmi},
};
const FeatureRow late512_rows[] = {
    {"    AVX512-VPOPCNTDQ        = ", &CpuFeatures::avx512_vpopcntdq},
    {"    AVX512-4FMAPS           = ", &CpuFeatures::avx512_4fmaps},
    {"    AVX512-4VNNIW           = ", &CpuFeatures::avx512_4vnniw},
    {"    AVX512-VBMI2            = ", &CpuFeatures::avx512_vbmi2},
    {"    AVX512-VPCLMUL          = ", &CpuFeatures::avx512_vpclmul},
    {"    AVX512-VNNI             = ", &CpuFeatures::avx512_vnni},
    {"    AVX512-BITALG           = ", &CpuFeatures::avx512_bitalg},
    {"    AVX512-BF16             = ", &CpuFeatures::avx512_bf16},
    {"    AVX512-GFNI             = ", &CpuFeatures::avx512_gfni},
    {"    AVX512-VAES             = ", &CpuFeatures::avx512_vaes},
    {"    AVX512-VP2INTERSECT     = ", &CpuFeatures::avx512_vp2intersect},
    {"    AVX512-FP16             = ", &CpuFeatures::avx512_fp16},
};

// Binds the array by reference, so N is deduced and a row added to a table is counted without
// further edits.
template <size_t N>
constexpr FeatureSection section(const char* title, const FeatureRow (&rows)[N]) {
    return {title, rows, N};
}

const FeatureSection feature_sections[] = {
    section("CPU Vendor:", vendor_rows),
    section("OS Features:", os_rows),
    section("Hardware Features:", hardware_rows),
    section("SIMD: 128-bit", simd128_rows),
    section("SIMD: 256-bit", simd256_rows),
    section("SIMD: 512-bit", simd512_rows),
    section("Alright Intel, how many drinks have you had tonight?", late512_rows),
};

}  // namespace

// Raises flags in stages: operating system support through XCR0, then the vendor, then the
// hardware features leaf by leaf. A record that already has flags set is merged into, so only a
// zeroed one describes this machine alone.
void detect_cpu_features(CpuFeatures& f) {
    f.x64 = true;

    CpuidLeaf leaf1 = cpuid(1);
    // Bit 27 (OSXSAVE) says the operating system has enabled XGETBV, bit 28 that the processor has
    // AVX. Reading XCR0 without the first raises an invalid-opcode fault.
    if (bit_set(leaf1.ecx, 27) && bit_set(leaf1.ecx, 28)) {
        // Only now is XGETBV known to exist.
        uint64_t xcr0 = read_xcr0();
        // Mask 0x6 covers SSE and AVX state, and both bits must be set; 0xE6 adds the three
        // AVX-512 parts. An XCR0 of 0x7 gives os_avx alone, 0xE7 gives both flags.
        bool avx_state = (xcr0 & 0x6) == 0x6;
        raise_if(f.os_avx, avx_state);
        raise_if(f.os_avx512, avx_state && (xcr0 & 0xE6) == 0xE6);
    }

    CpuidLeaf leaf0 = cpuid(0);
    std::string vendor;
    // The text lies in EBX, EDX, ECX, in that order; in alphabetical order neither comparison
    // below would match.
    append_register(vendor, leaf0.ebx);
    append_register(vendor, leaf0.edx);
    append_register(vendor, leaf0.ecx);
    if (vendor == "GenuineIntel") {
        f.intel = true;
    } else if (vendor == "AuthenticAMD") {
        f.amd = true;
    }

    uint32_t highest = leaf0.eax;
    // The extended leaves have a highest number of their own, apart from the basic one in leaf 0.
    uint32_t highest_extended = cpuid(0x80000000).eax;

    if (highest >= 1) read_leaf_1(f, leaf1);
    // A leaf beyond the highest may answer with another leaf's data, which would turn into false
    // flags.
    if (highest >= 7) {
        read_leaf_7(f, cpuid(7, 0));
        // These two are derived from flags that read_leaf_7 has just raised, so they must follow
        // it.
        raise_if(f.avx512_gfni, f.gfni && f.avx512_f);
        raise_if(f.avx512_vaes, f.vaes && f.avx512_f);
        // BF16 is reported in EAX of sub-leaf 1, which takes a second query.
        raise_if(f.avx512_bf16, bit_set(cpuid(7, 1).eax, 5));
    }
    if (highest_extended > 0x80000000) read_leaf_80000001(f, cpuid(0x80000001));
}

// Looks at processor flags alone. ADX and the operating system's AVX support are left to
// check_processor_features, which adds them to this result.
bool cpu_supports_module_set(const CpuFeatures& f) {
    return f.x64_long_mode && f.sse && f.sse2 && f.sse3 && f.ssse3 && f.sse41 && f.sse42 && f.avx &&
           f.abm && f.bmi1 && f.bmi2 && f.fma3 && f.avx2;
}

void check_processor_features() {
    Console::println_color("\nChecking processor/OS features...\n", ' ');
    Console::println_color("Required Features:", ' ');
    Console::println_color(
        "    x64, ABM, BMI1, BMI2, ADX,\n"
        "    SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2,\n"
        "    AVX, FMA3, AVX2",
        'T');
    Console::println();

    // The braces zero the record, which detection relies on.
    CpuFeatures features{};
    detect_cpu_features(features);
    // os_avx counts beside avx: a processor may have AVX while the system has not enabled its
    // state, and AVX instructions then fault.
    bool supported = cpu_supports_module_set(features) && features.adx && features.x64 && features.os_avx;

    if (!supported) {
        Console::print_warning("Warning:", true);
        Console::println();
        Console::println_color("  This computer does not have all the processor or operating system", ' ');
        Console::println_color("  features that are necessary to run this binary.\n", ' ');
        Console::println_color("  Proceeding may cause the program to crash.", ' ');
        Console::println();
        Console::set_color('g');
        Console::println_color("  Command line users can skip this message by passing, \"skip-warnings\"", ' ');
        Console::println_color("  as the first parameter.", ' ');
        Console::println();
        // The option drops just the wait; the warning text is printed either way.
        if (!skip_warnings) Console::pause_by_level('w');
        Console::println_color("\n", ' ');
    }
    Console::println_color("\n", 'w');
}

void warn_insufficient_memory(uint64_t required_bytes) {
    const uint64_t available = read_meminfo();
    // Zero stands for an unknown figure and gives no warning; neither does an exact fit.
    if (available == 0 || available >= required_bytes) return;
    Console::print_warning(
        "Warning:\n"
        "There is insufficient available memory to perform this operation.\n"
        "\n"
        "Insufficient memory may lead to virtual memory thrashing which can cause severe\n"
        "performance degradation and/or system unresponsiveness.\n");
    // Unlike the processor check, "skip-warnings" does not skip this pause.
    Console::pause_by_level(' ');
    Console::println_color("\n", ' ');
}

void print_cpu_features(const CpuFeatures& features) {
    for (const FeatureSection& s : feature_sections) {
        Console::println_color(s.title, ' ');
        for (size_t i = 0; i < s.count; i++) {
            Console::print(s.rows[i].label, ' ');
            Console::print_yes_no_line(features.*(s.rows[i].flag));
        }
        Console::println();
    }
}

std::string cpu_vendor_text() {
    CpuidLeaf leaf0 = cpuid(0);
    std::string vendor;
    append_register(vendor, leaf0.ebx);
    append_register(vendor, leaf0.edx);
    append_register(vendor, leaf0.ecx);
    return vendor;
}

// Compacts in place: the write index never passes the read index, so no character is overwritten
// before it is read. Blanks at the end shrink to one, which stays: "  A  B  " becomes "A B ".
void trim_brand_string(char buffer[48]) {
    size_t out = 0;
    bool after_blank = true;  // the start counts as a blank
    for (size_t in = 0; in < 48 && buffer[in] != '\0'; in++) {
        char c = buffer[in];
        if (c == ' ' && after_blank) continue;
        buffer[out++] = c;
        after_blank = c == ' ';
    }
    // Clears what the compaction left behind; when all 48 bytes are kept, the length is zero.
    std::memset(buffer + out, 0, 48 - out);
}

std::string processor_brand() {
    // Without the three brand leaves CPUID answers with unrelated data.
    if (cpuid(0x80000000).eax < 0x80000004) return {};
    char buffer[48];
    // Each leaf yields 16 characters in EAX, EBX, ECX, EDX order, so three of them fill the 48
    // bytes exactly.
    for (uint32_t i = 0; i < 3; i++) {
        CpuidLeaf l = cpuid(0x80000002 + i);
        uint32_t words[4] = {l.eax, l.ebx, l.ecx, l.edx};
        std::memcpy(buffer + 16 * i, words, sizeof(words));
    }
    trim_brand_string(buffer);
    // A brand of full length has no NUL, hence the bounded strnlen.
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

// Divides the ticks by the time that passed over the same spin. With 187500000 ticks in 62500400
// ns, the time is cut to 62500 whole microseconds, or 0.0625 s, and the rate is 3000000000.
uint64_t measure_tsc_frequency() {
    // Loaded once, so that start and end readings come from the same functions even if
    // set_tsc_clock is called in between.
    uint64_t (*wall)() = wall_source.load();
    uint64_t (*counter)() = counter_source.load();

    uint64_t t0 = wall();
    uint64_t c0 = counter();
    // Ends once at least 62500000 ns have passed. A replacement clock has to advance between
    // calls, or the loop never ends.
    while (wall() - t0 <= 62499999) {
    }
    // Read in the same order as at the start, so the cost between the two reads falls on both ends
    // and largely cancels.
    uint64_t t1 = wall();
    uint64_t c1 = counter();

    double ticks = static_cast<double>(c1 - c0);
    double seconds = static_cast<double>((t1 - t0) / 1000) / 1000000.0;
    // A zero interval gives infinity or NaN here. The negated comparison below catches both, as
    // well as rates of 2^64 and more, which uint64_t cannot hold.
    double rate = ticks / seconds;
    // Only a broken clock gets here; keep the conversion defined.
    if (!(rate < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<uint64_t>(rate);
}

// The local static is set by the first call, and concurrent first callers wait for it. A clock
// installed later does not change the kept figure.
uint64_t tsc_frequency() {
    static const uint64_t frequency = measure_tsc_frequency();
    return frequency;
}

uint64_t read_tsc() {
    return counter_source.load()();
}

// The returned pair holds real functions rather than null, so passing it back restores what was
// installed before.
TscClock set_tsc_clock(TscClock clock) {
    TscClock previous;
    previous.wall_ns = wall_source.exchange(clock.wall_ns != nullptr ? clock.wall_ns : &real_wall_ns);
    previous.counter = counter_source.exchange(clock.counter != nullptr ? clock.counter : &real_counter);
    return previous;
}

}  // namespace kvp
