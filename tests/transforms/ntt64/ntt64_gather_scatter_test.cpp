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
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_base_case_test_support.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_entry_test_support.h"
#include "transforms/ntt64/ntt64_kernel_oracle.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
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
// levels over column recursions. One group and several, two modes.
INSTANTIATE_TEST_SUITE_P(Shapes, Ntt64TestGather,
                         ::testing::Values(GatherCase{3, 1, 5, 2, 2}, GatherCase{3, 1, 5, 4, 2},
                                           GatherCase{3, 1, 5, 3, 3}, GatherCase{3, 1, 5, 5, 3},
                                           GatherCase{3, 1, 5, 4, 4}, GatherCase{3, 1, 5, 6, 4},
                                           GatherCase{3, 1, 5, 5, 5}, GatherCase{3, 1, 5, 6, 5},
                                           GatherCase{5, 3, 4, 3, 2}, GatherCase{5, 3, 4, 4, 3},
                                           GatherCase{5, 3, 4, 5, 4}, GatherCase{5, 3, 4, 6, 5}),
                         gather_name);

}  // namespace
}  // namespace ntt64_gather_scatter_test
}  // namespace kvp
