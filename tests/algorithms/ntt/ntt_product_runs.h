// Products of a number-theoretic transform class against GMP: the built
// tables of a record, every operation on one pair of operands over a window,
// the kept spectra consumed by a second product, the cyclic and negacyclic
// halves, and the products of both word sizes through the product table;
// what the tests of every module's drivers run.
#pragma once

#include <gtest/gtest.h>

#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <random>
#include <vector>

#include "algorithms/forced_module_table.h"
#include "core/exceptions.h"
#include "core/sizes.h"
#include "multiply/algorithm_table.h"
#include "multiply/mul_algorithm.h"
#include "multiply/param_record.h"
#include "multiply/table_sizers.h"
#include "numbers/compute_context.h"
#include "numbers/numbers_fixture.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/shared_parallelizer.h"
#include "support/guarded_block.h"
#include "transforms/module_descriptor.h"
#include "transforms/module_transform.h"
#include "transforms/ntt/module_algorithm.h"
#include "transforms/ntt/ntt_transform.h"

namespace kvp::test {

// A row of the module hinted to kernel b * 2^kernel and `levels` outer
// levels, all in the row bodies: in-cache levels = levels, and block levels
// one more, so that two operands fit the data buffer as well.
inline ParamRecord hinted_record(const ModuleDescriptor& module, int p, int m, int kernel, int levels) {
    const int prime_levels = int(ceil_log2(uint64_t(p)));
    return make_param_record(module, p, m, kernel + levels, kernel, levels, levels + prime_levels + 1);
}

inline ParamRecord row_record(const ModuleDescriptor& module, const ParamRow& row) {
    ParamRecord r;
    load_param_row(r, row, module.sizing.unit_bits);
    return r;
}

// The module's default rows whose every operation runs in the row bodies.
inline std::vector<ParamRecord> direct_default_rows(const ModuleDescriptor& module) {
    std::vector<ParamRecord> rows;
    for (const ParamRow& row : module.sizing.default_rows) {
        const ParamRecord r = row_record(module, row);
        if (!NttTransform(module, r, 1).large(true)) rows.push_back(r);
    }
    return rows;
}

inline std::string record_name(const ParamRecord& r) {
    return "(" + std::to_string(r.p) + "," + std::to_string(r.m) + "," + std::to_string(r.k) + "; " +
           std::to_string(r.pbk) + "," + std::to_string(r.bk) + "," + std::to_string(r.ck) + ")";
}

inline bool same_words(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
    return got.size() == want.size() && std::memcmp(got.data(), want.data(), 4 * want.size()) == 0;
}

// Points of B bits of the words, residues modulo p: what a kept spectrum is
// the transform of, prime by prime.
inline std::vector<uint64_t> point_residues(const std::vector<uint32_t>& words, uint64_t B, uint64_t points,
                                            uint64_t p) {
    Mpz x, point, mask;
    mpz_from_words(x, words.data(), words.size());
    mpz_set_ui(mask, 1);
    mpz_mul_2exp(mask, mask, B);
    mpz_sub_ui(mask, mask, 1);
    std::vector<uint64_t> out(points);
    for (uint64_t i = 0; i < points; ++i) {
        mpz_fdiv_q_2exp(point, x, i * B);
        mpz_and(point, point, mask);
        out[i] = mpz_fdiv_ui(point, p);
    }
    return out;
}

// Words whose points of B bits are (0, 1, 0, ...): their spectrum holds at
// each place the root of unity that place evaluates at.
inline std::vector<uint32_t> second_point_one(uint64_t words, uint64_t B) {
    std::vector<uint32_t> out(words, 0);
    out[B / 32] = uint32_t(1) << (B % 32);
    return out;
}

// A module's (primes, base) pair on one set of kernel classes: the
// parameter of the pair tests, their names ("n6b1" and the classes' name,
// from the set's own `kernels_name`) and their fixture over the module's
// products fixture, whose `kernels()` it answers from the parameter.
template <class Kernels>
using PairParam = std::tuple<std::pair<int, int>, Kernels>;

template <class Kernels>
std::string pair_test_name(const testing::TestParamInfo<PairParam<Kernels>>& info) {
    const std::pair<int, int> pair = std::get<0>(info.param);
    return "n" + std::to_string(pair.first) + "b" + std::to_string(pair.second) + kernels_name(std::get<1>(info.param));
}

template <class Products, class Kernels>
class PairProductsOf : public Products, public testing::WithParamInterface<PairParam<Kernels>> {
protected:
    Kernels kernels() const override { return std::get<1>(this->GetParam()); }
};

// Whether the algorithm object's product of n + n words runs in the row
// bodies, on one task.
template <typename W>
bool in_row_bodies(const ModuleAlgorithm<W>& algorithm, uint64_t n) {
    MultiplierBuffer buffer;
    MultiplierGuard m(algorithm.build(&buffer, 2 * n, 1));
    return !dynamic_cast<const NttTransform&>(*m).large(true);
}

// The table block built for one parameter record, as a context's table set.
class BuiltTables {
public:
    BuiltTables(const ModuleDescriptor& module, const ParamRecord& params) {
        void* block = nullptr;
        TwiddleSizer::allocate_for_params(block, module, params);
        set.block.reset(block);
        set.limit = params.length;
        set.tables_of(module) = block;
    }
    TransformTableSet set;
};

// 64-byte aligned bytes, filled with 0x3C.
struct Buffer {
    void* p;
    explicit Buffer(uint64_t bytes) : p(aligned_malloc(bytes == 0 ? 64 : bytes, 64)) { std::memset(p, 0x3C, bytes); }
    ~Buffer() { aligned_free(p); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    unsigned char* bytes() const { return static_cast<unsigned char*>(p); }
};

// The products as the class offers them; with `forward` they are all eight
// operations of a driver set.
enum class Form { sqr_r_x, sqr_rx_xf, mul_rf_xf, mul_rr_xx, mul_rr_xf, forward_fsqr, forward_fmul };

inline constexpr Form kForms[] = {Form::sqr_r_x,   Form::sqr_rx_xf,    Form::mul_rf_xf,   Form::mul_rr_xx,
                                  Form::mul_rr_xf, Form::forward_fsqr, Form::forward_fmul};

inline bool squares(Form f) { return f == Form::sqr_r_x || f == Form::sqr_rx_xf || f == Form::forward_fsqr; }

// One product of a and b (a twice for the squares) through the operation,
// window [s, e); checks the words, the guard words after the window and
// the spectra an operation leaves kept, against `want` when given (the
// window's words, sparing a GMP product per kept spectrum), else GMP.
class ProductRun {
public:
    ProductRun(NttTransform& t, uint64_t tasks, Parallelizer* parallelizer)
        : t_(t), tables_(*t.module, t.params), ctx_{tasks, parallelizer, nullptr, &tables_.set} {}

    std::vector<uint32_t> run(Form form, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t s,
                              uint64_t e, const std::vector<uint32_t>* want = nullptr) {
        want_ = want;
        Buffer scratch(t_.work_bytes), w(t_.spectrum_bytes), k(t_.spectrum_bytes);
        GuardedArray<uint32_t> out(e - s, 0xDEADBEEF, 0, 4);
        uint32_t* o = out.data();
        const uint64_t na = a.size(), nb = b.size();
        switch (form) {
            case Form::sqr_r_x: t_.sqr_r_x(ctx_, scratch.p, o, s, e, w.p, a.data(), na); break;
            case Form::sqr_rx_xf:
                t_.sqr_rx_xf(ctx_, scratch.p, o, s, e, w.p, a.data(), na, k.p);
                check_kept(k.p, a, a, s, e);
                break;
            case Form::mul_rf_xf:
                t_.forward(ctx_, scratch.p, k.p, b.data(), nb);
                t_.mul_rf_xf(ctx_, scratch.p, o, s, e, w.p, a.data(), na, k.p);
                check_kept(k.p, a, b, s, e);
                break;
            case Form::mul_rr_xx: t_.mul_rr_xx(ctx_, scratch.p, o, s, e, w.p, a.data(), na, k.p, b.data(), nb); break;
            case Form::mul_rr_xf:
                t_.mul_rr_xf(ctx_, scratch.p, o, s, e, w.p, a.data(), na, k.p, b.data(), nb);
                check_kept(k.p, a, b, s, e);
                break;
            case Form::forward_fsqr:
                t_.forward(ctx_, scratch.p, w.p, a.data(), na);
                t_.inverse_fsqr(ctx_, scratch.p, w.p, w.p, o, s, e);
                break;
            case Form::forward_fmul:
                t_.forward(ctx_, scratch.p, w.p, a.data(), na);
                t_.forward(ctx_, scratch.p, k.p, b.data(), nb);
                t_.inverse_fmul(ctx_, scratch.p, w.p, k.p, o, s, e);
                break;
        }
        EXPECT_TRUE(out.guards_intact()) << "the guard words after the window";
        return out.values();
    }

    TransformContext& context() { return ctx_; }

    // Whether a kept spectrum is checked through a second product: off for
    // kernels that keep spectra but have no forward to check them with.
    bool check_kept_spectra = true;

private:
    // The kept spectrum (of the second operand) serves another product.
    void check_kept(void* kept, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint64_t s,
                    uint64_t e) {
        if (!check_kept_spectra) return;
        Buffer scratch(t_.work_bytes), w(t_.spectrum_bytes);
        std::vector<uint32_t> out(e - s);
        t_.forward(ctx_, scratch.p, w.p, a.data(), a.size());
        t_.inverse_fmul(ctx_, scratch.p, w.p, kept, out.data(), s, e);
        if (want_ != nullptr) {
            EXPECT_TRUE(out == *want_) << "kept spectrum";
        } else {
            EXPECT_EQ(out, gmp_window(a, b, s, e)) << "kept spectrum";
        }
    }

    NttTransform& t_;
    BuiltTables tables_;
    TransformContext ctx_;
    const std::vector<uint32_t>* want_ = nullptr;
};

// The operands of one product of the form in F words' room: F / 2 words
// of the pattern, and for a product F - F / 2 - 3 random words more.
inline std::pair<std::vector<uint32_t>, std::vector<uint32_t>> form_operands(Form form, uint64_t F,
                                                                             std::mt19937_64& rng, int pattern) {
    const uint64_t na = F / 2, nb = squares(form) ? na : F - na - 3;
    std::vector<uint32_t> a = random_words<uint32_t>(rng, na, pattern);
    std::vector<uint32_t> b = squares(form) ? a : random_words<uint32_t>(rng, nb, 3);
    return {a, b};
}

// Every form on operands filling the F words a transform takes, over the
// whole window and one inside it, against GMP.
inline void expect_every_form(ProductRun& runs, uint64_t F, std::mt19937_64& rng) {
    for (Form form : kForms) {
        SCOPED_TRACE(int(form));
        const auto [a, b] = form_operands(form, F, rng, int(form) % 4);
        const uint64_t na = a.size(), nb = b.size();
        EXPECT_EQ(runs.run(form, a, b, 0, na + nb), gmp_window(a, b, 0, na + nb));
        EXPECT_EQ(runs.run(form, a, b, na / 3, na + nb - 5), gmp_window(a, b, na / 3, na + nb - 5));
    }
}

// Windows that start inside a run of carries, so that the words below the
// window decide its lowest words: squares and products of runs of ones over
// the F words the transform takes.
inline void expect_carry_run_windows(ProductRun& runs, const NttTransform& t) {
    const uint64_t F = t.bits / 32;
    // (2^(32h) - 1)^2 = 2^(64h) - 2^(32h + 1) + 1: ones from word h + 1
    // to 2h - 1, and a product of two runs of ones whose low half
    // carries into them.
    const uint64_t h = F / 2;
    const std::vector<uint32_t> ones(h, ~uint32_t(0));
    std::vector<uint32_t> near = ones;
    near[0] = 0xFFFFFFF0u;
    const uint64_t block_words = t.plan.block_bits / 32;
    std::vector<uint64_t> starts;
    for (uint64_t s = 1; s < 2 * h; s += 2 * block_words + 1) starts.push_back(s);
    for (uint64_t s : {h - 1, h, h + 1, h + 2, 2 * h - 2}) starts.push_back(s);
    for (uint64_t s : starts) {
        EXPECT_EQ(runs.run(Form::sqr_r_x, ones, ones, s, 2 * h), gmp_window(ones, ones, s, 2 * h)) << s;
        EXPECT_EQ(runs.run(Form::mul_rr_xx, near, ones, s, 2 * h - 1), gmp_window(near, ones, s, 2 * h - 1)) << s;
    }
}

// Operands as long as the transform takes, so that their product wraps, and
// that product from GMP.
struct HalvesOperands {
    std::vector<uint32_t> a, b;
    Mpz product;
    HalvesOperands(const NttTransform& t, std::mt19937_64& rng) {
        const uint64_t na = t.bits / 32, nb = na - 7;
        a = random_words<uint32_t>(rng, na, 3);
        b = random_words<uint32_t>(rng, nb, 1);
        Mpz y;
        mpz_from_words(product, a.data(), na);
        mpz_from_words(y, b.data(), nb);
        mpz_mul(product, product, y);
    }
};

// The cyclic half (modulo 2^N - 1) or the negacyclic one (modulo 2^N + 1,
// its top bit from the returned flag) of the operands' product, and nothing
// written past its F words.
inline void expect_half(NttTransform& t, const TransformContext& ctx, const HalvesOperands& ops, bool cyclic) {
    const uint64_t F = t.conv_bits / 32;
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), k(t.spectrum_bytes);
    GuardedArray<uint32_t> out(F, 0xDEADBEEF, 0, 3);
    bool top = false;
    if (cyclic) {
        t.forward_cyclic(ctx, scratch.p, w.p, ops.a.data(), ops.a.size());
        t.forward_cyclic(ctx, scratch.p, k.p, ops.b.data(), ops.b.size());
        t.inverse_cyclic(ctx, scratch.p, w.p, k.p, out.data());
    } else {
        t.forward_negacyclic(ctx, scratch.p, w.p, ops.a.data(), ops.a.size());
        t.forward_negacyclic(ctx, scratch.p, k.p, ops.b.data(), ops.b.size());
        top = t.inverse_negacyclic(ctx, scratch.p, w.p, k.p, out.data());
    }
    Mpz m, want, g;
    mpz_ui_pow_ui(m, 2, 32 * F);
    if (cyclic)
        mpz_sub_ui(m, m, 1);
    else
        mpz_add_ui(m, m, 1);
    mpz_mod(want, ops.product, m);
    mpz_from_words(g, out.data(), F);
    if (top) mpz_setbit(g, 32 * F);
    // 2^(32F) - 1 and 0 are the same cyclic residue.
    if (cyclic) mpz_mod(g, g, m);
    EXPECT_EQ(mpz_cmp(g, want), 0) << (cyclic ? "cyclic" : "negacyclic");
    EXPECT_TRUE(out.guards_intact()) << "written past the half";
}

// Both halves of one product.
inline void expect_halves(NttTransform& t, const TransformContext& ctx, std::mt19937_64& rng) {
    const HalvesOperands ops(t, rng);
    expect_half(t, ctx, ops, true);
    expect_half(t, ctx, ops, false);
}

// Kept spectra of an eight-task transform serve products run at the same
// time from other threads, each with its own scratch; round after round, so
// that a store left unfenced by a task shows as a stale word. A round keeps
// its spectrum by a square, a product or a forward; the consumers of a
// forward's spectrum take it by mul_rf_xf and by inverse_fmul in turn, the
// others by mul_rf_xf. The tables are the transform's, built.
inline void expect_kept_spectra_serve_other_tasks(NttTransform& t, TransformTableSet& set, Parallelizer& parallelizer,
                                                  std::mt19937_64& rng) {
    const TransformContext ctx{8, &parallelizer, nullptr, &set};
    const uint64_t F = t.bits / 32, n = F / 2;

    struct Consumers final : ParallelTask {
        NttTransform& t;
        TransformContext ctx;
        const void* kept = nullptr;
        bool by_inverse = false;  // odd consumers: their forward, then inverse_fmul
        std::vector<std::vector<uint32_t>> operands, out;
        std::vector<std::unique_ptr<Buffer>> scratch, work;
        Consumers(NttTransform& t, const TransformContext& c) : t(t), ctx(c) {}
        void run(uint64_t i) override {
            if (by_inverse && i % 2 == 1) {
                t.forward(ctx, scratch[i]->p, work[i]->p, operands[i].data(), operands[i].size());
                t.inverse_fmul(ctx, scratch[i]->p, work[i]->p, kept, out[i].data(), 0, out[i].size());
                return;
            }
            t.mul_rf_xf(ctx, scratch[i]->p, out[i].data(), 0, out[i].size(), work[i]->p, operands[i].data(),
                        operands[i].size(), kept);
        }
    };
    // The consumers' own context: one task each, no nested framework.
    Consumers consumers(t, TransformContext{8, nullptr, nullptr, &set});
    for (int i = 0; i < 8; ++i) {
        consumers.scratch.push_back(std::make_unique<Buffer>(t.work_bytes));
        consumers.work.push_back(std::make_unique<Buffer>(t.spectrum_bytes));
    }
    Buffer scratch(t.work_bytes), w(t.spectrum_bytes), kept(t.spectrum_bytes);
    std::vector<uint32_t> out(F);
    enum class Keep { square, product, forward };
    for (int round = 0; round < 3; ++round) {
        for (const Keep keep : {Keep::square, Keep::product, Keep::forward}) {
            SCOPED_TRACE("round " + std::to_string(round) +
                         (keep == Keep::square ? " sqr_keep" : keep == Keep::product ? " mul_keep" : " forward"));
            const auto x = random_words<uint32_t>(rng, n, round % 4);
            const auto y = random_words<uint32_t>(rng, n - 1, 0);
            // The spectrum kept is the second operand's.
            const std::vector<uint32_t>& k = keep == Keep::product ? y : x;
            if (keep == Keep::square) {
                t.sqr_rx_xf(ctx, scratch.p, out.data(), 0, 2 * n, w.p, x.data(), n, kept.p);
                EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + int64_t(2 * n)), gmp_window(x, x, 0, 2 * n));
            } else if (keep == Keep::product) {
                t.mul_rr_xf(ctx, scratch.p, out.data(), 0, 2 * n - 1, w.p, x.data(), n, kept.p, y.data(), n - 1);
                EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + int64_t(2 * n - 1)),
                          gmp_window(x, y, 0, 2 * n - 1));
            } else {
                t.forward(ctx, scratch.p, kept.p, x.data(), n);
            }
            consumers.kept = kept.p;
            consumers.by_inverse = keep == Keep::forward;
            consumers.operands.clear();
            consumers.out.clear();
            for (int i = 0; i < 8; ++i) {
                consumers.operands.push_back(random_words<uint32_t>(rng, n - uint64_t(i), i % 4));
                consumers.out.emplace_back(consumers.operands.back().size() + k.size(), 0xDEADBEEF);
            }
            parallelizer.run_range(consumers, 0, 8);
            for (int i = 0; i < 8; ++i) {
                const auto& o = consumers.operands[size_t(i)];
                EXPECT_EQ(consumers.out[size_t(i)], gmp_window(o, k, 0, o.size() + k.size())) << "consumer " << i;
            }
        }
    }
}

// The call raises ConvolutionFailedException "Coefficient is too large.".
inline void expect_coefficient_too_large(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << what << ": no exception";
    } catch (const ConvolutionFailedException& e) {
        EXPECT_EQ(e.message, "Coefficient is too large.") << what;
    }
}

// The module's CRT product (its halves one level shorter) of 64-bit words of
// each size n x (n - 11) against GMP, on one task and on eight, nothing
// written past the window; `tables(words)` is the table set for a product
// of that many words.
inline void expect_crt_products(const ModuleAlgorithm<uint64_t>& algorithm, std::initializer_list<uint64_t> sizes,
                                const std::function<TransformTableSet&(uint64_t)>& tables, std::mt19937_64& rng) {
    for (const uint64_t n : sizes) {
        const auto a = random_words<uint64_t>(rng, n, 3);
        const auto b = random_words<uint64_t>(rng, n - 11, 1);
        const uint64_t words = a.size() + b.size();
        const auto want = gmp_window(a, b, 0, words);
        for (const uint64_t tasks : {1, 8}) {
            SCOPED_TRACE("n " + std::to_string(n) + " tasks " + std::to_string(tasks));
            const uint64_t bytes = algorithm.crt_memory(words, tasks);
            Buffer scratch(bytes);
            const ComputeContext ctx{tasks, &shared_parallelizer(), nullptr, &tables(words), scratch.p, bytes, nullptr};
            GuardedArray<uint64_t> out(words, 0x5A5A5A5A5A5A5A5Aull, 0, 1);
            algorithm.multiply_crt(ctx, out.data(), 0, words, a.data(), a.size(), b.data(), b.size());
            EXPECT_TRUE(out.guards_intact()) << "written past the window";
            EXPECT_EQ(out.values(), want);
        }
    }
}

// The names every products test takes from here and the numbers fixture,
// by `using namespace test::product_runs;` in its own namespace.
namespace product_runs {
using test::Buffer;
using test::BuiltTables;
using test::Form;
using test::gmp_window;
using test::kForms;
using test::ProductRun;
using test::same_words;
using test::squares;
}  // namespace product_runs

// One size of the table products and the task counts it runs on.
struct TableSize {
    uint64_t words;
    std::vector<uint64_t> tasks;
};

// Products above BKT's row through the forced table: the table's algorithm
// object for each size is the module's, the operations ran on its
// transform and every word of the product and of the square is GMP's.
// Without `split`, only sizes whose rows the row bodies run, at least
// `least` of them.
template <typename W>
void expect_table_products(const ModuleDescriptor& module, std::mt19937_64& rng,
                           const std::vector<TableSize>& table_sizes, TransformTableSet& tables, bool split,
                           int least) {
    constexpr uint64_t bits = 8 * sizeof(W);
    SCOPED_TRACE(std::to_string(bits) + "-bit words");
    const AlgorithmTable& table = product_table<W>();
    const ModuleAlgorithm<W>& algorithm = module_algorithm<W>(module);
    ModuleOperationCount count(module);
    int sizes = 0;
    for (const TableSize& size : table_sizes) {
        const uint64_t n = size.words;
        ASSERT_EQ(&table.get_algorithm(n), &algorithm) << n;
        if (!split && !in_row_bodies(algorithm, n)) continue;
        ++sizes;
        for (uint64_t tasks : size.tasks) {
            SCOPED_TRACE("n " + std::to_string(n) + " tasks " + std::to_string(tasks));
            const std::vector<W> a = random_words<W>(rng, n, 0), b = random_words<W>(rng, n - n / 7, 3);
            const uint64_t scratch_bytes = algorithm.scratch_bytes(2 * n, tasks);
            Buffer scratch(scratch_bytes);
            const ComputeContext ctx{tasks,     &shared_parallelizer(), nullptr, &tables,
                                     scratch.p, scratch_bytes,          nullptr};
            std::vector<W> out(2 * n);
            const uint64_t before = count.operations();
            const uint64_t e = n + b.size();
            algorithm.mul(ctx, out.data(), a.data(), n, b.data(), b.size());
            EXPECT_EQ(std::vector<W>(out.begin(), out.begin() + int64_t(e)), gmp_window(a, b, 0, e)) << "mul";
            algorithm.sqr(ctx, out.data(), a.data(), n);
            EXPECT_EQ(out, gmp_window(a, a, 0, 2 * n)) << "sqr";
            EXPECT_GT(count.operations(), before) << "the products did not run on " << module.tag;
        }
    }
    EXPECT_GE(sizes, least);
}

}  // namespace kvp::test
