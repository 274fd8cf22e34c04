// The input side of the 64-bit NTT's stages against 128-bit arithmetic: lane
// splits, the reduction kernels of all nine modes over the primes of every
// prime table, and whole rows through the framework's generic input stage.
#include "transforms/ntt64/ntt64_input_kernels.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/sizes.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

constexpr uint64_t fill_pattern = 0x5a5a5a5a5a5a5a5aull;

class Aligned {
public:
    explicit Aligned(uint64_t bytes) : bytes_(bytes), data_(aligned_malloc(bytes + 64, 64)) { fill(0); }
    ~Aligned() { aligned_free(data_); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    void fill(unsigned char byte) { std::memset(data_, byte, bytes_ + 64); }
    uint64_t* u64() const { return static_cast<uint64_t*>(data_); }
    uint32_t* u32() const { return static_cast<uint32_t*>(data_); }
    void* data() const { return data_; }

private:
    uint64_t bytes_;
    void* data_;
};

// The tables of one (p, b) with their prime records, and the layout of rows
// of K = 16 b points (V = 4 b, so a block of base 1 runs the inner loop once).
struct InputSetup {
    int32_t p;
    Ntt64Tables tables{};
    Aligned block;
    Ntt64Layout layout{};

    InputSetup(int32_t primes, int32_t base)
        : p(primes), block(Ntt64TableSpec::bytes(*ntt64_find_spec(primes, base), Ntt64TableLevels{0, 1})) {
        ntt64_tables_setup(tables, *ntt64_find_spec(primes, base), Ntt64TableLevels{0, 1});
        Ntt64Tables::build(tables, block.data());
        const Ntt64LayoutTables shape{uint32_t(primes), uint32_t(base), 6, 5, ceil_log2(uint64_t(primes)), false};
        layout.shape(shape, 4, 2, 5);
    }
    uint64_t K() const { return layout.kernel_length; }
    uint64_t S() const { return layout.block_stride; }
    uint64_t words() const { return uint64_t(p - 1) * K(); }
    uint64_t prime(int32_t j) const { return tables.prime_records[j].prime; }
};

// The point's value, lanes least significant first, modulo q.
uint64_t residue_of(const uint64_t* lanes, uint32_t n, uint64_t q) {
    unsigned __int128 acc = 0;
    for (uint32_t k = n; k-- > 0;) acc = ((acc << 64) | lanes[k]) % q;
    return uint64_t(acc);
}

// The point of K's lane arrays at i.
std::vector<uint64_t> point_lanes(const uint64_t* lanes, uint32_t n, uint64_t K, uint64_t i) {
    std::vector<uint64_t> v(n);
    for (uint32_t k = 0; k < n; ++k) v[k] = lanes[k * K + i];
    return v;
}

// Every prime's block of the work row holds the residues of the lane arrays'
// points; with `spare` the vector after each block holds the fill pattern.
void expect_row_residues(const InputSetup& s, const uint64_t* row, const uint64_t* lanes, bool spare) {
    const uint32_t n = ntt64_input_lanes(s.p);
    for (int32_t j = 0; j < s.p; ++j) {
        const uint64_t* block = row + 4 * s.S() * uint64_t(j);
        for (uint64_t i = 0; i < s.K(); ++i) {
            const std::vector<uint64_t> point = point_lanes(lanes, n, s.K(), i);
            ASSERT_EQ(block[i], residue_of(point.data(), n, s.prime(j))) << "prime " << j << " point " << i;
        }
        if (!spare) continue;
        for (uint64_t e = s.K(); e < 4 * s.S(); ++e) ASSERT_EQ(block[e], fill_pattern) << "prime " << j;
    }
}

// Lane values that sit at the edges of the kernels' steps for some prime of
// the mode: 0, 1, 2^63 - 1, 2^63, 2^64 - 1 and P - 1 .. P + 1, 2P - 1 .. 2P + 1
// of every prime.
std::vector<uint64_t> edge_values(const InputSetup& s) {
    std::vector<uint64_t> v{0, 1, (uint64_t(1) << 63) - 1, uint64_t(1) << 63, ~uint64_t(0)};
    for (int32_t j = 0; j < s.p; ++j)
        for (uint64_t base : {s.prime(j), 2 * s.prime(j)})
            for (uint64_t d : {base - 1, base, base + 1}) v.push_back(d);
    return v;
}

// Blocks of lane arrays in which every edge value stands in every lane, once
// beside random lanes and once with all lanes equal; the rest is random.
std::vector<std::vector<uint64_t>> edge_blocks(const InputSetup& s, std::mt19937_64& rng) {
    const uint32_t n = ntt64_input_lanes(s.p);
    const std::vector<uint64_t> edges = edge_values(s);
    std::vector<std::vector<uint64_t>> points;
    for (uint64_t e : edges) {
        for (uint32_t a = 0; a < n; ++a) {
            std::vector<uint64_t> point(n);
            for (uint64_t& x : point) x = rng();
            point[a] = e;
            points.push_back(point);
        }
        points.push_back(std::vector<uint64_t>(n, e));
    }
    std::vector<std::vector<uint64_t>> blocks;
    const uint64_t K = s.K();
    for (uint64_t first = 0; first < points.size(); first += K) {
        std::vector<uint64_t> lanes(n * K);
        for (uint64_t i = 0; i < K; ++i)
            for (uint32_t a = 0; a < n; ++a)
                lanes[a * K + i] = first + i < points.size() ? points[first + i][a] : rng();
        blocks.push_back(lanes);
    }
    return blocks;
}

struct ModeBase {
    int32_t p;
    int32_t base;
};

std::vector<ModeBase> every_prime_table() {
    std::vector<ModeBase> v;
    for (int32_t p = 3; p <= 11; ++p)
        for (int32_t b : {1, 3, 5, 7}) v.push_back({p, b});
    return v;
}

// The kernel of every mode over the primes of every prime table (p, b):
// exact residues of the edge values in every lane (the top lane's upper half
// included, which a stage of an even mode leaves zero), the spare vectors
// kept, nothing written past the last block, the end of the last block
// returned.
TEST(Ntt64ReduceKernels, EveryLaneValueGivesItsExactResidueInEveryMode) {
    std::mt19937_64 rng(66);
    for (const ModeBase& c : every_prime_table()) {
        SCOPED_TRACE(testing::Message() << "p " << c.p << " b " << c.base);
        const InputSetup s(c.p, c.base);
        const Ntt64InputKernels& kernels = *ntt64_input_kernels(c.p);
        ASSERT_EQ(kernels.mode, c.p);
        const uint64_t row_words = 4 * s.S() * uint64_t(c.p);
        for (const std::vector<uint64_t>& lanes : edge_blocks(s, rng)) {
            Aligned source(lanes.size() * 8), row(row_words * 8);
            std::memcpy(source.u64(), lanes.data(), lanes.size() * 8);
            row.fill(0x5a);
            const uint64_t* end = kernels.reduce(s.tables, s.layout, row.u64(), source.u64());
            EXPECT_EQ(end, row.u64() + 4 * s.S() * uint64_t(c.p - 1) + s.K());
            expect_row_residues(s, row.u64(), lanes.data(), true);
            for (uint64_t e = row_words; e < row_words + 8; ++e) ASSERT_EQ(row.u64()[e], fill_pattern);
            ASSERT_EQ(std::memcmp(source.u64(), lanes.data(), lanes.size() * 8), 0) << "the lanes are only read";
        }
    }
}

TEST(Ntt64ReduceKernels, TheNamedKernelsAreTheModesOwn) {
    const Ntt64ReduceKernel named[] = {ntt64_reduce_in_m3, ntt64_reduce_in_m4, ntt64_reduce_in_m5,
                                       ntt64_reduce_in_m6, ntt64_reduce_in_m7, ntt64_reduce_in_m8,
                                       ntt64_reduce_in_m9, ntt64_reduce_in_m10, ntt64_reduce_in_m11};
    for (int32_t p = 3; p <= 11; ++p) EXPECT_EQ(ntt64_input_kernels(p)->reduce, named[p - 3]) << p;
    EXPECT_EQ(ntt64_input_kernels(2), nullptr);
    EXPECT_EQ(ntt64_input_kernels(12), nullptr);
}

// The generic input stage over one layout on the mode's pair, with no output
// side.
struct StageRig {
    const InputSetup& s;
    StageKernels kernels;
    StagePlan plan;
    InputStageStorage storage;
    InputStage* stage;

    StageRig(const InputSetup& setup, const uint32_t* words, uint64_t length)
        : s(setup),
          kernels{setup.p, ntt64_input_kernels(setup.p)->stage_block, ntt64_input_kernels(setup.p)->convert_block,
                  nullptr, nullptr, nullptr, nullptr},
          plan(ntt64_stage_plan(setup.layout, &kernels)),
          stage(make_input_stage(ntt64_module, storage, &setup.tables, &plan, words, length)) {}
};

// The lanes a row's words split into: word pairs, the last word alone when
// p is even.
std::vector<uint64_t> lanes_of_words(int32_t p, uint64_t K, const uint32_t* words) {
    const uint32_t n = ntt64_input_lanes(p);
    std::vector<uint64_t> lanes(n * K);
    for (uint64_t i = 0; i < K; ++i) {
        const uint32_t* w = words + uint64_t(p - 1) * i;
        for (uint32_t a = 0; a < n; ++a) {
            const uint64_t hi = 2 * a + 1 < uint32_t(p - 1) ? w[2 * a + 1] : 0;
            lanes[a * K + i] = w[2 * a] | hi << 32;
        }
    }
    return lanes;
}

std::vector<uint32_t> random_u32(uint64_t count, std::mt19937_64& rng) {
    std::vector<uint32_t> v(count);
    for (uint32_t& x : v) x = uint32_t(rng());
    return v;
}

// stage_block splits exactly the row's words, at any 4-byte alignment: the
// row's last word is the last of a readable page, and a copy one word off
// the 8-byte grid splits alike.
TEST(Ntt64InputStage, StageBlockSplitsTheWordsIntoLanesReadingNoFurther) {
    std::mt19937_64 rng(3);
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    for (int32_t p = 3; p <= 11; ++p) {
        for (int32_t b : {1, 7}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " b " << b);
            const InputSetup s(p, b);
            const uint64_t W = s.words();
            const std::vector<uint32_t> words = random_u32(W, rng);
            const std::vector<uint64_t> want = lanes_of_words(p, s.K(), words.data());
            const uint64_t pages = (W * 4 + page - 1) / page + 1;
            auto* area = static_cast<unsigned char*>(
                mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ASSERT_NE(area, MAP_FAILED);
            ASSERT_EQ(mprotect(area + pages * page, page, PROT_NONE), 0);
            for (uint64_t shift : {0, 1}) {
                auto* at = reinterpret_cast<uint32_t*>(area + pages * page) - W - shift;
                std::memcpy(at, words.data(), W * 4);
                StageRig rig(s, at, W);
                Aligned staged(ntt64_lane_array_bytes(p, s.K()));
                staged.fill(0x5a);
                rig.kernels.stage_block(*rig.stage, staged.u32(), at);
                ASSERT_EQ(std::memcmp(staged.u64(), want.data(), want.size() * 8), 0) << "shift " << shift;
                EXPECT_EQ(staged.u64()[want.size()], fill_pattern) << "writes exactly n K lanes";
            }
            munmap(area, (pages + 1) * page);
        }
    }
}

// Mode 4's words x, y, z split into x + 2^32 y and z; mode 3's lanes are the
// words read as u64.
TEST(Ntt64InputStage, StageBlockOfThreeAndFourPrimes) {
    const InputSetup four(4, 1);
    std::vector<uint32_t> words(four.words());
    for (uint64_t j = 0; j < words.size(); ++j) words[j] = uint32_t(0x10000001u * (j + 1));
    StageRig rig(four, words.data(), words.size());
    Aligned staged(ntt64_lane_array_bytes(4, four.K()));
    rig.kernels.stage_block(*rig.stage, staged.u32(), words.data());
    EXPECT_EQ(staged.u64()[5], words[15] | uint64_t(words[16]) << 32);
    EXPECT_EQ(staged.u64()[four.K() + 5], words[17]);

    const InputSetup three(3, 1);
    StageRig rig3(three, words.data(), words.size());
    rig3.kernels.stage_block(*rig3.stage, staged.u32(), words.data());
    EXPECT_EQ(std::memcmp(staged.u64(), words.data(), three.words() * 4), 0);
}

// Rows through read_block: whole rows, the row holding the operand's last
// word (zero words above it) and rows wholly past the operand, which come
// back all zero over the whole work row, spare vectors included. Every work
// row starts pattern-filled, as a reused row is.
TEST(Ntt64InputStage, ReadBlockGivesTheResiduesOfTheZeroPaddedOperand) {
    std::mt19937_64 rng(9);
    for (int32_t p = 3; p <= 11; ++p) {
        for (int32_t b : {1, 5}) {
            SCOPED_TRACE(testing::Message() << "p " << p << " b " << b);
            const InputSetup s(p, b);
            const uint64_t W = s.words();
            const uint64_t length = 2 * W + W / 3 + 1;  // rows 0, 1 whole, row 2 partial, rows 3.. past
            const std::vector<uint32_t> operand = random_u32(length, rng);
            StageRig rig(s, operand.data(), length);
            EXPECT_EQ(rig.plan.point_bytes, s.layout.row_bytes);
            Aligned row(s.layout.row_bytes), scratch(ntt64_lane_array_bytes(p, s.K()));
            for (uint64_t j = 0; j < 5; ++j) {
                SCOPED_TRACE(testing::Message() << "row " << j);
                row.fill(0x5a);
                scratch.fill(0x5a);
                const int32_t past = rig.stage->read_block(row.data(), j, scratch.data(), j + 1);
                EXPECT_EQ(past, j >= 3 ? 1 : 0);
                std::vector<uint32_t> padded(W, 0);
                for (uint64_t w = 0; w < W && j * W + w < length; ++w) padded[w] = operand[j * W + w];
                const std::vector<uint64_t> lanes = lanes_of_words(p, s.K(), padded.data());
                if (past) {
                    for (uint64_t e = 0; e < s.layout.row_bytes / 8; ++e) ASSERT_EQ(row.u64()[e], 0u) << e;
                } else {
                    expect_row_residues(s, row.u64(), lanes.data(), false);
                }
                EXPECT_EQ(row.u64()[s.layout.row_bytes / 8], fill_pattern) << "nothing past the work row";
            }
        }
    }
}

TEST(Ntt64InputStage, AnEmptyOperandClearsEveryRow) {
    const InputSetup s(6, 3);
    StageRig rig(s, nullptr, 0);
    Aligned row(s.layout.row_bytes), scratch(ntt64_lane_array_bytes(6, s.K()));
    for (uint64_t j : {uint64_t(0), uint64_t(1), uint64_t(1) << 40}) {
        row.fill(0x5a);
        EXPECT_EQ(rig.stage->read_block(row.data(), j, scratch.data(), no_next_block), 1);
        for (uint64_t e = 0; e < s.layout.row_bytes / 8; ++e) ASSERT_EQ(row.u64()[e], 0u) << e;
    }
}

// The plan a layout gives the generic stages: a row of operand bits per
// block, the work row as its point area.
TEST(Ntt64InputStage, TheStagePlanCoversTheWorkRow) {
    for (int32_t p : {3, 8, 11}) {
        const InputSetup s(p, 7);
        const StageKernels kernels{p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        const StagePlan plan = ntt64_stage_plan(s.layout, &kernels);
        EXPECT_EQ(plan.layout, &s.layout);
        EXPECT_EQ(plan.kernels, &kernels);
        EXPECT_EQ(plan.block_bits, 32 * s.words());
        EXPECT_EQ(plan.point_bytes, 32 * uint64_t(p) * (s.K() / 4 + 1));
        EXPECT_EQ(plan.row_bytes, 8 * uint64_t(p) * s.K());
    }
}

}  // namespace
}  // namespace kvp
