// Small legacy RAID 0/3 descriptors in the test's own folder: path buffers
// from malloc, raw I/O off (the test folder may refuse O_DIRECT), the
// transfer threads' real-time priority request answered by a stand-in that
// changes nothing. And file calls that fail on chosen paths.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "farmemory/far_memory_records.h"
#include "farmemory/raid_descriptor.h"
#include "platform/files/file_calls.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/thread_priority.h"

namespace kvp::test {

struct Raid03Lane {
    R03::RaidType type = R03::RaidType::raid0;
    std::vector<std::string> paths;
};

inline R03::Parameters raid03_parameters(const std::vector<Raid03Lane>& lanes, uint64_t buffer = 1 << 20) {
    R03::Parameters parameters;
    parameters.lanes.clear();
    for (size_t i = 0; i < lanes.size(); i++) {
        parameters.lanes.push_back(R03::LaneConfig{lanes[i].type, lanes[i].paths});
        for (size_t j = 0; j < lanes[i].paths.size(); j++) {
            std::filesystem::create_directories(lanes[i].paths[j]);
            // What a child that ended the program left, as a run's cleanup
            // would: an object made at the same address takes the same name.
            std::error_code error;
            const std::string folder = R03::path_folder(lanes[i].paths[j], i, j);
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.path().filename().string().rfind("kqr_", 0) == 0) std::filesystem::remove(entry.path());
        }
    }
    parameters.buffer_per_file = buffer;
    parameters.raw_io = false;
    parameters.buffer_allocator.reset(std::make_unique<MallocAllocator>());
    return parameters;
}

// While alive, thread priority requests reach no scheduler.
class QuietScheduler {
public:
    QuietScheduler() : m_previous(set_scheduler_call([](int, int) { return 0; })) {}
    ~QuietScheduler() { set_scheduler_call(m_previous); }
    QuietScheduler(const QuietScheduler&) = delete;
    QuietScheduler& operator=(const QuietScheduler&) = delete;

private:
    SchedulerCall m_previous;
};

struct Raid03 {
    QuietScheduler scheduler;
    std::unique_ptr<RaidDescriptor> descriptor;

    explicit Raid03(const std::vector<Raid03Lane>& lanes, uint64_t buffer = 1 << 20, uint64_t limit = 0,
                    const ConfigNode* statistics = nullptr)
        : descriptor(std::make_unique<RaidDescriptor>(raid03_parameters(lanes, buffer), limit, nullptr, statistics)) {}
    // Parameters of the test's own, say without checksums or with a key.
    explicit Raid03(const R03::Parameters& parameters)
        : descriptor(std::make_unique<RaidDescriptor>(parameters, 0, nullptr, nullptr)) {}
    RaidDescriptor* operator->() const { return descriptor.get(); }
};

using RaidBytes = std::vector<unsigned char>;

// Bytes no two nearby offsets share, different for each seed.
inline RaidBytes raid_pattern(uint64_t n, unsigned seed) {
    RaidBytes b(n);
    for (uint64_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(i * 131 + seed + (i >> 12));
    return b;
}

// The whole far array, read in one load.
inline RaidBytes load_all(PersistentMemory& far) {
    RaidBytes b(far.size());
    far.load(b.data(), 0, b.size());
    return b;
}

inline std::string read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file_byte(const std::string& path, uint64_t offset, char value) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.put(value);
}

// Fails calls on files whose path contains a marker: the n-th read or write
// of such a file (counted per marker from 1; 0 never, -1 always) with EIO,
// or its creation. Installed for its lifetime.
class FailingPaths final : public FileSystemCalls {
public:
    struct Rule {
        int fail_read = 0;
        int fail_write = 0;
        int fail_create = 0;  // the n-th creation, as above
        int fail_rename = 0;
        int reads = 0, writes = 0, creates = 0, renames = 0;
    };

    FailingPaths() : m_previous(set_file_calls(this)) {}
    ~FailingPaths() override { set_file_calls(m_previous); }
    FailingPaths(const FailingPaths&) = delete;
    FailingPaths& operator=(const FailingPaths&) = delete;

    Rule& rule(const std::string& marker) {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_rules[marker];
    }

    int open(const char* path, int flags, unsigned mode) override {
        const std::string p(path);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto& [marker, r] : m_rules) {
                if (p.find(marker) == std::string::npos || (flags & O_CREAT) == 0) continue;
                if (hits(r.fail_create, ++r.creates)) {
                    errno = EACCES;
                    return -1;
                }
            }
        }
        const int fd = FileSystemCalls::open(path, flags, mode);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_paths[fd] = p;
        }
        return fd;
    }
    int64_t read(int fd, void* buffer, size_t bytes) override {
        if (fails(fd, &Rule::fail_read, &Rule::reads)) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::read(fd, buffer, bytes);
    }
    int64_t write(int fd, const void* buffer, size_t bytes) override {
        if (fails(fd, &Rule::fail_write, &Rule::writes)) {
            errno = EIO;
            return -1;
        }
        return FileSystemCalls::write(fd, buffer, bytes);
    }
    int rename(const char* from, const char* to) override {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const std::string p(from);
            for (auto& [marker, r] : m_rules) {
                if (p.find(marker) != std::string::npos && hits(r.fail_rename, ++r.renames)) {
                    errno = EACCES;
                    return -1;
                }
            }
        }
        return FileSystemCalls::rename(from, to);
    }

private:
    static bool hits(int rule, int count) { return rule == -1 || (rule > 0 && rule == count); }

    bool fails(int fd, int Rule::*when, int Rule::*count) {
        std::lock_guard<std::mutex> lock(m_lock);
        auto path = m_paths.find(fd);
        if (path == m_paths.end()) return false;
        for (auto& [marker, r] : m_rules)
            if (path->second.find(marker) != std::string::npos && hits(r.*when, ++(r.*count))) return true;
        return false;
    }

    std::mutex m_lock;
    std::map<std::string, Rule> m_rules;
    std::map<int, std::string> m_paths;
    FileSystemCalls* m_previous;
};

}  // namespace kvp::test
