// The Vector Transform's stage objects against GMP: input stages give every
// point of a block modulo every prime, output stages turn the residues of
// exact coefficients (times the transform length, as the inverse transform
// leaves them) into the words of their sum, clipped to the window, with the
// carries between blocks and groups; and the edges of both.
#include <gtest/gtest.h>

#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp {
namespace {

using test::Mpz;

struct Aligned {
    explicit Aligned(uint64_t bytes) : data(aligned_malloc(bytes, 64)), bytes(bytes) {}
    ~Aligned() { aligned_free(data); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    double* doubles() const { return static_cast<double*>(data); }
    void fill(unsigned char byte) const { std::memset(data, byte, bytes); }
    void* data;
    uint64_t bytes;
};

// Tables with prime records and a layout of kernel length L.
struct StageSetup {
    StageSetup(int32_t primes, int32_t base, uint64_t length) : n(primes), base(base), length(length) {
        vst_tables_setup(tables, *vst_find_spec(primes, base), VstLevelPair{13, 9});
        VstTables::allocate(tables);
        layout.kernel_length = length;
        layout.kernel_vectors = length / 4;
        layout.block_stride = length / 4 + 1;
        layout.row_stride = uint64_t(primes) * layout.block_stride;
        layout.carry_span = 24 * uint64_t(primes - 1) * length;
    }
    ~StageSetup() { aligned_free(tables.prime_records); }
    StageSetup(const StageSetup&) = delete;
    StageSetup& operator=(const StageSetup&) = delete;

    uint64_t prime(int i) const { return uint64_t(tables.spec->prime_values[i]); }
    uint64_t point_bits() const { return 24 * uint64_t(n - 1); }
    uint64_t words() const { return 3 * uint64_t(n - 1) * length / 4; }
    uint64_t row_bytes() const { return vst_stage_row_bytes(tables, layout); }
    double& at(double* row, int prime, uint64_t point) const {
        return row[uint64_t(prime) * layout.block_stride * 4 + point];
    }

    const int32_t n, base;
    const uint64_t length;
    VstTables tables{};
    VstLayout layout;
};

struct ModeCase {
    int32_t primes, base;
    uint64_t length;
};

// Modes 4 and 11 at the shortest and longest kernels, and modes between.
const ModeCase kModes[] = {{4, 1, 32}, {4, 7, 224}, {11, 1, 32}, {11, 7, 224}, {6, 3, 48}, {9, 5, 160}};

std::string name(const ModeCase& c) {
    return "n=" + std::to_string(c.primes) + " L=" + std::to_string(c.length);
}

struct Random {
    explicit Random(unsigned long seed) {
        gmp_randinit_default(state);
        gmp_randseed_ui(state, seed);
    }
    ~Random() { gmp_randclear(state); }
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;
    gmp_randstate_t state;
};

std::vector<uint32_t> random_words(Random& random, uint64_t count) {
    std::vector<uint32_t> words(count);
    for (uint32_t& w : words) w = uint32_t(gmp_urandomb_ui(random.state, 32));
    return words;
}

// The row holds point t of the W words at `words` (zeros past `available`)
// modulo every prime.
void expect_residues(const StageSetup& s, double* row, const uint32_t* words, uint64_t available) {
    std::vector<uint32_t> block(s.words(), 0);
    std::memcpy(block.data(), words, available * 4);
    Mpz all, point;
    mpz_import(all, block.size(), -1, 4, 0, 0, block.data());
    for (uint64_t t = 0; t < s.length; ++t) {
        mpz_fdiv_q_2exp(point, all, t * s.point_bits());
        mpz_fdiv_r_2exp(point, point, s.point_bits());
        for (int i = 0; i < s.n; ++i) {
            const double r = s.at(row, i, t);
            ASSERT_EQ(double(int64_t(r)), r);
            const int64_t p = int64_t(s.prime(i));
            ASSERT_EQ(uint64_t((int64_t(r) % p + p) % p), mpz_fdiv_ui(point, uint64_t(p))) << "t=" << t << " i=" << i;
        }
    }
}

// ---- input stages ----

// Two and a half blocks: whole blocks read in place, the half block from a
// zero-padded copy, the blocks after it as zeros (1, the row cleared, the
// spare vectors too).
TEST(VstInputStage, BlocksOfTheOperandModuloEveryPrimeThenZeros) {
    Random random(41);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        const uint64_t w = s.words();
        const std::vector<uint32_t> operand = random_words(random, 2 * w + w / 2 + 1);
        Aligned row(s.row_bytes()), scratch(s.row_bytes());
        VstInputStage stage(s.tables, s.layout, operand.data(), operand.size());
        InputStage& generic = stage;
        EXPECT_EQ(generic.words_per_block, w);
        for (uint64_t block = 0; block < 5; ++block) {
            row.fill(0xA5);
            const uint64_t next = block + 1 < 5 ? block + 1 : no_next_block;
            const int32_t past = generic.read_block(row.data, block, scratch.data, next);
            if (block > 2) {
                EXPECT_EQ(past, 1) << block;
                for (uint64_t j = 0; j < row.bytes / 8; ++j) ASSERT_EQ(row.doubles()[j], 0.0) << block;
                continue;
            }
            EXPECT_EQ(past, 0) << block;
            expect_residues(s, row.doubles(), operand.data() + block * w, std::min(w, operand.size() - block * w));
        }
    }
}

// An operand shorter than one block: block 0 from the padded copy, the
// next blocks zero.
TEST(VstInputStage, OperandShorterThanABlock) {
    Random random(43);
    for (const ModeCase& c : {kModes[0], kModes[3]}) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        for (const uint64_t length : {uint64_t(1), s.words() / 2, s.words() - 1}) {
            const std::vector<uint32_t> operand = random_words(random, length);
            Aligned row(s.row_bytes()), scratch(s.row_bytes());
            VstInputStage stage(s.tables, s.layout, operand.data(), length);
            EXPECT_EQ(stage.read_block(row.data, 0, scratch.data, 1), 0);
            expect_residues(s, row.doubles(), operand.data(), length);
            row.fill(0x5A);
            EXPECT_EQ(stage.read_block(row.data, 1, scratch.data, no_next_block), 1);
            for (uint64_t j = 0; j < row.bytes / 8; ++j) ASSERT_EQ(row.doubles()[j], 0.0);
        }
    }
}

// An operand ending on a block boundary, its last word the last of a
// readable page: the last block is read in place and reads nothing past the
// operand, and the block before prefetches it.
TEST(VstInputStage, OperandEndingOnABlockBoundaryIsReadInPlace) {
    Random random(47);
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        const uint64_t w = s.words(), bytes = 3 * w * 4;
        const uint64_t pages = (bytes + page - 1) / page;
        auto* area = static_cast<unsigned char*>(
            mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(area, MAP_FAILED);
        ASSERT_EQ(mprotect(area + pages * page, page, PROT_NONE), 0);
        auto* operand = reinterpret_cast<uint32_t*>(area + pages * page - bytes);
        const std::vector<uint32_t> words = random_words(random, 3 * w);
        std::memcpy(operand, words.data(), bytes);

        Aligned row(s.row_bytes()), scratch(s.row_bytes());
        VstInputStage stage(s.tables, s.layout, operand, 3 * w);
        EXPECT_EQ(stage.next_words(2), operand + 2 * w);
        EXPECT_EQ(stage.read_block(row.data, 1, scratch.data, 2), 0);
        expect_residues(s, row.doubles(), operand + w, w);
        EXPECT_EQ(stage.read_block(row.data, 2, scratch.data, no_next_block), 0);
        expect_residues(s, row.doubles(), operand + 2 * w, w);
        munmap(area, (pages + 1) * page);
    }
}

// The plain residue kernel serves no next block and a next block that runs
// past the operand; the prefetching one gives the same bits.
TEST(VstInputStage, NextBlockChoosesThePrefetchingKernelOnlyWhollyInside) {
    StageSetup s(5, 3, 64);
    const uint64_t w = s.words();
    std::vector<uint32_t> operand(2 * w + 3);
    for (uint64_t j = 0; j < operand.size(); ++j) operand[j] = uint32_t(j * 0x9E3779B9u);
    VstInputStage stage(s.tables, s.layout, operand.data(), operand.size());
    EXPECT_EQ(stage.next_words(no_next_block), nullptr);
    EXPECT_EQ(stage.next_words(0), operand.data());
    EXPECT_EQ(stage.next_words(1), operand.data() + w);
    EXPECT_EQ(stage.next_words(2), nullptr);  // 3 of its words exist
    EXPECT_EQ(stage.next_words(7), nullptr);
    VstInputStage empty(s.tables, s.layout, nullptr, 0);
    EXPECT_EQ(empty.next_words(0), nullptr);

    Aligned plain(s.row_bytes()), prefetched(s.row_bytes()), scratch(s.row_bytes());
    plain.fill(0);
    prefetched.fill(0);
    stage.read_block(plain.data, 0, scratch.data, no_next_block);
    stage.read_block(prefetched.data, 0, scratch.data, 1);
    EXPECT_EQ(std::memcmp(plain.data, prefetched.data, plain.bytes), 0);
}

// The buffer stage reads block i at word i * W with no range, the same
// residues; the generic slots are unpack and to_residues.
TEST(VstBufferInputStage, ReadsWholeBlocksOfTheBuffer) {
    Random random(53);
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        const uint64_t w = s.words();
        const std::vector<uint32_t> buffer = random_words(random, 3 * w);
        InputStageStorage storage;
        InputStage* stage = make_buffer_input_stage_vst(storage, s.tables, s.layout, buffer.data());
        Aligned row(s.row_bytes()), scratch(s.row_bytes()), fields(s.row_bytes()), copy(s.row_bytes());
        for (uint64_t block : {2, 0}) {
            EXPECT_EQ(stage->read_block(row.data, block, scratch.data, block == 2 ? no_next_block : 1), 0);
            expect_residues(s, row.doubles(), buffer.data() + block * w, w);
        }
        copy.fill(0);
        row.fill(0);
        stage->read_block(row.data, 1, scratch.data, no_next_block);
        stage->copy_block(static_cast<uint32_t*>(fields.data), buffer.data() + w);
        stage->convert_block(copy.data, static_cast<const uint32_t*>(fields.data), nullptr);
        EXPECT_EQ(std::memcmp(row.data, copy.data, row.bytes), 0);
    }
}

// ---- output stages ----

// The blocks of 2^memory_k coefficient blocks as the inverse transform
// leaves them, and their sum.
struct OutputPass {
    OutputPass(const StageSetup& s, uint32_t memory_k, Random& random) : s(s), blocks(uint64_t(1) << memory_k) {
        constexpr uint32_t exponent = 5;
        scale_index = exponent;
        const uint64_t transform_length = uint64_t(s.base) << exponent;
        // Coefficients within 0.45 of the modulus either way.
        Mpz modulus, half, span, c, term;
        mpz_set_ui(modulus, 1);
        for (int i = 0; i < s.n; ++i) mpz_mul_ui(modulus, modulus, s.prime(i));
        mpz_mul_ui(half, modulus, 45);
        mpz_fdiv_q_ui(half, half, 100);
        mpz_mul_2exp(span, half, 1);
        rows.assign(blocks * s.row_bytes() / 8, 0.0);
        for (uint64_t b = 0; b < blocks; ++b)
            for (uint64_t t = 0; t < s.length; ++t) {
                mpz_urandomm(c, random.state, span);
                mpz_sub(c, c, half);
                if (b == 1 && t == 3) mpz_set(c, half);
                mpz_mul_2exp(term, c, (b * s.length + t) * s.point_bits());
                mpz_add(sum, sum, term);
                for (int i = 0; i < s.n; ++i) {
                    const uint64_t p = s.prime(i);
                    int64_t r = int64_t((unsigned __int128)(mpz_fdiv_ui(c, p)) * transform_length % p);
                    if (uint64_t(r) > p / 2) r -= int64_t(p);
                    s.at(row(b), i, t) = double(r);
                }
            }
    }
    double* row(uint64_t b) { return rows.data() + b * s.row_bytes() / 8; }
    uint64_t words() const { return blocks * s.words(); }
    // Words [first, end) of the sum, taken modulo 2^(32 * words()).
    std::vector<uint32_t> expected(uint64_t first, uint64_t end) const {
        Mpz v;
        mpz_fdiv_r_2exp(v, sum, 32 * words());
        mpz_fdiv_q_2exp(v, v, 32 * first);
        mpz_fdiv_r_2exp(v, v, 32 * (end - first));
        return test::words_from_mpz<uint32_t>(v, end - first);
    }

    const StageSetup& s;
    const uint64_t blocks;
    uint32_t scale_index;
    std::vector<double> rows;  // copied into an aligned row per write
    Mpz sum;
};

// One block's row copied into aligned storage, written through the stage.
uint64_t write(OutputStage& stage, OutputPass& pass, uint64_t block, Aligned& row, Aligned& scratch) {
    std::memcpy(row.data, pass.row(block), row.bytes);
    return stage.write_block(row.data, block, scratch.data);
}

struct WindowCase {
    uint32_t memory_k, carry_k;
    int64_t first, end;  // block words W times first / 4 plus a few; negative: from the end
    bool streaming;
};

// The window's words after the linear finish, for full windows, windows
// inside one block, windows that start after the first blocks (their carries
// still arrive), with one carry group and with several, streaming or not.
TEST(VstOutputStage, WindowsHoldTheWordsOfTheCoefficientsSum) {
    Random random(59);
    SequentialParallelizer sequential;
    for (const ModeCase& c : kModes) {
        StageSetup s(c.primes, c.base, c.length);
        const uint64_t w = s.words();
        struct Range {
            uint64_t first, end;
        };
        const uint32_t memory_k = 3;
        const uint64_t all = w << memory_k;
        // The finish adds a group's carry at the next group's first word, so
        // with several groups the window starts in the first group or on a
        // group's first word; with one group the carries run block to block.
        const Range ranges[] = {{0, all},           {w + 3, 2 * w - 5}, {w + 7, all},
                                {2 * w, all - w},   {w / 2, 3 * w},     {2 * w + 7, all}};
        for (const uint32_t carry_k : {0u, 2u})
            for (const Range& range : ranges)
                for (const bool streaming : {false, true}) {
                    if (carry_k != 0 && range.first > 2 * w) continue;
                    SCOPED_TRACE(name(c) + " carry_k " + std::to_string(carry_k) + " window " +
                                 std::to_string(range.first) + ".." + std::to_string(range.end) +
                                 (streaming ? " streaming" : ""));
                    OutputPass pass(s, memory_k, random);
                    // Guard words on both sides; the window itself 32-byte aligned.
                    const uint64_t count = range.end - range.first;
                    Aligned out((count + 16) * 4);
                    out.fill(0x77);
                    auto* words = static_cast<uint32_t*>(out.data) + 8;
                    std::vector<int64_t> entries(6 << carry_k);
                    OutputStageStorage storage;
                    VstOutputStage* stage =
                        make_output_stage_vst(storage, s.tables, s.layout, pass.scale_index, memory_k, entries.data(),
                                              carry_k, OutputWindow{words, range.first, range.end}, streaming);
                    Aligned row(s.row_bytes()), scratch(s.row_bytes());
                    for (uint64_t b = 0; b < pass.blocks; ++b) write(*stage, pass, b, row, scratch);
                    _mm_sfence();
                    stage->finish_linear(sequential, 1);
                    for (uint64_t j = 0; j < 8; ++j) {
                        ASSERT_EQ(words[-1 - int64_t(j)], 0x77777777u);
                        ASSERT_EQ(words[count + j], 0x77777777u);
                    }
                    EXPECT_EQ(std::vector<uint32_t>(words, words + count), pass.expected(range.first, range.end));
                }
    }
}

// write_block scales in place and returns what the reconstruction of the
// scaled residues returns; whole and clipped blocks alike.
TEST(VstOutputStage, WriteBlockReturnsTheBlocksCheckValue) {
    Random random(61);
    bool wide = false;
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        OutputPass pass(s, 1, random);
        std::vector<uint32_t> out(pass.words() - 5);
        OutputStageStorage storage;
        VstOutputStage* stage = make_output_stage_vst(storage, s.tables, s.layout, pass.scale_index, 1, nullptr, 0,
                                                      OutputWindow{out.data(), 5, pass.words()}, false);
        Aligned row(s.row_bytes()), scratch(s.row_bytes()), scaled(s.row_bytes()), columns(s.row_bytes());
        for (uint64_t b = 0; b < 2; ++b) {
            std::memcpy(scaled.data, pass.row(b), scaled.bytes);
            stage->scale(scaled.doubles());
            const uint64_t want =
                vst_reconstruct(s.tables, s.layout, scaled.doubles(), static_cast<int64_t*>(columns.data));
            wide = wide || want > UINT32_MAX;
            EXPECT_EQ(write(*stage, pass, b, row, scratch), want) << b;
        }
    }
    EXPECT_TRUE(wide);  // a check value beyond 32 bits came through
}

// A block at or past the window's end is skipped whole: 0, its row not
// scaled, its carry entry and the window untouched.
TEST(VstOutputStage, BlocksAtOrPastTheEndDoNothing) {
    Random random(67);
    StageSetup s(11, 7, 224);
    OutputPass pass(s, 2, random);
    const uint64_t w = s.words();
    std::vector<uint32_t> out(2 * w - w / 2, 0x99);
    std::vector<int64_t> entries(2 * 6);
    OutputStageStorage storage;
    VstOutputStage* stage = make_output_stage_vst(storage, s.tables, s.layout, pass.scale_index, 2, entries.data(), 1,
                                                  OutputWindow{out.data(), w / 2, 2 * w}, false);
    Aligned row(s.row_bytes()), scratch(s.row_bytes());
    for (const uint64_t block : {2u, 3u}) {
        std::memcpy(row.data, pass.row(block), row.bytes);
        EXPECT_EQ(stage->write_block(row.data, block, scratch.data), 0u);
        EXPECT_EQ(std::memcmp(row.data, pass.row(block), row.bytes), 0);
    }
    for (const int64_t e : entries) EXPECT_EQ(e, 0);
    for (const uint32_t word : out) EXPECT_EQ(word, 0x99u);
    // Block 1 ends at the window's end and is written.
    EXPECT_NE(write(*stage, pass, 1, row, scratch), 0u);
    EXPECT_NE(std::vector<int64_t>(entries.begin(), entries.begin() + 6), std::vector<int64_t>(6, 0));
}

// The factory clears exactly the 2^carry_k entries: 24 bytes each for 4
// primes, 48 for 11; without carry memory each block keeps its carry.
TEST(VstOutputStage, FactoryClearsTheModesCarryEntries) {
    for (const ModeCase& c : {kModes[0], kModes[3]}) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        const uint64_t entry_bytes = c.primes == 4 ? 24 : 48;
        std::vector<unsigned char> entries(8 * entry_bytes, 0xEE);
        std::vector<uint32_t> out(4);
        OutputStageStorage storage;
        VstOutputStage* stage = make_output_stage_vst(storage, s.tables, s.layout, 9, 4, entries.data(), 2,
                                                      OutputWindow{out.data(), 3, 7}, true);
        for (uint64_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i], i < 4 * entry_bytes ? 0 : 0xEE) << i;
        EXPECT_EQ(stage->carries().format().bytes(), entry_bytes);
        EXPECT_EQ(stage->scale_index, 9u);
        EXPECT_EQ(stage->streaming_stores, 1);
        EXPECT_EQ(stage->words_per_block, s.words());
        EXPECT_EQ(stage->plan->block_bits, s.layout.carry_span);
    }
}

// The far-memory stage writes every block whole at i * W with streaming
// stores; after the batch its carries settle as the output stage's do.
TEST(VstSwapCarryStage, WritesEveryBlockIntoTheBuffer) {
    Random random(71);
    SequentialParallelizer sequential;
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE(name(c));
        StageSetup s(c.primes, c.base, c.length);
        OutputPass pass(s, 3, random);
        std::vector<int64_t> entries(6 << 3);
        OutputStageStorage storage;
        // carry_k = 1 + min(3 - 1, 1) = 2
        VstSwapCarryStage* stage =
            make_swap_carry_stage_vst(storage, s.tables, s.layout, pass.scale_index, 1, 3, 1, entries.data());
        EXPECT_EQ(stage->carries().carry_k(), 2u);
        Aligned out(pass.words() * 4);
        auto* words = static_cast<uint32_t*>(out.data);
        CarryBufferB& carries = stage->set_destination(words);
        Aligned row(s.row_bytes()), scratch(s.row_bytes());
        for (uint64_t b = 0; b < pass.blocks; ++b) write(*stage, pass, b, row, scratch);
        _mm_sfence();
        carries.finish_linear(s.words(), OutputWindow{words, 0, pass.words()});
        EXPECT_EQ(std::vector<uint32_t>(words, words + pass.words()), pass.expected(0, pass.words()));
    }
}

// ---- stops ----

TEST(VstStageFactories, PrimeCountsOutside4To11AreInvalidModes) {
    StageSetup s(4, 1, 32);
    for (const int32_t primes : {3, 12, 0}) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE("primes " + std::to_string(primes) + " kind " + std::to_string(kind));
            const test::ChildResult r = test::run_in_child([&] {
                VstTables bad = s.tables;
                bad.primes = primes;
                InputStageStorage in;
                OutputStageStorage out;
                // memory_k < carry_k as well: the mode is checked first.
                if (kind == 0) make_input_stage_vst(in, bad, s.layout, nullptr, 0);
                if (kind == 1) make_buffer_input_stage_vst(in, bad, s.layout, nullptr);
                if (kind == 2) make_output_stage_vst(out, bad, s.layout, 0, 1, nullptr, 2, OutputWindow{}, false);
                if (kind == 3) make_swap_carry_stage_vst(out, bad, s.layout, 0, 2, 1, 0, nullptr);
            });
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
        }
    }
}

TEST(VstStageFactories, MemoryKBelowCarryKStops) {
    StageSetup s(11, 7, 224);
    for (int kind = 0; kind < 2; ++kind) {
        const test::ChildResult r = test::run_in_child([&] {
            std::vector<int64_t> entries(6 << 4);
            OutputStageStorage storage;
            if (kind == 0)
                make_output_stage_vst(storage, s.tables, s.layout, 0, 3, entries.data(), 4, OutputWindow{}, false);
            else  // memory_k below the base levels
                make_swap_carry_stage_vst(storage, s.tables, s.layout, 0, 4, 3, 0, entries.data());
        });
        EXPECT_EQ(r.exit_code, 1) << kind;
        EXPECT_NE(r.output.find("CarryBufferB(): memory_k < carry_k"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace kvp
