// Lane arithmetic of the 64-bit NTT, single thread, operands in cache: ns per
// four-lane vector of the twiddle product (`ntt64_mul_pre`), the pointwise
// product (`ntt64_mul_lazy`) and the quotient of a run-time factor
// (`ntt64_quotient`), beside the Vector Transform's product in doubles
// (`vst_mul_mod`, primes below 2^48) and a scalar loop of unsigned __int128
// products and remainders, in the same run. The last column is the cost per
// modulus bit against the VST's: ns per residue / log2(p), N64 over VST.
//
// Then the stage kernels of every mode p = 3..11 on rows of K points (one
// thread): the input side (split of a row's words into lanes, reduction of the
// lanes to the p primes' residues, both together in cache and streaming from
// an operand of many rows) and the output side (scale of the p primes'
// residues by the inverse length, recombination of the residues into
// coefficients, row sums with the carry entry, the streaming store of a row,
// in cache and over a product of many rows), in GB/s of the row's operand or
// product words and in cycles per point, beside the VST's data kernels of the
// same prime count as bench_vst_kernels calls them (unpack + residues,
// reconstruction; rows of K points of its own, fewer words). "mul/vec" is the
// kernel's vector multiplies per four points as its steps count them: 7 per
// Shoup product (reduction: p/2 - 1 a prime, scale: 1 a prime),
// recombination 4p^2 + 8p - 1 products of 32-bit halves and 6 fused
// multiply-adds; "model" is that over two multiplier ports per point and
// "x model" the measured cycles over it (the aim: within 1.5).
//
// Then the column and transfer passes across one prime's rows: a column pass
// in place on rows of 32 vectors that fit L2 (GB/s of the rows per level,
// cycles beside the model of 7 multiplies per Shoup product on two ports,
// half a product per vector and level), and the transfer between a dense
// array and padded rows out of cache, three levels riding on the move and the
// whole pass, beside a `memcpy` of the same bytes.
//
// Then the base cases on the real stages of two modes: the column cases (4
// and 8 points, sets a and b, plain at column 0 and at a column offset) and
// the row blocks, forward (input stage fetch included) and inverse (output
// stage hand-over included), in cycles per point and per vector of a prime,
// beside the model of the Shoup products each case does per vector (7
// multiplies each on two ports; a running-twiddle product, whose quotient
// is computed on the spot, counts as 2). The stages' own work is outside
// the model: a second ratio takes the stage calls' own cycles, timed alone,
// off first.
//
//   bench_ntt64_kernels [vectors per array [K [MB of words]]]
//       defaults 1024 (32 KB an array), K = 128 points, 16 MB
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/sizes.h"
#include "kernel_timing.h"
#include "platform/aligned_malloc.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_arithmetic.h"
#include "transforms/ntt64/ntt64_base_cases.h"
#include "transforms/ntt64/ntt64_column_passes.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_primes.h"
#include "transforms/ntt64/ntt64_row_base_blocks.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"
#include "transforms/ntt64/ntt64_twiddle_rows.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/tables/vst_modular.h"
#include "transforms/vst/tables/vst_prime_tables.h"
#include "vst_mode_setup.h"

namespace {

using kvp::bench::seconds_per_run;
using u128 = unsigned __int128;

template <typename T>
struct Array {
    T* p;
    explicit Array(uint64_t n) : p(static_cast<T*>(kvp::aligned_malloc(n * sizeof(T), 64))) {}
    ~Array() { kvp::aligned_free(p); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
};

volatile uint64_t sink;

using kvp::bench::Buffer;
using kvp::bench::CycleCounter;
using kvp::bench::Measure;
using kvp::bench::measure;

// Vector multiplies per four points (see the top).
uint64_t reduce_multiplies(uint64_t p) { return 7 * (p / 2 - 1) * p; }
uint64_t scale_multiplies(uint64_t p) { return 7 * p; }
uint64_t recombine_multiplies(uint64_t p) { return 4 * p * p + 8 * p - 1 + 6; }
constexpr double multiplier_ports = 2;

// One mode's descriptor, a layout of rows of K points, its stage plan and
// both generic stages over an operand of `operand_words` 32-bit words.
struct StageRig {
    int32_t p;
    const kvp::Ntt64TableSpec& spec;
    kvp::Ntt64Tables tables{};
    Buffer table_block;
    kvp::Ntt64Layout layout{};
    kvp::StagePlan plan{};
    kvp::InputStageStorage input_storage;
    kvp::OutputStageStorage output_storage;
    kvp::InputStage* input = nullptr;
    kvp::OutputStage* output = nullptr;

    StageRig(int32_t primes, uint32_t kernel_levels, const uint32_t* operand, uint64_t operand_words)
        : p(primes),
          spec(*kvp::ntt64_find_spec(primes, 1)),
          table_block(kvp::Ntt64TableSpec::bytes(spec, kvp::Ntt64TableLevels{0, 1})) {
        kvp::ntt64_tables_setup(tables, spec, kvp::Ntt64TableLevels{0, 1});
        kvp::Ntt64Tables::build(tables, table_block.p);
        const kvp::Ntt64LayoutTables shape{uint32_t(p), 1, kernel_levels, 5, kvp::ceil_log2(uint64_t(p)), false};
        layout.shape(shape, int32_t(kernel_levels), 2, 5);
        plan = kvp::ntt64_stage_plan(layout, kvp::ntt64_stage_kernels(p));
        input = kvp::make_input_stage(kvp::ntt64_module, input_storage, &tables, &plan, operand, operand_words);
        output = kvp::make_output_stage(kvp::ntt64_module, output_storage, &tables, &plan, kernel_levels, 0, nullptr,
                                        0, kvp::OutputWindow{}, 1)
                     .stage;
        staged.emplace(std::max(plan.staged_bytes, row_bytes()) + 64);
        work.emplace(plan.point_bytes + 64);
    }
    StageRig(const StageRig&) = delete;
    StageRig& operator=(const StageRig&) = delete;
    uint64_t K() const { return layout.kernel_length; }
    uint64_t row_words() const { return uint64_t(p - 1) * K(); }  // 32-bit words
    uint64_t row_bytes() const { return 4 * row_words(); }
    const kvp::StageKernels& kernels() const { return *plan.kernels; }

    // One row's lane arrays and its work row, sized by the plan.
    std::optional<Buffer> staged, work;
};

struct Figure {
    double gbs, cycles;  // GB/s of the row's words, cycles per point
};

Figure figure_of(const Measure& m, uint64_t bytes, uint64_t points) {
    return Figure{double(bytes) / m.ns, m.cycles / double(points)};
}

// "x model" of a kernel with `multiplies` per four points, "-" without any.
void print_model(uint64_t multiplies, double cycles) {
    if (multiplies == 0) {
        std::printf(" %7s %6s %7s", "0", "-", "-");
        return;
    }
    const double model = double(multiplies) / multiplier_ports / 4;
    std::printf(" %7llu %6.2f %7.2f", static_cast<unsigned long long>(multiplies), model, cycles / model);
}

void stage_kernels(uint64_t K, uint64_t operand_bytes) {
    const uint32_t kernel_levels = uint32_t(std::countr_zero(K));
    const CycleCounter counter;
    const double ghz = counter.available() ? 0 : kvp::bench::core_ghz();
    std::printf("\nStage kernels, rows of K = %llu points, one thread; cycles %s\n", (unsigned long long)K,
                counter.available() ? "from the performance counter" : "from the time at the measured core clock");
    std::printf("GB/s of the row's operand (input) or product (output) words; c/pt: cycles per point; mul/vec,"
                " model (cycles per point), x model: see the top\n");

    Buffer operand(operand_bytes + 64), product(operand_bytes + 64);
    std::mt19937 rng(7);
    for (uint64_t i = 0; i < operand_bytes / 4; ++i) operand.as<uint32_t>()[i] = rng();

    std::printf("\ninput      split          reduce                                 split+reduce        | VST unpack+residues\n");
    std::printf("  p |  GB/s   c/pt |  GB/s   c/pt mul/vec  model x model | cached streamed GB/s |  GB/s   c/pt\n");
    for (int32_t p = 3; p <= 11; ++p) {
        StageRig rig(p, kernel_levels, operand.as<uint32_t>(), operand_bytes / 4);
        const kvp::StageKernels& k = rig.kernels();
        const uint64_t row_bytes = rig.row_bytes(), rows = operand_bytes / row_bytes;
        const Buffer &staged = *rig.staged, &work = *rig.work;
        const uint32_t* first = operand.as<uint32_t>();
        const Figure split = figure_of(measure(counter, ghz, [&] { k.stage_block(*rig.input, staged.as<uint32_t>(), first); }),
                                       row_bytes, K);
        const Figure reduce = figure_of(
            measure(counter, ghz, [&] { k.convert_block(*rig.input, work.p, staged.as<uint32_t>(), nullptr); }),
            row_bytes, K);
        const Figure both = figure_of(measure(counter, ghz,
                                              [&] {
                                                  k.stage_block(*rig.input, staged.as<uint32_t>(), first);
                                                  k.convert_block(*rig.input, work.p, staged.as<uint32_t>(), nullptr);
                                              }),
                                      row_bytes, K);
        const double streamed = kvp::bench::gbs(rows * row_bytes, kvp::bench::seconds_per_run([&] {
            const uint32_t* in = operand.as<uint32_t>();
            for (uint64_t r = 0; r < rows; ++r, in += rig.row_words()) {
                k.stage_block(*rig.input, staged.as<uint32_t>(), in);
                k.convert_block(*rig.input, work.p, staged.as<uint32_t>(), nullptr);
            }
        }));
        std::printf(" %2d | %6.2f %6.2f | %6.2f %6.2f", p, split.gbs, split.cycles, reduce.gbs, reduce.cycles);
        print_model(reduce_multiplies(uint64_t(p)), reduce.cycles);
        std::printf(" | %6.2f %6.2f      |", both.gbs, streamed);
        if (p >= 4) {
            const kvp::bench::VstModeSetup v(p, K, 1 << 20);
            Buffer fields(uint64_t(kvp::vst_input_fields(p)) * K * 8), row(v.row_doubles() * 8);
            const auto unpack = kvp::vst_unpack_kernels[p - 4];
            const auto residues = kvp::vst_residue_kernels[p - 4];
            const Figure vst = figure_of(measure(counter, ghz,
                                                 [&] {
                                                     unpack(K, fields.as<uint64_t>(), first);
                                                     residues(v.tables, v.layout, row.as<double>(),
                                                              fields.as<uint64_t>());
                                                 }),
                                         v.block_words * 4, K);
            std::printf(" %6.2f %6.2f\n", vst.gbs, vst.cycles);
        } else {
            std::printf("    no VST mode\n");
        }
    }

    std::printf("\noutput     scale                            recombine                        sum_rows      "
                "store (streaming)     | VST reconstruct\n");
    std::printf("  p |  GB/s   c/pt mul/vec  model x model |  GB/s   c/pt mul/vec  model x model |  GB/s   c/pt |"
                "  GB/s   c/pt streamed |  GB/s   c/pt\n");
    uint64_t check = 0;
    for (int32_t p = 3; p <= 11; ++p) {
        StageRig rig(p, kernel_levels, operand.as<uint32_t>(), operand_bytes / 4);
        const kvp::StageKernels& k = rig.kernels();
        const uint64_t row_bytes = rig.row_bytes(), rows = operand_bytes / row_bytes;
        const Buffer &staged = *rig.staged, &work = *rig.work;
        Buffer planes(rig.plan.row_bytes + 64), words(row_bytes + 64), entry(256);
        // A work row of residues below each prime, as the inverse leaves it
        // once scaled.
        k.stage_block(*rig.input, staged.as<uint32_t>(), operand.as<uint32_t>());
        k.convert_block(*rig.input, work.p, staged.as<uint32_t>(), nullptr);
        const Figure scale = figure_of(measure(counter, ghz,
                                               [&] {
                                                   for (int32_t j = 0; j < p; ++j)
                                                       k.scale_prime(*rig.output, work.p, uint32_t(j), kernel_levels);
                                               }),
                                       row_bytes, K);
        const Figure recombine =
            figure_of(measure(counter, ghz, [&] { check |= k.recombine_block(*rig.output, planes.p, work.p); }),
                      row_bytes, K);
        const Figure sums = figure_of(
            measure(counter, ghz, [&] { k.sum_rows(*rig.output, words.as<uint32_t>(), planes.p, entry.p); }), row_bytes,
            K);
        const Figure store = figure_of(
            measure(counter, ghz, [&] { k.store_block(*rig.output, product.as<uint32_t>(), words.as<uint32_t>()); }),
            row_bytes, K);
        _mm_sfence();
        const double streamed = kvp::bench::gbs(rows * row_bytes, kvp::bench::seconds_per_run([&] {
            uint32_t* out = product.as<uint32_t>();
            for (uint64_t r = 0; r < rows; ++r, out += rig.row_words())
                k.store_block(*rig.output, out, words.as<uint32_t>());
            _mm_sfence();
        }));
        std::printf(" %2d | %6.2f %6.2f", p, scale.gbs, scale.cycles);
        print_model(scale_multiplies(uint64_t(p)), scale.cycles);
        std::printf(" | %6.2f %6.2f", recombine.gbs, recombine.cycles);
        print_model(recombine_multiplies(uint64_t(p)), recombine.cycles);
        std::printf(" | %6.2f %6.2f | %6.2f %6.2f %8.2f |", sums.gbs, sums.cycles, store.gbs, store.cycles, streamed);
        if (p >= 4) {
            const kvp::bench::VstModeSetup v(p, K, 1 << 20);
            Buffer row(v.row_doubles() * 8), points(uint64_t(p) * K * 8);
            double* r = row.as<double>();
            for (int i = 0; i < p; ++i) {
                const int64_t half = int64_t(v.tables.spec->prime_values[i]) / 2;
                for (uint64_t t = 0; t < K; ++t)
                    r[i * 4 * v.layout.block_stride + t] = double(int64_t(rng() % uint64_t(2 * half + 1)) - half);
            }
            const Figure vst = figure_of(measure(counter, ghz,
                                                 [&] {
                                                     check |= kvp::vst_reconstruct(v.tables, v.layout, r,
                                                                                   points.as<int64_t>());
                                                 }),
                                         v.block_words * 4, K);
            std::printf(" %6.2f %6.2f\n", vst.gbs, vst.cycles);
        } else {
            std::printf("    no VST mode\n");
        }
    }
    sink = check;
}

// One prime's record with scalar twiddles up to `levels`, and its area.
struct ColumnRig {
    Buffer record{sizeof(kvp::Ntt64PrimeRecord)};
    std::vector<kvp::Ntt64ShoupLanes> area;
    explicit ColumnRig(uint32_t levels) {
        const kvp::Ntt64TableLevels l{2, levels};
        area.resize(kvp::ntt64_table_bytes(1, l) / sizeof(kvp::Ntt64ShoupLanes) + 1);
        kvp::ntt64_build_prime_record(prime(), *kvp::ntt64_find_spec(3, 1), 0);
        kvp::ntt64_roots_init(prime(), area.data(), l);
    }
    kvp::Ntt64PrimeRecord* prime() const { return record.as<kvp::Ntt64PrimeRecord>(); }
};

// The kernel of 4n points, rows of `primes` blocks in the dense array.
kvp::Ntt64Layout column_layout(uint64_t n, uint32_t primes) {
    kvp::Ntt64Layout l;
    l.pick_kernel(1, uint32_t(std::countr_zero(4 * n)));
    l.prime_count = primes;
    l.stored_block = l.kernel_vectors;
    l.stored_row = l.kernel_vectors * primes;
    return l;
}

void fill_residues(uint64_t* words, uint64_t count, uint64_t p) {
    std::mt19937_64 rng(3);
    for (uint64_t i = 0; i < count; ++i) words[i] = rng() % p;
}

void column_passes() {
    const CycleCounter counter;
    const double ghz = counter.available() ? 0 : kvp::bench::core_ghz();
    const ColumnRig rig(20);
    const kvp::Ntt64PrimeRecord& prime = *rig.prime();
    const uint64_t p = prime.prime;

    std::printf("\nColumn passes in place, rows of 32 vectors, one prime, offset 1 (every sweep multiplies)\n");
    std::printf("  a |    KB |  GB/s/level  c/vec/level  model  x model\n");
    const kvp::Ntt64Layout l = column_layout(32, 3);
    for (uint32_t a = 4; a <= 8; ++a) {
        const uint64_t rows = uint64_t(1) << a, vectors = rows * l.kernel_vectors;
        Buffer data(rows * l.block_stride * 32 + 64);
        fill_residues(data.as<uint64_t>(), rows * l.block_stride * 4, p);
        const Measure m = measure(counter, ghz, 200, [&] {
            kvp::ntt64_column_pass_fwd(prime, l, a, 1, data.as<uint64_t>(), a + 1, 1);
        });
        const double per_level = m.cycles / double(vectors) / a, model = 7.0 / 2 / multiplier_ports;
        std::printf("%3u | %5llu | %11.2f %12.3f %6.2f %8.2f\n", a, (unsigned long long)(vectors * 32 >> 10),
                    double(vectors * 32) * a / m.ns, per_level, model, per_level / model);
    }

    // Out of cache: 2^14 rows of 16 vectors, 8 MB a side.
    const uint32_t a = 14;
    const kvp::Ntt64Layout t = column_layout(16, 3);
    const uint64_t rows = uint64_t(1) << a, bytes = rows * t.kernel_vectors * 32;
    Buffer dense(rows * t.stored_row * 32 + 64), padded(rows * t.block_stride * 32 + 64), copy(bytes + 64);
    fill_residues(dense.as<uint64_t>(), rows * t.stored_row * 4, p);
    const double copy_ns = measure(counter, ghz, 3, [&] { std::memcpy(copy.p, dense.p, bytes); }).ns;
    const auto transfer = [&](bool inverse, uint32_t levels) {
        return measure(counter, ghz, 3, [&] {
            uint64_t* P = padded.as<uint64_t>();
            uint64_t* U = dense.as<uint64_t>();
            if (levels == a)
                inverse ? kvp::ntt64_transfer_pass_inv(t, prime, a, P, 1, U, 1, a, 0)
                        : kvp::ntt64_transfer_pass_fwd(t, prime, a, P, 1, U, 1, a, 0);
            else
                inverse ? kvp::ntt64_transfer_pass_inv_interleaved(t, prime, levels, rows >> levels, P,
                                                                    rows >> levels, 1, U, rows >> levels, 1, a, 0, 0)
                        : kvp::ntt64_transfer_pass_fwd_interleaved(t, prime, levels, rows >> levels, P,
                                                                    rows >> levels, 1, U, rows >> levels, 1, a, 0, 0);
            _mm_sfence();
        });
    };
    std::printf("\nTransfer passes, 2^%u rows of 16 vectors (%llu MB of a prime's rows), one thread\n", a,
                (unsigned long long)(bytes >> 20));
    std::printf("%-28s %9s %9s %11s\n", "", "GB/s", "x memcpy", "GB/s/level");
    std::printf("%-28s %9.2f %9s %11s\n", "memcpy of the same bytes", double(bytes) / copy_ns, "1.00", "-");
    fill_residues(padded.as<uint64_t>(), rows * t.block_stride * 4, p);
    for (const bool inverse : {false, true})
        for (const uint32_t levels : {3u, a}) {
            const double ns = transfer(inverse, levels).ns;
            char name[64];
            std::snprintf(name, sizeof name, "%s, %u level%s", inverse ? "inverse" : "forward", levels,
                          levels == a ? "s (whole pass)" : "s on the move");
            std::printf("%-28s %9.2f %9.2f %11.2f\n", name, double(bytes) / ns, copy_ns / ns,
                        double(bytes) * levels / ns);
        }
}

// One mode's tables with scalar tables to level 8, a kernel of 2^k points,
// its real stages (the output stage over 64 blocks) and the case buffers.
struct BaseRig {
    static constexpr uint32_t scalar_levels = 8, blocks_log2 = 6;
    int32_t p;
    uint32_t k;
    kvp::Ntt64Tables tables{};
    std::optional<Buffer> table_block;
    kvp::Ntt64Layout layout{};
    kvp::StagePlan plan{};
    std::vector<uint32_t> words;
    kvp::InputStageStorage input_storage;
    kvp::OutputStageStorage output_storage;
    kvp::InputStage* input = nullptr;
    kvp::OutputStage* output = nullptr;
    std::optional<Buffer> entries, out, data, scratch, operand;
    std::vector<kvp::Ntt64TwiddleRow> rows;
    kvp::Ntt64TwiddleRowTable row_table;

    BaseRig(int32_t primes, uint32_t kernel_levels) : p(primes), k(kernel_levels) {
        const kvp::Ntt64TableSpec& spec = *kvp::ntt64_find_spec(p, 1);
        const kvp::Ntt64TableLevels levels{k + 2, scalar_levels};
        table_block.emplace(kvp::Ntt64TableSpec::bytes(spec, levels) + 128);
        kvp::ntt64_tables_setup(tables, spec, levels);
        kvp::Ntt64Tables::build(tables, table_block->p);
        const uint32_t lp = kvp::ceil_log2(uint64_t(p));
        const kvp::Ntt64LayoutTables shape{uint32_t(p), 1, k + 2, scalar_levels, lp, true};
        layout.init(shape, int32_t(k), 2, int32_t(3 + lp));
        plan = kvp::ntt64_stage_plan(layout, kvp::ntt64_stage_kernels(p));
        std::mt19937 rng(11);
        words.resize(plan.block_bits / 32 << blocks_log2);
        for (uint32_t& w : words) w = rng();
        input = kvp::make_input_stage(kvp::ntt64_module, input_storage, &tables, &plan, words.data(), words.size());
        const kvp::CarryEntryFormat format = kvp::carry_entry_format(kvp::ntt64_module, layout.prime_count);
        entries.emplace(format.bytes() << blocks_log2);
        std::memset(entries->p, 0, format.bytes() << blocks_log2);
        const uint64_t out_words = plan.block_bits / 32 << blocks_log2;
        out.emplace(out_words * 4 + 64);
        const kvp::OutputWindow window{out->as<uint32_t>(), 0, out_words};
        output = kvp::make_output_stage(kvp::ntt64_module, output_storage, &tables, &plan, k + blocks_log2,
                                        blocks_log2, entries->p, blocks_log2, window, 0)
                     .stage;
        data.emplace(8 * point_words() * 8 + 64);
        scratch.emplace(std::max(kvp::read_block_scratch_bytes(plan), kvp::write_block_scratch_bytes(plan)) + 64);
        operand.emplace(8 * layout.stored_row * 32 + 64);
        // Twiddle rows of every prime, 8 a prime: random steps and currents.
        std::mt19937_64 r64(5);
        rows.resize(size_t(tables.prime_count) << 3);
        for (uint32_t j = 0; j < tables.prime_count; ++j) {
            const uint64_t q = tables.prime_records[j].prime;
            for (uint32_t u = 0; u < 8; ++u) {
                kvp::Ntt64TwiddleRow& t = rows[(size_t(j) << 3) + u];
                const uint64_t step = r64() % q;
                t.step = kvp::ntt64_shoup_vec_sw(_mm256_set1_epi64x(int64_t(step)),
                                                 _mm256_set1_epi64x(int64_t(uint64_t((u128(step) << 64) / q))));
                for (uint64_t& c : t.current) c = r64() % q;
            }
        }
        row_table.rows = rows.data();
        row_table.row_levels = 3;
        row_table.prime_count = tables.prime_count;
    }
    BaseRig(const BaseRig&) = delete;
    BaseRig& operator=(const BaseRig&) = delete;
    uint64_t point_words() const { return 4 * layout.row_stride; }
    uint64_t vectors_per_point() const { return uint64_t(p) * layout.kernel_vectors; }
};

// Shoup products per vector of a prime, over all P points of a case (see the
// top): twiddled butterflies (index 0 runs the plain one) and weights (set b,
// point 0's weight 1 skipped at column 0).
uint64_t column_case_products(uint32_t L, bool weighted, bool column) {
    const uint64_t butterflies = column ? (L == 2 ? 4 : 12) : (L == 2 ? 1 : 5);
    const uint64_t weights = weighted ? (column ? (1u << L) : (1u << L) - 1) : 0;
    return butterflies + weights;
}
// Row blocks: the twiddled butterflies, 3 per point for the running twiddle
// (its product counted 2, its advance 1) and set b's P - 1 weights.
uint64_t row_block_products(uint32_t L, bool weighted) {
    return (L == 2 ? 1 : 5) + 3 * (uint64_t(1) << L) + (weighted ? (1u << L) - 1 : 0);
}

void base_cases(const std::vector<int32_t>& modes) {
    const CycleCounter counter;
    const double ghz = counter.available() ? 0 : kvp::bench::core_ghz();
    using Fwd = void (*)(const kvp::Ntt64Tables&, const kvp::Ntt64Layout&, kvp::InputStage&, uint64_t, uint64_t,
                         uint64_t*, uint64_t, uint32_t, void*);
    using Inv = void (*)(const kvp::Ntt64Tables&, const kvp::Ntt64Layout&, uint64_t*, kvp::OutputStage&, uint64_t,
                         uint64_t, uint64_t*, uint64_t, uint32_t, void*);
    using FwdCol = void (*)(const kvp::Ntt64Tables&, const kvp::Ntt64Layout&, kvp::InputStage&, uint64_t, uint64_t,
                            uint64_t*, uint64_t, uint32_t, uint64_t, void*);
    using InvCol = void (*)(const kvp::Ntt64Tables&, const kvp::Ntt64Layout&, uint64_t*, kvp::OutputStage&, uint64_t,
                            uint64_t, uint64_t*, uint64_t, uint32_t, uint64_t, void*);
    const Fwd fwd[2][2] = {{kvp::ntt64_base_fwd4_a, kvp::ntt64_base_fwd8_a},
                           {kvp::ntt64_base_fwd4_b, kvp::ntt64_base_fwd8_b}};
    const Inv inv[2][2] = {{kvp::ntt64_base_inv4_a, kvp::ntt64_base_inv8_a},
                           {kvp::ntt64_base_inv4_b, kvp::ntt64_base_inv8_b}};
    const FwdCol fwd_col[2][2] = {{kvp::ntt64_base_fwd4_a_col, kvp::ntt64_base_fwd8_a_col},
                                  {kvp::ntt64_base_fwd4_b_col, kvp::ntt64_base_fwd8_b_col}};
    const InvCol inv_col[2][2] = {{kvp::ntt64_base_inv4_a_col, kvp::ntt64_base_inv8_a_col},
                                  {kvp::ntt64_base_inv4_b_col, kvp::ntt64_base_inv8_b_col}};
    using RowFwd = decltype(&kvp::ntt64_rowbase_fwd4_a);
    using RowInv = decltype(&kvp::ntt64_rowbase_inv4_a);
    const RowFwd row_fwd[2][2] = {{kvp::ntt64_rowbase_fwd4_a, kvp::ntt64_rowbase_fwd8_a},
                                  {kvp::ntt64_rowbase_fwd4_b, kvp::ntt64_rowbase_fwd8_b}};
    const RowInv row_inv[2][2] = {{kvp::ntt64_rowbase_inv4_a, kvp::ntt64_rowbase_inv8_a},
                                  {kvp::ntt64_rowbase_inv4_b, kvp::ntt64_rowbase_inv8_b}};

    std::printf("\nBase cases on the real stages, one thread, kernel of 32 points (8 vectors a prime); column"
                " forms at n = L + 3, column 1\n");
    std::printf("c/pt: cycles per work point (all primes); c/vec: per vector of a prime; products: Shoup products"
                " per vector over the case's points; model: products * 7 / 2 ports / points, c/vec\n");
    std::printf("stage c/pt: the stage calls alone (input: read_block, output: write_block of each point); less"
                " stage: c/vec without them, over the model\n");
    std::printf("  p case          dir | c/pt     c/vec | products  model  x model | stage c/pt less stage x model\n");
    uint64_t flags = 0;
    for (const int32_t p : modes) {
        BaseRig rig(p, 5);
        const kvp::Ntt64Tables& t = rig.tables;
        const kvp::Ntt64Layout& l = rig.layout;
        uint64_t* data = rig.data->as<uint64_t>();
        void* scratch = rig.scratch->p;
        // The stages' share: each point fetched, or handed over, alone.
        const double read_pt = measure(counter, ghz, 500, [&] {
                                   rig.input->read_block(data, 0, scratch, kvp::no_next_block);
                               }).cycles;
        const double write_pt = measure(counter, ghz, 500, [&] {
                                    flags |= rig.output->write_block(data + 4 * l.row_stride, 1, scratch);
                                    rig.input->read_block(data + 4 * l.row_stride, 1, scratch, kvp::no_next_block);
                                }).cycles - read_pt;
        const auto row = [&](const char* name, bool inverse, uint32_t L, uint64_t products, const Measure& m) {
            const double points = double(1u << L), c_pt = m.cycles / points;
            const double vectors = double(rig.vectors_per_point());
            const double c_vec = c_pt / vectors, stage = inverse ? write_pt : read_pt;
            const double model = double(products) * 7 / multiplier_ports / points;
            std::printf(" %2d %-14s %s | %7.1f %7.2f | %8llu %6.2f %8.2f | %10.1f %17.2f\n", p, name,
                        inverse ? "inv" : "fwd", c_pt, c_vec, (unsigned long long)products, model, c_vec / model,
                        stage, (c_pt - stage) / vectors / model);
        };
        for (const bool weighted : {false, true})
            for (const uint32_t L : {2u, 3u})
                for (const bool column : {false, true}) {
                    char name[32];
                    std::snprintf(name, sizeof name, "%u_%c%s", 1u << L, weighted ? 'b' : 'a', column ? "_col" : "");
                    const uint32_t n = column ? L + 3 : L;
                    const uint64_t products = column_case_products(L, weighted, column);
                    // The forward call leaves reduced points for the inverse.
                    const Measure f = measure(counter, ghz, 500, [&] {
                        if (column) fwd_col[weighted][L - 2](t, l, *rig.input, 0, 1, data, 1, n, 1, scratch);
                        else fwd[weighted][L - 2](t, l, *rig.input, 0, 1, data, 1, n, scratch);
                    });
                    row(name, false, L, products, f);
                    const Measure i = measure(counter, ghz, 500, [&] {
                        if (column) inv_col[weighted][L - 2](t, l, &flags, *rig.output, 0, 1, data, 1, n, 1, scratch);
                        else inv[weighted][L - 2](t, l, &flags, *rig.output, 0, 1, data, 1, n, scratch);
                        if (column) fwd_col[weighted][L - 2](t, l, *rig.input, 0, 1, data, 1, n, 1, scratch);
                        else fwd[weighted][L - 2](t, l, *rig.input, 0, 1, data, 1, n, scratch);
                    });
                    row(name, true, L, products, Measure{i.ns - f.ns, i.cycles - f.cycles});
                }
        for (const bool weighted : {false, true})
            for (const uint32_t L : {2u, 3u}) {
                char name[32];
                std::snprintf(name, sizeof name, "row %u_%c", 1u << L, weighted ? 'b' : 'a');
                const uint64_t products = row_block_products(L, weighted);
                uint64_t* operand = rig.operand->as<uint64_t>();
                const Measure f = measure(counter, ghz, 500, [&] {
                    row_fwd[weighted][L - 2](t, l, *rig.input, 0, data, scratch, operand, 1, rig.row_table);
                    _mm_sfence();
                });
                row(name, false, L, products, f);
                // The operand rows the forward block streamed are reduced.
                const Measure i = measure(counter, ghz, 500, [&] {
                    row_inv[weighted][L - 2](t, l, &flags, *rig.output, 0, data, scratch, operand, 1, rig.row_table);
                });
                row(name, true, L, products, i);
            }
    }
    std::printf("(inverse column cases: a forward and inverse pair less the forward alone, so each inverse runs on"
                " reduced points; write_block likewise timed with a read_block refilling its point)\n");
    sink = flags;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t vectors = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    if (vectors == 0 || vectors > (uint64_t(1) << 24)) {
        std::fprintf(stderr, "vectors per array: 1 to 16777216\n");
        return 1;
    }
    const uint64_t words = 4 * vectors;

    // The static tables' prime nearest 2^63, h = 7fb9.
    const uint64_t p = (uint64_t(0x7fb9) << 48) + 1;
    const u128 recip = ~u128(0) / p;
    const kvp::Ntt64Modulus m = kvp::Ntt64Modulus::broadcast(p, uint64_t(recip), uint64_t(recip >> 64));

    Array<uint64_t> x(words), w(words), wq(words), out(words);
    std::mt19937_64 rng(1);
    for (uint64_t i = 0; i < words; ++i) {
        x.p[i] = rng() % p;
        w.p[i] = rng() % p;
        wq.p[i] = uint64_t((u128(w.p[i]) << 64) / p);
    }

    const double vp = kvp::vst_table_specs[0].prime_values[0];
    Array<double> dx(words), dw(words), dout(words);
    for (uint64_t i = 0; i < words; ++i) {
        dx.p[i] = std::floor(double(rng() % uint64_t(vp)) - vp / 2);
        dw.p[i] = std::floor(double(rng() % uint64_t(vp)) - vp / 2);
    }

    // The best of five runs: other work on the machine only ever slows one down.
    auto per_vector = [&](auto&& body) {
        double best = 1e300;
        for (int round = 0; round < 5; ++round) best = std::min(best, seconds_per_run(body));
        return best / double(vectors) * 1e9;
    };

    const double mul_pre = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::lanes_store(out.p + i, kvp::ntt64_mul_pre(kvp::lanes_load(x.p + i), kvp::lanes_load(w.p + i),
                                                           kvp::lanes_load(wq.p + i), m.p, m.neg_p_hi));
    });
    sink = out.p[words - 1];
    const double mul_lazy = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::lanes_store(out.p + i,
                             kvp::ntt64_mul_lazy(kvp::lanes_load(x.p + i), kvp::lanes_load(w.p + i), m));
    });
    sink = out.p[words - 1];
    const double quotient = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            kvp::lanes_store(out.p + i, kvp::ntt64_quotient(kvp::lanes_load(w.p + i), m));
    });
    sink = out.p[words - 1];

    const __m256d vpv = _mm256_set1_pd(vp), vqv = _mm256_set1_pd(-1.0 / vp);
    const double vst = per_vector([&] {
        for (uint64_t i = 0; i < words; i += 4)
            _mm256_store_pd(dout.p + i,
                            kvp::vst_mul_mod(_mm256_load_pd(dx.p + i), _mm256_load_pd(dw.p + i), vpv, vqv));
    });
    sink = uint64_t(dout.p[words - 1]);

    const double scalar = per_vector([&] {
        for (uint64_t i = 0; i < words; ++i) out.p[i] = uint64_t(u128(x.p[i]) * w.p[i] % p);
    });
    sink = out.p[words - 1];

    // The products agree with the scalar loop (a benchmark of wrong residues is no figure).
    std::vector<uint64_t> want(out.p, out.p + words);
    for (uint64_t i = 0; i < words; i += 4)
        kvp::lanes_store(out.p + i, kvp::ntt64_mul_pre(kvp::lanes_load(x.p + i), kvp::lanes_load(w.p + i),
                                                       kvp::lanes_load(wq.p + i), m.p, m.neg_p_hi));
    for (uint64_t i = 0; i < words; ++i)
        if (out.p[i] != want[i]) {
            std::fprintf(stderr, "ntt64_mul_pre disagrees with the scalar loop at %llu\n", (unsigned long long)i);
            return 1;
        }

    const double bits_n64 = std::log2(double(p)), bits_vst = std::log2(vp);
    auto per_bit = [&](double ns_vector, double bits) { return ns_vector / 4 / bits; };
    const double vst_bit = per_bit(vst, bits_vst);
    std::printf("N64 lane arithmetic, %llu vectors an array, p = 7fb9 * 2^48 + 1 (%.2f bits); VST p %.2f bits\n",
                (unsigned long long)vectors, bits_n64, bits_vst);
    std::printf("%-22s %10s %12s %14s %16s\n", "operation", "ns/vector", "ns/residue", "x scalar loop",
                "per bit / VST's");
    const struct {
        const char* name;
        double ns, bits;
    } rows[] = {{"ntt64_mul_pre", mul_pre, bits_n64},
                {"ntt64_mul_lazy", mul_lazy, bits_n64},
                {"ntt64_quotient", quotient, bits_n64},
                {"vst_mul_mod", vst, bits_vst},
                {"__int128 % (4 lanes)", scalar, bits_n64}};
    for (const auto& r : rows)
        std::printf("%-22s %10.3f %12.3f %14.2f %16.2f\n", r.name, r.ns, r.ns / 4, scalar / r.ns,
                    per_bit(r.ns, r.bits) / vst_bit);

    const uint64_t K = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 128;
    const uint64_t megabytes = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 16;
    if (K < 32 || K > 128 || (K & (K - 1)) != 0 || megabytes == 0 || megabytes > 4096) {
        std::fprintf(stderr, "K: 32, 64 or 128; MB of words: 1 to 4096\n");
        return 1;
    }
    stage_kernels(K, megabytes << 20);
    column_passes();
    base_cases({3, 7});
    return 0;
}
