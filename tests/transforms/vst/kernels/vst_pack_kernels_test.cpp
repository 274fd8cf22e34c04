// The pack kernels against GMP's bit string of the block, their choice by
// mode, length and address, and the words around the destination.
#include <gtest/gtest.h>
#include <gmp.h>
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "transforms/vst/kernels/vst_pack_kernels.h"

namespace kvp {
namespace {

// Packs blocks of fields with the kernels under test and compares the result with a reference
// built in one big GMP integer. make_fields lays the input out as planes, field f of point t at
// index f * L + t, and expected_words turns the same planes into the reference words. check_kernel
// joins the two for one kernel and one destination offset, inside a guarded buffer. The remaining
// tests check bytes by hand, all-ones blocks, and which kernel vst_pack_kernel returns.
int fields_of(int n) { return n / 2; }
// An even n ends in a half field, so the fields of a point fill 24 * (n - 1) bits without a gap: n
// = 4 gives 48 + 24 = 72 bits, n = 5 gives 48 + 48 = 96.
int field_bits(int n, int f) { return n % 2 == 0 && f == fields_of(n) - 1 ? 24 : 48; }

template <typename T>
struct Aligned {
    T* p;
    // aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up to 32
    // bytes. The elements start uninitialised, so a user fills them before reading.
    explicit Aligned(size_t count) : p(static_cast<T*>(std::aligned_alloc(32, (count * sizeof(T) + 31) / 32 * 32))) {}
    ~Aligned() { std::free(p); }
};

// F planes of random fields, or of fields at their maxima.
std::vector<int64_t> make_fields(int n, size_t L, std::mt19937_64* rng) {
    std::vector<int64_t> out(size_t(fields_of(n)) * L);
    for (int f = 0; f < fields_of(n); ++f)
        for (size_t t = 0; t < L; ++t) {
            // A null rng selects the maxima. The mask keeps a random field within its width, so
            // that it cannot spill into its neighbour in the bit string.
            const uint64_t max = (uint64_t(1) << field_bits(n, f)) - 1;
            out[f * L + t] = int64_t(rng ? (*rng)() & max : max);
        }
    return out;
}

// The block's words from GMP: sum of field f of point t at bit s*t + 48f.
std::vector<uint32_t> expected_words(int n, size_t L, const std::vector<int64_t>& fields) {
    const uint64_t s = 24 * uint64_t(n - 1);
    mpz_t v, x;
    mpz_inits(v, x, nullptr);
    for (size_t t = 0; t < L; ++t)
        for (int f = 0; f < fields_of(n); ++f) {
            mpz_set_ui(x, uint64_t(fields[f * L + t]));
            // The shifted fields occupy disjoint bits, so the additions below never carry. For n =
            // 4, field 1 of point 2 starts at bit 72 * 2 + 48 = 192.
            mpz_mul_2exp(x, x, s * t + 48 * f);
            mpz_add(v, v, x);
        }
    // mpz_export writes only the words the number needs, least significant first, so the zero fill
    // supplies any high words that are zero.
    std::vector<uint32_t> out(vst_pack_words(n, L) + 1, 0);
    size_t count = 0;
    mpz_export(out.data(), &count, -1, 4, 0, 0, v);
    out.resize(vst_pack_words(n, L));
    mpz_clears(v, x, nullptr);
    return out;
}

// Packs through `kernel` at `offset` bytes into a guarded buffer and checks
// the block's words and that the guard words on both sides are untouched.
void check_kernel(VstPackKernel kernel, int n, size_t L, const std::vector<int64_t>& fields, size_t offset) {
    const size_t words = vst_pack_words(n, L);
    const size_t guard = 16;
    // The 8 extra words make room for the offset: at 28 bytes the block moves up by 7 words and
    // still has 17 guard words behind it. The 16 words in front are 64 bytes, so dest lies exactly
    // offset bytes past a 32-byte boundary.
    Aligned<uint32_t> buf(words + 2 * guard + 8);
    const size_t total = words + 2 * guard + 8;
    // The pattern depends on the index, so a guard word overwritten with a copy of another one
    // also shows.
    for (size_t i = 0; i < total; ++i) buf.p[i] = 0xA5C3F00Du ^ uint32_t(i);
    Aligned<int64_t> points(n * L);
    std::fill(points.p, points.p + n * L, int64_t(-7));  // planes past the fields hold scratch
    std::copy(fields.begin(), fields.end(), points.p);
    uint32_t* dest = buf.p + guard + offset / 4;
    kernel(L, points.p, dest);
    _mm_sfence();
    const auto expected = expected_words(n, L, fields);
    for (size_t i = 0; i < words; ++i) ASSERT_EQ(dest[i], expected[i]) << "n " << n << " L " << L << " word " << i;
    for (uint32_t* p = buf.p; p < dest; ++p) ASSERT_EQ(*p, 0xA5C3F00Du ^ uint32_t(p - buf.p)) << "before";
    for (uint32_t* p = dest + words; p < buf.p + total; ++p) ASSERT_EQ(*p, 0xA5C3F00Du ^ uint32_t(p - buf.p)) << "after";
}

// Checks the layout without GMP: point t starts at byte 9 * t, with six bytes of field 0 and then
// three of field 1.
TEST(VstPackKernels, ModeFourPutsNineBytesPerPointLowestFirst) {
    std::mt19937_64 rng(4);
    const size_t L = 48;
    auto fields = make_fields(4, L, &rng);
    std::vector<uint32_t> out(vst_pack_words(4, L));
    vst_c17_pack_m1(L, fields.data(), out.data());
    const auto* bytes = reinterpret_cast<const unsigned char*>(out.data());
    for (size_t t = 0; t < L; ++t) {
        for (int b = 0; b < 6; ++b) ASSERT_EQ(bytes[9 * t + b], (uint64_t(fields[t]) >> (8 * b)) & 0xFF);
        for (int b = 0; b < 3; ++b) ASSERT_EQ(bytes[9 * t + 6 + b], (uint64_t(fields[L + t]) >> (8 * b)) & 0xFF);
    }
}

TEST(VstPackKernels, EveryKernelWritesTheBitStringAndNothingAround) {
    std::mt19937_64 rng(113);
    for (int n = 4; n <= 11; ++n)
        for (size_t L : {32, 48, 64, 80, 128}) {
            const auto fields = make_fields(n, L, &rng);
            for (size_t offset = 0; offset < 32; offset += 4) {
                check_kernel(vst_pack_kernel(n, L, false, nullptr), n, L, fields, offset);
                // The choice sees the real address: guard words sit 64 bytes into a 32-byte aligned buffer.
                const void* at = reinterpret_cast<const void*>(uintptr_t(64 + offset));
                check_kernel(vst_pack_kernel(n, L, true, at), n, L, fields, offset);
            }
        }
}

TEST(VstPackKernels, StreamingAtFourTwelveTwentyTwentyEightBytesPastABoundary) {
    std::mt19937_64 rng(28);
    const VstPackKernel any[] = {vst_c17_pack_stream_unaligned_m1, vst_c17_pack_stream_unaligned_m2,
                                 vst_c17_pack_stream_unaligned_m3, vst_c17_pack_stream_unaligned_m4,
                                 vst_c17_pack_stream_unaligned_m5, vst_c17_pack_stream_unaligned_m6,
                                 nullptr,                          vst_pack_stream_unaligned_m8};
    for (int n = 4; n <= 11; ++n) {
        if (n == 10) continue;  // no kernel for any alignment
        for (size_t L : {32, 64}) {
            const auto fields = make_fields(n, L, &rng);
            for (size_t offset : {0, 4, 12, 20, 28}) check_kernel(any[n - 4], n, L, fields, offset);
        }
    }
    // At n = 10 a point takes 27 bytes, so 48 points take 1296 = 40 * 32 + 16 bytes and 80 points
    // 2160 = 67 * 32 + 16. Started at offset 16 the block ends on a 32-byte boundary, started at 0
    // it ends 16 bytes past one.
    for (size_t L : {48, 80}) check_kernel(vst_pack_stream_half_m7, 10, L, make_fields(10, L, &rng), 16);
    for (size_t L : {48, 80}) check_kernel(vst_pack_stream_half_m7, 10, L, make_fields(10, L, &rng), 0);
}

TEST(VstPackKernels, FieldsAtTheirMaximaGiveAllOneBits) {
    for (int n = 4; n <= 11; ++n)
        for (size_t L : {32, 48}) {
            const auto fields = make_fields(n, L, nullptr);
            std::vector<uint32_t> out(vst_pack_words(n, L));
            vst_pack_kernel(n, L, false, out.data())(L, fields.data(), out.data());
            // The fields tile the block and L is a multiple of 16, so the last word has no unused
            // bits and must be all ones too.
            for (uint32_t w : out) ASSERT_EQ(w, 0xFFFFFFFFu) << "n " << n;
            check_kernel(vst_pack_kernel(n, L, true, reinterpret_cast<void*>(uintptr_t(4))), n, L, fields, 4);
        }
}

TEST(VstPackKernels, TheSlotsChoice) {
    auto at = [](uintptr_t a) { return reinterpret_cast<const void*>(a); };
    struct Case {
        int n;
        size_t L;
        bool streaming;
        uintptr_t address;
        VstPackKernel expected;
    };
    // Address and block size both matter. With n = 8 and L = 80 the block is 1680 bytes, 16 more
    // than a multiple of 32, and the plain kernel is expected even at an aligned address. For n =
    // 10 such a block goes to the half kernel at 0 or 16 bytes past a boundary.
    const Case cases[] = {
        {4, 48, true, 0x1000, vst_c17_pack_m1},  // one group and a half group, 108 words
        {4, 64, true, 0x1000, vst_c17_pack_stream_m1},
        {4, 64, true, 0x1004, vst_c17_pack_stream_unaligned_m1},
        {4, 64, false, 0x1000, vst_c17_pack_m1},
        {5, 48, true, 0x1000, vst_c17_pack_stream_m2},
        {5, 48, true, 0x100C, vst_c17_pack_stream_unaligned_m2},
        {8, 80, true, 0x1000, vst_c17_pack_m5},
        {9, 80, true, 0x1014, vst_c17_pack_stream_unaligned_m6},
        {10, 80, true, 0x1010, vst_pack_stream_half_m7},
        {10, 80, true, 0x1000, vst_pack_stream_half_m7},
        {10, 80, true, 0x1008, vst_pack_m7},
        {10, 64, true, 0x1010, vst_pack_m7},
        {10, 64, true, 0x1000, vst_pack_stream_m7},
        {11, 48, true, 0x101C, vst_pack_stream_unaligned_m8},
        {11, 48, false, 0x1000, vst_pack_m8},
    };
    for (const Case& c : cases) EXPECT_EQ(vst_pack_kernel(c.n, c.L, c.streaming, at(c.address)), c.expected) << c.n << " " << c.L;
    EXPECT_EQ(vst_pack_words(4, 48), 108u);
    EXPECT_EQ(vst_pack_kernel(12, 32, false, nullptr), nullptr);
}

}  // namespace
}  // namespace kvp
