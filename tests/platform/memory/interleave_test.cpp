#include "platform/memory/interleave_allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "config/object.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "platform/parallel/task_wrappers.h"

namespace kvp {
namespace {

constexpr uint64_t page = 4096;

// Bit by bit, reflected Castagnoli polynomial.
uint32_t crc32c_bits(uint32_t crc, const unsigned char* data, size_t size) {
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t software_page_hash(uint64_t address) {
    unsigned char bytes[8];
    for (int i = 0; i < 8; i++) bytes[i] = static_cast<unsigned char>(address >> (8 * i));
    return crc32c_bits(0, bytes, 8);
}

// Fresh zero pages from the system, unmapped at the end of the scope.
class FreshPages {
public:
    explicit FreshPages(size_t count) : m_count(count) {
        void* p = mmap(nullptr, count * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        m_first = static_cast<char*>(p);
    }
    ~FreshPages() { munmap(m_first, m_count * page); }

    char* first() const { return m_first; }
    char* end() const { return m_first + m_count * page; }
    char* at(size_t i) const { return m_first + i * page; }

private:
    size_t m_count;
    char* m_first;
};

bool untouched(const char* p) {
    return std::all_of(p, p + page, [](char c) { return c == 0; });
}

// The first word of a touched page: the fill's word for index 0.
bool touched(const char* p) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    return word == static_cast<uint32_t>(0u - 0x37A899E5u);
}

std::vector<size_t> touched_pages(const FreshPages& pages, size_t count) {
    std::vector<size_t> result;
    for (size_t i = 0; i < count; i++) {
        if (touched(pages.at(i))) {
            result.push_back(i);
        } else {
            EXPECT_TRUE(untouched(pages.at(i))) << "page " << i << " partly written";
        }
    }
    return result;
}

TEST(InterleaveTest, PageHashIsCrc32cOfTheAddressWithoutInversions) {
    // The reference itself: the standard check value with the usual inversions.
    const unsigned char check[] = "123456789";
    EXPECT_EQ(crc32c_bits(0xFFFFFFFFu, check, 9) ^ 0xFFFFFFFFu, 0xE3069283u);

    EXPECT_EQ(page_hash(0), 0u);
    std::mt19937_64 random(12345);
    for (int i = 0; i < 2000; i++) {
        uint64_t address = i < 1000 ? 0x7f0000000000ull + uint64_t(i) * page : random();
        ASSERT_EQ(page_hash(address), software_page_hash(address)) << std::hex << address;
    }
}

TEST(InterleaveTest, RoundRobinGivesEveryNthPageFromTheIndex) {
    // Two indices over five pages: 0, 2, 4 and 1, 3.
    FreshPages pages(5);
    place_index_pages(pages.first(), pages.end(), 0, 2, false);
    EXPECT_EQ(touched_pages(pages, 5), (std::vector<size_t>{0, 2, 4}));
    place_index_pages(pages.first(), pages.end(), 1, 2, false);
    EXPECT_EQ(touched_pages(pages, 5), (std::vector<size_t>{0, 1, 2, 3, 4}));

    uint64_t first = reinterpret_cast<uint64_t>(pages.first());
    for (uint64_t p = 0; p < 5; p++) {
        EXPECT_EQ(page_belongs_to(first + p * page, first, p % 2, 2, false), true);
        EXPECT_EQ(page_belongs_to(first + p * page, first, (p + 1) % 2, 2, false), false);
    }
}

TEST(InterleaveTest, DuplicatedNodesTakeSeveralShares) {
    // Nodes {0, 0, 1}: node 0 owns indices 0 and 1, so two thirds of the pages.
    const std::vector<uint64_t> nodes = {0, 0, 1};
    uint64_t share[2] = {0, 0};
    for (uint64_t p = 0; p < 300; p++) {
        for (uint64_t index = 0; index < nodes.size(); index++) {
            if (page_belongs_to(p * page, 0, index, nodes.size(), false)) share[nodes[index]]++;
        }
    }
    EXPECT_EQ(share[0], 200u);
    EXPECT_EQ(share[1], 100u);
}

TEST(InterleaveTest, HashedMappingTouchesEachPageOnceFromItsIndex) {
    constexpr size_t count = 64;
    constexpr uint64_t indices = 3;
    FreshPages pages(count);
    for (uint64_t index = 0; index < indices; index++) {
        place_index_pages(pages.first(), pages.end(), index, indices, true);
        for (size_t p = 0; p < count; p++) {
            uint64_t address = reinterpret_cast<uint64_t>(pages.at(p));
            uint64_t owner = software_page_hash(address) % indices;
            EXPECT_EQ(touched(pages.at(p)), owner <= index) << "page " << p << " after index " << index;
            EXPECT_EQ(page_belongs_to(address, 0, owner, indices, true), true);
        }
    }
    EXPECT_EQ(touched_pages(pages, count).size(), count);
}

TEST(InterleaveTest, PlacementTaskReportsThreadsThatCouldNotBind) {
    test::ConsoleCapture console("", false);  // first use prints the node discovery
    FreshPages pages(4);
    const std::vector<uint64_t> nodes = {900001, 900002};
    PagePlacementTask task(false, pages.first(), pages.end(), nodes);
    task.run(1);
    EXPECT_EQ(touched_pages(pages, 4), (std::vector<size_t>{1, 3}));
    task.run(0);
    EXPECT_EQ(touched_pages(pages, 4), (std::vector<size_t>{0, 1, 2, 3}));
    EXPECT_EQ(task.messages, (std::vector<std::string>{"Thread 1 failed to bind to node 900002.",
                                                       "Thread 0 failed to bind to node 900001."}));
    EXPECT_TRUE(task.node_bytes.empty());
}

class InterleaveAllocationTest : public testing::Test {
protected:
    test::ConsoleCapture console{"", false};
    AllocationContext context{nullptr, 1, 2};
};

InterleaveRegion& as_interleave(const std::unique_ptr<MemoryRegion>& region) {
    return dynamic_cast<InterleaveRegion&>(*region);
}

TEST_F(InterleaveAllocationTest, PlacesEveryPageThroughPerNodeQueues) {
    InterleaveAllocator allocator(false, false, 0, {900011, 900012});
    std::unique_ptr<MemoryRegion> region = allocator.allocate(context, 12, 5 * page + 1);
    ASSERT_NE(region->pointer, nullptr);
    EXPECT_EQ(region->size, 6 * page);
    EXPECT_EQ(as_interleave(region).mapping, region->pointer);
    EXPECT_EQ(as_interleave(region).mapping_length, 6 * page);
    const char* p = static_cast<const char*>(region->pointer);
    for (size_t i = 0; i < 6; i++) EXPECT_TRUE(touched(p + i * page)) << i;

    ASSERT_NE(region->report, nullptr);
    const PlacementReport& report = *region->report;
    EXPECT_EQ(report.total, 6 * page);
    EXPECT_EQ(report.large, 0u);
    EXPECT_EQ(report.page_size, 0u);
    EXPECT_EQ(report.locked, 0u);
    EXPECT_TRUE(report.node_bytes.empty());
    std::vector<std::string> messages = report.messages;
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"Thread 0 failed to bind to node 900011.",
                                                  "Thread 1 failed to bind to node 900012."}));

    // One queue per node, made once and reused.
    EXPECT_EQ(context.node_queues.size(), 2u);
    Parallelizer* queue = context.node_queues.at(900011).get();
    InterleaveAllocator hashed(true, false, 0, {900011, 900011, 900012});
    std::unique_ptr<MemoryRegion> second = hashed.allocate(context, 12, 40 * page);
    ASSERT_NE(second->pointer, nullptr);
    const char* q = static_cast<const char*>(second->pointer);
    for (size_t i = 0; i < 40; i++) EXPECT_TRUE(touched(q + i * page)) << i;
    EXPECT_EQ(second->report->messages.size(), 3u);
    EXPECT_EQ(context.node_queues.size(), 2u);
    EXPECT_EQ(context.node_queues.at(900011).get(), queue);
    EXPECT_EQ(console.output().find("Failed to set thread affinity"), std::string::npos);
}

TEST_F(InterleaveAllocationTest, LargeAlignmentMapsOneExtraUnit) {
    InterleaveAllocator allocator(true, false, 0, {900021});
    std::unique_ptr<MemoryRegion> region = allocator.allocate(context, 21, 10);
    ASSERT_NE(region->pointer, nullptr);
    EXPECT_EQ(region->size, page);
    EXPECT_EQ(reinterpret_cast<uint64_t>(region->pointer) % (uint64_t(1) << 21), 0u);
    EXPECT_EQ(as_interleave(region).mapping_length, 513 * page);
    EXPECT_TRUE(touched(static_cast<const char*>(region->pointer)));

    std::unique_ptr<MemoryRegion> small = allocator.allocate(context, 13, page);
    EXPECT_EQ(as_interleave(small).mapping_length, 3 * page);
    EXPECT_EQ(reinterpret_cast<uint64_t>(small->pointer) % 8192, 0u);
}

TEST_F(InterleaveAllocationTest, EmptyNodeListMapsWithoutTouching) {
    InterleaveAllocator allocator(true, false, 0, {});
    std::unique_ptr<MemoryRegion> region = allocator.allocate(context, 12, 3 * page);
    ASSERT_NE(region->pointer, nullptr);
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(untouched(static_cast<const char*>(region->pointer) + i * page));
    EXPECT_TRUE(context.node_queues.empty());
    EXPECT_TRUE(region->report->messages.empty());
}

TEST_F(InterleaveAllocationTest, ZeroBytesAndWrappingSizesGiveAnEmptyRegion) {
    InterleaveAllocator allocator(false, false, 2, {900031});
    for (uint32_t exponent : {12u, 21u}) {
        std::unique_ptr<MemoryRegion> region = allocator.allocate(context, exponent, 0);
        EXPECT_EQ(region->pointer, nullptr);
        EXPECT_EQ(region->size, 0u);
        EXPECT_EQ(region->report, nullptr);
        EXPECT_EQ(as_interleave(region).mapping, nullptr);
    }
    EXPECT_EQ(allocator.allocate(context, 12, ~uint64_t(0))->pointer, nullptr);
    EXPECT_EQ(allocator.allocate(context, 40, ~uint64_t(0) - (uint64_t(1) << 39))->pointer, nullptr);
    EXPECT_EQ(allocator.allocate(context, 64, page)->pointer, nullptr);
    // Nothing was dispatched.
    EXPECT_TRUE(context.node_queues.empty());
}

bool refusing_lock(void*, uint64_t) { return false; }
bool grant_lock(void*, uint64_t) { return true; }

TEST_F(InterleaveAllocationTest, LockingFollowsThePageOption) {
    struct Case {
        int32_t mode;
        MappedMemorySystem::LockCall call;
        bool expect_region;
        bool expect_locked;
    };
    const Case cases[] = {
        {1, refusing_lock, true, false},
        {2, refusing_lock, false, false},
        {1, grant_lock, true, true},
        {2, grant_lock, true, true},
        {0, refusing_lock, true, false},
    };
    for (const Case& c : cases) {
        MappedMemorySystem::LockCall previous = MappedMemorySystem::set_lock_call(c.call);
        InterleaveAllocator allocator(false, false, c.mode, {900041});
        std::unique_ptr<MemoryRegion> region = allocator.allocate(context, 12, 2 * page);
        MappedMemorySystem::set_lock_call(previous);

        EXPECT_EQ(region->pointer != nullptr, c.expect_region) << "mode " << c.mode;
        if (region->pointer == nullptr) {
            EXPECT_EQ(as_interleave(region).mapping, nullptr);
            continue;
        }
        EXPECT_EQ(region->report->locked, c.expect_locked ? 2 * page : 0) << "mode " << c.mode;
    }
}

// Whether the range was still untouched when it was locked.
bool untouched_at_lock = false;
bool lock_noting_the_fill(void* p, uint64_t bytes) {
    untouched_at_lock = untouched(static_cast<const char*>(p)) && untouched(static_cast<const char*>(p) + bytes - page);
    return true;
}

TEST_F(InterleaveAllocationTest, TheLockIsTakenBeforeThePlacement) {
    MappedMemorySystem::LockCall previous = MappedMemorySystem::set_lock_call(lock_noting_the_fill);
    InterleaveAllocator allocator(false, false, 1, {900061});
    std::unique_ptr<MemoryRegion> region = allocator.allocate(context, 12, 3 * page);
    MappedMemorySystem::set_lock_call(previous);
    ASSERT_NE(region->pointer, nullptr);
    EXPECT_TRUE(untouched_at_lock);
    const char* p = static_cast<const char*>(region->pointer);
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(touched(p + i * page)) << i;
    EXPECT_EQ(region->report->locked, 3 * page);
}

class FailingTask final : public ParallelTask {
public:
    void run(uint64_t) override { throw InvalidParametersException("FailingTask", "failed"); }
};

TEST_F(InterleaveAllocationTest, DispatchOnNodeRaisesTheTaskFailureAtTheJoin) {
    FailingTask task;
    AsyncHandle handle;
    dispatch_on_node(handle, context, 900051, task, 0);
    ASSERT_NE(handle.operation, nullptr);
    EXPECT_THROW(handle.operation->join(), InvalidParametersException);
    EXPECT_EQ(context.node_queues.count(900051), 1u);
}

TEST(InterleaveSettingsTest, WritesAndReadsTheFourKeys) {
    InterleaveAllocator allocator(false, true, 2, {2, 0, 2});
    std::unique_ptr<Object> object = allocator.settings_object();
    ASSERT_EQ(object->size(), 4u);
    EXPECT_EQ(object->entries()[0]->key, "Hashed");
    EXPECT_EQ(object->get_string("Hashed"), "false");
    EXPECT_EQ(object->entries()[1]->key, "mbind");
    EXPECT_EQ(object->get_string("mbind"), "true");
    EXPECT_EQ(object->entries()[2]->key, "LockedPages");
    EXPECT_EQ(object->get_string("LockedPages"), "forced");
    EXPECT_EQ(object->entries()[3]->key, "Nodes");
    const ConfigArrayNode& nodes = object->get_array("Nodes");
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].expect_integer("").value(), 2);
    EXPECT_EQ(nodes[1].expect_integer("").value(), 0);
    EXPECT_EQ(nodes[2].expect_integer("").value(), 2);

    std::unique_ptr<MemoryAllocator> read = interleave_allocator_type().create_from_object(*object);
    auto& copy = dynamic_cast<InterleaveAllocator&>(*read);
    EXPECT_FALSE(copy.Hashed);
    EXPECT_TRUE(copy.mbind);
    EXPECT_EQ(copy.LockedPages.mode, 2);
    EXPECT_STREQ(copy.LockedPages.name, "LockedPages");
    EXPECT_EQ(copy.Nodes, (std::vector<uint64_t>{2, 0, 2}));
    EXPECT_TRUE(copy.settings_object()->equals(*object));

    std::unique_ptr<MemoryAllocator> cloned = allocator.clone();
    auto& clone = dynamic_cast<InterleaveAllocator&>(*cloned);
    EXPECT_EQ(clone.Hashed, allocator.Hashed);
    EXPECT_EQ(clone.mbind, allocator.mbind);
    EXPECT_EQ(clone.LockedPages.mode, allocator.LockedPages.mode);
    EXPECT_EQ(clone.Nodes, allocator.Nodes);
    EXPECT_STREQ(clone.name(), "interleave");
    EXPECT_STREQ(clone.label(), "Node Interleaving");
    EXPECT_STREQ(interleave_allocator_type().label(), "Node Interleaving");
}

TEST(InterleaveSettingsTest, ReadingRejectsAnEmptyNodeListAndWrongKinds) {
    auto object = Object::create();
    object->add_bool("Hashed", true);
    object->add_bool("mbind", false);
    object->add_string("LockedPages", "attempt");
    object->add_array("Nodes");
    try {
        InterleaveAllocator::from_object(*object);
        FAIL() << "an empty node list was accepted";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "Node list cannot be empty.");
    }

    auto no_hashed = Object::create();
    no_hashed->add_string("LockedPages", "attempt");
    EXPECT_THROW(InterleaveAllocator::from_object(*no_hashed), KeyNotFoundException);

    auto wrong = Object::create();
    wrong->add_string("LockedPages", "force");
    wrong->add_bool("Hashed", true);
    wrong->add_bool("mbind", false);
    wrong->add_array("Nodes").append(std::make_unique<ConfigIntegerNode>(0));
    EXPECT_THROW(InterleaveAllocator::from_object(*wrong), InvalidParametersException);

    ConfigStringNode not_an_object("x");
    EXPECT_THROW(InterleaveAllocator::from_object(not_an_object), ParseException);
}

TEST(InterleaveSettingsTest, MenuItems) {
    // "3abc" is no node number: it is asked again, not read as 3; nor is a
    // number past the node numbering, which no settings file could hold.
    test::ConsoleCapture console("3abc\n1\n1024\n0\n\n", false);
    InterleaveAllocator allocator(true, false, 1, {0});
    allocator.settings_menu(0);
    EXPECT_EQ(allocator.Nodes, (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(console.output().rfind("\n\nEnter NUMA node #'s one-by-one. Enter nothing to stop.\n\n"
                                     "    - Duplicating nodes allow for imbalanced interleaving.\n"
                                     "    - Non-existant nodes simply won't bind.\n\nNode #: ",
                                     0),
              0u)
        << console.output();

    console.set_input("7\nx5\n4\n");
    allocator.settings_menu(0);
    EXPECT_EQ(allocator.Nodes, (std::vector<uint64_t>{7}));

    allocator.settings_menu(1);
    EXPECT_FALSE(allocator.Hashed);
    allocator.settings_menu(2);
    EXPECT_EQ(allocator.LockedPages.mode, 2);
    allocator.settings_menu(2);
    EXPECT_EQ(allocator.LockedPages.mode, 0);
    allocator.settings_menu(3);
    EXPECT_TRUE(allocator.mbind);
    allocator.settings_menu(4);
    EXPECT_FALSE(allocator.Hashed);
    EXPECT_TRUE(allocator.mbind);
    EXPECT_EQ(allocator.Nodes, (std::vector<uint64_t>{7}));
}

}  // namespace
}  // namespace kvp
