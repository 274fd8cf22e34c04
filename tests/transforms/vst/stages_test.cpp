/*
 * Checks the input and output stages of four transform families against a reference set of kernels
 * and against sums computed with GMP. StageReference supplies the record, the plan and the primes,
 * and counts the kernel calls, while the factories build a stage in storage that the test owns. On
 * the input side read_block turns source words into points; on the output side OutputPass makes
 * points from random coefficients, and write_block turns them into window words and carry entries.
 * The order matters there: building clears the entries, the blocks of a sub-block then go in
 * ascending order, and a finish comes last to bring the entries into the window. Cases that must
 * end the process run in a child, whose exit code and output are checked.
 */
#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "numbers/numbers_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/ntt/stage_reference.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::StageReference;
using Coefficients = std::vector<unsigned __int128>;

using InputFactory = InputStage* (*)(InputStageStorage&, const void*, const StagePlan*, const uint32_t*, uint64_t);
using OutputFactory = OutputStageViews (*)(OutputStageStorage&, const void*, const StagePlan*, uint32_t, uint32_t,
                                           void*, uint32_t, const OutputWindow&, uint8_t);

// The generic stage factories for module M.
template <const ModuleDescriptor& M>
InputStage* input_stage_of(InputStageStorage& storage, const void* record, const StagePlan* plan,
                           const uint32_t* source, uint64_t length) {
    // The module is a template argument, so each instance is a plain function without a module
    // parameter and its address fits the InputFactory pointer in kFamilies.
    return make_input_stage(M, storage, record, plan, source, length);
}
template <const ModuleDescriptor& M>
OutputStageViews output_stage_of(OutputStageStorage& storage, const void* record, const StagePlan* plan,
                                  uint32_t scale_index, uint32_t memory_k, void* entries, uint32_t carry_k,
                                  const OutputWindow& window, uint8_t streaming) {
    return make_output_stage(M, storage, record, plan, scale_index, memory_k, entries, carry_k, window, streaming);
}

// One transform family with its accepted modes, min_mode to max_mode with both ends included, and
// its two factories. The tests loop over these rows or look one up by module through family().
struct FamilyCase {
    const char* name;
    const ModuleDescriptor& module;
    int32_t min_mode;
    int32_t max_mode;
    InputFactory input;
    OutputFactory output;
};

// The mode ranges here and the bad modes in ModesOutsideTheTransformsRangeAreFatal belong
// together: that test uses the values one below and one above each range, such as 2 and 10 for N32
// with its range 3 to 9. A changed range needs both edited.
const FamilyCase kFamilies[] = {
    {"N32", ntt32_module, 3, 9, input_stage_of<ntt32_module>, output_stage_of<ntt32_module>},
    {"N64", ntt64_module, 3, 11, input_stage_of<ntt64_module>, output_stage_of<ntt64_module>},
    {"VST", vst_module, 4, 11, input_stage_of<vst_module>, output_stage_of<vst_module>},
    {"C17", c17_module, 4, 11, input_stage_of<c17_module>, output_stage_of<c17_module>},
};

// Finds the row by comparing descriptors. A module without a row gets the N32 row, so a family
// used in a new test must first be added to kFamilies.
const FamilyCase& family(const ModuleDescriptor& module) {
    for (const FamilyCase& f : kFamilies)
        if (f.module == module) return f;
    return kFamilies[0];
}

// The low n words of a non-negative value.
std::vector<uint32_t> words_of(mpz_srcptr value, uint64_t n) { return test::words_from_mpz<uint32_t>(value, n); }

// Σ c_j · 2^(32j).
void coefficient_value(mpz_t out, const Coefficients& c) {
    // Horner's scheme from the highest coefficient down: shift the sum by 32 bits, then add the
    // next one. Coefficients may be wider than 32 bits, so they overlap and the additions carry.
    // With c = {1, 2^32}, the sum goes from 2^32 to 2^64 + 1.
    test::Mpz term;
    mpz_set_ui(out, 0);
    for (uint64_t j = c.size(); j-- > 0;) {
        const uint64_t parts[2] = {uint64_t(c[j]), uint64_t(c[j] >> 64)};
        mpz_import(term, 2, -1, 8, 0, 0, parts);
        mpz_mul_2exp(out, out, 32);
        mpz_add(out, out, term);
    }
}

// Draws 128 random bits and keeps the top ones, so each value is below 2^bits; for 62 bits the
// shift is 66. The argument must lie in 1 to 128, since a shift by 128 is undefined for this type.
Coefficients random_coefficients(std::mt19937_64& rng, uint64_t n, int bits) {
    Coefficients c(n);
    for (auto& x : c) {
        x = (test::u128(rng()) << 64) | rng();
        x >>= 128 - bits;
    }
    return c;
}

// Everything one output pass needs: the coefficients, the points of every
// block, the entries and the window.
struct OutputPass {
    // The body calls words(), which reads ref and memory_k, so both must be initialised before it
    // runs. The entries start as 0xA5 bytes rather than zeros: only the clearing done by the
    // output factory makes the later carry sums come out right, so a factory that skipped it would
    // fail the tests.
    OutputPass(const ModuleDescriptor& module, int32_t mode, uint64_t words_per_block, uint32_t memory_k,
               uint32_t carry_k, int coefficient_bits, uint64_t seed)
        : ref(module, mode, words_per_block), memory_k(memory_k), carry_k(carry_k) {
        std::mt19937_64 rng(seed);
        coefficients = random_coefficients(rng, words() , coefficient_bits);
        entries.assign(ref.format.bytes() << carry_k, 0xA5);
    }
    // The division comes before the shift: 1024 block bits with memory_k 4 give 32 words per
    // block, and 32 << 4 = 512 words in all. This is also the number of coefficients, one per word
    // position.
    uint64_t words() const { return ref.plan.block_bits / 32 << memory_k; }
    uint64_t words_per_block() const { return ref.plan.block_bits / 32; }

    // Returns a new vector at each call, so a test may flip a bit in the points, or let a stage
    // overwrite them, without touching the coefficients that the expected values come from. The
    // scale index must be the one build() passes to the factory.
    std::vector<uint32_t> block_points(uint64_t block) const {
        const uint64_t n = words_per_block();
        const Coefficients part(coefficients.begin() + block * n, coefficients.begin() + (block + 1) * n);
        return ref.points_for(part, scale_index);
    }
    // Hands out the address of the entries, and the stage writes its carries through it. The
    // vector must therefore keep its size and the OutputPass must stay in place as long as the
    // views are in use.
    OutputStageViews build(OutputStageStorage& storage, const OutputWindow& window, uint8_t streaming) {
        return family(ref.module).output(storage, &ref.record, &ref.plan, scale_index, memory_k, entries.data(),
                                         carry_k, window, streaming);
    }
    // Writes every block in order; returns the OR of the flags.
    uint64_t write_all(OutputStage& stage) {
        std::vector<unsigned char> scratch(write_block_scratch_bytes(ref.plan));
        uint64_t flags = 0;
        for (uint64_t b = 0; b < uint64_t(1) << memory_k; ++b) {
            std::vector<uint32_t> points = block_points(b);
            flags |= stage.write_block(points.data(), b, scratch.data());
        }
        return flags;
    }

    StageReference ref;
    uint32_t memory_k, carry_k;
    uint32_t scale_index = 5;
    Coefficients coefficients;
    std::vector<unsigned char> entries;
};

// ---- factories ----

struct BadMode {
    const ModuleDescriptor& module;
    int32_t mode;
};

// The factory ends the process on a bad mode, hence the child. Exit code 1 alone could have
// another cause, so the message is checked as well.
TEST(StageFactories, ModesOutsideTheTransformsRangeAreFatal) {
    const BadMode cases[] = {{ntt32_module, 2},  {ntt32_module, 10}, {ntt64_module, 2},
                             {ntt64_module, 12}, {vst_module, 3},  {vst_module, 12},
                             {c17_module, 3},  {c17_module, 12}, {ntt32_module, -1}};
    for (const BadMode& c : cases) {
        for (const bool output : {false, true}) {
            const test::ChildResult r = test::run_in_child([&] {
                // The plan of a neighbouring good mode: the mode check comes first.
                StageReference ref(vst_module, 4, 64);
                // Only the record carries the bad mode. The plan is a valid one for VST mode 4,
                // because a StageReference is not built here for a mode outside the range.
                const StageReference::Record record{c.mode};
                const FamilyCase& f = family(c.module);
                if (output) {
                    OutputStageStorage storage;
                    // memory_k 2 and carry_k 1 are in the accepted order, so the mode is what
                    // stops the call and not the check of these two values.
                    f.output(storage, &record, &ref.plan, 0, 2, nullptr, 1, OutputWindow{}, 0);
                } else {
                    InputStageStorage storage;
                    f.input(storage, &record, &ref.plan, nullptr, 0);
                }
            });
            SCOPED_TRACE(std::string(family(c.module).name) + " mode " + std::to_string(c.mode) +
                         (output ? " output" : " input"));
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.output.find("Invalid Mode"), std::string::npos) << r.output;
        }
    }
}

// Uses memory_k 3 with carry_k 4, which would mean 16 sub-blocks for 8 blocks, less than one block
// each. The entry buffer has room for all 16 entries, so its size plays no part in the failure.
// The two kinds of family report the error with different messages.
TEST(StageFactories, LimbCarryStagesNeedMemoryKAtLeastCarryK) {
    for (const ModuleDescriptor* each : {&vst_module, &c17_module}) {
        const ModuleDescriptor& module = *each;
        const test::ChildResult r = test::run_in_child([&module] {
            StageReference ref(module, 4, 64);
            std::vector<unsigned char> entries(ref.format.bytes() << 4);
            OutputStageStorage storage;
            family(module).output(storage, &ref.record, &ref.plan, 0, 3, entries.data(), 4, OutputWindow{}, 0);
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.output.find("CarryBufferB(): memory_k < carry_k"), std::string::npos) << r.output;
    }
    // The word forms' owners promise the order; breaking it is an argument error.
    const test::ChildResult r = test::run_in_child([] {
        StageReference ref(ntt32_module, 3, 64);
        OutputStageStorage storage;
        make_output_stage(ntt32_module, storage, &ref.record, &ref.plan, 0, 3, nullptr, 4, OutputWindow{}, 0);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

// Modes 5 and 6 both lie in the N64 range, so the range check passes and it is the mismatch
// between the record's mode 6 and the plan's mode 5 that must be refused.
TEST(StageFactories, KernelsOfAnotherModeAreRefused) {
    const test::ChildResult r = test::run_in_child([] {
        StageReference ref(ntt64_module, 5, 64);
        const StageReference::Record record{6};
        InputStageStorage storage;
        make_input_stage(ntt64_module, storage, &record, &ref.plan, nullptr, 0);
    });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

// Every accepted mode builds both stages; the output factory clears exactly
// its 2^carry_k entries (an N32 mode-3 stage with carry_k 2: 32 bytes) and
// leaves a null entry buffer alone.
TEST(StageFactories, EveryModeBuildsAndClearsExactlyItsEntries) {
    for (const FamilyCase& f : kFamilies) {
        for (int32_t mode = f.min_mode; mode <= f.max_mode; ++mode) {
            SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(mode));
            StageReference ref(f.module, mode, 64);
            const uint32_t words[4] = {1, 2, 3, 4};
            InputStageStorage in_storage;
            const InputStage* in = f.input(in_storage, &ref.record, &ref.plan, words, 4);
            EXPECT_EQ(in->words_per_block, 64u);
            EXPECT_EQ(in->source, words);
            EXPECT_EQ(in->source_length, 4u);

            // An entry takes mode / 2 words, rounded down, plus one more, with 4-byte words for
            // N32 and 8-byte words for the others. N64 mode 11 gives 5 * 8 + 8 = 48 bytes. The
            // buffer holds 8 entries but carry_k 2 covers 4, so bytes 0 to 191 must become zero
            // and 192 to 383 must keep 0xEE.
            const uint64_t entry_bytes = mode / 2 * (f.module == ntt32_module ? 4 : 8) +
                                         (f.module == ntt32_module ? 4 : 8);
            std::vector<unsigned char> entries(8 * entry_bytes, 0xEE);
            uint32_t out_words[8];
            const OutputWindow window{out_words, 3, 11};
            OutputStageStorage out_storage;
            const OutputStageViews views =
                f.output(out_storage, &ref.record, &ref.plan, 9, 4, entries.data(), 2, window, 1);
            for (uint64_t i = 0; i < entries.size(); ++i)
                ASSERT_EQ(entries[i], i < 4 * entry_bytes ? 0 : 0xEE) << i;
            EXPECT_EQ(views.finisher->scale_index, 9u);
            EXPECT_EQ(views.finisher->streaming_stores, 1);
            EXPECT_EQ(views.stage->words_per_block, 64u);
            views.finisher->release();

            // Here memory_k equals carry_k, the smallest memory_k that is accepted, with one block
            // per sub-block.
            OutputStageStorage null_storage;
            f.output(null_storage, &ref.record, &ref.plan, 0, 2, nullptr, 2, window, 0);
        }
    }
}

// ---- input stages ----

struct ReadCase {
    const ModuleDescriptor& module;
    int32_t mode;
    uint64_t source_length;  // with 64 words per block
};

TEST(InputStages, ReadBlockConvertsTheSourceWithZerosPastItsEnd) {
    const ReadCase cases[] = {{ntt32_module, 3, 200}, {ntt64_module, 11, 192},
                              {vst_module, 4, 129}, {c17_module, 9, 255},
                              {ntt64_module, 3, 1}};
    std::mt19937_64 rng(11);
    for (const ReadCase& c : cases) {
        const FamilyCase& f = family(c.module);
        SCOPED_TRACE(std::string(f.name) + " mode " + std::to_string(c.mode));
        StageReference ref(c.module, c.mode, 64);
        const std::vector<uint32_t> source = test::random_words<uint32_t>(rng, c.source_length);
        InputStageStorage storage;
        InputStage* stage = f.input(storage, &ref.record, &ref.plan, source.data(), source.size());
        std::vector<uint32_t> scratch(read_block_scratch_bytes(ref.plan) / 4);
        // Rounds up, so 200 words make (200 + 63) / 64 = 4 blocks. The loop then reads two more
        // that lie wholly past the source, and the last of them is given no_next_block.
        const uint64_t blocks = (c.source_length + 63) / 64;
        for (uint64_t b = 0; b < blocks + 2; ++b) {
            std::vector<uint32_t> points(ref.plan.point_bytes / 4, 0xDEADBEEF);
            const uint64_t next = b + 1 < blocks + 2 ? b + 1 : no_next_block;
            // Taken before the call to show which blocks reach the kernel: one conversion for a
            // block with source words, none for a block past the end, which is only filled with
            // zeros and reported by the return value 1.
            const uint64_t conversions = ref.conversions;
            const int32_t past = stage->read_block(points.data(), b, scratch.data(), next);
            if (b >= blocks) {
                EXPECT_EQ(past, 1);
                EXPECT_EQ(ref.conversions, conversions);
                for (const uint32_t p : points) ASSERT_EQ(p, 0u);
                continue;
            }
            EXPECT_EQ(past, 0);
            ASSERT_EQ(ref.conversions, conversions + 1);
            for (uint32_t i = 0; i < uint32_t(c.mode); ++i)
                for (uint64_t j = 0; j < 64; ++j) {
                    // The points are laid out prime by prime, 64 to a row, and each row holds the
                    // same source words reduced by its own prime. The last block is checked over
                    // all 64 places, so the zeros after the source's end count too.
                    const uint64_t w = b * 64 + j < source.size() ? source[b * 64 + j] : 0;
                    ASSERT_EQ(points[i * 64 + j], w % ref.primes[i]) << "block " << b << " prime " << i << " j " << j;
                }
            // The next block's words, when it lies wholly inside the source,
            // for the kernels that read ahead.
            const bool whole_next = next != no_next_block && (next + 1) * 64 <= source.size();
            const uint32_t* expected = whole_next && c.module != ntt64_module ? &source[next * 64] : nullptr;
            EXPECT_EQ(ref.next_words.back(), expected) << "block " << b;
        }
    }
}

// The staged order is private to a mode's pair of kernels: copy_block puts word 31 first, and
// convert_block undoes that. Seeing 1031 at place 0 and then ascending values in the last prime's
// row shows that both calls reach the kernels of the same plan.
TEST(InputStages, CopyAndConvertAreTheModesKernels) {
    StageReference ref(vst_module, 6, 32);
    std::vector<uint32_t> words(32);
    for (uint32_t j = 0; j < 32; ++j) words[j] = 1000 + j;
    InputStageStorage storage;
    InputStage* stage = make_input_stage(vst_module, storage, &ref.record, &ref.plan, words.data(), 32);
    std::vector<uint32_t> staged(32), points(6 * 32);
    stage->copy_block(staged.data(), words.data());
    EXPECT_EQ(staged[0], 1031u);  // the reference stages backwards
    stage->convert_block(points.data(), staged.data(), nullptr);
    for (uint32_t j = 0; j < 32; ++j) EXPECT_EQ(points[5 * 32 + j], 1000 + j);
}

// With 40 source words and 16 per block, blocks 0 and 1 are whole, block 2 has words 32 to 39
// followed by 8 zeros, and block 3 is past the end. A whole block returns 0 and leaves the points
// as they were, so a caller cannot take a 0 to mean that the points were filled.
TEST(InputStages, Code17WidestModesOnlyStageThePartialBlock) {
    for (const int32_t mode : {10, 11}) {
        StageReference ref(c17_module, mode, 16);
        std::vector<uint32_t> source(40);
        for (uint32_t j = 0; j < 40; ++j) source[j] = 7 * j + 1;
        InputStageStorage storage;
        InputStage* stage = make_input_stage(c17_module, storage, &ref.record, &ref.plan, source.data(), 40);
        std::vector<uint32_t> points(ref.plan.point_bytes / 4, 0x55);
        std::vector<uint32_t> scratch(16);

        EXPECT_EQ(stage->read_block(points.data(), 0, scratch.data(), 1), 0);  // whole: untouched
        for (const uint32_t p : points) ASSERT_EQ(p, 0x55u);
        EXPECT_EQ(stage->read_block(points.data(), 2, scratch.data(), no_next_block), 0);
        for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(points[j], j < 8 ? source[32 + j] : 0u) << j;
        EXPECT_EQ(points[16], 0x55u);  // only the block's words
        EXPECT_EQ(stage->read_block(points.data(), 3, scratch.data(), no_next_block), 1);
        for (const uint32_t p : points) ASSERT_EQ(p, 0u);
        EXPECT_EQ(ref.conversions, 0u);
    }
}

// ---- output stages ----

// The value the words of [first, end) of Σ c_j 2^(32j) hold.
std::vector<uint32_t> expected_window(const Coefficients& c, uint64_t first, uint64_t end) {
    test::Mpz value;
    coefficient_value(value, c);
    mpz_tdiv_q_2exp(value, value, 32 * first);
    mpz_tdiv_r_2exp(value, value, 32 * (end - first));
    return words_of(value, end - first);
}

// One shape of output pass. The cases below cover carry_k 0, carry_k equal to memory_k, and a
// block of 48 words, which is not a power of two; memory_k is at least carry_k in each of them.
struct WriteCase {
    const ModuleDescriptor& module;
    int32_t mode;
    uint64_t words_per_block;
    uint32_t memory_k, carry_k;
    int coefficient_bits;
};

const WriteCase kWriteCases[] = {
    {ntt32_module, 3, 32, 4, 2, 62},  {ntt32_module, 9, 16, 3, 3, 90},
    {ntt64_module, 3, 32, 4, 0, 90},  {ntt64_module, 11, 64, 3, 1, 80},
    {vst_module, 4, 48, 4, 2, 90},  {vst_module, 11, 16, 5, 4, 70},
    {c17_module, 7, 32, 3, 3, 90},  {ntt32_module, 6, 8, 6, 3, 40},
};

// Each sub-block's entry ends with the carry its blocks send into the next
// sub-block: block n adds into entry n >> (memory_k - carry_k).
TEST(OutputStages, SumRowsRunsTheCarryOfEachSubBlockThroughItsEntry) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(std::string(family(c.module).name) + " mode " + std::to_string(c.mode));
        OutputPass pass(c.module, c.mode, c.words_per_block, c.memory_k, c.carry_k, c.coefficient_bits, c.mode);
        std::vector<uint32_t> out(pass.words());
        OutputStageStorage storage;
        const OutputStageViews views = pass.build(storage, OutputWindow{out.data(), 0, pass.words()}, 0);
        EXPECT_EQ(pass.write_all(*views.stage), 0u);
        // Words per sub-block: the first case has 32 << 4 = 512 words and carry_k 2, so e is 128.
        // What the sub-block's own sum holds above its 128 words is the carry that the entry must
        // contain, hence the shift by 32 * e bits. No finish is run, as the entries are read
        // directly.
        const uint64_t e = pass.words() >> c.carry_k;
        for (uint64_t i = 0; i < uint64_t(1) << c.carry_k; ++i) {
            const Coefficients part(pass.coefficients.begin() + i * e, pass.coefficients.begin() + (i + 1) * e);
            test::Mpz value;
            coefficient_value(value, part);
            mpz_tdiv_q_2exp(value, value, 32 * e);
            const __int128 entry = pass.ref.entry_value(pass.entries.data() + i * pass.ref.format.bytes());
            const std::vector<uint32_t> expected = words_of(value, 4);
            EXPECT_EQ(uint64_t(entry), uint64_t(expected[0]) | uint64_t(expected[1]) << 32) << "entry " << i;
            EXPECT_EQ(uint64_t(entry >> 64), uint64_t(expected[2]) | uint64_t(expected[3]) << 32) << "entry " << i;
        }
    }
}

// Full and partial windows after the linear finish: the window holds the
// words of Σ c_j 2^(32j) (the carry out of the top dropped). The partial
// windows start inside a block, away from the entries' landing words.
TEST(OutputStages, WriteBlockAndTheLinearFinishGiveTheWindowsWords) {
    SequentialParallelizer sequential;
    for (const WriteCase& c : kWriteCases) {
        const uint64_t n = c.words_per_block << c.memory_k, b = c.words_per_block;
        // For 32-word blocks and 512 words these are 0..512, 19..496, 0..97, 475..512 and 32..64:
        // everything, both ends inside a block, one word into block 3, a start five words before
        // the last block, and exactly one block.
        const uint64_t windows[][2] = {{0, n}, {b / 2 + 3, n - b / 2}, {0, 3 * b + 1}, {n - b - 5, n}, {b, 2 * b}};
        for (const auto& w : windows) {
            SCOPED_TRACE(std::string(family(c.module).name) + " mode " + std::to_string(c.mode) + " window " +
                         std::to_string(w[0]) + ".." + std::to_string(w[1]));
            OutputPass pass(c.module, c.mode, c.words_per_block, c.memory_k, c.carry_k, c.coefficient_bits, w[0]);
            // One extra word on each side of the window catches a write outside it. The window's
            // pointer stands for word w[0] and not for word 0, which is why it is out.data() + 1
            // whatever the start.
            std::vector<uint32_t> out(w[1] - w[0] + 2, 0x77777777);
            OutputStageStorage storage;
            const OutputStageViews views = pass.build(storage, OutputWindow{out.data() + 1, w[0], w[1]}, 0);
            EXPECT_EQ(pass.write_all(*views.stage), 0u);
            // Until this call the carries between sub-blocks are still in the entries, so the
            // window would lack them. It must follow the last write_block.
            views.finisher->finish_linear(sequential, 1);
            const std::vector<uint32_t> expected = expected_window(pass.coefficients, w[0], w[1]);
            EXPECT_EQ(out.front(), 0x77777777u);
            EXPECT_EQ(out.back(), 0x77777777u);
            EXPECT_EQ(std::vector<uint32_t>(out.begin() + 1, out.end() - 1), expected);
        }
    }
}

// A block at or past the window end is not processed: flag 0, entry and
// window unchanged; a block below the window still sends its carry.
TEST(OutputStages, BlocksOutsideTheWindow) {
    OutputPass pass(ntt64_module, 5, 16, 3, 3, 90, 3);
    std::vector<uint32_t> out(16, 0x99);
    OutputStageStorage storage;
    const OutputStageViews views = pass.build(storage, OutputWindow{out.data(), 32, 48}, 0);
    std::vector<unsigned char> scratch(write_block_scratch_bytes(pass.ref.plan));
    // Copied after the build, when the factory has replaced the 0xA5 bytes with zeros.
    const std::vector<unsigned char> cleared = pass.entries;
    std::vector<uint32_t> points = pass.block_points(3);
    points[0] ^= 1;  // would raise the flag if it were recombined
    EXPECT_EQ(views.stage->write_block(points.data(), 3, scratch.data()), 0u);
    EXPECT_EQ(pass.entries, cleared);
    for (const uint32_t w : out) EXPECT_EQ(w, 0x99u);

    points = pass.block_points(0);
    EXPECT_EQ(views.stage->write_block(points.data(), 0, scratch.data()), 0u);
    EXPECT_NE(pass.ref.entry_value(pass.entries.data()), 0);
    for (const uint32_t w : out) EXPECT_EQ(w, 0x99u);

    points = pass.block_points(2);
    points[4 * 16 + 5] ^= 1;  // prime 4 disagrees at coefficient 5
    EXPECT_EQ(views.stage->write_block(points.data(), 2, scratch.data()), 1u);
}

// With streaming stores asked for, the blocks wholly inside an aligned
// window go through the mode's non-temporal store; the words are the same.
TEST(OutputStages, StreamingStoresTakeTheModesStorePath) {
    SequentialParallelizer sequential;
    for (const uint8_t streaming : {0, 1}) {
        OutputPass pass(vst_module, 8, 32, 4, 2, 90, 8);
        const uint64_t n = pass.words();
        // Word 16 sits at a 64-byte boundary, so block 1 (word 32) starts 64 bytes further on and
        // is aligned too. Of the 16 blocks, block 0 straddles the window's start and the other 15
        // can be streamed. The memory comes from the aligned form of new, so it is taken out of
        // the unique_ptr and given to the matching operator delete[].
        std::unique_ptr<uint32_t[]> out(new (std::align_val_t(64)) uint32_t[n]);
        OutputStageStorage storage;
        const OutputStageViews views = pass.build(storage, OutputWindow{out.get(), 16, n}, streaming);
        pass.write_all(*views.stage);
        views.finisher->finish_linear(sequential, 1);
        EXPECT_EQ(pass.ref.stored_blocks, streaming ? 15u : 0u);
        EXPECT_EQ(std::vector<uint32_t>(out.get(), out.get() + n - 16), expected_window(pass.coefficients, 16, n));
        ::operator delete[](out.release(), std::align_val_t(64));
    }
}

// Sub-blocks are independent: tasks that each write their own sub-blocks'
// blocks in order, at the same time, give the words of one task.
TEST(OutputStages, SubBlocksWrittenByConcurrentTasks) {
    SequentialParallelizer sequential;
    for (const uint32_t tasks : {1u, 8u}) {
        OutputPass pass(vst_module, 6, 16, 6, 4, 90, tasks);
        const uint64_t n = pass.words();
        std::vector<uint32_t> out(n - 7);
        OutputStageStorage storage;
        const OutputStageViews views = pass.build(storage, OutputWindow{out.data(), 7, n}, 0);
        // 64 blocks in 16 sub-blocks make 4 blocks each. With 8 tasks, task 3 takes sub-blocks 3
        // and 11, that is blocks 12 to 15 and 44 to 47. No two tasks share an entry, and each has
        // its own scratch buffer.
        const uint64_t per_sub_block = uint64_t(1) << (pass.memory_k - pass.carry_k);
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < tasks; ++t)
            threads.emplace_back([&, t] {
                std::vector<unsigned char> scratch(write_block_scratch_bytes(pass.ref.plan));
                for (uint64_t s = t; s < uint64_t(1) << pass.carry_k; s += tasks)
                    for (uint64_t b = s * per_sub_block; b < (s + 1) * per_sub_block; ++b) {
                        std::vector<uint32_t> points = pass.block_points(b);
                        views.stage->write_block(points.data(), b, scratch.data());
                    }
            });
        // Every task must be done before the finish, which reads the entries they all write.
        for (std::thread& thread : threads) thread.join();
        views.finisher->finish_linear(sequential, 1);
        EXPECT_EQ(out, expected_window(pass.coefficients, 7, n)) << tasks << " tasks";
    }
}

// Without entries each block's carry out goes nowhere.
TEST(OutputStages, NullEntriesKeepEachBlocksCarryToItself) {
    OutputPass pass(ntt32_module, 4, 16, 2, 1, 60, 4);
    const uint64_t n = pass.words();
    std::vector<uint32_t> out(n);
    OutputStageStorage storage;
    // Calls the factory directly because build() always passes the entries. Each block is then
    // compared with the low 16 words of its own sum, even for blocks 0 and 1, which share a
    // sub-block.
    const OutputStageViews views = make_output_stage(ntt32_module, storage, &pass.ref.record, &pass.ref.plan,
                                                     pass.scale_index, 2, nullptr, 1, OutputWindow{out.data(), 0, n},
                                                     0);
    pass.write_all(*views.stage);
    for (uint64_t block = 0; block < 4; ++block) {
        const Coefficients part(pass.coefficients.begin() + block * 16, pass.coefficients.begin() + block * 16 + 16);
        EXPECT_EQ(std::vector<uint32_t>(out.begin() + block * 16, out.begin() + block * 16 + 16),
                  expected_window(part, 0, 16));
    }
}

// The cyclic and negacyclic finishes through the finisher view: the words
// are congruent to Σ c_j 2^(32j) modulo 2^(32n) ∓ 1.
TEST(OutputStages, CyclicAndNegacyclicFinishesThroughTheFinisher) {
    SequentialParallelizer sequential;
    for (const WriteCase& c : kWriteCases) {
        for (const bool negacyclic : {false, true}) {
            SCOPED_TRACE(std::string(family(c.module).name) + " mode " + std::to_string(c.mode) +
                         (negacyclic ? " negacyclic" : " cyclic"));
            OutputPass pass(c.module, c.mode, c.words_per_block, c.memory_k, c.carry_k, c.coefficient_bits, 77);
            const uint64_t n = pass.words();
            std::vector<uint32_t> out(n);
            OutputStageStorage storage;
            const OutputStageViews views = pass.build(storage, OutputWindow{out.data(), 0, n}, 1);
            pass.write_all(*views.stage);
            // The negacyclic finish can end on 2^(32n), the one residue modulo 2^(32n) + 1 that
            // does not fit in n words. The flag stands for that extra bit, which is why it is put
            // back into the value below and is not accepted from the cyclic finish.
            const uint8_t flag = negacyclic ? views.finisher->finish_negacyclic(sequential, 1)
                                            : views.finisher->finish_cyclic(sequential, 1);
            test::Mpz value, got, modulus;
            coefficient_value(value, pass.coefficients);
            test::mpz_from_words(got, out.data(), n);
            if (flag != 0) {
                EXPECT_TRUE(negacyclic);
                mpz_setbit(got, 32 * n);
            }
            mpz_set_ui(modulus, 0);
            mpz_setbit(modulus, 32 * n);
            if (negacyclic)
                mpz_add_ui(modulus, modulus, 1);
            else
                mpz_sub_ui(modulus, modulus, 1);
            // Tests congruence and not equality, since the words need not be the smallest residue:
            // modulo 2^(32n) - 1, all words zero and all bits set mean the same value.
            mpz_sub(value, value, got);
            EXPECT_TRUE(mpz_divisible_p(value, modulus));
        }
    }
}

// Code 17's widest modes only scale, then copy the part of a block that
// straddles a window edge from the scaled points.
TEST(OutputStages, Code17WidestModesCopyOnlyAtTheWindowEdges) {
    for (const int32_t mode : {10, 11}) {
        StageReference ref(c17_module, mode, 16);
        std::vector<unsigned char> entries(ref.format.bytes() << 1);
        std::vector<uint32_t> out(40, 0x33);
        OutputStageStorage storage;
        const OutputStageViews views =
            make_output_stage(c17_module, storage, &ref.record, &ref.plan, 4, 3, entries.data(), 1,
                              {out.data(), 8, 48}, 1);
        std::vector<unsigned char> scratch(write_block_scratch_bytes(ref.plan));
        // Shows that write_block scales the caller's points in place: each prime's row is
        // multiplied by that prime's constant for scale index 4, the index given to the factory.
        // The return value 0 and the scaled points are checked for each block, and the copy is
        // returned so that the window's edge words can be compared.
        auto scaled_block = [&](uint64_t block) {
            std::vector<uint32_t> points(mode * 16);
            for (uint32_t i = 0; i < points.size(); ++i) points[i] = uint32_t(block * 1000 + i);
            std::vector<uint32_t> scaled = points;
            for (uint32_t i = 0; i < uint32_t(mode); ++i)
                for (uint32_t j = 0; j < 16; ++j)
                    scaled[i * 16 + j] = uint32_t(points[i * 16 + j] * ref.scale_constant(4, i) % ref.primes[i]);
            EXPECT_EQ(views.stage->write_block(points.data(), block, scratch.data()), 0u);
            EXPECT_EQ(points, scaled) << "block " << block;
            return scaled;
        };
        // The window 8..48 begins in the middle of block 0, so its words 8 to 15 land in
        // out[0..7], taken from the first prime's row of scaled points. The entries stay zero to
        // the end, as these modes send no carry.
        const std::vector<uint32_t> first = scaled_block(0);  // words 0..15 straddle word 8
        scaled_block(1);                                       // wholly inside: nothing written
        scaled_block(2);                                       // ends at the window end: inside too
        for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(out[j], first[8 + j]) << j;
        for (uint32_t j = 8; j < 40; ++j) EXPECT_EQ(out[j], 0x33u) << j;
        std::vector<uint32_t> points(mode * 16, 1);
        EXPECT_EQ(views.stage->write_block(points.data(), 3, scratch.data()), 0u);  // past the end: no scaling
        for (const uint32_t p : points) EXPECT_EQ(p, 1u);
        for (const unsigned char byte : entries) EXPECT_EQ(byte, 0);
    }
}

}  // namespace
}  // namespace kvp
