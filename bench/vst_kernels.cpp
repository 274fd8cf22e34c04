// Throughput of the Vector Transform's data kernels, single thread, per mode,
// in GB/s of packed words in (or out) beside a plain copy of the same bytes,
// and each kernel's share of the copy's speed. Words stream from a large
// operand; the working row is either the whole operand's (streamed) or one
// block's, reused (cached), as the output stage finds it after the inverse
// transform.
//
//   bench_vst_kernels [MB of words] [block length]    default 16 MB, 128 points
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_support.h"
#include "platform/aligned_malloc.h"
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

void bench_input(int n, uint64_t length, uint64_t bytes, double copy_gbs) {
    ModeSetup s(n, length, bytes);
    Buffer words(s.word_bytes + 64), fields(kvp::vst_input_fields(n) * length * 8);
    Buffer row(s.row_doubles() * 8 * s.blocks);
    std::mt19937 rng(n);
    for (uint64_t t = 0; t < s.word_bytes / 4; ++t) words.as<uint32_t>()[t] = rng();
    const auto unpack = kvp::vst_unpack_kernels[n - 4];
    const auto residues = kvp::vst_residue_kernels[n - 4];
    const auto prefetching = kvp::vst_residue_prefetch_kernels[n - 4];
    uint64_t* f = fields.as<uint64_t>();

    auto run = [&](bool with_residues, bool prefetch, bool streamed) {
        return seconds_per_run([&] {
            const uint32_t* in = words.as<uint32_t>();
            for (uint64_t b = 0; b < s.blocks; ++b, in += s.block_words) {
                unpack(length, f, in);
                if (!with_residues) continue;
                double* out = row.as<double>() + (streamed ? b * s.row_doubles() : 0);
                if (prefetch)
                    prefetching(s.tables, s.layout, out, f, in + s.block_words);
                else
                    residues(s.tables, s.layout, out, f);
            }
        });
    };
    const double u = gbs(s.word_bytes, run(false, false, false));
    const double ur = gbs(s.word_bytes, run(true, false, true));
    const double urp = gbs(s.word_bytes, run(true, true, true));
    const double urc = gbs(s.word_bytes, run(true, false, false));
    const double urpc = gbs(s.word_bytes, run(true, true, false));
    std::printf("mode %2d  unpack %6.2f  +residues streamed %6.2f  prefetch %6.2f  cached %6.2f  prefetch %6.2f"
                "  GB/s  (of copy: streamed %.2f, cached %.2f)\n",
                n, u, ur, urp, urc, urpc, std::max(ur, urp) / copy_gbs, std::max(urc, urpc) / copy_gbs);
}

// Carry and pack of every block of the operand into the output words; the
// point buffer is one block's, reused, as the output stage's is.
void bench_output(int n, uint64_t length, uint64_t bytes, double copy_gbs) {
    const uint64_t block_words = kvp::vst_pack_words(n, length);
    const uint64_t blocks = bytes / (block_words * 4);
    const uint64_t word_bytes = blocks * block_words * 4;
    Buffer words(word_bytes + 64), points(uint64_t(n) * length * 8);
    std::mt19937_64 rng(n);
    int64_t* p = points.as<int64_t>();
    for (uint64_t i = 0; i < uint64_t(n) * length; ++i) p[i] = int64_t(rng() >> 14) - (int64_t(1) << 49);
    int64_t entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);

    auto run = [&](bool do_carry, bool do_pack, bool streaming) {
        return seconds_per_run([&] {
            uint32_t* out = words.as<uint32_t>();
            for (uint64_t b = 0; b < blocks; ++b, out += block_words) {
                if (do_carry) carry(length, p, entry);
                if (do_pack) kvp::vst_pack_kernel(n, length, streaming, out)(length, p, out);
            }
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
    Buffer row(s.row_doubles() * 8 * s.blocks), points(uint64_t(n) * length * 8);
    std::mt19937_64 rng(n);
    for (uint64_t b = 0; b < s.blocks; ++b) {
        double* r = row.as<double>() + b * s.row_doubles();
        for (int i = 0; i < n; ++i) {
            const int64_t half = int64_t(s.tables.spec->prime_values[i]) / 2;
            for (uint64_t t = 0; t < length; ++t)
                r[i * 4 * s.layout.block_stride + t] = double(int64_t(rng() % uint64_t(2 * half + 1)) - half);
        }
    }
    Buffer words(s.word_bytes + 64);
    int64_t entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);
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
                kvp::vst_pack_kernel(n, length, false, out)(length, p, out);
            }
        });
    };
    const double streamed = gbs(s.word_bytes, run(true, false));
    const double cached = gbs(s.word_bytes, run(false, false));
    const double whole = gbs(s.word_bytes, run(true, true));
    const double whole_cached = gbs(s.word_bytes, run(false, true));
    std::printf("mode %2d  reconstruct streamed %6.2f  cached %6.2f  +carry+pack streamed %6.2f  cached %6.2f  GB/s"
                "  (of copy: reconstruct %.2f, +carry+pack %.2f, cached %.2f; check %llx)\n",
                n, streamed, cached, whole, whole_cached, cached / copy_gbs, whole / copy_gbs, whole_cached / copy_gbs,
                static_cast<unsigned long long>(check));
}

int run(int argc, char** argv) {
    uint64_t bytes = 0, length = 0;
    if (!kvp::bench::block_arguments(argc, argv, 16, bytes, length)) return 1;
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
