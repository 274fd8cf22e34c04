/*
 * Checks carry propagation through little-endian word arrays, first in plain memory and then in a
 * far array reached by load and store. Expected sums come from hand-written tables or from GMP
 * through reference_add; once a serial routine agrees with them, the parallel and far variants are
 * compared with it. The random generators have fixed seeds, so a failing input comes back on the
 * next run. The far tests also watch the traffic: the byte counters of the in-memory far array
 * show how far the walk went, and a recording progress iteration logs the calls it receives. The
 * routines work in place, so each call gets a fresh copy of its input.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/in_memory_far.h"
#include "numbers/carry.h"
#include "numbers_fixture.h"
#include "platform/system/status_nodes.h"
#include "numbers/swap_carries.h"
#include "support/word_types.h"

namespace {

using kvp::CarryPair;
using kvp::SignedWord;
using kvp::test::Mpz;

// The outer cast matters for a W narrower than int: there ~W(0) is promoted to int and comes out
// as -1 rather than as a value of type W.
template <typename W>
constexpr W kOnes = static_cast<W>(~W(0));

KVP_WORD_TYPED_SUITE(CarryTest);

// The value of the words plus sum(carries[i] * W^positions[i]), split into
// n words and the signed carry out of the top.
template <typename W>
std::pair<std::vector<W>, int> reference_add(const std::vector<W>& words, const std::vector<int64_t>& carries,
                                             const std::vector<uint64_t>& positions) {
    // Each position must be at most n. A carry at position n lies wholly above the words and moves
    // only the returned quotient.
    const uint64_t n = words.size();
    Mpz v, term, modulus;
    kvp::test::mpz_from_words(v, words.data(), n);
    for (size_t i = 0; i < carries.size(); i++) {
        mpz_set_si(term, carries[i]);
        // Positions count words while the shift counts bits: position 2 with 8-byte words shifts
        // by 2 * 8 * 8 = 128 bits.
        mpz_mul_2exp(term, term, positions[i] * 8 * sizeof(W));
        mpz_add(v, v, term);
    }
    mpz_set_ui(modulus, 1);
    mpz_mul_2exp(modulus, modulus, n * 8 * sizeof(W));
    Mpz q, r;
    // Floor division keeps the remainder in 0..W^n - 1 for negative totals too. Adding -1 to two
    // zero words gives q = -1 and r = W^2 - 1, which is two words of all ones and a borrow out.
    // Truncating division would give q = 0 and a negative remainder that no word array can hold.
    mpz_fdiv_qr(q, r, v, modulus);
    return {kvp::test::words_from_mpz<W>(r, n), static_cast<int>(mpz_get_si(q))};
}

// Classifies by looking at each word, independent of any carry logic, which makes it a check on
// the state byte. An empty vector would count as all zeros, because all_of holds for an empty
// range and the zero test runs first.
template <typename W>
uint8_t truthful_state(const std::vector<W>& w) {
    if (std::all_of(w.begin(), w.end(), [](W x) { return x == 0; })) return kvp::kBlockAllZeros;
    if (std::all_of(w.begin(), w.end(), [](W x) { return x == kOnes<W>; })) return kvp::kBlockAllOnes;
    return kvp::kBlockMixed;
}

// A carry of +1 passes only a block of all ones (0xFF), and -1 only a block of all zeros (0x00); a
// mixed block (0x80) absorbs both. In the first step case the incoming 1 runs through the all-ones
// block and meets that block's own carry of -1, so 1 - 1 = 0 leaves it. A merged state stays
// uniform only when both halves have the same uniform state.
TEST(CarryPairs, PassThroughStepAndMerge) {
    EXPECT_EQ(kvp::carry_pass_through(1, 0xFF), 1);
    EXPECT_EQ(kvp::carry_pass_through(-1, 0x00), -1);
    EXPECT_EQ(kvp::carry_pass_through(1, 0x80), 0);
    EXPECT_EQ(kvp::carry_pass_through(-1, 0x80), 0);
    EXPECT_EQ(kvp::carry_pass_through(1, 0x00), 0);
    EXPECT_EQ(kvp::carry_pass_through(-1, 0xFF), 0);
    EXPECT_EQ(kvp::carry_pair_step(1, CarryPair{0xFF, -1}), 0);
    EXPECT_EQ(kvp::carry_pair_step(0, CarryPair{0x00, 1}), 1);
    EXPECT_EQ(kvp::carry_pair_merge({0x00, 0}, {0x00, 1}).state, 0x00);
    EXPECT_EQ(kvp::carry_pair_merge({0x00, 0}, {0x00, 1}).carry, 1);
    EXPECT_EQ(kvp::carry_pair_merge({0xFF, 0}, {0xFF, -1}).state, 0xFF);
    EXPECT_EQ(kvp::carry_pair_merge({0x00, 0}, {0xFF, 0}).state, 0x80);
    EXPECT_EQ(kvp::carry_pair_merge({0x80, 0}, {0x80, 0}).state, 0x80);
}

TYPED_TEST(CarryTest, AddWordEdgeCases) {
    using W = TypeParam;
    const W ones = kOnes<W>;
    struct Case {
        int64_t c;
        std::vector<W> in, out;
        int64_t ret;
    };
    // Word 0 is the least significant. Adding -3 to {2, 0, 9}: 2 - 3 wraps to all ones and
    // borrows, the 0 also becomes all ones and borrows, and 9 drops to 8, which ends the borrow
    // with a return of 0. With no words there is nothing to absorb c, so it comes back whole: 5
    // returns 5.
    const std::vector<Case> cases = {
        {1, {ones, ones}, {0, 0}, 1},
        {-1, {0, 0}, {ones, ones}, -1},
        {5, {}, {}, 5},
        {0, {3, 4}, {3, 4}, 0},
        {1, {ones, 7}, {0, 8}, 0},
        {-1, {0, 5}, {ones, 4}, 0},
        {-3, {2, 0, 9}, {ones, ones, 8}, 0},
        {2, {ones - 1, ones}, {0, 0}, 1},
        {-1, {1, 0}, {0, 0}, 0},
    };
    for (const Case& k : cases) {
        std::vector<W> w = k.in;
        EXPECT_EQ(kvp::add_word<W>(static_cast<SignedWord<W>>(k.c), w.data(), w.size()), k.ret) << k.c;
        EXPECT_EQ(w, k.out) << k.c;
    }
}

TYPED_TEST(CarryTest, AddWordAgreesWithGmp) {
    using W = TypeParam;
    std::mt19937_64 rng(11);
    for (int iter = 0; iter < 400; iter++) {
        // With n at least 1 and c no larger than a word, the carry out of the top can only be -1,
        // 0 or 1. An empty array would return c itself.
        const uint64_t n = 1 + rng() % 40;
        std::vector<W> w = kvp::test::random_words<W>(rng, n, iter % 4);
        SignedWord<W> c = static_cast<SignedWord<W>>(rng());
        // Every third pass swaps the random word for a plain unit carry, with the sign taken from
        // the parity: pass 3 adds 1, pass 6 adds -1.
        if (iter % 3 == 0) c = (iter % 2) ? 1 : -1;
        const auto expected = reference_add<W>(w, {static_cast<int64_t>(c)}, {0});
        const SignedWord<W> out = kvp::add_word<W>(c, w.data(), n);
        EXPECT_EQ(w, expected.first);
        EXPECT_EQ(out, c == 0 ? 0 : expected.second);
    }
}

TYPED_TEST(CarryTest, SerialClassifierEdgeCases) {
    using W = TypeParam;
    const W ones = kOnes<W>;
    struct Case {
        int64_t c;
        std::vector<W> in, out;
        uint16_t ret;
    };
    // The result packs the carry out as a signed high byte and the state as the low byte, and the
    // state describes the words after the addition. Adding -3 to {1, 0} leaves {ones - 1, ones}
    // and borrows from the top: carry -1 is 0xFF, mixed is 0x80, together 0xFF80. Adding 1 to
    // {ones - 1, ones} ends as all ones without a carry, so 0x00FF.
    const std::vector<Case> cases = {
        {0, {0, 0, 0}, {0, 0, 0}, 0x0000},
        {0, {ones, ones}, {ones, ones}, 0x00FF},
        {0, {ones, 0}, {ones, 0}, 0x0080},
        {1, {ones, ones}, {0, 0}, 0x0100},
        {-1, {0, 0}, {ones, ones}, 0xFFFF},
        {1, {ones, 7}, {0, 8}, 0x0080},
        {-1, {0, 5}, {ones, 4}, 0x0080},
        {1, {ones - 1, ones}, {ones, ones}, 0x00FF},
        {1, {ones - 1, 3}, {ones, 3}, 0x0080},
        {-2, {2, 0}, {0, 0}, 0x0000},
        {-2, {2, 1}, {0, 1}, 0x0080},
        {3, {ones, ones}, {2, 0}, 0x0180},
        {-3, {1, 0}, {ones - 1, ones}, 0xFF80},
        {5, {1}, {6}, 0x0080},
        {-1, {1}, {0}, 0x0000},
    };
    for (const Case& k : cases) {
        std::vector<W> w = k.in;
        EXPECT_EQ(kvp::bp_ksr_carry<W>(static_cast<SignedWord<W>>(k.c), w.data(), w.size()), k.ret) << k.c;
        EXPECT_EQ(w, k.out) << k.c;
    }
}

// Arrays that steer a carry: it dies in the head, in a uniform head with a
// uniform rest, runs through whole blocks into a mixed block, or off the top.
template <typename W>
std::vector<std::pair<int64_t, std::vector<W>>> classifier_cases(uint64_t n, std::mt19937_64& rng) {
    // Needs n of at least 3: the code below writes v[2] and computes n - 3, which would wrap for a
    // smaller unsigned n.
    const W ones = kOnes<W>;
    std::vector<std::pair<int64_t, std::vector<W>>> out;
    std::vector<W> all_ones(n, ones), all_zeros(n, 0);
    out.push_back({1, all_ones});
    out.push_back({-1, all_zeros});
    out.push_back({0, all_ones});
    out.push_back({0, all_zeros});
    std::vector<W> v = all_ones;
    v[0] = ones - 1;
    out.push_back({1, v});  // dies at once; the array becomes all ones
    v = all_zeros;
    v[0] = 1;
    out.push_back({-1, v});  // dies at once; the array becomes all zeros
    v = all_zeros;
    v[0] = 3;
    out.push_back({1, v});   // dies at once, mixed
    v = all_ones;
    v[2] = 5;
    out.push_back({1, v});   // dies inside the 4-word head
    // Indices 4 and 5 sit just behind the 4-word head, while n - 1 lets the carry reach the very
    // last word before it dies.
    for (uint64_t stop : {n / 2, n - 1, n - 3, uint64_t(9000), uint64_t(4), uint64_t(5)}) {
        // The fixed stops can lie outside a short array: 9000 is skipped for n = 8191, 8192 and
        // 8196.
        if (stop >= n) continue;
        v = all_ones;
        // The 17 is neither 0 nor all ones, so it ends either carry. Adding 1 zeroes the words
        // below it and makes it 18; adding -1 to the all-zeros array fills the words below with
        // ones and makes it 16. In both cases the words above stay as they were.
        v[stop] = 17;
        out.push_back({1, v});
        v = all_zeros;
        v[stop] = 17;
        out.push_back({-1, v});
    }
    // The arithmetic shift leaves a signed 24-bit value. The reference takes c as it is while the
    // tested routine gets it cast to SignedWord<W>, so c has to fit that type for the two to
    // agree. Braces evaluate left to right, which fixes the order of the two draws from rng.
    for (int p = 0; p < 4; p++) out.push_back({static_cast<int64_t>(rng()) >> 40, kvp::test::random_words<W>(rng, n, p)});
    return out;
}

TYPED_TEST(CarryTest, ParallelClassifierMatchesSerial) {
    using W = TypeParam;
    std::mt19937_64 rng(5);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    // 8191 and 8192 straddle the block size, 8196 adds four words to one block, and 3 * 8192 + 5 =
    // 24581 leaves an uneven remainder.
    for (uint64_t n : {uint64_t(8191), uint64_t(8192), uint64_t(8196), uint64_t(3 * 8192 + 5), uint64_t(70000)}) {
        for (const auto& [c, input] : classifier_cases<W>(n, rng)) {
            std::vector<W> serial = input;
            const uint16_t expected = kvp::bp_ksr_carry<W>(static_cast<SignedWord<W>>(c), serial.data(), n);
            const auto ref = reference_add<W>(input, {c}, {0});
            // The serial result becomes the yardstick for the parallel runs below, so a mismatch
            // with GMP ends the test here instead of failing again for each task count.
            ASSERT_EQ(serial, ref.first);
            EXPECT_EQ(kvp::carry_of(expected), ref.second);
            EXPECT_EQ(kvp::state_of(expected), truthful_state(serial));
            // The parallel result, state byte included, must not depend on the number of tasks,
            // even where tasks are many for the length: 100 tasks over 8191 words is about 82
            // words each.
            for (uint64_t tasks : {1, 2, 3, 7, 64, 100}) {
                std::vector<W> w = input;
                const uint16_t got = kvp::bp_ksr_carry<W>(static_cast<SignedWord<W>>(c), w.data(), n, par, tasks);
                EXPECT_EQ(got, expected) << "n=" << n << " c=" << c << " tasks=" << tasks;
                EXPECT_TRUE(w == serial) << "n=" << n << " c=" << c << " tasks=" << tasks;
            }
        }
    }
}

TEST(CarryFatal, ClassifierOfEmptyArrayEndsTheProgram) {
    // The block runs in a child process, so neither the exit nor the redirected descriptor touches
    // the test runner. Both conditions must hold: exit code 1 and the message on standard error.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the console writes to standard output; the matcher reads standard error
            uint64_t w = 0;
            kvp::bp_ksr_carry<uint64_t>(1, &w, 0);
        },
        ::testing::ExitedWithCode(1), "bp_ksr_carry\\(\\): Length cannot be zero\\.");
}

// Pending carries at block starts, checked against GMP, through the serial
// (n < 8192) and the parallel walk and the variant that is always parallel.
TYPED_TEST(CarryTest, FixupSettlesPendingCarries) {
    using W = TypeParam;
    std::mt19937_64 rng(21);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    // Block i has its pending carry at word offset + i * chunk of an array of n words. The number
    // of blocks may not exceed 64, the size of the pair arrays below.
    struct Shape {
        uint64_t n, offset, chunk, blocks;
    };
    // The last shape sends most of its carries over the top: block 4 already aims at 4 + 4 * 8192
    // = 32772, beyond n = 30000, so blocks 4 to 63 can only add to the returned carry.
    const std::vector<Shape> shapes = {
        {1000, 2, 100, 10},  {8000, 10, 1000, 8},   {8192, 0, 2048, 4},   {50000, 6, 8192, 7},
        {40960, 0, 8192, 6},  // pair 5 aims exactly at the top
        {100000, 3, 9000, 12}, {30000, 4, 8192, 64},
    };
    for (const Shape& s : shapes) {
        for (int p = 0; p < 4; p++) {
            for (int sign : {1, -1}) {
                const std::vector<W> input = kvp::test::random_words<W>(rng, s.n, p == 0 ? (sign > 0 ? 1 : 2) : p);
                // Only the carry of each pair is filled in below. The state keeps its initial
                // value whatever the words hold, and the result must come out right all the same.
                CarryPair pairs[64] = {};
                std::vector<int64_t> carries;
                std::vector<uint64_t> positions;
                for (uint64_t i = 0; i < s.blocks; i++) {
                    // About two blocks in three receive a carry. Within one run they share a sign,
                    // so they add up at the top rather than cancel.
                    const int8_t c = (rng() % 3 != 0) ? static_cast<int8_t>(sign) : 0;
                    pairs[i].carry = c;
                    const uint64_t at = s.offset + i * s.chunk;
                    // A carry aimed at or past the top leaves the array.
                    if (c != 0) {
                        carries.push_back(c);
                        // Clamping to n makes each such carry count as exactly one unit of the
                        // quotient. Left at n + 1, it would count as a whole W.
                        positions.push_back(std::min(at, s.n));
                    }
                }
                const auto ref = reference_add<W>(input, carries, positions);
                for (int always = 0; always < 2; always++) {
                    std::vector<W> w = input;
                    CarryPair scratch[64];
                    // Both variants must start from the same pending carries, whatever the first
                    // call does to the pairs it is handed.
                    std::memcpy(scratch, pairs, sizeof(pairs));
                    const int out =
                        always ? kvp::par_carry_fixup_always<W>(scratch, s.blocks, s.chunk, w.data(), s.n, s.offset, par)
                               : kvp::par_carry_fixup<W>(scratch, s.blocks, s.chunk, w.data(), s.n, s.offset, par);
                    EXPECT_EQ(out, ref.second) << "n=" << s.n << " always=" << always;
                    EXPECT_TRUE(w == ref.first) << "n=" << s.n << " always=" << always;
                }
            }
        }
    }
}

TYPED_TEST(CarryTest, ParallelAddWord) {
    using W = TypeParam;
    const W ones = kOnes<W>;
    std::mt19937_64 rng(8);
    kvp::Parallelizer& par = kvp::test::threaded_parallelizer();
    std::vector<std::pair<int64_t, std::vector<W>>> cases;
    cases.push_back({1, std::vector<W>(20000, ones)});
    cases.push_back({-1, std::vector<W>(20000, 0)});
    cases.push_back({0, std::vector<W>(20000, ones)});
    cases.push_back({1, std::vector<W>(8191, ones)});
    std::vector<W> v(100000, ones);
    // The 77777 words of all ones below turn to zero and this word becomes 1, so the carry dies
    // deep inside the array.
    v[77777] = 0;
    cases.push_back({1, v});
    v.assign(100000, 0);
    // The borrow crosses 99999 zero words and is absorbed by the top word, which goes from 1 to 0:
    // the longest run that still returns 0.
    v[99999] = 1;
    cases.push_back({-1, v});
    v.assign(30000, ones);
    v[1] = 0;
    cases.push_back({1, v});  // dies inside the first 4 words
    for (int p = 0; p < 4; p++) cases.push_back({(p % 2) ? 1 : -1, kvp::test::random_words<W>(rng, 50000, p)});
    for (const auto& [c, input] : cases) {
        const auto ref = reference_add<W>(input, {c}, {0});
        for (uint64_t tasks : {1, 2, 7, 64}) {
            std::vector<W> w = input;
            const int out = kvp::par_add_word<W>(static_cast<SignedWord<W>>(c), w.data(), w.size(), par, tasks);
            EXPECT_EQ(out, c == 0 ? 0 : ref.second) << "tasks=" << tasks;
            EXPECT_TRUE(w == ref.first) << "n=" << input.size() << " c=" << c << " tasks=" << tasks;
        }
    }
}

// Records what the carry tells its progress iteration.
struct ProgressLog {
    // The log lives outside the iteration because the callee takes ownership of the iteration and
    // destroys it; the test reads the log afterwards.
    std::vector<std::string> events;
    bool destroyed = false;
};

// Keeps a reference to the log, which must therefore outlive the iteration. Only update,
// add_completed and the destructor leave a trace; the node and frame methods do nothing or return
// null. The running total serves both completed getters.
class RecordingIteration final : public kvp::StatusIteration {
public:
    explicit RecordingIteration(ProgressLog& log) : log_(log) {}
    ~RecordingIteration() override { log_.destroyed = true; }
    std::unique_ptr<kvp::StatusIteration> make_iteration(kvp::ColorString, uint64_t, int, char) override {
        return nullptr;
    }
    void update(int force) override { log_.events.push_back("update " + std::to_string(force)); }
    uint64_t get_completed(kvp::StatusTree&) override { return completed_; }
    void pop_frame(kvp::StatusFrame&) override {}
    void push_text(kvp::ColorString) override {}
    void push_text(std::vector<kvp::ColorString>) override {}
    kvp::StatusNode* push_node(std::unique_ptr<kvp::StatusNode>&&) override { return nullptr; }
    void add_completed(uint64_t n) override {
        completed_ += n;
        log_.events.push_back("add " + std::to_string(n));
    }
    uint64_t completed() const override { return completed_; }

private:
    ProgressLog& log_;
    uint64_t completed_ = 0;
};

// Bundles a far array holding the words at a byte offset with a scan record whose buffer is the
// local work vector. The record stores a raw pointer into work, so a copy of this object would
// still point at the original's buffer.
template <typename W>
struct FarSetup {
    kvp::test::InMemoryFarArray far;
    std::vector<W> work;
    kvp::SwapScanContext record;

    // The far array gets 64 spare bytes behind the words, so a range may run past the words and
    // still lie inside the array.
    FarSetup(const std::vector<W>& words, uint64_t offset_bytes, uint64_t buffer_words, uint64_t tasks)
        : far(offset_bytes + words.size() * sizeof(W) + 64), work(buffer_words) {
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!words.empty()) std::memcpy(far.data() + offset_bytes, words.data(), words.size() * sizeof(W));
        record.buffer_bytes = buffer_words * sizeof(W);
        record.tasks = tasks;
        record.buffer = work.empty() ? nullptr : work.data();
        record.parallelizer = &kvp::test::threaded_parallelizer();
        // Comes last so that the counters cover only what the carry itself reads and writes.
        far.reset_counters();
    }
    // The offset counts bytes and n counts words. Copying bytes also works at an offset that is
    // not aligned for W.
    std::vector<W> words_at(uint64_t offset_bytes, uint64_t n) const {
        std::vector<W> out(n);
        std::memcpy(out.data(), far.data() + offset_bytes, n * sizeof(W));
        return out;
    }
};

TYPED_TEST(CarryTest, FarCarryThatDiesEarlyTouchesOnlyTheFirstChunk) {
    using W = TypeParam;
    // The carry ends at once, 7 + 1 = 8, and the 8 beside the all-ones words makes the first chunk
    // mixed. No carry plus a mixed state means later chunks cannot change the result, so the walk
    // stops.
    std::vector<W> words(5000, kOnes<W>);
    words[0] = 7;
    FarSetup<W> s(words, 24, 1024, 4);
    ProgressLog log;
    const uint16_t out =
        kvp::fp_ksr_carry_t<W>(std::make_unique<RecordingIteration>(log), s.record, 1, s.far, 24, words.size());
    EXPECT_EQ(out, 0x0080);
    // The first chunk is 64 words although the buffer holds 1024, and it is written back whole
    // even though one word changed.
    EXPECT_EQ(s.far.bytes_read(), 64 * sizeof(W));
    EXPECT_EQ(s.far.bytes_written(), 64 * sizeof(W));
    EXPECT_EQ(s.words_at(24, 1)[0], W(8));
    EXPECT_EQ(log.events, (std::vector<std::string>{"add 64", "update 0"}));
    EXPECT_TRUE(log.destroyed);
}

TYPED_TEST(CarryTest, FarCarryWalksDoublingChunks) {
    using W = TypeParam;
    const W ones = kOnes<W>;
    std::mt19937_64 rng(3);
    struct Case {
        int64_t c;
        std::vector<W> words;
        uint64_t buffer_words;
        uint64_t tasks;
    };
    std::vector<Case> cases;
    std::vector<W> v(40000, ones);
    v[1000] = 3;
    cases.push_back({1, v, 512, 2});      // dies in the fifth chunk (64+128+256+512+512 > 1000)
    cases.push_back({1, std::vector<W>(40000, ones), 20000, 7});  // off the top, parallel chunks
    cases.push_back({-1, std::vector<W>(3000, 0), 100000, 3});
    cases.push_back({0, std::vector<W>(3000, 0), 256, 1});        // classification of the whole array
    cases.push_back({0, std::vector<W>(3000, ones), 256, 1});
    // A buffer smaller than 64 words sets the first chunk: 10 words go as 4, 4 and 2, with the
    // borrow handed from chunk to chunk and out of the top.
    cases.push_back({-5, std::vector<W>(10, 0), 4, 1});
    cases.push_back({1, std::vector<W>(1, ones), 1, 1});
    for (int p = 0; p < 4; p++) cases.push_back({p % 2 ? 1 : -1, kvp::test::random_words<W>(rng, 9000, p), 700, 3});
    for (const Case& k : cases) {
        const uint64_t n = k.words.size();
        FarSetup<W> s(k.words, 8, k.buffer_words, k.tasks);
        ProgressLog log;
        const uint16_t out = kvp::fp_ksr_carry_t<W>(std::make_unique<RecordingIteration>(log), s.record,
                                                    static_cast<SignedWord<W>>(k.c), s.far, 8, n);
        std::vector<W> expected = k.words;
        const uint16_t ref = kvp::bp_ksr_carry<W>(static_cast<SignedWord<W>>(k.c), expected.data(), n);
        // Comparing the whole array also proves that the words behind the stopping point were left
        // alone.
        EXPECT_TRUE(s.words_at(8, n) == expected) << "c=" << k.c << " n=" << n;
        EXPECT_EQ(kvp::carry_of(out), kvp::carry_of(ref)) << "c=" << k.c << " n=" << n;
        // The state covers the visited part: the whole array unless the walk stopped on a mixed range.
        if (kvp::state_of(out) != kvp::kBlockMixed) {
            EXPECT_EQ(kvp::state_of(out), kvp::state_of(ref));
        }
        // The chunks: 64 words (or the buffer), doubling, capped by the buffer.
        uint64_t done = 0, t = std::min<uint64_t>({k.buffer_words, 64, n});
        std::vector<std::string> expected_events;
        // The read counter tells how far the walk really went; the loop below rebuilds the chunk
        // sizes that must add up to it.
        const uint64_t visited = s.far.bytes_read() / sizeof(W);
        while (done < visited) {
            expected_events.push_back("add " + std::to_string(t));
            expected_events.push_back("update 0");
            done += t;
            // For a buffer of 512 and n = 40000 the sizes run 64, 128, 256, 512, 512. The inner
            // min keeps the unsigned subtraction from wrapping if done ever passes n.
            t = std::min({2 * t, k.buffer_words, n - std::min(done, n)});
        }
        EXPECT_EQ(done, visited);
        EXPECT_EQ(log.events, expected_events);
        // Each chunk read is written back, also when c is 0 and the words do not change.
        EXPECT_EQ(s.far.bytes_written(), s.far.bytes_read());
    }
}

TYPED_TEST(CarryTest, FarCarryFailuresWriteNothing) {
    using W = TypeParam;
    std::vector<W> words(100, kOnes<W>);
    {
        FarSetup<W> s(words, 0, 64, 1);
        try {
            kvp::fp_ksr_carry_t<W>(nullptr, s.record, 1, s.far, 0, 0);
            ADD_FAILURE() << "no exception";
        } catch (const kvp::InvalidParametersException& e) {
            EXPECT_EQ(e.function, "fp_ksr_carry_t()");
            EXPECT_EQ(e.message, "Length cannot be zero.");
        }
        EXPECT_EQ(s.far.bytes_written(), 0u);
    }
    // Neither size holds one whole word, so both are reported as a buffer of 0 words where 1 is
    // required.
    for (uint64_t bytes : {uint64_t(0), uint64_t(sizeof(W) - 1)}) {
        FarSetup<W> s(words, 0, 1, 1);
        s.record.buffer_bytes = bytes;
        ProgressLog log;
        try {
            kvp::fp_ksr_carry_t<W>(std::make_unique<RecordingIteration>(log), s.record, 1, s.far, 0, 100);
            ADD_FAILURE() << "no exception";
        } catch (const kvp::BufferTooSmallException& e) {
            EXPECT_EQ(e.function, "");
            EXPECT_EQ(e.buffer_size, 0u);
            EXPECT_EQ(e.required_size, 1u);
        }
        EXPECT_EQ(s.far.bytes_read(), 0u);
        EXPECT_EQ(s.far.bytes_written(), 0u);
        // Ownership passed to the callee, so the iteration has to be destroyed when the call
        // throws as well.
        EXPECT_TRUE(log.destroyed);
        EXPECT_TRUE(log.events.empty());
    }
    {
        // A range one word past the array's end is refused before any chunk
        // is read or written back.
        FarSetup<W> s(words, 8, 256, 1);
        // The words plus the spare bytes: with 8-byte words this is (8 + 800 + 64 - 8) / 8 = 108.
        const uint64_t words_in_far = (s.far.size() - 8) / sizeof(W);
        EXPECT_THROW(kvp::fp_ksr_carry_t<W>(nullptr, s.record, 1, s.far, 8, words_in_far + 1),
                     kvp::FarMemoryOutOfBoundsException);
        EXPECT_EQ(s.far.bytes_read(), 0u);
        EXPECT_EQ(s.far.bytes_written(), 0u);
        // The largest range that fits is accepted, and the carry dies in the spare words behind
        // the 100 words of all ones.
        EXPECT_EQ(kvp::fp_ksr_carry_t<W>(nullptr, s.record, 1, s.far, 8, words_in_far), 0x0080);
    }
}

TEST(InMemoryFarArray, RangesPastTheEndRaise) {
    kvp::test::InMemoryFarArray far(100);
    unsigned char buf[200] = {};
    far.store(buf, 90, 10);
    far.load(buf, 0, 100);
    // An empty range exactly at the end is legal, while the same empty range at 101 is refused
    // below.
    far.load(buf, 100, 0);
    EXPECT_EQ(far.bytes_read(), 100u);
    EXPECT_EQ(far.bytes_written(), 10u);
    struct Case {
        uint64_t offset, bytes;
    };
    // The last two ranges wrap in 64 bits: 1 + UINT64_MAX is 0 and UINT64_MAX + 2 is 1. A bounds
    // check that compares the plain sum with the size would let them through.
    for (const Case& k : {Case{91, 10}, Case{101, 0}, Case{1, UINT64_MAX}, Case{UINT64_MAX, 2}}) {
        try {
            far.load(buf, k.offset, k.bytes);
            ADD_FAILURE() << "load did not raise";
        } catch (const kvp::FarMemoryOutOfBoundsException& e) {
            EXPECT_EQ(e.function, "FarMemory::load()");
            EXPECT_EQ(e.object_size, 100u);
            EXPECT_EQ(e.access_offset, k.offset);
            EXPECT_EQ(e.access_length, k.bytes);
        }
        try {
            far.store(buf, k.offset, k.bytes);
            ADD_FAILURE() << "store did not raise";
        } catch (const kvp::FarMemoryOutOfBoundsException& e) {
            EXPECT_EQ(e.function, "FarMemory::store()");
        }
    }
    EXPECT_EQ(far.bytes_written(), 10u);
}

}  // namespace
