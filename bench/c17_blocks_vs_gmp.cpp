// Code 17's in-cache block operations, one thread, on the program's kernel
// table, at the block sizes of the tuned rows: a block of 2^a packed rows of
// L points, a = the row's fused levels (min(bk, ck), as its plan takes
// them), one line per (L, a) with the prime count most of those rows have.
//
// (a) square_block and multiply_pair_block in ns per point per prime, with
//     the row kernel's slots alone on as many points (what the layers
//     add is the difference), beside the Vector Transform's in-cache entries on blocks of the same
//     L, a and prime count in the same run: its fused convolution entries
//     (square, product of two blocks) and its run entries (square = forward
//     + square inverse, product = two forwards + product inverse). Ratios
//     C17 / VST.
// (b) whole products of one block (words through the input stage, the
//     block operation and the output stage: the tests' harness) beside
//     GMP's mpn_sqr and mpn_mul_n on operands of the same words, the
//     results compared outside the timed region. Ratios C17 / GMP.
//
//   bench_c17_blocks_vs_gmp [a]    only the lines of fused levels a
#include <gmp.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "bench_support.h"
#include "kernel_timing.h"
#include "vst_packed_fill.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/c17_block_products.h"
#include "transforms/c17/c17_module.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_conv_entries.h"
#include "transforms/vst/passes/vst_run_entries.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace {

using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::test::C17ProductRig;

struct Shape {
    uint32_t n, odd, row_log, a;
    uint32_t rows;  // tuned rows of this (L, a)
};

// One line per (L, a) of the tuned rows, with the commonest prime count.
std::vector<Shape> tuned_shapes(int only_a) {
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::map<uint32_t, uint32_t>> counts;
    for (const kvp::ParamRow& row : kvp::c17_module.rows.tuned) {
        const uint32_t a = uint32_t(std::min(row.bk, row.ck));
        if (only_a != 0 && a != uint32_t(only_a)) continue;
        ++counts[{uint32_t(row.m) << row.pbk, uint32_t(row.m), a}][uint32_t(row.p)];
    }
    std::vector<Shape> shapes;
    for (const auto& [key, by_n] : counts) {
        const auto& [length, odd, a] = key;
        uint32_t n = 0, most = 0, all = 0;
        for (const auto& [count, rows] : by_n) {
            all += rows;
            if (rows > most) most = rows, n = count;
        }
        shapes.push_back({n, odd, uint32_t(__builtin_ctz(length / odd)), a, all});
    }
    return shapes;
}

// measure() with as many calls a round as about 5 ms take.
template <class F>
Measure timed(const CycleCounter& counter, double ghz, F&& call) {
    const double once = kvp::bench::best_seconds(3, call);
    const int calls = int(std::clamp(0.005 / std::max(once, 1e-9), 1.0, 2000.0));
    return kvp::bench::measure(counter, ghz, calls, call);
}

// A block of 2^a packed rows of the Vector Transform's set of n primes of
// the odd factor, with tables and layout for a fused levels above kernel
// level k, random residues in every row, and a workspace for its products.
class VstBlock {
public:
    static bool fits(uint32_t n, uint32_t odd) { return kvp::vst_find_spec(int32_t(n), int32_t(odd)) != nullptr; }

    VstBlock(uint32_t n, uint32_t odd, uint32_t k, uint32_t a, std::mt19937_64& rng) : a(a) {
        const uint32_t columns = uint32_t(kvp::vst_log2_primes(int32_t(n))) + a;
        kvp::vst_tables_setup(tables, *kvp::vst_find_spec(int32_t(n), int32_t(odd)), kvp::VstLevelPair{k + a, columns});
        kvp::VstTables::allocate(tables);
        layout.init(kvp::vst_table_limits(tables), int32_t(k), int32_t(a), int32_t(columns));
        const uint64_t bytes = (uint64_t(1) << a) * layout.packed_row * 32;
        x_ = kvp::aligned_malloc(bytes, 64);
        y_ = kvp::aligned_malloc(bytes, 64);
        work_ = static_cast<double*>(kvp::aligned_malloc(((uint64_t(2) << a) + 1) * layout.block_stride * 32, 64));
        fill(x_, rng);
        fill(y_, rng);
    }
    ~VstBlock() {
        kvp::aligned_free(work_);
        kvp::aligned_free(y_);
        kvp::aligned_free(x_);
        kvp::aligned_free(tables.prime_records);
    }
    VstBlock(const VstBlock&) = delete;
    VstBlock& operator=(const VstBlock&) = delete;

    void conv_square() { kvp::vst_conv_sqr(tables, layout, a, work_, x_); }
    void conv_multiply() { kvp::vst_conv_mul(tables, layout, a, work_, x_, y_); }
    void run_square() {
        kvp::vst_run_fwd(tables, layout, a, work_, x_);
        kvp::vst_run_sqr_inv(tables, layout, a, work_, x_, x_);
    }
    void run_multiply() {
        kvp::vst_run_fwd(tables, layout, a, work_, y_);
        kvp::vst_run_fwd(tables, layout, a, work_, x_);
        kvp::vst_run_mul_inv(tables, layout, a, work_, x_, y_);
    }

    const uint32_t a;
    kvp::VstTables tables{};
    kvp::VstLayout layout{};

private:
    void fill(void* area, std::mt19937_64& rng) {
        kvp::bench::fill_vst_packed_rows(tables, layout, area, uint64_t{1} << a, rng);
        _mm_sfence();
    }
    void* x_ = nullptr;
    void* y_ = nullptr;
    double* work_ = nullptr;
};

std::vector<uint32_t> random_words(std::mt19937_64& rng, uint64_t count) {
    std::vector<uint32_t> w(count);
    for (uint32_t& x : w) x = uint32_t(rng());
    return w;
}

// GMP's limbs of words (an even count) and back.
std::vector<mp_limb_t> limbs_of(const std::vector<uint32_t>& w) {
    std::vector<mp_limb_t> l(w.size() / 2);
    for (size_t i = 0; i < l.size(); ++i) l[i] = mp_limb_t(w[2 * i]) | mp_limb_t(w[2 * i + 1]) << 32;
    return l;
}
std::vector<uint32_t> words_of(const std::vector<mp_limb_t>& l) {
    std::vector<uint32_t> w(2 * l.size());
    for (size_t i = 0; i < l.size(); ++i) w[2 * i] = uint32_t(l[i]), w[2 * i + 1] = uint32_t(l[i] >> 32);
    return w;
}

// The rig's packed blocks and work area.
struct C17Areas {
    kvp::test::GuardedBlock a, b, work;
    explicit C17Areas(const C17ProductRig& rig) : a(rig.block_bytes()), b(rig.block_bytes()), work(rig.work_bytes()) {}
    int64_t* A() const { return kvp::test::c17_lanes_of(a); }
    int64_t* B() const { return kvp::test::c17_lanes_of(b); }
    int64_t* W() const { return kvp::test::c17_lanes_of(work); }
};

struct Totals {
    double c17_sqr = 0, c17_mul = 0, vst_sqr = 0, vst_mul = 0;
    int lines = 0;
};

int run(int argc, char** argv) {
    const int only_a = argc > 1 ? std::atoi(argv[1]) : 0;
    kvp::c17_build_program_kernel_table();
    // Times only: no cycle figures, so no clock to measure.
    const CycleCounter counter;
    const double ghz = 0;
    const std::vector<Shape> shapes = tuned_shapes(only_a);
    std::mt19937_64 rng(17);

    std::printf("\n(a) in-cache blocks of 2^a rows, one thread: ns per point per prime (VST: the same L, a and primes)\n");
    std::printf("    L  a  n rows |  C17 square  C17 multiply | slots: sqr       mul | VST fused: square multiply |"
                " VST runs: square multiply | C17/fused: sqr   mul | C17/runs: sqr   mul\n");
    Totals totals;
    for (const Shape& s : shapes) {
        const C17ProductRig rig(s.n, s.odd, s.row_log, s.a);
        if (!kvp::c17_kernel_runs(rig.plan.kernel)) {
            std::printf("  %3llu %2u: no running kernel\n", (unsigned long long)rig.length(), s.a);
            continue;
        }
        const double per = double(rig.points()) * s.n;
        C17Areas areas(rig);
        const std::vector<uint32_t> x = random_words(rng, rig.words() / 2), y = random_words(rng, rig.words() / 2);
        rig.pack(x.data(), x.size(), areas.A());
        rig.pack(y.data(), y.size(), areas.B());
        // Each result is canonical, a valid operand of the next call.
        const Measure sqr = timed(counter, ghz, [&] { rig.square(areas.W(), areas.A()); });
        const Measure mul = timed(counter, ghz, [&] { rig.multiply_pair(areas.W(), areas.A(), areas.B()); });
        // The row kernel's slots alone on as many points: slot 4 for a
        // square, slots 0 and 5 for a product (values stay integers, and the
        // slots take the same time whatever they hold).
        const kvp::C17Kernel& kernel = *rig.plan.kernel;
        const uint64_t stride = 4 * rig.plan.prime_stride;
        int64_t* const work = areas.W();
        for (uint64_t w = 0; w < ((rig.rows() << 1) + 1) * stride; ++w) work[w] = int64_t(rng() % (1ull << 46));
        const Measure slot_sqr = timed(counter, ghz, [&] {
            for (uint32_t i = 0; i < s.n; ++i)
                for (uint64_t m = 0; m < rig.rows(); ++m) kernel.fused_square(&rig.record(i), work + m * stride, nullptr, nullptr);
        });
        const Measure slot_mul = timed(counter, ghz, [&] {
            for (uint32_t i = 0; i < s.n; ++i)
                for (uint64_t m = 0; m < rig.rows(); ++m) {
                    int64_t* b = work + (rig.rows() + m) * stride;
                    kernel.forward(&rig.record(i), b, nullptr);
                    kernel.fused_multiply(&rig.record(i), work + m * stride, b, nullptr, nullptr);
                }
        });
        std::printf("  %3llu %2u %2u %4u |  %10.3f  %12.3f | %9.3f %9.3f", (unsigned long long)rig.length(), s.a, s.n,
                    s.rows, sqr.ns / per, mul.ns / per, slot_sqr.ns / per, slot_mul.ns / per);
        if (!VstBlock::fits(s.n, s.odd)) {
            std::printf(" | no VST set of these primes\n");
            continue;
        }
        VstBlock vst(s.n, s.odd, s.row_log, s.a, rng);
        const Measure fused_sqr = timed(counter, ghz, [&] { vst.conv_square(); });
        const Measure fused_mul = timed(counter, ghz, [&] { vst.conv_multiply(); });
        const Measure runs_sqr = timed(counter, ghz, [&] { vst.run_square(); });
        const Measure runs_mul = timed(counter, ghz, [&] { vst.run_multiply(); });
        std::printf(" | %16.3f %8.3f | %15.3f %8.3f | %18.2f %5.2f | %17.2f %5.2f\n", fused_sqr.ns / per,
                    fused_mul.ns / per, runs_sqr.ns / per, runs_mul.ns / per, sqr.ns / fused_sqr.ns,
                    mul.ns / fused_mul.ns, sqr.ns / runs_sqr.ns, mul.ns / runs_mul.ns);
        totals.c17_sqr += sqr.ns / per, totals.c17_mul += mul.ns / per;
        totals.vst_sqr += fused_sqr.ns / per, totals.vst_mul += fused_mul.ns / per;
        ++totals.lines;
    }
    if (totals.lines > 0)
        std::printf("  mean of %d lines: C17 square %.3f, multiply %.3f; VST fused square %.3f, multiply %.3f;"
                    " ratios %.2f, %.2f\n",
                    totals.lines, totals.c17_sqr / totals.lines, totals.c17_mul / totals.lines,
                    totals.vst_sqr / totals.lines, totals.vst_mul / totals.lines, totals.c17_sqr / totals.vst_sqr,
                    totals.c17_mul / totals.vst_mul);

    std::printf("\n(b) whole products of one block (input stage, block, output stage) beside GMP, one thread, us\n");
    std::printf("    L  a  n  words |  C17 square  mpn_sqr  ratio | C17 product  mpn_mul_n  ratio | same words\n");
    int wrong = 0;
    for (const Shape& s : shapes) {
        const C17ProductRig rig(s.n, s.odd, s.row_log, s.a);
        if (!kvp::c17_kernel_runs(rig.plan.kernel)) continue;
        // Two operands of h words each (h even, for GMP's limbs) whose
        // product fits with a point to spare.
        const uint64_t h = (rig.words() - kvp::c17_point_bits(s.n) / 32 - 1) / 4 * 2;
        const std::vector<uint32_t> x = random_words(rng, h), y = random_words(rng, h);
        const std::vector<mp_limb_t> lx = limbs_of(x), ly = limbs_of(y);
        std::vector<mp_limb_t> gmp(2 * lx.size());
        std::vector<uint32_t> out(2 * h);
        C17Areas areas(rig);
        const auto c17_square = [&] {
            rig.pack(x.data(), x.size(), areas.A());
            rig.square(areas.W(), areas.A());
            rig.unpack(areas.A(), out.data(), out.size());
        };
        const auto c17_product = [&] {
            rig.pack(x.data(), x.size(), areas.A());
            rig.pack(y.data(), y.size(), areas.B());
            rig.multiply_pair(areas.W(), areas.A(), areas.B());
            rig.unpack(areas.A(), out.data(), out.size());
        };
        const Measure sqr = timed(counter, ghz, c17_square);
        const Measure peer_sqr =
            timed(counter, ghz, [&] { mpn_sqr(gmp.data(), lx.data(), mp_size_t(lx.size())); });
        c17_square();
        mpn_sqr(gmp.data(), lx.data(), mp_size_t(lx.size()));
        const bool same_sqr = out == words_of(gmp);
        const Measure mul = timed(counter, ghz, c17_product);
        const Measure peer_mul =
            timed(counter, ghz, [&] { mpn_mul_n(gmp.data(), lx.data(), ly.data(), mp_size_t(lx.size())); });
        c17_product();
        mpn_mul_n(gmp.data(), lx.data(), ly.data(), mp_size_t(lx.size()));
        const bool same_mul = out == words_of(gmp);
        wrong += !same_sqr + !same_mul;
        std::printf("  %3llu %2u %2u %6llu | %11.1f %8.1f %6.2f | %11.1f %10.1f %6.2f | %s\n",
                    (unsigned long long)rig.length(), s.a, s.n, (unsigned long long)(2 * h), sqr.ns * 1e-3,
                    peer_sqr.ns * 1e-3, sqr.ns / peer_sqr.ns, mul.ns * 1e-3, peer_mul.ns * 1e-3,
                    mul.ns / peer_mul.ns, same_sqr && same_mul ? "yes" : "NO");
    }
    if (wrong != 0) std::printf("%d products differ from GMP's\n", wrong);
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
