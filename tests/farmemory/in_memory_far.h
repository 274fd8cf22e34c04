// The tests' far memory: byte arrays in memory behind the FarMemory and
// FileAllocator interfaces, so that the layers above far memory are tested
// without files.
//
// An InMemoryFarArray made by an InMemoryFarAllocator keeps its bytes in the
// allocator's store under its name, as files stay under theirs: `rename`
// moves them to the new name, `open` of a name finds them again, and they are
// gone when their object is destroyed unless it was marked kept. A free
// standing array (made directly) keeps its bytes to itself. Every transfer
// that moves bytes first runs the allocator's failure hook, which may throw,
// so a test can make the n-th transfer fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "farmemory/far_memory.h"

namespace kvp::test {

class InMemoryFarAllocator;

class InMemoryFarArray final : public PersistentMemory {
public:
    // A free-standing array of `bytes` zero bytes.
    explicit InMemoryFarArray(uint64_t bytes, std::optional<std::string> name = std::nullopt)
        : InMemoryFarArray(nullptr, bytes, std::move(name), nullptr) {}
    ~InMemoryFarArray() override;

    void load(void* destination, uint64_t offset, uint64_t bytes) override {
        check_range("FarMemory::load()", offset, bytes);
        if (bytes == 0) return;
        before_transfer(false, offset, bytes);
        std::memcpy(destination, m_bytes->data() + offset, bytes);
        m_read += bytes;
        count_transfer(false, offset, bytes);
    }

    void store(const void* source, uint64_t offset, uint64_t bytes) override {
        check_range("FarMemory::store()", offset, bytes);
        if (bytes == 0) return;
        if (m_read_only) throw FileIO::FileException("FarMemory::store()", name(), "The object is open read only.");
        before_transfer(true, offset, bytes);
        std::memcpy(m_bytes->data() + offset, source, bytes);
        m_written += bytes;
        count_transfer(true, offset, bytes);
    }

    void rename(std::string name, bool read_only) override;

    bool read_only() const { return m_read_only; }

    uint64_t bytes_read() const { return m_read; }
    uint64_t bytes_written() const { return m_written; }
    // The end of the furthest range read or written.
    uint64_t high_water() const { return m_high_water; }
    void reset_counters() { m_read = m_written = m_high_water = 0; }

    unsigned char* data() { return m_bytes->data(); }
    const unsigned char* data() const { return m_bytes->data(); }

private:
    friend class InMemoryFarAllocator;
    using Bytes = std::vector<unsigned char>;

    InMemoryFarArray(InMemoryFarAllocator* owner, uint64_t bytes, std::optional<std::string> name,
                     std::shared_ptr<Bytes> stored)
        : PersistentMemory(bytes, std::move(name)),
          m_owner(owner),
          m_bytes(stored ? std::move(stored) : std::make_shared<Bytes>(bytes)) {}

    void before_transfer(bool store, uint64_t offset, uint64_t bytes);
    void count_transfer(bool store, uint64_t offset, uint64_t bytes);

    InMemoryFarAllocator* m_owner;
    std::shared_ptr<Bytes> m_bytes;
    bool m_read_only = false;
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_high_water{0};
};

class InMemoryFarAllocator : public FileAllocator {
public:
    // Runs before every transfer that moves bytes, after its bounds check;
    // what it throws is the transfer's failure.
    using FailureHook = std::function<void(const InMemoryFarArray& array, bool store, uint64_t offset,
                                           uint64_t bytes)>;

    InMemoryFarAllocator() = default;

    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        return create_array(bytes, std::move(name));
    }
    std::unique_ptr<PersistentMemory> open(uint64_t bytes, const std::string& name) override {
        return open_array(bytes, name);
    }
    // The same, with the in-memory type.
    std::unique_ptr<InMemoryFarArray> create_array(uint64_t bytes, std::optional<std::string> name = std::nullopt) {
        if (name) PersistentMemory::check_object_name("FileAllocator::create()", *name);
        std::lock_guard<std::mutex> lock(m_lock);
        if (name && m_store.count(*name) != 0 && m_store[*name].live != nullptr) {
            throw FileIO::FileException("FileAllocator::create()", *name, "The object is in use.");
        }
        std::unique_ptr<InMemoryFarArray> array(new InMemoryFarArray(this, bytes, std::move(name), nullptr));
        m_store[array->name()] = Entry{array->m_bytes, array.get()};
        add_usage(bytes);
        return array;
    }
    std::unique_ptr<InMemoryFarArray> open_array(uint64_t bytes, const std::string& name) {
        PersistentMemory::check_object_name("FileAllocator::open()", name);
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_store.find(name);
        if (found == m_store.end()) throw FileIO::FileException("FileAllocator::open()", name, "No such object.");
        if (found->second.live != nullptr) {
            throw FileIO::FileException("FileAllocator::open()", name, "The object is in use.");
        }
        if (found->second.bytes->size() != bytes) {
            throw FileIO::FileException("FileAllocator::open()", name, "The object has another size.");
        }
        std::unique_ptr<InMemoryFarArray> array(new InMemoryFarArray(this, bytes, name, found->second.bytes));
        found->second.live = array.get();
        add_usage(bytes);
        return array;
    }

    uint64_t bytes_in_use() const override { return m_in_use; }
    uint64_t bytes_peak() const override { return m_peak; }
    uint64_t bytes_read() const override { return m_read; }
    uint64_t bytes_written() const override { return m_written; }

    void set_failure_hook(FailureHook hook) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_hook = std::make_shared<FailureHook>(std::move(hook));
    }
    // A hook under which the n-th transfer from now on (1 = the next one)
    // raises a FileException, and every other passes.
    void fail_transfer(uint64_t n) {
        auto seen = std::make_shared<std::atomic<uint64_t>>(0);
        set_failure_hook([seen, n](const InMemoryFarArray& array, bool, uint64_t, uint64_t) {
            if (++*seen == n) throw FileIO::FileException(5, "InMemoryFarArray", array.name(), "Transfer failed.");
        });
    }

    // Whether the store holds bytes under the name (a live or kept object).
    bool holds(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_store.count(name) != 0;
    }
    std::vector<std::string> stored_names() const {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<std::string> names;
        for (const auto& [name, entry] : m_store) names.push_back(name);
        return names;
    }

private:
    friend class InMemoryFarArray;

    struct Entry {
        std::shared_ptr<InMemoryFarArray::Bytes> bytes;
        InMemoryFarArray* live = nullptr;
    };

    void add_usage(uint64_t bytes) {
        const uint64_t used = m_in_use += bytes;
        uint64_t peak = m_peak;
        while (peak < used && !m_peak.compare_exchange_weak(peak, used)) {
        }
    }

    mutable std::mutex m_lock;
    std::map<std::string, Entry> m_store;
    std::shared_ptr<FailureHook> m_hook;
    std::atomic<uint64_t> m_in_use{0};
    std::atomic<uint64_t> m_peak{0};
    std::atomic<uint64_t> m_read{0};
    std::atomic<uint64_t> m_written{0};
};

// An in-memory allocator that notes the size of every array it makes.
class NotingFarAllocator final : public InMemoryFarAllocator {
public:
    std::unique_ptr<PersistentMemory> create(uint64_t bytes,
                                             std::optional<std::string> name = std::nullopt) override {
        sizes.push_back(bytes);
        return InMemoryFarAllocator::create(bytes, std::move(name));
    }
    std::vector<uint64_t> sizes;
};

inline InMemoryFarArray::~InMemoryFarArray() {
    if (m_owner == nullptr) return;
    std::lock_guard<std::mutex> lock(m_owner->m_lock);
    m_owner->m_in_use -= size();
    auto found = m_owner->m_store.find(name());
    if (found == m_owner->m_store.end() || found->second.live != this) return;
    if (kept()) {
        found->second.live = nullptr;
    } else {
        m_owner->m_store.erase(found);
    }
}

inline void InMemoryFarArray::rename(std::string name, bool read_only) {
    PersistentMemory::check_object_name("PersistentMemory::rename()", name);
    if (m_owner != nullptr && name != this->name()) {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        auto& store = m_owner->m_store;
        auto target = store.find(name);
        if (target != store.end() && target->second.live != nullptr) {
            throw FileIO::FileException("PersistentMemory::rename()", name, "The object is in use.");
        }
        // Like a file rename, the new name replaces what was stored under it.
        store[name] = InMemoryFarAllocator::Entry{m_bytes, this};
        auto old = store.find(this->name());
        if (old != store.end() && old->second.live == this) store.erase(old);
    }
    set_name(std::move(name));
    m_read_only = read_only;
}

inline void InMemoryFarArray::before_transfer(bool store, uint64_t offset, uint64_t bytes) {
    if (m_owner == nullptr) return;
    std::shared_ptr<InMemoryFarAllocator::FailureHook> hook;
    {
        std::lock_guard<std::mutex> lock(m_owner->m_lock);
        hook = m_owner->m_hook;
    }
    if (hook && *hook) (*hook)(*this, store, offset, bytes);
}

inline void InMemoryFarArray::count_transfer(bool store, uint64_t offset, uint64_t bytes) {
    const uint64_t end = offset + bytes;
    uint64_t high = m_high_water;
    while (high < end && !m_high_water.compare_exchange_weak(high, end)) {
    }
    if (m_owner == nullptr) return;
    (store ? m_owner->m_written : m_owner->m_read) += bytes;
}

}  // namespace kvp::test
