// Speed of the Vector Transform's block kernels, single thread, blocks in the
// first-level cache: ns and cycles per point per prime of sqr_keep and
// mul_pair (no destination, no hint) for each of the ten lengths, beside the
// vector operations that occupy the two FMA ports (mul, fma, add/sub and
// round, counted from the networks' structure) and the share of the ports'
// peak they reach. Then the twisted row leaves (radix 4 and 8, forward and
// inverse, 128-point blocks in cache) in cycles per point, beside a plain
// copy of the same doubles, and the in-cache convolution kernels (squares
// of 4 and 8 packed rows, all primes) per point per prime, beside the block
// kernel's own square of as many blocks.
//
//   bench_vst_block_kernels [VST|C17] [primes]    default VST, 9 primes
//
// C17 times Code 17's row kernels instead, one length a line (the list
// below), primes 4 to 9: ns and cycles per point per prime of forward,
// fused_square and fused_multiply (no keep, no hint), beside VST's sqr_keep
// and mul_pair of the same length in the same run, with the ratios C17 /
// VST. Then the slots on packed spectra: forward_f, inverse_fsqr,
// inverse_fmul and mul_rf_x beside VST's forward_store, inverse_fsqr,
// inverse_fmul and mul_stored of the same length (no hint), the packed
// spectra from forward_f and VST's stored blocks random residues, and a
// closing line on the aim at 128, 192, 160 and 224 points.
//
// Cycles are core cycles from the performance counter when the system lets
// the process read it, else the time at the core clock that a chain of
// dependent additions shows.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <immintrin.h>

#include "bench_support.h"
#include "kernel_timing.h"
#include "vst_block_record.h"
#include "vst_packed_fill.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/kernels/c17_program_kernels.h"
#include "transforms/c17/tables/c17_kernel.h"
#include "transforms/c17/tables/c17_prime_records.h"
#include "transforms/c17/tables/c17_prime_sets.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_packed_form.h"
#include "transforms/vst/passes/vst_conv_kernels.h"
#include "transforms/vst/passes/vst_row_twiddles.h"
#include "transforms/vst/passes/vst_twisted_rows.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "transforms/vst/tables/vst_tables.h"

namespace {

using kvp::VstBlockKernel;
using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;
using Record = kvp::bench::VstBlockRecord;

// Vector operations per call, by kind: mul and fma, round, add and sub. All
// of them count as FMA-port operations; cores with separate adders run the
// last kind (and some the roundings) beside the first.
struct Ops {
    uint64_t multiply = 0;
    uint64_t round = 0;
    uint64_t add = 0;
    uint64_t total() const { return multiply + round + add; }
    Ops& operator+=(const Ops& other) {
        multiply += other.multiply;
        round += other.round;
        add += other.add;
        return *this;
    }
};
Ops operator*(uint64_t count, Ops ops) { return {count * ops.multiply, count * ops.round, count * ops.add}; }

constexpr Ops mod_mul_ops{4, 1, 1};  // mul, fnmadd, mul, fma; round; sub
constexpr Ops reduce_ops{2, 1, 0};   // mul, fma; round
constexpr Ops add_op{0, 0, 1};

// Reductions of sums in the forward network's radix-2 passes, by length: a
// radix-8 run reduces its two inner sums and the outputs that are not left as
// sums, a radix-4 run the sum outputs that are not.
uint64_t forward_pass_reductions(uint32_t length) {
    switch (length) {
        case 32: return 1 * (2 + 3);           // radix-8, output 0 a sum
        case 64: return 4 * 1 + 4 * 2;         // radix-4, output 2 a sum; radix-4
        case 128: return 4 * (2 + 1) + 8 * 2;  // radix-8, outputs 0, 2, 6 sums; radix-4
        case 48: return 3 * 2;
        case 96: return 3 * (2 + 3);
        case 192: return 12 * 1 + 12 * 2;
        case 80: return 5 * 2;
        case 160: return 5 * (2 + 3);
        case 112: return 7 * 2;
        case 224: return 7 * (2 + 3);
    }
    return 0;
}

struct NetworkOps {
    Ops forward;
    Ops inverse;
};

NetworkOps network_ops(uint32_t b, uint32_t k) {
    const uint64_t length = uint64_t(b) << k;
    const uint64_t butterflies = (k - 2) * length / 8;  // one vector pair each, over all radix-2 levels
    const uint64_t runs = length / (4 * b);             // radix-b runs
    const uint64_t groups = length / 16;                // four-vector lane groups
    // Radix-b: (b-1)^2 products (by the roots but one, then the lane
    // twiddles), the first output reduced; forward outputs add b - 1 terms
    // to two partial sums, inverse ones b - 2.
    Ops radix_fwd, radix_inv;
    if (b > 1) {
        const Ops products = ((b - 1) * (b - 1)) * mod_mul_ops;
        radix_fwd = products;
        radix_fwd += reduce_ops;
        radix_fwd += ((b - 1) + (b - 1) * (2 * (b - 2) + 1)) * add_op;
        radix_inv = products;
        radix_inv += reduce_ops;
        radix_inv += ((b - 1) + (b - 1) * (2 * b - 3)) * add_op;
    }
    Ops common = butterflies * mod_mul_ops;
    common += (2 * butterflies) * add_op;
    common += groups * mod_mul_ops;  // the lane pass and the four-point step
    common += (8 * groups) * add_op;

    NetworkOps ops{common, common};
    ops.forward += runs * radix_fwd;
    ops.forward += forward_pass_reductions(uint32_t(length)) * reduce_ops;
    // Inverse: the even input of every level-3 butterfly and, for k >= 6, of
    // the first 4b butterflies of level 5 is reduced.
    ops.inverse += runs * radix_inv;
    ops.inverse += (length / 8 + (k >= 6 ? 4 * b : 0)) * reduce_ops;
    return ops;
}

// The row leaves on `groups` groups of 4 or 8 blocks of q vectors, the
// records' twists random, beside a copy of the doubles.
void run_row_leaves(const CycleCounter& counter, double ghz, int primes) {
    constexpr uint64_t q = 32, groups = 2;
    const Record prime(primes, 1);
    kvp::VstLayout layout;
    layout.kernel_vectors = q;
    const uint64_t stride = q + 1;  // vectors between double blocks, as the working buffers
    const uint64_t units = 3 * q / 4;
    const uint64_t blocks = 8 * groups;
    auto* data = static_cast<double*>(kvp::aligned_malloc(blocks * stride * 32, 64));
    auto* copy = static_cast<double*>(kvp::aligned_malloc(blocks * stride * 32, 64));
    void* packed = kvp::aligned_malloc(blocks * units * 32, 64);
    auto* records = static_cast<kvp::RowTwiddleState*>(kvp::aligned_malloc(blocks * sizeof(kvp::RowTwiddleState), 64));
    const double p = prime.record->prime_scalar;
    std::mt19937_64 rng(2);
    std::uniform_int_distribution<int64_t> value(-int64_t(p) / 2, int64_t(p) / 2);
    for (uint64_t i = 0; i < blocks * stride * 4; ++i) data[i] = double(value(rng));
    for (uint64_t r = 0; r < blocks; ++r)
        for (int j = 0; j < 4; ++j) {
            records[r].step.lane[j] = double(value(rng));
            records[r].current.lane[j] = double(value(rng));
            records[r].advance.lane[j] = 0;
        }
    const double points = double(blocks * q * 4);
    std::printf("\nTwisted row leaves, %llu groups of 128-point blocks, cycles per point (copy: of the %llu doubles)\n",
                static_cast<unsigned long long>(groups), static_cast<unsigned long long>(blocks * q * 4));
    const uint64_t bytes = blocks * stride * 32;
    const Measure plain = measure(counter, ghz, [&] { std::memcpy(data, copy, bytes); });
    std::printf("  copy          %6.2f\n", plain.cycles / points);
    // The forward leaves leave their doubles as scratch: each call starts
    // from a copy of the input, whose cost is taken off.
    const auto line = [&](const char* name, int radix, bool forward, auto&& leaf) {
        const uint64_t count = blocks / radix;
        const Measure m = measure(counter, ghz, [&] {
            if (forward) std::memcpy(data, copy, bytes);
            leaf(count);
        });
        const double cycles = m.cycles - (forward ? plain.cycles : 0);
        std::printf("  %-12s  %6.2f  (%.1f copies)\n", name, cycles / points, cycles / plain.cycles);
    };
    std::memcpy(copy, data, bytes);
    const auto& rec = *prime.record;
    line("radix 4 fwd", 4, true,
         [&](uint64_t n) { kvp::vst_rows_radix4_fwd(rec, layout, n, data, stride, packed, units, records); });
    line("radix 8 fwd", 8, true,
         [&](uint64_t n) { kvp::vst_rows_radix8_fwd(rec, layout, n, data, stride, packed, units, records); });
    _mm_sfence();
    line("radix 4 inv", 4, false,
         [&](uint64_t n) { kvp::vst_rows_radix4_inv(rec, layout, n, data, stride, packed, units, records); });
    line("radix 8 inv", 8, false,
         [&](uint64_t n) { kvp::vst_rows_radix8_inv(rec, layout, n, data, stride, packed, units, records); });
    kvp::aligned_free(records);
    kvp::aligned_free(packed);
    kvp::aligned_free(copy);
    kvp::aligned_free(data);
}

// The square of R packed rows of 128-point blocks of every prime, in cache.
void run_convolutions(const CycleCounter& counter, double ghz, int primes) {
    kvp::VstTables tables{};
    kvp::vst_tables_setup(tables, *kvp::vst_find_spec(primes, 1), kvp::VstLevelPair{10, 10});
    kvp::VstTables::allocate(tables);
    kvp::VstLayout layout;
    layout.pick_kernel(1, 7);
    layout.block_stride = layout.kernel_vectors + 1;
    layout.packed_block = layout.kernel_vectors * 3 / 4;
    layout.packed_row = uint64_t(primes) * layout.packed_block;
    const uint64_t length = layout.kernel_length;
    std::printf("\nConvolution kernels, %d primes, %llu-point blocks, cycles per point per prime\n", primes,
                static_cast<unsigned long long>(length));
    std::mt19937_64 rng(3);
    for (int rows : {4, 8}) {
        const uint64_t points = rows * length;
        void* data = kvp::aligned_malloc(rows * layout.packed_row * 32, 64);
        auto* workspace = static_cast<double*>(kvp::aligned_malloc(2 * rows * layout.block_stride * 32, 64));
        kvp::bench::fill_vst_packed_rows(tables, layout, data, uint64_t(rows), rng);
        _mm_sfence();
        const double all = double(points) * primes;
        // Each square's output is a valid input of the next.
        const Measure conv = measure(counter, ghz, [&] {
            if (rows == 4)
                kvp::vst_conv_sqr4(tables, layout, workspace, data);
            else
                kvp::vst_conv_sqr8(tables, layout, workspace, data);
            _mm_sfence();
        });
        const Measure block = measure(counter, ghz, [&] {
            for (int i = 0; i < primes; ++i)
                for (int r = 0; r < rows; ++r)
                    layout.kernel->sqr_keep(tables.prime_records[i], workspace + r * layout.block_stride * 4, nullptr,
                                            nullptr);
        });
        std::printf("  sqr%d  %6.2f   block kernel alone %6.2f   the rest %6.2f\n", rows, conv.cycles / all,
                    block.cycles / all, (conv.cycles - block.cycles) / all);
        kvp::aligned_free(workspace);
        kvp::aligned_free(data);
    }
    kvp::aligned_free(tables.prime_records);
}

// Code 17's lengths, one a line; the kernel is the program's kernel
// table's entry.
struct C17Length {
    uint32_t length, m, k;
};
constexpr C17Length c17_lengths[] = {
    {32, 1, 5}, {64, 1, 6}, {128, 1, 7}, {48, 3, 4}, {96, 3, 5}, {192, 3, 6}, {80, 5, 4}, {160, 5, 5}, {112, 7, 4}, {224, 7, 5},
};

// Prime 0 of the set of `primes` primes and odd factor m with its tables,
// a block of points in [-2p, 2p), a second block's spectrum by the kernel's
// own forward and two more blocks' packed spectra by its forward_f. The
// kernels are branch-free, so a call takes the same time whatever values the
// previous one left. Streamed stores are fenced before anything reads them.
struct C17TimedBlock {
    const kvp::C17Kernel& kernel;
    uint32_t length;
    kvp::C17Prime* record = nullptr;
    int64_t* block;
    int64_t* spectrum;
    int64_t* scratch;
    int64_t* packed_a;  // 6L bytes each
    int64_t* packed_b;
    int64_t* packed_out;
    C17TimedBlock(const kvp::C17Kernel& kr, const C17Length& l, int primes, std::mt19937_64& rng)
        : kernel(kr),
          length(l.length),
          block(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 8, 64))),
          spectrum(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 8, 64))),
          scratch(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 8, 64))),
          packed_a(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 6, 64))),
          packed_b(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 6, 64))),
          packed_out(static_cast<int64_t*>(kvp::aligned_malloc(l.length * 6, 64))) {
        const kvp::C17PrimeSet* set = kvp::c17_prime_set(primes, int32_t(l.m));
        kvp::C17Prime::alloc_single(record, *set, 0, {l.k, 2});
        const int64_t p = int64_t(record->prime);
        std::uniform_int_distribution<int64_t> value(-2 * p, 2 * p - 1);
        for (uint32_t i = 0; i < length; ++i) block[i] = value(rng), spectrum[i] = value(rng);
        kernel.forward(record, spectrum, nullptr);
        for (int64_t* packed : {packed_a, packed_b}) {
            for (uint32_t i = 0; i < length; ++i) scratch[i] = value(rng);
            kernel.forward_f(record, scratch, packed);
        }
        _mm_sfence();
    }
    ~C17TimedBlock() {
        kvp::aligned_free(packed_out);
        kvp::aligned_free(packed_b);
        kvp::aligned_free(packed_a);
        kvp::aligned_free(scratch);
        kvp::aligned_free(spectrum);
        kvp::aligned_free(block);
        kvp::aligned_free(record);
    }
    C17TimedBlock(const C17TimedBlock&) = delete;
    C17TimedBlock& operator=(const C17TimedBlock&) = delete;

    Measure forward(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.forward(record, block, nullptr); });
    }
    Measure fused_square(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.fused_square(record, block, nullptr, nullptr); });
    }
    Measure fused_multiply(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.fused_multiply(record, block, spectrum, nullptr, nullptr); });
    }
    Measure forward_f(const CycleCounter& counter, double ghz) {
        const Measure m = measure(counter, ghz, [&] { kernel.forward_f(record, block, packed_out); });
        _mm_sfence();
        return m;
    }
    Measure inverse_fsqr(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.inverse_fsqr(record, block, packed_a, nullptr); });
    }
    Measure inverse_fmul(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz,
                       [&] { kernel.inverse_fmul(record, scratch, block, packed_a, packed_b, nullptr, nullptr); });
    }
    Measure mul_rf_x(const CycleCounter& counter, double ghz) {
        return measure(counter, ghz, [&] { kernel.mul_rf_x(record, scratch, block, packed_a, nullptr); });
    }
};

// The packed-spectrum slots of one length, each beside VST's slot that does
// the same.
struct PackedSlots {
    uint32_t length;
    Measure c17[4];
    Measure vst[4];
};
constexpr const char* c17_packed_names[4] = {"forward_f", "inverse_fsqr", "inverse_fmul", "mul_rf_x"};
constexpr const char* vst_packed_names[4] = {"forward_store", "inverse_fsqr", "inverse_fmul", "mul_stored"};

// The lengths the aim is set at: C17 within 1.25 times VST's time.
constexpr uint32_t aim_lengths[] = {128, 192, 160, 224};
constexpr double aim_ratio = 1.25;

void print_packed_slots(const std::vector<PackedSlots>& rows) {
    std::printf("\nSlots on packed spectra, no hint; ns and cycles per point per prime, ratio C17 / VST\n");
    std::printf("    L |");
    for (int s = 0; s < 4; ++s) {
        char title[48];
        std::snprintf(title, sizeof title, "%s / %s", c17_packed_names[s], vst_packed_names[s]);
        std::printf(" %-36s |", title);
    }
    std::printf("\n      |");
    for (int s = 0; s < 4; ++s) std::printf(" C17 ns/pt cyc/pt  VST ns/pt cyc/pt  ratio |");
    std::printf("\n");
    for (const PackedSlots& row : rows) {
        std::printf("  %3u |", row.length);
        for (int s = 0; s < 4; ++s)
            std::printf("    %6.3f %6.2f     %6.3f %6.2f  %5.2f |", row.c17[s].ns / row.length,
                        row.c17[s].cycles / row.length, row.vst[s].ns / row.length, row.vst[s].cycles / row.length,
                        row.c17[s].ns / row.vst[s].ns);
        std::printf("\n");
    }
    std::printf("\nAim C17 / VST <= %.2f on every packed-spectrum slot at", aim_ratio);
    for (const uint32_t l : aim_lengths) std::printf(" %u", l);
    std::printf(":\n");
    for (const uint32_t l : aim_lengths) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const PackedSlots& r) { return r.length == l; });
        if (row == rows.end()) {
            std::printf("  %3u: not timed\n", l);
            continue;
        }
        int worst = 0;
        for (int s = 1; s < 4; ++s)
            if (row->c17[s].ns / row->vst[s].ns > row->c17[worst].ns / row->vst[worst].ns) worst = s;
        const double ratio = row->c17[worst].ns / row->vst[worst].ns;
        std::printf("  %3u: %s (largest %.2f, %s)\n", l, ratio <= aim_ratio ? "met" : "not met", ratio,
                    c17_packed_names[worst]);
    }
}

int run_c17(int primes) {
    if (primes < 4 || primes > 9) {
        std::printf("primes must be 4 to 9\n");
        return 1;
    }
    const CycleCounter counter;
    std::printf("Code 17 row kernels beside the Vector Transform's block kernels, %d primes, prime 0, one thread,\n"
                "blocks in L1, no keep or hint; ns and cycles per point per prime, ratio C17 / VST\n",
                primes);
    const double ghz = kvp::bench::cycle_clock(counter);
    std::printf("\n    L |  C17 forward    | C17 fused_square | C17 fused_multiply |   VST sqr_keep  |   VST mul_pair  |"
                " square  multiply\n");
    std::printf("      |  ns/pt  cyc/pt  |  ns/pt  cyc/pt   |  ns/pt  cyc/pt     |  ns/pt  cyc/pt  |  ns/pt  cyc/pt  |"
                "  ratio     ratio\n");
    kvp::c17_build_program_kernel_table();
    std::mt19937_64 rng(1);
    std::vector<PackedSlots> packed;
    for (const C17Length& l : c17_lengths) {
        const kvp::C17Kernel* kernel = kvp::c17_kernel_lookup(int32_t(l.m), int32_t(l.k));
        C17TimedBlock c17(*kernel, l, primes, rng);
        const Measure fwd = c17.forward(counter, ghz);
        const Measure sqr = c17.fused_square(counter, ghz);
        const Measure mul = c17.fused_multiply(counter, ghz);
        const kvp::VstBlockKernel* vst = kvp::vst_block_kernel(l.length);
        const auto print = [&](const Measure& m) { std::printf(" | %6.3f %6.2f ", m.ns / l.length, m.cycles / l.length); };
        std::printf("  %3u", l.length);
        print(fwd);
        print(sqr);
        print(mul);
        if (vst == nullptr) {
            std::printf(" | no VST kernel of this length\n");
            continue;
        }
        kvp::bench::VstTimedBlock peer(*vst, primes, rng);
        const Measure peer_sqr = peer.sqr_keep(counter, ghz);
        const Measure peer_mul = peer.mul_pair(counter, ghz);
        print(peer_sqr);
        print(peer_mul);
        std::printf(" | %6.2f  %8.2f\n", sqr.ns / peer_sqr.ns, mul.ns / peer_mul.ns);
        packed.push_back({l.length,
                          {c17.forward_f(counter, ghz), c17.inverse_fsqr(counter, ghz), c17.inverse_fmul(counter, ghz),
                           c17.mul_rf_x(counter, ghz)},
                          {peer.forward_store(counter, ghz), peer.inverse_fsqr(counter, ghz),
                           peer.inverse_fmul(counter, ghz), peer.mul_stored(counter, ghz)}});
    }
    print_packed_slots(packed);
    return 0;
}

int run(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "C17") == 0) return run_c17(argc > 2 ? std::atoi(argv[2]) : 9);
    if (argc > 1 && std::strcmp(argv[1], "VST") == 0) --argc, ++argv;
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    if (primes < 4 || primes > 11) {
        std::printf("primes must be 4 to 11\n");
        return 1;
    }
    const CycleCounter counter;
    std::printf("Vector Transform block kernels, %d primes, prime 0, one thread, blocks in L1, no destination or hint\n",
                primes);
    const double ghz = kvp::bench::cycle_clock(counter);
    std::printf("FMA-port ops of each network per call: all (mul, fma, round, add/sub) and mul + fma alone\n");
    std::printf("ops/pt: both networks and the pointwise step (reduce, mod_mul); use: ops / (2 ports x cycles)\n\n");
    std::printf("    L |  forward ops    inverse ops  |  ops/pt: all mul+fma |      sqr_keep: ns/pt cyc/pt  use all"
                " mul+fma |      mul_pair: ns/pt cyc/pt  use all mul+fma\n");

    std::mt19937_64 rng(1);
    for (const VstBlockKernel* kernel : kvp::vst_block_kernels) {
        const uint32_t length = kernel->base_length;
        kvp::bench::VstTimedBlock timed(*kernel, primes, rng);

        const NetworkOps ops = network_ops(kernel->m, kernel->k);
        Ops call = ops.forward;
        call += ops.inverse;
        call += (length / 4) * reduce_ops;  // the pointwise step: reduce and multiply
        call += (length / 4) * mod_mul_ops;
        const double all = double(call.total()) / length, multiply = double(call.multiply) / length;

        const Measure sqr = timed.sqr_keep(counter, ghz);
        const Measure mul = timed.mul_pair(counter, ghz);
        const auto print = [&](const Measure& m) {
            const double cycles = m.cycles / length;
            std::printf(" | %20.3f %6.2f %6.0f%% %6.0f%%", m.ns / length, cycles, 100 * all / (2 * cycles),
                        100 * multiply / (2 * cycles));
        };
        std::printf("  %3u | %5llu (%5llu)  %5llu (%5llu) | %11.1f %7.1f", length,
                    static_cast<unsigned long long>(ops.forward.total()),
                    static_cast<unsigned long long>(ops.forward.multiply),
                    static_cast<unsigned long long>(ops.inverse.total()),
                    static_cast<unsigned long long>(ops.inverse.multiply), all, multiply);
        print(sqr);
        print(mul);
        std::printf("\n");
    }
    run_row_leaves(counter, ghz, primes);
    run_convolutions(counter, ghz, primes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
