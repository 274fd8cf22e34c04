// Words to FFT points and back, b = 9..21 bits a point, beside a plain copy
// of the slot array's bytes in the same run. Figures are GB/s of slot bytes
// (4 bytes a point). "full" fills every slot (32 * words = b * points), as a
// product does; "half" fills the real parts only, as a factor does.
//
//   bench_fft_points [points]      default 2^20 points (rounded to 128)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench_support.h"
#include "transforms/fft/point_packing.h"

int main(int argc, char** argv) {
    uint64_t points = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : uint64_t{1} << 20;
    points = points < 128 ? 128 : points / 128 * 128;
    const uint64_t bytes = points * 4;
    kvp::bench::AlignedWords slot_store(points / 2), copy_store(points / 2), word_store(points * 21 / 64 + 1);
    auto* slots = reinterpret_cast<uint32_t*>(slot_store.data());
    auto* copy = reinterpret_cast<uint32_t*>(copy_store.data());
    auto* words = reinterpret_cast<uint32_t*>(word_store.data());
    std::mt19937_64 rng(1);
    for (uint64_t i = 0; i < points * 21 / 32; i++) words[i] = static_cast<uint32_t>(rng());

    std::printf("%llu points (%.1f MiB of slots), GB/s of slot bytes\n", static_cast<unsigned long long>(points),
                bytes / 1048576.0);
    std::printf(" b   unpack full   unpack half   pack full     copy\n");
    for (unsigned b = 9; b <= 21; b++) {
        const uint64_t n = points * b / 32;
        const double unpack = kvp::bench::seconds_per_run([&] { kvp::unpack_points(b, slots, points, words, n); });
        const double half = kvp::bench::seconds_per_run([&] { kvp::unpack_points(b, slots, points, words, n / 2); });
        const double pack = kvp::bench::seconds_per_run([&] { kvp::pack_points(b, slots, points, words, n); });
        const double plain = kvp::bench::seconds_per_run([&] { std::memcpy(copy, slots, bytes); });
        std::printf("%2u %13.2f %13.2f %11.2f %8.2f\n", b, bytes / unpack * 1e-9, bytes / half * 1e-9,
                    bytes / pack * 1e-9, bytes / plain * 1e-9);
    }
}
