// The 64-bit NTT's column base cases on the real stages: every case against
// the sums it must leave (set a at the powers of r_n, set b at the odd
// powers of r_(n+1)), the worked examples, the round trip, the stage calls
// and their order, the OR of the check values, and the one dispatch rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "transforms/ntt/ntt_logged_input.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_case_test_support.h"
#include "transforms/ntt64/ntt64_base_cases.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

using namespace test;
using u128 = unsigned __int128;

using Rig = BaseCaseRig;
using Bytes = FilledBytes;
constexpr unsigned char canary = base_canary;

uint64_t mul(uint64_t a, uint64_t b, uint64_t p) { return mod_mul(a, b, p); }
uint64_t power(uint64_t a, uint64_t e, uint64_t p) { return mod_pow(a, e, p); }
uint32_t reverse_bits(uint32_t x, uint32_t bits) { return bit_reverse(x, bits); }

// One leaf: 2^L points of a transform of 2^n at `column`, point m at
// m * point_step rows and stage position position + m * position_step.
struct Leaf {
    uint32_t L, n;
    bool weighted;
    uint64_t column, point_step, position, position_step;
    uint32_t points() const { return 1u << L; }
};

std::string name_of(const Leaf& f) {
    return std::string(f.weighted ? "b" : "a") + " P=" + std::to_string(f.points()) + " n=" + std::to_string(f.n) +
           " c=" + std::to_string(f.column);
}

// The named case of the leaf, on the rig's tables or on `tables`.
void forward(const Rig& r, const Leaf& f, InputStage& stage, uint64_t* data, void* scratch,
             const Ntt64Tables* tables = nullptr) {
    const bool col = f.column != 0;
    const auto& t = tables ? *tables : r.tables;
    const auto& l = r.layout;
    using Plain = void (*)(const Ntt64Tables&, const Ntt64Layout&, InputStage&, uint64_t, uint64_t, uint64_t*,
                           uint64_t, uint32_t, void*);
    using Col = void (*)(const Ntt64Tables&, const Ntt64Layout&, InputStage&, uint64_t, uint64_t, uint64_t*,
                         uint64_t, uint32_t, uint64_t, void*);
    const Plain plain[2][2] = {{ntt64_base_fwd4_a, ntt64_base_fwd8_a}, {ntt64_base_fwd4_b, ntt64_base_fwd8_b}};
    const Col column[2][2] = {{ntt64_base_fwd4_a_col, ntt64_base_fwd8_a_col},
                              {ntt64_base_fwd4_b_col, ntt64_base_fwd8_b_col}};
    if (col)
        column[f.weighted][f.L - 2](t, l, stage, f.position, f.position_step, data, f.point_step, f.n, f.column,
                                    scratch);
    else
        plain[f.weighted][f.L - 2](t, l, stage, f.position, f.position_step, data, f.point_step, f.n, scratch);
}

void inverse(const Rig& r, const Leaf& f, uint64_t* flags, OutputStage& stage, uint64_t* data, void* scratch,
             const Ntt64Tables* tables = nullptr) {
    const auto& t = tables ? *tables : r.tables;
    const auto& l = r.layout;
    using Plain = void (*)(const Ntt64Tables&, const Ntt64Layout&, uint64_t*, OutputStage&, uint64_t, uint64_t,
                           uint64_t*, uint64_t, uint32_t, void*);
    using Col = void (*)(const Ntt64Tables&, const Ntt64Layout&, uint64_t*, OutputStage&, uint64_t, uint64_t,
                         uint64_t*, uint64_t, uint32_t, uint64_t, void*);
    const Plain plain[2][2] = {{ntt64_base_inv4_a, ntt64_base_inv8_a}, {ntt64_base_inv4_b, ntt64_base_inv8_b}};
    const Col column[2][2] = {{ntt64_base_inv4_a_col, ntt64_base_inv8_a_col},
                              {ntt64_base_inv4_b_col, ntt64_base_inv8_b_col}};
    if (f.column != 0)
        column[f.weighted][f.L - 2](t, l, flags, stage, f.position, f.position_step, data, f.point_step, f.n,
                                    f.column, scratch);
    else
        plain[f.weighted][f.L - 2](t, l, flags, stage, f.position, f.position_step, data, f.point_step, f.n,
                                   scratch);
}

std::vector<uint32_t> source_words(const Rig& r, uint64_t blocks, uint64_t seed) {
    return stage_words(r, blocks, seed);
}

// x[prime][point][residue] of the leaf's points as `words` deliver them.
using Points = std::vector<std::vector<std::vector<uint64_t>>>;

Points delivered(const Rig& r, const Leaf& f, const std::vector<uint32_t>& words) {
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
    Bytes point(r.plan.point_bytes), scratch(read_block_scratch_bytes(r.plan));
    Points x(r.tables.prime_count, std::vector<std::vector<uint64_t>>(f.points()));
    for (uint32_t m = 0; m < f.points(); ++m) {
        stage->read_block(point.data(), f.position + m * f.position_step, scratch.data(), no_next_block);
        for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
            const uint64_t* b = point.u64() + 4 * j * r.layout.prime_stride;
            x[j][m].assign(b, b + r.residues());
        }
    }
    return x;
}

Points points_of(const Rig& r, const Leaf& f, const uint64_t* data) {
    Points x(r.tables.prime_count, std::vector<std::vector<uint64_t>>(f.points()));
    for (uint32_t j = 0; j < r.tables.prime_count; ++j)
        for (uint32_t m = 0; m < f.points(); ++m) {
            const uint64_t* b = data + m * f.point_step * r.words_per_point() + 4 * j * r.layout.prime_stride;
            x[j][m].assign(b, b + r.residues());
        }
    return x;
}

void set_points(const Rig& r, const Leaf& f, uint64_t* data, const Points& x) {
    for (uint32_t j = 0; j < r.tables.prime_count; ++j)
        for (uint32_t m = 0; m < f.points(); ++m)
            std::memcpy(data + m * f.point_step * r.words_per_point() + 4 * j * r.layout.prime_stride,
                        x[j][m].data(), 8 * r.residues());
}

// The leaf's exact sums: forward y_k = sum_m w_m x_m r^((c + m s) rev(k)),
// inverse x_m = w_m^-1 sum_k y_k r^-((c + m s) rev(k)), with r = r_n and
// w_m = r_(n+1)^(c + m s) for set b, 1 for set a. The roots come from the
// level tables' entry 1 only.
Points expected(const Rig& r, const Leaf& f, const Points& in, bool forward_direction) {
    Points out = in;
    const uint64_t s = uint64_t(1) << (f.n - f.L);
    for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
        const Ntt64PrimeRecord& rec = r.tables.prime_records[j];
        const uint64_t p = rec.prime;
        ShoupPair* const* t = forward_direction ? rec.twiddles : rec.twiddles_inv;
        const uint64_t root = t[f.n][1].value, half = t[f.n + 1][1].value;
        for (uint64_t l = 0; l < r.residues(); ++l)
            for (uint32_t a = 0; a < f.points(); ++a) {
                u128 sum = 0;
                for (uint32_t b = 0; b < f.points(); ++b) {
                    // forward: a = k, b = m; inverse: a = m, b = k
                    const uint32_t k = forward_direction ? a : b, m = forward_direction ? b : a;
                    const uint64_t e = (f.column + m * s) * reverse_bits(k, f.L);
                    uint64_t v = mul(in[j][b][l] % p, power(root, e, p), p);
                    if (forward_direction && f.weighted) v = mul(v, power(half, f.column + m * s, p), p);
                    sum += v;
                }
                uint64_t v = uint64_t(sum % p);
                if (!forward_direction && f.weighted) v = mul(v, power(half, f.column + a * s, p), p);
                out[j][a][l] = v;
            }
    }
    return out;
}

void expect_reduced_equal(const Points& got, const Points& want, const Rig& r, const std::string& what) {
    for (uint32_t j = 0; j < got.size(); ++j)
        for (uint32_t m = 0; m < got[j].size(); ++m)
            for (uint64_t l = 0; l < got[j][m].size(); ++l)
                ASSERT_EQ(got[j][m][l], want[j][m][l]) << what << " prime " << j << " point " << m << " residue " << l;
    (void)r;
}

// Lazy: below 2p and congruent.
void expect_lazy_equal(const Points& got, const Points& want, const Rig& r, const std::string& what) {
    for (uint32_t j = 0; j < got.size(); ++j) {
        const uint64_t p = r.tables.prime_records[j].prime;
        for (uint32_t m = 0; m < got[j].size(); ++m)
            for (uint64_t l = 0; l < got[j][m].size(); ++l) {
                ASSERT_LT(got[j][m][l], 2 * p) << what;
                ASSERT_EQ(got[j][m][l] % p, want[j][m][l]) << what << " prime " << j << " point " << m << " residue "
                                                          << l;
            }
    }
}

// Every leaf shape: both flavours and sizes, the smallest n, the first,
// a middle and the last column, points one row and three rows apart.
std::vector<Leaf> leaves() {
    std::vector<Leaf> v;
    for (bool weighted : {false, true})
        for (uint32_t L : {2u, 3u})
            for (uint32_t n : {L, L + 1, L + 3}) {
                const uint64_t s = uint64_t(1) << (n - L);
                std::vector<uint64_t> columns{0};
                for (uint64_t c : {uint64_t(1), s / 2 + 1, s - 1})
                    if (c < s && c > columns.back()) columns.push_back(c);
                for (uint64_t c : columns) v.push_back({L, n, weighted, c, c == 1 ? 3u : 1u, 2 * c, s});
            }
    return v;
}

using Shape = BaseCaseShape;

class Ntt64BaseCases : public ::testing::TestWithParam<Shape> {};

// Forward: the sums of the delivered points, reduced, in bit-reversed
// order; the rows between the leaf's points untouched. Inverse on lazy
// input (every residue moved up by p where it fits): the mirror sums,
// handed over lazy (set a) or with points 1.. reduced (set b).
TEST_P(Ntt64BaseCases, EqualTheirSums) {
    const Shape sh = GetParam();
    const Rig r(sh.p, sh.base, sh.k);
    for (const Leaf& f : leaves()) {
        SCOPED_TRACE(name_of(f));
        const std::vector<uint32_t> words = source_words(r, f.position + 5 * f.position_step, f.n * 7 + f.column);
        const uint64_t rows = f.points() * f.point_step;
        Bytes area(rows * r.words_per_point() * 8), scratch(read_block_scratch_bytes(r.plan));
        InputStageStorage storage;
        InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
        const Points x = delivered(r, f, words);
        forward(r, f, *stage, area.u64(), scratch.data());
        const Points y = points_of(r, f, area.u64());
        expect_reduced_equal(y, expected(r, f, x, true), r, "forward");
        for (uint64_t row = 0; row < rows; ++row) {
            if (row % f.point_step == 0) continue;
            const auto* b = reinterpret_cast<const unsigned char*>(area.u64() + row * r.words_per_point());
            for (uint64_t i = 0; i < 8 * r.words_per_point(); ++i) ASSERT_EQ(b[i], canary) << "row " << row;
        }

        Points lazy = y;
        for (uint32_t j = 0; j < lazy.size(); ++j)
            for (auto& point : lazy[j])
                for (uint64_t& v : point)
                    if (v < r.tables.prime_records[j].prime) v += r.tables.prime_records[j].prime;
        set_points(r, f, area.u64(), lazy);
        NotedOutput out(r);
        uint64_t flags = 0;
        Bytes out_scratch(write_block_scratch_bytes(r.plan));
        inverse(r, f, &flags, out, area.u64(), out_scratch.data());
        ASSERT_EQ(out.writes.size(), f.points());
        Points handed(r.tables.prime_count, std::vector<std::vector<uint64_t>>(f.points()));
        for (uint32_t m = 0; m < f.points(); ++m)
            for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
                const uint64_t* b = out.writes[m].words.data() + 4 * j * r.layout.prime_stride;
                handed[j][m].assign(b, b + r.residues());
            }
        const Points want = expected(r, f, y, false);
        expect_lazy_equal(handed, want, r, "inverse");
        if (f.weighted) {
            // the weight is the last step of every point but point 0 at column 0
            for (uint32_t j = 0; j < handed.size(); ++j)
                for (uint32_t m = f.column == 0 ? 1 : 0; m < f.points(); ++m) {
                    for (uint64_t v : handed[j][m]) ASSERT_LT(v, r.tables.prime_records[j].prime) << "point " << m;
                }
        }
        // inverse after forward gives P x
        for (uint32_t j = 0; j < x.size(); ++j)
            for (uint32_t m = 0; m < f.points(); ++m)
                for (uint64_t l = 0; l < r.residues(); ++l)
                    ASSERT_EQ(handed[j][m][l] % r.tables.prime_records[j].prime,
                              mul(x[j][m][l], f.points(), r.tables.prime_records[j].prime));
    }
}

// The worked examples, on points the real input stage delivers: source
// blocks past the input read as zero points, an all-zero block as zeros.
TEST(Ntt64BaseCaseExamples, OnePointNonZero) {
    const Rig r(3, 1, 5);
    const uint32_t W = uint32_t(r.plan.block_bits / 32);
    struct Example {
        bool weighted;
        uint32_t L, n;
        uint64_t column;
        uint32_t point;  // the one point with data
        // point k's value over v: root^exponent[k] with root r_n (set a) or r_(n+1) (set b), negated where flagged
        std::vector<uint64_t> exponent;
        std::vector<bool> negated;
    };
    const std::vector<Example> examples = {
        {false, 2, 2, 0, 0, {0, 0, 0, 0}, {}},
        {false, 2, 4, 0, 1, {0, 0, 4, 4}, {false, true, false, true}},  // (v, -v, v r_2, -v r_2)
        {false, 2, 4, 3, 0, {0, 6, 3, 9}, {}},                          // (v, v r^2c, v r^c, v r^3c)
        {false, 2, 3, 1, 0, {0, 2, 1, 3}, {}},
        {true, 2, 2, 0, 0, {0, 0, 0, 0}, {}},
        {true, 3, 3, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {true, 2, 3, 0, 1, {2, 10, 6, 14}, {}},  // psi, psi^5, psi^3, psi^7 with psi = r_4^2
        {true, 3, 3, 0, 1, {1, 9, 5, 13, 3, 11, 7, 15}, {}},
        {true, 2, 4, 3, 0, {3, 15, 9, 21}, {}},  // v r^c, r^5c, r^3c, r^7c
        {true, 3, 5, 2, 0, {2, 18, 10, 26, 6, 22, 14, 30}, {}},
    };
    for (const Example& e : examples) {
        const Leaf f{e.L, e.n, e.weighted, e.column, 1, 0, 1};
        SCOPED_TRACE(name_of(f) + " point " + std::to_string(e.point));
        std::vector<uint32_t> words = source_words(r, e.point + 1, 99);
        std::fill(words.begin(), words.begin() + e.point * W, 0u);
        const Points x = delivered(r, f, words);
        Bytes area(f.points() * r.words_per_point() * 8), scratch(read_block_scratch_bytes(r.plan));
        InputStageStorage storage;
        InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
        forward(r, f, *stage, area.u64(), scratch.data());
        const Points y = points_of(r, f, area.u64());
        for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
            const Ntt64PrimeRecord& rec = r.tables.prime_records[j];
            const uint64_t p = rec.prime;
            const uint64_t root = rec.twiddles[e.weighted ? e.n + 1 : e.n][1].value;
            for (uint32_t m = 0; m < f.points(); ++m) {
                if (m != e.point) {
                    ASSERT_EQ(x[j][m], std::vector<uint64_t>(r.residues(), 0));
                }
            }
            for (uint32_t k = 0; k < f.points(); ++k)
                for (uint64_t l = 0; l < r.residues(); ++l) {
                    uint64_t want = mul(x[j][e.point][l], power(root, e.exponent[k], p), p);
                    if (!e.negated.empty() && e.negated[k] && want != 0) want = p - want;
                    ASSERT_EQ(y[j][k][l], want) << "prime " << j << " point " << k;
                }
        }
    }
}

// Inverse, exact lazy values: set b at column 0 turns all p - 1 or all
// 2p - 1 into X_0 = 2p - P and zeros; set a keeps 2p - 1 inputs below 2p.
TEST(Ntt64BaseCaseExamples, InverseOfTopInputs) {
    const Rig r(3, 1, 5);
    for (uint32_t L : {2u, 3u})
        for (bool weighted : {true, false})
            for (uint64_t top : {1u, 2u}) {  // p - 1, 2p - 1
                const Leaf f{L, L + 1, weighted, 0, 1, 0, 1};
                SCOPED_TRACE(name_of(f) + " top " + std::to_string(top));
                Bytes area(f.points() * r.words_per_point() * 8), scratch(write_block_scratch_bytes(r.plan));
                Points in(r.tables.prime_count, std::vector<std::vector<uint64_t>>(f.points()));
                for (uint32_t j = 0; j < in.size(); ++j)
                    for (auto& point : in[j]) point.assign(r.residues(), top * r.tables.prime_records[j].prime - 1);
                set_points(r, f, area.u64(), in);
                NotedOutput out(r);
                uint64_t flags = 0;
                inverse(r, f, &flags, out, area.u64(), scratch.data());
                ASSERT_EQ(out.writes.size(), f.points());
                for (uint32_t j = 0; j < in.size(); ++j) {
                    const uint64_t p = r.tables.prime_records[j].prime;
                    for (uint32_t m = 0; m < f.points(); ++m) {
                        const uint64_t* b = out.writes[m].words.data() + 4 * j * r.layout.prime_stride;
                        for (uint64_t l = 0; l < r.residues(); ++l) {
                            if (weighted) ASSERT_EQ(b[l], m == 0 ? 2 * p - f.points() : 0) << "point " << m;
                            else { ASSERT_LT(b[l], 2 * p); }
                        }
                    }
                }
            }
}

// Set b of 2^n = P points multiplies modulo x^P + 1, set a modulo x^P - 1:
// forward two operands, multiply point by point, inverse, and compare with
// P times each wrapped product.
TEST(Ntt64BaseCases, WeightedSetIsNegacyclic) {
    const Rig r(3, 1, 5);
    for (uint32_t L : {2u, 3u})
        for (bool weighted : {false, true}) {
            const Leaf f{L, L, weighted, 0, 1, 0, 1};
            SCOPED_TRACE(name_of(f));
            Points spectra[2], inputs[2];
            for (int op = 0; op < 2; ++op) {
                const std::vector<uint32_t> words = source_words(r, f.points(), 5 + op);
                inputs[op] = delivered(r, f, words);
                Bytes area(f.points() * r.words_per_point() * 8), scratch(read_block_scratch_bytes(r.plan));
                InputStageStorage storage;
                InputStage* stage =
                    make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
                forward(r, f, *stage, area.u64(), scratch.data());
                spectra[op] = points_of(r, f, area.u64());
            }
            Points product = spectra[0];
            for (uint32_t j = 0; j < product.size(); ++j)
                for (uint32_t m = 0; m < f.points(); ++m)
                    for (uint64_t l = 0; l < r.residues(); ++l)
                        product[j][m][l] = mul(spectra[0][j][m][l], spectra[1][j][m][l], r.prime(j));
            Bytes area(f.points() * r.words_per_point() * 8), scratch(write_block_scratch_bytes(r.plan));
            set_points(r, f, area.u64(), product);
            NotedOutput out(r);
            uint64_t flags = 0;
            inverse(r, f, &flags, out, area.u64(), scratch.data());
            bool differs_from_other_wrap = false;
            for (uint32_t j = 0; j < product.size(); ++j) {
                const uint64_t p = r.tables.prime_records[j].prime;
                for (uint64_t l = 0; l < r.residues(); ++l)
                    for (uint32_t m = 0; m < f.points(); ++m) {
                        uint64_t same = 0, other = 0;  // this set's wrap and the other's
                        for (uint32_t a = 0; a < f.points(); ++a) {
                            const uint32_t b = (m + f.points() - a) % f.points();
                            const uint64_t t = mul(inputs[0][j][a][l], inputs[1][j][b][l], p);
                            const bool wrapped = a > m;
                            const uint64_t neg = t == 0 ? 0 : p - t;
                            same = (same + (wrapped && weighted ? neg : t)) % p;
                            other = (other + (wrapped && !weighted ? neg : t)) % p;
                        }
                        const uint64_t got = out.writes[m].words[4 * j * r.layout.prime_stride + l] % p;
                        ASSERT_EQ(got, mul(same, f.points(), p)) << "prime " << j << " point " << m;
                        if (got != mul(other, f.points(), p)) differs_from_other_wrap = true;
                    }
            }
            EXPECT_TRUE(differs_from_other_wrap);
        }
}

// The stage calls: the forward cases read every point first, in order, each
// naming the next position and the last all ones, also with no prime to
// transform; the inverse cases hand every point over last, in order, and
// OR each check value into the flags word, keeping its bits.
TEST(Ntt64BaseCases, StageCallsAndFlags) {
    const Rig r(3, 3, 4);
    for (const Leaf& f : leaves()) {
        SCOPED_TRACE(name_of(f));
        const std::vector<uint32_t> words = source_words(r, f.position + 3 * f.position_step, 3);
        for (uint32_t primes : {r.tables.prime_count, 0u}) {
            Ntt64Tables tables = r.tables;
            tables.prime_count = primes;
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            std::vector<StageRead> log;
            LoggedInput logged(*real, log);
            const uint64_t rows = f.points() * f.point_step;
            Bytes area(rows * r.words_per_point() * 8), scratch(read_block_scratch_bytes(r.plan));
            forward(r, f, logged, area.u64(), scratch.data(), &tables);
            ASSERT_EQ(log.size(), f.points());
            for (uint32_t m = 0; m < f.points(); ++m) {
                EXPECT_EQ(log[m].row, area.u64() + m * f.point_step * r.words_per_point());
                EXPECT_EQ(log[m].block, f.position + m * f.position_step);
                EXPECT_EQ(log[m].next, m + 1 < f.points() ? f.position + (m + 1) * f.position_step : no_next_block);
            }
            if (primes == 0) {
                // the points are as the stage left them
                const Points x = delivered(r, f, words);
                EXPECT_EQ(points_of(r, f, area.u64()), x);
            }

            std::vector<uint64_t> extra;
            for (uint32_t m = 0; m < f.points(); ++m) extra.push_back(uint64_t(1) << (48 + m));
            NotedOutput out(r, extra);
            const uint64_t before = uint64_t(1) << 60;
            uint64_t flags = before;
            // with primes: zero points, which stay zero and whose real check values are 0
            if (primes != 0) {
                for (uint64_t m = 0; m < f.points(); ++m)
                    std::memset(area.u64() + m * f.point_step * r.words_per_point(), 0, 8 * r.words_per_point());
            }
            const Points handed_in = points_of(r, f, area.u64());
            Bytes out_scratch(write_block_scratch_bytes(r.plan));
            inverse(r, f, &flags, out, area.u64(), out_scratch.data(), &tables);
            ASSERT_EQ(out.writes.size(), f.points());
            uint64_t want = before;
            for (uint32_t m = 0; m < f.points(); ++m) {
                EXPECT_EQ(out.writes[m].points, area.u64() + m * f.point_step * r.words_per_point());
                EXPECT_EQ(out.writes[m].block, f.position + m * f.position_step);
                want |= out.writes[m].check;
            }
            EXPECT_EQ(flags, want);
            if (primes != 0) {
                EXPECT_EQ(flags, before | ((uint64_t(1) << f.points()) - 1) << 48);
            }
            // zeros stay zero (modulo p: lazy); with no prime the points go over untransformed
            for (uint32_t j = 0; j < r.tables.prime_count; ++j)
                for (uint32_t m = 0; m < f.points(); ++m)
                    for (uint64_t l = 0; l < r.residues(); ++l) {
                        const uint64_t v = out.writes[m].words[4 * j * r.layout.prime_stride + l];
                        if (primes == 0)
                            ASSERT_EQ(v, handed_in[j][m][l]);
                        else
                            ASSERT_EQ(v % r.tables.prime_records[j].prime, 0u);
                    }
        }
    }
}

// The one base-case rule, over (flag, c, column): flag non-zero picks set
// a, then c = 2 or 3 the 4- or 8-point case, column 0 the plain form; the
// dispatchers return 1 and leave what the named case leaves. c = 1 or 4
// returns 0 and calls nothing.
TEST(Ntt64BaseCaseDispatch, OneRule) {
    const Rig r(3, 1, 5);
    struct Row {
        uint8_t flag;
        uint32_t c;
        uint64_t column;
    };
    std::vector<Row> rows;
    for (uint8_t flag : {uint8_t(1), uint8_t(0), uint8_t(0x80)})
        for (uint32_t c : {1u, 2u, 3u, 4u})
            for (uint64_t column : {0u, 5u}) rows.push_back({flag, c, column});
    for (const Row& row : rows) {
        const bool runs = row.c == 2 || row.c == 3;
        const Leaf f{runs ? row.c : 2, (runs ? row.c : 2) + 3, row.flag == 0, row.column, 1, 4, 2};
        SCOPED_TRACE("flag " + std::to_string(row.flag) + " c " + std::to_string(row.c) + " column " +
                     std::to_string(row.column));
        const std::vector<uint32_t> words = source_words(r, 20, row.c);
        const uint64_t bytes = 8 * r.words_per_point() * 8;
        Bytes got(bytes), want(bytes), scratch(read_block_scratch_bytes(r.plan));
        InputStageStorage storage;
        InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
        std::vector<StageRead> log;
        LoggedInput logged(*real, log);
        const uint32_t ran = ntt64_base_dispatch_fwd(row.flag, r.tables, r.layout, logged, f.position,
                                                     f.position_step, row.c, got.u64(), f.point_step, f.n, row.column,
                                                     scratch.data());
        EXPECT_EQ(ran, runs ? 1u : 0u);
        if (runs) forward(r, f, *real, want.u64(), scratch.data());
        EXPECT_EQ(log.size(), runs ? f.points() : 0u);
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), bytes));

        // the inverse on what the forward left (canary words where nothing ran)
        std::memcpy(want.data(), got.data(), bytes);
        NotedOutput out_got(r), out_want(r);
        uint64_t flags_got = 0, flags_want = 0;
        Bytes out_scratch(write_block_scratch_bytes(r.plan));
        const uint32_t ran_inv = ntt64_base_dispatch_inv(row.flag, r.tables, r.layout, &flags_got, out_got,
                                                         f.position, f.position_step, row.c, got.u64(), f.point_step,
                                                         f.n, row.column, out_scratch.data());
        EXPECT_EQ(ran_inv, runs ? 1u : 0u);
        if (runs) inverse(r, f, &flags_want, out_want, want.u64(), out_scratch.data());
        EXPECT_EQ(out_got.writes.size(), runs ? f.points() : 0u);
        EXPECT_EQ(flags_got, flags_want);
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), bytes));
    }
}

// The set-a and set-b dispatchers alone: the same rule without the flag.
TEST(Ntt64BaseCaseDispatch, PerFlavour) {
    const Rig r(3, 1, 5);
    const std::vector<uint32_t> words = source_words(r, 20, 1);
    for (bool weighted : {false, true})
        for (uint32_t c : {1u, 2u, 3u, 4u}) {
            const bool runs = c == 2 || c == 3;
            const Leaf f{runs ? c : 2, (runs ? c : 2) + 2, weighted, 3, 1, 0, 1};
            const uint64_t bytes = 8 * r.words_per_point() * 8;
            Bytes got(bytes), want(bytes), scratch(read_block_scratch_bytes(r.plan));
            InputStageStorage storage;
            InputStage* real = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, words.data(), words.size());
            const auto fwd = weighted ? ntt64_base_dispatch_fwd_b : ntt64_base_dispatch_fwd_a;
            EXPECT_EQ(fwd(r.tables, r.layout, *real, 0, 1, c, got.u64(), 1, f.n, 3, scratch.data()), runs ? 1u : 0u);
            if (runs) forward(r, f, *real, want.u64(), scratch.data());
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), bytes)) << weighted << " c " << c;
            NotedOutput out(r);
            uint64_t flags = 0;
            Bytes out_scratch(write_block_scratch_bytes(r.plan));
            const auto inv = weighted ? ntt64_base_dispatch_inv_b : ntt64_base_dispatch_inv_a;
            EXPECT_EQ(inv(r.tables, r.layout, &flags, out, 0, 1, c, got.u64(), 1, f.n, 3, out_scratch.data()),
                      runs ? 1u : 0u);
            EXPECT_EQ(out.writes.size(), runs ? f.points() : 0u);
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Ntt64BaseCases,
                         ::testing::Values(Shape{3, 1, 5}, Shape{4, 3, 4}, Shape{11, 1, 5}),
                         shape_name);

}  // namespace
}  // namespace kvp
