// The 64-bit NTT's base cases, row blocks, column passes and twiddle rows
// composed into the test-side gather and scatter of R = 2..5 outer levels:
// on the real input stage every group equals the textbook outer levels of
// the whole transform (cyclic, and weighted by its twist), and the scatter
// hands the real output stage 2^R times the input with every check value
// ORed. Whole products through them and the convolution entries equal GMP's,
// bit for bit the same on 1 to 8 tasks under every parallel framework.
#include <gmp.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/sizes.h"
#include "platform/parallel/parallel_framework.h"
#include "support/guarded_block.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_case_test_support.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_product_test_support.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_test_gather.h"

namespace kvp {
namespace ntt64_gather_scatter_test {
namespace {

using namespace test;

// Every prime's residues of rows 0 .. 2^L - 1 as the real input stage
// delivers them, one sequence of 2^L K per prime, row-major.
std::vector<std::vector<uint64_t>> delivered_rows(const BaseCaseRig& r, const std::vector<uint32_t>& w, uint32_t L) {
    InputStageStorage storage;
    InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
    FilledBytes point(r.plan.point_bytes), scratch(read_block_scratch_bytes(r.plan));
    std::vector<std::vector<uint64_t>> x(r.tables.prime_count);
    for (uint64_t row = 0; row < (uint64_t(1) << L); ++row) {
        stage->read_block(point.data(), row, scratch.data(), no_next_block);
        for (uint32_t j = 0; j < r.tables.prime_count; ++j) {
            const uint64_t* b = point.u64() + 4 * j * r.layout.prime_stride;
            x[j].insert(x[j].end(), b, b + r.residues());
        }
    }
    return x;
}

struct GatherCase {
    int32_t p;
    uint32_t base, k, L, R;
};

std::string gather_name(const ::testing::TestParamInfo<GatherCase>& info) {
    const GatherCase& c = info.param;
    return "p" + std::to_string(c.p) + "_b" + std::to_string(c.base) + "_L" + std::to_string(c.L) + "_R" +
           std::to_string(c.R);
}

class Ntt64TestGather : public ::testing::TestWithParam<GatherCase> {};

// The G = 2^(L - R) groups of rows s + t G, each gathered with its twiddle
// start s, leave the operand array equal to the first R textbook levels of
// the whole length-2^L K transform (each residue n times psi^n first for
// the weighted set). Scattering them back hands the output stage every row
// once, 2^R times its input, and ORs every check value.
TEST_P(Ntt64TestGather, EqualsTheOuterLevelsAndScattersBack) {
    const GatherCase c = GetParam();
    const BaseCaseRig r(c.p, c.base, c.k);
    const Ntt64Layout& l = r.layout;
    const uint32_t J = r.tables.prime_count, L = c.L, R = c.R;
    const uint64_t rows = uint64_t(1) << L, G = rows >> R, K = l.kernel_length;
    std::mt19937 rng(L * 10 + R);
    std::vector<uint32_t> w(r.plan.block_bits / 32 * rows);
    for (uint32_t& x : w) x = rng();
    const std::vector<std::vector<uint64_t>> x = delivered_rows(r, w, L);
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "cyclic" : "weighted");
        FilledBytes X(rows * l.stored_row * 32), data(test_gather_buffer_bytes(l, R)),
            scratch(std::max(read_block_scratch_bytes(r.plan), write_block_scratch_bytes(r.plan)));
        GatherTwiddles tw(r.tables, R);
        const TestGather gather{r.tables, l, plain, data.u64(), scratch.data(), tw.table};
        InputStageStorage storage;
        InputStage* stage = make_input_stage(ntt64_module, storage, &r.tables, &r.plan, w.data(), w.size());
        for (uint64_t s = 0; s < G; ++s) {
            tw.fill(r.tables, l, L, s, !plain, false);
            gather.rows_fwd(*stage, s, R, X.u64() + 4 * s * l.stored_row, G);
        }
        _mm_sfence();
        for (uint32_t j = 0; j < J; ++j) {
            const Ntt64PrimeRecord& rec = r.tables.prime_records[j];
            const uint64_t p = rec.prime, top = l.kernel_levels + L;
            std::vector<uint64_t> want = x[j];
            if (!plain)
                for (uint64_t n = 0; n < want.size(); ++n)
                    want[n] = oracle_mul(want[n], oracle_pow(rec.root[top + 1].value, n, p), p);
            oracle_dif_levels(want, R, rec.root[top].value, p);
            for (uint64_t row = 0; row < rows; ++row)
                for (uint64_t q = 0; q < K; ++q)
                    ASSERT_EQ(X.u64()[4 * (row * l.stored_row + j * l.stored_block) + q], want[row * K + q])
                        << "prime " << j << " row " << row << " residue " << q;
        }

        // The noted output stage holds 64 rows; larger transforms scatter
        // back in the products below.
        if (L > NotedOutput::blocks_log2) continue;
        // Every write's check value carries a bit of its own.
        std::vector<uint64_t> extra;
        for (uint64_t m = 0; m < rows; ++m) extra.push_back(uint64_t(1) << (32 + m % 31));
        NotedOutput out(r, extra);
        const uint64_t before = uint64_t(1) << 63;
        uint64_t flags = before;
        for (uint64_t s = 0; s < G; ++s) {
            tw.fill(r.tables, l, L, s, !plain, true);
            gather.rows_inv(&flags, out, s, R, X.u64() + 4 * s * l.stored_row, G);
        }
        ASSERT_EQ(out.writes.size(), rows);
        uint64_t want_flags = before;
        std::vector<int> seen(rows, 0);
        for (const NotedOutput::Write& wr : out.writes) {
            ASSERT_LT(wr.block, rows);
            ++seen[wr.block];
            want_flags |= wr.check;
            for (uint32_t j = 0; j < J; ++j) {
                const uint64_t p = r.prime(j);
                for (uint64_t q = 0; q < K; ++q) {
                    const uint64_t v = wr.words[4 * j * l.prime_stride + q];
                    ASSERT_LT(v, 2 * p);
                    ASSERT_EQ(v % p, oracle_mul(x[j][wr.block * K + q], uint64_t(1) << R, p))
                        << "prime " << j << " row " << wr.block << " residue " << q;
                }
            }
        }
        EXPECT_EQ(seen, std::vector<int>(rows, 1));
        EXPECT_EQ(flags, want_flags);
        EXPECT_NE(flags & ~before, 0u);
    }
}

// R = 2 and 3 are the row blocks alone; 4 and 5 split off g = 2 and 3 row
// levels over column leaves; 7 leaves four column levels, which split into
// two of leaves and two of column passes at the leaves' offsets. One group
// and several, two modes.
INSTANTIATE_TEST_SUITE_P(Shapes, Ntt64TestGather,
                         ::testing::Values(GatherCase{3, 1, 5, 2, 2}, GatherCase{3, 1, 5, 4, 2},
                                           GatherCase{3, 1, 5, 3, 3}, GatherCase{3, 1, 5, 5, 3},
                                           GatherCase{3, 1, 5, 4, 4}, GatherCase{3, 1, 5, 6, 4},
                                           GatherCase{3, 1, 5, 5, 5}, GatherCase{3, 1, 5, 6, 5},
                                           GatherCase{5, 3, 4, 3, 2}, GatherCase{5, 3, 4, 4, 3},
                                           GatherCase{5, 3, 4, 5, 4}, GatherCase{5, 3, 4, 6, 5},
                                           GatherCase{3, 1, 5, 7, 6}, GatherCase{3, 1, 5, 7, 7},
                                           GatherCase{5, 3, 4, 8, 7}),
                         gather_name);


using ProductRig = Ntt64ProductRig;

// Which entries finish the blocks: 4 or 7; or 5 or 8 keeping a spectrum
// that entry 6 then multiplies a copy of the gathered x by, on other tasks.
enum class Route { pointwise, keep };

struct ProductCase {
    int32_t p;
    uint32_t base, k, L, R;
    bool square;
    Route route;
};

std::string product_name(const ProductCase& c) {
    return "p" + std::to_string(c.p) + "_b" + std::to_string(c.base) + "_L" + std::to_string(c.L) + "_R" +
           std::to_string(c.R) + (c.square ? "_sqr" : "_mul") + (c.route == Route::keep ? "_e586" : "_e47");
}

// What a product run leaves: the product's words and check value from each
// array the scatter reads (the entries' result, then entry 6's), and the
// arrays after the entries.
struct ProductResult {
    std::vector<std::vector<uint32_t>> words;
    std::vector<uint64_t> flags;
    std::vector<std::vector<uint64_t>> spectra;
};

// One task's slot: data buffer, stage scratch, twiddle rows, input stages
// of both operands, work block and spare row of the entries.
struct TaskSlot {
    FilledBytes data, scratch;
    GatherTwiddles twiddles;
    InputStageStorage storage_x, storage_y;
    InputStage* x = nullptr;
    InputStage* y = nullptr;
    Work work, spare;
    uint64_t flags = 0;

    TaskSlot(const ProductRig& rig, uint32_t R, const std::vector<uint64_t>& x_limbs,
             const std::vector<uint64_t>& y_limbs)
        : data(test_gather_buffer_bytes(rig.layout, R)),
          scratch(std::max(read_block_scratch_bytes(rig.plan), write_block_scratch_bytes(rig.plan))),
          twiddles(rig.tables, R), work(rig.layout, 2u << (rig.L - R)), spare(rig.layout, 1) {
        x = make_input_stage(ntt64_module, storage_x, &rig.tables, &rig.plan,
                             reinterpret_cast<const uint32_t*>(x_limbs.data()), 2 * x_limbs.size());
        y = make_input_stage(ntt64_module, storage_y, &rig.tables, &rig.plan,
                             reinterpret_cast<const uint32_t*>(y_limbs.data()), 2 * y_limbs.size());
    }
    TestGather gather(const ProductRig& rig) {
        return TestGather{rig.tables, rig.layout, true, data.u64(), scratch.data(), twiddles.table};
    }
};

// The product of x and y (x squared) on `tasks` tasks: the G = 2^(L - R)
// groups gathered in 2^t chunks of consecutive groups (2^t the task count
// rounded up to a power of two, at most G), task i taking chunks i, i +
// tasks, ...; the 2^R blocks of G rows shared out the same way to the
// entries; the scatter in the gather's chunks, so that each of the output
// stage's 2^(R + t) carry sub-blocks is written in order by one task. Every
// task ends with the store fence.
ProductResult run_product(const ProductRig& rig, const ProductCase& c, const std::vector<uint64_t>& x,
                          const std::vector<uint64_t>& y, Parallelizer& parallelizer, uint32_t tasks) {
    const Ntt64Layout& l = rig.layout;
    const uint32_t L = c.L, R = c.R, a = L - R;
    const uint64_t rows = uint64_t(1) << L, G = rows >> R, row_words = 4 * l.stored_row;
    const uint32_t t_bits = std::min(ceil_log2(tasks), L - R);
    const uint64_t chunks = uint64_t(1) << t_bits, per_chunk = G >> t_bits;
    std::vector<std::unique_ptr<TaskSlot>> slots;
    for (uint32_t t = 0; t < tasks; ++t) slots.push_back(std::make_unique<TaskSlot>(rig, R, x, y));
    FilledBytes X(rows * l.stored_row * 32), Y(rows * l.stored_row * 32), kept(rows * l.stored_row * 32);
    const auto each_group = [&](uint64_t t, const std::function<void(uint64_t)>& body) {
        for (uint64_t chunk = t; chunk < chunks; chunk += tasks)
            for (uint64_t s = chunk * per_chunk; s < (chunk + 1) * per_chunk; ++s) body(s);
    };

    EachTask gathering([&](uint64_t t) {
        TaskSlot& slot = *slots[t];
        const TestGather gather = slot.gather(rig);
        each_group(t, [&](uint64_t s) {
            slot.twiddles.fill(rig.tables, l, L, s, false, false);
            gather.rows_fwd(*slot.x, s, R, X.u64() + s * row_words, G);
            if (c.square) return;
            slot.twiddles.fill(rig.tables, l, L, s, false, false);
            gather.rows_fwd(*slot.y, s, R, Y.u64() + s * row_words, G);
        });
        _mm_sfence();
    });
    parallelizer.run_range(gathering, 0, tasks);
    FilledBytes copy(rows * l.stored_row * 32);
    std::memcpy(copy.data(), X.data(), rows * l.stored_row * 32);

    const uint64_t blocks = uint64_t(1) << R;
    EachTask entries([&](uint64_t t) {
        TaskSlot& slot = *slots[t];
        for (uint64_t b = t; b < blocks; b += tasks) {
            uint64_t* bx = X.u64() + b * G * row_words;
            uint64_t* by = Y.u64() + b * G * row_words;
            uint64_t* bk = kept.u64() + b * G * row_words;
            if (c.route == Route::pointwise) {
                if (c.square)
                    ntt64_conv_sqr(rig.tables, l, a, slot.work.data(), bx);
                else
                    ntt64_conv_mul(rig.tables, l, a, slot.work.data(), bx, by);
            } else if (c.square) {
                ntt64_conv_sqr_keep(rig.tables, l, a, slot.work.data(), bx, bk);
            } else {
                ntt64_conv_mul_keep(rig.tables, l, a, slot.work.data(), bx, by);
            }
        }
        _mm_sfence();
    });
    parallelizer.run_range(entries, 0, tasks);
    // Entry 6 on the spectra another task kept.
    EachTask consuming([&](uint64_t t) {
        TaskSlot& slot = *slots[t];
        for (uint64_t b = (t + 1) % tasks; b < blocks; b += tasks)
            ntt64_conv_mul_stored_b(rig.tables, l, a, slot.work.data(), slot.spare.data(),
                                    copy.u64() + b * G * row_words,
                                    (c.square ? kept.u64() : Y.u64()) + b * G * row_words);
        _mm_sfence();
    });
    if (c.route == Route::keep) parallelizer.run_range(consuming, 0, tasks);

    ProductResult result;
    std::vector<FilledBytes*> outputs{&X};
    if (c.route == Route::keep) outputs.push_back(&copy);
    const uint64_t words = 2 * (x.size() + (c.square ? x.size() : y.size()));
    for (FilledBytes* A : outputs) {
        result.spectra.emplace_back(A->u64(), A->u64() + rows * row_words);
        const uint32_t carry_k = R + t_bits;
        const CarryEntryFormat f = carry_entry_format(ntt64_module, l.prime_count);
        FilledBytes carries(f.bytes() << carry_k, 0);
        constexpr uint32_t guard = 16;
        test::GuardedArray<uint32_t> out(words, 0xa5a5a5a5u, 0, guard, 4);
        OutputStageStorage storage;
        const OutputStageViews views = make_output_stage(ntt64_module, storage, &rig.tables, &rig.plan, rig.k + L, L,
                                                         carries.data(), carry_k, OutputWindow{out.data(), 0, words}, 0);
        EachTask scattering([&](uint64_t t) {
            TaskSlot& slot = *slots[t];
            slot.flags = 0;
            const TestGather gather = slot.gather(rig);
            each_group(t, [&](uint64_t s) {
                slot.twiddles.fill(rig.tables, l, L, s, false, true);
                gather.rows_inv(&slot.flags, *views.stage, s, R, A->u64() + s * row_words, G);
            });
            _mm_sfence();
        });
        parallelizer.run_range(scattering, 0, tasks);
        views.finisher->finish_linear(parallelizer, tasks);
        uint64_t flags = 0;
        for (const auto& slot : slots) flags |= slot->flags;
        EXPECT_TRUE(out.guards_intact()) << "written past the window";
        result.words.push_back(out.values());
        result.flags.push_back(flags);
    }
    return result;
}

// The operands of a case filling its transform, and GMP's product as 32-bit words.
struct Operands {
    std::vector<uint64_t> x, y;
    std::vector<uint32_t> want;
    Operands(const ProductRig& rig, const ProductCase& c, bool ones) {
        const uint64_t capacity = (uint64_t(1) << c.L) * rig.layout.kernel_length * uint64_t(c.p - 1) / 2;
        const uint64_t nx = c.square ? capacity / 2 : capacity * 3 / 5 - 1, ny = c.square ? nx : capacity - nx - 3;
        x = product_limbs(nx, 3 * c.L + c.R, ones);
        y = c.square ? x : product_limbs(ny, 5 * c.L + c.R, false);
        std::vector<uint64_t> product(nx + ny);
        if (c.square)
            mpn_sqr(reinterpret_cast<mp_limb_t*>(product.data()), reinterpret_cast<const mp_limb_t*>(x.data()),
                    mp_size_t(nx));
        else
            mpn_mul(reinterpret_cast<mp_limb_t*>(product.data()), reinterpret_cast<const mp_limb_t*>(x.data()),
                    mp_size_t(nx), reinterpret_cast<const mp_limb_t*>(y.data()), mp_size_t(ny));
        want.resize(2 * product.size());
        std::memcpy(want.data(), product.data(), 8 * product.size());
    }
};

class Ntt64GatheredProducts : public ::testing::TestWithParam<ProductCase> {};

// Sequentially, every product the scatter carries out, the entries' and
// entry 6's, equals GMP's to the last word; all-ones operands too.
TEST_P(Ntt64GatheredProducts, EqualGmp) {
    const ProductCase c = GetParam();
    const ProductRig rig(c.p, c.base, c.k, c.L);
    ASSERT_NE(rig.layout.kernel, nullptr);
    for (bool ones : {false, true}) {
        SCOPED_TRACE(ones ? "all ones" : "random");
        const Operands o(rig, c, ones);
        SequentialParallelizer sequential;
        const ProductResult got = run_product(rig, c, o.x, o.y, sequential, 1);
        for (const std::vector<uint32_t>& words : got.words)
            ASSERT_EQ(words, o.want) << "the product differs from GMP's";
    }
}

// Both modes, R = 2..5 and 7 with the entries' blocks of 2 to 4 levels; squares
// and products through entries 4 and 7, and 5 or 8 kept for entry 6.
std::vector<ProductCase> product_cases() {
    std::vector<ProductCase> out;
    struct Shape {
        int32_t p;
        uint32_t base, k, L, R;
    };
    const Shape shapes[] = {{3, 1, 5, 6, 2}, {3, 1, 5, 6, 3}, {3, 1, 5, 7, 4}, {3, 1, 5, 7, 5},
                            {5, 3, 4, 5, 3}, {5, 3, 4, 6, 4}, {5, 3, 4, 7, 5}, {3, 1, 5, 9, 7}};
    for (const Shape& s : shapes)
        for (Route route : {Route::pointwise, Route::keep})
            for (bool square : {true, false}) out.push_back({s.p, s.base, s.k, s.L, s.R, square, route});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Modes, Ntt64GatheredProducts, ::testing::ValuesIn(product_cases()),
                         [](const ::testing::TestParamInfo<ProductCase>& info) { return product_name(info.param); });

// On 1 to 8 tasks under every parallel framework the words, check values and
// the arrays after the entries are bit for bit those of one task.
TEST(Ntt64GatheredProductsOnTasks, BitIdenticalForEveryTaskCount) {
    for (const ProductCase c : {ProductCase{3, 1, 5, 6, 3, false, Route::keep},
                                ProductCase{5, 3, 4, 6, 3, true, Route::pointwise}}) {
        SCOPED_TRACE(product_name(c));
        const ProductRig rig(c.p, c.base, c.k, c.L);
        const Operands o(rig, c, false);
        SequentialParallelizer sequential;
        const ProductResult one = run_product(rig, c, o.x, o.y, sequential, 1);
        ASSERT_EQ(one.words.front(), o.want);
        for (const char* name : framework_names()) {
            const std::unique_ptr<Parallelizer> parallelizer = create_framework(name)->make_parallelizer();
            for (uint32_t tasks = 1; tasks <= 8; ++tasks) {
                SCOPED_TRACE(std::string(name) + " on " + std::to_string(tasks) + " tasks");
                const ProductResult got = run_product(rig, c, o.x, o.y, *parallelizer, tasks);
                ASSERT_EQ(got.spectra, one.spectra);
                ASSERT_EQ(got.words, one.words);
                ASSERT_EQ(got.flags, one.flags);
            }
        }
    }
}

}  // namespace
}  // namespace ntt64_gather_scatter_test
}  // namespace kvp
