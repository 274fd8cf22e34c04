// The dd-like peer of the far-memory benchmarks: one file, O_DIRECT when the
// volume allows it, written then read back in blocks, timed apart; and a
// whole existing file read the same way.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/aligned_malloc.h"

namespace kvp::bench {

// A page-aligned buffer of its own.
struct AlignedBytes {
    explicit AlignedBytes(uint64_t n) : size(n), data(static_cast<unsigned char*>(kvp::aligned_malloc(n, 4096))) {}
    ~AlignedBytes() { kvp::aligned_free(data); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    uint64_t size;
    unsigned char* data;
};

// The store and load times of one pass through a far memory, in seconds.
// Median, smallest and largest of a list of figures.
struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
}

struct FarTimes {
    double store = 0;
    double load = 0;
};

// Stores all of `data` through `far` and loads it back into `back`, in calls
// of `call` bytes, each direction timed; ends the benchmark when the bytes
// loaded differ from those stored.
template <class Far>
FarTimes time_far_store_load(Far& far, const AlignedBytes& data, AlignedBytes& back, uint64_t call) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::fill(back.data, back.data + back.size, static_cast<unsigned char>(0));
    FarTimes t;
    auto start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += call) far.store(data.data + at, at, std::min(call, data.size - at));
    t.store = since(start);
    start = Clock::now();
    for (uint64_t at = 0; at < data.size; at += call) far.load(back.data + at, at, std::min(call, data.size - at));
    t.load = since(start);
    if (!std::equal(data.data, data.data + data.size, back.data)) {
        std::fprintf(stderr, "the bytes loaded differ from those stored\n");
        std::exit(1);
    }
    return t;
}

struct DirectIoTimes {
    double write = 0;  // seconds
    double read = 0;
    bool direct = false;  // the volume took O_DIRECT
};

// Writes `bytes` to `path` in blocks of `block` bytes, block at offset `at`
// taken from source(at), then reads them back into target(at); `sync`
// includes an fsync in the write time. The file is removed afterwards.
template <class Source, class Target>
DirectIoTimes time_direct_io(const std::string& path, uint64_t bytes, uint64_t block, Source source, Target target,
                             bool sync = false) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
    DirectIoTimes times;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_DIRECT, 0600);
    times.direct = fd != -1;
    if (fd == -1) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd == -1) {
        std::perror("open");
        std::exit(1);
    }
    auto start = Clock::now();
    for (uint64_t at = 0; at < bytes; at += block) {
        const uint64_t n = std::min(block, bytes - at);
        if (::pwrite(fd, source(at), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
            std::perror("pwrite");
            std::exit(1);
        }
    }
    if (sync) ::fsync(fd);
    times.write = since(start);
    start = Clock::now();
    for (uint64_t at = 0; at < bytes; at += block) {
        const uint64_t n = std::min(block, bytes - at);
        if (::pread(fd, target(at), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
            std::perror("pread");
            std::exit(1);
        }
    }
    times.read = since(start);
    ::close(fd);
    ::unlink(path.c_str());
    return times;
}

// Reads the whole file at `path` in blocks of `block` bytes (a multiple of
// 4096) into `buffer` (page-aligned, at least `block` bytes), with O_DIRECT
// when `direct` and the volume takes it, else through the page cache; the
// bytes read, -1 when the file cannot be opened or read. A read asks for no
// more than the rest of the file in whole pages: a direct read of a few
// pages into a large block costs as much as filling the block.
inline int64_t read_whole_file(const std::string& path, unsigned char* buffer, uint64_t block, bool direct) {
    int fd = direct ? ::open(path.c_str(), O_RDONLY | O_DIRECT) : -1;
    if (fd == -1) fd = ::open(path.c_str(), O_RDONLY);
    if (fd == -1) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    int64_t total = 0;
    for (;;) {
        const uint64_t rest = (size > static_cast<uint64_t>(total) ? size - static_cast<uint64_t>(total) : 0) + 4095;
        const uint64_t ask = std::min(block, std::max<uint64_t>(rest & ~uint64_t(4095), 4096));
        const ssize_t got = ::pread(fd, buffer, ask, static_cast<off_t>(total));
        if (got < 0) {
            ::close(fd);
            return -1;
        }
        if (got == 0) break;
        total += got;
    }
    ::close(fd);
    return total;
}

}  // namespace kvp::bench
