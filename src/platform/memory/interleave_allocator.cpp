/*
 * Spreads the pages of one mapping over NUMA nodes by having a thread bound to each node write its
 * share first. The allocator maps and locks the range untouched, then starts one task index per
 * entry of Nodes on that node's queue and joins them all before it fills in the region. Page
 * ownership depends only on the address, the index and the count, so the tasks need no
 * coordination over pages and share a lock just for their messages. The queues live in the
 * AllocationContext and are reused by later allocations. A region with a null pointer reports
 * failure.
 */
#include "platform/memory/interleave_allocator.h"

#include <nmmintrin.h>
#include <sys/mman.h>

#include <limits>
#include <mutex>
#include <optional>

#include "config/object.h"
#include "config/setting_numbers.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/raise.h"
#include "core/terminate.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/parallel/task_queue.h"
#include "platform/parallel/task_wrappers.h"
#include "platform/topology/numa.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr uint64_t page_bytes = 4096;

class InterleaveAllocatorType final : public MemoryAllocatorType {
public:
    const char* label() const override { return "Node Interleaving"; }
    std::unique_ptr<MemoryAllocator> create() const override { return std::make_unique<InterleaveAllocator>(); }
    std::unique_ptr<MemoryAllocator> create_from_object(const ConfigNode& object) const override {
        return InterleaveAllocator::from_object(object);
    }
};

}  // namespace

InterleaveAllocator::InterleaveAllocator() {
    use_usable_nodes();
}

// Takes the node list as given, without asking the system for its nodes.
InterleaveAllocator::InterleaveAllocator(bool hashed, bool mbind, int32_t locked_mode, std::vector<uint64_t> nodes)
    : Hashed(hashed), mbind(mbind), LockedPages{"LockedPages", locked_mode}, Nodes(std::move(nodes)) {}

void InterleaveAllocator::use_usable_nodes() {
    Nodes = usable_nodes(numa_node_list(), normal_memory_nodes());
}

bool InterleaveAllocator::usable() const {
    // Without locking there is nothing to ask the kernel, and no warning is printed.
    if (LockedPages.mode == 0) return true;
    return page_lock_check();
}

std::unique_ptr<MemoryRegion> InterleaveAllocator::allocate(AllocationContext& context, uint32_t alignment_exponent,
                                                            uint64_t bytes) {
    auto region = std::make_unique<InterleaveRegion>();
    // Nothing to map or touch; mapping zero bytes would fail anyway.
    if (bytes == 0) return region;

    constexpr uint64_t max = std::numeric_limits<uint64_t>::max();
    // Requests whose rounding would wrap fail rather than come back small.
    if (bytes > max - (page_bytes - 1)) return region;
    uint64_t size = (bytes + page_bytes - 1) & ~(page_bytes - 1);
    uint64_t length = size;
    if (alignment_exponent >= 13) {
        if (alignment_exponent >= 64) return region;
        uint64_t extra = (uint64_t(1) << alignment_exponent) - 1;
        if (size > max - extra - (page_bytes - 1)) return region;
        // The padding leaves room to move the start up to the alignment. With exponent 21 and 5000
        // bytes, size is 8192 and length becomes 2105344, which is 2 MiB plus the two pages.
        length = (size + extra + page_bytes - 1) & ~(page_bytes - 1);
    }

    // Through the mapping seam, as the "mmap" allocator's regions go.
    void* mapping = MappedMemorySystem::map(length, false);
    if (mapping == nullptr) return region;
    // From here the region owns the mapping, so an exception further down unmaps it.
    region->mapping = mapping;
    region->mapping_length = length;

    // Exponents of 12 and below need no padding, as mmap already returns page-aligned addresses.
    uint64_t alignment = uint64_t(1) << (alignment_exponent > 12 ? alignment_exponent : 12);
    uint64_t start = (reinterpret_cast<uint64_t>(mapping) + alignment - 1) & ~(alignment - 1);
    char* first = reinterpret_cast<char*>(start);

    uint64_t locked = 0;
    // Must come before the placement. With mode 2 a refused lock ends the allocation; with mode 1
    // it goes on with locked left at 0.
    if (!lock_fresh_pages(first, size, LockedPages.mode, locked)) {
        region->release();
        return std::make_unique<InterleaveRegion>();
    }

    // Declared outside the block below so that it outlives the handles, whose tasks use it. It
    // refers to Nodes without copying, so the list must not change until the joins are done.
    PagePlacementTask task(Hashed, first, first + size, Nodes);
    {
        size_t count = Nodes.size();
        // Destroying the handles waits for every task still running, so a
        // failure leaves no writer in the region when it is unmapped.
        std::unique_ptr<AsyncHandle[]> handles(new AsyncHandle[count]);
        // The index, not the node number, decides the share. With Nodes {0, 0, 1}, indexes 0 and 1
        // both run on node 0's queue and give it about two thirds of the pages.
        for (size_t i = 0; i < count; i++) dispatch_on_node(handles[i], context, Nodes[i], task, i);
        for (size_t i = 0; i < count; i++) handles[i].operation->join();
    }

    region->pointer = first;
    // The size rounded up to whole pages, without the alignment padding; releasing uses
    // mapping_length instead.
    region->size = size;
    PlacementReport& report = region->make_report(size);
    report.locked = locked;
    report.node_bytes = std::move(task.node_bytes);
    report.messages = std::move(task.messages);
    return region;
}

std::unique_ptr<Object> InterleaveAllocator::settings_object() const {
    auto object = Object::create();
    object->add_bool("Hashed", Hashed);
    object->add_bool("mbind", mbind);
    object->add_node("LockedPages", LockedPages.to_config_node());
    ConfigArrayNode& nodes = object->add_array("Nodes");
    for (uint64_t node : Nodes) nodes.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(node)));
    return object;
}

std::unique_ptr<InterleaveAllocator> InterleaveAllocator::from_object(const ConfigNode& node) {
    const Object& object = node.expect_object("Memory Allocator");
    // Starts from an empty list, since the numbers read below are appended; the default
    // constructor would already have filled in the usable nodes.
    auto allocator = std::make_unique<InterleaveAllocator>(true, false, 1, std::vector<uint64_t>());
    allocator->LockedPages.read(object);
    allocator->Hashed = object.get_bool("Hashed");
    allocator->mbind = object.get_bool("mbind");
    const ConfigArrayNode& nodes = object.get_array("Nodes");
    // With no nodes, allocate would start no task and leave every page untouched.
    if (nodes.empty()) throw_invalid_parameters("", "Node list cannot be empty.");
    constexpr SettingRange node_numbers = count_range(0, max_numa_node);
    for (size_t i = 0; i < nodes.size(); i++) {
        allocator->Nodes.push_back(read_setting_count(nodes[i], "Nodes", node_numbers));
    }
    return allocator;
}

std::unique_ptr<MemoryAllocator> InterleaveAllocator::clone() const {
    return std::make_unique<InterleaveAllocator>(*this);
}

std::unique_ptr<Object> InterleaveAllocator::allocator_object() const {
    // The report form: no "mbind"; values with their display texts.
    std::unique_ptr<Object> object = MemoryAllocator::allocator_object();
    Object& hashed = object->add_object("Hashed");
    hashed.add_string("Value", Hashed ? "true" : "false");
    hashed.add_string("DisplayText", Hashed ? "Hashed" : "Round-Robin");
    object->add_node("LockedPages", LockedPages.selector_object());
    Object& nodes = object->add_object("Nodes");
    ConfigArrayNode& values = nodes.add_array("Value");
    for (uint64_t node : Nodes) values.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(node)));
    nodes.add_string("DisplayText", join_u64(Nodes));
    return object;
}

int InterleaveAllocator::print_settings(int first_item) const {
    if (numa_node_list().size() == 1) {
        Console::println_color("        (This allocator is useful only when there are multiple NUMA nodes.)", 'Y');
        Console::println_white();
    }
    uint64_t item = static_cast<uint64_t>(first_item);
    ColorString locking = LockedPages.display();
    print_numbered_setting(item, "    NUMA nodes:", join_u64(Nodes), 'T');
    print_numbered_setting(item + 1, "    Page Mapping:", Hashed ? "Hashed" : "Round-Robin", 'G');
    print_numbered_setting(item + 2, "    Lock Pages in Memory:", locking.text, locking.color);
    // The next free item number, so that a caller can go on numbering after these three.
    return first_item + 3;
}

void InterleaveAllocator::settings_menu(int item) {
    switch (item) {
    case 0: {
        Nodes.clear();
        Console::println_color("\n\nEnter NUMA node #'s one-by-one. Enter nothing to stop.", ' ');
        Console::println_white();
        Console::println_color("    - Duplicating nodes allow for imbalanced interleaving.", 'w');
        Console::println_color("    - Non-existant nodes simply won't bind.", ' ');
        Console::println();
        for (;;) {
            std::string line = Console::prompt_line(std::string_view("Node #"), 'T');
            // A line that does not start with a digit ends the input, so "-1" stops just as an
            // empty line does.
            if (line.empty() || !is_digit(line[0])) break;
            // "3x" or a number past the node numbering is no node: asked again.
            std::optional<uint64_t> node = parse_whole_digits(line);
            if (node && *node <= max_numa_node) Nodes.push_back(*node);
        }
        // Keeps the list from staying empty when no valid number was entered.
        if (Nodes.empty()) use_usable_nodes();
        break;
    }
    case 1:
        Hashed = !Hashed;
        break;
    case 2:
        LockedPages.cycle();
        break;
    case 3:
        mbind = !mbind;
        break;
    default:
        break;
    }
}

const MemoryAllocatorType& interleave_allocator_type() {
    static const InterleaveAllocatorType type;
    return type;
}

uint32_t page_hash(uint64_t address) {
    // The instruction leaves the upper 32 bits zero, so the cast drops nothing.
    return static_cast<uint32_t>(_mm_crc32_u64(0, address));
}

// Gives each page to exactly one index below count, which must not be zero. Round-robin with first
// 0x10000, page 0x15000 and count 3: the page is number 5, and 5 % 3 gives index 2. The hash takes
// the absolute address, so first plays no part there.
bool page_belongs_to(uint64_t page, uint64_t first, uint64_t index, uint64_t count, bool hashed) {
    if (hashed) return page_hash(page) % count == index;
    return ((page - first) / page_bytes) % count == index;
}

void place_index_pages(char* first, char* end, uint64_t index, uint64_t count, bool hashed) {
    if (hashed) {
        for (char* page = first; page < end; page += page_bytes) {
            // Hash owners follow no stride, so each index walks the whole range and skips the
            // others' pages. No parallelizer is passed, because the writing thread determines the
            // node.
            if (page_hash(reinterpret_cast<uint64_t>(page)) % count == index) touch_pages(page, page_bytes, nullptr, 1);
        }
        return;
    }
    uint64_t remaining = static_cast<uint64_t>(end - first) / page_bytes;
    // Steps straight from one own page to the next: index 1 of 3 in a range of 7 pages writes
    // pages 1 and 4.
    for (uint64_t p = index; p < remaining; p += count) touch_pages(first + p * page_bytes, page_bytes, nullptr, 1);
}

void PagePlacementTask::run(uint64_t index) {
    uint64_t node = m_nodes[index];
    // Binding must precede the first write, which fixes the page's node. If it fails the pages are
    // still written, so none is left out, and only their placement is uncertain.
    bool bound = CoreAffinity::apply(node);
    place_index_pages(m_first, m_end, index, m_nodes.size(), m_hashed);
    // Taken after the writes, so the threads fill their pages in parallel.
    std::lock_guard<ByteSpinLock> guard(m_lock);
    if (!bound) {
        messages.push_back("Thread " + std::to_string(index) + " failed to bind to node " + std::to_string(node) +
                           ".");
    }
}

Parallelizer& node_queue(AllocationContext& context, uint64_t node) {
    // Held over both lookup and insertion, so two callers asking for the same node cannot each
    // make a queue.
    std::lock_guard<ByteSpinLock> guard(context.lock);
    auto found = context.node_queues.find(node);
    if (found != context.node_queues.end()) return *found->second;
    // Captures the node by value, because workers may call this after node_queue has returned.
    auto bind_worker = [node](uint64_t) {
        // Runs on a queue worker, where nothing would catch a failure.
        try {
            SchedulingGroup group = SchedulingGroup::of_node(node);
            if (group.empty() || group.bind_current_thread()) return;
            std::lock_guard<std::mutex> console(console_mutex);
            Console::print_warning("Failed to set thread affinity: " +
                                   to_string_core_mask(group.mask().bytes(), group.mask().words()));
        } catch (...) {
            end_after_thread_failure("An exception was thrown while binding a worker to its node.");
        }
    };
    auto queue = std::make_unique<TaskQueue>(context.node_threads, bind_worker);
    // The reference stays good after the move, as the map entry takes over the pointer and the
    // queue itself does not move.
    Parallelizer& result = *queue;
    context.node_queues.emplace(node, std::move(queue));
    return result;
}

void dispatch_on_node(AsyncHandle& handle, AllocationContext& context, uint64_t node, ParallelTask& task,
                      uint64_t index) {
    Parallelizer& queue = node_queue(context, node);
    if (auto* dispatching = dynamic_cast<DispatchingParallelizer*>(&queue)) {
        dispatching->launch(handle, task, index);
        return;
    }
    // A queue without dispatch of its own runs the task here, still through
    // an AsyncTask in the handle so that joining is the same.
    release_async_operation(handle);
    auto* async = new (handle.storage) AsyncTask(task);
    handle.operation = async;
    async->run(index);
}

}  // namespace kvp
