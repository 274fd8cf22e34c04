// The "interleave" allocator ("Node Interleaving"): one mapping whose 4 KiB
// pages are spread over a list of NUMA nodes by first touch from threads
// bound to each node.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

struct AsyncHandle;

class InterleaveRegion final : public MappedRegion {};

class InterleaveAllocator final : public MemoryAllocator {
public:
    bool Hashed = true;
    // Kept and written with the settings; the allocation does not consult it.
    bool mbind = false;
    OptionalFlagConfig LockedPages{"LockedPages", 1};
    // In the user's order; duplicates give a node several shares.
    std::vector<uint64_t> Nodes;

    // Defaults, with the usable nodes.
    InterleaveAllocator();
    InterleaveAllocator(bool hashed, bool mbind, int32_t locked_mode, std::vector<uint64_t> nodes);

    const char* name() const override { return "interleave"; }
    const char* label() const override { return "Node Interleaving"; }
    bool usable() const override;
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment_exponent,
                                           uint64_t bytes) override;
    std::unique_ptr<Object> settings_object() const override;
    std::unique_ptr<MemoryAllocator> clone() const override;
    std::unique_ptr<Object> allocator_object() const override;
    int print_settings(int first_item) const override;
    void settings_menu(int item) override;

    // Nodes = the known nodes with normal memory (or all known nodes, with a
    // warning, when none has).
    void use_usable_nodes();

    // Reads "Hashed", "mbind", "LockedPages" and "Nodes" (node numbers 0 to
    // max_numa_node); an empty "Nodes" raises InvalidParametersException("",
    // "Node list cannot be empty.").
    static std::unique_ptr<InterleaveAllocator> from_object(const ConfigNode& node);
};

// The largest node number Linux can give (at most 2^10 nodes). Node
// numbers are not checked against this machine's nodes: one it lacks simply
// does not bind.
inline constexpr uint64_t max_numa_node = 1023;

// The type object registered under "interleave".
const MemoryAllocatorType& interleave_allocator_type();

// CRC-32C of the 8 little-endian bytes of the address, initial value 0 and
// no final inversion (the crc32 instruction on 0 and the address).
uint32_t page_hash(uint64_t address);

// Whether the page at `page` goes to node index `index` of `count`: by the
// page hash, or round-robin counted in pages from `first`.
bool page_belongs_to(uint64_t page, uint64_t first, uint64_t index, uint64_t count, bool hashed);

// Writes every page of [first, end) that belongs to the index, from the
// calling thread. Both ends are page-aligned.
void place_index_pages(char* first, char* end, uint64_t index, uint64_t count, bool hashed);

// Places the pages of one interleave allocation: run(i) binds the calling
// thread to entry i of the node list and writes the pages of index i.
// A thread that could not bind leaves a message.
class PagePlacementTask final : public ParallelTask {
public:
    PagePlacementTask(bool hashed, char* first, char* end, const std::vector<uint64_t>& nodes)
        : m_hashed(hashed), m_first(first), m_end(end), m_nodes(nodes) {}

    void run(uint64_t index) override;

    // Read after every index has been joined.
    std::map<uint64_t, uint64_t> node_bytes;
    std::vector<std::string> messages;

private:
    bool m_hashed;
    char* m_first;
    char* m_end;
    const std::vector<uint64_t>& m_nodes;
    ByteSpinLock m_lock;
};

// The node's task queue in the context, made on first request with at most
// `node_threads` workers, each bound to the node's cores when it starts.
Parallelizer& node_queue(AllocationContext& context, uint64_t node);
// Starts task.run(index) on the node's queue; the handle's join waits for it
// and raises its failure.
void dispatch_on_node(AsyncHandle& handle, AllocationContext& context, uint64_t node, ParallelTask& task,
                      uint64_t index);

}  // namespace kvp
