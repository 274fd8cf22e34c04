// Runs of packed rows in a test: tables and a layout of one (primes, base),
// areas of runs of 2^a packed rows read and written as residues, a pattern-
// filled workspace, and a run's transform checked against the shared scalar
// reference.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/aligned_malloc.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_layers_oracle.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_tables.h"

namespace kvp::vst_oracle {

// The tables of one (primes, base) with vector tables `fused` levels above
// the kernel, and a layout that fuses that many.
class RunSetup {
public:
    RunSetup(int primes, int base, int32_t kernel_levels = 0, int fused = 3) {
        const int32_t k = kernel_levels != 0 ? kernel_levels : vst_default_kernel_levels(base);
        const uint32_t columns = uint32_t(vst_log2_primes(primes)) + uint32_t(fused);
        vst_tables_setup(tables_, *vst_find_spec(primes, base), VstLevelPair{uint32_t(k + fused), columns});
        VstTables::allocate(tables_);
        layout_.init(vst_table_limits(tables_), k, fused, int32_t(columns));
    }
    ~RunSetup() { aligned_free(tables_.prime_records); }
    RunSetup(const RunSetup&) = delete;
    RunSetup& operator=(const RunSetup&) = delete;

    const VstTables& tables() const { return tables_; }
    const VstLayout& layout() const { return layout_; }
    const VstPrimeRecord& record(int i) const { return tables_.prime_records[i]; }
    int primes() const { return tables_.primes; }
    int64_t p(int i) const { return int64_t(record(i).prime_scalar); }
    uint64_t L() const { return layout_.kernel_length; }
    KernelShape shape() const { return {int(layout_.kernel->m), int(layout_.kernel->k)}; }
    std::string name() const {
        return "primes = " + std::to_string(tables_.primes) + ", L = " + std::to_string(L());
    }

private:
    VstTables tables_{};
    VstLayout layout_{};
};

// `runs` runs of 2^a packed rows; points of (run, prime, block) in natural
// order.
struct RunArea {
    const RunSetup& setup;
    int a;
    uint64_t runs;
    std::vector<VstVector> units;

    RunArea(const RunSetup& setup, int a, uint64_t runs = 1)
        : setup(setup), a(a), runs(runs), units((runs << a) * setup.layout().packed_row) {}

    unsigned char* data() { return reinterpret_cast<unsigned char*>(units.data()); }
    uint64_t offset(uint64_t run, int prime, uint64_t r) const {
        const VstLayout& layout = setup.layout();
        return (((run << a) + r) * layout.packed_row + uint64_t(prime) * layout.packed_block) * 32;
    }
    unsigned char* block(uint64_t run, int prime, uint64_t r) { return data() + offset(run, prime, r); }
    const unsigned char* block(uint64_t run, int prime, uint64_t r) const {
        return reinterpret_cast<const unsigned char*>(units.data()) + offset(run, prime, r);
    }
    unsigned char* run(uint64_t j) { return block(j, 0, 0); }

    void put(uint64_t run, int prime, uint64_t r, const std::vector<int64_t>& points) {
        const VstModulus M(setup.record(prime));
        for (uint64_t g = 0; g < points.size() / 16; ++g) {
            alignas(32) double v[16];
            for (int i = 0; i < 16; ++i) v[i] = double(points[16 * g + i]);
            vst_pack_residue_group(_mm256_load_pd(v), _mm256_load_pd(v + 4), _mm256_load_pd(v + 8),
                                   _mm256_load_pd(v + 12), M.p, M.q, block(run, prime, r) + 96 * g);
        }
        _mm_sfence();
    }
    std::vector<int64_t> get(uint64_t run, int prime, uint64_t r) {
        const uint64_t L = setup.L();
        std::vector<int64_t> points(L);
        for (uint64_t g = 0; g < L / 16; ++g) {
            alignas(32) double v[16];
            __m256d v0, v1, v2, v3;
            vst_unpack_residue_group(block(run, prime, r) + 96 * g, v0, v1, v2, v3);
            _mm256_store_pd(v, v0);
            _mm256_store_pd(v + 4, v1);
            _mm256_store_pd(v + 8, v2);
            _mm256_store_pd(v + 12, v3);
            for (int i = 0; i < 16; ++i) points[16 * g + i] = int64_t(v[i]);
        }
        return points;
    }
    // One prime's run as N points, block after block, as residues mod p.
    std::vector<int64_t> run_points(uint64_t run, int prime) {
        std::vector<int64_t> out;
        for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
            for (int64_t x : get(run, prime, r)) out.push_back(mod(x, setup.p(prime)));
        return out;
    }
    void fill_random(std::mt19937_64& rng) {
        for (uint64_t j = 0; j < runs; ++j)
            for (int i = 0; i < setup.primes(); ++i) {
                const int64_t p = setup.p(i);
                std::uniform_int_distribution<int64_t> pick(-(p - 1) / 2, (p - 1) / 2);
                for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
                    std::vector<int64_t> points(setup.L());
                    for (int64_t& x : points) x = pick(rng);
                    put(j, i, r, points);
                }
            }
    }
    bool operator==(const RunArea& other) const {
        return std::memcmp(units.data(), other.units.data(), units.size() * sizeof(VstVector)) == 0;
    }
};

// 2^a + 1 blocks and a guard block, all filled with a pattern.
struct RunWorkspace {
    std::vector<VstVector> units;
    uint64_t stride;
    RunWorkspace(const VstLayout& layout, int a)
        : units(((uint64_t(1) << a) + 2) * layout.block_stride), stride(layout.block_stride) {
        for (VstVector& v : units)
            for (double& d : v.lane) d = -7.5;
    }
    double* data() { return units[0].lane; }
    bool block_untouched(uint64_t r) const {
        for (uint64_t v = r * stride; v < (r + 1) * stride; ++v)
            for (double d : units[v].lane)
                if (d != -7.5) return false;
        return true;
    }
};

// Run 0 of every prime as residues, prime after prime.
inline std::vector<std::vector<int64_t>> prime_points(RunArea& x) {
    std::vector<std::vector<int64_t>> out;
    for (int i = 0; i < x.setup.primes(); ++i) out.push_back(x.run_points(0, i));
    return out;
}

// The points of run 0 of prime i that differ from the forward transform of
// `before` (its points before): block b at kernel position P holds
// X[bitrev_a(b) + 2^a * (the index P holds)], X the length-N transform.
inline int forward_mismatches(const RunSetup& s, RunArea& x, int i, const std::vector<int64_t>& before) {
    const int a = x.a;
    const int64_t p = s.p(i);
    const int64_t w_n = root_of(s.record(i), s.shape().k + a, 1);
    const uint64_t blocks = uint64_t(1) << a;
    int wrong = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const std::vector<int64_t> got = x.get(0, i, b);
        for (uint32_t P = 0; P < s.L(); ++P) {
            const uint64_t index = bit_reverse(uint32_t(b), a) + blocks * kernel_order(s.shape(), P);
            if (mod(got[P], p) != int64_t(test::prime_field_dft_at(test::PrimeField{uint64_t(p)}, before, w_n, index)))
                ++wrong;
        }
    }
    return wrong;
}

}  // namespace kvp::vst_oracle
