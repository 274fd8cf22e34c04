// Writing and reading back a compressed digit file set beside a text digit
// file of the same digits, in one run: store, load of the digits, load of
// the statistics only. Figures are GB/s of digits; the files go into a
// folder of their own (under $KALVENOR_BENCH_DIR or the current folder)
// that is removed afterwards. Without "direct" the page cache serves most
// of the reads, which shows the cost of packing and unpacking.
//
// Each figure is the best of a few rounds, the kinds taking turns; the
// written data is synced (untimed) after every store, so that no phase pays
// for the write-back of an earlier one.
//
//   bench_kqd_files [digits] [radix] [direct] [rounds]
//       digits default 10^9 (suffixes allowed), 10^8 a file; radix 10 or 16;
//       "direct" opens the files with O_DIRECT ("cached" does not); rounds
//       default 3
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/text_parse.h"
#include "digits/files/digit_stats.h"
#include "digits/files/kqd_set.h"
#include "digits/files/text_digit_file.h"
#include "platform/parallel/parallel_framework.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileDigits = 100000000;
// Both kinds, and the store, load and statistics phases alike, get this same task count, so the
// figures differ by format and not by how the work is split.
constexpr uint64_t kTasks = 8;
// 256 MiB, passed to get_buffer_size as a preference only; the size that call returns is what gets
// allocated and handed over.
constexpr uint64_t kPreferredScratch = uint64_t{256} << 20;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<char[], FreeDeleter>;

// The block starts on a 4096-byte boundary, as O_DIRECT transfers need aligned memory, and its
// size is rounded up because aligned_alloc expects a multiple of the alignment. Memory from
// aligned_alloc has to go back through free, hence FreeDeleter in place of delete[]. The contents
// are uninitialised. Failure ends the process, so callers never test for null.
Block aligned_block(uint64_t bytes) {
    void* p = std::aligned_alloc(4096, kvp::roundup4096(bytes));
    if (!p) {
        std::fprintf(stderr, "out of memory for %llu bytes\n", static_cast<unsigned long long>(bytes));
        std::exit(1);
    }
    return Block(static_cast<char*>(p));
}

double seconds_of(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Digit values that vary from place to place, made on several threads.
void fill_digits(char* out, uint64_t n, uint8_t radix) {
    // hardware_concurrency may return 0 when the count is unknown; the outer max still leaves one
    // thread.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++) {
        pool.emplace_back([=] {
            // Each thread's end is the next one's start, so the ranges cover 0 to n with no gap or
            // overlap, whatever the remainder. With n = 10 and 4 threads the bounds are 0, 2, 5,
            // 7, 10.
            const uint64_t s = n * t / threads;
            const uint64_t e = n * (t + 1) / threads;
            // A different start per thread keeps the ranges from repeating one another. The digits
            // therefore depend on the thread count as well as on n and radix.
            uint64_t x = 0x9E3779B97F4A7C15ull * (t + 1);
            for (uint64_t i = s; i < e; i++) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                // Scales the upper 32 bits, the better mixed half of such a generator, to
                // 0..radix-1 without a division: in radix 10 an upper half of 0x80000000 gives 5.
                // The byte holds the digit's value, not its character.
                out[i] = static_cast<char>(((x >> 32) * radix) >> 32);
            }
        });
    }
    for (auto& th : pool) th.join();
}

const char* file_system_name(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53: return "ext2/3/4";
        case 0x58465342: return "xfs";
        case 0x9123683E: return "btrfs";
        case 0x01021994: return "tmpfs";
        case 0x794C7630: return "overlayfs";
        case 0x6969: return "nfs";
        case 0x2FC12FC1: return "zfs";
        case 0xF2F52010: return "f2fs";
        case 0x65735546: return "fuse";
        case 0x5346544E: return "ntfs";
        case 0x4D44: return "vfat";
        default: return "other";
    }
}

// The three phase fields hold seconds, so smaller is better; print turns them into rates.
struct Figures {
    double store = 0;
    double load = 0;
    double stats = 0;
    bool digits_same = false;
    bool stats_same = false;
    uint64_t bytes = 0;
};

uint64_t folder_bytes(const fs::path& p) {
    // The text kind is a single file and the compressed set a folder, so both shapes are accepted.
    if (fs::is_regular_file(p)) return fs::file_size(p);
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(p)) {
        if (entry.is_regular_file()) total += entry.file_size();
    }
    return total;
}

// Stores the digits through the writer the factory makes (destroying it
// publishes), then reads them back through fresh readers.
Figures run(const std::function<std::unique_ptr<kvp::BasicDigitWriter>()>& make_writer,
            const std::function<std::unique_ptr<kvp::BasicDigitReader>()>& make_reader, const fs::path& written,
            const char* digits, char* back, uint64_t n, const kvp::DigitStats& expected,
            kvp::Parallelizer& parallelizer) {
    Figures f;
    // The timed part spans making the writer, allocating the scratch, storing, publishing and
    // destroying both. Scratch is declared after the writer and so is freed first: the writer's
    // destructor must not touch it.
    f.store = seconds_of([&] {
        std::unique_ptr<kvp::BasicDigitWriter> writer = make_writer();
        const uint64_t size = writer->get_buffer_size(n, kPreferredScratch);
        Block scratch = aligned_block(size);
        writer->store_digits(digits, 0, n, {scratch.get(), size}, parallelizer, kTasks);
        writer->publish();
    });
    sync();
    f.bytes = folder_bytes(written);
    // Opening the reader and allocating its scratch stay outside the load time, unlike in the
    // store. The scratch is used again for the statistics below, which relies on a second reader
    // from the same factory needing no more than this size.
    std::unique_ptr<kvp::BasicDigitReader> reader = make_reader();
    const uint64_t size = reader->get_buffer_size(n, kPreferredScratch);
    Block scratch = aligned_block(size);
    // 0x7f is no digit in radix 10 or 16, so a byte the load leaves unwritten fails the
    // comparison, even in later rounds when back already held the right digits. Writing here also
    // keeps first-touch page faults out of the load time.
    std::memset(back, 0x7f, n);
    f.load = seconds_of(
        [&] { reader->load_digits(back, nullptr, 0, n, {scratch.get(), size}, parallelizer, kTasks); });
    f.digits_same = std::memcmp(back, digits, n) == 0;
    // A fresh reader, as a statistics run of its own has: one that read the
    // files already checked them.
    reader = make_reader();
    kvp::DigitStats stats(expected.radix);
    f.stats = seconds_of([&] { reader->load_stats(stats, 0, n, {scratch.get(), size}, parallelizer, kTasks); });
    f.stats_same = stats.reduced_hash() == expected.reduced_hash() &&
                   stats.counts.to_string() == expected.counts.to_string();
    return f;
}

Figures best(const Figures& kept, const Figures& latest, int round) {
    // In the first round kept is still all zeros and false; merging it would pin every time at 0
    // and both flags at false.
    if (round == 0) return latest;
    Figures result = latest;
    result.store = std::min(kept.store, latest.store);
    result.load = std::min(kept.load, latest.load);
    result.stats = std::min(kept.stats, latest.stats);
    // The flags are combined, not replaced, so one bad round marks the final row even if later
    // rounds match.
    result.digits_same = kept.digits_same && latest.digits_same;
    result.stats_same = kept.stats_same && latest.stats_same;
    return result;
}

void print(const char* name, const Figures& f, uint64_t n) {
    // A digit counts as one byte for both kinds, however it is packed on disk: 10^9 digits in 2 s
    // print as 0.500 GB/s.
    std::printf("%-22s %10.3f GB/s %10.3f GB/s %10.3f GB/s %9.3f GB   %s\n", name, n / f.store / 1e9,
                n / f.load / 1e9, n / f.stats / 1e9, f.bytes / 1e9,
                f.digits_same && f.stats_same ? "same" : "DIFFERENT");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const std::optional<uint64_t> parsed = argc > 1 ? parse_size_with_suffix(argv[1]) : uint64_t{1000000000};
    if (!parsed || *parsed == 0) {
        std::printf("the digit count is not a positive number\n");
        return 1;
    }
    const uint64_t n = *parsed;
    const int radix_arg = argc > 2 ? std::atoi(argv[2]) : 10;
    if (radix_arg != 10 && radix_arg != 16) {
        std::printf("the radix is 10 or 16\n");
        return 1;
    }
    const uint8_t radix = static_cast<uint8_t>(radix_arg);
    const bool direct = argc > 3 && std::strcmp(argv[3], "direct") == 0;
    // Text that is no number becomes 0 in atoi and is raised to 1, so at least one round fills the
    // figures.
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;

    const char* base = std::getenv("KALVENOR_BENCH_DIR");
    // The process id keeps simultaneous runs apart. An empty variable counts as unset.
    const fs::path folder = fs::path(base && *base ? base : ".") / ("kqd_files_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    struct statfs info{};
    // Used for the printed line only; a failed statfs gives 0, shown as "other".
    const long fs_type = statfs(folder.c_str(), &info) == 0 ? static_cast<long>(info.f_type) : 0;

    Block digits = aligned_block(n);
    Block back = aligned_block(n);
    fill_digits(digits.get(), n, radix);
    DigitStats expected(radix);
    // Computed from memory, so it is a reference independent of both file formats.
    expected.feed(digits.get(), n);

    std::unique_ptr<ParallelFramework> framework = create_framework("pushpool");
    std::unique_ptr<Parallelizer> parallelizer = framework->make_parallelizer();

    std::printf("%llu digits in radix %d, %llu a file, %llu tasks, %s I/O, best of %d\n",
                static_cast<unsigned long long>(n), radix, static_cast<unsigned long long>(kFileDigits),
                static_cast<unsigned long long>(kTasks), direct ? "direct" : "cached", rounds);
    std::printf("folder %s: file system %s (0x%lx)\n", folder.c_str(), file_system_name(fs_type),
                static_cast<unsigned long>(fs_type));
    std::printf("%-22s %15s %15s %15s %12s\n", "", "store", "load digits", "load stats", "on disk");

    int status = 0;
    try {
        const std::string set_name = "digits";
        const fs::path set_folder = folder / set_name;
        const fs::path text = folder / "digits.txt";
        Figures kqd;
        Figures txt;
        for (int round = 0; round < rounds; round++) {
            kqd = best(kqd,
                       run(
                           [&] {
                               return std::make_unique<BasicKqdSetWriter>(folder.string(), set_name, "3.", radix,
                                                                          kFileDigits, n, direct);
                           },
                           [&] {
                               return std::make_unique<BasicKqdSetReader>(
                                   (set_folder / (set_name + " - 0.kqd")).string(), direct);
                           },
                           set_folder, digits.get(), back.get(), n, expected, *parallelizer),
                       round);
            // Removed once run has taken its size, so the next round stores into a fresh folder
            // and the two kinds never occupy the disk together.
            fs::remove_all(set_folder);
            txt = best(txt,
                       run([&] { return std::make_unique<BasicTextWriter>(text.string(), "3.", radix, direct); },
                           [&] { return std::make_unique<BasicTextReader>(text.string(), radix, direct); }, text,
                           digits.get(), back.get(), n, expected, *parallelizer),
                       round);
            fs::remove_all(text);
        }

        print("compressed set (.kqd)", kqd, n);
        print("text file (.txt)", txt, n);
        // Times are text over compressed, so above 1 the set is faster: 4 s against 2 s prints
        // 2.00. The size is compressed over text, so there below 1 is better.
        std::printf("%-22s %15.2f %15.2f %15.2f %12.2f   (compressed / text)\n", "ratio", txt.store / kqd.store,
                    txt.load / kqd.load, txt.stats / kqd.stats, double(kqd.bytes) / double(txt.bytes));
        if (!(kqd.digits_same && kqd.stats_same && txt.digits_same && txt.stats_same)) status = 1;
    } catch (const Exception& e) {
        e.print();
        status = 1;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        status = 1;
    }
    // Both handlers fall through to here, so the folder also goes after a caught failure.
    fs::remove_all(folder);
    return status;
}
