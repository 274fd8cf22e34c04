// Selectable allocators of working memory, their registry by name, the owned
// region they hand out and what an allocation runs with and reports; and the
// "malloc" allocator.
//
// Allocation failure is not an exception: an allocator returns a region whose
// pointer is null and the caller decides (see allocate_or_fail).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_format.h"

namespace kvp {

class ConfigNode;
class Object;
class Parallelizer;

// A one-byte lock for short map updates; usable with std::lock_guard.
class ByteSpinLock {
public:
    void lock() noexcept;
    void unlock() noexcept { m_byte.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_byte{0};
};

// Filled once by the allocation that made its region.
struct PlacementReport {
    uint64_t total = 0;      // bytes of the region
    uint64_t large = 0;      // bytes backed by large pages
    uint64_t locked = 0;     // bytes locked in memory
    uint64_t page_size = 0;  // large-page size, 0 when not known
    std::map<uint64_t, uint64_t> node_bytes;  // node id -> bytes known to lie there
    std::vector<std::string> messages;        // one per placement problem

    explicit PlacementReport(uint64_t total = 0) : total(total) {}

    // Adds another region's report (null: nothing). The page size is the
    // common one: taken from the source while this report is empty, 0 once
    // two regions disagree.
    void merge(const PlacementReport* source);
};

// An owned block of working memory. The base owns only the report; each form
// gives its block back in its own destructor. A null pointer owns nothing else.
class MemoryRegion {
public:
    void* pointer = nullptr;
    uint64_t size = 0;
    std::unique_ptr<PlacementReport> report;

    MemoryRegion() = default;
    MemoryRegion(const MemoryRegion&) = delete;
    MemoryRegion& operator=(const MemoryRegion&) = delete;
    virtual ~MemoryRegion();

    // Replaces (and frees) any report the region held.
    PlacementReport& make_report(uint64_t total);
};

// What every allocate call runs with; owned by the caller, who keeps it alive
// while regions are allocated through it.
class AllocationContext {
public:
    Parallelizer* parallelizer = nullptr;  // not owned; runs the first-touch fill
    uint64_t tasks = 1;                    // task count of the caller's parallelism setting
    uint64_t node_threads = 0;             // workers per node queue, 0 for no limit
    ByteSpinLock lock;                     // guards node_queues
    // Task queues whose workers are bound to each node's cores, made on demand
    // by the interleave allocator; destroyed (threads ended) with the context.
    std::map<uint64_t, std::unique_ptr<Parallelizer>> node_queues;

    AllocationContext();
    AllocationContext(Parallelizer* parallelizer, uint64_t tasks, uint64_t node_threads = 0);
    AllocationContext(const AllocationContext&) = delete;
    AllocationContext& operator=(const AllocationContext&) = delete;
    ~AllocationContext();
};

// A page option of an allocator: 0 disabled, 1 attempt, 2 forced. `name` is
// its configuration key and the operation name of its errors.
struct OptionalFlagConfig {
    const char* name;
    int32_t mode;

    // "disabled", "attempt", "forced"; other modes raise
    // InvalidParametersException(name, "Invalid Mode").
    const char* config_text() const;
    // The option as a string node.
    std::unique_ptr<ConfigNode> to_config_node() const;
    // Reads the string under `name`: a non-string fails labelled "Mode", an
    // unknown text with InvalidParametersException(name, "Invalid Mode: <text>").
    void read(const Object& object);
    // "Disabled" 'R', "Attempt" 'Y', "Forced" 'G'; other modes raise
    // InvalidParametersException("OptionalFlagConfig", "Invalid Mode").
    ColorString display() const;
    // {"Value": config text, "DisplayText": display text}; other modes raise
    // InvalidParametersException("OptionalFlagSelector", "Invalid Mode").
    std::unique_ptr<Object> selector_object() const;
    // disabled -> attempt -> forced -> disabled.
    void cycle() { mode = (mode + 1) % 3; }
};

class MemoryAllocator {
public:
    virtual ~MemoryAllocator() = default;

    virtual const char* name() const = 0;   // registry key
    virtual const char* label() const = 0;  // shown to the user
    // Whether the settings can be met here; a form may print a warning.
    virtual bool usable() const { return true; }
    // At least `bytes` bytes starting at a multiple of 2^alignment_exponent;
    // the pointer is null when the memory could not be had.
    virtual std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                                   uint64_t bytes) = 0;
    // The allocator's own keys; empty by default.
    virtual std::unique_ptr<Object> settings_object() const;
    virtual std::unique_ptr<MemoryAllocator> clone() const = 0;
    // "Allocator": {"Value": name, "DisplayText": label}; forms with settings
    // add their entries after it.
    virtual std::unique_ptr<Object> allocator_object() const;
    // One numbered line per setting; returns the next free item number.
    virtual int print_settings(int first_item) const { return first_item; }
    // Applies the choice of an item counted from 0 within this allocator's lines.
    virtual void settings_menu(int item) {}

protected:
    MemoryAllocator() = default;
    MemoryAllocator(const MemoryAllocator&) = default;
    MemoryAllocator& operator=(const MemoryAllocator&) = default;
};

// The static type objects kept in the registry.
class MemoryAllocatorType {
public:
    virtual ~MemoryAllocatorType() = default;
    virtual const char* label() const = 0;
    virtual std::unique_ptr<MemoryAllocator> create() const = 0;
    virtual std::unique_ptr<MemoryAllocator> create_from_object(const ConfigNode& object) const = 0;
};

// Owns an allocator; assigning from another holder stores a clone of its
// allocator and then destroys the one held before.
class AllocatorHolder {
public:
    AllocatorHolder() = default;
    explicit AllocatorHolder(std::unique_ptr<MemoryAllocator> allocator) : m_allocator(std::move(allocator)) {}
    AllocatorHolder(const AllocatorHolder& other);
    AllocatorHolder& operator=(const AllocatorHolder& other);
    AllocatorHolder(AllocatorHolder&&) noexcept = default;
    AllocatorHolder& operator=(AllocatorHolder&&) noexcept = default;

    MemoryAllocator* get() const { return m_allocator.get(); }
    MemoryAllocator& operator*() const { return *m_allocator; }
    MemoryAllocator* operator->() const { return m_allocator.get(); }
    explicit operator bool() const { return m_allocator != nullptr; }
    // Stores the new allocator, then destroys the old one.
    void reset(std::unique_ptr<MemoryAllocator> allocator);

private:
    std::unique_ptr<MemoryAllocator> m_allocator;
};

// Name -> type, ordered by name; filled during static initialisation.
std::map<std::string, const MemoryAllocatorType*, std::less<>>& allocator_registry();
// The names in registration order, the order the allocator menu shows.
const std::vector<std::string>& allocator_names();

// A name registered twice prints "Duplicate Allocator Type" and ends the
// program with exit code 1. A null name raises std::logic_error.
void register_allocator_type(const char* name, const MemoryAllocatorType* type);

// An unknown name raises InvalidParametersException("",
// "Invalid Memory Allocator: <name>", a line "Valid allocators: …" under
// it); names are case-sensitive.
std::unique_ptr<MemoryAllocator> create_allocator(std::string_view name);
std::unique_ptr<MemoryAllocator> create_allocator_from_object(std::string_view name, const ConfigNode& object);
// The node must be an Object; its "Allocator" string names the type, whose
// own keys are siblings of "Allocator".
std::unique_ptr<MemoryAllocator> load_memory_allocator(const ConfigNode& object);

// Stores create_allocator(name), then destroys the old allocator.
void replace_allocator(std::unique_ptr<MemoryAllocator>& holder, std::string_view name);
void replace_allocator(AllocatorHolder& holder, std::string_view name);

// First-touch fill: writes every page of [p, p + bytes) once. The values
// follow floor(tasks / 4) chunks, each counting its words from 0; when
// tasks > 7 the writing is shared out on the parallelizer in one piece per
// task cut on page boundaries, else it runs on the calling thread. Zero bytes
// write nothing.
void touch_pages(void* p, uint64_t bytes, Parallelizer* parallelizer, uint64_t tasks);
// Where the pages of a fresh block lie, per node. No step asks the system,
// so the map is always empty.
std::map<uint64_t, uint64_t> tally_page_nodes(void* p, uint64_t bytes, Parallelizer* parallelizer,
                                              uint64_t tasks);

// A settings line of an allocator: the item number right-aligned in four
// columns, then the label in a 32-byte column and the value in its colour.
void print_numbered_setting(int item, std::string_view label, const ColorString& value);

// Option `option` "    Memory Allocator:" with the allocator's label in 'T',
// an empty line, the allocator's own rows from option + 1 and an empty line.
// Returns the next free option number.
int print_memory_line(const MemoryAllocator& allocator, int option);

// The "malloc" form: aligned blocks of the system allocator.
class MallocRegion final : public MemoryRegion {
public:
    ~MallocRegion() override;
};

class MallocAllocator final : public MemoryAllocator {
public:
    const char* name() const override { return "malloc"; }
    const char* label() const override { return "C malloc()"; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override;
    std::unique_ptr<MemoryAllocator> clone() const override;
};

const MemoryAllocatorType& malloc_allocator_type();

}  // namespace kvp
