// The modular check of exact binary-splitting results, against residues of
// the signed values computed with GMP.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "numbers/number_views.h"
#include "numbers/numbers_fixture.h"
#include "platform/parallel/parallel_framework.h"
#include "series/bsr_verify.h"
#include "support/console_capture.h"
#include "support/word_types.h"

namespace kvp {
namespace {

using test::kMersenne61;
using test::Mpz;

template <typename W>
class BsrVerifyTest : public ::testing::Test {};

using test::WordTypes;
TYPED_TEST_SUITE(BsrVerifyTest, WordTypes);

// Never destroyed, like the number tests' pool: forked children must not
// join threads they do not have.
Parallelizer& pool() {
    static Parallelizer* parallelizer = create_framework("pushpool").release()->make_parallelizer().release();
    return *parallelizer;
}

// Records the range runs it passes on, in the order they start.
class RecordingParallelizer final : public Parallelizer {
public:
    std::mutex mutex;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;

    void run_pair(ParallelTask& a, ParallelTask& b) override { pool().run_pair(a, b); }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ranges.emplace_back(start, end);
        }
        pool().run_range(task, start, end);
    }
};

// sign * words * 2^(bits(W) * exponent) modulo 2^61-1, canonical.
template <typename W>
uint64_t gmp_signed_residue(const std::vector<W>& words, int64_t exponent, uint8_t sign) {
    Mpz x, m(kMersenne61), factor(2);
    test::mpz_from_words(x, words.data(), words.size());
    if (sign == 0) mpz_neg(x, x);
    const uint64_t shift = 8 * sizeof(W) * static_cast<uint64_t>(exponent < 0 ? -exponent : exponent);
    mpz_powm_ui(factor, factor, shift, m);
    if (exponent < 0) mpz_invert(factor, factor, m);
    mpz_mul(x, x, factor);
    mpz_mod(x, x, m);
    return mpz_sgn(x.v) == 0 ? 0 : mpz_getlimbn(x.v, 0);
}

// One result in its own words, carrying the residue GMP gives.
template <typename W>
struct Result {
    std::vector<W> words;
    ExactFloat<W> view{};

    Result(std::vector<W> w, int64_t exponent, uint8_t sign) : words(std::move(w)) {
        view = ExactFloat<W>{words.data(), words.size(), words.empty() ? 0 : exponent, sign, 0, words.data(),
                             words.size()};
        view.residue = gmp_signed_residue(words, view.exponent, sign);
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

template <typename W>
using Results = std::vector<std::unique_ptr<Result<W>>>;

// n results: the first of `first_length` words, the others of up to 40;
// exponents and signs cycle through their cases.
template <typename W>
Results<W> make_results(std::mt19937_64& rng, uint64_t n, uint64_t first_length) {
    static const int64_t exponents[] = {0, 3, -1, -2, 1};
    Results<W> out;
    for (uint64_t i = 0; i < n; i++) {
        const uint64_t length = i == 0 ? first_length : 1 + rng() % 40;
        std::vector<W> words = test::random_words<W>(rng, length, static_cast<int>(i % 4));
        if (!words.empty() && words.back() == 0) words.back() = 1;
        out.push_back(std::make_unique<Result<W>>(std::move(words), exponents[(i + rng()) % 5],
                                                  static_cast<uint8_t>(rng() & 1)));
    }
    return out;
}

// Runs the form with as many results as `results` holds.
template <typename W>
void verify(uint64_t start, uint64_t end, const Results<W>& results, Parallelizer& parallelizer, uint64_t tasks) {
    const ExactFloat<W>* p[4] = {};
    for (size_t i = 0; i < results.size(); i++) p[i] = &results[i]->view;
    switch (results.size()) {
        case 2: {
            const ExactFloat<W>* const r[2] = {p[0], p[1]};
            kqb_Verify_BSR<W>(start, end, r, parallelizer, tasks);
            break;
        }
        case 3: {
            const ExactFloat<W>* const r[3] = {p[0], p[1], p[2]};
            kqb_Verify_BSR<W>(start, end, r, parallelizer, tasks);
            break;
        }
        default: {
            const ExactFloat<W>* const r[4] = {p[0], p[1], p[2], p[3]};
            kqb_Verify_BSR<W>(start, end, r, parallelizer, tasks);
            break;
        }
    }
}

struct Shape {
    uint64_t n;
    uint64_t first_length;
    uint64_t tasks;
};

// Sequential and parallel (first result above 9999 words), with one task,
// fewer tasks than results, and several per result.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {2, 1, 1},     {3, 17, 1},   {4, 40, 0},      {2, 9999, 4},    {4, 300, 8},
        {2, 10000, 1}, {3, 12001, 2}, {4, 10000, 3}, {2, 30000, 7}, {3, 25000, 16},
    };
    return all;
}

std::string label(const Shape& s) {
    return std::to_string(s.n) + " results, " + std::to_string(s.first_length) + " words, " + std::to_string(s.tasks) +
           " tasks";
}

TYPED_TEST(BsrVerifyTest, MatchingResiduesPassSilently) {
    using W = TypeParam;
    std::mt19937_64 rng(71);
    for (const Shape& s : shapes()) {
        SCOPED_TRACE(label(s));
        Results<W> results = make_results<W>(rng, s.n, s.first_length);
        test::ConsoleCapture capture("", false);
        EXPECT_NO_THROW(verify<W>(5, 9, results, pool(), s.tasks));
        EXPECT_EQ(capture.output(), "");
    }
}

TYPED_TEST(BsrVerifyTest, CarriedResiduesAreComparedReduced) {
    using W = TypeParam;
    std::mt19937_64 rng(72);
    Results<W> results = make_results<W>(rng, 4, 50);
    // A zero-length result: residue 0, carried as 0 or as M.
    results[3] = std::make_unique<Result<W>>(std::vector<W>{}, 0, 1);
    for (uint64_t multiple : {0, 1, 2, 6}) {
        SCOPED_TRACE(multiple);
        for (auto& r : results) r->view.residue = gmp_signed_residue(r->words, r->view.exponent, r->view.sign) +
                                                 multiple * kMersenne61;
        EXPECT_NO_THROW(verify<W>(0, 1, results, pool(), 2));
    }
}

// (a - b) modulo 2^61-1, canonical.
uint64_t mod_difference(uint64_t a, uint64_t b) {
    a %= kMersenne61;
    b %= kMersenne61;
    return a >= b ? a - b : a + kMersenne61 - b;
}

// The report with colours off: the difference of result i shown reduced.
std::string expected_report(const std::string& a, const std::string& b, const std::vector<uint64_t>& shown) {
    std::string text = "\n\nException Encountered: BSRModularCheckFailedException\n\n"
                       "In Function: kqb_Verify_BSR()\n\n"
                       "Modular Redundancy Check Failed\n\n";
    text += "    a =             " + a + "\n";
    text += "    b =             " + b + "\n";
    for (size_t i = 0; i < shown.size(); i++) {
        std::string lbl = "    hash[" + std::to_string(i) + "] = ";
        lbl.resize(20, ' ');
        text += lbl + std::to_string(shown[i]) + "\n";
    }
    return text + "\n\n";
}

TYPED_TEST(BsrVerifyTest, OneChangedWordFailsAtItsResult) {
    using W = TypeParam;
    std::mt19937_64 rng(73);
    for (const Shape& s : shapes()) {
        for (uint64_t changed = 0; changed < s.n; changed++) {
            SCOPED_TRACE(label(s) + ", result " + std::to_string(changed) + " changed");
            Results<W> results = make_results<W>(rng, s.n, s.first_length);
            Result<W>& bad = *results[changed];
            bad.words[rng() % bad.words.size()] ^= static_cast<W>(W(1) << (rng() % (8 * sizeof(W))));
            const uint64_t now = gmp_signed_residue(bad.words, bad.view.exponent, bad.view.sign);
            std::vector<uint64_t> shown(s.n, 0);
            shown[changed] = mod_difference(bad.view.residue, now);
            ASSERT_NE(shown[changed], 0u);

            test::ConsoleCapture capture("", false);
            try {
                verify<W>(1000, 1234567, results, pool(), s.tasks);
                ADD_FAILURE() << "no exception";
            } catch (const BSRModularCheckFailedException& e) {
                EXPECT_EQ(std::string(e.function), "kqb_Verify_BSR()");
                EXPECT_EQ(std::string(e.message), "Modular Redundancy Check Failed");
                EXPECT_EQ(e.a, 1000u);
                EXPECT_EQ(e.b, 1234567u);
                ASSERT_EQ(e.hashes.size(), s.n);
                for (uint64_t i = 0; i < s.n; i++) {
                    // Unreduced differences: M (a match) up to 2M.
                    EXPECT_GE(e.hashes[i], kMersenne61);
                    EXPECT_LE(e.hashes[i], 2 * kMersenne61);
                    EXPECT_EQ(e.hashes[i] % kMersenne61, shown[i]) << i;
                }
            }
            // Printed once, before it is thrown.
            EXPECT_EQ(capture.output(), expected_report("1,000", "1,234,567", shown));
        }
    }
}

TYPED_TEST(BsrVerifyTest, ParallelFromTenThousandWordsWithTasksSharedOut) {
    using W = TypeParam;
    std::mt19937_64 rng(74);
    struct Case {
        uint64_t n, first_length, tasks;
        bool over_results;     // one task per result
        bool residue_ranges;   // per-result residues cut into tasks
    };
    // A single task per result hashes on the calling task; tasks / n rounds
    // up, so 3 tasks over 2 results give each residue 2.
    const Case cases[] = {
        {2, 9999, 1, false, false}, {2, 10000, 1, true, false}, {4, 20000, 4, true, false},
        {2, 20000, 3, true, true},   {3, 20000, 7, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " results, " + std::to_string(c.first_length) + " words, " +
                     std::to_string(c.tasks) + " tasks");
        Results<W> results = make_results<W>(rng, c.n, c.first_length);
        // Long later results, so their residues may run in parallel too.
        for (uint64_t i = 1; i < c.n; i++) {
            results[i] = std::make_unique<Result<W>>(test::random_words<W>(rng, 20000), 0, 1);
        }
        RecordingParallelizer recording;
        EXPECT_NO_THROW(verify<W>(0, 1, results, recording, c.tasks));
        const auto& ranges = recording.ranges;
        EXPECT_EQ(!ranges.empty(), c.over_results);
        if (!ranges.empty()) {
            EXPECT_EQ(ranges[0], std::make_pair(uint64_t(0), c.n));
        }
        EXPECT_EQ(ranges.size() > 1, c.residue_ranges);
    }
}

}  // namespace
}  // namespace kvp
