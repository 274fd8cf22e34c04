/*
 * Keeps CPUID answers in a map keyed by leaf and sub-leaf and builds three recorded processors on
 * top of it. Each builder fills a table through set and set_xcr0 and returns it by value; a test
 * may then change single bits through at before the detection reads the table through leaf and
 * xcr0. Writers and readers both pass their key through key_subleaf, so they agree on where a leaf
 * lives.
 */
#include "cpuid_tables.h"

namespace kvp::test {

namespace {

uint32_t key_subleaf(uint32_t leaf, uint32_t subleaf) {
    return leaf == 7 ? subleaf : 0;
}

// Words 0 to 3 go to leaf 0x80000002, 4 to 7 to 0x80000003 and 8 to 11 to 0x80000004, each four as
// EAX, EBX, ECX, EDX. The lowest byte of a word is its first character: 0x20444D41 reads "AMD ".
void set_brand(RecordedCpuid& table, const uint32_t (&words)[12]) {
    for (uint32_t i = 0; i < 3; i++) {
        table.set(0x80000002 + i, 0, {words[4 * i], words[4 * i + 1], words[4 * i + 2], words[4 * i + 3]});
    }
}

// Vendor texts as leaf 0 returns them: EBX, EDX, ECX.
constexpr uint32_t genu = 0x756E6547, inei = 0x49656E69, ntel = 0x6C65746E;
constexpr uint32_t auth = 0x68747541, enti = 0x69746E65, camd = 0x444D4163;

}  // namespace

void RecordedCpuid::set(uint32_t leaf, uint32_t subleaf, CpuidLeaf value) {
    leaves_[{leaf, key_subleaf(leaf, subleaf)}] = value;
}

// Adds a zeroed leaf when the key is absent, so a test can set one bit in an otherwise empty
// table.
CpuidLeaf& RecordedCpuid::at(uint32_t leaf, uint32_t subleaf) {
    return leaves_[{leaf, key_subleaf(leaf, subleaf)}];
}

CpuidLeaf RecordedCpuid::leaf(uint32_t leaf, uint32_t subleaf) const {
    auto found = leaves_.find({leaf, key_subleaf(leaf, subleaf)});
    return found == leaves_.end() ? CpuidLeaf{} : found->second;
}

uint64_t RecordedCpuid::xcr0() const {
    // Counted although the method is const, so a test can prove that no read took place.
    xcr0_reads_++;
    return xcr0_;
}

RecordedCpuid intel_table() {
    RecordedCpuid t;
    //          eax         ebx         ecx         edx
    t.set(0x00000000, 0, {0x00000020, genu, ntel, inei});
    t.set(0x00000001, 0, {0x000806F8, 0x00800800, 0x7ED8320B, 0x178BFBFF});
    t.set(0x00000007, 0, {0x00000002, 0xF1BF0FBB, 0x5AC15F7E, 0xFFC5C430});
    t.set(0x00000007, 1, {0x04401C30, 0x00000000, 0x00000000, 0x00000000});
    t.set(0x80000000, 0, {0x80000008, 0x00000000, 0x00000000, 0x00000000});
    t.set(0x80000001, 0, {0x00000000, 0x00000000, 0x00000121, 0x2C100800});
    // "     Intel(R) Xeon(R) Sample 948  CPU @ 2.00GHz"
    set_brand(t, {0x20202020, 0x746E4920, 0x52286C65, 0x65582029, 0x52286E6F, 0x61532029, 0x656C706D,
                  0x38343920, 0x50432020, 0x20402055, 0x30302E32, 0x007A4847});
    t.set_xcr0(0x602E7);  // x87, SSE, AVX, opmask, ZMM, PKRU, tiles
    return t;
}

RecordedCpuid amd_table() {
    RecordedCpuid t;
    t.set(0x00000000, 0, {0x00000010, auth, camd, enti});
    t.set(0x00000001, 0, {0x00A60F12, 0x00100800, 0x7ED8320B, 0x178BFBFF});
    t.set(0x00000007, 0, {0x00000001, 0xF1BF07A9, 0x00415FDE, 0x00000010});
    t.set(0x00000007, 1, {0x00000020, 0x00000000, 0x00000000, 0x00000000});
    t.set(0x80000000, 0, {0x80000028, auth, camd, enti});
    t.set(0x80000001, 0, {0x00A60F12, 0x00000000, 0x3DC2B7FF, 0x2FD3FBFF});
    // "AMD Sample 9 7950Z 16-Core Processor           "
    set_brand(t, {0x20444D41, 0x706D6153, 0x3920656C, 0x35393720, 0x31205A30, 0x6F432D36, 0x50206572,
                  0x65636F72, 0x726F7373, 0x20202020, 0x20202020, 0x00202020});
    // Bits 17 and 18 of the Intel table are absent here; bits 5 to 7 are what AVX-512 needs.
    t.set_xcr0(0x2E7);
    return t;
}

RecordedCpuid no_avx2_table() {
    RecordedCpuid t;
    t.set(0x00000000, 0, {0x0000000D, auth, camd, enti});
    t.set(0x00000001, 0, {0x00600F20, 0x00080800, 0x3E98320B, 0x178BFBFF});
    // Of EBX only bit 3, BMI1, is set. Sub-leaf 1 is not recorded.
    t.set(0x00000007, 0, {0x00000000, 0x00000008, 0x00000000, 0x00000000});
    t.set(0x80000000, 0, {0x8000001E, auth, camd, enti});
    t.set(0x80000001, 0, {0x00600F20, 0x10000000, 0x01EBBFFF, 0x2FD3FBFF});
    // "AMD Sample FX(tm)-8350 Eight-Core Processor    "
    set_brand(t, {0x20444D41, 0x706D6153, 0x4620656C, 0x6D742858, 0x33382D29, 0x45203035, 0x74686769,
                  0x726F432D, 0x72502065, 0x7365636F, 0x20726F73, 0x00202020});
    t.set_xcr0(0x7);
    return t;
}

}  // namespace kvp::test
