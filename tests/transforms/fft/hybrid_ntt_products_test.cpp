// The Hybrid NTT's multiplier and algorithm objects: products against GMP on
// the rows of both tables, through a product table and the objects, windows
// starting at and inside coefficients, the same words on every task count
// and framework, kept spectra, the coefficient check, the length checks and
// the objects' figures.
#include "transforms/fft/hybrid_ntt.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "multiply/algorithm_table.h"
#include "multiply/product_table_scope.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/hybrid_ntt_algorithm.h"
#include "transforms/fft/hybrid_ntt_lengths.h"
#include "transforms/fft/hybrid_ntt_recursion.h"
#include "transforms/fft/hybrid_ntt_test_support.h"

namespace kvp {
namespace {

using test::gmp_window;
using test::random_words;

// Products of the row tests: at most 2 * 10^5 32-bit words.
constexpr uint64_t kLargestProductWords = 200000;
// Comes to 6,400,000 bits. It is both the size that shared_tables() reserves for and the capacity
// at which the row loops stop, so raising it lengthens the row tests and enlarges the shared
// tables together.
constexpr uint64_t kLargestProductBits = 32 * kLargestProductWords;

// 64-byte aligned bytes, filled with a pattern the products must not need.
struct Bytes {
    // Owns the block, so a Bytes can be moved but not copied, and raw pointers taken from get()
    // hold only while their owner lives.
    std::unique_ptr<void, AlignedBlockRelease> block;
    uint64_t size;
    // At least 64 bytes are allocated, so a figure of zero still gives a real block, but size
    // keeps the number asked for. Contexts pass that number on as their scratch size and must not
    // claim the padding.
    explicit Bytes(uint64_t n) : block(aligned_malloc(std::max<uint64_t>(n, 64), 64)), size(n) {
        std::memset(block.get(), 0xA5, n);
    }
    void* get() const { return block.get(); }
    unsigned char* bytes() const { return static_cast<unsigned char*>(block.get()); }
};

// The FFT's block tables for every element a product of up to `bits` bits
// can meet, as the HNT objects reserve them.
struct HntTables : test::HntElementTables {
    // The 32-bit object does the reserving for both word widths. That works because the size is
    // given in bits: ObjectContext hands the same set to 32-bit and 64-bit products.
    explicit HntTables(uint64_t bits) : HntElementTables(hybrid_ntt_algorithm<uint32_t>(), bits) {}
};

// Built on the first call and shared by the tests after that. Products above kLargestProductBits
// need tables of their own, as the one-million-word test makes.
HntTables& shared_tables() {
    static HntTables tables(kLargestProductBits);
    return tables;
}

// The operand patterns of the row tests; the last is a long times a short.
enum class Shape { random, ones, sparse, unbalanced };
// Tests index this by row number modulo 4, so the order matters. In the primary test even rows use
// 32-bit words and odd rows 64-bit ones, which pairs random and sparse with 32 bits, ones and
// unbalanced with 64. In the secondary test index 1, all ones, also selects the rows that are
// squared.
constexpr Shape kShapes[] = {Shape::random, Shape::ones, Shape::sparse, Shape::unbalanced};

template <typename W>
struct Operands {
    std::vector<W> a, b;
};

// Two operands whose product has `words` words.
template <typename W>
Operands<W> operands(std::mt19937_64& rng, Shape shape, uint64_t words) {
    // For 1100 words the unbalanced shape gives 1000 and 100; the max keeps the short operand at
    // one word or more when words is below 11. The other shapes halve, so 7 words split into 3 and
    // 4 and a is never the longer one. The two lengths add up to words in both cases.
    const uint64_t na = shape == Shape::unbalanced ? words - std::max<uint64_t>(words / 11, 1) : words / 2;
    const uint64_t nb = words - na;
    switch (shape) {
        case Shape::ones:
            return {std::vector<W>(na, W(~W(0))), std::vector<W>(nb, W(~W(0)))};
        case Shape::sparse:
            // Initialisers in braces are evaluated left to right, so a draws from rng before b
            // whatever the compiler, and a fixed seed keeps giving the same pair.
            return {random_words<W>(rng, na, 2), random_words<W>(rng, nb, 2)};
        default:
            // Also serves unbalanced, which differs from random in its lengths and not in its
            // words.
            return {random_words<W>(rng, na), random_words<W>(rng, nb)};
    }
}

// One product or square through a built multiplier in buffers of its own
// figures, window [s, e); a guard word after the window must stay.
template <typename W>
std::vector<W> run(HybridNTT& m, const TransformContext& ctx, const std::vector<W>& a, const std::vector<W>* b,
                   uint64_t s, uint64_t e) {
    // Sized exactly by the multiplier's own figures and filled with the 0xA5 pattern, so a product
    // that counts on zeroed memory would give wrong words here. The second spectrum k is unused
    // when squaring.
    Bytes w(m.spectrum_bytes), k(m.spectrum_bytes), work(m.work_bytes);
    // One word more than the window, which makes the last one the guard. The cast cuts the pattern
    // to 0x5A5A5A5A for 32-bit words. The window must satisfy s <= e, or the unsigned length
    // wraps.
    std::vector<W> out(e - s + 1, W(0x5A5A5A5A5A5A5A5Aull));
    // A null b selects the square. Callers that pass nullptr have to write run<uint32_t>, since W
    // cannot be deduced from a null pointer literal.
    if (b == nullptr) {
        m.sqr_r_x(ctx, work.get(), out.data(), s, e, w.get(), a.data(), a.size());
    } else {
        m.mul_rr_xx(ctx, work.get(), out.data(), s, e, w.get(), a.data(), a.size(), k.get(), b->data(), b->size());
    }
    // The guard is read before pop_back drops it; what is returned is the window alone, ready to
    // compare with gmp_window.
    EXPECT_EQ(out.back(), W(0x5A5A5A5A5A5A5A5Aull)) << "written beyond the window";
    out.pop_back();
    return out;
}

// The sizes are compared first, so memcmp never reads past the shorter vector, and a result of the
// wrong length counts as a mismatch.
template <typename W>
bool same_words(const std::vector<W>& got, const std::vector<W>& want) {
    return got.size() == want.size() && std::memcmp(got.data(), want.data(), sizeof(W) * want.size()) == 0;
}

// Rows are numbered from 1 in messages while the loops count from 0: "row 1" is index 0.
std::string row_name(const char* table, size_t i, const HybridNttRow& row) {
    return std::string(table) + " row " + std::to_string(i + 1) + " (" + std::to_string(row.levels) + ":" +
           std::to_string(row.root_step) + ")";
}

// A context over the tables with scratch for a product of `length` words.
template <typename W>
struct ObjectContext {
    // Declared before ctx because ctx keeps a bare pointer into this block. The object must
    // outlive the calls that are given its ctx.
    Bytes scratch;
    ComputeContext ctx;
    // length counts words of W, and tasks has to be the same number in the scratch figure and in
    // the context, as the scratch needed is asked for per task count. par may be null.
    ObjectContext(uint64_t length, uint64_t tasks, Parallelizer* par)
        : scratch(hybrid_ntt_algorithm<W>().scratch_bytes(length, tasks)) {
        ctx.tasks = tasks;
        ctx.parallelizer = par;
        ctx.tables = &shared_tables().set;
        ctx.scratch = scratch.get();
        ctx.scratch_bytes = scratch.size;
    }
};

// One product of the row's capacity (of 32- or 64-bit words) through the
// object and, above the BKT row, one square through the product table.
template <typename W>
void expect_row_products(const HybridNttRow& row, Shape shape, std::mt19937_64& rng) {
    constexpr uint64_t word_bits = 8 * sizeof(W);
    // Rounded down to whole words. The product still has to be long enough that a build for this
    // length picks this very row, which the block below checks.
    const uint64_t words = hybrid_ntt_row_capacity(row) / word_bits;
    const Operands<W> x = operands<W>(rng, shape, words);
    MultiplierBuffer buffer;
    {
        // The guard is declared after the buffer the multiplier is built in, so it goes first at
        // the end of the function's scopes. This multiplier is inspected and not run; the product
        // below goes through the object, which does its own setup.
        MultiplierGuard m(hybrid_ntt_algorithm<W>().build(&buffer, words, 1));
        // The downcast relies on the HNT objects building a HybridNTT. It gives access to the
        // parameters, which show that the length alone led to the row under test.
        const auto& h = static_cast<const HybridNTT&>(*m);
        EXPECT_EQ(h.params.levels, row.levels);
        EXPECT_EQ(h.params.root_step, row.root_step);
    }
    ObjectContext<W> oc(words, 1, nullptr);
    // Filled with 7 so that words the product fails to write do not pass for zeros.
    std::vector<W> out(words, W(7));
    hybrid_ntt_algorithm<W>().mul(oc.ctx, out.data(), x.a.data(), x.a.size(), x.b.data(), x.b.size());
    EXPECT_TRUE(same_words(out, gmp_window(x.a, x.b, 0, words))) << int(shape);
    // The square takes the first n words of a. Halved shapes have exactly n of them, and the
    // unbalanced one has more: of 1100 words, a holds 1000 and n is 550. For an odd count 2n is
    // one below words, so the scratch already made for words is enough.
    const uint64_t n = words / 2;
    // At or below this size the forced table is not expected to choose HNT, and the ASSERT further
    // down would fail, so small rows end here with their product checked.
    if (2 * n * word_bits <= test::kForcedBktBits) return;
    test::ForcedTableOf<W> forced("HNT", hybrid_ntt_algorithm<W>());
    // The static get_algorithm_sqr call below takes no table argument and depends on this scope to
    // find the forced one. Declared after forced, it ends before the table is destroyed.
    test::TableScope<W> scope(forced.table);
    // Compares addresses: without it another algorithm could compute a correct square and the test
    // would pass without touching HNT. A failure returns from this helper alone, and the caller
    // goes on to the next row.
    ASSERT_EQ(&forced.table.get_algorithm(2 * n), &hybrid_ntt_algorithm<W>());
    std::vector<W> sq(2 * n, W(7));
    AlgorithmTable::get_algorithm_sqr<W>(oc.ctx, sq.data(), x.a.data(), n);
    const std::vector<W> a(x.a.begin(), x.a.begin() + int64_t(n));
    EXPECT_TRUE(same_words(sq, gmp_window(a, a, 0, 2 * n))) << "square " << int(shape);
}

TEST(HybridNttProducts, PrimaryRowsThroughTheObjectsAndAProductTableEqualGmp) {
    std::mt19937_64 rng(1301);
    uint64_t rows = 0;
    for (size_t i = 0; i < hybrid_ntt_primary_rows.size(); i++) {
        const HybridNttRow& row = hybrid_ntt_primary_rows[i];
        // Leaving the loop at the first row that is too large relies on the rows being in
        // ascending capacity; smaller rows placed after a large one would go untested.
        if (hybrid_ntt_row_capacity(row) > kLargestProductBits) break;
        SCOPED_TRACE(row_name("primary", i, row));
        const Shape shape = kShapes[i % 4];
        if (i % 2 == 0) {
            expect_row_products<uint32_t>(row, shape, rng);
        } else {
            expect_row_products<uint64_t>(row, shape, rng);
        }
        rows++;
    }
    // Keeps the test from passing on little or nothing, should the size limit or the table's order
    // change.
    EXPECT_GE(rows, 100u);
}

TEST(HybridNttProducts, SecondaryRowsEqualGmp) {
    std::mt19937_64 rng(1302);
    const TransformContext ctx{1, nullptr, nullptr, &shared_tables().set};
    uint64_t rows = 0;
    for (size_t i = 0; i < hybrid_ntt_secondary_rows.size(); i++) {
        const HybridNttRow& row = hybrid_ntt_secondary_rows[i];
        const uint64_t capacity = hybrid_ntt_row_capacity(row);
        if (capacity > kLargestProductBits) break;
        SCOPED_TRACE(row_name("secondary", i, row));
        // Built from the row itself, so the length lookup of the algorithm objects plays no part
        // and the secondary row is certain to be the one used.
        HybridNTT m(row, capacity, 1);
        const uint64_t words = capacity / 32;
        const Operands<uint32_t> x = operands<uint32_t>(rng, kShapes[i % 4], words);
        EXPECT_TRUE(same_words(run(m, ctx, x.a, &x.b, 0, words), gmp_window(x.a, x.b, 0, words)));
        // Index 1 of kShapes is all ones, so the squares run on carry-heavy words. The operand has
        // words / 2 words, which makes the full square 2 * (words / 2) words, within the capacity.
        if (i % 4 == 1) {
            EXPECT_TRUE(same_words(run<uint32_t>(m, ctx, x.a, nullptr, 0, 2 * x.a.size()),
                                   gmp_window(x.a, x.a, 0, 2 * x.a.size())));
        }
        rows++;
    }
    EXPECT_GE(rows, 10u);
}

// The first primary row of k levels.
const HybridNttRow& first_row_of(uint32_t k) {
    // Returns a reference into the row table, not a copy. Callers use it for the levels; the
    // capacity then follows from the row found first.
    for (const HybridNttRow& row : hybrid_ntt_primary_rows)
        if (row.levels == k) return row;
    // Fails the calling test with a clear message, where falling off the end would return a
    // reference to nothing.
    throw std::logic_error("no row of " + std::to_string(k) + " levels");
}

// Windows whose low words take carries from below them: starting a word
// before, at and after a coefficient's first word and inside it, and
// windows ending inside a coefficient's low part, on carry-heavy operands.
TEST(HybridNttProducts, WindowsAtAndInsideCoefficientsEqualGmp) {
    std::mt19937_64 rng(1303);
    for (uint32_t k : {4u, 6u, 9u}) {
        const HybridNttRow& row = first_row_of(k);
        for (uint64_t tasks : {uint64_t(1), uint64_t(4)}) {
            HybridNTT m(row, hybrid_ntt_row_capacity(row), tasks);
            SCOPED_TRACE(testing::Message() << k << " levels, e " << m.params.element_words << ", " << tasks
                                            << " tasks");
            const TransformContext ctx{tasks, &test::threaded_parallelizer(), nullptr, &shared_tables().set};
            // M is the number of 32-bit words from one coefficient's start to the next, so
            // coefficient j begins at word j * M of the product.
            const uint64_t words = m.bits / 32, M = m.params.piece_words;
            for (Shape shape : {Shape::ones, Shape::random}) {
                const Operands<uint32_t> x = operands<uint32_t>(rng, shape, words);
                // A coefficient about a third of the way up: 5 of 16 for 4 levels, 21 of 64 for 6,
                // 170 of 512 for 9. Then 2 * j is still inside the product, which gives the
                // windows below an end well away from the top.
                const uint64_t j = (uint64_t(1) << k) / 3;
                struct Window {
                    uint64_t s, e;
                };
                // With 4 levels j is 5, so the starts fall at 5M - 1, 5M, 5M + 1 and in the middle
                // of coefficient 5; the window from word 1 ends one word into coefficient 10, and
                // the next one stops a word short of coefficient 11. The last window is the top
                // word alone, with all carries coming from words that are not returned.
                const Window windows[] = {{0, words},
                                          {j * M - 1, words},
                                          {j * M, words - 1},
                                          {j * M + 1, words},
                                          {j * M + M / 2, words},
                                          {1, 2 * j * M + 1},
                                          {j * M + 2, (2 * j + 1) * M - 1},
                                          {words - 1, words}};
                for (const Window& w : windows) {
                    SCOPED_TRACE(testing::Message() << "[" << w.s << ", " << w.e << ")");
                    // The same multiplier serves all the windows, products and squares in turn, so
                    // state left behind by one call would show in a later one.
                    EXPECT_TRUE(same_words(run(m, ctx, x.a, &x.b, w.s, w.e), gmp_window(x.a, x.b, w.s, w.e)));
                    EXPECT_TRUE(same_words(run<uint32_t>(m, ctx, x.a, nullptr, w.s, w.e),
                                           gmp_window(x.a, x.a, w.s, w.e)));
                }
            }
        }
    }
}

TEST(HybridNttProducts, EveryTaskCountAndFrameworkGivesTheSameWords) {
    std::mt19937_64 rng(1304);
    for (uint32_t k : {6u, 8u, 9u, 10u}) {
        const HybridNttRow& row = first_row_of(k);
        const uint64_t capacity = hybrid_ntt_row_capacity(row);
        const uint64_t words = capacity / 32;
        SCOPED_TRACE(testing::Message() << k << " levels, " << words << " words");
        const Operands<uint32_t> x = operands<uint32_t>(rng, Shape::random, words);
        // GMP's answers are computed once per row. Each run is compared with these, so agreement
        // between task counts follows from agreement with GMP.
        const std::vector<uint32_t> product = gmp_window(x.a, x.b, 0, words);
        const std::vector<uint32_t> square = gmp_window(x.a, x.a, 0, words);
        const auto expect_same = [&](uint64_t tasks, Parallelizer* par, const std::string& what) {
            SCOPED_TRACE(testing::Message() << what << ", " << tasks << " tasks");
            // Built anew for each task count, because the split depths are fixed in the
            // constructor from the tasks it is given and ctx must carry the same number.
            HybridNTT m(row, capacity, tasks);
            // With more than one task both directions must really split; at depth 0 the runs would
            // take the sequential path and prove nothing about the parallel one. A failed ASSERT
            // leaves the lambda, not the test.
            if (tasks > 1) {
                ASSERT_GT(m.depth, 0u);
                ASSERT_GT(m.inverse_depth, 0u);
            }
            const TransformContext ctx{tasks, par, nullptr, &shared_tables().set};
            EXPECT_TRUE(same_words(run(m, ctx, x.a, &x.b, 0, words), product));
            EXPECT_TRUE(same_words(run<uint32_t>(m, ctx, x.a, nullptr, 0, words), square));
        };
        for (uint64_t tasks = 1; tasks <= 8; tasks++) expect_same(tasks, &test::threaded_parallelizer(), "pushpool");
        // Beyond 8: the splits reach the twisted column and row drivers.
        expect_same(32, &test::threaded_parallelizer(), "pushpool");
        // The multiplier is still built for 8 tasks, so the split tree is the same and is walked
        // without a parallelizer.
        expect_same(8, nullptr, "no parallelizer");
        for (const char* name : framework_names()) {
            // Lives for one pass of the loop, so a framework's parallelizer is destroyed before
            // the next one is created.
            const std::unique_ptr<Parallelizer> par = create_framework(name)->make_parallelizer();
            expect_same(8, par.get(), name);
        }
    }
}

// One row with the parallel passes on 8 tasks.
struct KeptRun {
    // Members are initialised in the order they are declared, and the order is needed: words reads
    // m.bits, x needs words, and the three buffers take their sizes from m.
    HybridNTT m;
    TransformContext ctx;
    uint64_t words;
    Operands<uint32_t> x;
    Bytes w, k, work;
    explicit KeptRun(std::mt19937_64& rng)
        : m(first_row_of(8), hybrid_ntt_row_capacity(first_row_of(8)), 8),
          ctx{8, &test::threaded_parallelizer(), nullptr, &shared_tables().set},
          words(m.bits / 32),
          x(operands<uint32_t>(rng, Shape::random, words)),
          w(m.spectrum_bytes),
          k(m.spectrum_bytes),
          work(m.work_bytes) {}
    // Copies the whole spectrum, including bytes between elements, so a write anywhere in it is
    // noticed. The braces pick the vector's iterator constructor, since pointers do not convert to
    // uint8_t.
    std::vector<uint8_t> snapshot(const Bytes& b) const { return {b.bytes(), b.bytes() + m.spectrum_bytes}; }
};

TEST(HybridNttProducts, AKeptSpectrumServesRepeatedProductsUnchanged) {
    std::mt19937_64 rng(1305);
    KeptRun r(rng);
    const std::vector<uint32_t> want = gmp_window(r.x.a, r.x.b, 0, r.words);
    // b is transformed once, before the loop. The rounds below transform a into w and only read k,
    // which is what lets a caller reuse one operand's spectrum.
    r.m.forward(r.ctx, r.work.get(), r.k.get(), r.x.b.data(), r.x.b.size());
    const std::vector<uint8_t> kept = r.snapshot(r.k);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        std::vector<uint32_t> out(r.words, 7);
        // The same w and work are passed each round with the previous round's contents still in
        // them, so the result must not depend on what they hold.
        r.m.mul_rf_xf(r.ctx, r.work.get(), out.data(), 0, r.words, r.w.get(), r.x.a.data(), r.x.a.size(), r.k.get());
        EXPECT_TRUE(same_words(out, want));
        EXPECT_TRUE(r.snapshot(r.k) == kept) << "the kept spectrum changed";
    }
}

TEST(HybridNttProducts, ASquareConsumesItsSpectrumOnlyWhenWorkIsIt) {
    std::mt19937_64 rng(1306);
    KeptRun r(rng);
    const std::vector<uint32_t> want = gmp_window(r.x.a, r.x.a, 0, r.words);
    // Separate buffers: the spectrum stays and squares again the same.
    r.m.forward(r.ctx, r.work.get(), r.k.get(), r.x.a.data(), r.x.a.size());
    const std::vector<uint8_t> kept = r.snapshot(r.k);
    for (int round = 0; round < 2; round++) {
        std::vector<uint32_t> out(r.words, 7);
        // The first spectrum argument is where the inverse works, the second is the one it
        // squares. As w and k differ here, k has to come through unchanged.
        r.m.inverse_fsqr(r.ctx, r.work.get(), r.w.get(), r.k.get(), out.data(), 0, r.words);
        EXPECT_TRUE(same_words(out, want)) << round;
        EXPECT_TRUE(r.snapshot(r.k) == kept) << round;
    }
    // In place: the square is right and the spectrum is gone.
    std::vector<uint32_t> out(r.words, 7);
    // Passing k for both saves a buffer at the price of the spectrum: a second square from it
    // would need forward again.
    r.m.inverse_fsqr(r.ctx, r.work.get(), r.k.get(), r.k.get(), out.data(), 0, r.words);
    EXPECT_TRUE(same_words(out, want));
    // Pins down that the in-place form does overwrite, so the snapshots above are known to be able
    // to show a change.
    EXPECT_FALSE(r.snapshot(r.k) == kept);
}

// One element of a spectrum set to a random value: no product has that
// spectrum, and the inverse says so.
TEST(HybridNttProducts, ACorruptedSpectrumRaisesCoefficientTooLarge) {
    std::mt19937_64 rng(1307);
    for (uint32_t k : {4u, 8u}) {
        // With 8 tasks the failure still has to come out on the calling thread as the same
        // exception.
        for (uint64_t tasks : {uint64_t(1), uint64_t(8)}) {
            const HybridNttRow& row = first_row_of(k);
            HybridNTT m(row, hybrid_ntt_row_capacity(row), tasks);
            SCOPED_TRACE(testing::Message() << k << " levels, " << tasks << " tasks");
            const TransformContext ctx{tasks, &test::threaded_parallelizer(), nullptr, &shared_tables().set};
            const uint64_t words = m.bits / 32;
            const Operands<uint32_t> x = operands<uint32_t>(rng, Shape::random, words);
            Bytes s(m.spectrum_bytes), w(m.spectrum_bytes), work(m.work_bytes);
            m.forward(ctx, work.get(), s.get(), x.a.data(), x.a.size());
            // Element strides count 32-bit words, hence the cast before the arithmetic. The seeded
            // rng picks one of the 2^k elements, so a failing choice can be repeated.
            auto* element = static_cast<uint32_t*>(s.get()) + (rng() % (uint64_t(1) << k)) * m.params.element_stride;
            for (uint64_t i = 0; i < m.params.element_words; i++) element[i] = uint32_t(rng());
            // The word above the element_words low ones is the element's top word. Clearing it
            // keeps the element a proper value below 2^N, so what fails is the coefficient check
            // and not a malformed element.
            element[m.params.element_words] = 0;
            std::vector<uint32_t> out(words);
            try {
                m.inverse_fsqr(ctx, work.get(), w.get(), s.get(), out.data(), 0, words);
                // Reached when the inverse returns normally, in which case a wrong product would
                // have been handed out without notice.
                ADD_FAILURE() << "no exception";
            } catch (const AlgorithmFailedException& e) {
                EXPECT_EQ(e.function, "");
                EXPECT_EQ(e.message, "Coefficient is too large.");
            }
        }
    }
}

// All-ones operands give the largest coefficients a product can have.
TEST(HybridNttProducts, AllOnesOperandsAtFullCapacityNeverRaise) {
    for (uint32_t k : {4u, 5u, 6u, 8u, 10u}) {
        const HybridNttRow& row = first_row_of(k);
        HybridNTT m(row, hybrid_ntt_row_capacity(row), 4);
        SCOPED_TRACE(testing::Message() << k << " levels");
        const TransformContext ctx{4, &test::threaded_parallelizer(), nullptr, &shared_tables().set};
        const uint64_t words = m.bits / 32;
        const std::vector<uint32_t> ones(words / 2, ~uint32_t(0));
        // The inner check sits inside EXPECT_NO_THROW so that an exception is reported under this
        // row's trace and the remaining rows still run. Together with the corrupted spectrum
        // above, this holds the check's bound from both sides.
        EXPECT_NO_THROW(EXPECT_TRUE(same_words(run(m, ctx, ones, &ones, 0, words), gmp_window(ones, ones, 0, words))));
        EXPECT_NO_THROW(EXPECT_TRUE(
            same_words(run<uint32_t>(m, ctx, ones, nullptr, 0, words), gmp_window(ones, ones, 0, words))));
    }
}

TEST(HybridNttProducts, OperandsAndWindowsBeyondTheSizeAreRefusedBeforeWriting) {
    const HybridNttRow& row = first_row_of(6);
    HybridNTT m(row, hybrid_ntt_row_capacity(row), 1);
    const TransformContext ctx{1, nullptr, nullptr, &shared_tables().set};
    const uint64_t words = m.bits / 32;
    // One word more than the size allows, so the refused call below would have real input to read
    // even if it went ahead.
    const std::vector<uint32_t> in(words + 1, 3);
    Bytes s(m.spectrum_bytes), w(m.spectrum_bytes), work(m.work_bytes);
    m.forward(ctx, work.get(), s.get(), in.data(), words);
    const std::vector<uint8_t> before(s.bytes(), s.bytes() + m.spectrum_bytes);
    // need is the size in bits that the refused call asked for; the exception must report it
    // beside the multiplier's own m.bits, so that a caller can tell how far it was over.
    const auto expect_refused = [&](auto&& call, uint64_t need) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ConvolutionTooSmallException& e) {
            EXPECT_EQ(e.function, "HNT");
            EXPECT_EQ(e.convolution_size, m.bits);
            EXPECT_EQ(e.requested_size, need);
        }
    };
    expect_refused([&] { m.forward(ctx, work.get(), s.get(), in.data(), words + 1); }, 32 * (words + 1));
    // The valid spectrum in s was the target of the refused call, and must be as it was: the
    // length is checked before the first write.
    EXPECT_TRUE(std::memcmp(s.bytes(), before.data(), m.spectrum_bytes) == 0);
    std::vector<uint32_t> out(words + 1, 9);
    expect_refused([&] { m.inverse_fsqr(ctx, work.get(), w.get(), s.get(), out.data(), 0, words + 1); },
                   32 * (words + 1));
    // The window [2, words + 1) is only words - 1 words wide and would fit by width. It is refused
    // because the limit applies to its end, which is also what the exception reports.
    expect_refused([&] { m.inverse_fmul(ctx, work.get(), w.get(), s.get(), out.data(), 2, words + 1); },
                   32 * (words + 1));
    EXPECT_EQ(out, std::vector<uint32_t>(words + 1, 9));
    // The refused calls left s usable, so the largest allowed window now goes through, and the
    // extra word after it must keep its 9.
    m.inverse_fsqr(ctx, work.get(), w.get(), s.get(), out.data(), 0, words);
    EXPECT_EQ(out[words], 9u);
}

TEST(HybridNttProducts, OneMillionWordProductOnEightTasksEqualsGmp) {
    std::mt19937_64 rng(1308);
    const uint64_t n = 500000;  // 64-bit words each
    const std::vector<uint64_t> a = random_words<uint64_t>(rng, n), b = random_words<uint64_t>(rng, n, 3);
    // The product has 1,000,000 words of 64 bits, 64,000,000 bits in all, ten times what
    // shared_tables() covers.
    HntTables tables(2 * n * 64);
    // Asked for the product's length, not an operand's, and for the same 8 tasks that the context
    // names.
    Bytes scratch(hybrid_ntt_algorithm<uint64_t>().scratch_bytes(2 * n, 8));
    ComputeContext ctx;
    ctx.tasks = 8;
    ctx.parallelizer = &test::threaded_parallelizer();
    ctx.tables = &tables.set;
    ctx.scratch = scratch.get();
    ctx.scratch_bytes = scratch.size;
    std::vector<uint64_t> out(2 * n), want(2 * n);
    hybrid_ntt_algorithm<uint64_t>().mul(ctx, out.data(), a.data(), n, b.data(), n);
    // mpn_mul wants the first operand at least as long as the second and an output apart from
    // both; equal lengths and a separate vector meet that. The casts take a GMP limb to be 64 bits
    // wide.
    mpn_mul(reinterpret_cast<mp_limb_t*>(want.data()), reinterpret_cast<const mp_limb_t*>(a.data()), mp_size_t(n),
            reinterpret_cast<const mp_limb_t*>(b.data()), mp_size_t(n));
    EXPECT_TRUE(same_words(out, want));
}

// ---------------------------------------------------------------------------
// The drivers alone: each split tree, on any depth and with or without a
// parallelizer, leaves the elements the sequential transform leaves. Whole
// products reach only shallow trees; these reach every split path.

using Elements = std::vector<uint32_t>;

// 2^a elements `stride` apart (the others left as they are), random, with
// 2^N and 0 among them.
Elements random_elements(std::mt19937_64& rng, const HybridNttContext& ctx, uint32_t a, uint64_t stride) {
    const uint64_t s = ctx.element_stride, e = ctx.element_words;
    // stride counts elements and s counts words in an element. For a = 5 and stride 2 there are 64
    // elements in storage, 32 of them in the transform.
    Elements x((stride << a) * s);
    for (uint32_t& w : x) w = uint32_t(rng());
    // Clears each top word, which brings the random values below 2^N.
    for (uint64_t n = 0; n < (stride << a); n++) x[n * s + e] = 0;
    std::fill(x.begin() + int64_t(3 * s), x.begin() + int64_t(4 * s), 0u);
    // A top word of 1 over zero words is 2^N, the one value that needs the top word. Slots up to 5
    // are written, so at least six elements must exist.
    x[5 * s + e] = 1;
    std::fill(x.begin() + int64_t(5 * s), x.begin() + int64_t(5 * s + e), 0u);
    return x;
}

// One split tree to try: 2^a elements, depth halvings, and whether a parallelizer runs them.
struct DriverCase {
    uint32_t a;
    uint32_t depth;
    bool threaded;
};

TEST(HybridNttPasses, EveryDriverTreeLeavesTheSequentialElements) {
    std::mt19937_64 rng(1310);
    // e = 16: transforms of up to 11 levels, the 16-element leaves, twists
    // below 128e / 2^a.
    const HybridNttContext ctx = HybridNttContext::init(16, nullptr);
    // The sequential cases keep their depth, so the same split code runs without threads; 10
    // levels at depth 7 appears both ways.
    const DriverCase cases[] = {{5, 1, true}, {5, 3, false}, {7, 2, true}, {8, 4, true},
                                {10, 1, false}, {10, 3, true}, {10, 7, true}, {10, 7, false}};
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " levels, depth " << c.depth << (c.threaded ? "" : ", sequential"));
        Parallelizer* par = c.threaded ? &test::threaded_parallelizer() : nullptr;
        // The drivers get a slice of scratch for each of the 2^depth tasks, 128 slices at depth 7,
        // while the sequential transform needs one.
        Bytes scratch(ctx.task_scratch_bytes << c.depth), one(ctx.task_scratch_bytes);
        // For e = 16 the bound is 2048 / 2^a, which gives 63 for 5 levels, 15 for 7, 7 for 8 and 1
        // for 10.
        const uint64_t b = ((128 * ctx.element_words) >> c.a) - 1;  // the largest twist
        const auto check = [&](const char* what, uint64_t stride, auto&& parallel, auto&& sequential) {
            SCOPED_TRACE(what);
            // Both transforms start from identical copies. The comparison covers every stored
            // word, so the driver must leave the same representation and not just an equal
            // residue, and a write into the gaps between strided elements also counts as a
            // difference.
            Elements x = random_elements(rng, ctx, c.a, stride), y = x;
            parallel(x.data());
            sequential(y.data());
            EXPECT_TRUE(x == y);
        };
        check(
            "forward", 1,
            [&](uint32_t* d) { HybridNTT::parallel_forward_one(ctx, c.a, scratch.get(), d, par, c.depth); },
            [&](uint32_t* d) { hnt_forward(ctx, c.a, one.get(), d); });
        check(
            "twisted forward", 2,
            [&](uint32_t* d) { HybridNTT::parallel_twisted_one(ctx, c.a, scratch.get(), d, 2, b, par, c.depth); },
            [&](uint32_t* d) { hnt_forward_twisted(ctx, c.a, one.get(), d, 2, b); });
        check(
            "twisted inverse", 2,
            [&](uint32_t* d) { HybridNTT::parallel_inverse_one(ctx, c.a, scratch.get(), d, 2, b, par, c.depth); },
            [&](uint32_t* d) { hnt_inverse_twisted(ctx, c.a, one.get(), d, 2, b); });
        // A separate spectrum, read by both the driver and the sequential routine. It is const, so
        // the first cannot alter what the second starts from.
        const Elements source = random_elements(rng, ctx, c.a, 1);
        check(
            "squares and inverse", 1,
            [&](uint32_t* d) { HybridNTT::inverse_one_sqr(ctx, c.a, scratch.get(), d, source.data(), par, c.depth); },
            [&](uint32_t* d) { hnt_square_inverse(ctx, c.a, one.get(), d, source.data()); });
        // Here the elements in d are one factor as well as the place of the result, so the equal
        // starting copies matter; source is the other factor.
        check(
            "products and inverse", 1,
            [&](uint32_t* d) { HybridNTT::inverse_one_mul(ctx, c.a, scratch.get(), d, source.data(), par, c.depth); },
            [&](uint32_t* d) { hnt_multiply_inverse(ctx, c.a, one.get(), d, source.data()); });
    }
}

// Column ranges with input, and the inverse column pass with output: the
// tasks' ranges, twists and coefficient indices continue where the first
// half stopped.
TEST(HybridNttPasses, ColumnRangesContinueTheirTwistsAndIndices) {
    std::mt19937_64 rng(1311);
    const HybridNttRow& row = first_row_of(9);
    HybridNTT m(row, hybrid_ntt_row_capacity(row), 1);
    const HybridNttContext& ctx = m.context;
    const uint32_t k = m.params.levels, d = 4;
    // With 9 levels and d = 4 there are 2^5 = 32 columns of 16 elements, the elements of a column
    // lying 32 apart. Column i takes the twist i * step.
    const uint64_t columns = uint64_t(1) << (k - d), step = (128 * ctx.element_words) >> k;
    const uint64_t words = m.bits / 32;
    // Pieces with their low k - d bits clear: the columns' inverse gives
    // 2^d times each, which the output's division by 2^k leaves a valid
    // coefficient.
    std::vector<uint32_t> in = random_words<uint32_t>(rng, words / 2);
    // Clears the low 5 bits of each piece's first word. A piece is then a multiple of 32, its
    // column inverse gives 16 times that, and the division by 2^9 = 512 comes out exact.
    for (uint64_t j = 0; j * m.params.piece_words < in.size(); j++)
        in[j * m.params.piece_words] &= ~((uint32_t(1) << (k - d)) - 1);
    HybridNttInput input;
    input.words = in.data();
    input.length = in.size();
    input.piece_words = m.params.piece_words;
    input.element_words = m.params.element_words;
    // Depth 5 asks for 2^5 = 32 tasks, as many as there are columns.
    for (uint32_t depth : {1u, 3u, 5u}) {
        SCOPED_TRACE(depth);
        Bytes scratch(ctx.task_scratch_bytes << depth), one(ctx.task_scratch_bytes);
        const uint64_t elements = (uint64_t(1) << k) * ctx.element_stride;
        // Made afresh for each depth, since the inverse passes below work in x and y and leave
        // them changed.
        Elements x(elements), y(elements);
        HybridNTT::parallel_forward_columns(ctx, input, 0, d, columns, scratch.get(), x.data(), columns, 1, 0, step,
                                            &test::threaded_parallelizer(), depth);
        // The reference takes one column at a time, each from its own element with its own twist.
        // A range in the driver that restarted at index or twist 0 would differ from it.
        for (uint64_t i = 0; i < columns; i++)
            hnt_forward_input_twisted(ctx, input, i, d, one.get(), y.data() + i * ctx.element_stride, columns,
                                      i * step);
        EXPECT_TRUE(x == y);
        // Every column written as coefficients: the same words once the run
        // tails are added, runs 2^(d + depth) as the split made them.
        std::vector<uint32_t> out_x(words, 7), out_y(words, 7);
        HybridNttOutput output;
        output.end = words;
        output.piece_words = m.params.piece_words;
        output.levels = k;
        output.element_words = m.params.element_words;
        output.element_stride = m.params.element_stride;
        output.out = out_x.data();
        const uint32_t fx = HybridNTT::parallel_pass(ctx, output, 0, d, columns, scratch.get(), x.data(), columns, 1,
                                                     0, step, &test::threaded_parallelizer(), depth);
        // The tails are read from x, so x must not be touched between the pass and this call. The
        // split multiplies the number of runs: at depth 3 there are 2^7 = 128, where the
        // sequential columns below leave 2^4 = 16.
        output.add_run_tails(x.data(), d + depth);
        // Redirected only after x's tails are in, because they go to output.out; any earlier and
        // they would land in out_y.
        output.out = out_y.data();
        uint32_t fy = 0;
        // Columns go in ascending order, and the flag i != 0 sets the first apart from those that
        // follow it. The results are or-ed so that a nonzero one from an early column is still
        // there at the check.
        for (uint64_t i = 0; i < columns; i++)
            fy |= hnt_inverse_output_twisted(ctx, output, i, i != 0, d, one.get(), y.data() + i * ctx.element_stride,
                                             columns, i * step);
        output.add_run_tails(y.data(), d);
        EXPECT_EQ(fx, 0u);
        EXPECT_EQ(fy, 0u);
        EXPECT_TRUE(out_x == out_y);
        // Two passes that wrote nothing would also agree, both vectors still holding their 7s;
        // this rules that out.
        EXPECT_NE(out_x, std::vector<uint32_t>(words, 7));
    }
}

// ---------------------------------------------------------------------------
// The algorithm objects.

TEST(HybridNttObjects, TextsLimitAndMultipliers) {
    const MulAlgorithmBase* objects[] = {&hybrid_ntt_algorithm<uint32_t>(), &hybrid_ntt_algorithm<uint64_t>()};
    for (const MulAlgorithmBase* a : objects) {
        EXPECT_EQ(a->max_bits, 0x7fff0000000u);
        EXPECT_STREQ(a->tag, "HNT");
        EXPECT_STREQ(a->name, "Hybrid NTT");
        EXPECT_STREQ(a->version, "HNTs");
        EXPECT_STREQ(a->description, "original");
    }
    // Repeated calls must give one and the same object, as the row tests identify the chosen
    // algorithm by its address.
    EXPECT_EQ(&hybrid_ntt_algorithm<uint64_t>(), &hybrid_ntt_algorithm<uint64_t>());
    MultiplierBuffer buffer;
    {
        MultiplierGuard m(hybrid_ntt_algorithm<uint64_t>().build(&buffer, 1000, 3));
        const auto& h = static_cast<const HybridNTT&>(*m);
        EXPECT_STREQ(m->tag(), "HNT");
        // bits is the size asked for, 1000 * 64, whereas capacity_bits belongs to the row chosen
        // and may be larger.
        EXPECT_EQ(m->bits, 64000u);
        EXPECT_EQ(h.tasks, 3u);
        EXPECT_GE(h.params.capacity_bits, 64000u);
        MultiplierBuffer other_buffer;
        MultiplierGuard same(hybrid_ntt_algorithm<uint32_t>().build(&other_buffer, 2000, 1));
        // 1000 words of 64 bits and 2000 of 32 bits are both 64000 bits, so the parameters match,
        // and the differing task counts, 3 and 1, do not enter into it.
        EXPECT_TRUE(m->same_parameters(*same));
        MultiplierGuard longer(hybrid_ntt_algorithm<uint32_t>().build(&other_buffer, 200000, 1));
        EXPECT_FALSE(m->same_parameters(*longer));
    }
    uint64_t spectrum = 0, work = 0;
    // The limit in bits is passed as a count of 64-bit words, so the request is 64 times the
    // limit.
    EXPECT_THROW(hybrid_ntt_algorithm<uint64_t>().build(&buffer, hybrid_ntt_max_bits, 1), LimitExceededException);
    // This is 2^61 - 1 words, or 2^67 - 64 bits, more than a uint64_t holds. The refusal must also
    // cover lengths whose bit count would wrap.
    EXPECT_THROW(hybrid_ntt_algorithm<uint64_t>().memory_sizes(spectrum, work, ~uint64_t(0) / 8, 1),
                 LimitExceededException);
}

TEST(HybridNttObjects, SixtyFourBitFiguresAreThoseOfTwiceTheThirtyTwoBitWords) {
    for (uint64_t n : {uint64_t(1), uint64_t(8), uint64_t(100), uint64_t(5000), uint64_t(300000)}) {
        for (uint64_t tasks : {uint64_t(1), uint64_t(6)}) {
            uint64_t s64 = 0, w64 = 0, s32 = 0, w32 = 0;
            const uint64_t t64 = hybrid_ntt_algorithm<uint64_t>().memory_sizes(s64, w64, n, tasks);
            const uint64_t t32 = hybrid_ntt_algorithm<uint32_t>().memory_sizes(s32, w32, 2 * n, tasks);
            EXPECT_EQ(t64, t32) << n;
            EXPECT_EQ(s64, s32) << n;
            EXPECT_EQ(w64, w32) << n;
            // Never below what the built multiplier takes.
            MultiplierBuffer buffer;
            MultiplierGuard m(hybrid_ntt_algorithm<uint64_t>().build(&buffer, n, tasks));
            EXPECT_GE(s64, m->spectrum_bytes) << n;
            EXPECT_GE(w64, m->work_bytes) << n;
            // A product holds two spectra and the work area at once, so the total must cover all
            // three as the built multiplier sizes them.
            EXPECT_GE(t64, m->work_bytes + 2 * m->spectrum_bytes) << n;
        }
    }
}

TEST(HybridNttObjects, TablesOfTheSmallestProductsAreTheFixedBlockAlone) {
    MulSizer sizer;
    hybrid_ntt_algorithm<uint64_t>().prepare_tables(sizer, 512);
    const uint32_t fixed[] = {7, 4, 4, 4, 4, 4, 4, 4};
    for (uint32_t i = 0; i < 8; i++) EXPECT_EQ(sizer.fft.levels[i], fixed[i]) << i;
    EXPECT_EQ(sizer.fft.limit, 1u);
    // Larger products reserve more, never less.
    MulSizer larger;
    hybrid_ntt_algorithm<uint32_t>().prepare_tables(larger, kLargestProductBits);
    // The two sizers were filled through different word widths, yet they compare directly because
    // prepare_tables takes its size in bits.
    EXPECT_GE(larger.fft.table_bytes, sizer.fft.table_bytes);
}

TEST(HybridNttObjects, ShortTablesOrScratchAreRefusedBeforeWriting) {
    const uint64_t n = 4000;  // 64-bit words each
    std::mt19937_64 rng(1309);
    const std::vector<uint64_t> x = random_words<uint64_t>(rng, n);
    std::vector<uint64_t> out(2 * n, 9);
    const HybridNttAlgorithm<uint64_t>& a = hybrid_ntt_algorithm<uint64_t>();
    {
        // The product needs 2 * 4000 * 64 = 512000 bits and the tables are reserved for 511999.
        // The scratch has its full size here, so the tables are the sole reason for the refusal.
        HntTables tables(2 * n * 64 - 1);
        Bytes scratch(a.scratch_bytes(2 * n, 1));
        ComputeContext ctx;
        ctx.tables = &tables.set;
        ctx.scratch = scratch.get();
        ctx.scratch_bytes = scratch.size;
        try {
            a.sqr(ctx, out.data(), x.data(), n);
            ADD_FAILURE() << "no exception";
        } catch (const LimitExceededException& e) {
            EXPECT_EQ(e.limit, 0u);
            EXPECT_EQ(e.attempted, 2 * n * 64);
        }
    }
    {
        MultiplierBuffer buffer;
        // Built just to read its figures, which the scratch below undercuts by 64 bytes; this time
        // the tables are large enough. The square is held to the same two-spectra figure as the
        // product.
        MultiplierGuard m(a.build(&buffer, 2 * n, 1));
        Bytes scratch(m->work_bytes + 2 * m->spectrum_bytes - 64);
        ComputeContext ctx;
        ctx.tables = &shared_tables().set;
        ctx.scratch = scratch.get();
        ctx.scratch_bytes = scratch.size;
        EXPECT_THROW(a.mul(ctx, out.data(), x.data(), n, x.data(), n), BufferTooSmallException);
        EXPECT_THROW(a.sqr(ctx, out.data(), x.data(), n), BufferTooSmallException);
    }
    // Checked once after both blocks, so none of the three refused calls may have written a single
    // word.
    EXPECT_EQ(out, std::vector<uint64_t>(2 * n, 9));
}

}  // namespace
}  // namespace kvp
