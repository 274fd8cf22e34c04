#include "transforms/c17/layers/c17_row_boundary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transforms/c17/c17_block_walk_rig.h"

namespace kvp {
namespace {

using test::C17BlockRig;
using test::C17Call;
using test::C17Residues;

enum class Kind { fwd_store, inv_sqr, inv_mul };

struct BoundaryCase {
    int radix;
    Kind kind;
    uint64_t blocks;
    uint64_t spread;  // rows `spread` slots apart (2: another prime's row between)
};
std::string case_name(const testing::TestParamInfo<BoundaryCase>& info) {
    const BoundaryCase& c = info.param;
    static const char* const kinds[] = {"fwd_store", "inv_sqr", "inv_mul"};
    return std::string(kinds[int(c.kind)]) + "_radix" + std::to_string(c.radix) + "_n" + std::to_string(c.blocks) +
           "_spread" + std::to_string(c.spread);
}

std::vector<BoundaryCase> boundary_cases() {
    std::vector<BoundaryCase> cases;
    for (const Kind kind : {Kind::fwd_store, Kind::inv_sqr, Kind::inv_mul})
        for (const int radix : {4, 8})
            for (const uint64_t blocks : {1u, 3u})
                for (const uint64_t spread : {1u, 2u}) cases.push_back({radix, kind, blocks, spread});
    return cases;
}

// n blocks of R rows, row i in work slot i * spread (one slot more for
// inv_mul's scratch behind the last), packed rows P vectors apart.
struct Boundary {
    const BoundaryCase& c;
    C17BlockRig& r;
    uint64_t R, rows, s, t;
    C17BlockRig::Work work;
    C17BlockRig::Packed A, B;

    Boundary(const BoundaryCase& c, C17BlockRig& r)
        : c(c), r(r), R(uint64_t(c.radix)), rows(c.blocks * R), s(c.spread * r.V), t(r.P),
          work(r, rows * c.spread + 1), A(r, rows), B(r, rows) {}

    int64_t* row(uint64_t i) { return work.slot(i * c.spread); }

    void prepare(uint64_t seed) {
        std::mt19937_64 rng(seed);
        if (c.kind == Kind::fwd_store)
            for (uint64_t i = 0; i < rows; ++i) work.put_random(i * c.spread, 1, rng);
        else {
            A.put_random(rows, rng);
            B.put_random(rows, rng);
        }
    }
    void run(const C17Kernel* kernel) {
        r.plan.kernel = kernel;
        const C17Prime* pr = r.prime();
        const bool r4 = R == 4;
        switch (c.kind) {
        case Kind::fwd_store:
            (r4 ? c17_radix4_fwd_store : c17_radix8_fwd_store)(pr, &r.plan, c.blocks, row(0), s, A.point(0), t);
            break;
        case Kind::inv_sqr:
            (r4 ? c17_radix4_inv_sqr : c17_radix8_inv_sqr)(pr, &r.plan, c.blocks, row(0), s, A.point(0), t);
            break;
        case Kind::inv_mul:
            (r4 ? c17_radix4_inv_mul : c17_radix8_inv_mul)(pr, &r.plan, c.blocks, row(0), s, A.point(0), B.point(0),
                                                           t);
            break;
        }
    }
    // Per block: the twiddled leaf at column 0 and slot 1 per row, or the
    // slot per row and the inverse leaf.
    void compose(const C17Kernel* kernel) {
        const C17Prime* pr = r.prime();
        for (uint64_t b = 0; b < rows; b += R) {
            if (c.kind == Kind::fwd_store)
                (R == 4 ? C17Layer::forward_twiddled_radix4
                        : C17Layer::forward_twiddled_radix8)(pr, &r.plan, row(b), c.spread, R == 4 ? 2 : 3, 0);
            for (uint64_t i = b; i < b + R; ++i) {
                if (c.kind == Kind::fwd_store) kernel->forward_f(pr, row(i), A.point(i));
                else if (c.kind == Kind::inv_sqr) kernel->inverse_fsqr(pr, row(i), A.point(i), nullptr);
                else kernel->inverse_fmul(pr, row(i) + 4 * r.V, row(i), A.point(i), B.point(i), nullptr, nullptr);
            }
            if (c.kind != Kind::fwd_store)
                (R == 4 ? C17Layer::inverse_twiddled_radix4
                        : C17Layer::inverse_twiddled_radix8)(pr, &r.plan, row(b), c.spread, R == 4 ? 2 : 3, 0);
        }
    }
    // Row order; the next source rows as hints, null only after the last
    // row of the last block; inv_mul's scratch the slot behind the row.
    std::vector<C17Call> expected_calls() {
        std::vector<C17Call> calls;
        for (uint64_t i = 0; i < rows; ++i) {
            const bool more = i + 1 < rows;
            switch (c.kind) {
            case Kind::fwd_store: calls.push_back({1, row(i), nullptr, A.point(i), nullptr, nullptr, nullptr}); break;
            case Kind::inv_sqr:
                calls.push_back({2, row(i), nullptr, A.point(i), nullptr, more ? A.point(i + 1) : nullptr, nullptr});
                break;
            case Kind::inv_mul:
                calls.push_back({3, row(i), row(i) + 4 * r.V, A.point(i), B.point(i),
                                 more ? A.point(i + 1) : nullptr, more ? B.point(i + 1) : nullptr});
                break;
            }
        }
        return calls;
    }
    C17Residues row_residues() {
        C17Residues x;
        for (uint64_t i = 0; i < rows; ++i) x.push_back(work.residues(i * c.spread, 1)[0]);
        return x;
    }
    // Nothing but the rows (and inv_mul's scratch slots) changed in work.
    void expect_rest_untouched() {
        for (uint64_t m = 0; m < work.used.size(); ++m) {
            const bool is_row = m % c.spread == 0 && m / c.spread < rows;
            const bool scratch = c.kind == Kind::inv_mul && m >= 1 && (m - 1) % c.spread == 0 && (m - 1) / c.spread < rows;
            work.used[m] = is_row || scratch;
        }
        work.expect_untouched();
        A.expect_neighbours();
    }
};

class C17RowBoundary : public testing::TestWithParam<BoundaryCase> {
protected:
    const BoundaryCase& c = GetParam();
    C17BlockRig r{3, 4, c.radix == 4 ? 2u : 3u};
    const C17Kernel* reference = test::c17_reference_kernel_of(3, 4);
    uint64_t seed() const { return 7 * uint64_t(c.kind) + c.radix + 100 * c.blocks + c.spread; }
};

// The calls, with a recording kernel handing them to the reference, and
// the results: those of the composition, word for word in the packed rows.
TEST_P(C17RowBoundary, IsTheButterflyFusedWithTheSlotPerRow) {
    test::C17SlotRecorder recorder(reference);
    Boundary got(c, r), want(c, r);
    got.prepare(seed());
    want.prepare(seed());
    const C17Residues B_before = got.B.get(got.rows);
    got.run(&recorder);
    _mm_sfence();
    test::expect_calls(recorder.calls, got.expected_calls());
    want.compose(reference);
    if (c.kind == Kind::fwd_store) { ASSERT_TRUE(got.A.same_as(want.A)); }
    else {
        test::expect_residues(got.row_residues(), want.row_residues(), "rows");
        test::expect_residues(got.B.get(got.rows), B_before, "second source");
    }
    got.expect_rest_untouched();
}

INSTANTIATE_TEST_SUITE_P(C17, C17RowBoundary, testing::ValuesIn(boundary_cases()), case_name);

// Against the sums across the R rows of each block (row log2 R, column 0)
// and the reference rows: the spectra stored, the products in natural
// order within the inverse leaves' bounds.
TEST(C17RowBoundarySums, BlocksAreTransformsOfTheirRows) {
    for (const int radix : {4, 8})
        for (const Kind kind : {Kind::fwd_store, Kind::inv_sqr, Kind::inv_mul}) {
            const BoundaryCase c{radix, kind, 2, 1};
            SCOPED_TRACE(case_name(testing::TestParamInfo<BoundaryCase>(c, 0)));
            const uint32_t a = radix == 4 ? 2 : 3;
            C17BlockRig r(1, 5, a);
            Boundary run(c, r);
            run.prepare(3 + a);
            const C17Residues x = run.row_residues(), sa = run.A.get(run.rows), sb = run.B.get(run.rows);
            run.run(test::c17_reference_kernel_of(1, 5));
            _mm_sfence();
            if (kind == Kind::fwd_store) {
                test::expect_residues(run.A.get(run.rows), r.spectrum(a, x), "spectra");
                continue;
            }
            const C17Residues want = r.back(a, kind == Kind::inv_sqr ? r.product(sa, sa) : r.product(sa, sb));
            test::expect_residues(run.row_residues(), want, "rows");
            run.work.expect_within(0, run.rows, radix == 4 ? 5 : 7, 1, 2);
        }
}

}  // namespace
}  // namespace kvp
