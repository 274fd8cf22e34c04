// The eight direct bodies of the Vector Transform against GMP: every result
// is the product of the operands' words modulo 2^bits - 1 (bits the
// transform's capacity, the cyclic length), for every prime count and base
// and the outer levels the column section holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/vst/drivers/vst_stages.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/tables/vst_tables.h"
#include "transforms/vst/vst_params.h"

#include "child_process.h"
#include "numbers/numbers_fixture.h"
#include "transforms/vst/drivers/vst_logged_input.h"
#include "transforms/vst/vst_paths_fixture.h"

namespace kvp {
namespace {

using test::Mpz;

using vst_paths::Aligned;

// The tables of one (primes, base), built for `direct` levels above the
// kernel (kernel levels 0: the base's default), and the layouts of outer
// levels 4 to `direct`.
class Transform {
public:
    Transform(int primes, int base, uint32_t direct, int32_t kernel_levels = 0)
        : primes_(primes),
          base_(base),
          direct_(direct),
          kernel_levels_(kernel_levels != 0 ? kernel_levels : vst_default_kernel_levels(base)) {
        column_levels_ = direct + uint32_t(vst_log2_primes(primes));
        vst_tables_setup(tables_, *vst_find_spec(primes, base),
                         VstLevelPair{uint32_t(kernel_levels_) + direct, column_levels_});
        VstTables::allocate(tables_);
    }
    ~Transform() { aligned_free(tables_.prime_records); }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    const VstTables& tables() const { return tables_; }
    int primes() const { return primes_; }
    int base() const { return base_; }

    // The parameters and layout of outer levels b.
    void shape(uint32_t b, VstParams& params, VstLayout& layout) const {
        const int32_t k = kernel_levels_;
        params.set(primes_, base_, k + int32_t(b), k, int32_t(direct_), int32_t(column_levels_));
        layout.init(vst_table_limits(tables_), k, int32_t(direct_), int32_t(column_levels_));
        layout.complete(params, vst_table_limits(tables_), 1);
    }

private:
    VstTables tables_{};
    int primes_;
    int base_;
    uint32_t direct_;
    int32_t kernel_levels_;
    uint32_t column_levels_ = 0;
};

// One transform of outer levels b with its sections, areas and result words.
class DirectRun {
public:
    DirectRun(const Transform& transform, uint32_t b)
        : tables_(transform.tables()), b_(b), layout_(make_layout(transform, b, params_)),
          column_(layout_.column_buffer * 32),
          row_(layout_.work_row_bytes),
          words_per_block_(layout_.carry_span / 32),
          total_words_(words_per_block_ << b) {}

    uint64_t total_words() const { return total_words_; }
    uint64_t words_per_block() const { return words_per_block_; }
    uint64_t spectrum_bytes() const { return layout_.packed_row_bytes << b_; }
    const VstParams& params() const { return params_; }
    const VstLayout& layout() const { return layout_; }
    double* column() const { return column_.doubles(); }
    double* row() const { return row_.doubles(); }
    uint32_t levels() const { return b_; }

    // One operation on the output stage it is given; returns its check value.
    using Body = std::function<uint64_t(OutputStage&)>;

    // Whole result blocks written with streaming stores.
    bool streaming_words = false;

    // Runs `body` with a fresh output stage over all result words (carry
    // groups of 4 or 8 blocks) and gives them, after the cyclic finish,
    // as a number below 2^bits - 1.
    void result(const Body& body, mpz_t out, uint64_t* check = nullptr) {
        std::vector<uint32_t> words(total_words_, 0xdeadbeef);
        const uint32_t carry_k = b_ / 2;
        Aligned carries((uint64_t(tables_.primes) / 2 + 1) * 8 << carry_k);
        OutputStageStorage storage;
        VstOutputStage* output = make_output_stage_vst(storage, tables_, layout_, uint32_t(params_.exponent()), b_,
                                                       carries.data, carry_k,
                                                       OutputWindow{words.data(), 0, total_words_}, streaming_words);
        const uint64_t value = body(*output);
        if (check != nullptr) *check = value;
        output->finish_cyclic(shared_parallelizer(), 1);
        test::mpz_from_words(out, words.data(), words.size());
        reduce(out);
    }

    // x modulo 2^bits - 1, in [0, 2^bits - 1).
    void reduce(mpz_t x) const {
        Mpz modulus;
        mpz_set_ui(modulus, 1);
        mpz_mul_2exp(modulus, modulus, 32 * total_words_);
        mpz_sub_ui(modulus, modulus, 1);
        mpz_mod(x, x, modulus);
    }

    // The product a * b of two word operands modulo 2^bits - 1.
    void expected(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, mpz_t out) const {
        Mpz x, y;
        test::mpz_from_words(x, a.data(), a.size());
        test::mpz_from_words(y, b.data(), b.size());
        mpz_mul(out, x, y);
        reduce(out);
    }

    VstInputStage* input(InputStageStorage& storage, const std::vector<uint32_t>& words) const {
        return make_input_stage_vst(storage, tables_, layout_, words.data(), words.size());
    }

private:
    static VstLayout make_layout(const Transform& transform, uint32_t b, VstParams& params) {
        VstLayout layout;
        transform.shape(b, params, layout);
        return layout;
    }

    const VstTables& tables_;
    uint32_t b_;
    VstParams params_;
    VstLayout layout_;
    Aligned column_;
    Aligned row_;
    uint64_t words_per_block_;
    uint64_t total_words_;
};

::testing::AssertionResult same(mpz_srcptr got, mpz_srcptr want) {
    if (mpz_cmp(got, want) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from the GMP product";
}

::testing::AssertionResult same_bytes(const Aligned& x, const Aligned& y) {
    if (std::memcmp(x.data, y.data, x.bytes) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the packed areas differ";
}

// Operand lengths of a run: both whole (the product wraps), one shorter
// than a block against one ending inside a later block, and one ending on
// a block boundary.
struct Lengths {
    uint64_t a;
    uint64_t b;
};
std::vector<Lengths> operand_lengths(const DirectRun& run) {
    const uint64_t w = run.words_per_block(), all = run.total_words();
    return {{all, all}, {w / 3, all / 2 + 7}, {3 * w, all - w / 2}};
}

// All eight on the operands of `lengths` of one run, each against GMP.
void check_all_eight(DirectRun& run, const Transform& transform, const Lengths& lengths, std::mt19937_64& rng,
                     int pattern) {
    const VstTables& tables = transform.tables();
    const VstLayout& layout = run.layout();
    const uint32_t b = run.levels();
    SCOPED_TRACE(::testing::Message() << "primes " << transform.primes() << " base " << transform.base()
                                      << " outer levels " << b << " lengths " << lengths.a << ", " << lengths.b
                                      << " pattern " << pattern);
    run.streaming_words = pattern == 2;
    const auto a = test::random_words<uint32_t>(rng, lengths.a, pattern);
    const auto c = test::random_words<uint32_t>(rng, lengths.b, pattern);
    Mpz square, product, got;
    run.expected(a, a, square);
    run.expected(a, c, product);

    InputStageStorage in_a, in_c;
    Aligned spectrum_a(run.spectrum_bytes()), spectrum_c(run.spectrum_bytes());
    tables.forward_rows(layout, b, *run.input(in_a, a), run.column(), run.row(), spectrum_a.data);
    tables.forward_rows(layout, b, *run.input(in_c, c), run.column(), run.row(), spectrum_c.data);
    Aligned kept_a(run.spectrum_bytes());
    std::memcpy(kept_a.data, spectrum_a.data, kept_a.bytes);

    // forward, then inverse_fsqr twice from the same spectrum.
    for (int round = 0; round < 2; ++round) {
        run.result([&](OutputStage& out) {
            return tables.inverse_fsqr_rows(layout, b, out, run.column(), run.row(), spectrum_a.data);
        }, got);
        EXPECT_TRUE(same(got, square)) << "inverse_fsqr, round " << round;
        EXPECT_TRUE(same_bytes(spectrum_a, kept_a)) << "inverse_fsqr changed its spectrum";
    }

    run.result([&](OutputStage& out) {
        return tables.inverse_fmul_rows(layout, b, out, run.column(), run.row(), spectrum_a.data, spectrum_c.data);
    }, got);
    EXPECT_TRUE(same(got, product)) << "inverse_fmul";

    run.result([&](OutputStage& out) {
        return tables.sqr_rows(layout, b, *run.input(in_a, a), out, run.column(), run.row());
    }, got);
    EXPECT_TRUE(same(got, square)) << "sqr";

    Aligned kept(run.spectrum_bytes());
    run.result([&](OutputStage& out) {
        return tables.sqr_keep_rows(layout, b, *run.input(in_a, a), out, run.column(), run.row(), kept.data);
    }, got);
    EXPECT_TRUE(same(got, square)) << "sqr_keep";
    EXPECT_TRUE(same_bytes(kept, spectrum_a)) << "sqr_keep keeps the forward spectrum";

    run.result([&](OutputStage& out) {
        return tables.mul_spectrum_rows(layout, b, *run.input(in_c, c), out, run.column(), run.row(),
                                        spectrum_a.data);
    }, got);
    EXPECT_TRUE(same(got, product)) << "mul_spectrum";

    // Two operands fit the column section only below the direct levels.
    if (b >= layout.direct_levels) return;
    run.result([&](OutputStage& out) {
        return tables.mul_rows(layout, b, *run.input(in_a, a), *run.input(in_c, c), out, run.column(), run.row());
    }, got);
    EXPECT_TRUE(same(got, product)) << "mul";

    std::memset(kept.data, 0, kept.bytes);
    run.result([&](OutputStage& out) {
        return tables.mul_keep_rows(layout, b, *run.input(in_a, a), *run.input(in_c, c), out, run.column(),
                                    run.row(), kept.data);
    }, got);
    EXPECT_TRUE(same(got, product)) << "mul_keep";
    EXPECT_TRUE(same_bytes(kept, spectrum_c)) << "mul_keep keeps the second operand's forward spectrum";
}

// The direct levels of the default nine column levels: 7 for 4 primes, 6
// for 5 to 8, 5 for 9 to 11; the two-operand bodies run one level fewer.
uint32_t direct_levels(int primes) { return 9 - uint32_t(vst_log2_primes(primes)); }

TEST(VstOperations, AllEightMatchGmpForEveryPrimeCountAndBase) {
    std::mt19937_64 rng(31);
    for (int primes = vst_min_primes; primes <= vst_max_primes; ++primes) {
        for (int base : {1, 3, 5, 7}) {
            const Transform transform(primes, base, direct_levels(primes));
            for (uint32_t b = 4; b <= direct_levels(primes); ++b) {
                DirectRun run(transform, b);
                ASSERT_EQ(run.layout().direct_levels, direct_levels(primes));
                const std::vector<Lengths> lengths = operand_lengths(run);
                for (uint64_t i = 0; i < lengths.size(); ++i)
                    check_all_eight(run, transform, lengths[i], rng, int(i));
            }
        }
    }
}

// The other kernel lengths: 32, 48, 64, 80, 96 and 112 points.
TEST(VstOperations, AllEightMatchGmpWithTheShorterKernels) {
    std::mt19937_64 rng(32);
    struct Case {
        int primes;
        int base;
        int32_t kernel_levels;
    };
    for (const Case& c : {Case{8, 1, 5}, Case{4, 3, 4}, Case{10, 1, 6}, Case{11, 5, 4}, Case{6, 3, 5}, Case{9, 7, 4}}) {
        const Transform transform(c.primes, c.base, 5, c.kernel_levels);
        for (uint32_t b = 4; b <= 5; ++b) {
            DirectRun run(transform, b);
            ASSERT_EQ(run.layout().kernel_length, uint64_t(c.base) << c.kernel_levels);
            const std::vector<Lengths> lengths = operand_lengths(run);
            for (uint64_t i = 0; i < lengths.size(); ++i) check_all_eight(run, transform, lengths[i], rng, int(i));
        }
    }
}

// An input stage that logs every read (which operand, row, block, next
// block) before the real stage reads it.
using test::LoggedInput;
using Read = test::StageRead;

// The second operand goes to rows 2^b on first, block by block, then the
// first operand to rows 0 on; each read names the next block, none after an
// operand's last.
TEST(VstOperations, TwoOperandBodiesReadTheSecondOperandFirst) {
    const Transform transform(9, 3, 5);
    DirectRun run(transform, 4);
    std::mt19937_64 rng(5);
    const auto a = test::random_words<uint32_t>(rng, run.total_words());
    const auto c = test::random_words<uint32_t>(rng, run.total_words() / 3);
    Mpz want, got;
    run.expected(a, c, want);
    const VstTables& tables = transform.tables();
    const VstLayout& layout = run.layout();
    Aligned kept(run.spectrum_bytes());
    for (bool keep : {false, true}) {
        std::vector<Read> log;
        InputStageStorage in_a, in_c;
        LoggedInput logged_a(*run.input(in_a, a), log, 0), logged_c(*run.input(in_c, c), log, 1);
        run.result([&](OutputStage& out) {
            return keep ? tables.mul_keep_rows(layout, 4, logged_a, logged_c, out, run.column(), run.row(), kept.data)
                        : tables.mul_rows(layout, 4, logged_a, logged_c, out, run.column(), run.row());
        }, got);
        EXPECT_TRUE(same(got, want)) << "keep " << keep;
        ASSERT_EQ(log.size(), 32u);
        for (uint64_t k = 0; k < 32; ++k) {
            const uint64_t block = k % 16;
            const int operand = k < 16 ? 1 : 0;
            const uint64_t row = operand == 1 ? 16 + block : block;
            EXPECT_EQ(log[k].operand, operand) << "read " << k;
            EXPECT_EQ(log[k].block, block) << "read " << k;
            EXPECT_EQ(log[k].row, run.column() + 4 * row * layout.row_stride) << "read " << k;
            EXPECT_EQ(log[k].next, block == 15 ? no_next_block : block + 1) << "read " << k;
        }
    }
}

// All-ones operands of full length give the largest coefficients: still
// exact, and their check value stays below the limit.
TEST(VstOperations, LargestCoefficientsPassTheCheck) {
    for (auto [primes, base] : {std::pair{4, 7}, std::pair{7, 7}, std::pair{8, 5}, std::pair{11, 3}}) {
        const uint32_t b = direct_levels(primes);
        const Transform transform(primes, base, b);
        DirectRun run(transform, b);
        const std::vector<uint32_t> ones(run.total_words(), ~uint32_t(0));
        Mpz want, got;
        run.expected(ones, ones, want);
        InputStageStorage in;
        uint64_t check = 0;
        run.result([&](OutputStage& out) {
            return transform.tables().sqr_rows(run.layout(), b, *run.input(in, ones), out, run.column(), run.row());
        }, got, &check);
        EXPECT_TRUE(same(got, want)) << primes << " primes";
        EXPECT_NO_THROW(check_coefficients_vst(run.params(), transform.tables(), check));
    }
}

// One residue of a kept spectrum changed: the coefficients come back far
// out of range and the check raises.
TEST(VstOperations, ACorruptedPackedResidueIsTooLarge) {
    for (auto [primes, base] : {std::pair{7, 1}, std::pair{9, 5}, std::pair{11, 7}}) {
        const Transform transform(primes, base, 5);
        DirectRun run(transform, 4);
        std::mt19937_64 rng(7);
        const auto a = test::random_words<uint32_t>(rng, run.total_words());
        InputStageStorage in;
        Aligned spectrum(run.spectrum_bytes());
        const VstTables& tables = transform.tables();
        tables.forward_rows(run.layout(), 4, *run.input(in, a), run.column(), run.row(), spectrum.data);
        const auto square = [&] {
            uint64_t check = 0;
            Mpz got;
            run.result([&](OutputStage& out) {
                return tables.inverse_fsqr_rows(run.layout(), 4, out, run.column(), run.row(), spectrum.data);
            }, got, &check);
            return check;
        };
        EXPECT_NO_THROW(check_coefficients_vst(run.params(), tables, square()));

        // Prime 1's packed block in row 3: the low 48 bits of its first word
        // are one stored residue r + 2^47.
        uint64_t field;
        char* at = static_cast<char*>(spectrum.data) + (run.layout().packed_block + 3 * run.layout().packed_row) * 32;
        std::memcpy(&field, at, 8);
        constexpr uint64_t zero = uint64_t(1) << 47, low = (uint64_t(1) << 48) - 1;
        field = (field & ~low) | ((field & low) == zero ? zero + 1 : zero);
        std::memcpy(at, &field, 8);
        try {
            check_coefficients_vst(run.params(), tables, square());
            ADD_FAILURE() << primes << " primes: no exception";
        } catch (const ConvolutionFailedException& e) {
            EXPECT_EQ(e.message, "Coefficient is too large.");
            EXPECT_GE(e.value, e.limit);
        }
    }
}

// Fewer than four outer levels stop every body as an invalid call.
TEST(VstOperations, FewerThanFourLevelsStop) {
    const Transform transform(7, 1, 5);
    DirectRun run(transform, 4);
    const std::vector<uint32_t> a(run.total_words(), 1);
    Aligned spectrum(run.spectrum_bytes());
    const VstTables& tables = transform.tables();
    const VstLayout& layout = run.layout();
    const std::vector<std::function<void(InputStage&, OutputStage&)>> bodies = {
        [&](InputStage& in, OutputStage&) { tables.forward_rows(layout, 3, in, run.column(), run.row(), spectrum.data); },
        [&](InputStage&, OutputStage& out) {
            tables.inverse_fsqr_rows(layout, 3, out, run.column(), run.row(), spectrum.data);
        },
        [&](InputStage&, OutputStage& out) {
            tables.inverse_fmul_rows(layout, 3, out, run.column(), run.row(), spectrum.data, spectrum.data);
        },
        [&](InputStage& in, OutputStage& out) { tables.sqr_rows(layout, 3, in, out, run.column(), run.row()); },
        [&](InputStage& in, OutputStage& out) {
            tables.sqr_keep_rows(layout, 3, in, out, run.column(), run.row(), spectrum.data);
        },
        [&](InputStage& in, OutputStage& out) {
            tables.mul_spectrum_rows(layout, 3, in, out, run.column(), run.row(), spectrum.data);
        },
        [&](InputStage& in, OutputStage& out) { tables.mul_rows(layout, 3, in, in, out, run.column(), run.row()); },
        [&](InputStage& in, OutputStage& out) {
            tables.mul_keep_rows(layout, 3, in, in, out, run.column(), run.row(), spectrum.data);
        },
    };
    for (uint64_t i = 0; i < bodies.size(); ++i) {
        const test::ChildResult r = test::run_in_child([&] {
            InputStageStorage in;
            Mpz got;
            run.result([&](OutputStage& out) {
                bodies[i](*run.input(in, a), out);
                return uint64_t(0);
            }, got);
        });
        EXPECT_EQ(r.exit_code, 1) << "body " << i;
        EXPECT_NE(r.output.find("FATAL ERROR: Assertion Failure"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace kvp
