// FloatFFT as a sized multiplier, against GMP: every operation and combined
// form in both word sizes, full and windowed, over the first rows of the size
// table and a few larger ones; the whole negacyclic square and product modulo
// 2^capacity + 1 and their special operands.
#include "transforms/fft/float_fft.h"

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/fft_table_sizer.h"
#include "multiply/table_sizers.h"
#include "platform/aligned_malloc.h"
#include "transforms/fft/fft_constants.h"
#include "transforms/fft/fft_lengths.h"

namespace kvp {
namespace {

// Rows 0 to 39 and some larger ones, types 1, 3 and 5 and 12 to 16 bits.
std::vector<std::size_t> tested_rows() {
    // Rows added here must not exceed largest_row, since the shared tables are built for that
    // capacity.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < 40; i++) rows.push_back(i);
    for (std::size_t i : {44u, 49u, 57u, 60u, 70u}) rows.push_back(i);
    return rows;
}

constexpr std::size_t largest_row = 70;

// The twiddle block for every tested row, in a table set.
struct Tables {
    // The table set holds a bare pointer into this block, so both have to live equally long;
    // keeping them in one object ensures that.
    std::unique_ptr<void, void (*)(void*)> block{nullptr, aligned_free};
    TransformTableSet set;
    Tables() {
        build_fft_constants();
        const FftTableSizer sizer(fft_length_table[largest_row].capacity());
        block.reset(aligned_malloc(sizer.bytes(), 64));
        sizer.place(block.get());
        set.limit = fft_length_table[largest_row].capacity();
        set.fft = block.get();
    }
};

TransformContext context() {
    // Built on the first call and kept until the program ends. The returned context carries only a
    // pointer to the set, which a local object would leave dangling.
    static Tables tables;
    return TransformContext{1, nullptr, nullptr, &tables.set};
}

// 64-byte-aligned bytes.
struct Buffer {
    // The memory is not cleared; a test that depends on its contents has to fill it first.
    std::unique_ptr<void, void (*)(void*)> p{nullptr, aligned_free};
    explicit Buffer(uint64_t bytes) : p(aligned_malloc(bytes, 64), aligned_free) {}
    void* get() const { return p.get(); }
};

// Frees its number on scope exit, so the helpers can return without cleanup. Hand it on by
// reference, as to_mpz does, because two copies would clear the same limbs.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

// Words go in least significant first, and the word size follows from W, so one helper serves both
// widths.
template <typename W>
void to_mpz(Mpz& out, const std::vector<W>& w) {
    mpz_import(out.v, w.size(), -1, sizeof(W), 0, 0, w.data());
}

// Words [s, e) of x·y.
template <typename W>
std::vector<W> gmp_window(const std::vector<W>& x, const std::vector<W>& y, uint64_t s, uint64_t e) {
    Mpz X, Y, P;
    to_mpz(X, x);
    to_mpz(Y, y);
    mpz_mul(P.v, X.v, Y.v);
    // Dropping s whole words moves the window's first word to position 0.
    mpz_tdiv_q_2exp(P.v, P.v, 8 * sizeof(W) * s);
    // mpz_export has no length limit and writes every word left after the shift, so the buffer
    // holds the window plus all of those. With a window of 3 and 10 words left, 13 are reserved
    // and the resize keeps the lowest 3; a product that ends early leaves zeros.
    std::vector<W> out(e - s + (mpz_sizeinbase(P.v, 2) + 8 * sizeof(W) - 1) / (8 * sizeof(W)), 0);
    mpz_export(out.data(), nullptr, -1, sizeof(W), 0, 0, P.v);
    out.resize(e - s);
    return out;
}

template <typename W>
std::vector<W> random_words(uint64_t n, std::mt19937_64& rng) {
    std::vector<W> w(n);
    for (W& v : w) v = W(rng());
    return w;
}

// The multiplier's spectra and point array.
struct Spectra {
    // w is the spectrum a call may overwrite, k the one that run() expects to survive for a second
    // use, and work the point array.
    Buffer w, k, work;
    explicit Spectra(const FloatFFT& m) : w(m.spectrum_bytes), k(m.spectrum_bytes), work(m.work_bytes) {}
};

// The ways to reach a square or product; each returns words [s, e).
enum class Form { forward_fmul, forward_fsqr, sqr_r_x, sqr_rx_xf, mul_rf_xf, mul_rr_xx, mul_rr_xf };

const char* name(Form f) {
    // Indexed by the enum's value, so the strings must stay in the order of Form.
    static const char* const names[] = {"forward+inverse_fmul", "forward+inverse_fsqr", "sqr_r_x", "sqr_rx_xf",
                                        "mul_rf_xf",            "mul_rr_xx",            "mul_rr_xf"};
    return names[int(f)];
}

// For these forms run() ignores y, so the caller has to compare with x·x.
bool is_square(Form f) { return f == Form::forward_fsqr || f == Form::sqr_r_x || f == Form::sqr_rx_xf; }

// x·y (x² for the square forms) through `form`. The forms that keep or take a
// spectrum K also check it: K is reused for a second product, which must
// match as well.
template <typename W>
std::vector<W> run(FloatFFT& m, Form form, const std::vector<W>& x, const std::vector<W>& y, uint64_t s,
                   uint64_t e) {
    const TransformContext ctx = context();
    Spectra sp(m);
    void *W_ = sp.w.get(), *K = sp.k.get(), *work = sp.work.get();
    // out takes the first result, again the one computed from the kept spectrum; they are compared
    // once after the switch.
    std::vector<W> out(e - s), again(e - s);
    switch (form) {
    case Form::forward_fmul:
        m.forward(ctx, work, K, y.data(), y.size());
        m.forward(ctx, work, W_, x.data(), x.size());
        m.inverse_fmul(ctx, work, W_, K, out.data(), s, e);
        // x is transformed again because the test counts only on K surviving the inverse; W_ may
        // have been used up by it.
        m.forward(ctx, work, W_, x.data(), x.size());
        m.inverse_fmul(ctx, work, W_, K, again.data(), s, e);
        break;
    case Form::forward_fsqr:
        m.forward(ctx, work, K, x.data(), x.size());
        // W_ has not been filled at this point: the inverse takes its input from K and uses W_ as
        // room for the pointwise square.
        m.inverse_fsqr(ctx, work, W_, K, out.data(), s, e);
        m.inverse_fsqr(ctx, work, W_, K, again.data(), s, e);
        break;
    case Form::sqr_r_x:
        m.sqr_r_x(ctx, work, out.data(), s, e, W_, x.data(), x.size());
        // This form keeps no spectrum, so there is nothing to reuse and the comparison below holds
        // trivially.
        again = out;
        break;
    case Form::sqr_rx_xf:
        m.sqr_rx_xf(ctx, work, out.data(), s, e, W_, x.data(), x.size(), K);
        // K was filled by the combined call itself, so this inverse shows that it really holds the
        // spectrum of x.
        m.inverse_fsqr(ctx, work, W_, K, again.data(), s, e);
        break;
    case Form::mul_rf_xf:
        m.forward(ctx, work, K, y.data(), y.size());
        m.mul_rf_xf(ctx, work, out.data(), s, e, W_, x.data(), x.size(), K);
        m.mul_rf_xf(ctx, work, again.data(), s, e, W_, x.data(), x.size(), K);
        break;
    case Form::mul_rr_xx:
        m.mul_rr_xx(ctx, work, out.data(), s, e, W_, x.data(), x.size(), K, y.data(), y.size());
        again = out;
        break;
    case Form::mul_rr_xf:
        m.mul_rr_xf(ctx, work, out.data(), s, e, W_, x.data(), x.size(), K, y.data(), y.size());
        // The previous call left y's spectrum in K. Multiplying x by it once more must repeat the
        // product without transforming y again.
        m.mul_rf_xf(ctx, work, again.data(), s, e, W_, x.data(), x.size(), K);
        break;
    }
    EXPECT_EQ(out, again) << name(form) << ": the kept spectrum gives another result";
    return out;
}

constexpr Form all_forms[] = {Form::forward_fmul, Form::forward_fsqr, Form::sqr_r_x,  Form::sqr_rx_xf,
                              Form::mul_rf_xf,    Form::mul_rr_xx,    Form::mul_rr_xf};

// Random operands filling the row's capacity, of unequal lengths, through
// every form: the whole product and a window inside it.
template <typename W>
void check_row(std::size_t row, std::mt19937_64& rng) {
    const FftLengthRow& r = fft_length_table[row];
    FloatFFT m(r.capacity());
    // If another row were chosen, the checks below would run on the wrong transform, so a mismatch
    // ends this row at once.
    ASSERT_EQ(m.params.length, r.points()) << row;
    ASSERT_EQ(m.params.bits, r.bits) << row;
    const uint64_t total = r.capacity() / (8 * sizeof(W));
    // The lengths are 5/8 and 3/8 of the capacity: with total = 128, na = 64 + 16 = 80 and nb =
    // 48. Together they fill the row without wrapping, and a square gets half the words for the
    // same reason.
    const uint64_t na = total / 2 + total / 8, nb = total - na, nsq = total / 2;
    const std::vector<W> x = random_words<W>(na, rng), y = random_words<W>(nb, rng);
    const std::vector<W> xs(x.begin(), x.begin() + nsq);
    // s falls in 1..total/2 and e in s + 1..total, so the window is never empty and always skips
    // at least the lowest word.
    const uint64_t s = 1 + rng() % (total / 2), e = s + 1 + rng() % (total - s);
    for (Form f : all_forms) {
        const bool sq = is_square(f);
        const std::vector<W>& a = sq ? xs : x;
        const std::vector<W>& b = sq ? xs : y;
        const std::string what = "row " + std::to_string(row) + " " + name(f) + " words " +
                                 std::to_string(8 * sizeof(W));
        EXPECT_EQ(run(m, f, a, b, 0, total), gmp_window(a, b, 0, total)) << what;
        EXPECT_EQ(run(m, f, a, b, s, e), gmp_window(a, b, s, e)) << what << " window " << s << ".." << e;
    }
}

TEST(FloatFft, EveryFormEqualsGmpOnTheTestedRows32) {
    // One generator runs through all rows, so a row's operands depend on the rows before it;
    // running a single row alone gives other numbers.
    std::mt19937_64 rng(1);
    for (std::size_t row : tested_rows()) check_row<uint32_t>(row, rng);
}

TEST(FloatFft, EveryFormEqualsGmpOnTheTestedRows64) {
    std::mt19937_64 rng(2);
    for (std::size_t row : tested_rows()) check_row<uint64_t>(row, rng);
}

// A multiplier asked for fewer bits than its row keeps the requested size as
// its limit but computes on the row.
TEST(FloatFft, RequestedBitsBelowARowUseThatRow) {
    std::mt19937_64 rng(3);
    for (std::size_t row : {0u, 5u, 17u, 28u}) {
        // Three 32-bit words below the row's capacity, which must still be too much for the row
        // before it, or the smaller row would be taken.
        const uint64_t bits = fft_length_table[row].capacity() - 96;
        FloatFFT m(bits);
        EXPECT_EQ(m.bits, bits);
        EXPECT_EQ(m.capacity, fft_length_table[row].capacity());
        EXPECT_EQ(m.spectrum_bytes, 8 * fft_length_table[row].points());
        EXPECT_EQ(m.work_bytes, 4 * fft_length_table[row].points());
        // The operand lengths come from the requested bits and not the row's capacity, since the
        // request is the limit the multiplier keeps.
        const uint64_t total = bits / 32;
        const std::vector<uint32_t> x = random_words<uint32_t>(total / 2, rng),
                                    y = random_words<uint32_t>(total - total / 2, rng);
        EXPECT_EQ(run(m, Form::mul_rr_xx, x, y, 0, total), gmp_window(x, y, 0, total)) << row;
    }
}

// All ones, the top bit alone, the half power and zero, as operands of
// non-wrapping squares and products.
template <typename W>
std::vector<std::vector<W>> special_operands(uint64_t n) {
    std::vector<W> ones(n, W(~W(0))), top(n, 0), half(n, 0), zero(n, 0);
    // With n 32-bit words this is 2^(32n − 1), a single point at the upper end, while half is
    // 2^(32·(n/2)). Both give products with a single set bit, which shows a misplaced carry or
    // point clearly.
    top[n - 1] = W(1) << (8 * sizeof(W) - 1);
    half[n / 2] = 1;
    return {ones, top, half, zero};
}

template <typename W>
void check_special(std::size_t row) {
    const FftLengthRow& r = fft_length_table[row];
    FloatFFT m(r.capacity());
    // Each operand gets half the capacity, so even all ones times all ones fits and the plain GMP
    // product is the right answer.
    const uint64_t total = r.capacity() / (8 * sizeof(W)), n = total / 2;
    const auto ops = special_operands<W>(n);
    for (std::size_t i = 0; i < ops.size(); i++)
        for (std::size_t j = 0; j < ops.size(); j++) {
            const std::string what = "row " + std::to_string(row) + " operands " + std::to_string(i) + ", " +
                                     std::to_string(j);
            EXPECT_EQ(run(m, Form::mul_rr_xx, ops[i], ops[j], 0, total), gmp_window(ops[i], ops[j], 0, total))
                << what;
            // Only equal operands form a square, so the squaring path runs on the diagonal of the
            // 16 pairs.
            if (i == j) {
                EXPECT_EQ(run(m, Form::sqr_r_x, ops[i], ops[i], 0, total), gmp_window(ops[i], ops[i], 0, total))
                    << what;
            }
        }
}

TEST(FloatFft, SpecialOperandsEqualGmp) {
    for (std::size_t row : {0u, 4u, 9u, 29u, 49u}) {
        check_special<uint32_t>(row);
        check_special<uint64_t>(row);
    }
}

// The result written over the operand it comes from.
TEST(FloatFft, DestinationMayBeTheSource) {
    std::mt19937_64 rng(4);
    const TransformContext ctx = context();
    for (std::size_t row : {1u, 12u, 27u}) {
        FloatFFT m(fft_length_table[row].capacity());
        Spectra sp(m);
        const uint64_t total = m.capacity / 64, n = total / 2;
        std::vector<uint64_t> x = random_words<uint64_t>(n, rng), y = random_words<uint64_t>(n, rng);
        // The expected values come from x and y, which stay untouched, because the buffer is
        // overwritten by each call.
        const std::vector<uint64_t> square = gmp_window(x, x, 0, total), product = gmp_window(x, y, 0, total);
        std::vector<uint64_t> buffer(total);
        std::copy(x.begin(), x.end(), buffer.begin());
        // The operand is the lower half of the buffer and the result fills all of it, so the
        // operand must be completely read into the spectrum before the first result word is
        // written.
        m.sqr_r_x(ctx, sp.work.get(), buffer.data(), 0, total, sp.w.get(), buffer.data(), n);
        EXPECT_EQ(buffer, square) << row;
        // Only the lower half is restored. The upper half still holds words of the square, which
        // must not matter, as the operand length is n.
        std::copy(x.begin(), x.end(), buffer.begin());
        m.mul_rr_xx(ctx, sp.work.get(), buffer.data(), 0, total, sp.w.get(), buffer.data(), n, sp.k.get(),
                    y.data(), n);
        EXPECT_EQ(buffer, product) << row;
    }
}

// The whole negacyclic square and product against GMP modulo 2^capacity + 1.
std::vector<uint32_t> fermat_product(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y,
                                     uint32_t& top) {
    Mpz X, Y, m, P;
    to_mpz(X, x);
    to_mpz(Y, y);
    mpz_setbit(m.v, 32 * x.size());
    mpz_add_ui(m.v, m.v, 1);
    mpz_mul(P.v, X.v, Y.v);
    mpz_mod(P.v, P.v, m.v);
    // Residues run from 0 to 2^(32n), and only that largest one sets bit 32n. It is reported
    // through top and cleared, so the rest fits in n words: −1 becomes top = 1 with all words
    // zero.
    top = mpz_tstbit(P.v, 32 * x.size());
    mpz_clrbit(P.v, 32 * x.size());
    std::vector<uint32_t> out(x.size() + 1, 0);
    mpz_export(out.data(), nullptr, -1, 4, 0, 0, P.v);
    out.resize(x.size());
    return out;
}

TEST(FloatFft, WholeSquareAndProductAreModuloTheFermatNumber) {
    std::mt19937_64 rng(5);
    const TransformContext ctx = context();
    for (std::size_t row : {0u, 3u, 4u, 9u, 15u, 21u, 26u, 37u}) {
        FloatFFT m(fft_length_table[row].capacity());
        // Room for the work array and two spectra, as the product needs; the square, run on the
        // same memory, needs only one of them.
        Buffer scratch(m.work_bytes + 2 * m.spectrum_bytes);
        const uint64_t n = m.capacity / 32;
        const std::vector<uint32_t> x = random_words<uint32_t>(n, rng), y = random_words<uint32_t>(n, rng);
        // 2 is no possible top word; fermat_product replaces it before each comparison.
        uint32_t want_top = 2;
        // The operation works in place and returns the top word separately, so the operand has to
        // be copied first.
        std::vector<uint32_t> words = x;
        const std::vector<uint32_t> square = fermat_product(x, x, want_top);
        EXPECT_EQ(m.square(ctx, words.data(), n, scratch.get()), want_top) << row;
        EXPECT_EQ(words, square) << row;
        words = x;
        const std::vector<uint32_t> product = fermat_product(x, y, want_top);
        EXPECT_EQ(m.multiply(ctx, words.data(), y.data(), n, scratch.get()), want_top) << row;
        EXPECT_EQ(words, product) << row;
        // The 64-bit forms on the same memory.
        std::vector<uint64_t> x64(n / 2), y64(n / 2);
        // Two 32-bit words become one 64-bit word with the first as its low half, which relies on
        // a little-endian machine.
        std::memcpy(x64.data(), x.data(), 4 * n);
        std::memcpy(y64.data(), y.data(), 4 * n);
        EXPECT_EQ(m.multiply(ctx, x64.data(), y64.data(), n / 2, scratch.get()), want_top) << row;
        EXPECT_EQ(std::memcmp(x64.data(), product.data(), 4 * n), 0) << row;
        std::memcpy(x64.data(), x.data(), 4 * n);
        // Called only for its top word: want_top still belongs to the product at this point, and
        // the square's words are already known.
        fermat_product(x, x, want_top);
        EXPECT_EQ(m.square(ctx, x64.data(), n / 2, scratch.get()), want_top) << row;
        EXPECT_EQ(std::memcmp(x64.data(), square.data(), 4 * n), 0) << row;
    }
}

// (2^(32n) − 1)² ≡ 4; (2^(32n−1))² ≡ 3·2^(32n−2) + 1; (2^(16n))² ≡ −1, all
// zero words with top word 1; 0² = 0.
TEST(FloatFft, WholeSquaresOfSpecialOperands) {
    const TransformContext ctx = context();
    for (std::size_t row : {0u, 4u, 9u, 24u, 29u}) {
        FloatFFT m(fft_length_table[row].capacity());
        Buffer scratch(m.work_bytes + m.spectrum_bytes);
        const uint64_t n = m.capacity / 32;
        // All ones is 2^(32n) − 1 ≡ −2 modulo 2^(32n) + 1, so its square is 4 with a zero top
        // word.
        std::vector<uint32_t> w(n, 0xffffffffu), want(n, 0);
        want[0] = 4;
        EXPECT_EQ(m.square(ctx, w.data(), n, scratch.get()), 0u) << row;
        EXPECT_EQ(w, want) << row;

        std::fill(w.begin(), w.end(), 0);
        // The square 2^(64n − 2) folds to −2^(32n − 2), and adding the modulus gives 3·2^(32n − 2)
        // + 1: the highest word is 0xc0000000 and the lowest 1.
        w[n - 1] = 0x80000000u;
        std::fill(want.begin(), want.end(), 0);
        want[0] = 1;
        want[n - 1] = 0xc0000000u;
        EXPECT_EQ(m.square(ctx, w.data(), n, scratch.get()), 0u) << row;
        EXPECT_EQ(w, want) << row;

        std::fill(w.begin(), w.end(), 0);
        // Word n/2 stands for 2^(16n) only when n is even. The square is exactly 2^(32n), so the 1
        // must appear in the returned top word and nowhere in the array.
        w[n / 2] = 1;
        std::fill(want.begin(), want.end(), 0);
        EXPECT_EQ(m.square(ctx, w.data(), n, scratch.get()), 1u) << row;
        EXPECT_EQ(w, want) << row;

        std::fill(w.begin(), w.end(), 0);
        EXPECT_EQ(m.square(ctx, w.data(), n, scratch.get()), 0u) << row;
        EXPECT_EQ(w, want) << row;
    }
}

// The whole product takes exactly the capacity in words.
TEST(FloatFft, WholeProductOfAnotherLengthStops) {
    const TransformContext ctx = context();
    FloatFFT m(4096);
    Buffer scratch(m.work_bytes + 2 * m.spectrum_bytes);
    std::vector<uint32_t> a(4096 / 32, 3), b(4096 / 32, 5);
    // The call is expected to end the process with exit code 1 rather than throw, so it runs in a
    // child and its message is read from the output. The length passed is 127 words where 4096
    // bits need 128.
    const test::ChildResult r =
        test::run_in_child([&] { m.multiply(ctx, a.data(), b.data(), a.size() - 1, scratch.get()); });
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
}

TEST(FloatFft, TooManyWordsRaiseBeforeWriting) {
    const TransformContext ctx = context();
    FloatFFT m(4096);
    Spectra sp(m);
    // A known pattern in the spectrum lets the test see that the refused forward transform has
    // written nothing at its start.
    std::memset(sp.k.get(), 0x5a, m.spectrum_bytes);
    // 4096 bits hold 128 words, so 129 is the smallest length that has to be refused.
    const std::vector<uint32_t> x(4096 / 32 + 1, 7);
    EXPECT_THROW(m.forward(ctx, sp.work.get(), sp.k.get(), x.data(), x.size()), ConvolutionTooSmallException);
    EXPECT_EQ(static_cast<unsigned char*>(sp.k.get())[0], 0x5a);
    std::vector<uint32_t> out(4096 / 32 + 1, 9);
    // The inverses below need a valid spectrum in K, so that their exceptions can come only from
    // the window.
    m.forward(ctx, sp.work.get(), sp.k.get(), x.data(), 4);
    EXPECT_THROW(m.inverse_fsqr(ctx, sp.work.get(), sp.w.get(), sp.k.get(), out.data(), 0, out.size()),
                 ConvolutionTooSmallException);
    // The window from 1 to 129 is just 128 words long and would fit by its length; it is the end
    // that has to stay within the capacity.
    EXPECT_THROW(m.inverse_fmul(ctx, sp.work.get(), sp.w.get(), sp.k.get(), out.data(), 1, out.size()),
                 ConvolutionTooSmallException);
    EXPECT_EQ(out, std::vector<uint32_t>(out.size(), 9));
    EXPECT_STREQ(m.tag(), "FFT");
}

TEST(FloatFft, SameParametersNeedsTheSameLengthAndPointSize) {
    const FloatFFT a(FftParams::of(fft_length_table[4]));
    // 64 bits less than the capacity still selects row 4, so a different requested size must not
    // make two multipliers differ.
    const FloatFFT b(fft_length_table[4].capacity() - 64);
    // Has the capacity of row 4 but other point parameters, so an equal capacity alone must not
    // count as a match.
    const FloatFFT c(FftParams{1, 8, 24, 256, fft_length_table[4].capacity()});
    const FloatFFT d(FftParams::of(fft_length_table[5]));
    EXPECT_TRUE(a.same_parameters(b));
    EXPECT_FALSE(a.same_parameters(c));
    EXPECT_FALSE(a.same_parameters(d));
}

}  // namespace
}  // namespace kvp

namespace kvp {
namespace {

// All-ones operands give the largest coefficients a size can meet, so every
// row, at its most bits per point, must still round them exactly: the whole
// negacyclic square ((2^N − 1)² ≡ 4) and the square of half the capacity
// ((B^n − 1)² = B^2n − 2·B^n + 1) with nothing wrapped.
TEST(FloatFft, EveryRowRoundsTheWorstOperandsExactly) {
    // This test goes past largest_row, so it builds tables for the last row instead of using
    // context().
    build_fft_constants();
    const uint64_t largest = fft_length_table.back().capacity();
    const FftTableSizer sizer(largest);
    Buffer block(sizer.bytes());
    sizer.place(block.get());
    TransformTableSet set;
    set.limit = largest;
    set.fft = block.get();
    const TransformContext ctx{1, nullptr, nullptr, &set};
    // Sized once for the largest row and reused by every smaller one; each row then lays out its
    // own work array and spectrum from the start.
    Buffer scratch(round_up_64(4 * fft_length_table.back().points()) + 2 * 8 * fft_length_table.back().points());
    for (std::size_t row = 0; row < fft_length_rows_count; row++) {
        FloatFFT m(FftParams::of(fft_length_table[row]));
        const uint64_t n = m.capacity / 32;
        // −2 squared is 4, so nearly everything has to cancel in the fold; a single wrongly
        // rounded coefficient would show in the words.
        std::vector<uint32_t> w(n, 0xffffffffu), want(n, 0);
        want[0] = 4;
        EXPECT_EQ(m.square(ctx, w.data(), n, scratch.get()), 0u) << "row " << row;
        EXPECT_EQ(w, want) << "row " << row;

        // Half the capacity keeps the square from wrapping, so these coefficients are checked
        // without the negacyclic fold hiding anything.
        const uint64_t h = n / 2;
        std::fill(w.begin(), w.end(), 0xffffffffu);
        std::fill(want.begin(), want.end(), 0xffffffffu);
        std::fill(want.begin(), want.begin() + h, 0);
        want[0] = 1;
        // With B = 2^32 the upper half is B^h − 2 and the lower half 1. For h = 2 the words from
        // the lowest are 1, 0, 0xfffffffe, 0xffffffff.
        want[h] = 0xfffffffeu;
        // The spectrum follows directly after this row's work array, so the two do not overlap.
        void* spectrum = static_cast<unsigned char*>(scratch.get()) + m.work_bytes;
        // Only the first h words of w are read, though the result covers all n, so the source is
        // overwritten here too.
        m.sqr_r_x(ctx, scratch.get(), w.data(), 0, n, spectrum, w.data(), h);
        EXPECT_EQ(w, want) << "row " << row;
    }
}

}  // namespace
}  // namespace kvp
