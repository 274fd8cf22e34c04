// The prime sets' derived constants are computed here at compile time from
// the primes alone, so no hand-typed multiword number can be wrong.
#include "transforms/ntt32/ntt32_primes.h"

#include <cstddef>

#include "transforms/crt_constants.h"

namespace kvp {
// Named, not anonymous: unity builds join this file with others.
namespace ntt32_prime_sets {

// Little-endian multiword helpers over at most 9 words.
template <size_t N>
struct Words {
    uint32_t w[N] = {};
};

template <size_t N>
constexpr bool words_less(const Words<N>& a, const Words<N>& b) {
    for (size_t i = N; i-- > 0;)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
    return false;
}

template <size_t N>
constexpr void words_sub(Words<N>& a, const Words<N>& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < N; i++) {
        uint64_t t = uint64_t(a.w[i]) - b.w[i] - borrow;
        a.w[i] = uint32_t(t);
        borrow = (t >> 32) & 1;
    }
}

// a * 2 + bit; returns the bit shifted out of the top.
template <size_t N>
constexpr uint32_t words_shift_in(Words<N>& a, uint32_t bit) {
    for (size_t i = 0; i < N; i++) {
        uint32_t top = a.w[i] >> 31;
        a.w[i] = (a.w[i] << 1) | bit;
        bit = top;
    }
    return bit;
}

// The double nearest to 2^(32N) / m, by long division of 2^(32N + 64), then
// rounding to 53 bits, to even on a tie.
template <size_t N>
constexpr double nearest_ratio(const Words<N>& m) {
    Words<N + 1> r, d;
    for (size_t i = 0; i < N; i++) d.w[i] = m.w[i];
    unsigned __int128 q = 0;
    for (size_t bit = 32 * N + 64 + 1; bit-- > 0;) {
        words_shift_in(r, bit == 32 * N + 64 ? 1u : 0u);
        q <<= 1;
        if (!words_less(r, d)) {
            words_sub(r, d);
            q |= 1;
        }
    }
    bool sticky = false;
    for (size_t i = 0; i <= N; i++) sticky |= r.w[i] != 0;
    int length = 0;
    for (unsigned __int128 t = q; t != 0; t >>= 1) length++;
    int shift = length - 53;
    unsigned __int128 mantissa = q >> shift;
    unsigned __int128 rest = q & (((unsigned __int128)(1) << shift) - 1);
    unsigned __int128 half = (unsigned __int128)(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1)))) mantissa++;
    double x = double(uint64_t(mantissa));
    for (int e = shift - 64; e > 0; e--) x *= 2;
    for (int e = shift - 64; e < 0; e++) x *= 0.5;
    return x;
}

template <size_t N>
struct SetData {
    uint32_t primes[N];
    uint32_t roots[N];
    uint32_t inverse_2b[N];
    uint32_t idempotents[N * N];
    uint32_t product[N];
    double figure;
    int8_t base, level_count;
};

template <size_t N>
constexpr SetData<N> make_set(int base, int level_count, const uint32_t (&primes)[N], const uint32_t (&roots)[N]) {
    SetData<N> s{};
    s.base = int8_t(base);
    s.level_count = int8_t(level_count);
    for (size_t i = 0; i < N; i++) {
        s.primes[i] = primes[i];
        s.roots[i] = roots[i];
        s.inverse_2b[i] = primes[i] - (primes[i] - 1) / uint32_t(2 * base);
    }
    crt_constants::idempotents_of<uint32_t, 32, N>(primes, s.product, s.idempotents);
    Words<N> m;
    for (size_t i = 0; i < N; i++) m.w[i] = s.product[i];
    s.figure = nearest_ratio(m);
    return s;
}

constexpr auto set_9_7 = make_set<9>(
    7, 18, {0x7FF80001, 0x7F180001, 0x7EFC0001, 0x7E000001, 0x7D200001, 0x7C5C0001, 0x7BD00001, 0x7BB40001, 0x7A100001},
    {0x3E1C66A1, 0x5A20F07E, 0x081F936C, 0x49694748, 0x0C615116, 0x5AAA6AD5, 0x6BA63DEE, 0x53B139DA, 0x125A6BBB});
constexpr auto set_9_5 = make_set<9>(
    5, 18, {0x7FF80001, 0x7F440001, 0x7E040001, 0x7CD80001, 0x7C9C0001, 0x7B700001, 0x7B340001, 0x79540001, 0x78280001},
    {0x7EA05E0F, 0x3D226E80, 0x6AFAC612, 0x22A65408, 0x563E95D2, 0x7605B5D0, 0x3EBC43FA, 0x2C55DAFE, 0x19E786F6});
constexpr auto set_9_3 = make_set<9>(
    3, 19, {0x7FF80001, 0x7E780001, 0x7E000001, 0x7CE00001, 0x7C980001, 0x7C800001, 0x7A880001, 0x7A100001, 0x79C80001},
    {0x1530BA08, 0x748B4BB3, 0x3E9E4E3C, 0x5C7DB445, 0x7012D990, 0x116DF941, 0x1B90C64D, 0x558F89BA, 0x5FA86BD9});
constexpr auto set_9_1 = make_set<9>(
    1, 21, {0x7F000001, 0x7E000001, 0x7D200001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x77200001, 0x73200001},
    {0x484EF19B, 0x3C3282EF, 0x4F1173F1, 0x3FC3F8A6, 0x3C957E85, 0x58D365BD, 0x18ADC27D, 0x36101136, 0x5A221F0E});
constexpr auto set_8_7 =
    make_set<8>(7, 19, {0x7FF80001, 0x7F180001, 0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x74980001},
                {0x5473F909, 0x3760F3FD, 0x301CD692, 0x515180BE, 0x3ABC2C94, 0x4FCF3611, 0x03B41752, 0x06E36817});
constexpr auto set_8_5 =
    make_set<8>(5, 19, {0x7FF80001, 0x7CD80001, 0x7B700001, 0x78280001, 0x78000001, 0x73F00001, 0x72D80001, 0x6FB80001},
                {0x089B79CA, 0x4D6882E5, 0x141AF668, 0x38F10B78, 0x0C915B05, 0x28096445, 0x0542EFD9, 0x2DB5C69B});
constexpr auto set_8_3 =
    make_set<8>(3, 20, {0x7E000001, 0x7CE00001, 0x7C800001, 0x7A100001, 0x79500001, 0x78C00001, 0x78000001, 0x75F00001},
                {0x5BEBC45B, 0x707F0A7C, 0x0FB5FA36, 0x0BCFFB82, 0x65C3EF6A, 0x2CD85748, 0x2F36B86A, 0x6C29619C});
constexpr auto set_8_1 =
    make_set<8>(1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001, 0x6AC00001},
                {0x205D63C3, 0x1904FD1D, 0x1E7FC1EB, 0x2E475C64, 0x21FD55BC, 0x445D9BF8, 0x228AC6CC, 0x3A7F3515});
constexpr auto set_7_7 =
    make_set<7>(7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001, 0x70E00001},
                {0x2B37AB87, 0x3EBF19C8, 0x29FDA3DC, 0x6082819F, 0x3C8786C2, 0x6978A223, 0x157FDC5F});
constexpr auto set_7_5 =
    make_set<7>(5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001, 0x65E00001},
                {0x58DAF545, 0x3802BFC4, 0x03C9BB25, 0x4F184104, 0x00B519CB, 0x401164B7, 0x09238537});
constexpr auto set_7_3 =
    make_set<7>(3, 21, {0x7E000001, 0x7CE00001, 0x7C800001, 0x78C00001, 0x78000001, 0x73200001, 0x70E00001},
                {0x141DF583, 0x1F09ED9D, 0x351CB315, 0x1372C506, 0x5A6B4FC0, 0x3FB040F3, 0x36E86FFB});
constexpr auto set_7_1 =
    make_set<7>(1, 22, {0x7F000001, 0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6F400001, 0x6C000001},
                {0x205D63C3, 0x1904FD1D, 0x1E7FC1EB, 0x2E475C64, 0x21FD55BC, 0x445D9BF8, 0x228AC6CC});
constexpr auto set_6_7 = make_set<6>(7, 20, {0x7E000001, 0x7D200001, 0x7BD00001, 0x7A100001, 0x78C00001, 0x73F00001},
                                     {0x2B37AB87, 0x3EBF19C8, 0x29FDA3DC, 0x6082819F, 0x3C8786C2, 0x6978A223});
constexpr auto set_6_5 = make_set<6>(5, 20, {0x7B700001, 0x78000001, 0x73F00001, 0x6F400001, 0x6D600001, 0x66D00001},
                                     {0x58DAF545, 0x3802BFC4, 0x03C9BB25, 0x4F184104, 0x00B519CB, 0x401164B7});
constexpr auto set_6_3 = make_set<6>(3, 22, {0x7E000001, 0x7C800001, 0x78C00001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x046CBDF1, 0x21BCF9E6, 0x589F6F1F, 0x380EB24D, 0x6AA347DC, 0x35CCEC2D});
constexpr auto set_6_1 = make_set<6>(1, 23, {0x7F000001, 0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x68E7DD49, 0x0B72A009, 0x5183D804, 0x4B859B3D, 0x172D0165, 0x4ECA6091});
constexpr auto set_5_7 = make_set<5>(7, 21, {0x7E000001, 0x7D200001, 0x78C00001, 0x70E00001, 0x6D600001},
                                     {0x03F18B48, 0x530F8539, 0x3A78F43F, 0x6F53A4CE, 0x48CB08A4});
constexpr auto set_5_5 = make_set<5>(5, 21, {0x78000001, 0x6F400001, 0x6D600001, 0x65E00001, 0x5DC00001},
                                     {0x151AF0DE, 0x1C602F8D, 0x306340DD, 0x45848EF4, 0x55E84F0A});
constexpr auto set_5_3 = make_set<5>(3, 23, {0x7E000001, 0x7C800001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x536B0C1E, 0x1B4C71A3, 0x699CF01F, 0x0C2B8CD2, 0x420D5AEF});
constexpr auto set_5_1 = make_set<5>(1, 24, {0x7F000001, 0x7E000001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x6AC49F88, 0x66A7ABF8, 0x3BD57996, 0x69064A27, 0x4B20FA1F});
constexpr auto set_4_7 = make_set<4>(7, 22, {0x7E000001, 0x78C00001, 0x6AC00001, 0x55C00001},
                                     {0x723D77D9, 0x76F0B5A4, 0x5D149764, 0x24CD9CB2});
constexpr auto set_4_5 = make_set<4>(5, 22, {0x78000001, 0x6F400001, 0x5DC00001, 0x4EC00001},
                                     {0x3AFE2920, 0x51DE0D13, 0x35258445, 0x2F7DF1A4});
constexpr auto set_4_3 = make_set<4>(3, 24, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x606FCE6B, 0x640F024D, 0x1716034C, 0x31D98903});
constexpr auto set_4_1 = make_set<4>(1, 25, {0x7E000001, 0x78000001, 0x6C000001, 0x66000001},
                                     {0x757D36EE, 0x4483D85A, 0x0C78442B, 0x39CDCCDD});
constexpr auto set_3_7 = make_set<3>(7, 22, {0x7E000001, 0x78C00001, 0x6AC00001}, {0x723D77D9, 0x76F0B5A4, 0x5D149764});
constexpr auto set_3_5 = make_set<3>(5, 22, {0x78000001, 0x6F400001, 0x5DC00001}, {0x3AFE2920, 0x51DE0D13, 0x35258445});
constexpr auto set_3_3 = make_set<3>(3, 25, {0x7E000001, 0x78000001, 0x6C000001}, {0x0F6ABDD4, 0x54C52DF8, 0x58232605});
constexpr auto set_3_1 = make_set<3>(1, 25, {0x7E000001, 0x78000001, 0x6C000001}, {0x757D36EE, 0x4483D85A, 0x0C78442B});

template <size_t N>
constexpr Ntt32TableSpec spec_of(const SetData<N>& s) {
    return {uint8_t(N), s.base, s.level_count, s.primes, s.roots, s.inverse_2b, s.idempotents, s.product, s.figure, 0};
}

constexpr Ntt32TableSpec specs[] = {
    spec_of(set_9_7), spec_of(set_9_5), spec_of(set_9_3), spec_of(set_9_1), spec_of(set_8_7), spec_of(set_8_5),
    spec_of(set_8_3), spec_of(set_8_1), spec_of(set_7_7), spec_of(set_7_5), spec_of(set_7_3), spec_of(set_7_1),
    spec_of(set_6_7), spec_of(set_6_5), spec_of(set_6_3), spec_of(set_6_1), spec_of(set_5_7), spec_of(set_5_5),
    spec_of(set_5_3), spec_of(set_5_1), spec_of(set_4_7), spec_of(set_4_5), spec_of(set_4_3), spec_of(set_4_1),
    spec_of(set_3_7), spec_of(set_3_5), spec_of(set_3_3), spec_of(set_3_1),
};

static_assert(sizeof(specs) / sizeof(specs[0]) == 28);

}  // namespace ntt32_prime_sets

std::span<const Ntt32TableSpec> ntt32_table_specs() { return ntt32_prime_sets::specs; }

const Ntt32TableSpec* ntt32_find_spec(int32_t n, int32_t b) {
    for (const Ntt32TableSpec& s : ntt32_prime_sets::specs)
        if (s.prime_count == n && s.base == b) return &s;
    return nullptr;
}

}  // namespace kvp
