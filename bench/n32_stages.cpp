// Throughput of the 32-bit NTT's stage kernels, single thread, per mode, in
// GB/s of packed words in (or out), beside a plain copy of the same bytes and
// the Vector Transform's stage kernels in the same run, with the ratio to
// them (mode 3 against the Vector Transform's lowest, 4). Words stream from
// a large operand; one block's work rows are reused, as the stages find
// them.
//
//   bench_n32_stages [MB of words] [block length]    default 16 MB, 128 points
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_support.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt32/ntt32_module.h"
#include "transforms/ntt32/ntt32_stage_kernels.h"
#include "transforms/vst/kernels/vst_carry_kernels.h"
#include "transforms/vst/kernels/vst_output_kernels.h"
#include "transforms/vst/kernels/vst_pack_kernels.h"
#include "vst_mode_setup.h"

namespace {

using kvp::bench::Buffer;
using kvp::bench::gbs;
using kvp::bench::seconds_per_run;

// Square and multiply from the low bit of e: for e = 5 (binary 101) r takes in b and then b^4.
// Both factors stay below p, so with the primes below 2^31 used here a product stays below 2^62
// and fits 64 bits.
uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    for (b %= p; e != 0; e >>= 1, b = b * b % p)
        if (e & 1) r = r * b % p;
    return r;
}
// Trial division by odd numbers up to the square root, about 46340 for x near 2^31. Even x, 2
// included, gives false; the candidates tried here are all odd.
bool is_prime(uint64_t x) {
    for (uint64_t d = 3; d * d <= x; d += 2)
        if (x % d == 0) return false;
    return x % 2 != 0;
}
// words *= m, n words.
void mul_words(std::vector<uint32_t>& w, uint32_t m) {
    // Words are least significant first, and a carry out of the last word is dropped, so w must
    // already have room for the product. The sum cannot overflow: (2^32 - 1)^2 + 2^32 - 1 is below
    // 2^64.
    uint64_t carry = 0;
    for (uint32_t& x : w) {
        carry += uint64_t(x) * m;
        x = uint32_t(carry);
        carry >>= 32;
    }
}
uint32_t mod_words(const std::vector<uint32_t>& w, uint32_t p) {
    uint64_t r = 0;
    // Horner's rule from the top word down. r stays below p, so it fits the upper 32 bits after
    // the shift.
    for (size_t k = w.size(); k-- > 0;) r = ((r << 32) | w[k]) % p;
    return uint32_t(r);
}

// The stage constants of n primes 1 modulo 2^16 below 2^31.
struct Mode {
    explicit Mode(uint32_t n, uint64_t length) {
        // Steps of 2^16 down from 2^31 - 2^16 + 1 keep every candidate 1 modulo 2^16, and the
        // primes come out distinct and in falling order.
        for (uint64_t p = (uint64_t(1) << 31) - (uint64_t(1) << 16) + 1; primes.size() < n; p -= uint64_t(1) << 16)
            if (is_prime(p)) primes.push_back(uint32_t(p));
        layout.prime_count = n;
        layout.kernel_length = length;
        layout.row_units = length / 8 + 1;
        // The product M of n primes below 2^31 is below 2^(31n), so n words hold it and mul_words
        // drops nothing.
        product.assign(n, 0);
        product[0] = 1;
        for (uint32_t p : primes) mul_words(product, p);
        for (uint32_t j = 0; j < n; ++j) {
            std::vector<uint32_t> part(n, 0);
            part[0] = 1;
            for (uint32_t i = 0; i < n; ++i)
                if (i != j) mul_words(part, primes[i]);
            // part is M / p_j here. Multiplying by its inverse modulo p_j (Fermat: the power p_j -
            // 2) makes it 1 modulo p_j and 0 modulo the other primes. The inverse is below p_j, so
            // the result is below M and still fits n words.
            mul_words(part, uint32_t(pow_mod(mod_words(part, primes[j]), primes[j] - 2, primes[j])));
            // Prime j's idempotent starts at word j * n of the joined array.
            idempotents.insert(idempotents.end(), part.begin(), part.end());
            layout.primes[j] = primes[j];
            // For example, p = 2^31 - 2^16 + 1 gives 2^32 - 2p = 131070.
            layout.two32[j] = uint32_t((uint64_t(1) << 32) % primes[j]);
            // The Shoup quotient, floor(two32 * 2^32 / p). As two32 is below p, the quotient fits
            // 32 bits.
            layout.two32_quotient[j] = uint32_t((uint64_t(layout.two32[j]) << 32) / primes[j]);
            // The factor and its Shoup quotient. The factor must be below the prime for the
            // quotient to fit 32 bits.
            scales[j] = {12345, uint32_t((uint64_t(12345) << 32) / primes[j])};
            layout.scales[j] = scales[j].data();
        }
        // M as a double, again from the top word. The figure is 2^(32n) / M: three primes just
        // under 2^31 give slightly more than 2^96 / 2^93 = 8.
        double m = 0;
        for (size_t k = n; k-- > 0;) m = m * 0x1p32 + product[k];
        layout.figure = std::ldexp(1.0, int(32 * n)) / m;
        // Taken only after the loop, because each insert into idempotents may move its storage.
        layout.crt_idempotents = idempotents.data();
        layout.crt_product = product.data();
        // The plan is made from the layout, so this must follow every assignment to it.
        plan = kvp::ntt32_stage_plan(layout, kvp::ntt32_stage_kernels(int32_t(n)));
        record = int32_t(n);
    }
    // layout holds pointers into this object's own vectors; a copy's layout would still point into
    // the source object.
    Mode(const Mode&) = delete;
    std::vector<uint32_t> primes, product, idempotents;
    // One slot per prime, which limits n to 9.
    std::vector<uint32_t> scales[9];
    kvp::Ntt32StageLayout layout;
    kvp::StagePlan plan{};
    int32_t record = 0;
};

struct Figures {
    // recombine stays 0 where it is not measured, as in bench_vst.
    double input, output, recombine = 0;
};

// Split and reduce every block of the operand; scale, recombine and sum every
// block into the words.
Figures bench_n32(uint32_t n, uint64_t length, uint64_t bytes) {
    Mode m(n, length);
    // Rounded down to whole blocks; the rates count these bytes, not the ones asked for.
    const uint64_t R = m.plan.block_bits / 32, blocks = bytes / (R * 4), word_bytes = blocks * R * 4;
    Buffer words(word_bytes + 64), split(m.plan.staged_bytes), work(m.plan.point_bytes), rows(m.plan.row_bytes);
    std::mt19937 rng(n);
    for (uint64_t t = 0; t < word_bytes / 4; ++t) words.as<uint32_t>()[t] = rng();
    kvp::InputStageStorage in_storage;
    kvp::InputStage* in =
        kvp::make_input_stage(kvp::ntt32_module, in_storage, &m.record, &m.plan, words.as<uint32_t>(), word_bytes / 4);
    const kvp::StageKernels& k = *m.plan.kernels;
    const double input = gbs(word_bytes, seconds_per_run([&] {
                                 const uint32_t* src = words.as<uint32_t>();
                                 for (uint64_t b = 0; b < blocks; ++b, src += R) {
                                     k.stage_block(*in, split.as<uint32_t>(), src);
                                     // The last block has no successor, so it passes null instead
                                     // of an address past the operand.
                                     const uint32_t* next = b + 1 < blocks ? src + R : nullptr;
                                     k.convert_block(*in, work.p, split.as<uint32_t>(), next);
                                 }
                             }));
    // Shared by all the sum_rows calls and not cleared between blocks or runs.
    uint32_t entry[5] = {};
    kvp::OutputStageStorage out_storage;
    const kvp::OutputStageViews views = kvp::make_output_stage(kvp::ntt32_module, out_storage, &m.record, &m.plan, 0, 0,
                                                               nullptr, 0, kvp::OutputWindow{}, 0);
    uint64_t check = 0;
    // Without carry the words stay unwritten, but the rate is still per word_bytes, so the two
    // results compare directly.
    auto run = [&](bool carry) {
        return gbs(word_bytes, seconds_per_run([&] {
                       uint32_t* out = words.as<uint32_t>();
                       for (uint64_t b = 0; b < blocks; ++b, out += R) {
                           // work still holds the residues of the input run's last block, so the
                           // input has to be timed first. No block converts new ones: only the
                           // time matters, not the words written.
                           for (uint32_t j = 0; j < n; ++j) k.scale_prime(*views.stage, work.p, j, 0);
                           check |= k.recombine_block(*views.stage, rows.p, work.p);
                           if (carry) k.sum_rows(*views.stage, out, rows.p, entry);
                       }
                   }));
    };
    const double output = run(true), recombine = run(false);
    // Gives the kernels' return values a visible use; at most one blank is printed.
    if (check == 0) std::printf(" ");
    return {input, output, recombine};
}

// The Vector Transform's counterparts: unpack and residues; reconstruct,
// carry and pack.
Figures bench_vst(int n, uint64_t length, uint64_t bytes) {
    kvp::bench::VstModeSetup s(n, length, bytes);
    Buffer words(s.word_bytes + 64), fields(kvp::vst_input_fields(n) * length * 8), row(s.row_doubles() * 8),
        points(uint64_t(n) * length * 8);
    std::mt19937 rng(n);
    for (uint64_t t = 0; t < s.word_bytes / 4; ++t) words.as<uint32_t>()[t] = rng();
    // The kernel tables start at mode 4, so n must be at least 4.
    const auto unpack = kvp::vst_unpack_kernels[n - 4];
    const auto residues = kvp::vst_residue_prefetch_kernels[n - 4];
    const double input = gbs(s.word_bytes, seconds_per_run([&] {
                                 const uint32_t* in = words.as<uint32_t>();
                                 for (uint64_t b = 0; b < s.blocks; ++b, in += s.block_words) {
                                     unpack(length, fields.as<uint64_t>(), in);
                                     // For the last block this address is the end of the words,
                                     // where the buffer's 64 spare bytes begin.
                                     residues(s.tables, s.layout, row.as<double>(), fields.as<uint64_t>(),
                                              in + s.block_words);
                                 }
                             }));
    int64_t entry[6] = {};
    const auto carry = kvp::vst_carry_kernel(n);
    uint64_t check = 0;
    const double output = gbs(s.word_bytes, seconds_per_run([&] {
                                  uint32_t* out = words.as<uint32_t>();
                                  for (uint64_t b = 0; b < s.blocks; ++b, out += s.block_words) {
                                      // Each block reconstructs from the same row, the one the
                                      // input run filled last.
                                      check |= kvp::vst_reconstruct(s.tables, s.layout, row.as<double>(),
                                                                    points.as<int64_t>());
                                      carry(length, points.as<int64_t>(), entry);
                                      // The choice depends on the address of out, so it is made
                                      // for each block and its cost is part of the time.
                                      kvp::vst_pack_kernel(n, length, false, out)(length, points.as<int64_t>(), out);
                                  }
                              }));
    if (check == 1) std::printf(" ");
    return {input, output};
}

int run(int argc, char** argv) {
    uint64_t bytes = 0, length = 0;
    if (!kvp::bench::block_arguments(argc, argv, 32, bytes, length)) return 1;
    const double copy_gbs = kvp::bench::plain_copy_gbs(bytes);
    std::printf("%llu MB of words, %llu points a block; plain copy %.2f GB/s\n",
                static_cast<unsigned long long>(bytes >> 20), static_cast<unsigned long long>(length), copy_gbs);
    std::printf("GB/s of words: input (split + residues), output (scale + recombine + carry)\n");
    for (uint32_t n = 3; n <= 9; ++n) {
        const Figures ours = bench_n32(n, length, bytes);
        // Mode 3 has no counterpart of its own, so modes 3 and 4 are both set against 4.
        const int peer = n < 4 ? 4 : int(n);
        const Figures vst = bench_vst(peer, length, bytes);
        // Each side rounds to its own whole blocks and divides by its own bytes, so the ratios
        // hold even when the two word counts differ.
        std::printf("mode %u  input %6.2f (VST %d: %6.2f, ratio %.2f, of copy %.2f)  output %6.2f (VST %d: %6.2f, "
                    "ratio %.2f, of copy %.2f; without the carry %.2f)\n",
                    n, ours.input, peer, vst.input, ours.input / vst.input, ours.input / copy_gbs, ours.output, peer,
                    vst.output, ours.output / vst.output, ours.output / copy_gbs, ours.recombine);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return kvp::bench::main_reporting_failures(argc, argv, run); }
