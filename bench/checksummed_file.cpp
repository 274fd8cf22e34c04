// Store and load throughput of a checksummed file against a raw file on the
// same data, in a temporary folder removed afterwards. Without "direct" the
// transfers mostly hit the page cache, which shows the cost of the checksums.
//
//   bench_checksummed_file [size] [block bits] [direct]
//       size in bytes, binary suffixes allowed (default 512M); block bits
//       default 12; "direct" opens both files with O_DIRECT
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/aligned_malloc.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/raw_file.h"

namespace {

// Writes one pseudo-random buffer through a RawFile and a ChecksummedFile, reads it back and
// prints seconds and MB/s for both. main prepares aligned buffers and hands each file in turn to
// run, which sees them only through their common AlignedAccessFile interface; best then merges the
// rounds. Both kinds load into the same buffer, whose final contents are compared with the source.
constexpr uint64_t kChunk = uint64_t{16} << 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double store_seconds = 0;
    double load_seconds = 0;
};

// Stores the whole buffer chunk by chunk, then loads it back into `back`.
Figures run(kvp::AlignedAccessFile& file, const unsigned char* data, unsigned char* back, uint64_t bytes,
            void* scratch, uint64_t scratch_bytes) {
    Figures figures;
    auto start = std::chrono::steady_clock::now();
    for (uint64_t offset = 0; offset < bytes; offset += kChunk) {
        file.store(data + offset, offset, kChunk, scratch, scratch_bytes);
    }
    // Flushing before the clock is read charges deferred writes to the store figure, not to the
    // load that follows.
    file.flush();
    figures.store_seconds = seconds_since(start);
    start = std::chrono::steady_clock::now();
    for (uint64_t offset = 0; offset < bytes; offset += kChunk) {
        file.load(back + offset, offset, kChunk, scratch, scratch_bytes);
    }
    figures.load_seconds = seconds_since(start);
    return figures;
}

// Round 0 must return latest, since the zeros in a fresh Figures would win every minimum. Store
// and load are kept separately: 0.50/0.30 then 0.45/0.35 gives 0.45/0.30.
Figures best(const Figures& kept, const Figures& latest, int round) {
    if (round == 0) return latest;
    Figures result = kept;
    if (latest.store_seconds < result.store_seconds) result.store_seconds = latest.store_seconds;
    if (latest.load_seconds < result.load_seconds) result.load_seconds = latest.load_seconds;
    return result;
}

// MB means 10^6 bytes, so 512 MiB stored in 0.5 s prints as 1073.7 MB/s.
void print(const char* name, const Figures& figures, uint64_t bytes) {
    std::printf("%-16s store %8.3f s %9.1f MB/s   load %8.3f s %9.1f MB/s\n", name, figures.store_seconds,
                bytes / figures.store_seconds / 1e6, figures.load_seconds, bytes / figures.load_seconds / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const std::optional<uint64_t> size = argc > 1 ? parse_binary_size(argv[1]) : uint64_t{512} << 20;
    if (!size) {
        std::printf("the size does not fit in 64 bits\n");
        return 1;
    }
    uint64_t bytes = *size;
    const int bits = argc > 2 ? std::atoi(argv[2]) : 12;
    const bool direct = argc > 3 && std::strcmp(argv[3], "direct") == 0;
    // A block of 2^24 bytes is exactly one chunk; with 25 bits a chunk would hold no whole block
    // and the scratch size below would be 0. Text that atoi reads as 0 is rejected here too.
    if (bits < 12 || bits > 24) {
        std::printf("block bits must be 12 to 24\n");
        return 1;
    }
    // Rounds up to whole chunks, 20 MiB becoming 32 MiB, because run always transfers a full
    // kChunk and would otherwise pass the end of the buffers.
    bytes = (bytes + kChunk - 1) / kChunk * kChunk;

    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/kalvenor-bench-chk-XXXXXX";
    // mkdtemp replaces the X's in place, so folder names the real directory from here on.
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("temporary folder");
        return 1;
    }

    const uint64_t alignment = uint64_t{1} << bits;
    unsigned char* data = static_cast<unsigned char*>(aligned_malloc(bytes, alignment));
    unsigned char* back = static_cast<unsigned char*>(aligned_malloc(bytes, alignment));
    // The xorshift state must start nonzero, or every word would be zero. The fixed seed gives
    // identical data on each run.
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (uint64_t i = 0; i < bytes / 8; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(data + 8 * i, &x, 8);
    }
    // Four bytes for each block of a chunk: 12 bits give 4096 blocks and 16384 bytes.
    const uint64_t scratch_bytes = 4 * (kChunk >> bits);
    std::unique_ptr<uint32_t[]> scratch(new uint32_t[scratch_bytes / 4]);

    std::printf("size %s, blocks of %s, %s\n\n", to_string_bytes(bytes, 3).c_str(),
                to_string_bytes(alignment, 3).c_str(), direct ? "direct I/O" : "through the page cache");
    int status = 0;
    try {
        // Each kind twice, alternating, keeping the better figure of each, so
        // neither pays alone for first touches or a cold page cache.
        std::memset(back, 0, bytes);
        Figures raw_figures, checked_figures;
        for (int round = 0; round < 2; round++) {
            Figures figures;
            {
                RawFile raw(bits, bytes, folder + "/raw.bin", false, direct);
                figures = run(raw, data, back, bytes, nullptr, 0);
            }
            raw_figures = best(raw_figures, figures, round);
            {
                ChecksummedFile checked(bits, bytes, folder + "/checked.bin", direct, ChecksumOwner{1234, bytes, 0},
                                        scratch.get(), scratch_bytes);
                figures = run(checked, data, back, bytes, scratch.get(), scratch_bytes);
            }
            checked_figures = best(checked_figures, figures, round);
        }
        print("RawFile", raw_figures, bytes);
        print("ChecksummedFile", checked_figures, bytes);
        // By now back holds the checksummed file's second load, so that is what gets compared.
        if (std::memcmp(data, back, bytes) != 0) {
            std::printf("\ndata read back DIFFERS\n");
            status = 1;
        }
    } catch (const Exception& e) {
        e.print();
        status = 1;
    }
    aligned_free(data);
    aligned_free(back);
    // With an error_code, a failed removal does not throw and leaves the status unchanged.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}
