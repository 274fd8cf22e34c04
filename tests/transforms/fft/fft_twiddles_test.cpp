// The FFT's table sizer and twiddle tables: levels and bytes for a limit,
// reservations a later limit keeps, the directory and every table entry
// against long double values of its angle.
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "core/exceptions.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_algorithm.h"
#include "transforms/fft/fft_lengths.h"
#include "transforms/fft/fft_twiddles.h"

namespace kvp {
namespace {

// K1, K3, K5, K7, m, m3, m5, m7.
using Levels = std::array<uint32_t, 8>;

Levels levels_of(const FftTableSizer& sizer) {
    Levels out;
    std::copy(std::begin(sizer.levels), std::end(sizer.levels), out.begin());
    return out;
}

// The table bytes of the levels, summed here from the sizes of the nine tables.
uint64_t table_bytes_of(const Levels& l) {
    uint64_t bytes = 16 * (uint64_t(1) << (l[4] - 1));
    const uint64_t quarter[4] = {l[4], l[5], l[6], l[7]};
    for (uint32_t i = 0; i < 4; i++) {
        const uint64_t b = 2 * i + 1;
        bytes += 16 * b * (uint64_t(1) << quarter[i]) + 16 * b * (uint64_t(1) << l[i]);
    }
    return bytes;
}

TEST(FftTableSizer, LimitsRegisterTheRowsUpToTheCoveringOne) {
    struct Case {
        uint64_t limit;
        Levels levels;
    };
    const Case cases[] = {
        {0, {7, 4, 4, 4, 4, 4, 4, 4}},  // 0 counts as 1
        {1, {7, 4, 4, 4, 4, 4, 4, 4}},  // only 1/7/16
        {2048, {7, 4, 4, 4, 4, 4, 4, 4}},
        {2560, {7, 4, 4, 4, 4, 4, 4, 4}},  // 1/7/16 and 1/7/20
        {2561, {8, 4, 4, 4, 4, 4, 4, 4}},  // and 1/8/16
        {6144, {8, 7, 4, 4, 4, 4, 4, 4}},  // up to 3/7/16
        {10240, {9, 7, 7, 4, 5, 4, 4, 4}},  // up to 5/7/16
        {100663296, {23, 21, 20, 4, 19, 17, 16, 4}},
    };
    for (const Case& c : cases) {
        FftTableSizer sizer(c.limit);
        EXPECT_EQ(sizer.limit, std::max<uint64_t>(c.limit, 1)) << c.limit;
        EXPECT_EQ(levels_of(sizer), c.levels) << c.limit;
        EXPECT_EQ(sizer.table_bytes, table_bytes_of(c.levels)) << c.limit;
        EXPECT_EQ(sizer.bytes(), FftTableSizer::base_size + sizer.table_bytes) << c.limit;
    }
    // A plan of the 128-point transform alone.
    EXPECT_EQ(FftTableSizer(1).bytes(), 14336u);
}

TEST(FftTableSizer, LevelsFollowAPlainWalkOfTheSizeTable) {
    for (std::size_t i = 0; i < fft_length_rows_count; i++) {
        Levels want{4, 4, 4, 4, 4, 4, 4, 4};
        for (std::size_t r = 0; r <= i; r++) {
            const uint32_t b = fft_length_table[r].b, k = fft_length_table[r].k;
            want[b / 2] = std::max(want[b / 2], k);
            want[4] = std::max(want[4], k - 4);
            if (b != 1) want[4 + b / 2] = std::max(want[4 + b / 2], k - 4);
        }
        FftTableSizer sizer(fft_length_table[i].capacity());
        EXPECT_EQ(levels_of(sizer), want) << i;
        // The next bit reaches the next row.
        if (i + 1 < fft_length_rows_count) {
            sizer.set_limit(fft_length_table[i].capacity() + 1);
            const FftLengthRow& next = fft_length_table[i + 1];
            EXPECT_GE(sizer.pass_level(next.b), next.k) << i;
        }
    }
}

TEST(FftTableSizer, RefusesProductsBeyondItsLargest) {
    FftTableSizer sizer(5000);
    const Levels before = levels_of(sizer);
    const uint64_t bytes = sizer.bytes();
    try {
        sizer.set_limit(FftTableSizer::largest_bits + 1);
        ADD_FAILURE() << "the limit was accepted";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, FftTableSizer::largest_bits + 1);
        EXPECT_EQ(e.limit, 0u);
    }
    EXPECT_EQ(sizer.limit, 5000u);
    EXPECT_EQ(levels_of(sizer), before);
    EXPECT_EQ(sizer.bytes(), bytes);
}

// The sizer refuses a limit past its largest product, which is the length
// table's last capacity: the FFT's marking of sizes is never asked for more
// through it. Asked directly, the marking refuses a limit past its table.
TEST(FftTableSizer, MarkingSizesPastTheLengthTableIsRefused) {
    ASSERT_EQ(fft_length_table.back().capacity(), FftTableSizer::largest_bits);
    FftTableSizer sizer;
    mark_fft_sizes(sizer, FftTableSizer::largest_bits);
    const FftLengthRow& last = fft_length_table.back();
    EXPECT_GE(sizer.pass_level(last.b), last.k);
    try {
        mark_fft_sizes(sizer, FftTableSizer::largest_bits + 1);
        ADD_FAILURE() << "the limit was marked";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, FftTableSizer::largest_bits + 1);
        EXPECT_EQ(e.limit, 0u);
    }
}

TEST(FftTableSizer, AddSizeReservesOneTransform) {
    FftTableSizer sizer;
    EXPECT_EQ(sizer.bytes(), 0u);
    sizer.add_size(3, 12);
    EXPECT_EQ(sizer.limit, 1u);
    EXPECT_EQ(levels_of(sizer), (Levels{4, 12, 4, 4, 8, 8, 4, 4}));
    sizer.add_size(7, 2);  // below level 4: the minimum tables
    sizer.add_size(9, 14);  // no radix type 9: only m
    EXPECT_EQ(levels_of(sizer), (Levels{4, 12, 4, 4, 10, 8, 4, 4}));
    EXPECT_EQ(sizer.table_bytes, table_bytes_of(levels_of(sizer)));
    sizer.reset();
    EXPECT_EQ(sizer.limit, 0u);
    EXPECT_EQ(sizer.bytes(), 0u);
    EXPECT_EQ(levels_of(sizer), (Levels{4, 4, 4, 4, 4, 4, 4, 4}));
}

// A later limit, smaller or larger, keeps every level reserved before it.
TEST(FftTableSizer, LaterLimitsKeepReservedLevels) {
    FftTableSizer sizer;
    sizer.add_size(5, 15);
    sizer.add_size(1, 18);
    const Levels reserved = levels_of(sizer);
    for (uint64_t limit : {uint64_t(1), uint64_t(4096), uint64_t(1) << 20, FftTableSizer::largest_bits}) {
        sizer.set_limit(limit);
        const Levels alone = levels_of(FftTableSizer(limit));
        const Levels now = levels_of(sizer);
        for (uint32_t i = 0; i < 8; i++) {
            EXPECT_EQ(now[i], std::max(reserved[i], alone[i])) << limit << " level " << i;
        }
        EXPECT_EQ(sizer.table_bytes, table_bytes_of(now));
    }
    // Going back down drops what only the larger limit needed.
    sizer.set_limit(4096);
    EXPECT_EQ(levels_of(sizer), reserved);
}

TEST(FftTableSizer, ReserveCoversTheHybridBlocksUpToTheOneAsked) {
    struct Case {
        uint64_t bits;
        Levels levels;
    };
    const Case cases[] = {
        {1, {7, 4, 4, 4, 4, 4, 4, 4}},     // the fixed 128-point block alone
        {1152, {7, 4, 4, 4, 4, 4, 4, 4}},
        {1280, {7, 4, 4, 4, 4, 4, 4, 4}},  // and 1/7/10
        {3456, {8, 7, 4, 4, 4, 4, 4, 4}},  // up to 3/7/9
        {50331648, {22, 20, 19, 4, 18, 16, 15, 4}},
    };
    for (const Case& c : cases) {
        FftTableSizer sizer;
        sizer.reserve(c.bits);
        EXPECT_EQ(sizer.limit, 1u) << c.bits;
        EXPECT_EQ(levels_of(sizer), c.levels) << c.bits;
        EXPECT_EQ(sizer.table_bytes, table_bytes_of(c.levels)) << c.bits;
    }
    // Beyond the largest block: refused before anything changes.
    FftTableSizer sizer(4096);
    const Levels before = levels_of(sizer);
    try {
        sizer.reserve(50331649);
        ADD_FAILURE() << "the blocks were reserved";
    } catch (const LimitExceededException& e) {
        EXPECT_EQ(e.attempted, 50331649u);
        EXPECT_EQ(e.limit, 0u);
    }
    EXPECT_EQ(levels_of(sizer), before);
    EXPECT_EQ(sizer.limit, 4096u);
}

// The FFT's own table preparation after a reservation of Hybrid NTT blocks
// keeps the blocks' tables.
TEST(FftTableSizer, PreparingTablesAfterReservingKeepsTheBlocks) {
    MulSizer sizer;
    sizer.fft.reserve(uint64_t(1) << 24);
    const Levels reserved = levels_of(sizer.fft);
    const uint64_t reserved_bytes = sizer.fft.bytes();
    fft_algorithm<uint64_t>().prepare_tables(sizer, 4096);
    EXPECT_EQ(sizer.fft.limit, 4096u);
    EXPECT_EQ(levels_of(sizer.fft), reserved);
    EXPECT_EQ(sizer.fft.bytes(), reserved_bytes);
    fft_algorithm<uint32_t>().prepare_tables(sizer, FftTableSizer::largest_bits);
    for (uint32_t i = 0; i < 8; i++) EXPECT_GE(sizer.fft.levels[i], reserved[i]) << i;
    EXPECT_EQ(sizer.fft.pass_level(1), 23u);
}

// Long double (cos, sin) of 2 pi * num / n, reduced to within pi / 4 of the
// nearest multiple of a right angle: close to a right angle the unreduced
// angle's rounding alone would be larger than a double's last bit.
struct Exact {
    long double c, s;
};

Exact exact_root(uint64_t num, uint64_t n) {
    const int64_t four = int64_t(4 * (num % n));
    const int64_t nearest = (four + int64_t(n) / 2) / int64_t(n);  // multiple of pi/2
    const int64_t rest = four - nearest * int64_t(n);               // |rest| <= n / 2
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double x = pi / 2 * (long double)rest / (long double)n;
    const long double c = std::cos(x), s = std::sin(x);
    switch (nearest % 4) {
        case 1: return {-s, c};
        case 2: return {-c, -s};
        case 3: return {s, -c};
        default: return {c, s};
    }
}

bool within_ulp(double got, long double want) {
    const double nearest = double(want);
    const double ulp = std::nextafter(std::fabs(nearest), INFINITY) - std::fabs(nearest);
    return std::fabs((long double)got - want) <= ulp;
}

::testing::AssertionResult entry_ok(double c, double s, uint64_t num, uint64_t n) {
    const Exact e = exact_root(num, n);
    if (within_ulp(c, e.c) && within_ulp(s, e.s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "2 pi * " << num << " / " << n << ": got (" << c << ", " << s
                                         << ") want (" << double(e.c) << ", " << double(e.s) << ")";
}

TEST(FftTwiddles, UnitRootsAreWithinAnUlpAllAroundTheCircle) {
    std::mt19937_64 random(7);
    for (uint64_t n : {uint64_t(8), uint64_t(48), uint64_t(5) << 20, uint64_t(1) << 26, uint64_t(3) << 24}) {
        for (uint64_t num = 0; num < std::min<uint64_t>(n, 4096); num++) {
            const FftTwiddle w = fft_unit_root(num, n);
            ASSERT_TRUE(entry_ok(w.cos, w.sin, num, n));
            const uint64_t far = random() % (16 * n);  // pass tables go several turns round
            const FftTwiddle v = fft_unit_root(far, n);
            ASSERT_TRUE(entry_ok(v.cos, v.sin, far, n));
        }
    }
    // Right angles are exact, with no negative zeros.
    const FftTwiddle quarter = fft_unit_root(1, 4), half = fft_unit_root(2, 4), three = fft_unit_root(3, 4);
    EXPECT_EQ(std::bit_cast<uint64_t>(quarter.cos), 0u);
    EXPECT_EQ(quarter.sin, 1.0);
    EXPECT_EQ(half.cos, -1.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(half.sin), 0u);
    EXPECT_EQ(three.sin, -1.0);
}

// Against MPFR at 160 bits, which shares nothing with either reduction.
TEST(FftTwiddles, UnitRootsAgreeWithMpfr) {
    std::mt19937_64 random(11);
    mpfr_t angle, c, s;
    mpfr_inits2(160, angle, c, s, static_cast<mpfr_ptr>(nullptr));
    for (int i = 0; i < 3000; i++) {
        const uint64_t n = uint64_t(1 + 2 * (random() % 4)) << (2 + random() % 23);
        const uint64_t num = random() % (13 * n);
        if (4 * num % n == 0) continue;  // right angles: exact, checked above
        mpfr_const_pi(angle, MPFR_RNDN);
        mpfr_mul_ui(angle, angle, 2 * num, MPFR_RNDN);
        mpfr_div_ui(angle, angle, n, MPFR_RNDN);
        mpfr_sin_cos(s, c, angle, MPFR_RNDN);
        const FftTwiddle w = fft_unit_root(num, n);
        ASSERT_TRUE(within_ulp(w.cos, mpfr_get_ld(c, MPFR_RNDN)) && within_ulp(w.sin, mpfr_get_ld(s, MPFR_RNDN)))
            << "2 pi * " << num << " / " << n;
    }
    mpfr_clears(angle, c, s, static_cast<mpfr_ptr>(nullptr));
}

struct PlacedTables {
    std::unique_ptr<void, void (*)(void*)> block{nullptr, aligned_free};
    const FftDirectory* directory = nullptr;
    unsigned char* end = nullptr;
};

PlacedTables place(const FftTableSizer& sizer) {
    PlacedTables placed;
    placed.block.reset(aligned_malloc(sizer.bytes() + 64, 64));
    std::memset(placed.block.get(), 0xcd, sizer.bytes() + 64);
    placed.end = static_cast<unsigned char*>(sizer.place(placed.block.get()));
    placed.directory = static_cast<const FftDirectory*>(placed.block.get());
    return placed;
}

uint64_t reverse_bits(uint64_t v, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t i = 0; i < bits; i++, v >>= 1) r = r << 1 | (v & 1);
    return r;
}

// Every entry of a plan with levels of every type above the minimum, checked
// against its own angle; the directory against the layout the sizer counts.
TEST(FftTwiddles, EveryEntryOfAPlanIsWithinAnUlp) {
    FftTableSizer sizer(uint64_t(1) << 20);
    sizer.add_size(7, 11);
    const Levels l = levels_of(sizer);
    ASSERT_GT(l[6], 4u);
    ASSERT_GT(l[3], 6u);
    const PlacedTables placed = place(sizer);
    const FftDirectory& d = *placed.directory;
    unsigned char* const start = static_cast<unsigned char*>(placed.block.get());
    ASSERT_EQ(placed.end, start + sizer.bytes());
    for (unsigned char* p = placed.end; p < placed.end + 64; p++) ASSERT_EQ(*p, 0xcd);
    for (uint64_t word : d.unused) EXPECT_EQ(word, 0u);

    // Root table: entry 2^p + r at pi (2 rev_p(r) + 1) / 2^(p + 2), i.e.
    // 2 pi (2 rev_p(r) + 1) / 2^(p + 3).
    const uint32_t m = l[4];
    ASSERT_EQ(reinterpret_cast<unsigned char*>(d.root), start + FftTableSizer::base_size);
    EXPECT_EQ(d.root[0].cos, 1.0);
    EXPECT_EQ(d.root[0].sin, 0.0);
    EXPECT_EQ(d.root[1].cos, std::sqrt(0.5));
    EXPECT_EQ(d.root[1].sin, d.root[1].cos);
    EXPECT_EQ(d.root[2].cos, d.root[3].sin);
    EXPECT_EQ(d.root[2].sin, d.root[3].cos);
    for (uint64_t e = 1; e < uint64_t(1) << (m - 1); e++) {
        const uint32_t p = std::bit_width(e) - 1;
        const uint64_t r = e - (uint64_t(1) << p);
        ASSERT_TRUE(entry_ok(d.root[e].cos, d.root[e].sin, 2 * reverse_bits(r, p) + 1, uint64_t(1) << (p + 3)))
            << "root entry " << e;
    }

    // Quarter tables: b zeros, then for each j the first quarter of the
    // (b * 2^j)-th roots.
    unsigned char* cursor = start + FftTableSizer::base_size + sizer.root_bytes();
    for (uint32_t b = 1; b <= 7; b += 2) {
        const FftTwiddle* q = d.quarter[b / 2];
        ASSERT_EQ(reinterpret_cast<const unsigned char*>(q), cursor);
        const uint32_t L = sizer.quarter_level(b);
        for (uint32_t t = 0; t < b; t++) EXPECT_TRUE(q[t].cos == 0.0 && q[t].sin == 0.0);
        for (uint32_t j = 2; j <= L + 1; j++) {
            const uint64_t n = uint64_t(b) << j;
            for (uint64_t t = 0; t < n / 4; t++)
                ASSERT_TRUE(entry_ok(q[n / 4 + t].cos, q[n / 4 + t].sin, t, n)) << "quarter b " << b;
        }
        cursor += sizer.quarter_bytes(b);
    }

    // Pass directories and tables.
    for (uint32_t b = 1; b <= 7; b += 2) {
        const FftPassDirectory& pd = d.pass[b / 2];
        const uint32_t K = sizer.pass_level(b);
        ASSERT_EQ(reinterpret_cast<unsigned char*>(pd.tables), cursor);
        EXPECT_EQ(pd.b, b);
        EXPECT_EQ(pd.K, K);
        for (uint32_t j = 0; j < 64; j++) {
            const bool scaled = j >= 1 && j <= K + 1;
            EXPECT_EQ(pd.scale[j], scaled ? 1.0 / double(uint64_t(b) << (j - 1)) : 0.0) << b << " " << j;
            if (j < 6 || j > K + 1) {
                EXPECT_EQ(pd.level[j], nullptr) << b << " " << j;
                continue;
            }
            const FftBlock* level = pd.level[j];
            ASSERT_EQ(reinterpret_cast<const unsigned char*>(level), cursor + 16 * (uint64_t(b) << (j - 2)));
            const uint64_t n = uint64_t(b) << j;
            const uint64_t mc[4] = {1, 9, 5, 13};
            for (uint64_t g = 0; g < n / 64; g++) {
                for (uint32_t c = 0; c < 4; c++) {
                    const FftBlock& block = level[4 * g + c];
                    for (uint32_t lane = 0; lane < 4; lane++) {
                        ASSERT_TRUE(entry_ok(block.re[lane], block.im[lane], (4 * g + lane) * mc[c], n))
                            << "pass b " << b << " j " << j;
                    }
                }
            }
        }
        cursor += sizer.pass_bytes(b);
    }
    EXPECT_EQ(cursor, placed.end);
}

TEST(FftTwiddles, ThePlanAtItsMinimumLevelsStillBuildsEveryTable) {
    FftTableSizer sizer;
    sizer.add_size(1, 7);
    const PlacedTables placed = place(sizer);
    const FftDirectory& d = *placed.directory;
    EXPECT_EQ(sizer.quarter_bytes(7), 112u << 4);
    EXPECT_EQ(sizer.pass_bytes(7), 112u << 4);
    EXPECT_NE(d.quarter[3], nullptr);
    EXPECT_EQ(d.pass[1].level[6], nullptr);  // K3 = 4: no level table
    EXPECT_NE(d.pass[0].level[8], nullptr);
    EXPECT_EQ(d.pass[0].level[9], nullptr);

    // Off: no bytes, nothing written.
    FftTableSizer off;
    unsigned char byte = 0x5a;
    EXPECT_EQ(off.place(&byte), &byte);
    EXPECT_EQ(byte, 0x5a);
}

}  // namespace
}  // namespace kvp
