// A scalar stand-in for the recursive step's column entries, weak so that the
// program's own definitions replace it wherever they are linked: direct sums
// of the step's contract, the rows fetched and handed on in leaves of 4 rows
// (8 for sub-columns of 3 and 6 row bits) with the next row of the leaf as
// hint. The forward results lie within 2p, two lanes in three at 1.5p .. 2p,
// the most the outer row layer after it takes; the inverse ones are centred.
// It lets the stage-side layer's splits be tested before the step exists.
#include <cstdint>
#include <vector>

#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_outer_step.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_tables.h"
#include "transforms/ntt/stages.h"

namespace kvp {
namespace {

int64_t signed52(int64_t word) { return static_cast<int64_t>(static_cast<uint64_t>(word) << 12) >> 12; }

uint64_t bitrev(uint64_t v, uint32_t bits) {
    uint64_t r = 0;
    for (uint32_t j = 0; j < bits; ++j) r |= ((v >> j) & 1) << (bits - 1 - j);
    return r;
}

struct SubColumn {
    const C17Tables* tables;
    const C17Plan* plan;
    bool cyclic;
    uint32_t c, total_log;
    uint64_t column;
    int64_t* work;
    uint64_t work_step;

    uint64_t leaf() const { return c == 3 || c == 6 ? 8 : 4; }
    int64_t* row(uint64_t t) const { return work + 4 * t * work_step * plan->row_stride; }

    // Row t of the sub-column gets sum_s v_s psi^(sign e), e the exponent of
    // spectrum element bitrev(s) at column row n_t (forward: the roles of s
    // and t swapped), centred.
    void transform(bool forward) const {
        const uint64_t T = uint64_t{1} << c, lanes = 4 * plan->row_vecs, order = uint64_t{2} << total_log;
        for (uint32_t i = 0; i < tables->prime_count; ++i) {
            const C17Prime& prime = tables->records[i];
            const test::PrimeField f{prime.prime};
            const uint64_t psi = (forward ? prime.pair_twiddles_fwd : prime.pair_twiddles_inv)[total_log + 1][1].value;
            std::vector<uint64_t> powers(order);
            for (uint64_t x = 0, v = 1; x < order; ++x, v = f.mul(v, psi)) powers[x] = v;
            std::vector<std::vector<uint64_t>> in(T, std::vector<uint64_t>(lanes));
            for (uint64_t t = 0; t < T; ++t)
                for (uint64_t l = 0; l < lanes; ++l) {
                    const int64_t v = signed52(row(t)[4 * i * plan->prime_stride + l]) % int64_t(f.p);
                    in[t][l] = uint64_t(v < 0 ? v + int64_t(f.p) : v);
                }
            for (uint64_t out = 0; out < T; ++out)
                for (uint64_t l = 0; l < lanes; ++l) {
                    unsigned __int128 sum = 0;
                    for (uint64_t from = 0; from < T; ++from) {
                        const uint64_t s = forward ? out : from, t = forward ? from : out;
                        const uint64_t k = bitrev(s, c), n_t = column + (t << (total_log - c));
                        const uint64_t e = (cyclic ? 2 * k * n_t : (2 * k + 1) * n_t) % order;
                        sum += f.mul(in[from][l], powers[e]);
                    }
                    const uint64_t r = uint64_t(sum % f.p);
                    const int64_t centred = r > f.p / 2 ? int64_t(r) - int64_t(f.p) : int64_t(r);
                    const int64_t far = centred <= 0 ? centred + 2 * int64_t(f.p) : centred - 2 * int64_t(f.p);
                    row(out)[4 * i * plan->prime_stride + l] = forward && l % 3 != 0 ? far : centred;
                }
        }
    }
};

}  // namespace

namespace C17Outer {

__attribute__((weak)) void step_forward_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic,
                                                InputStage& stage, uint64_t b, uint64_t row_step,
                                                uint64_t first_step, uint32_t c, uint64_t count, int64_t* work,
                                                uint64_t work_step, uint64_t work_next, uint32_t total_log,
                                                uint64_t column_base, uint32_t column_shift, int64_t* scratch) {
    for (uint64_t j = 0; j < count; ++j) {
        const SubColumn sub{tables, plan, cyclic != 0, c, total_log, column_base + (j << column_shift),
                            work + 4 * j * work_next * plan->row_stride, work_step};
        const uint64_t first = b + j * first_step, T = uint64_t{1} << c;
        for (uint64_t t = 0; t < T; ++t)
            stage.read_block(sub.row(t), first + t * row_step, scratch,
                             (t + 1) % sub.leaf() == 0 ? no_next_block : first + (t + 1) * row_step);
        sub.transform(true);
    }
}

__attribute__((weak)) uint64_t step_inverse_columns(const C17Tables* tables, const C17Plan* plan, uint8_t cyclic,
                                                    OutputStage& stage, uint64_t b, uint64_t row_step,
                                                    uint64_t first_step, uint32_t c, uint64_t count, int64_t* work,
                                                    uint64_t work_step, uint64_t work_next, uint32_t total_log,
                                                    uint64_t column_base, uint32_t column_shift, int64_t* scratch) {
    uint64_t result = 0;
    for (uint64_t j = 0; j < count; ++j) {
        const SubColumn sub{tables, plan, cyclic != 0, c, total_log, column_base + (j << column_shift),
                            work + 4 * j * work_next * plan->row_stride, work_step};
        sub.transform(false);
        const uint64_t first = b + j * first_step, T = uint64_t{1} << c;
        for (uint64_t t = 0; t < T; ++t) result |= stage.write_block(sub.row(t), first + t * row_step, scratch);
    }
    return result;
}

}  // namespace C17Outer
}  // namespace kvp
