// Throughput of the Vector Transform's data kernels, single thread, per mode,
// in GB/s of packed words in (or out) beside a plain copy of the same bytes,
// and each kernel's share of the copy's speed. Words stream from a large
// operand; the working row is either the whole operand's (streamed) or one
// block's, reused (cached), as the output stage finds it after the inverse
// transform.
//
// With C17 first: Code 17's stages for 4 to 9 primes on the same words, each
// direction beside the Vector Transform's kernels for those words and the
// ratio C17 / VST. Input: split and residues (prefetching form), by the
// kernels and through the stage; output: scale, CRT limbs, carry and join,
// streamed, through the stage.
//
//   bench_vst_kernels [VST|C17] [MB of words] [block length]    default VST, 16 MB, 128 points
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "c17_stage_setup.h"
#include "platform/aligned_malloc.h"
#include "transforms/c17/c17_module.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/vst/kernels/vst_carry_kernels.h"
#include "transforms/vst/kernels/vst_input_kernels.h"
#include "transforms/vst/kernels/vst_layout.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/kernels/vst_pack_kernels.h"
#include "transforms/vst/tables/vst_tables.h"
#include "vst_mode_setup.h"

namespace {

using kvp::bench::seconds_per_run;

using kvp::bench::Buffer;
using kvp::bench::gbs;
using ModeSetup = kvp::bench::VstModeSetup;

// Times five variants over the same random words: unpack alone, then unpack with residues for each
// pairing of plain or prefetching kernel with streamed or cached row. Residue cost is read by
// comparing these rates with the unpack rate, since the residue kernels are never timed without
// the unpack before them.
void bench_input(int n, uint64_t length, uint64_t bytes, double copy_gbs) {
    ModeSetup s(n, length, bytes);
    // The 64 spare bytes lie past the last whole block. On the last block the prefetching kernel
    // is handed in + block_words, which is the start of this tail.
    Buffer words(s.word_bytes + 64), fields(kvp::vst_input_fields(n) * length * 8);
    // Room for one row per block, so a streamed run can give each block its own; a cached run uses
    // only the first.
    Buffer row(s.row_doubles() * 8 * s.blocks);
    std::mt19937 rng(n);
    for (uint64_t t = 0; t < s.word_bytes / 4; ++t) words.as<uint32_t>()[t] = rng();
    // The kernel tables start at mode 4, so mode n sits at index n - 4 and n must not be below 4.
    const auto unpack = kvp::vst_unpack_kernels[n - 4];
    const auto residues = kvp::vst_residue_kernels[n - 4];
    const auto prefetching = kvp::vst_residue_prefetch_kernels[n - 4];
    uint64_t* f = fields.as<uint64_t>();

    // The flags are tested once per block, outside the kernels, so the choice of variant adds next
    // to nothing to the time.
    auto run = [&](bool with_residues, bool prefetch, bool streamed) {
        return seconds_per_run([&] {
            const uint32_t* in = words.as<uint32_t>();
            for (uint64_t b = 0; b < s.blocks; ++b, in += s.block_words) {
                // The unpacked fields always go to the same one-block buffer, in streamed runs
                // too; only the residue row changes place.
                unpack(length, f, in);
                if (!with_residues) continue;
                // For length 128 the block stride is 128 / 4 + 1 = 33, so a mode 4 row holds 4 *
                // 33 * 4 = 528 doubles and streamed block b starts at double 528 * b.
                double* out = row.as<double>() + (streamed ? b * s.row_doubles() : 0);
                if (prefetch)
                    prefetching(s.tables, s.layout, out, f, in + s.block_words);
                else
                    residues(s.tables, s.layout, out, f);
            }
        });
    };
    // Arguments are residues, prefetch, streamed. Without residues the loop leaves before the
    // other two are looked at.
    const double u = gbs(s.word_bytes, run(false, false, false));
    const double ur = gbs(s.word_bytes, run(true, false, true));
    const double urp = gbs(s.word_bytes, run(true, true, true));
    const double urc = gbs(s.word_bytes, run(true, false, false));
    const double urpc = gbs(s.word_bytes, run(true, true, false));
    // Each share of the copy takes the faster of the plain and prefetching forms, so it shows the
    // best the mode reaches for that kind of row.
    std::printf("mode %2d  unpack %6.2f  +residues streamed %6.2f  prefetch %6.2f  cached %6.2f  prefetch %6.2f"
                "  GB/s  (of copy: streamed %.2f, cached %.2f)\n",
                n, u, ur, urp, urc, urpc, std::max(ur, urp) / copy_gbs, std::max(urc, urpc) / copy_gbs);
}

// Carry and pack of every block of the operand into the output words; the
// point buffer is one block's, reused, as the output stage's is.
void bench_output(int n, uint64_t length, uint64_t bytes, double copy_gbs) {
    const uint64_t block_words = kvp::vst_pack_words(n, length);
    // Division drops a partial block at the end. The rates below use word_bytes, the words of
    // whole blocks, rather than the size asked for.
    const uint64_t blocks = bytes / (block_words * 4);
    const uint64_t word_bytes = blocks * block_words * 4;
    Buffer words(word_bytes + 64), points(uint64_t(n) * length * 8);
    std::mt19937_64 rng(n);
    int64_t* p = points.as<int64_t>();
    // The shift leaves 50 random bits, 0 to 2^50 - 1, and taking off 2^49 centres them: the points
    // run from -2^49 to 2^49 - 1, so the carry meets both signs.
    for (uint64_t i = 0; i < uint64_t(n) * length; ++i) p[i] = int64_t(rng() >> 14) - (int64_t(1) << 49);
    // Handed to the carry kernel for every block and not cleared here between blocks or between
    // timed runs.
    int64_t entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);

    auto run = [&](bool do_carry, bool do_pack, bool streaming) {
        return seconds_per_run([&] {
            uint32_t* out = words.as<uint32_t>();
            for (uint64_t b = 0; b < blocks; ++b, out += block_words) {
                if (do_carry) carry(length, p, entry);
                // The pack kernel is looked up for each block because the lookup takes the output
                // address as well as the streaming flag.
                if (do_pack) kvp::vst_pack_kernel(n, length, streaming, out)(length, p, out);
            }
            // Streaming stores are weakly ordered and may still sit in write-combining buffers
            // when the loop ends. Fencing inside the timed region charges that to the run; it is
            // issued for the other variants too, so all pay the same.
            _mm_sfence();
        });
    };
    const double c = gbs(word_bytes, run(true, false, false));
    const double pk = gbs(word_bytes, run(false, true, false));
    const double ps = gbs(word_bytes, run(false, true, true));
    const double cp = gbs(word_bytes, run(true, true, false));
    const double cps = gbs(word_bytes, run(true, true, true));
    std::printf("mode %2d  carry %6.2f  pack %6.2f  streaming %6.2f  carry+pack %6.2f  streaming %6.2f"
                "  GB/s  (of copy: carry %.2f, pack %.2f, carry+pack %.2f)\n",
                n, c, pk, ps, cp, cps, c / copy_gbs, std::max(pk, ps) / copy_gbs, std::max(cp, cps) / copy_gbs);
}

// Reconstruction of every block of the operand's size from random residues,
// alone and followed by carry and pack, counted in the words the block packs
// to.
void bench_reconstruct(int n, uint64_t length, uint64_t bytes, double copy_gbs) {
    ModeSetup s(n, length, bytes);
    // The residue rows exist for every block, but the points are one block's, overwritten by each
    // reconstruction as in the output stage.
    Buffer row(s.row_doubles() * 8 * s.blocks), points(uint64_t(n) * length * 8);
    std::mt19937_64 rng(n);
    for (uint64_t b = 0; b < s.blocks; ++b) {
        double* r = row.as<double>() + b * s.row_doubles();
        for (int i = 0; i < n; ++i) {
            // For an odd prime p, 2 * half + 1 equals p, so the residues are balanced. With p = 7,
            // half is 3, the remainder runs 0 to 6 and the value stored -3 to 3.
            const int64_t half = int64_t(s.tables.spec->prime_values[i]) / 2;
            // Prime i's part starts at double i * 4 * block_stride. At length 128 that is every
            // 132 doubles, of which 128 are filled here; the last 4 keep the zeros from Buffer.
            for (uint64_t t = 0; t < length; ++t)
                r[i * 4 * s.layout.block_stride + t] = double(int64_t(rng() % uint64_t(2 * half + 1)) - half);
        }
    }
    Buffer words(s.word_bytes + 64);
    int64_t entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);
    // Collects the return values of all reconstructions, over every variant, and is printed at the
    // end, so the results count as used.
    uint64_t check = 0;
    auto run = [&](bool streamed, bool finish) {
        return seconds_per_run([&] {
            uint32_t* out = words.as<uint32_t>();
            for (uint64_t b = 0; b < s.blocks; ++b, out += s.block_words) {
                int64_t* p = points.as<int64_t>();
                check |= kvp::vst_reconstruct(s.tables, s.layout,
                                              row.as<double>() + (streamed ? b * s.row_doubles() : 0), p);
                if (!finish) continue;
                carry(length, p, entry);
                // Ordinary stores are asked for here, so this loop needs no fence.
                kvp::vst_pack_kernel(n, length, false, out)(length, p, out);
            }
        });
    };
    const double streamed = gbs(s.word_bytes, run(true, false));
    const double cached = gbs(s.word_bytes, run(false, false));
    const double whole = gbs(s.word_bytes, run(true, true));
    const double whole_cached = gbs(s.word_bytes, run(false, true));
    // The share for reconstruction alone is taken from the cached run; with carry and pack both
    // the streamed and the cached share are given.
    std::printf("mode %2d  reconstruct streamed %6.2f  cached %6.2f  +carry+pack streamed %6.2f  cached %6.2f  GB/s"
                "  (of copy: reconstruct %.2f, +carry+pack %.2f, cached %.2f; check %llx)\n",
                n, streamed, cached, whole, whole_cached, cached / copy_gbs, whole / copy_gbs, whole_cached / copy_gbs,
                static_cast<unsigned long long>(check));
}

// ---------------------------------------------------------------- Code 17 beside VST

using C17Setup = kvp::bench::C17StageSetup;

// `staged`: the same work through the generic stage, where it differs.
void print_ratio(const char* direction, int n, double c17, double vst, double staged = 0) {
    // The ratio is between rates, not times, so above 1 means C17 is the faster.
    std::printf("n %d  %-6s  C17 %6.2f  VST %6.2f  GB/s  C17/VST %.2fx", n, direction, c17, vst, c17 / vst);
    if (staged > 0) std::printf("   (through the stage %.2f GB/s, %.2fx)", staged, staged / vst);
    std::printf("\n");
}

// Every block of the operand split and turned into residues in one working
// row, by the kernels and through the input stage, beside VST's split and
// prefetching residues of the same words.
void bench_c17_input(int n, uint64_t length, uint64_t bytes) {
    C17Setup c(n, length, bytes);
    // Sized from C17's whole-block byte count, not from the request, so both sides cover nearly
    // the same words. VST may round down again to its own blocks, which is why its rate uses
    // v.word_bytes.
    ModeSetup v(n, length, c.word_bytes);
    Buffer words(c.word_bytes + 64), row(c.stage.point_bytes), scratch(kvp::write_block_scratch_bytes(c.stage));
    std::mt19937 rng(n);
    for (uint64_t t = 0; t < c.word_bytes / 4; ++t) words.as<uint32_t>()[t] = rng();
    kvp::InputStageStorage storage;
    kvp::InputStage* stage = kvp::make_input_stage(kvp::c17_module, storage, &c.tables, &c.stage,
                                                   words.as<uint32_t>(), c.word_bytes / 4);
    // The stage is told which block follows: with three blocks it gets 1, then 2, then
    // no_next_block.
    const double staged = gbs(c.word_bytes, seconds_per_run([&] {
                                  for (uint64_t b = 0; b < c.blocks; ++b)
                                      stage->read_block(row.p, b, scratch.p,
                                                        b + 1 < c.blocks ? b + 1 : kvp::no_next_block);
                              }));
    // Both direct paths unpack with this same VST kernel, so the difference between their rates
    // comes from the residue step.
    const auto unpack = kvp::vst_unpack_kernels[n - 4];
    const double c17 = gbs(c.word_bytes, seconds_per_run([&] {
                               const uint32_t* in = words.as<uint32_t>();
                               for (uint64_t b = 0; b < c.blocks; ++b, in += c.block_words) {
                                   unpack(length, scratch.as<uint64_t>(), in);
                                   kvp::c17_to_residues_prefetch(c.tables, c.plan, row.as<int64_t>(),
                                                                 scratch.as<uint64_t>(), in + c.block_words);
                               }
                           }));
    Buffer fields(kvp::vst_input_fields(n) * length * 8), vst_row(v.row_doubles() * 8);
    const auto prefetching = kvp::vst_residue_prefetch_kernels[n - 4];
    const double vst = gbs(v.word_bytes, seconds_per_run([&] {
                               const uint32_t* in = words.as<uint32_t>();
                               for (uint64_t b = 0; b < v.blocks; ++b, in += v.block_words) {
                                   unpack(length, fields.as<uint64_t>(), in);
                                   prefetching(v.tables, v.layout, vst_row.as<double>(), fields.as<uint64_t>(),
                                               in + v.block_words);
                               }
                           }));
    print_ratio("input", n, c17, vst, staged);
}

// Every block of the result through the output stage (streaming stores,
// one carry sub-block), from lazy residues refreshed into one working row
// per block (the refresh timed alone and taken off), beside VST's
// reconstruction, carry and streamed pack of the same words.
void bench_c17_output(int n, uint64_t length, uint64_t bytes) {
    C17Setup c(n, length, bytes);
    ModeSetup v(n, length, c.word_bytes);
    // The pristine residues stay untouched as the source from which the single working row is
    // refilled before each block.
    Buffer words(c.word_bytes + 64), row(c.stage.point_bytes), pristine(c.stage.point_bytes),
        scratch(kvp::write_block_scratch_bytes(c.stage));
    std::mt19937_64 rng(n);
    for (int i = 0; i < n; ++i) {
        const uint64_t p = c.tables.records[i].prime;
        int64_t* r = pristine.as<int64_t>() + 4 * uint64_t(i) * c.plan.prime_stride;
        // These are lazy, non-negative residues below 8p, unlike VST's balanced ones: for p = 7
        // they run from 0 to 55.
        for (uint64_t t = 0; t < length; ++t) r[t] = int64_t(rng() % (8 * p));
    }
    // Finds the smallest k with 2^k >= blocks: 1 block gives 0, 5 blocks give 3.
    uint32_t memory_k = 0;
    while ((uint64_t(1) << memory_k) < c.blocks) ++memory_k;
    std::vector<int64_t> entry(kvp::c17_carry_entry_words(uint32_t(n)));
    kvp::OutputStageStorage storage;
    const kvp::OutputStageViews views =
        kvp::make_output_stage(kvp::c17_module, storage, &c.tables, &c.stage, c.log_length, memory_k, entry.data(), 0,
                               kvp::OutputWindow{words.as<uint32_t>(), 0, c.blocks * c.block_words}, 1);
    uint64_t check = 0;
    // Must stay the same copy, from the same source to the same row, as in the loop below, or the
    // subtraction would take off the wrong cost.
    const double refresh = seconds_per_run([&] {
        for (uint64_t b = 0; b < c.blocks; ++b) std::memcpy(row.p, pristine.p, c.stage.point_bytes);
    });
    const double whole = seconds_per_run([&] {
        for (uint64_t b = 0; b < c.blocks; ++b) {
            // Without this copy, every block after the first would start from whatever write_block
            // left in the row.
            std::memcpy(row.p, pristine.p, c.stage.point_bytes);
            check |= views.stage->write_block(row.p, b, scratch.p);
        }
        _mm_sfence();
    });
    // For example, 10 ms in all with 2 ms of refresh leaves 8 ms, which for 16777216 bytes is
    // about 2.10 GB/s.
    const double c17 = gbs(c.word_bytes, whole - refresh);
    // VST's row is filled once and read for every block without a refresh, so nothing is taken off
    // its time.
    Buffer vst_row(v.row_doubles() * 8), points(uint64_t(n) * length * 8);
    for (int i = 0; i < n; ++i) {
        const int64_t half = int64_t(v.tables.spec->prime_values[i]) / 2;
        for (uint64_t t = 0; t < length; ++t)
            vst_row.as<double>()[i * 4 * v.layout.block_stride + t] =
                double(int64_t(rng() % uint64_t(2 * half + 1)) - half);
    }
    int64_t vst_entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);
    const double vst = gbs(v.word_bytes, seconds_per_run([&] {
                               uint32_t* out = words.as<uint32_t>();
                               for (uint64_t b = 0; b < v.blocks; ++b, out += v.block_words) {
                                   int64_t* p = points.as<int64_t>();
                                   check |= kvp::vst_reconstruct(v.tables, v.layout, vst_row.as<double>(), p);
                                   carry(length, p, vst_entry);
                                   // Asks for streaming stores, to match the C17 stage's, and so
                                   // the fence after the loop is timed here as well.
                                   kvp::vst_pack_kernel(n, length, true, out)(length, p, out);
                               }
                               _mm_sfence();
                           }));
    print_ratio("output", n, c17, vst);
    // Both sides' bits are merged in check, so the note appears only if neither returned any; it
    // does not change the exit status.
    if (check == 0) std::printf("(no check bits)\n");
}

int run_c17(int argc, char** argv) {
    uint64_t bytes = 0, length = 0;
    // Lengths must be multiples of 16 and at least 32: 48 passes, 40 and 16 are refused with a
    // message and exit code 1.
    if (!kvp::bench::block_arguments(argc, argv, 16, bytes, length)) return 1;
    std::printf("Code 17 stages beside VST's kernels: %llu MB of words, L = %llu, one thread\n",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(length));
    for (int n = 4; n <= 9; ++n) {
        // Asked before any set-up, so a prime count without a set for this length is reported and
        // skipped while the others still run.
        if (!C17Setup::fits(n, length)) {
            std::printf("n %d: no prime set for L = %llu\n", n, static_cast<unsigned long long>(length));
            continue;
        }
        bench_c17_input(n, length, bytes);
        bench_c17_output(n, length, bytes);
    }
    return 0;
}

int run(int argc, char** argv) {
    // Shifting by one puts the keyword in the program name's place, so the megabytes are argv[1]
    // and the length argv[2] with or without a keyword.
    if (argc > 1 && std::strcmp(argv[1], "C17") == 0) return run_c17(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "VST") == 0) {
        --argc;
        ++argv;
    }
    uint64_t bytes = 0, length = 0;
    if (!kvp::bench::block_arguments(argc, argv, 16, bytes, length)) return 1;
    // Measured once, before the kernels, and used as the divisor for every share in the three
    // tables.
    const double copy_gbs = kvp::bench::plain_copy_gbs(bytes);
    std::printf("%llu MB of words, L = %llu; plain copy %.2f GB/s\n", static_cast<unsigned long long>(bytes >> 20),
                static_cast<unsigned long long>(length), copy_gbs);
    std::printf("input kernels, GB/s of words in:\n");
    for (int n = 4; n <= 11; ++n) bench_input(n, length, bytes, copy_gbs);
    std::printf("output kernels, GB/s of words out:\n");
    for (int n = 4; n <= 11; ++n) bench_output(n, length, bytes, copy_gbs);
    std::printf("reconstruct kernels, GB/s of words out:\n");
    for (int n = 4; n <= 11; ++n) bench_reconstruct(n, length, bytes, copy_gbs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
