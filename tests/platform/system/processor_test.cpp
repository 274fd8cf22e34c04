/*
 * Checks processor detection and what is built on it: the feature flags, brand text, start-up
 * check, memory warning, hardware screen and time-stamp counter rate. Most tests install a
 * recorded CPUID table for a limited scope, run the code and compare the resulting record or the
 * captured console output byte for byte. The counter tests swap in a scripted clock instead, so
 * the exact rate can be computed by hand. Tables, clocks, console and warning settings are shared
 * by the whole process, so the helpers and fixtures put back what they replace; two tests use the
 * real hardware.
 */
#include "platform/system/processor.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/fatal.h"
#include "core/options.h"
#include "cpuid_tables.h"
#include "platform/system/cpuid.h"
#include "platform/system/system_info.h"
#include "system_tree.h"

namespace kvp {
namespace {

using Flag = bool CpuFeatures::*;

// Every field in record order, with the name the hardware screen shows.
const std::vector<std::pair<Flag, const char*>>& all_flags() {
    // The position in this list doubles as the expected byte offset in the record. A new field
    // therefore has to be inserted here at its place in CpuFeatures, and the count of 54 raised
    // both in the record test and in the hardware screen test.
    static const std::vector<std::pair<Flag, const char*>> flags = {
        {&CpuFeatures::amd, "AMD"},
        {&CpuFeatures::intel, "Intel"},
        {&CpuFeatures::x64, "64-bit"},
        {&CpuFeatures::os_avx, "OS AVX"},
        {&CpuFeatures::os_avx512, "OS AVX512"},
        {&CpuFeatures::mmx, "MMX"},
        {&CpuFeatures::x64_long_mode, "x64"},
        {&CpuFeatures::abm, "ABM"},
        {&CpuFeatures::rdrand, "RDRAND"},
        {&CpuFeatures::rdseed, "RDSEED"},
        {&CpuFeatures::bmi1, "BMI1"},
        {&CpuFeatures::bmi2, "BMI2"},
        {&CpuFeatures::adx, "ADX"},
        {&CpuFeatures::mpx, "MPX"},
        {&CpuFeatures::prefetchw, "PREFETCHW"},
        {&CpuFeatures::prefetchwt1, "PREFETCHWT1"},
        {&CpuFeatures::rdpid, "RDPID"},
        {&CpuFeatures::sse, "SSE"},
        {&CpuFeatures::sse2, "SSE2"},
        {&CpuFeatures::sse3, "SSE3"},
        {&CpuFeatures::ssse3, "SSSE3"},
        {&CpuFeatures::sse41, "SSE4.1"},
        {&CpuFeatures::sse42, "SSE4.2"},
        {&CpuFeatures::sse4a, "SSE4a"},
        {&CpuFeatures::aes_ni, "AES-NI"},
        {&CpuFeatures::sha, "SHA"},
        {&CpuFeatures::avx, "AVX"},
        {&CpuFeatures::xop, "XOP"},
        {&CpuFeatures::fma3, "FMA3"},
        {&CpuFeatures::fma4, "FMA4"},
        {&CpuFeatures::avx2, "AVX2"},
        {&CpuFeatures::avx512_f, "AVX512-F"},
        {&CpuFeatures::avx512_cd, "AVX512-CD"},
        {&CpuFeatures::avx512_pf, "AVX512-PF"},
        {&CpuFeatures::avx512_er, "AVX512-ER"},
        {&CpuFeatures::avx512_vl, "AVX512-VL"},
        {&CpuFeatures::avx512_bw, "AVX512-BW"},
        {&CpuFeatures::avx512_dq, "AVX512-DQ"},
        {&CpuFeatures::avx512_ifma, "AVX512-IFMA"},
        {&CpuFeatures::avx512_vbmi, "AVX512-VBMI"},
        {&CpuFeatures::avx512_vpopcntdq, "AVX512-VPOPCNTDQ"},
        {&CpuFeatures::avx512_4fmaps, "AVX512-4FMAPS"},
        {&CpuFeatures::avx512_4vnniw, "AVX512-4VNNIW"},
        {&CpuFeatures::avx512_vnni, "AVX512-VNNI"},
        {&CpuFeatures::avx512_bf16, "AVX512-BF16"},
        {&CpuFeatures::avx512_vbmi2, "AVX512-VBMI2"},
        {&CpuFeatures::gfni, "GFNI"},
        {&CpuFeatures::vaes, "VAES"},
        {&CpuFeatures::avx512_vpclmul, "AVX512-VPCLMUL"},
        {&CpuFeatures::avx512_bitalg, "AVX512-BITALG"},
        {&CpuFeatures::avx512_gfni, "AVX512-GFNI"},
        {&CpuFeatures::avx512_vaes, "AVX512-VAES"},
        {&CpuFeatures::avx512_vp2intersect, "AVX512-VP2INTERSECT"},
        {&CpuFeatures::avx512_fp16, "AVX512-FP16"},
    };
    return flags;
}

// The table is installed only while the detection runs; the scope puts the previous source back on
// return. The record starts zeroed, so a flag that the detection does not touch reads as false.
CpuFeatures detect_with(const CpuidSource& table) {
    test::CpuidScope scope(table);
    CpuFeatures features{};
    detect_cpu_features(features);
    return features;
}

// Compares the whole record with the flags expected set, naming each miss.
void expect_flags(const CpuFeatures& features, const std::vector<Flag>& expected_set) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&features);
    // Looks at the raw bytes first: each must be 0 or 1, since a bool holding another value could
    // compare in surprising ways below.
    for (size_t i = 0; i < sizeof(CpuFeatures); i++) EXPECT_LE(bytes[i], 1u) << "byte " << i;
    for (const auto& [flag, name] : all_flags()) {
        bool expected = false;
        // A linear search, because pointers to members can be compared for equality but have no
        // ordering for a sorted set.
        for (Flag f : expected_set) expected = expected || f == flag;
        EXPECT_EQ(features.*flag, expected) << name;
    }
}

TEST(CpuidFeaturesTest, RecordHoldsFiftyFourFlagsInOrder) {
    // Stops the test when the list length is off, as the offsets compared below would then say
    // little.
    ASSERT_EQ(all_flags().size(), 54u);
    CpuFeatures features{};
    const auto* base = reinterpret_cast<const unsigned char*>(&features);
    for (size_t i = 0; i < all_flags().size(); i++) {
        // Offset equal to index means one byte per flag and no padding: the third entry, x64, must
        // lie at byte 2.
        const auto* field = reinterpret_cast<const unsigned char*>(&(features.*(all_flags()[i].first)));
        EXPECT_EQ(static_cast<size_t>(field - base), i) << all_flags()[i].second;
    }
}

// The values index the array of register pointers in the next test, so their order must stay EAX,
// EBX, ECX, EDX.
enum Reg { EAX, EBX, ECX, EDX };

// Sets one CPUID bit at a time and expects that flag and nothing else. Seven flags are left out
// because they do not hang on a single bit: the two vendor flags, x64, the two operating system
// flags, and avx512_gfni and avx512_vaes, which also need the AVX-512 foundation.
TEST(CpuidFeaturesTest, EachFlagComesFromItsOwnBit) {
    struct Source {
        Flag flag;
        uint32_t leaf;
        uint32_t subleaf;
        Reg reg;
        unsigned bit;
    };
    const Source sources[] = {
        {&CpuFeatures::mmx, 1, 0, EDX, 23},          {&CpuFeatures::x64_long_mode, 0x80000001, 0, EDX, 29},
        {&CpuFeatures::abm, 0x80000001, 0, ECX, 5},  {&CpuFeatures::rdrand, 1, 0, ECX, 30},
        {&CpuFeatures::rdseed, 7, 0, EBX, 18},       {&CpuFeatures::bmi1, 7, 0, EBX, 3},
        {&CpuFeatures::bmi2, 7, 0, EBX, 8},          {&CpuFeatures::adx, 7, 0, EBX, 19},
        {&CpuFeatures::mpx, 7, 0, EBX, 14},          {&CpuFeatures::prefetchw, 0x80000001, 0, ECX, 8},
        {&CpuFeatures::prefetchwt1, 7, 0, ECX, 0},   {&CpuFeatures::rdpid, 7, 0, ECX, 22},
        {&CpuFeatures::sse, 1, 0, EDX, 25},          {&CpuFeatures::sse2, 1, 0, EDX, 26},
        {&CpuFeatures::sse3, 1, 0, ECX, 0},          {&CpuFeatures::ssse3, 1, 0, ECX, 9},
        {&CpuFeatures::sse41, 1, 0, ECX, 19},        {&CpuFeatures::sse42, 1, 0, ECX, 20},
        {&CpuFeatures::sse4a, 0x80000001, 0, ECX, 6}, {&CpuFeatures::aes_ni, 1, 0, ECX, 25},
        {&CpuFeatures::sha, 7, 0, EBX, 29},          {&CpuFeatures::avx, 1, 0, ECX, 28},
        {&CpuFeatures::xop, 0x80000001, 0, ECX, 11}, {&CpuFeatures::fma3, 1, 0, ECX, 12},
        {&CpuFeatures::fma4, 0x80000001, 0, ECX, 16}, {&CpuFeatures::avx2, 7, 0, EBX, 5},
        {&CpuFeatures::avx512_f, 7, 0, EBX, 16},     {&CpuFeatures::avx512_cd, 7, 0, EBX, 28},
        {&CpuFeatures::avx512_pf, 7, 0, EBX, 26},    {&CpuFeatures::avx512_er, 7, 0, EBX, 27},
        {&CpuFeatures::avx512_vl, 7, 0, EBX, 31},    {&CpuFeatures::avx512_bw, 7, 0, EBX, 30},
        {&CpuFeatures::avx512_dq, 7, 0, EBX, 17},    {&CpuFeatures::avx512_ifma, 7, 0, EBX, 21},
        {&CpuFeatures::avx512_vbmi, 7, 0, ECX, 1},   {&CpuFeatures::avx512_vpopcntdq, 7, 0, ECX, 14},
        {&CpuFeatures::avx512_4fmaps, 7, 0, EDX, 3}, {&CpuFeatures::avx512_4vnniw, 7, 0, EDX, 2},
        {&CpuFeatures::avx512_vnni, 7, 0, ECX, 11},  {&CpuFeatures::avx512_bf16, 7, 1, EAX, 5},
        {&CpuFeatures::avx512_vbmi2, 7, 0, ECX, 6},  {&CpuFeatures::gfni, 7, 0, ECX, 8},
        {&CpuFeatures::vaes, 7, 0, ECX, 9},          {&CpuFeatures::avx512_vpclmul, 7, 0, ECX, 10},
        {&CpuFeatures::avx512_bitalg, 7, 0, ECX, 12}, {&CpuFeatures::avx512_vp2intersect, 7, 0, EDX, 8},
        {&CpuFeatures::avx512_fp16, 7, 0, EDX, 23},
    };
    for (const Source& s : sources) {
        test::RecordedCpuid table;
        // The detection reads a leaf only if the highest leaf reported covers it. 7 and 0x80000001
        // are the lowest limits that admit every leaf in the list above.
        table.at(0).eax = 7;
        table.at(0x80000000).eax = 0x80000001;
        // For avx512_bf16 this touches sub-leaf 1 alone. Sub-leaf 0 stays zero, so the flag must
        // not depend on the sub-leaf count that sub-leaf 0 returns in EAX.
        CpuidLeaf& leaf = table.at(s.leaf, s.subleaf);
        uint32_t* regs[] = {&leaf.eax, &leaf.ebx, &leaf.ecx, &leaf.edx};
        *regs[s.reg] |= 1u << s.bit;
        // The numbers are printed in decimal, so leaf 0x80000001 appears as 2147483649 in a
        // failure message.
        SCOPED_TRACE("leaf " + std::to_string(s.leaf) + "." + std::to_string(s.subleaf) + " bit " +
                     std::to_string(s.bit));
        // x64 is expected each time, as it is set without any bit. Setting the AVX bit alone does
        // not raise os_avx, because OSXSAVE is clear and XCR0 is zero.
        expect_flags(detect_with(table), {&CpuFeatures::x64, s.flag});
    }
}

// Eleven flags must stay false here: amd, mpx, prefetchwt1, sse4a, xop, fma4 and, of the AVX-512
// group, pf, er, 4fmaps, 4vnniw and vp2intersect.
TEST(CpuidFeaturesTest, RecordedIntelTable) {
    test::RecordedCpuid table = test::intel_table();
    CpuFeatures f = detect_with(table);
    expect_flags(f, {&CpuFeatures::intel, &CpuFeatures::x64, &CpuFeatures::os_avx, &CpuFeatures::os_avx512,
                     &CpuFeatures::mmx, &CpuFeatures::x64_long_mode, &CpuFeatures::abm, &CpuFeatures::rdrand,
                     &CpuFeatures::rdseed, &CpuFeatures::bmi1, &CpuFeatures::bmi2, &CpuFeatures::adx,
                     &CpuFeatures::prefetchw, &CpuFeatures::rdpid, &CpuFeatures::sse, &CpuFeatures::sse2,
                     &CpuFeatures::sse3, &CpuFeatures::ssse3, &CpuFeatures::sse41, &CpuFeatures::sse42,
                     &CpuFeatures::aes_ni, &CpuFeatures::sha, &CpuFeatures::avx, &CpuFeatures::fma3,
                     &CpuFeatures::avx2, &CpuFeatures::avx512_f, &CpuFeatures::avx512_cd, &CpuFeatures::avx512_vl,
                     &CpuFeatures::avx512_bw, &CpuFeatures::avx512_dq, &CpuFeatures::avx512_ifma,
                     &CpuFeatures::avx512_vbmi, &CpuFeatures::avx512_vpopcntdq, &CpuFeatures::avx512_vnni,
                     &CpuFeatures::avx512_bf16, &CpuFeatures::avx512_vbmi2, &CpuFeatures::gfni, &CpuFeatures::vaes,
                     &CpuFeatures::avx512_vpclmul, &CpuFeatures::avx512_bitalg, &CpuFeatures::avx512_gfni,
                     &CpuFeatures::avx512_vaes, &CpuFeatures::avx512_fp16});
    EXPECT_TRUE(cpu_supports_module_set(f));
    // One read has to serve both operating system flags.
    EXPECT_EQ(table.xcr0_reads(), 1);
}

// Differs from the Intel result in three flags besides intel itself being swapped for amd: sse4a
// is added, avx512_fp16 is gone, and the remaining vector flags agree.
TEST(CpuidFeaturesTest, RecordedAmdTable) {
    test::RecordedCpuid table = test::amd_table();
    CpuFeatures f = detect_with(table);
    expect_flags(f, {&CpuFeatures::amd, &CpuFeatures::x64, &CpuFeatures::os_avx, &CpuFeatures::os_avx512,
                     &CpuFeatures::mmx, &CpuFeatures::x64_long_mode, &CpuFeatures::abm, &CpuFeatures::rdrand,
                     &CpuFeatures::rdseed, &CpuFeatures::bmi1, &CpuFeatures::bmi2, &CpuFeatures::adx,
                     &CpuFeatures::prefetchw, &CpuFeatures::rdpid, &CpuFeatures::sse, &CpuFeatures::sse2,
                     &CpuFeatures::sse3, &CpuFeatures::ssse3, &CpuFeatures::sse41, &CpuFeatures::sse42,
                     &CpuFeatures::sse4a, &CpuFeatures::aes_ni, &CpuFeatures::sha, &CpuFeatures::avx,
                     &CpuFeatures::fma3, &CpuFeatures::avx2, &CpuFeatures::avx512_f, &CpuFeatures::avx512_cd,
                     &CpuFeatures::avx512_vl, &CpuFeatures::avx512_bw, &CpuFeatures::avx512_dq,
                     &CpuFeatures::avx512_ifma, &CpuFeatures::avx512_vbmi, &CpuFeatures::avx512_vpopcntdq,
                     &CpuFeatures::avx512_vnni, &CpuFeatures::avx512_bf16, &CpuFeatures::avx512_vbmi2,
                     &CpuFeatures::gfni, &CpuFeatures::vaes, &CpuFeatures::avx512_vpclmul,
                     &CpuFeatures::avx512_bitalg, &CpuFeatures::avx512_gfni, &CpuFeatures::avx512_vaes});
    EXPECT_TRUE(cpu_supports_module_set(f));
}

// FMA3 and AVX are present, yet the module set is refused, as both avx2 and bmi2 are missing. The
// XCR0 value 0x7 covers SSE and AVX state, so os_avx is true while os_avx512 is not.
TEST(CpuidFeaturesTest, RecordedTableWithoutAvx2) {
    test::RecordedCpuid table = test::no_avx2_table();
    CpuFeatures f = detect_with(table);
    expect_flags(f, {&CpuFeatures::amd, &CpuFeatures::x64, &CpuFeatures::os_avx, &CpuFeatures::mmx,
                     &CpuFeatures::x64_long_mode, &CpuFeatures::abm, &CpuFeatures::bmi1, &CpuFeatures::prefetchw,
                     &CpuFeatures::sse, &CpuFeatures::sse2, &CpuFeatures::sse3, &CpuFeatures::ssse3,
                     &CpuFeatures::sse41, &CpuFeatures::sse42, &CpuFeatures::sse4a, &CpuFeatures::aes_ni,
                     &CpuFeatures::avx, &CpuFeatures::xop, &CpuFeatures::fma3, &CpuFeatures::fma4});
    EXPECT_FALSE(cpu_supports_module_set(f));
}

// The XCR0 bits decide these two flags. 0x03 lacks bit 2 and 0x05 lacks bit 1, so neither gives
// os_avx. 0x67 has both but lacks bit 7, so only os_avx is set. 0xE3 has bits 5 to 7 but not bit
// 2, and that denies both flags. The extra high bits in 0x602E7 change nothing.
TEST(CpuidFeaturesTest, OperatingSystemStateDecidesOsFlags) {
    struct Case {
        uint64_t xcr0;
        bool os_avx;
        bool os_avx512;
    };
    const Case cases[] = {
        {0x03, false, false},   // AVX state not saved
        {0x05, false, false},   // SSE state not saved
        {0x07, true, false},
        {0x67, true, false},    // no opmask state
        {0xE7, true, true},
        {0xE3, false, false},   // ZMM without AVX state
        {0x602E7, true, true},
    };
    for (const Case& c : cases) {
        test::RecordedCpuid table = test::intel_table();
        table.set_xcr0(c.xcr0);
        CpuFeatures f = detect_with(table);
        EXPECT_EQ(f.os_avx, c.os_avx) << std::hex << c.xcr0;
        EXPECT_EQ(f.os_avx512, c.os_avx512) << std::hex << c.xcr0;
        // The avx flag reports the processor bit and ignores XCR0. The module set likewise looks
        // only at processor flags, so it passes even where the operating system saves no AVX
        // state.
        EXPECT_TRUE(f.avx);
        EXPECT_TRUE(cpu_supports_module_set(f));
    }
}

TEST(CpuidFeaturesTest, Xcr0IsNotReadWithoutOsxsaveAndAvx) {
    // Bit 27 of leaf 1 ECX is OSXSAVE and bit 28 is AVX. Clearing either one must keep the
    // detection away from XCR0, although the table still holds a value that would set both flags.
    for (unsigned cleared : {27u, 28u}) {
        test::RecordedCpuid table = test::intel_table();
        table.at(1).ecx &= ~(1u << cleared);
        CpuFeatures f = detect_with(table);
        EXPECT_EQ(table.xcr0_reads(), 0) << cleared;
        EXPECT_FALSE(f.os_avx);
        EXPECT_FALSE(f.os_avx512);
    }
}

TEST(CpuidFeaturesTest, HighestLeavesLimitWhatIsRead) {
    {
        test::RecordedCpuid table = test::intel_table();
        // Leaf 7 stays in the table with all its bits, so a true flag below would mean that it was
        // read past the reported limit.
        table.at(0).eax = 6;
        CpuFeatures f = detect_with(table);
        for (Flag flag : {&CpuFeatures::bmi1, &CpuFeatures::bmi2, &CpuFeatures::adx, &CpuFeatures::avx2,
                          &CpuFeatures::avx512_f, &CpuFeatures::avx512_bf16, &CpuFeatures::avx512_fp16,
                          &CpuFeatures::avx512_gfni, &CpuFeatures::gfni, &CpuFeatures::sha}) {
            EXPECT_FALSE(f.*flag);
        }
        // These two come from leaf 1 and from the extended leaves, which have a limit of their
        // own, so lowering the basic limit to 6 leaves them set.
        EXPECT_TRUE(f.avx);
        EXPECT_TRUE(f.x64_long_mode);
        EXPECT_FALSE(cpu_supports_module_set(f));
    }
    {
        test::RecordedCpuid table = test::intel_table();
        // The extended range now ends before 0x80000001. The long mode and ABM flags are lost with
        // it, and the module set needs both, so it fails although avx2 is still found.
        table.at(0x80000000).eax = 0x80000000;
        CpuFeatures f = detect_with(table);
        EXPECT_FALSE(f.x64_long_mode);
        EXPECT_FALSE(f.abm);
        EXPECT_FALSE(f.prefetchw);
        EXPECT_TRUE(f.avx2);
        EXPECT_FALSE(cpu_supports_module_set(f));
    }
    {
        // Leaf 0 reporting nothing still sets 64-bit and reads the OS state.
        test::RecordedCpuid table = test::intel_table();
        table.at(0).eax = 0;
        CpuFeatures f = detect_with(table);
        EXPECT_TRUE(f.x64);
        // With a limit of 0 the flags of leaf 1 are not taken over, but the operating system check
        // still looks at the OSXSAVE and AVX bits there, which is why os_avx can be true while avx
        // is false.
        EXPECT_TRUE(f.os_avx);
        EXPECT_FALSE(f.avx);
        EXPECT_FALSE(f.sse2);
    }
}

TEST(CpuidFeaturesTest, VendorFlagsAndText) {
    test::RecordedCpuid intel = test::intel_table();
    test::RecordedCpuid amd = test::amd_table();
    // A copy of the Intel table in which only leaf 0 is replaced. Its EAX stays 0x20, so leaf 7 is
    // still within the limit and the other features are found as before.
    test::RecordedCpuid other = test::intel_table();
    // "CentaurHauls" as EBX, EDX, ECX.
    other.at(0) = {0x20, 0x746E6543, 0x736C7561, 0x48727561};
    {
        test::CpuidScope scope(intel);
        EXPECT_EQ(cpu_vendor_text(), "GenuineIntel");
    }
    {
        test::CpuidScope scope(amd);
        EXPECT_EQ(cpu_vendor_text(), "AuthenticAMD");
    }
    {
        test::CpuidScope scope(other);
        EXPECT_EQ(cpu_vendor_text(), "CentaurHauls");
    }
    CpuFeatures f = detect_with(other);
    EXPECT_FALSE(f.intel);
    EXPECT_FALSE(f.amd);
    // An unknown vendor leaves both vendor flags false but does not count against the module set.
    EXPECT_TRUE(cpu_supports_module_set(f));
}

TEST(CpuidFeaturesTest, WideFlagsNeedAvx512Foundation) {
    // A part with GFNI and VAES but no AVX-512.
    test::RecordedCpuid table = test::intel_table();
    // Bit 16 of EBX is the AVX-512 foundation. The GFNI and VAES bits in ECX are untouched, so the
    // plain flags remain and only the two combined ones must drop.
    table.at(7).ebx &= ~(1u << 16);
    CpuFeatures f = detect_with(table);
    EXPECT_TRUE(f.gfni);
    EXPECT_TRUE(f.vaes);
    EXPECT_FALSE(f.avx512_f);
    EXPECT_FALSE(f.avx512_gfni);
    EXPECT_FALSE(f.avx512_vaes);
}

TEST(CpuidFeaturesTest, ModuleSetNeedsEveryBaseFlag) {
    const Flag base[] = {&CpuFeatures::x64_long_mode, &CpuFeatures::sse,  &CpuFeatures::sse2,
                         &CpuFeatures::sse3,          &CpuFeatures::ssse3, &CpuFeatures::sse41,
                         &CpuFeatures::sse42,         &CpuFeatures::avx,  &CpuFeatures::abm,
                         &CpuFeatures::bmi1,          &CpuFeatures::bmi2, &CpuFeatures::fma3,
                         &CpuFeatures::avx2};
    CpuFeatures full{};
    // Exactly the thirteen flags of the base set are true. The first expectation shows that they
    // suffice, and the loop below then clears one at a time to show that none can be spared.
    for (Flag flag : base) full.*flag = true;
    EXPECT_TRUE(cpu_supports_module_set(full));
    for (Flag flag : base) {
        CpuFeatures missing = full;
        missing.*flag = false;
        EXPECT_FALSE(cpu_supports_module_set(missing));
    }
    // Not part of the base set.
    CpuFeatures minimal = full;
    // Neither ADX nor operating system support belongs to the set, though the start-up check
    // further down asks for both.
    minimal.x64 = false;
    minimal.adx = false;
    minimal.os_avx = false;
    EXPECT_TRUE(cpu_supports_module_set(minimal));
}

TEST(CpuidFeaturesTest, HardwareSourceAnswersOnThisMachine) {
    // Passing null selects the real instructions, and the call returns the source that was active.
    // That it is the hardware source also shows that the scopes of earlier tests have restored it,
    // so there is nothing to put back at the end.
    const CpuidSource* previous = set_cpuid_source(nullptr);
    EXPECT_EQ(previous, &hardware_cpuid());
    // Three registers of four characters each.
    EXPECT_EQ(cpu_vendor_text().size(), 12u);
    CpuFeatures f{};
    detect_cpu_features(f);
    // Every x86-64 processor has these.
    EXPECT_TRUE(f.x64);
    EXPECT_TRUE(f.sse2);
    EXPECT_TRUE(f.x64_long_mode);
}

// ---- brand text ----

std::string bytes48(std::string text) {
    // Fills up with NULs to the 48 bytes that three brand leaves hold.
    text.resize(48, '\0');
    return text;
}

// Leading blanks vanish and every later run of blanks shrinks to one, including a run at the end:
// "  Word1   Word2  " becomes "Word1 Word2 " with one blank left over. A text of 48 characters has
// no NUL inside the buffer, so the function must also stop at the length.
TEST(ProcessorBrandTest, TrimBrandStringNormalisesBlanks) {
    struct Case {
        std::string input;  // padded with NUL to 48 bytes
        std::string expected;
    };
    const Case cases[] = {
        {"  Word1   Word2  ", "Word1 Word2 "},
        {"", ""},
        {"                                                ", ""},
        {" x", "x"},
        {"a b", "a b"},
        {"a\t\tb  c", "a\t\tb c"},  // only the blank character counts
        {"012345678901234567890123456789012345678901234567", "012345678901234567890123456789012345678901234567"},
        {"0123456789  0123456789  0123456789  0123456789  ", "0123456789 0123456789 0123456789 0123456789 "},
        {"ab\0   cd", "ab"},  // the text ends at its first NUL
    };
    for (const Case& c : cases) {
        std::string buffer = bytes48(c.input);
        trim_brand_string(buffer.data());
        // Compares all 48 bytes, so the space freed by the shortening has to be filled with NULs
        // and may not keep old characters.
        EXPECT_EQ(buffer, bytes48(c.expected)) << "input: \"" << c.input << "\"";
    }
}

// The recorded texts carry the padding that trimming removes. The Intel one starts with five
// blanks and has two before "CPU"; both AMD ones end in a run of blanks, of which one survives in
// the expected text.
TEST(ProcessorBrandTest, BrandOfEachRecordedTable) {
    struct Case {
        test::RecordedCpuid table;
        const char* brand;
    };
    const Case cases[] = {
        {test::intel_table(), "Intel(R) Xeon(R) Sample 948 CPU @ 2.00GHz"},
        {test::amd_table(), "AMD Sample 9 7950Z 16-Core Processor "},
        {test::no_avx2_table(), "AMD Sample FX(tm)-8350 Eight-Core Processor "},
    };
    for (const Case& c : cases) {
        test::CpuidScope scope(c.table);
        EXPECT_EQ(processor_brand(), c.brand);
    }
}

TEST(ProcessorBrandTest, BrandFillingAllFortyEightBytesAndMissingBrandLeaves) {
    test::RecordedCpuid table = test::intel_table();
    // Each register holds "AAAA", so the three leaves give 48 characters without a closing NUL.
    // The result must still be exactly 48 long.
    for (uint32_t leaf = 0x80000002; leaf <= 0x80000004; leaf++) table.at(leaf) = {0x41414141, 0x41414141, 0x41414141, 0x41414141};
    {
        test::CpuidScope scope(table);
        EXPECT_EQ(processor_brand(), std::string(48, 'A'));
    }
    // The limit now excludes 0x80000004. Two of the three brand leaves would still be readable,
    // but a partial brand is not returned.
    table.at(0x80000000).eax = 0x80000003;
    test::CpuidScope scope(table);
    EXPECT_EQ(processor_brand(), "");
}

// ---- the start-up check ----

constexpr const char* check_header =
    "\nChecking processor/OS features...\n\n"
    "Required Features:\n"
    "    x64, ABM, BMI1, BMI2, ADX,\n"
    "    SSE, SSE2, SSE3, SSSE3, SSE4.1, SSE4.2,\n"
    "    AVX, FMA3, AVX2\n"
    "\n";

// Kept apart from the feature list, because an accepted machine prints the list alone.
constexpr const char* check_warning =
    "\nWarning:\n"
    "\n"
    "  This computer does not have all the processor or operating system\n"
    "  features that are necessary to run this binary.\n\n"
    "  Proceeding may cause the program to crash.\n"
    "\n"
    "  Command line users can skip this message by passing, \"skip-warnings\"\n"
    "  as the first parameter.\n"
    "\n";

// Saves the global skip_warnings before each test and restores it afterwards, since run_check and
// the memory tests overwrite it.
class ProcessorCheckTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = skip_warnings; }
    void TearDown() override { skip_warnings = saved_; }

    // Runs the start-up check on a table and returns all it printed. The input stands for what the
    // user types, and colors decides whether the colour sequences are part of the output. Table
    // and console are replaced only until the return, so calls can follow one another within a
    // test.
    std::string run_check(const CpuidSource& table, bool skip, std::string input = {}, bool colors = false) {
        skip_warnings = skip;
        test::CpuidScope scope(table);
        test::ConsoleCapture console(std::move(input), colors);
        check_processor_features();
        return console.output();
    }

private:
    bool saved_ = false;
};

// Both tables have every feature on the list, so no warning and no prompt may appear; the check
// closes with two line breaks.
TEST_F(ProcessorCheckTest, AcceptedMachinesPrintTheListOnly) {
    for (const test::RecordedCpuid& table : {test::intel_table(), test::amd_table()}) {
        EXPECT_EQ(run_check(table, false), std::string(check_header) + "\n\n");
    }
}

TEST_F(ProcessorCheckTest, AcceptedMachineShowsNoRed) {
    std::string out = run_check(test::intel_table(), false, {}, true);
    EXPECT_EQ(out.find(Console::color_sequence('R')), std::string::npos);
    // Finding the 'T' sequence proves that colours were on, without which the missing red would
    // mean nothing.
    EXPECT_NE(out.find(Console::color_sequence('T')), std::string::npos);
}

TEST_F(ProcessorCheckTest, MissingFeaturesWarnAndWaitForEnter) {
    test::RecordedCpuid no_os_avx = test::intel_table();
    // Bits 0 and 1 only: the processor still reports AVX, but the operating system does not save
    // its state, and that alone has to bring up the warning.
    no_os_avx.set_xcr0(0x3);
    test::RecordedCpuid no_adx = test::amd_table();
    // Bit 19 of EBX is ADX.
    no_adx.at(7).ebx &= ~(1u << 19);
    test::RecordedCpuid no_long_mode = test::intel_table();
    // Bit 29 of EDX is long mode.
    no_long_mode.at(0x80000001).edx &= ~(1u << 29);

    const std::string expected = std::string(check_header) + check_warning + "Press ENTER to continue . . .\n\n\n\n";
    // Four different gaps lead to the same text, as the warning does not say which feature is
    // missing. The single line break given as input answers the prompt.
    for (const test::RecordedCpuid& table : {test::no_avx2_table(), no_os_avx, no_adx, no_long_mode}) {
        EXPECT_EQ(run_check(table, false, "\n"), expected);
    }
}

// The start-up check is stricter than cpu_supports_module_set: its list names ADX, which the
// module set does not need. Without that one bit the first warns while the second still returns
// true.
TEST_F(ProcessorCheckTest, OnlyAdxMissingWarnsThoughTheModuleSetPasses) {
    test::RecordedCpuid no_adx = test::intel_table();
    no_adx.at(7).ebx &= ~(1u << 19);
    CpuFeatures f = detect_with(no_adx);
    EXPECT_TRUE(cpu_supports_module_set(f));
    EXPECT_FALSE(f.adx);
    EXPECT_EQ(run_check(no_adx, false, "\n"),
              std::string(check_header) + check_warning + "Press ENTER to continue . . .\n\n\n\n");
}

TEST_F(ProcessorCheckTest, SkipWarningsPrintsTheWarningWithoutWaiting) {
    // Skipping leaves out only the prompt. The warning itself and the four line breaks after it
    // are the same as when the user presses ENTER.
    EXPECT_EQ(run_check(test::no_avx2_table(), true, "never read\n"),
              std::string(check_header) + check_warning + "\n\n\n\n");
}

TEST_F(ProcessorCheckTest, WarningColours) {
    std::string out = run_check(test::no_avx2_table(), true, {}, true);
    // Searches for the sequence directly followed by the text, so the colour has to be switched
    // right before the word and after the line break that precedes it.
    size_t red = out.find(std::string(Console::color_sequence('R')) + "Warning:");
    size_t green = out.find(std::string(Console::color_sequence('g')) + "  Command line users");
    // Both positions are checked before they are compared, because npos is the largest size_t and
    // a missing green text would pass the order check.
    EXPECT_NE(red, std::string::npos);
    EXPECT_NE(green, std::string::npos);
    EXPECT_LT(red, green);
    // The final line breaks are in the ordinary colour.
    EXPECT_EQ(out.substr(out.size() - 2 - Console::color_sequence('w').size()),
              std::string(Console::color_sequence('w')) + "\n\n");
}

// ---- the memory warning ----

constexpr const char* memory_warning =
    "\nWarning:\n"
    "There is insufficient available memory to perform this operation.\n"
    "\n"
    "Insufficient memory may lead to virtual memory thrashing which can cause severe\n"
    "performance degradation and/or system unresponsiveness.\n"
    "\n";

// With zero page figures the memory size can come only from the meminfo file of the fixture tree,
// not from the machine that runs the test.
PageFigures no_page_figures() { return {0, 0, 0}; }

TEST_F(ProcessorCheckTest, MemoryWarningOnlyBeyondTheAvailableMemory) {
    // The same amount as the 2000 kB in the meminfo file below, 2,048,000 bytes. Needing exactly
    // that much is accepted; one byte more warns.
    const uint64_t available = 2000 * 1024;
    struct Case {
        uint64_t required;
        bool skip;
        bool warns;
    };
    const Case cases[] = {
        {0, false, false},
        {available, false, false},
        {available + 1, false, true},
        // "skip-warnings" does not skip this pause.
        {available + 1, true, true},
        {~uint64_t(0), false, true},
    };
    test::PageFiguresScope pages(&no_page_figures);
    // Someone at the keyboard, so the pause reads its line.
    const int32_t saved_level = pause_level;
    pause_level = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        test::FixtureTree tree("memory-warning-root");
        tree.write("/proc/meminfo", "MemAvailable:   2000 kB\n");
        skip_warnings = c.skip;
        // The first, empty line is for the pause and the second shows whether the pause took it.
        // After a warning the next prompt must get "left"; without one it gets the empty line.
        test::ConsoleCapture console("\nleft\n", false);
        warn_insufficient_memory(c.required);
        // Checked before the next prompt runs, so that nothing from that prompt can mix into the
        // compared output.
        EXPECT_EQ(console.output(),
                  c.warns ? std::string(memory_warning) + "Press ENTER to continue . . .\n\n" : std::string());
        EXPECT_EQ(Console::prompt_line("", ' '), c.warns ? "left" : "");
    }
    // The expectations above do not end the test when they fail, so the level is restored in that
    // case as well.
    pause_level = saved_level;
}

TEST_F(ProcessorCheckTest, MemoryWarningColoursAndUnknownMemory) {
    test::PageFiguresScope pages(&no_page_figures);
    {
        test::FixtureTree tree("memory-warning-root");
        test::ConsoleCapture console("", false);
        // Without a meminfo file the available memory is unknown, and then even the largest
        // requirement prints nothing.
        warn_insufficient_memory(~uint64_t(0));
        EXPECT_EQ(console.output(), "");
    }
    test::FixtureTree tree("memory-warning-root");
    tree.write("/proc/meminfo", "MemAvailable:   1 kB\n");
    test::ConsoleCapture console("\n", true);
    // 1 kB is 1024 bytes, so this is one byte too many.
    warn_insufficient_memory(1025);
    const std::string red(Console::color_sequence('R'));
    const std::string white(Console::color_sequence('w'));
    const std::string echo(Console::color_sequence('T'));
    // The leading line break comes before the red sequence, hence the text is compared from its
    // second character. The prompt is white, the typed input gets its own colour, and white is
    // back before the final line breaks.
    EXPECT_EQ(console.output(), "\n" + red + std::string(memory_warning).substr(1) + white +
                                    "Press ENTER to continue . . ." + echo + white + "\n\n");
}

TEST_F(ProcessorCheckTest, HardwareScreenListsEveryFlag) {
    test::RecordedCpuid table = test::no_avx2_table();
    CpuFeatures f = detect_with(table);
    test::ConsoleCapture console("", false);
    // Works from the record alone; the table is no longer installed at this point.
    print_cpu_features(f);
    std::string out = console.output();

    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this text.
    EXPECT_EQ(out.rfind("CPU Vendor:\n    AMD         = Yes\n    Intel       = No\n\nOS Features:\n"
                        "  * 64-bit      = Yes\n  * OS AVX      = Yes\n  * OS AVX512   = No\n\n",
                        0),
              0u);
    for (const char* line : {"    XOP         = Yes\n", "  * FMA4        = Yes\n", "  * AVX2        = No\n",
                             "    SSE4a       = Yes\n", "  * ADX         = No\n", "    GFNI        = No\n",
                             "  * AVX512-F         = No\n", "Alright Intel, how many drinks have you had tonight?\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
    size_t rows = 0;
    // Each flag row contains " = " once, so the number of matches is the number of rows, and it
    // must equal the 54 fields of the record.
    for (size_t at = out.find(" = "); at != std::string::npos; at = out.find(" = ", at + 1)) rows++;
    EXPECT_EQ(rows, 54u);
    const std::string tail = "    AVX512-VP2INTERSECT     = No\n    AVX512-FP16             = No\n\n";
    // Comparing the end shows that the last field of the record is also the last row, followed by
    // one empty line.
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

// ---- time-stamp counter ----

struct ScriptedClock {
    // Static, because the clock is handed over as the addresses of two plain functions, which
    // carry no object with them.
    static inline std::vector<uint64_t> wall;
    static inline std::vector<uint64_t> counter;
    static inline size_t wall_reads = 0;
    static inline size_t counter_reads = 0;

    static uint64_t read_wall() {
        // Past the end of the script the last value repeats, so a caller that reads too often
        // stays within the vector while the count still reveals it. A script needs at least one
        // value, and its last wall time must lie beyond the spin limit, or the measuring loop
        // would not end.
        uint64_t value = wall[wall_reads < wall.size() ? wall_reads : wall.size() - 1];
        wall_reads++;
        return value;
    }
    static uint64_t read_counter() {
        uint64_t value = counter[counter_reads < counter.size() ? counter_reads : counter.size() - 1];
        counter_reads++;
        return value;
    }
};

class ProcessorTscTest : public ::testing::Test {
protected:
    // Rewinds the read positions but not the scripts, so each test must fill the vectors that it
    // uses.
    void SetUp() override {
        ScriptedClock::wall_reads = 0;
        ScriptedClock::counter_reads = 0;
        previous_ = set_tsc_clock({&ScriptedClock::read_wall, &ScriptedClock::read_counter});
    }
    void TearDown() override { set_tsc_clock(previous_); }

private:
    TscClock previous_{};
};

// The rate is the counter difference divided by the whole microseconds between the first wall read
// and one taken after the spin has ended. In the second case the spin ends at 62.5 ms but the
// closing read says 125 ms, so 250,000,000 ticks give 2,000,000,000 per second and not twice that.
// In the third, the counter runs from 2^64 - 100 to 100,000, which is 100,100 ticks in 0.125 s, or
// 800,800 per second.
TEST_F(ProcessorTscTest, SpinsPastSixtyTwoAndAHalfMillisecondsAndCountsWholeMicroseconds) {
    struct Case {
        std::vector<uint64_t> wall;
        std::vector<uint64_t> counter;
        uint64_t expected;
        size_t wall_reads;
    };
    // Larger than 32 bits can hold, so a shortened wall time would be noticed.
    const uint64_t t = 5'000'000'000;
    const Case cases[] = {
        // Exactly 62,499,999 ns is not yet past; the ns beyond whole us are dropped.
        {{t, t + 62'499'999, t + 62'500'000, t + 62'500'999}, {1000, 1000 + 187'500'000}, 3'000'000'000, 4},
        {{t, t + 62'500'000, t + 125'000'000}, {7, 7 + 250'000'000}, 2'000'000'000, 3},
        // The counter difference wraps as an unsigned number.
        {{t, t + 100'000'000, t + 125'000'000}, {UINT64_MAX - 99, 100'000}, 800'800, 3},
        // Truncated, not rounded: 1 tick in 0.062501 s is 15.9997 per second.
        {{t, t + 62'501'000, t + 62'501'000}, {0, 1}, 15, 3},
    };
    for (const Case& c : cases) {
        ScriptedClock::wall = c.wall;
        ScriptedClock::counter = c.counter;
        ScriptedClock::wall_reads = 0;
        ScriptedClock::counter_reads = 0;
        EXPECT_EQ(measure_tsc_frequency(), c.expected);
        // The wall is read once at the start, once per turn of the spin and once at the end; the
        // counter is read only at the two ends.
        EXPECT_EQ(ScriptedClock::wall_reads, c.wall_reads);
        EXPECT_EQ(ScriptedClock::counter_reads, 2u);
    }
}

// The rate is kept after the first call, so a second call must not touch the clock. No exact value
// is expected, because the rate may already have been measured earlier in the same process, before
// this script was set.
TEST_F(ProcessorTscTest, RateIsMeasuredOncePerRun) {
    ScriptedClock::wall = {0, 62'500'000, 125'000'000};
    ScriptedClock::counter = {0, 375'000'000};
    uint64_t first = tsc_frequency();
    size_t reads = ScriptedClock::wall_reads;
    EXPECT_EQ(tsc_frequency(), first);
    EXPECT_EQ(ScriptedClock::wall_reads, reads);
    EXPECT_GT(first, 0u);
}

TEST_F(ProcessorTscTest, CounterReadsGoThroughTheClock) {
    ScriptedClock::counter = {42};
    EXPECT_EQ(read_tsc(), 42u);
}

// Uses no fixture and so runs on the real clock. The measurement in between spins for at least
// 62.5 ms, which leaves ample room between the two counter reads for a strict comparison.
TEST(ProcessorTscRealTest, RealCounterAdvances) {
    uint64_t a = read_tsc();
    uint64_t rate = measure_tsc_frequency();
    uint64_t b = read_tsc();
    EXPECT_GT(rate, 0u);
    EXPECT_GT(b, a);
}

}  // namespace
}  // namespace kvp
