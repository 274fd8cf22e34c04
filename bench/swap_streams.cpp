// Streaming operations on far-memory floats over two "disk-raid0" lanes,
// beside the same bytes read and written with O_DIRECT pread/pwrite in 64 MiB
// blocks in the same folder and run: addition and subtraction (two numbers
// read, one written), the residue scan (one read) and a carry walked through
// every word (one read, one write). A ratio is the peer's time for the same
// bytes over the operation's time (1 = the disk's sequential rate). Then the
// commit of a checkpoint holding one such number beside the time to write it.
// Every result is checked by residues, off the clock.
//
//   bench_swap_streams [bytes]
//       bytes: the size of each number, binary suffixes allowed (default 1G)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "checkpoint/checkpoint_file.h"
#include "checkpoint/checkpoint_manager.h"
#include "core/exceptions.h"
#include "core/text_parse.h"
#include "farmemory/disk_raid0.h"
#include "farmemory/far_memory_records.h"
#include "numbers/residue.h"
#include "numbers/swap_carries.h"
#include "numbers/swap_scans.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/shared_parallelizer.h"
#include "swap/swap_float_o.h"

#include "direct_io_peer.h"
#include "raid0_lanes.h"

namespace {

using Clock = std::chrono::steady_clock;
using Word = uint64_t;

// Also the size of the one memory block that the peer reuses for every write and read, so that
// block must hold at least this many bytes.
constexpr uint64_t kPeerBlock = uint64_t{64} << 20;
// Working memory handed to the far operations through context.buffer; the peer does not use it.
constexpr uint64_t kIoBuffer = uint64_t{256} << 20;
// Relative to the current directory. It holds the lanes and the peer's file, and main removes it
// with all its content, so it must not name a folder with anything worth keeping.
constexpr const char* kFolder = "bench_swap_streams";

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Decimal gigabytes; a time of zero gives 0 instead of a division by zero.
double gbps(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e9 : 0; }

// Filled with a pattern, so the peer writes real bytes.
struct PatternBytes : kvp::bench::AlignedBytes {
    // Writing every byte here also makes the system back the pages now, so no timed section pays
    // for their first touch.
    explicit PatternBytes(uint64_t n) : AlignedBytes(n) { std::memset(data, 0x5A, n); }
};

// The peer's seconds per byte written and read: one file, O_DIRECT when the
// volume allows it, in 64 MiB blocks.
struct PeerRates {
    // Seconds per byte, so one measurement prices any mix of reads and writes: at 0.25 ns read and
    // 0.5 ns write, two reads and a write of 1 GiB cost about 1.07 s.
    double write = 0;
    double read = 0;
    bool direct = false;
};

// Both callbacks ignore their argument and return the same block, so the file's content is one
// repeated pattern. bytes must not be zero, as the times are divided by it.
PeerRates peer(uint64_t bytes, kvp::bench::AlignedBytes& block) {
    const kvp::bench::DirectIoTimes t = kvp::bench::time_direct_io(
        std::string(kFolder) + "/peer.bin", bytes, kPeerBlock, [&](uint64_t) { return block.data; },
        [&](uint64_t) { return block.data; }, true);
    PeerRates rates;
    rates.write = t.write / static_cast<double>(bytes);
    rates.read = t.read / static_cast<double>(bytes);
    rates.direct = t.direct;
    return rates;
}

// Covers the L words from T on, without sign or exponent, so callers account for the sign
// themselves. The canonical form is what lets results be compared with ==.
uint64_t residue_of(const kvp::SwapContext& context, const kvp::SwapFloat<Word>& x) {
    return kvp::residue_canonical(
        kvp::swap_scan_words<Word>(nullptr, kvp::scan_context(context), 0, *x.data, x.T, x.L));
}

// A far number of n random words (top word non-zero) and its residue.
kvp::SwapFloatO<Word> make_number(const kvp::SwapContext& context, uint64_t n, uint64_t seed, uint64_t& residue) {
    // Four words more than the n in use. From the constructor on, the array is reached through
    // x.storage.
    std::unique_ptr<kvp::PersistentMemory> array = context.far_allocator->create((n + 4) * sizeof(Word));
    kvp::SwapFloatO<Word> x(array, n + 4, n, 0);
    x.sign = 1;
    kvp::swap_generate_words<Word>(nullptr, kvp::scan_context(context), *x.storage, 0, n, seed);
    // Offsets are in bytes, and n must be at least 1 or n - 1 would wrap; main's size check gives
    // at least 512 words.
    Word top = 0;
    x.storage->load(&top, (n - 1) * sizeof(Word), sizeof(Word));
    if (top == 0) {
        top = 1;
        x.storage->store(&top, (n - 1) * sizeof(Word), sizeof(Word));
    }
    // Taken after the top word may have been replaced, so it describes the words as they finally
    // stand in far memory.
    residue = residue_of(context, x);
    return x;
}

// peer_seconds is computed from measured rates for the same byte count. An operation of 3.0 s
// against 2.4 s for the peer prints a ratio of 0.8.
void line(const char* label, double bytes, double seconds, double peer_seconds, const char* check) {
    std::printf("%-34s %9.3f s %9.3f GB/s   peer %9.3f s %9.3f GB/s   ratio %6.3f   %s\n", label, seconds,
                gbps(bytes, seconds), peer_seconds, gbps(bytes, peer_seconds),
                seconds > 0 ? peer_seconds / seconds : 0, check);
}

int run(uint64_t bytes) {
    const uint64_t n = bytes / sizeof(Word);

    // Declared before the allocator and the numbers: locals die in reverse order, so the buffer
    // outlives all that use it through the context's raw pointer, and the allocator outlives the
    // numbers.
    PatternBytes io(kIoBuffer);
    kvp::AllocationContext allocation;
    kvp::DiskRaid0::Allocator allocator(kvp::bench::raid0_lanes(kFolder, 2, false), allocation, 0, nullptr, nullptr);
    kvp::SwapContext context;
    context.memory_bytes = io.size;
    context.buffer = io.data;
    context.tasks = 2;
    context.parallelizer = &kvp::shared_parallelizer();
    context.far_allocator = &allocator;

    std::printf("Far floats of %.2f GiB on 2 \"disk-raid0\" lanes (no checksums, raw I/O), I/O buffer %.0f MiB, "
                "2 tasks, in %s\n",
                bytes / 1073741824.0, io.size / 1048576.0, std::filesystem::current_path().c_str());
    std::printf("peer: O_DIRECT pwrite/pread of the same bytes in 64 MiB blocks in the same folder, measured "
                "beside each operation\n\n");

    uint64_t ra = 0;
    uint64_t rb = 0;
    // Different seeds give different numbers. ra and rb serve as the reference in the later
    // sections, so a and b must keep their words until the end.
    kvp::SwapFloatO<Word> a = make_number(context, n, 1, ra);
    kvp::SwapFloatO<Word> b = make_number(context, n, 2, rb);
    PatternBytes block(kPeerBlock);
    // Turns false for good once any peer measurement had to do without O_DIRECT.
    bool direct = true;

    {
        const PeerRates peer_rates = peer(bytes, block);
        direct = direct && peer_rates.direct;
        const auto start = Clock::now();
        kvp::SwapFloatO<Word> sum = kvp::SwapFloatO<Word>::add(context, nullptr, a, b, 0);
        const double t = seconds_since(start);
        // Holds only while the sum keeps all its words, a carry into a new top word included; a
        // rounded sum would fail.
        const bool good = residue_of(context, sum) == kvp::residue_canonical(kvp::residue_add(ra, rb));
        line("add (2 reads, 1 write)", 3.0 * bytes, t, bytes * (2 * peer_rates.read + peer_rates.write),
             good ? "residues agree" : "RESIDUE MISMATCH");
        if (!good) return 1;
    }
    {
        const PeerRates peer_rates = peer(bytes, block);
        direct = direct && peer_rates.direct;
        const auto start = Clock::now();
        kvp::SwapFloatO<Word> difference = kvp::SwapFloatO<Word>::sub(context, nullptr, a, b, 0);
        const double t = seconds_since(start);
        const uint64_t signed_residue = residue_of(context, difference);
        // The scan saw only the magnitude, so the sign picks the order: for a = 5 and b = 7 the
        // stored word is 2 with sign 0, and rb - ra gives 2.
        const uint64_t want = difference.sign ? kvp::residue_sub(ra, rb) : kvp::residue_sub(rb, ra);
        const bool good = signed_residue == kvp::residue_canonical(want);
        line("sub (2 reads, 1 write)", 3.0 * bytes, t, bytes * (2 * peer_rates.read + peer_rates.write),
             good ? "residues agree" : "RESIDUE MISMATCH");
        if (!good) return 1;
    }
    {
        const PeerRates peer_rates = peer(bytes, block);
        direct = direct && peer_rates.direct;
        const auto start = Clock::now();
        const uint64_t h = residue_of(context, a);
        const double t = seconds_since(start);
        const bool good = h == ra;
        line("residue scan (1 read)", 1.0 * bytes, t, bytes * peer_rates.read,
             good ? "same residue as written" : "RESIDUE MISMATCH");
        if (!good) return 1;
    }
    {
        // All ones plus one: the carry walks through every word.
        std::unique_ptr<kvp::PersistentMemory> ones = allocator.create(bytes);
        // Every word must be all ones, or the carry would stop early. With n = 2, 2^128 - 1 plus 1
        // leaves two zero words and a carry out of 1. The fill is outside the timed part.
        kvp::swap_fill_words<Word>(nullptr, kvp::scan_context(context), *ones, 0, n, ~Word(0));
        const PeerRates peer_rates = peer(bytes, block);
        direct = direct && peer_rates.direct;
        const auto start = Clock::now();
        const Word carry = kvp::swap_add_word<Word>(nullptr, kvp::scan_context(context), 1, *ones, 0, n);
        const double t = seconds_since(start);
        // A view over the n words for the scan; the array stays owned by ones.
        const kvp::SwapFloat<Word> walked{ones.get(), 0, n, 0, 1, n};
        const bool good = carry == 1 && residue_of(context, walked) == 0;
        line("carry walk (1 read, 1 write)", 2.0 * bytes, t, bytes * (peer_rates.read + peer_rates.write),
             good ? "all words zero, carry out 1" : "WRONG CARRY");
        if (!good) return 1;
    }
    {
        // A checkpoint keeps the number by renaming its lane files.
        const PeerRates peer_rates = peer(bytes, block);
        direct = direct && peer_rates.direct;
        // Counts only what goes through the allocator, so an equal count after the commit shows
        // that the number was not copied.
        const uint64_t written = allocator.bytes_written();
        kvp::KeyValueManager manager("bench_swap_streams", "");
        auto frame = manager.function_begin("bench::commit()", 1);
        const auto start = Clock::now();
        frame->begin_step(1);
        // From here on the number is read through the returned reference, not through a.
        auto& kept = static_cast<kvp::SwapFloatO<Word>&>(frame->process_object(allocator, "A", 0, a));
        frame->commit_checkpoint();
        const double t = seconds_since(start);
        const bool good = allocator.bytes_written() == written && residue_of(context, kept) == ra;
        const double write = bytes * peer_rates.write;
        std::printf("\ncheckpoint commit holding %.2f GiB: %.6f s; writing the number takes %.3f s "
                    "(peer): %.4f%% of it   %s\n",
                    bytes / 1073741824.0, t, write, write > 0 ? 100 * t / write : 0,
                    good ? "no byte written, residue kept" : "BYTES WRITTEN OR RESIDUE CHANGED");
        // The residue has been read through kept by now, so the frame can go, before its manager
        // deletes the checkpoint. Both happen ahead of the return, on a mismatch too.
        frame.reset();
        manager.delete_checkpoint();
        if (!good) return 1;
    }
    // In that case the ratios no longer compare with the bare disk rate.
    if (!direct) std::printf("(no O_DIRECT on this volume: the peer went through the page cache)\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that does not parse becomes 0 and so ends in the usage message with exit code 2.
    const uint64_t bytes = argc > 1 ? kvp::parse_whole_binary_size(argv[1]).value_or(0) : uint64_t{1} << 30;
    // Keeps the size a whole number of 8-byte words and of 4096-byte blocks, as O_DIRECT needs
    // aligned lengths.
    if (bytes == 0 || bytes % 4096 != 0) {
        std::fprintf(stderr, "usage: bench_swap_streams [bytes, a multiple of 4096]\n");
        return 2;
    }
    std::filesystem::create_directories(kFolder);
    // Stays 1 when run throws, so a caught exception is reported as failure.
    int status = 1;
    try {
        status = run(bytes);
    } catch (const kvp::Exception& e) {
        e.print();
    }
    // With an error code, a failed removal neither throws nor changes the exit status. run has
    // returned by then, so its allocator and numbers are already gone.
    std::error_code ignored;
    std::filesystem::remove_all(kFolder, ignored);
    return status;
}
