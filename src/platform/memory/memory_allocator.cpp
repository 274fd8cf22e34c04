/*
 * Holds the machinery shared by the working-memory allocators: page option settings, a
 * name-to-type registry, the first-touch fill and the plain heap allocator. A name or
 * configuration object is looked up in the registry, whose type object creates the allocator. Its
 * allocate call returns a region that owns the block and carries a placement report. The fill cuts
 * its writing by page but derives the values from separate, coarser chunks, so what is written
 * does not depend on which worker writes it. Types must be registered before the first lookup by
 * name.
 */
#include "platform/memory/memory_allocator.h"

#include <immintrin.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "config/object.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

void ByteSpinLock::lock() noexcept {
    for (;;) {
        // Reset on every turn, because a failed exchange stores the value it saw here; left at 1,
        // the next exchange would succeed on a lock that is still held. The weak form may also
        // fail without cause, which the loop absorbs. Acquire pairs with the release store in
        // unlock. The lock is not recursive: a thread taking it twice spins for good.
        uint8_t expected = 0;
        if (m_byte.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
        _mm_pause();
    }
}

MemoryRegion::~MemoryRegion() = default;

void PlacementReport::merge(const PlacementReport* source) {
    if (source == nullptr) return;
    // Must be decided before total grows, since a total of 0 is what marks this report as still
    // empty. A disagreement is final: once page_size is 0, a source with 2097152 differs from it
    // and sets 0 again. A source of 0 bytes cannot cause a disagreement.
    if (total == 0) {
        page_size = source->page_size;
    } else if (source->total != 0 && source->page_size != page_size) {
        page_size = 0;
    }
    total += source->total;
    large += source->large;
    locked += source->locked;
    for (const auto& [node, bytes] : source->node_bytes) node_bytes[node] += bytes;
    messages.insert(messages.end(), source->messages.begin(), source->messages.end());
}

// The returned reference dies with the region or at the next make_report call.
PlacementReport& MemoryRegion::make_report(uint64_t total) {
    report = std::make_unique<PlacementReport>(total);
    return *report;
}

AllocationContext::AllocationContext() = default;

AllocationContext::AllocationContext(Parallelizer* parallelizer, uint64_t tasks, uint64_t node_threads)
    : parallelizer(parallelizer), tasks(tasks), node_threads(node_threads) {}

// Defined here because destroying node_queues needs the complete Parallelizer type, which the
// header only forward-declares.
AllocationContext::~AllocationContext() = default;

void print_numbered_setting(int item, std::string_view label, const ColorString& value) {
    print_numbered_setting(static_cast<uint64_t>(item), label, value.text, value.color);
}

int print_memory_line(const MemoryAllocator& allocator, int option) {
    Console::print_right(4, static_cast<int64_t>(option), 'w');
    Console::print("    Memory Allocator:       ", 'w');
    Console::println_color(allocator.label(), 'T');
    Console::println_color("", 'w');
    // An allocator without settings returns the number it was given, so option 3 then yields 4 as
    // the next free one.
    const int next = allocator.print_settings(option + 1);
    Console::println();
    return next;
}

// ---------------------------------------------------------------------------
// Page options

namespace {

// The three tables are indexed by mode and must keep the same order; read() also takes the index
// of the matching text as the mode.
const char* const mode_texts[] = {"disabled", "attempt", "forced"};
const char* const mode_display_texts[] = {"Disabled", "Attempt", "Forced"};
const char mode_colors[] = {'R', 'Y', 'G'};

// Mode is a public field that can hold any number, so this check has to precede each use as a
// table index.
bool valid_mode(int32_t mode) { return mode >= 0 && mode <= 2; }

}  // namespace

const char* OptionalFlagConfig::config_text() const {
    if (!valid_mode(mode)) throw_invalid_parameters(name, "Invalid Mode");
    return mode_texts[mode];
}

std::unique_ptr<ConfigNode> OptionalFlagConfig::to_config_node() const {
    return std::make_unique<ConfigStringNode>(config_text());
}

void OptionalFlagConfig::read(const Object& object) {
    const std::string& text = object.get(name).expect_string("Mode").value();
    // The match is exact and case-sensitive, so "Forced", the display text, is rejected. The mode
    // changes only on a match.
    for (int32_t m = 0; m < 3; m++) {
        if (text == mode_texts[m]) {
            mode = m;
            return;
        }
    }
    throw_invalid_parameters(name, "Invalid Mode: " + text);
}

ColorString OptionalFlagConfig::display() const {
    if (!valid_mode(mode)) throw_invalid_parameters("OptionalFlagConfig", "Invalid Mode");
    return ColorString{mode_colors[mode], mode_display_texts[mode]};
}

std::unique_ptr<Object> OptionalFlagConfig::selector_object() const {
    if (!valid_mode(mode)) throw_invalid_parameters("OptionalFlagSelector", "Invalid Mode");
    auto object = Object::create();
    object->add_string("Value", mode_texts[mode]);
    object->add_string("DisplayText", mode_display_texts[mode]);
    return object;
}

// ---------------------------------------------------------------------------
// Allocator interface

std::unique_ptr<Object> MemoryAllocator::settings_object() const { return Object::create(); }

std::unique_ptr<Object> MemoryAllocator::allocator_object() const {
    auto object = Object::create();
    Object& entry = object->add_object("Allocator");
    entry.add_string("Value", name());
    entry.add_string("DisplayText", label());
    return object;
}

AllocatorHolder::AllocatorHolder(const AllocatorHolder& other)
    : m_allocator(other.m_allocator ? other.m_allocator->clone() : nullptr) {}

AllocatorHolder& AllocatorHolder::operator=(const AllocatorHolder& other) {
    // The clone is complete before reset runs, so a clone that throws leaves this holder with its
    // old allocator. Skipping self-assignment keeps pointers obtained from get() valid.
    if (this != &other) reset(other.m_allocator ? other.m_allocator->clone() : nullptr);
    return *this;
}

void AllocatorHolder::reset(std::unique_ptr<MemoryAllocator> allocator) {
    std::unique_ptr<MemoryAllocator> old = std::move(m_allocator);
    m_allocator = std::move(allocator);
}

// ---------------------------------------------------------------------------
// Registry

std::map<std::string, const MemoryAllocatorType*, std::less<>>& allocator_registry() {
    // Built on first call, so registrations made during static initialisation work in whatever
    // order the translation units start. The transparent comparator lets find take a string_view
    // without building a string.
    static std::map<std::string, const MemoryAllocatorType*, std::less<>> registry;
    return registry;
}

namespace {

// Kept beside the map because the map sorts by name and would lose the order of registration.
std::vector<std::string>& registration_order() {
    static std::vector<std::string> names;
    return names;
}

const MemoryAllocatorType& find_allocator_type(std::string_view name) {
    auto& registry = allocator_registry();
    auto it = registry.find(name);
    if (it == registry.end()) {
        throw_invalid_parameters("", "Invalid Memory Allocator: " + std::string(name) +
                                         "\nValid allocators: " + join_texts(allocator_names()));
    }
    return *it->second;
}

}  // namespace

const std::vector<std::string>& allocator_names() { return registration_order(); }

// The registry stores the pointer and not a copy, so the type object must outlive every lookup.
void register_allocator_type(const char* name, const MemoryAllocatorType* type) {
    // Tested first, since building a std::string from null is undefined.
    if (name == nullptr) throw std::logic_error("register_allocator_type: null name");
    std::string key(name);
    auto& registry = allocator_registry();
    // Looked up explicitly because emplace would silently keep the first entry.
    if (registry.find(key) != registry.end()) {
        Console::print_warning("Duplicate Allocator Type");
        exit_program(1);
    }
    // The map copies the key before the next line moves it away; the other way round would
    // register a moved-from name.
    registry.emplace(key, type);
    registration_order().push_back(std::move(key));
}

std::unique_ptr<MemoryAllocator> create_allocator(std::string_view name) {
    return find_allocator_type(name).create();
}

std::unique_ptr<MemoryAllocator> create_allocator_from_object(std::string_view name, const ConfigNode& object) {
    return find_allocator_type(name).create_from_object(object);
}

std::unique_ptr<MemoryAllocator> load_memory_allocator(const ConfigNode& node) {
    const Object& object = node.expect_object("");
    return create_allocator_from_object(object.get_string("Allocator"), object);
}

void replace_allocator(std::unique_ptr<MemoryAllocator>& holder, std::string_view name) {
    // Created before the holder is touched, so an unknown name throws and leaves the old allocator
    // in place. After the swap the old one is destroyed on return.
    std::unique_ptr<MemoryAllocator> fresh = create_allocator(name);
    holder.swap(fresh);
}

void replace_allocator(AllocatorHolder& holder, std::string_view name) { holder.reset(create_allocator(name)); }

// ---------------------------------------------------------------------------
// First touch

namespace {

// The sequential rule over the chunk [a, b) (edge bytes first, then the
// whole 32-bit words between the 4-byte boundaries inside it, counted from 0;
// the values depend on the word index only), limited to the bytes in
// [lo, hi). Each of lo and hi is an end of the chunk or a multiple of 4, so
// no word is split between two calls. Requires a < b and lo < hi.
void touch_part(unsigned char* a, unsigned char* b, unsigned char* lo, unsigned char* hi) {
    // Each edge byte belongs to the one cut that contains it. Edges go first because a word may
    // overwrite them: with an aligned start, the first word replaces the 123. In a chunk of one
    // byte the 64 wins.
    if (lo <= a && a < hi) a[0] = 123;
    if (lo < b && b <= hi) b[-1] = 64;
    // Start rounded up, end rounded down. For a chunk from address 1 to 11 this gives 4 and 8: one
    // word, with bytes 1 and 10 written as edges and 2, 3, 8 and 9 left alone.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(a) + 3) & ~uintptr_t{3};
    const uintptr_t last = reinterpret_cast<uintptr_t>(b) & ~uintptr_t{3};
    const uintptr_t from = std::max(first, reinterpret_cast<uintptr_t>(lo));
    const uintptr_t to = std::min(last, reinterpret_cast<uintptr_t>(hi));
    // Also catches a chunk too short for a word: addresses 5 to 7 give first 8 and last 4, and the
    // subtraction below would wrap.
    if (from >= to) return;
    uint32_t* words = reinterpret_cast<uint32_t*>(from);
    // Index within the chunk, not within the cut, so a cut starting 4096 bytes after first
    // continues at word 1024 and writes what a single pass would.
    const uint64_t j0 = (from - first) / 4;
    const uint64_t count = (to - from) / 4;
    for (uint64_t i = 0; i < count; i++) {
        const uint32_t k = static_cast<uint32_t>(j0 + i);
        words[i] = k * k * 0xC82B9175u - 0x37A899E5u;
    }
}

void touch_range(unsigned char* a, unsigned char* b) { touch_part(a, b, a, b); }

// The chunks that fix the values: floor(tasks / 4) of ceil(bytes / k) bytes,
// the word count starting again in each.
struct Chunking {
    uint64_t count;
    uint64_t size;
};

Chunking chunking(uint64_t bytes, uint64_t tasks) {
    // Needs at least 4 tasks, or the division below is by zero; the callers go on only above 7.
    // For 1000 bytes and 12 tasks: 3 chunks of 334 bytes, the last holding 332.
    const uint64_t k = tasks / 4;
    return {k, bytes / k + (bytes % k != 0 ? 1 : 0)};
}

constexpr uint64_t kTouchPage = 4096;
constexpr uint64_t kTouchLargePage = 2097152;

// The pieces that share out the writing: one per task, cut on page
// boundaries (2 MiB ones when every piece gets that much) so that each page
// is faulted in by one worker only. A piece may be empty.
class TouchTask final : public ParallelTask {
public:
    TouchTask(unsigned char* p, uint64_t bytes, uint64_t tasks)
        : m_p(p), m_bytes(bytes), m_chunk(chunking(bytes, tasks).size), m_pieces(tasks) {
        const uint64_t share = bytes / tasks + (bytes % tasks != 0 ? 1 : 0);
        // With 16 tasks, 1 GiB gives shares of 64 MiB and 2 MiB cuts, while 1 MiB gives shares of
        // 64 KiB and 4096-byte cuts.
        m_granule = share >= kTouchLargePage ? kTouchLargePage : kTouchPage;
        m_share = share;
    }

    uint64_t pieces() const { return m_pieces; }

    void run(uint64_t i) override {
        // One piece's end is computed as the next one's start, so the pieces cover the block
        // without gap or overlap.
        const uint64_t lo = boundary(i);
        const uint64_t hi = boundary(i + 1);
        // Happens when shares are smaller than a page: 10000 page-aligned bytes over 16 tasks give
        // a share of 625, and boundaries 1 and 2 both round up to 4096.
        if (lo >= hi) return;
        // Every value chunk that meets the piece, cut to it.
        for (uint64_t c = lo / m_chunk; c * m_chunk < hi; c++) {
            const uint64_t a = c * m_chunk;
            const uint64_t b = std::min(a + m_chunk, m_bytes);
            touch_part(m_p + a, m_p + b, m_p + std::max(a, lo), m_p + std::min(b, hi));
        }
    }

private:
    // Offset where piece i starts: i shares in, moved up to the next page
    // boundary of the address, and never past the end.
    uint64_t boundary(uint64_t i) const {
        // Not rounded, so the bytes before the first page boundary of an unaligned block fall to
        // piece 0.
        if (i == 0) return 0;
        if (i >= m_pieces) return m_bytes;
        const uintptr_t base = reinterpret_cast<uintptr_t>(m_p);
        // The share is rounded up, so the product can pass the end: 9 bytes over 8 tasks give a
        // share of 2, and piece 7 would start at 14.
        const uint64_t offset = std::min(m_share * i, m_bytes);
        // Rounds the address, not the offset, as the block itself may start inside a page. The
        // mask needs a power-of-two granule. Base 4160 and offset 5000 give address 12288, hence
        // offset 8128.
        const uintptr_t address = (base + offset + m_granule - 1) & ~static_cast<uintptr_t>(m_granule - 1);
        return std::min<uint64_t>(address - base, m_bytes);
    }

    unsigned char* m_p;
    uint64_t m_bytes;
    uint64_t m_chunk;
    uint64_t m_pieces;
    uint64_t m_granule = kTouchPage;
    uint64_t m_share = 0;
};

class TallyTask final : public ParallelTask {
public:
    TallyTask(uint64_t bytes, uint64_t chunk, std::vector<std::map<uint64_t, uint64_t>>& maps)
        : m_bytes(bytes), m_chunk(chunk), m_maps(maps) {}

    void run(uint64_t j) override {
        // Rounding up the chunk size can leave trailing chunks with no bytes: 9 bytes and 32 tasks
        // make 8 chunks of 2, and chunk 5 would start at 10.
        if (j * m_chunk >= m_bytes) return;
        // Where the pages landed is not asked of the system.
        m_maps[j].clear();
    }

private:
    uint64_t m_bytes;
    uint64_t m_chunk;
    std::vector<std::map<uint64_t, uint64_t>>& m_maps;
};

}  // namespace

void touch_pages(void* p, uint64_t bytes, Parallelizer* parallelizer, uint64_t tasks) {
    // The edge bytes of an empty range would lie outside it.
    if (bytes == 0) return;
    unsigned char* base = static_cast<unsigned char*>(p);
    if (parallelizer != nullptr && tasks > 7) {
        TouchTask task(base, bytes, tasks);
        // The task lives on this stack frame, so run_range has to finish every piece before
        // returning.
        parallelizer->run_range(task, 0, task.pieces());
        return;
    }
    // Treats the whole range as one chunk. With 4 to 7 tasks the chunk count is 1 as well, so the
    // values agree with that rule.
    touch_range(base, base + bytes);
}

std::map<uint64_t, uint64_t> tally_page_nodes(void* p, uint64_t bytes, Parallelizer* parallelizer,
                                              uint64_t tasks) {
    std::map<uint64_t, uint64_t> merged;
    // Returning here also keeps chunking from dividing by zero below 4 tasks.
    if (tasks <= 7 || bytes == 0) return merged;
    const Chunking c = chunking(bytes, tasks);
    std::vector<std::map<uint64_t, uint64_t>> maps(c.count);
    TallyTask task(bytes, c.size, maps);
    if (parallelizer != nullptr) {
        parallelizer->run_range(task, 0, c.count);
    } else {
        SequentialParallelizer sequential;
        sequential.run_range(task, 0, c.count);
    }
    for (const auto& map : maps) {
        for (const auto& [node, count] : map) merged[node] += count;
    }
    return merged;
}

// ---------------------------------------------------------------------------
// "malloc"

MallocRegion::~MallocRegion() {
    if (pointer != nullptr) aligned_free_or_exit(pointer);
}

std::unique_ptr<MemoryRegion> MallocAllocator::allocate(AllocationContext& context, uint32_t alignment_exponent,
                                                        uint64_t bytes) {
    auto region = std::make_unique<MallocRegion>();
    // Shifting a 64-bit one by 64 or more is undefined. The region goes back with a null pointer,
    // size 0 and no report, as it does when the heap is exhausted.
    if (alignment_exponent >= 64) return region;  // no such alignment can be had
    try {
        // The exponent is a power of two: 6 asks for 64-byte alignment.
        region->pointer = aligned_malloc(bytes, uint64_t{1} << alignment_exponent);
    } catch (const std::bad_alloc&) {
        return region;
    }
    // From here the region owns the block: a failure below frees it.
    touch_pages(region->pointer, bytes, context.parallelizer, context.tasks);
    region->size = bytes;
    // Large, locked and page_size stay 0, since this allocator requests neither large pages nor
    // locking.
    PlacementReport& report = region->make_report(bytes);
    report.node_bytes = tally_page_nodes(region->pointer, bytes, context.parallelizer, context.tasks);
    return region;
}

std::unique_ptr<MemoryAllocator> MallocAllocator::clone() const { return std::make_unique<MallocAllocator>(); }

namespace {

class MallocAllocatorType final : public MemoryAllocatorType {
public:
    const char* label() const override { return "C malloc()"; }
    std::unique_ptr<MemoryAllocator> create() const override { return std::make_unique<MallocAllocator>(); }
    // This allocator has no settings of its own, so the object is not read.
    std::unique_ptr<MemoryAllocator> create_from_object(const ConfigNode&) const override { return create(); }
};

}  // namespace

const MemoryAllocatorType& malloc_allocator_type() {
    // Static storage keeps the address valid for the pointer held in the registry.
    static const MallocAllocatorType type;
    return type;
}

}  // namespace kvp
