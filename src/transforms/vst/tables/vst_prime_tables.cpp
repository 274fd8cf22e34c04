/*
 * Works out each prime's constants, root ladders and twiddle tables, and gathers up to four
 * finished records into one quad record with a prime per lane. vst_build_prime_record comes first
 * and derives the roots from the spec's single root through PrimeArith. vst_build_root_tables then
 * reads the base, the roots and the radix-4 patterns back from that record. vst_build_quad_record
 * reads just the prime and the four scalar root ladders, so it can run before or after the root
 * tables.
 */
#include "transforms/vst/tables/vst_prime_tables.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/assertion.h"
#include "transforms/ntt/ntt_prime_ladders.h"
#include "transforms/ntt/ntt_prime_records.h"
#include "transforms/ntt/ntt_twiddle_areas.h"
#include "transforms/vst/tables/vst_modular.h"

namespace kvp {

namespace {

constexpr double two_pow48 = 281474976710656.0;

VstVector lanes_of(double x) { return VstVector{{x, x, x, x}}; }

// Lane by lane product with one prime's constants.
struct PrimeArith {
    double p;
    // -1/p with the minus sign, the same value the record keeps in neg_inverse.
    double q;

    double mul(double x, double w) const { return vst_mul_mod(x, w, p, q); }
    // The residues carry no quotient: the pair form of the shared ladders.
    double pair(double x) const { return x; }
    double sqr(double x) const { return mul(x, x); }
    VstVector mul(const VstVector& x, const VstVector& w) const {
        VstVector r;
        for (int j = 0; j < 4; j++) r.lane[j] = mul(x.lane[j], w.lane[j]);
        return r;
    }
    double pow(double x, uint64_t e) const {
        return ntt_pow_bits(x, e, 1.0, [&](double r) { return mul(r, r); }, [&](double r) { return mul(r, x); });
    }
    // (1, x, x^2, x^3)
    VstVector powers4(double x) const {
        VstVector v{{1.0, x, 0.0, 0.0}};
        v.lane[2] = mul(v.lane[1], x);
        v.lane[3] = mul(v.lane[2], x);
        return v;
    }
};

// A prime record repeats its inverse in all four lanes, so lane 0 is enough. In a quad record the
// lanes belong to different primes.
PrimeArith arith_of(const VstPrimeRecord& record) { return {record.prime_scalar, record.neg_inverse.lane[0]}; }

using VstTwiddleArea = NttTwiddleArea<double, VstVector, 2>;

// The twiddle area's powers of the record's roots.
struct VstTwiddlePowers {
    PrimeArith a;
    const VstPrimeRecord& rec;

    // Raising the root of order base * 2^level to the power base leaves u with order 2^level, and
    // out[j] = u^j. For base 3 and level 4, a root of order 48 is cubed to one of order 16. out[0]
    // is written even for a count of 0.
    void scalar(double* out, uint64_t count, uint32_t level, bool inverse) const {
        const double u = a.pow((inverse ? rec.roots_inv : rec.roots)[level], uint64_t(rec.base));
        out[0] = 1.0;
        for (uint64_t j = 1; j < count; j++) out[j] = a.mul(out[j - 1], u);
    }
    // Row j holds r^(4j) to r^(4j + 3) for r = roots[level]. The entry two levels down has a
    // quarter of the order and serves as r^4, the step between rows. With more than one row the
    // level must be at least 2, or the unsigned level - 2 wraps.
    void rows(VstVector* out, uint64_t count, uint32_t level, bool inverse) const {
        const double* roots = inverse ? rec.roots_inv : rec.roots;
        out[0] = a.powers4(roots[level]);
        for (uint64_t j = 1; j < count; j++) out[j] = a.mul(out[j - 1], lanes_of(roots[level - 2]));
    }
};

void fill_prime_record(VstPrimeRecord& rec, const VstTableSpec& spec, int index) {
    double p = spec.prime_values[index];
    int32_t b = spec.base;
    int32_t k = spec.root_log2;
    double q = -1.0 / p;
    rec.prime = lanes_of(p);
    rec.neg_inverse = lanes_of(q);
    rec.neg_scaled_inverse = lanes_of(q * two_pow48);
    rec.prime_scalar = p;
    rec.base = b;
    rec.root_log2 = k;
    rec.root_order = int64_t(b) << k;
    rec.levels = VstLevelPair{0, 0};
    std::fill_n(rec.vector_tables, vst_max_levels, nullptr);
    std::fill_n(rec.vector_tables_inv, vst_max_levels, nullptr);
    std::fill_n(rec.scalar_tables, vst_max_levels, nullptr);
    std::fill_n(rec.scalar_tables_inv, vst_max_levels, nullptr);

    PrimeArith a{p, q};
    uint64_t n = uint64_t(rec.root_order);
    double r = spec.prime_roots[index];
    // The order of r divides n but not n / 2, so it carries the full power of two in n. The exact
    // comparison with 1.0 relies on the product returning one fixed representative of each
    // residue.
    if (a.pow(r, n) != 1.0 || a.pow(r, n >> 1) == 1.0) assertion_failure(invalid_function_parameters_text, "", "");

    double x = spec.half_base_inverses[index];
    // x is 1 / (2b), so 2x gives 1 / b and x * b gives 1 / 2; entry j becomes 1 / (b * 2^j). For b
    // = 3, entry 2 is 1 / 12. Entries above k are not written here.
    rec.length_inverses[0] = a.mul(x, 2.0);
    double half = a.mul(x, double(b));
    for (int j = 1; j <= k; j++) rec.length_inverses[j] = a.mul(half, rec.length_inverses[j - 1]);

    // Everything below reads these ladders, at levels 0, 2, 3 and k, so they must be filled first.
    ntt_root_ladders(a, r, uint64_t(b), uint32_t(k), {rec.roots, rec.roots_inv, rec.pow2_roots, rec.pow2_roots_inv});

    double wb = rec.roots[0];
    rec.base_roots[0] = lanes_of(wb);
    // Entry j - 1 holds wb^j for j from 1 to b - 1. Base 7 fills all six entries; base 1 skips the
    // loop and sets entry 0 alone.
    for (int j = 2; j < b; j++) rec.base_roots[j - 1] = a.mul(rec.base_roots[j - 2], lanes_of(wb));
    rec.base_twiddles[0] = a.powers4(rec.roots[2]);
    rec.base_twiddles_inv[0] = a.powers4(rec.roots_inv[2]);
    for (int j = 2; j < b; j++) {
        // With t = roots[2], entry j - 1 becomes (1, t^j, t^(2j), t^(3j)), as multiplying by entry
        // 0 adds one to each lane's multiple.
        rec.base_twiddles[j - 1] = a.mul(rec.base_twiddles[j - 2], rec.base_twiddles[0]);
        rec.base_twiddles_inv[j - 1] = a.mul(rec.base_twiddles_inv[j - 2], rec.base_twiddles_inv[0]);
    }

    // roots[3] has order 8b, so its b-th power has order 8; lane 2, its square, is then the fourth
    // root used in the radix-4 patterns.
    rec.radix8_roots = a.powers4(a.pow(rec.roots[3], uint64_t(b)));
    rec.radix8_roots_inv = a.powers4(a.pow(rec.roots_inv[3], uint64_t(b)));
    double w4 = rec.radix8_roots.lane[2];
    double w4_inv = rec.radix8_roots_inv.lane[2];
    rec.radix4_pattern = VstVector{{1.0, w4, 1.0, w4}};
    rec.radix4_pattern_inv = VstVector{{1.0, w4_inv, 1.0, w4_inv}};

    // (r^4, r, r^2, r^3) at level k, squared lane by lane below.
    for (auto [vectors, root] :
         {std::pair{rec.root_vectors, rec.roots[k]}, std::pair{rec.root_vectors_inv, rec.roots_inv[k]}}) {
        // The pair holds the array as a pointer, so writing through this binding reaches the
        // record itself. Lane 0 is set last because it needs r^3 from lane 3.
        VstVector& top = vectors[k];
        top.lane[1] = root;
        top.lane[2] = a.mul(root, top.lane[1]);
        top.lane[3] = a.mul(root, top.lane[2]);
        top.lane[0] = a.mul(root, top.lane[3]);
        for (int L = k - 1; L >= 0; L--) vectors[L] = a.mul(vectors[L + 1], vectors[L + 1]);
    }
}

}  // namespace

uint64_t vst_root_area_bytes(int32_t base, VstLevelPair levels) {
    return VstTwiddleArea::bytes(uint64_t(base), levels);
}

VstVector vst_pow_mod(const VstPrimeRecord& record, const VstVector& base, uint64_t exponent) {
    PrimeArith a = arith_of(record);
    VstVector r;
    for (int j = 0; j < 4; j++) r.lane[j] = a.pow(base.lane[j], exponent);
    return r;
}

void vst_build_prime_record(VstPrimeRecord* record, const VstTableSpec& spec, int index) {
    ntt_fill_record_aside(record, [&](VstPrimeRecord& r) { fill_prime_record(r, spec, index); });
}

void vst_build_root_tables(VstPrimeRecord* record, void* root_area, VstLevelPair levels) {
    VstPrimeRecord& rec = *record;
    const VstTwiddlePowers powers{arith_of(rec), rec};
    VstTwiddleArea::scalar(root_area, levels.max_column_levels, rec.scalar_tables, rec.scalar_tables_inv, powers);
    // The vector tables start right behind the scalar ones, so both calls must use the same
    // max_column_levels for the offset to fit.
    VstTwiddleArea::vector(static_cast<char*>(root_area) + VstTwiddleArea::scalar_bytes(levels.max_column_levels),
                           uint64_t(rec.base), levels.max_fused_total, rec.vector_tables, rec.vector_tables_inv,
                           &rec.radix4_pattern, &rec.radix4_pattern_inv, powers);
    rec.levels = levels;
}

void vst_build_quad_record(VstQuadRecord* quad, const VstPrimeRecord* const sources[4]) {
    const VstPrimeRecord* src[4];
    bool ended = false;
    for (int j = 0; j < 4; j++) {
        // Once a null is met, later entries are ignored: sources (A, B, null, D) give lanes A, B,
        // A, A. sources[0] itself must not be null, since it is the fallback and is dereferenced.
        ended = ended || sources[j] == nullptr;
        src[j] = ended ? sources[0] : sources[j];
    }
    for (int j = 0; j < 4; j++) {
        double p = src[j]->prime_scalar;
        quad->prime.lane[j] = p;
        quad->neg_inverse.lane[j] = -1.0 / p;
        quad->neg_scaled_inverse.lane[j] = (-1.0 / p) * two_pow48;
        for (int L = 0; L < vst_max_levels; L++) {
            quad->roots[L].lane[j] = src[j]->roots[L];
            quad->roots_inv[L].lane[j] = src[j]->roots_inv[L];
            quad->pow2_roots[L].lane[j] = src[j]->pow2_roots[L];
            quad->pow2_roots_inv[L].lane[j] = src[j]->pow2_roots_inv[L];
        }
    }
}

}  // namespace kvp
