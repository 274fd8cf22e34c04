// What the tests of Code 17's in-cache block operations, and of the products
// built on them, share: a built descriptor over some of a set's primes with
// a plan on the reference row kernel, blocks of values laid out as packed
// blocks (natural order, or a spectrum's bit-reversed points in the kept
// order), canary-framed areas, and N times a cyclic square or product from
// the shared reference's spectra of length N = L 2^a.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/prime_field_oracle.h"
#include "transforms/c17/c17_layer_rig.h"
#include "transforms/c17/c17_reference_kernel.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_plan.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/c17/tables/c17_tables.h"

namespace kvp::test {

// Values of one prime's block, position pos of point m at m L + pos.
using C17Values = std::vector<uint64_t>;

// N (x * y), the cyclic product of length N scaled by N, from the spectra X
// and Y of the shared reference by root: sum_j X_j Y_j root^(-n j).
inline C17Values c17_reference_product(const PrimeField& f, uint64_t root, const C17Values& X, const C17Values& Y) {
    C17Values z(X.size());
    for (uint64_t j = 0; j < z.size(); ++j) z[j] = f.mul(X[j], Y[j]);
    return prime_field_inverse_dft(f, z, root);
}

// A descriptor of set (count, odd) with vector twiddles up to k + max_a,
// whose operations see only its first `used` primes, and a plan of rows of
// odd << k points on the reference kernel (a test may put another in)
// with packed points of `used` primes. scratch_vecs is left 0: each caller sizes its own work area.
class C17FusedRig {
public:
    C17FusedRig(uint32_t count, uint32_t odd, uint32_t k, uint32_t max_a, uint32_t used = 0)
        : set(*c17_prime_set(int32_t(count), int32_t(odd))), k(k), odd(odd),
          built_(set, C17TableLevels{k + max_a, 3}) {
        tables = built_.tables;
        n = used == 0 ? count : used;
        tables.prime_count = n;
        L = uint64_t{odd} << k;
        plan = c17_packed_plan(k, L / 4, n);
        plan.row_stride = n * plan.prime_stride;
        plan.packed_row_bytes = 32 * plan.packed_row;
        plan.kernel = c17_reference_kernel_of(int32_t(odd), int32_t(k));
    }

    const C17Prime& record(uint32_t i) const { return tables.records[i]; }
    PrimeField field(uint32_t i) const { return PrimeField{record(i).prime}; }
    // The root of order L 2^a the block's tables and the row kernel share.
    uint64_t root(uint32_t i, uint32_t a) const { return record(i).roots_fwd[k + a].value & c17_mask52; }
    uint64_t W() const { return plan.prime_stride; }
    uint64_t P() const { return plan.packed_row; }
    // Vectors of a packed block of 2^a points.
    uint64_t block_vecs(uint32_t a) const { return plan.packed_row << a; }

    // Words of a packed block from values per prime, natural order.
    std::vector<int64_t> pack(uint32_t a, const std::vector<C17Values>& x) const {
        std::vector<int64_t> out(4 * block_vecs(a));
        for (uint64_t m = 0; m < (uint64_t{1} << a); ++m)
            for (uint32_t i = 0; i < n; ++i)
                c17_pack_values(&x[i][m * L], uint32_t(L), &out[4 * (m * P() + i * plan.packed_prime)]);
        return out;
    }
    // Words of a packed spectrum from transforms Y per prime: point m,
    // kept position o holds Y[bitrev_a(m) + 2^a order[o]].
    std::vector<int64_t> pack_spectrum(uint32_t a, const std::vector<C17Values>& Y) const {
        const std::vector<uint32_t> order = c17_kept_order(odd, k);
        std::vector<C17Values> laid(n, C17Values(L << a));
        for (uint32_t i = 0; i < n; ++i)
            for (uint64_t m = 0; m < (uint64_t{1} << a); ++m)
                for (uint64_t o = 0; o < L; ++o)
                    laid[i][m * L + o] = Y[i][c17_bitrev(uint32_t(m), a) + (uint64_t{order[o]} << a)];
        return pack(a, laid);
    }

    const C17PrimeSet& set;
    uint32_t k, odd, n = 0;
    uint64_t L = 0;
    C17Tables tables{};
    C17Plan plan{};

private:
    C17BuiltTables built_;
};

// An area of `used` vectors between `margin` canary vectors on each side
// (a work area's: a whole point, so a write one point too far shows).
struct C17Area {
    C17Rows rows;
    uint64_t used, margin;

    explicit C17Area(uint64_t vecs, uint64_t margin = 4) : rows(vecs + 2 * margin), used(vecs), margin(margin) {}
    explicit C17Area(const std::vector<int64_t>& words) : C17Area(words.size() / 4) { load(words); }
    int64_t* base() { return rows.at(margin); }
    void load(const std::vector<int64_t>& words) { std::memcpy(base(), words.data(), 8 * words.size()); }
    std::vector<int64_t> words() { return std::vector<int64_t>(base(), base() + 4 * used); }
    bool canary(uint64_t vec) { return rows.at(vec)[0] == C17Rows::canary && rows.at(vec)[1] == C17Rows::canary &&
                                       rows.at(vec)[2] == C17Rows::canary && rows.at(vec)[3] == C17Rows::canary; }
    bool margins_intact() {
        for (uint64_t v = 0; v < margin; ++v)
            if (!canary(v) || !canary(margin + used + v)) return false;
        return true;
    }
    // Work points of `stride` vectors whose last vector nobody may write.
    bool spares_intact(uint64_t stride) {
        for (uint64_t v = stride - 1; v < used; v += stride)
            if (!canary(margin + v)) return false;
        return true;
    }
};

// Where two packed blocks first differ, or "" when they agree.
inline std::string c17_first_difference(const C17FusedRig& rig, const std::vector<int64_t>& got,
                                        const std::vector<int64_t>& want) {
    for (uint64_t w = 0; w < want.size(); ++w)
        if (got[w] != want[w]) {
            const uint64_t vec = w / 4, P = rig.plan.packed_row, Q = rig.plan.packed_prime;
            return "point " + std::to_string(vec / P) + " prime " + std::to_string(vec % P / Q) + " vector " +
                   std::to_string(vec % Q) + " lane " + std::to_string(w % 4);
        }
    return "";
}

// What a child that ran a product form on a work area that fits, or is one
// vector short, must have done: end with 0, or stop with exit code 1 and
// both texts of the work-area check. "" when it did, else what it did.
inline std::string c17_work_area_verdict(const ChildResult& r, bool fits) {
    const std::string seen = "exit " + std::to_string(r.exit_code) + ": " + r.output;
    if (fits) return r.exit_code == 0 ? "" : seen;
    const bool texts = r.output.find("Invalid Function Parameters:   ") != std::string::npos &&
                       r.output.find("work area too small") != std::string::npos;
    return r.exit_code == 1 && texts ? "" : seen;
}

}  // namespace kvp::test
