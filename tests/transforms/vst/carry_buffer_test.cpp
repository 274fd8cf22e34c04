// Carry entries, their addition into an output window, the three finishes and
// the group merge, against GMP: the value of words plus entries is what must
// survive every step.
#include "transforms/ntt/carry_buffer.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "counting_parallelizer.h"
#include "multiply/twiddle_sizer.h"
#include "numbers/numbers_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/vst/vst_module.h"

namespace kvp {
namespace {

using test::Mpz;
using test::mpz_from_words;
using test::random_words;

constexpr CarryEntryFormat word_form(uint32_t words) { return CarryEntryFormat{false, words}; }
constexpr CarryEntryFormat limb_form(uint32_t limbs) { return CarryEntryFormat{true, limbs}; }

std::string describe(CarryEntryFormat f) {
    return std::string(f.limbs ? "limbs " : "words ") + std::to_string(f.units);
}

// Entry storage with room for either form, 8-byte aligned.
struct Entries {
    std::vector<uint64_t> storage;
    Entries(CarryEntryFormat f, uint32_t carry_k) : storage(((f.bytes() << carry_k) + 7) / 8 + 1, 0) {}
    void* data() { return storage.data(); }
};

// The signed value of an entry.
void entry_value(mpz_t out, CarryEntryFormat f, const void* entry) {
    if (!f.limbs) {
        const auto* words = static_cast<const uint32_t*>(entry);
        mpz_from_words(out, words, f.units);
        if ((words[f.units - 1] & 0x80000000u) != 0) {
            Mpz t;
            mpz_ui_pow_ui(t, 2, 32 * f.units);
            mpz_sub(out, out, t);
        }
        return;
    }
    const auto* limbs = static_cast<const int64_t*>(entry);
    mpz_set_ui(out, 0);
    for (uint32_t k = f.units; k-- > 0;) {
        mpz_mul_2exp(out, out, 48);
        Mpz t;
        mpz_set_si(t, limbs[k]);
        mpz_add(out, out, t);
    }
}

// Random entries as a block pass leaves them: any sign, limbs well inside
// 64 bits.
void fill_entries(CarryBufferB& buffer, std::mt19937_64& rng) {
    const CarryEntryFormat f = buffer.format();
    for (uint64_t i = 0; i < buffer.entry_count(); i++) {
        if (f.limbs) {
            auto* limbs = static_cast<int64_t*>(buffer.entry(i));
            for (uint32_t k = 0; k < f.units; k++) limbs[k] = static_cast<int64_t>(rng() >> 6) - (int64_t{1} << 57);
        } else {
            auto* words = static_cast<uint32_t*>(buffer.entry(i));
            for (uint32_t k = 0; k < f.units; k++) words[k] = static_cast<uint32_t>(rng());
            // Mostly small magnitudes, as real carries are: sign-extend the low words.
            if (rng() % 2 == 0)
                for (uint32_t k = 1; k < f.units; k++) words[k] = (words[0] & 0x80000000u) != 0 ? ~0u : 0u;
        }
    }
}

// out += value * 2^(32 * word)
void add_at(mpz_t out, mpz_srcptr value, uint64_t word) {
    Mpz t;
    mpz_mul_2exp(t, value, 32 * word);
    mpz_add(out, out, t);
}

// ---------------------------------------------------------------- formats

TEST(CarryEntryFormat, BytesByTransformAndMode) {
    struct Row {
        const ModuleDescriptor& module;
        uint32_t first_mode;
        std::vector<uint64_t> bytes;
        bool limbs;
    };
    const Row rows[] = {
        {ntt32_module, 3, {8, 12, 12, 16, 16, 20, 20}, false},
        {ntt64_module, 3, {16, 24, 24, 32, 32, 40, 40, 48, 48}, false},
        {vst_module, 4, {24, 24, 32, 32, 40, 40, 48, 48}, true},
        {c17_module, 4, {24, 24, 32, 32, 40, 40, 48, 48}, true},
    };
    for (const Row& r : rows)
        for (size_t i = 0; i < r.bytes.size(); i++) {
            const CarryEntryFormat f = carry_entry_format(r.module, r.first_mode + static_cast<uint32_t>(i));
            EXPECT_EQ(f.bytes(), r.bytes[i]) << "module " << r.module.tag << " mode " << r.first_mode + i;
            EXPECT_EQ(f.limbs, r.limbs);
        }
}

// ---------------------------------------------------------------- buffer

TEST(CarryBufferB, ClearsExactlyItsEntriesAndMapsBlocks) {
    std::vector<uint8_t> bytes(48, 0xAB);
    const CarryBufferB buffer(5, bytes.data(), 2, carry_entry_format(ntt32_module, 3));
    for (size_t i = 0; i < bytes.size(); i++) EXPECT_EQ(bytes[i], i < 32 ? 0 : 0xAB) << i;
    EXPECT_EQ(buffer.entry_count(), 4u);
    EXPECT_EQ(buffer.entry_index_for_block(9), 1u);
    EXPECT_EQ(buffer.entry_for_block(31), static_cast<void*>(bytes.data() + 24));

    const CarryBufferB empty(5, nullptr, 2, limb_form(3));  // a null entry buffer is left alone
    EXPECT_EQ(empty.entries(), nullptr);
}

TEST(CarryBufferB, LimbFormRefusesMoreSubBlocksThanBlocks) {
    uint64_t storage[64] = {};
    const test::ChildResult r = test::run_in_child([&] { CarryBufferB(3, storage, 4, limb_form(3)); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("CarryBufferB(): memory_k < carry_k"), std::string::npos) << r.output;

    const test::ChildResult same = test::run_in_child([&] { CarryBufferB(4, storage, 4, limb_form(3)); });
    EXPECT_EQ(same.exit_code, 0) << same.output;
}

TEST(CarryBufferB, NegateAndAddToEntryKeepTheValue) {
    std::mt19937_64 rng(11);
    for (CarryEntryFormat f : {word_form(2), word_form(5), word_form(4), word_form(12), limb_form(3), limb_form(6)}) {
        Entries storage(f, 3);
        CarryBufferB buffer(3, storage.data(), 3, f);
        fill_entries(buffer, rng);
        for (uint64_t i = 0; i < buffer.entry_count(); i++) {
            Mpz before, after, expected;
            entry_value(before, f, buffer.entry(i));
            buffer.negate_entry(i);
            entry_value(after, f, buffer.entry(i));
            mpz_neg(expected, before);
            EXPECT_EQ(mpz_cmp(after, expected), 0) << describe(f) << " entry " << i;

            const int64_t carries[] = {-1, 1, -2, INT64_MIN / 4, INT64_MAX / 4};
            const int64_t carry = carries[i % 5];
            buffer.add_to_entry(i, carry);
            Mpz sum, c;
            entry_value(sum, f, buffer.entry(i));
            mpz_set_si(c, carry);
            mpz_add(expected, after, c);
            EXPECT_EQ(mpz_cmp(sum, expected), 0) << describe(f) << " entry " << i << " carry " << carry;
        }
    }
}

// ---------------------------------------------------------------- entries

TEST(AddWordEntry, WorkedExamples) {
    // An N32 mode-3 entry of -1 over 5, 7: the words become 4, 7 and no carry leaves.
    {
        uint32_t words[4] = {9, 5, 7, 9};
        const uint32_t entry[2] = {~0u, ~0u};
        const OutputWindow window{words, 0, 4};
        EXPECT_EQ(add_word_entry(entry, 2, 0, window, 1, 3), 0);
        EXPECT_EQ(words[1], 4u);
        EXPECT_EQ(words[2], 7u);
        EXPECT_EQ(words[0], 9u);
        EXPECT_EQ(words[3], 9u);
    }
    // An entry ending exactly at the window's first word adds no word but
    // still takes 1 when it is negative.
    {
        uint32_t words[3] = {5, 8, 8};
        const uint32_t entry[2] = {3, 0x80000000u};
        const OutputWindow window{words, 10, 13};
        EXPECT_EQ(add_word_entry(entry, 2, 0, window, 8, 13), 0);
        EXPECT_EQ(words[0], 4u);
        uint32_t none[1] = {0};
        const OutputWindow empty_run{none, 10, 10};
        EXPECT_EQ(add_word_entry(entry, 2, 3, empty_run, 8, 10), 2);  // nothing to add it to: the carry itself
    }
    // Straddling first: the low entry words and their carries are dropped,
    // the carry in enters at the first stored word.
    {
        uint32_t words[3] = {1, 2, 3};
        const uint32_t entry[3] = {~0u, 10, 20};
        const OutputWindow window{words, 5, 8};
        EXPECT_EQ(add_word_entry(entry, 3, 1, window, 4, 8), 0);
        EXPECT_EQ(words[0], 12u);
        EXPECT_EQ(words[1], 22u);
        EXPECT_EQ(words[2], 3u);
    }
    // Wholly outside the window: nothing happens.
    {
        uint32_t words[2] = {1, 2};
        const uint32_t entry[2] = {~0u, ~0u};
        const OutputWindow window{words, 5, 7};
        EXPECT_EQ(add_word_entry(entry, 2, 1, window, 2, 5), 0);
        EXPECT_EQ(add_word_entry(entry, 2, 1, window, 7, 9), 0);
        EXPECT_EQ(words[0], 1u);
        EXPECT_EQ(words[1], 2u);
    }
    // A carry that runs past the window's end is dropped; at the end it is returned.
    {
        uint32_t words[4] = {~0u, ~0u, ~0u, ~0u};
        const uint32_t entry[2] = {1, 0};
        const OutputWindow window{words, 0, 4};
        EXPECT_EQ(add_word_entry(entry, 2, 0, window, 0, 8), 0);
        for (uint32_t w : words) EXPECT_EQ(w, 0u);
        std::fill(words, words + 4, ~0u);
        EXPECT_EQ(add_word_entry(entry, 2, 0, window, 0, 4), 1);
    }
}

TEST(AddLimbEntry, WorkedExamples) {
    // L0 = 1, L1 = 1: 1 at bit 0 and 1 at bit 48 of word s.
    {
        uint32_t words[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        words[2] = 100;
        const int64_t entry[3] = {1, 1, 0};
        const OutputWindow window{words, 0, 8};
        EXPECT_EQ(add_limb_entry(entry, 3, 0, window, 2, 8), 0);
        EXPECT_EQ(words[2], 101u);
        EXPECT_EQ(words[3], 65536u);
        for (int j : {0, 1, 4, 5, 6, 7}) EXPECT_EQ(words[j], 0u) << j;
    }
    // A negative entry below the window: the unstored words count as zeros,
    // so its borrow reaches the window, and the top when the window is zero.
    {
        uint32_t words[2] = {5, 0};
        const int64_t entry[3] = {-1, 0, 0};
        const OutputWindow window{words, 20, 22};
        EXPECT_EQ(add_limb_entry(entry, 3, 0, window, 4, 22), 0);
        EXPECT_EQ(words[0], 4u);
        EXPECT_EQ(words[1], 0u);
        words[0] = 0;
        EXPECT_EQ(add_limb_entry(entry, 3, 0, window, 4, 22), -1);
        EXPECT_EQ(words[0], ~0u);
        EXPECT_EQ(words[1], ~0u);
    }
}

// words[0, c) + returned carry * 2^(32c) = words before + (entry + carry in) * 2^(32b),
// over a full window.
TEST(AddEntries, KeepTheValueOverAFullWindow) {
    std::mt19937_64 rng(5);
    const CarryEntryFormat formats[] = {word_form(2), word_form(3), word_form(4), word_form(5), word_form(6),
                                        word_form(8), word_form(10), word_form(12), limb_form(3), limb_form(4),
                                        limb_form(5), limb_form(6)};
    const int64_t carries[] = {0, 1, -1, 2, -2, 1234567, -7654321};
    for (CarryEntryFormat f : formats)
        for (int pattern = 0; pattern < 4; pattern++)
            for (int rep = 0; rep < 20; rep++) {
                const uint64_t n = 48;
                std::vector<uint32_t> words = random_words<uint32_t>(rng, n, pattern);
                const std::vector<uint32_t> before = words;
                Entries storage(f, 0);
                CarryBufferB buffer(0, storage.data(), 0, f);
                fill_entries(buffer, rng);
                const uint64_t b = rng() % 16;
                const uint64_t c = b + 12 + rng() % (n - b - 11);
                const int64_t a = carries[rng() % 7];
                const int64_t out = buffer.add_entry(0, a, OutputWindow{words.data(), 0, n}, b, c);

                Mpz lhs, rhs, t;
                mpz_from_words(lhs, words.data(), c);
                mpz_set_si(t, out);
                add_at(lhs, t, c);
                mpz_from_words(rhs, before.data(), c);
                entry_value(t, f, buffer.entry(0));
                Mpz a_value;
                mpz_set_si(a_value, a);
                mpz_add(t, t, a_value);
                add_at(rhs, t, b);
                EXPECT_EQ(mpz_cmp(lhs, rhs), 0) << describe(f) << " b " << b << " c " << c << " a " << a;
                EXPECT_TRUE(std::equal(words.begin() + c, words.end(), before.begin() + c));
            }
}

// A limb entry over a partial window does what it does over a full window in
// which the unstored words are zero; nothing outside the window is touched.
TEST(AddLimbEntry, PartialWindowTreatsUnstoredWordsAsZero) {
    std::mt19937_64 rng(8);
    for (uint32_t limbs = 3; limbs <= 6; limbs++)
        for (int rep = 0; rep < 200; rep++) {
            const uint64_t n = 40;
            const uint64_t first = rng() % 20, end = first + rng() % (n - first + 1);
            std::vector<uint32_t> full = random_words<uint32_t>(rng, n, static_cast<int>(rep % 4));
            for (uint64_t j = 0; j < n; j++)
                if (j < first || j >= end) full[j] = 0;
            std::vector<uint32_t> part(full.begin() + first, full.begin() + end);
            part.push_back(0x5A5A5A5Au);  // guard
            Entries storage(limb_form(limbs), 0);
            CarryBufferB buffer(0, storage.data(), 0, limb_form(limbs));
            fill_entries(buffer, rng);
            const uint64_t b = rng() % 20, c = b + 10 + rng() % (n - b - 9);
            const int64_t a = static_cast<int64_t>(rng() % 5) - 2;
            const int64_t want = buffer.add_entry(0, a, OutputWindow{full.data(), 0, n}, b, c);
            const int64_t got = buffer.add_entry(0, a, OutputWindow{part.data(), first, end}, b, c);
            EXPECT_EQ(got, want) << "limbs " << limbs << " window " << first << ".." << end << " b " << b;
            for (uint64_t j = first; j < end; j++) EXPECT_EQ(part[j - first], full[j]) << j;
            EXPECT_EQ(part.back(), 0x5A5A5A5Au);
        }
}

// ---------------------------------------------------------------- finishes

struct Shape {
    CarryEntryFormat format;
    uint32_t memory_k;
    uint32_t carry_k;
    uint64_t words_per_block;
};

const Shape kShapes[] = {
    {word_form(2), 3, 0, 16},  {word_form(2), 4, 4, 16},  {word_form(5), 5, 2, 12},  {word_form(4), 4, 3, 16},
    {word_form(12), 3, 3, 16}, {word_form(8), 10, 7, 16}, {limb_form(3), 3, 0, 16},  {limb_form(3), 4, 4, 16},
    {limb_form(6), 4, 2, 12},  {limb_form(5), 3, 3, 16},  {limb_form(4), 10, 6, 16},
};

std::string describe(const Shape& s) {
    return describe(s.format) + " memory_k " + std::to_string(s.memory_k) + " carry_k " + std::to_string(s.carry_k);
}

// A product as the block pass leaves it: words and filled entries.
struct Pass {
    Shape shape;
    std::vector<uint32_t> words;
    Entries storage;
    CarryBufferB buffer;

    Pass(const Shape& s, std::mt19937_64& rng, int pattern)
        : shape(s),
          words(random_words<uint32_t>(rng, s.words_per_block << s.memory_k, pattern)),
          storage(s.format, s.carry_k),
          buffer(s.memory_k, storage.data(), s.carry_k, s.format) {
        fill_entries(buffer, rng);
    }
    uint64_t n() const { return words.size(); }
    uint64_t sub_block() const { return shape.words_per_block << (shape.memory_k - shape.carry_k); }
    OutputWindow full() { return OutputWindow{words.data(), 0, n()}; }

    // words + every entry but the last at the start of the next sub-block.
    void value_below_top(mpz_t out) const { value(out, 1, buffer.entry_count() - 1); }
    // words + entries 0 .. count - 1, entry i at the start of sub-block i + span.
    void value(mpz_t out, uint64_t span, uint64_t count) const {
        mpz_from_words(out, words.data(), n());
        Mpz t;
        for (uint64_t i = 0; i < count; i++) {
            entry_value(t, shape.format, buffer.entry(i));
            add_at(out, t, sub_block() * (i + span));
        }
    }
    void last_entry(mpz_t out) const { entry_value(out, shape.format, buffer.entry(buffer.entry_count() - 1)); }
};

// 2^(32n) + delta
void modulus(mpz_t out, uint64_t n, int delta) {
    mpz_ui_pow_ui(out, 2, 32 * n);
    if (delta > 0) mpz_add_ui(out, out, 1);
    if (delta < 0) mpz_sub_ui(out, out, 1);
}

// Walks long enough to run in parallel: 2048 sub-blocks each, the second's
// short enough (24 words) that the mostly-ones pattern carries through
// whole sub-blocks.
const Shape kLongWalks[] = {{word_form(8), 13, 11, 16}, {limb_form(6), 12, 11, 12}};

// Linear: words = value below the top entry mod 2^(32n). Cyclic and
// negacyclic: words + result * 2^(32n) = that value plus or minus the top
// entry mod 2^(32n) -+ 1 (the linear result, at 2^(32n), vanishes mod 2^(32n)).
// On 8 tasks the long walks go through the parallelizer.
TEST(CarryFinish, LinearCyclicNegacyclicAgainstGmp) {
    const char* names[] = {"linear", "cyclic", "negacyclic"};
    const int deltas[] = {0, -1, 1};
    std::mt19937_64 rng(3);
    std::vector<Shape> shapes(std::begin(kShapes), std::end(kShapes));
    shapes.insert(shapes.end(), std::begin(kLongWalks), std::end(kLongWalks));
    for (const Shape& s : shapes)
        for (int pattern = 0; pattern < 4; pattern++)
            for (uint64_t tasks : {1u, 8u})
                for (int kind = 0; kind < 3; kind++) {
                    test::CountingParallelizer counting(shared_parallelizer());
                    Pass p(s, rng, pattern);
                    Mpz expected, got, m, t;
                    p.value_below_top(expected);
                    p.last_entry(t);
                    if (kind == 1) mpz_add(expected, expected, t);
                    if (kind == 2) mpz_sub(expected, expected, t);
                    modulus(m, p.n(), deltas[kind]);
                    mpz_fdiv_r(expected, expected, m);
                    int64_t result = 0;
                    if (kind == 0) result = p.buffer.finish_linear(s.words_per_block, p.full(), &counting, tasks);
                    if (kind == 1) result = p.buffer.finish_cyclic(s.words_per_block, p.full(), &counting, tasks);
                    if (kind == 2) {
                        result = p.buffer.finish_negacyclic(s.words_per_block, p.full(), counting, tasks);
                        ASSERT_LE(result, 1);
                    }
                    const bool long_walk = s.carry_k >= 11;
                    if (tasks > 1 && long_walk) {
                        EXPECT_GE(counting.ranges.load(), 1u) << "the walk ran on one thread";
                    }
                    mpz_from_words(got, p.words.data(), p.n());
                    mpz_set_si(t, result);
                    add_at(got, t, p.n());
                    mpz_fdiv_r(got, got, m);
                    EXPECT_EQ(mpz_cmp(got, expected), 0)
                        << names[kind] << " " << describe(s) << " pattern " << pattern << " tasks " << tasks;
                }
}

// One carry that runs through every sub-block above the first: +1 over
// all-ones words, -1 over zeros, from entry 0 alone. The parallel walk
// must hand it on sub-block by sub-block exactly as one walk does.
TEST(CarryFinish, ACarryRunsThroughEverySubBlockOnEveryTaskCount) {
    for (const Shape& s : kLongWalks)
        for (bool up : {true, false})
            for (uint64_t tasks : {1u, 8u}) {
                SCOPED_TRACE(describe(s) + (up ? " up" : " down") + " tasks " + std::to_string(tasks));
                std::mt19937_64 rng(5);
                Pass p(s, rng, 0);
                std::fill(p.words.begin(), p.words.end(), up ? ~0u : 0u);
                p.buffer.clear();
                if (s.format.limbs)
                    static_cast<int64_t*>(p.buffer.entry(0))[0] = up ? 1 : -1;
                else
                    std::fill_n(static_cast<uint32_t*>(p.buffer.entry(0)), up ? 1 : s.format.units, up ? 1u : ~0u);
                EXPECT_EQ(p.buffer.finish_linear(s.words_per_block, p.full(), &shared_parallelizer(), tasks),
                          up ? 1 : -1);
                const uint64_t first = p.sub_block();
                for (uint64_t j = 0; j < p.n(); j++)
                    ASSERT_EQ(p.words[j], j < first ? (up ? ~0u : 0u) : (up ? 0u : ~0u)) << "word " << j;
            }
}

// The top carry of a negacyclic product in both directions, including the
// parallel fold over more than 8191 words.
TEST(CarryFinish, NegacyclicTopWrapsToTheFlag) {
    for (uint32_t memory_k : {3u, 11u})
        for (uint64_t tasks : {1u, 8u})
            for (bool ones : {false, true}) {
                const Shape s{word_form(4), memory_k, 2, 16};
                std::mt19937_64 rng(1);
                Pass p(s, rng, 0);
                std::fill(p.words.begin(), p.words.end(), ones ? ~0u : 0u);
                p.buffer.clear();
                // Last entry -1 over all-ones words, +1 over zeros: either way the
                // value is -1, which is 2^(32n) with the flag set.
                auto* last = static_cast<uint32_t*>(p.buffer.entry(p.buffer.entry_count() - 1));
                if (ones)
                    std::fill(last, last + 4, ~0u);
                else
                    last[0] = 1;
                EXPECT_EQ(p.buffer.finish_negacyclic(s.words_per_block, p.full(), shared_parallelizer(), tasks), 1);
                for (uint64_t j = 0; j < p.n(); j++) ASSERT_EQ(p.words[j], 0u) << j;
            }
}

TEST(CarryFinish, SingleSubBlock) {
    // carry_k = 0: linear adds nothing, cyclic adds the entry at word 0,
    // negacyclic subtracts it there.
    const Shape s{word_form(2), 2, 0, 4};
    std::mt19937_64 rng(2);
    for (int kind = 0; kind < 3; kind++) {
        Pass p(s, rng, 0);
        std::fill(p.words.begin(), p.words.end(), 100u);
        p.buffer.clear();
        static_cast<uint32_t*>(p.buffer.entry(0))[0] = 7;
        if (kind == 0) p.buffer.finish_linear(s.words_per_block, p.full());
        if (kind == 1) p.buffer.finish_cyclic(s.words_per_block, p.full());
        if (kind == 2) p.buffer.finish_negacyclic(s.words_per_block, p.full(), shared_parallelizer(), 1);
        EXPECT_EQ(p.words[0], kind == 0 ? 100u : kind == 1 ? 107u : 93u) << kind;
        for (uint64_t j = 1; j < p.n(); j++) EXPECT_EQ(p.words[j], 100u);
    }
}

// A cyclic finish whose wrapped carry leaves the top again brings it back in
// at word 0: the words alone hold the residue modulo 2^(32n) - 1.
TEST(CarryFinish, CyclicCarryLeavingTheTopAgainWrapsOnce) {
    const Shape s{word_form(2), 2, 0, 4};
    std::mt19937_64 rng(4);
    for (bool up : {true, false}) {
        Pass p(s, rng, 0);
        std::fill(p.words.begin(), p.words.end(), up ? ~0u : 0u);
        p.buffer.clear();
        auto* entry = static_cast<uint32_t*>(p.buffer.entry(0));
        if (up)
            entry[0] = 1;  // (2^(32n) - 1) + 1 = 1
        else
            std::fill(entry, entry + 2, ~0u);  // 0 - 1 = 2^(32n) - 2
        EXPECT_EQ(p.buffer.finish_cyclic(s.words_per_block, p.full()), 0) << up;
        EXPECT_EQ(p.words[0], up ? 1u : 0xFFFFFFFEu) << up;
        for (uint64_t j = 1; j < p.n(); j++) EXPECT_EQ(p.words[j], up ? 0u : ~0u) << up << " " << j;
    }
}

TEST(CarryFinish, LinearStopsAtTheWindowEnd) {
    // The window ends inside sub-block 3: entries 0, 1 and 2 are added, entry
    // 2's carry runs off the end and is dropped, entry 3 is never read.
    const Shape s{word_form(2), 3, 3, 16};
    std::mt19937_64 rng(4);
    Pass p(s, rng, 0);
    const uint64_t e = p.sub_block(), end = 3 * e + 5;
    for (uint64_t j = 3 * e; j < end; j++) p.words[j] = ~0u;
    auto* entry2 = static_cast<uint32_t*>(p.buffer.entry(2));
    entry2[0] = 1;
    entry2[1] = 0;
    Mpz expected, got, m, t;
    mpz_from_words(expected, p.words.data(), end);
    for (uint64_t i = 0; i < 3; i++) {
        entry_value(t, s.format, p.buffer.entry(i));
        add_at(expected, t, e * (i + 1));
    }
    modulus(m, end, 0);
    mpz_fdiv_r(expected, expected, m);
    const std::vector<uint32_t> above(p.words.begin() + end, p.words.end());
    EXPECT_EQ(p.buffer.finish_linear(s.words_per_block, OutputWindow{p.words.data(), 0, end}), 0);
    mpz_from_words(got, p.words.data(), end);
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    for (uint64_t j = 3 * e; j < end; j++) EXPECT_EQ(p.words[j], 0u);
    EXPECT_TRUE(std::equal(above.begin(), above.end(), p.words.begin() + end));
}

TEST(CarryFinish, LinearOverAWindowAboveWordZero) {
    // With no carry crossing the window's first word from below (a stopper
    // word there), the window holds what a full window holds.
    std::mt19937_64 rng(6);
    for (const Shape& s : kShapes) {
        if (s.carry_k < 2) continue;
        for (uint64_t shift : {0u, 13u}) {
            Pass full(s, rng, 0);
            const uint64_t first = 2 * full.sub_block() + shift;
            full.words[first - 1] = 0x7FFFFFFFu;
            if (s.format.limbs)  // limb entries carry through the unstored words as zeros
                std::fill(full.words.begin(), full.words.begin() + first, 0u);
            std::vector<uint32_t> part(full.words.begin() + first, full.words.end());
            Pass copy(s, rng, 0);
            std::memcpy(copy.storage.data(), full.storage.data(), full.storage.storage.size() * 8);
            full.buffer.finish_linear(s.words_per_block, full.full());
            copy.buffer.finish_linear(s.words_per_block, OutputWindow{part.data(), first, full.n()});
            EXPECT_TRUE(std::equal(part.begin(), part.end(), full.words.begin() + first))
                << describe(s) << " first " << first;
        }
    }
}

TEST(CarryFinish, CyclicAndNegacyclicNeedAFullWindow) {
    for (int kind = 0; kind < 2; kind++) {
        const test::ChildResult r = test::run_in_child([&] {
            const Shape s{word_form(2), 3, 2, 16};
            std::mt19937_64 rng(9);
            Pass p(s, rng, 0);
            const OutputWindow window{p.words.data() + 1, 1, p.n()};
            if (kind == 0) p.buffer.finish_cyclic(s.words_per_block, window);
            if (kind == 1) p.buffer.finish_negacyclic(s.words_per_block, window, shared_parallelizer(), 1);
        });
        EXPECT_EQ(r.exit_code, 1) << kind;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

// ---------------------------------------------------------------- fold

TEST(FoldNegacyclicTop, Examples) {
    std::vector<uint32_t> words(5, ~0u);
    Parallelizer& par = shared_parallelizer();
    EXPECT_EQ(fold_negacyclic_top(-1, words.data(), 5, par, 1), 1);
    for (uint32_t w : words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(fold_negacyclic_top(1, words.data(), 5, par, 1), 1);
    for (uint32_t w : words) EXPECT_EQ(w, 0u);
    EXPECT_EQ(fold_negacyclic_top(0, words.data(), 5, par, 1), 0);
    EXPECT_EQ(fold_negacyclic_top(-1, words.data(), 0, par, 1), 1);
    EXPECT_EQ(fold_negacyclic_top(1, words.data(), 0, par, 1), 1);
}

// words + flag * 2^(32n) = words before + carry * 2^(32n) modulo 2^(32n) + 1.
TEST(FoldNegacyclicTop, AgainstGmp) {
    std::mt19937_64 rng(12);
    Parallelizer& par = shared_parallelizer();
    for (uint64_t n : {1u, 3u, 20000u})
        for (int pattern = 0; pattern < 4; pattern++)
            for (int64_t a = -3; a <= 3; a++)
                for (uint64_t tasks : {1u, 8u}) {
                    std::vector<uint32_t> words = random_words<uint32_t>(rng, n, pattern);
                    if (rng() % 3 == 0) std::fill(words.begin() + 1, words.end(), a < 0 ? ~0u : 0u);
                    if (rng() % 4 == 0) words[0] = static_cast<uint32_t>(rng() % 3);
                    Mpz expected, got, m, t;
                    mpz_from_words(expected, words.data(), n);
                    mpz_set_si(t, a);
                    add_at(expected, t, n);
                    modulus(m, n, 1);
                    mpz_fdiv_r(expected, expected, m);
                    const uint8_t flag = fold_negacyclic_top(a, words.data(), n, par, tasks);
                    ASSERT_LE(flag, 1);
                    mpz_from_words(got, words.data(), n);
                    mpz_set_ui(t, flag);
                    add_at(got, t, n);
                    mpz_fdiv_r(got, got, m);
                    EXPECT_EQ(mpz_cmp(got, expected), 0) << "n " << n << " a " << a << " pattern " << pattern;
                }
}

// ---------------------------------------------------------------- group merge

TEST(MergeGroups, BorrowCrossesTheSixtyFourBitBoundary) {
    // An N64 mode-3 group of two sub-blocks: entry 0 (-1) borrows through the
    // zero words of sub-block 1, and the group carry -1 meets entry 1 = 2^64,
    // whose low 64 bits are zero. The merged entry is 2^64 - 1.
    const Shape s{word_form(4), 1, 1, 16};
    std::mt19937_64 rng(7);
    Pass p(s, rng, 0);
    std::fill(p.words.begin(), p.words.end(), 0u);
    p.buffer.clear();
    std::fill_n(static_cast<uint32_t*>(p.buffer.entry(0)), 4, ~0u);
    static_cast<uint32_t*>(p.buffer.entry(1))[2] = 1;
    p.buffer.merge_groups(1, s.words_per_block, p.words.data());
    const auto* merged = static_cast<const uint32_t*>(p.buffer.entry(0));
    EXPECT_EQ(merged[0], ~0u);
    EXPECT_EQ(merged[1], ~0u);
    EXPECT_EQ(merged[2], 0u);
    EXPECT_EQ(merged[3], 0u);
    const auto* cleared = static_cast<const uint32_t*>(p.buffer.entry(1));
    for (int k = 0; k < 4; k++) EXPECT_EQ(cleared[k], 0u);
    for (uint64_t j = 0; j < 16; j++) EXPECT_EQ(p.words[j], 0u);
    for (uint64_t j = 16; j < 32; j++) EXPECT_EQ(p.words[j], ~0u);
}

// Merging keeps words + entries exactly (before: each entry at the start of
// the next sub-block; after: each group's entry at the start of the next
// group) and leaves only the groups' first entries nonzero.
TEST(MergeGroups, KeepsTheValueExactly) {
    std::mt19937_64 rng(10);
    for (const Shape& s : kShapes)
        for (uint32_t group_k = 0; group_k <= s.carry_k; group_k++)
            for (int pattern = 0; pattern < 4; pattern++) {
                Pass p(s, rng, pattern);
                const std::vector<uint32_t> before_words = p.words;
                const std::vector<uint64_t> before_entries = p.storage.storage;
                Mpz before, after, t;
                p.value(before, 1, p.buffer.entry_count());
                p.buffer.merge_groups(group_k, s.words_per_block, p.words.data());
                p.value(after, uint64_t{1} << group_k, p.buffer.entry_count());
                EXPECT_EQ(mpz_cmp(after, before), 0) << describe(s) << " group_k " << group_k;
                if (group_k == 0) {
                    EXPECT_EQ(p.words, before_words);
                    EXPECT_EQ(p.storage.storage, before_entries);
                    continue;
                }
                for (uint64_t i = 0; i < p.buffer.entry_count(); i++) {
                    if (i % (uint64_t{1} << group_k) == 0) continue;
                    entry_value(t, s.format, p.buffer.entry(i));
                    EXPECT_EQ(mpz_sgn(t.v), 0) << describe(s) << " group_k " << group_k << " entry " << i;
                }
            }
}

}  // namespace
}  // namespace kvp
