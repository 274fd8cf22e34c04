// Speed of the 64-bit NTT's block kernels, single thread, blocks in the
// first-level cache: ns and cycles per point of forward_store followed by
// inverse_fmul (also with the store fence a task ends with, after every call
// or every 64th), for each length whose kernels are built, beside the multiply-count model (7 vector multiplies
// per Shoup product, 14 per pointwise product, two multiplier ports) and
// beside the Vector Transform's block kernel of the same length (mul_pair, as
// bench_vst_block_kernels calls it) in the same run. Per product bit is ns
// per point divided by the bits of the prime; the ratio is N64 over VST.
// A second table gives the fused products of slots 4-6 (sqr_block,
// mul_block, mul_stored_block) of each length beside the same model and
// beside the pair. A third gives the fused convolution entries of
// operations 1 and 3 on blocks of 2^a rows of every prime, a = 4 to 10 (the
// work block in L2), beside the row-body path at the same a: the in-cache
// transform of the work block and the block kernel on every row
// (forward_store into the dense rows; inverse_fmul from them, then the
// inverse transform, the rows left in the work block for the output stage).
// The entries also read (1) or write (3) the dense rows the row bodies leave
// to their stages: the row bodies are timed bare and with a copy of the
// dense rows in or out; ratio: row bodies over entry. A fourth gives entries
// 4 (square in place) and 7 (product with a second dense operand) the same
// way: the row bodies as the direct path runs them (both operands' rows
// transformed, the operand's blocks through forward, then sqr_block or
// mul_block on every row, the inverse transform), +dense with the dense rows
// copied in and the result copied out.
//
//   bench_ntt64_block_kernels [primes]    default 9
#include <immintrin.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt64/ntt64_conv_entries.h"
#include "transforms/ntt64/ntt64_incache.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_kernels.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/vst/kernels/vst_block_kernel.h"
#include "vst_block_record.h"

namespace {

using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;

// Vector multiplies that the model charges, and the ports that run them.
constexpr double shoup_multiplies = 7, pointwise_multiplies = 14, multiplier_ports = 2;

// Shoup products (vector ones) of one forward network of b * 2^k; the
// inverse has as many: the radix-2 levels, the odd-radix stage's (b - 1)^2
// per run of b vectors, one per four-point group.
uint64_t network_shoup_products(uint32_t b, uint32_t k) {
    const uint64_t length = uint64_t(b) << k;
    const uint64_t radix2 = (k - 2) * length / 8;
    const uint64_t odd = b > 1 ? length / (4 * b) * (b - 1) * (b - 1) : 0;
    return radix2 + odd + length / 16;
}

struct N64Record {
    kvp::Ntt64PrimeRecord* record;
    void* area;
    N64Record(int primes, uint32_t base) {
        const kvp::Ntt64TableSpec& spec = *kvp::ntt64_find_spec(primes, int32_t(base));
        const kvp::Ntt64TableLevels levels{7, 2};
        record = static_cast<kvp::Ntt64PrimeRecord*>(kvp::aligned_malloc(sizeof(kvp::Ntt64PrimeRecord), 64));
        area = kvp::aligned_malloc(kvp::ntt64_table_bytes(int32_t(base), levels), 64);
        kvp::ntt64_build_prime_record(record, spec, 0);
        kvp::ntt64_roots_init(record, area, levels);
    }
    ~N64Record() {
        kvp::aligned_free(area);
        kvp::aligned_free(record);
    }
    N64Record(const N64Record&) = delete;
    N64Record& operator=(const N64Record&) = delete;
};

// Whether the kernel's seven slots have bodies: a child calls them once, its
// output discarded; an unbuilt slot stops it.
bool slots_built(const kvp::Ntt64BlockKernel& kernel, const kvp::Ntt64PrimeRecord& record, uint32_t length) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        auto* a = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* b = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.forward(record, a, nullptr);
        kernel.forward_store(record, a, b);
        _mm_sfence();
        kernel.inverse_fsqr(record, a, b, nullptr);
        kernel.inverse_fmul(record, nullptr, a, b, b, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.sqr_block(record, a, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.mul_block(record, a, b, nullptr, nullptr);
        for (uint32_t i = 0; i < length; ++i) a[i] = i;
        kernel.mul_stored_block(record, nullptr, a, b, nullptr);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The lane product alone, the ceiling of every kernel: cycles per vector
// Shoup product over eight independent chains held in registers, next to the
// model's 7 multiplies over its ports.
double shoup_product_cycles(const CycleCounter& counter, double ghz, const kvp::Ntt64PrimeRecord& record) {
    const __m256i n = kvp::lanes_load(record.header.neg_p_hi);
    const __m256i w = _mm256_set1_epi64x(int64_t(record.root[3].value));
    const __m256i wq = _mm256_set1_epi64x(int64_t(record.root[3].quotient));
    constexpr int chains = 8, rounds = 64;
    __m256i x[chains];
    for (int c = 0; c < chains; ++c) x[c] = _mm256_set1_epi64x(c + 1);
    const Measure m = measure(counter, ghz, [&] {
        for (int r = 0; r < rounds; ++r) {
#pragma GCC unroll 8
            for (int c = 0; c < chains; ++c) x[c] = kvp::ntt64_mul_pre_lazy(x[c], w, wq, n);
        }
        asm volatile("" : "+x"(x[0]), "+x"(x[1]), "+x"(x[2]), "+x"(x[3]));
    });
    return m.cycles / (chains * rounds);
}

// Cycles per point of the fused products (slots 4-6) of one length, each
// call after a copy of the same input into the block (a fused product leaves
// its block below 2p, no valid input of the next call); the copy alone is
// timed too and taken off.
struct FusedRow {
    uint32_t length;
    double copy, sqr, sqr_keep, mul, mul_keep, stored;
    double model = 0, pair = 0;
};

FusedRow fused_slots(const CycleCounter& counter, double ghz, const kvp::Ntt64BlockKernel& kernel,
                     const kvp::Ntt64PrimeRecord& record, uint32_t length, const uint64_t* input,
                     const uint64_t* spectrum, uint64_t* keep) {
    auto* block = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
    const auto per_point = [&](auto&& slot) {
        return measure(counter, ghz, [&] {
                   std::memcpy(block, input, length * 8);
                   slot();
               }).cycles /
               length;
    };
    FusedRow row{length, 0, 0, 0, 0, 0, 0};
    row.copy = per_point([] {});
    row.sqr = per_point([&] { kernel.sqr_block(record, block, nullptr, nullptr); }) - row.copy;
    row.sqr_keep = per_point([&] { kernel.sqr_block(record, block, keep, nullptr); }) - row.copy;
    row.mul = per_point([&] { kernel.mul_block(record, block, spectrum, nullptr, nullptr); }) - row.copy;
    row.mul_keep = per_point([&] { kernel.mul_block(record, block, spectrum, keep, nullptr); }) - row.copy;
    row.stored = per_point([&] { kernel.mul_stored_block(record, nullptr, block, spectrum, nullptr); }) - row.copy;
    _mm_sfence();
    kvp::aligned_free(block);
    return row;
}

void print_fused(const std::vector<FusedRow>& rows) {
    if (rows.empty()) return;
    std::printf("\nfused products, cycles per point (the copy of the input before each call taken off; no hints):"
                " sqr_block, mul_block\n(each bare and keeping the spectrum / operand), mul_stored_block; use:"
                " model / measured; \"/ pair\": over forward_store + inverse_fmul\n");
    std::printf("    L |  copy |  sqr_block   keep  mul_block   keep  mul_stored | model |  use: sqr    mul stored |"
                "  / pair: sqr    mul stored\n");
    for (const FusedRow& r : rows)
        std::printf("  %3u | %5.2f | %10.2f %6.2f %10.2f %6.2f %11.2f | %5.2f | %8.0f%% %5.0f%% %5.0f%% | %10.2f %6.2f %6.2f\n",
                    r.length, r.copy, r.sqr, r.sqr_keep, r.mul, r.mul_keep, r.stored, r.model, 100 * r.model / r.sqr,
                    100 * r.model / r.mul, 100 * r.model / r.stored, r.sqr / r.pair, r.mul / r.pair,
                    r.stored / r.pair);
}

// P prime records side by side with vector tables up to k + 10, the dense
// geometry of P primes, and the arrays of one block of 2^10 rows.
struct EntryBench {
    int primes;
    kvp::Ntt64Layout layout;
    kvp::Ntt64Tables tables{};
    kvp::Ntt64PrimeRecord* records;
    std::vector<void*> areas;
    uint64_t *work, *data, *spectrum;
    static constexpr uint32_t top_levels = 10;

    EntryBench(int primes, uint32_t base, uint32_t levels) : primes(primes) {
        const kvp::Ntt64TableSpec& spec = *kvp::ntt64_find_spec(primes, int32_t(base));
        const kvp::Ntt64TableLevels table_levels{levels + top_levels, 2};
        records = static_cast<kvp::Ntt64PrimeRecord*>(
            kvp::aligned_malloc(sizeof(kvp::Ntt64PrimeRecord) * size_t(primes), 64));
        for (int i = 0; i < primes; ++i) {
            areas.push_back(kvp::aligned_malloc(kvp::ntt64_table_bytes(int32_t(base), table_levels), 64));
            kvp::ntt64_build_prime_record(&records[i], spec, i);
            kvp::ntt64_roots_init(&records[i], areas.back(), table_levels);
        }
        tables.prime_count = uint32_t(primes);
        tables.prime_records = records;
        layout.pick_kernel(base, levels);
        layout.prime_count = uint32_t(primes);
        layout.stored_block = layout.kernel_vectors;
        layout.stored_row = uint64_t(primes) * layout.kernel_vectors;
        const uint64_t rows = uint64_t(1) << top_levels;
        // Two operands' rows: entry 7 and the product's row bodies.
        work = words(2 * rows * layout.block_stride * 4);
        data = words(rows * layout.stored_row * 4);
        spectrum = words(rows * layout.stored_row * 4);
        std::mt19937_64 rng(3);
        // Residues below the smallest prime: valid for every prime.
        uint64_t p = records[0].prime;
        for (int i = 1; i < primes; ++i) p = std::min(p, records[i].prime);
        for (uint64_t i = 0; i < rows * layout.stored_row * 4; ++i) data[i] = rng() % p, spectrum[i] = rng() % p;
        for (uint64_t i = 0; i < 2 * rows * layout.block_stride * 4; ++i) work[i] = rng() % p;
    }
    ~EntryBench() {
        kvp::aligned_free(spectrum);
        kvp::aligned_free(data);
        kvp::aligned_free(work);
        for (void* a : areas) kvp::aligned_free(a);
        kvp::aligned_free(records);
    }
    EntryBench(const EntryBench&) = delete;
    EntryBench& operator=(const EntryBench&) = delete;

    static uint64_t* words(uint64_t n) { return static_cast<uint64_t*>(kvp::aligned_malloc(n * 8, 64)); }
    uint64_t* row(uint64_t* array, int prime, uint64_t r) const {
        return array + (uint64_t(prime) * layout.stored_block + r * layout.stored_row) * 4;
    }
    uint64_t* work_row(uint64_t r) const { return work + r * layout.block_stride * 4; }

    // The row-body path of operation 1 and of operation 3, every prime;
    // `dense` adds the copy of the dense rows into the work block (1) or
    // back (3), the traffic the entries have and the stages do otherwise.
    // `first` is the work row the copy starts at (the operand's rows follow A's).
    void copy_rows(int prime, uint32_t a, bool in, uint64_t* array = nullptr, uint64_t first = 0) const {
        if (array == nullptr) array = data;
        for (uint64_t r = 0; r < (uint64_t(1) << a); ++r) {
            uint64_t* d = row(array, prime, r);
            std::memcpy(in ? work_row(first + r) : d, in ? d : work_row(first + r), layout.kernel_length * 8);
        }
    }
    void rows_forward(uint32_t a, bool dense) const {
        for (int i = 0; i < primes; ++i) {
            if (dense) copy_rows(i, a, true);
            kvp::ntt64_transform_fwd(records[i], layout, a, 1, work, a, 0);
            for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                layout.kernel->forward_store(records[i], work_row(r), row(data, i, r));
        }
    }
    void rows_inverse_fmul(uint32_t a, bool dense) const {
        for (int i = 0; i < primes; ++i) {
            for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                layout.kernel->inverse_fmul(records[i], nullptr, work_row(r), row(data, i, r), row(spectrum, i, r),
                                            nullptr, nullptr);
            kvp::ntt64_transform_inv(records[i], layout, a, 1, work, a, 0);
            if (dense) copy_rows(i, a, false);
        }
    }

    // Operation 4's row bodies; `dense` copies the rows in and the square out.
    void rows_sqr(uint32_t a, bool dense) const {
        for (int i = 0; i < primes; ++i) {
            if (dense) copy_rows(i, a, true);
            kvp::ntt64_transform_fwd(records[i], layout, a, 1, work, a, 0);
            for (uint64_t r = 0; r < (uint64_t(1) << a); ++r)
                layout.kernel->sqr_block(records[i], work_row(r), nullptr, nullptr);
            kvp::ntt64_transform_inv(records[i], layout, a, 1, work, a, 0);
            if (dense) copy_rows(i, a, false);
        }
    }
    // Operation 7's: `spectrum` is the second operand, its rows after A's.
    void rows_mul(uint32_t a, bool dense) const {
        const uint64_t n = uint64_t(1) << a;
        uint64_t* b = work_row(n);
        for (int i = 0; i < primes; ++i) {
            if (dense) copy_rows(i, a, true, spectrum, n), copy_rows(i, a, true);
            kvp::ntt64_transform_fwd(records[i], layout, a, 1, b, a, 0);
            kvp::ntt64_transform_fwd(records[i], layout, a, 1, work, a, 0);
            for (uint64_t r = 0; r < n; ++r) {
                layout.kernel->forward(records[i], work_row(n + r), nullptr);
                layout.kernel->mul_block(records[i], work_row(r), work_row(n + r), nullptr, nullptr);
            }
            kvp::ntt64_transform_inv(records[i], layout, a, 1, work, a, 0);
            if (dense) copy_rows(i, a, false);
        }
    }
};

// One table of two entries x and y beside their row bodies, cycles per point
// of one prime, for every built length and a = 4 .. 10; the calls of a round
// cover about 2^21 points, the store fence once per call. `entry_x`(bench, a)
// runs entry x, `rows_x`(bench, a, dense) its row bodies. Later calls take
// earlier results as input: their words are of no use, their time is the same.
template <typename EntryX, typename RowsX, typename EntryY, typename RowsY>
void print_entry_table(const CycleCounter& counter, double ghz, int primes, int x, int y, EntryX entry_x,
                       RowsX rows_x, EntryY entry_y, RowsY rows_y) {
    std::printf("    L |  a | work KiB | entry %d  rows %d  ratio  +dense  ratio | entry %d  rows %d  ratio  +dense  ratio\n",
                x, x, y, y);
    for (auto [base, levels] : {std::pair{1u, 5u}, std::pair{1u, 6u}}) {
        const kvp::Ntt64BlockKernel* kernel = kvp::ntt64_kernel(int32_t(base), int32_t(levels));
        if (kernel == nullptr) continue;
        EntryBench e(primes, base, levels);
        for (uint32_t a = 4; a <= EntryBench::top_levels; ++a) {
            const double points = double(e.layout.kernel_length << a) * primes;
            const int calls = std::max(1, int(double(1 << 21) / points));
            const auto per_point = [&](auto&& body) {
                return measure(counter, ghz, calls, [&] {
                           body();
                           _mm_sfence();
                       }).cycles /
                       points;
            };
            double t[6];
            t[0] = per_point([&] { entry_x(e, a); });
            t[1] = per_point([&] { rows_x(e, a, false); });
            t[2] = per_point([&] { rows_x(e, a, true); });
            t[3] = per_point([&] { entry_y(e, a); });
            t[4] = per_point([&] { rows_y(e, a, false); });
            t[5] = per_point([&] { rows_y(e, a, true); });
            std::printf("  %3llu | %2u | %8.0f | %7.2f %7.2f %6.2f %7.2f %6.2f | %7.2f %7.2f %6.2f %7.2f %6.2f\n",
                        static_cast<unsigned long long>(e.layout.kernel_length), a,
                        double((uint64_t(1) << a) * e.layout.block_stride * 32) / 1024, t[0], t[1], t[1] / t[0],
                        t[2], t[2] / t[0], t[3], t[4], t[4] / t[3], t[5], t[5] / t[3]);
        }
    }
}

void print_entries(const CycleCounter& counter, double ghz, int primes) {
    std::printf("\nfused entries of operations 1 and 3 beside the row bodies (in-cache transform + block kernel on"
                " every row), %d primes,\ncycles per point and prime, the store fence once per call; +dense: the row"
                " bodies with the copy of the dense rows\nin (1) or out (3) that the entries do; ratio: row bodies /"
                " entry\n", primes);
    print_entry_table(
        counter, ghz, primes, 1, 3,
        [](EntryBench& e, uint32_t a) { kvp::ntt64_conv_forward(e.tables, e.layout, a, e.work, e.data); },
        [](EntryBench& e, uint32_t a, bool dense) { e.rows_forward(a, dense); },
        [](EntryBench& e, uint32_t a) {
            kvp::ntt64_conv_inverse_fmul(e.tables, e.layout, a, e.work, e.data, e.spectrum);
        },
        [](EntryBench& e, uint32_t a, bool dense) { e.rows_inverse_fmul(a, dense); });
}

// The work KiB are A's rows: 7 and its row bodies use twice as many.
void print_entries_sqr_mul(const CycleCounter& counter, double ghz, int primes) {
    std::printf("\nfused entries of operations 4 (sqr) and 7 (mul) beside the row bodies (in-cache transforms +"
                " sqr_block / forward\nand mul_block on every row), %d primes, cycles per point and prime, the store"
                " fence once per call; +dense:\nthe row bodies with the dense rows copied in and the result out, as"
                " the entries read and write them; ratio: row bodies / entry\n",
                primes);
    print_entry_table(
        counter, ghz, primes, 4, 7,
        [](EntryBench& e, uint32_t a) { kvp::ntt64_conv_sqr(e.tables, e.layout, a, e.work, e.data); },
        [](EntryBench& e, uint32_t a, bool dense) { e.rows_sqr(a, dense); },
        [](EntryBench& e, uint32_t a) { kvp::ntt64_conv_mul(e.tables, e.layout, a, e.work, e.data, e.spectrum); },
        [](EntryBench& e, uint32_t a, bool dense) { e.rows_mul(a, dense); });
}

const kvp::VstBlockKernel* vst_kernel_of_length(uint32_t length) {
    for (const kvp::VstBlockKernel* kernel : kvp::vst_block_kernels)
        if (kernel != nullptr && kernel->base_length == length) return kernel;
    return nullptr;
}

int run(int argc, char** argv) {
    const int primes = argc > 1 ? std::atoi(argv[1]) : 9;
    if (primes < 4 || primes > 11) {
        std::printf("primes must be 4 to 11\n");
        return 1;
    }
    const CycleCounter counter;
    std::printf("64-bit NTT block kernels, %d primes, prime 0, one thread, blocks in L1, no hints\n", primes);
    const double ghz = kvp::bench::cycle_clock(counter);
    std::printf("pair: forward_store + inverse_fmul (cycles per point, no fence); model: (7 x Shoup + 14 x pointwise) vector multiplies"
                " / %.0f ports; use: model / measured\n",
                multiplier_ports);
    std::printf("VST: mul_pair of the same length and prime count; per bit: ns/pt / log2(p); ratio: N64 / VST\n");
    std::printf("forward (slot 0, in place), fwd_store, inv_fmul: cycles per point, each alone\n");
    std::printf("fenced: the pair with a store fence after every forward_store, or after every 64th (cyc/pt)\n\n");
    std::printf("    L | forward  fwd_store  inv_fmul  pair: ns/pt cyc/pt |   fenced: 1     64 | model cyc/pt   use |"
                "   VST: ns/pt cyc/pt |  ns/pt/bit: N64     VST  ratio\n");

    {
        const N64Record prime(primes, 1);
        const double product = shoup_product_cycles(counter, ghz, *prime.record);
        std::printf("Shoup product alone: %.2f cycles per vector, model %.2f (%.0f%% of the model's peak at best)\n\n",
                    product, shoup_multiplies / multiplier_ports, 100 * shoup_multiplies / multiplier_ports / product);
    }
    std::mt19937_64 rng(1);
    std::vector<FusedRow> fused;
    for (const kvp::Ntt64BlockKernel* kernel : kvp::ntt64_block_kernels) {
        if (kernel == nullptr) continue;
        uint32_t base = 0, levels = 0;
        for (uint32_t b : {1u, 3u, 5u, 7u})
            for (uint32_t k = 2; k <= 7; ++k)
                if (kvp::ntt64_kernel(int32_t(b), int32_t(k)) == kernel) base = b, levels = k;
        const uint32_t length = base << levels;
        const N64Record prime(primes, base);
        const kvp::Ntt64PrimeRecord& record = *prime.record;
        if (!slots_built(*kernel, record, length)) {
            std::printf("  %3u |  not built yet\n", length);
            continue;
        }
        const uint64_t p = record.prime;
        auto* block = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* stored = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* other = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        auto* out = static_cast<uint64_t*>(kvp::aligned_malloc(length * 8, 64));
        for (uint32_t i = 0; i < length; ++i) block[i] = rng() % p, other[i] = rng() % p;
        kernel->forward_store(record, other, out);
        _mm_sfence();
        for (uint32_t i = 0; i < length; ++i) other[i] = out[i];

        // forward_store leaves its block below p: a valid input of the next
        // call. One thread reads its own streamed words without a fence; the
        // fence a task ends with is timed apart, once per call and once per
        // 64 calls.
        const Measure fwd = measure(counter, ghz, [&] { kernel->forward_store(record, block, stored); });
        // Slot 0 in place: the same network with no streamed words.
        const Measure in_place = measure(counter, ghz, [&] { kernel->forward(record, block, nullptr); });
        const Measure inv =
            measure(counter, ghz, [&] { kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr); });
        const Measure pair = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        const Measure fenced = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            _mm_sfence();
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        uint64_t turn = 0;
        const Measure batched = measure(counter, ghz, [&] {
            kernel->forward_store(record, block, stored);
            if (++turn % 64 == 0) _mm_sfence();
            kernel->inverse_fmul(record, nullptr, out, stored, other, nullptr, nullptr);
        });
        const double multiplies = shoup_multiplies * 2 * double(network_shoup_products(base, levels)) +
                                  pointwise_multiplies * double(length / 4);
        const double model = multiplies / multiplier_ports / length;
        const double cycles = pair.cycles / length, ns = pair.ns / length;
        const double n64_bit = ns / std::log2(double(p));
        std::printf("  %3u | %7.2f %9.2f %9.2f %12.3f %6.2f | %8.2f %8.2f | %12.2f %4.0f%% |", length,
                    in_place.cycles / length, fwd.cycles / length, inv.cycles / length, ns, cycles, fenced.cycles / length, batched.cycles / length, model,
                    100 * model / cycles);

        const kvp::VstBlockKernel* vst = vst_kernel_of_length(length);
        if (vst != nullptr) {
            const kvp::bench::VstBlockRecord vrec(primes, int(vst->m));
            const double vp = vrec.record->prime_scalar;
            double* vblock = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
            double* vspectrum = static_cast<double*>(kvp::aligned_malloc(length * 8, 64));
            std::uniform_int_distribution<int64_t> value(-int64_t(vp) / 2, int64_t(vp) / 2);
            for (uint32_t i = 0; i < length; ++i) vblock[i] = double(value(rng)), vspectrum[i] = double(value(rng));
            vst->forward(*vrec.record, vspectrum, nullptr);
            const Measure vm =
                measure(counter, ghz, [&] { vst->mul_pair(*vrec.record, vblock, vspectrum, nullptr, nullptr); });
            const double vns = vm.ns / length, vst_bit = vns / std::log2(vp);
            std::printf(" %12.3f %6.2f | %15.4f %7.4f %6.2f\n", vns, vm.cycles / length, n64_bit, vst_bit,
                        n64_bit / vst_bit);
            kvp::aligned_free(vspectrum);
            kvp::aligned_free(vblock);
        } else {
            std::printf("   no VST kernel     | %15.4f\n", n64_bit);
        }
        fused.push_back(fused_slots(counter, ghz, *kernel, record, length, block, other, stored));
        fused.back().model = model;
        fused.back().pair = cycles;
        kvp::aligned_free(out);
        kvp::aligned_free(other);
        kvp::aligned_free(stored);
        kvp::aligned_free(block);
    }
    print_fused(fused);
    print_entries(counter, ghz, primes);
    print_entries_sqr_mul(counter, ghz, primes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
