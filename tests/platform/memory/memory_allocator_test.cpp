/*
 * Exercises how allocators are named, created, configured and replaced, and what they write to
 * fresh memory. Allocators come by name from a registry shared by the process, so the test that
 * adds an entry does it in a child. The first-touch fill is a fixed pattern, which lets memory be
 * compared byte for byte. Two small parallelizers run its pieces on the calling thread, so a test
 * can see the range asked for, reverse the order or run a single piece. Malloc regions check their
 * guards when destroyed, so damage shows at the end of a scope.
 */
#include "platform/memory/memory_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/aligned_malloc.h"
#include "platform/memory/allocator_option.h"
#include "platform/memory/interleave_allocator.h"
#include "platform/memory/mapped_memory.h"
#include "platform/parallel/parallel_framework.h"
#include "core/command_line.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/expect_exception.h"

namespace kvp {
namespace {

using test::ConsoleCapture;
using test::run_in_child;

// The arithmetic is unsigned 32-bit and wraps: word 0 is 0 - 0x37A899E5 = 0xC857661B and word 1 is
// 0x9082F790. It has to stay equal to the fill in touch_pages, because expected words are taken
// from here.
uint32_t fill_word(uint32_t j) { return j * j * 0xC82B9175u - 0x37A899E5u; }

uint32_t word_at(const unsigned char* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Runs the range in order on the calling thread and records each call.
class RecordingParallelizer final : public Parallelizer {
public:
    // Holds one entry per run_range call, not per task, so an empty list shows that the work did
    // not go through run_range.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;

    void run_pair(ParallelTask& a, ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        ranges.emplace_back(start, end);
        for (uint64_t i = start; i < end; i++) task.run(i);
    }
};

// ---------------------------------------------------------------------------
// Registry

TEST(MemoryRegistry, NamesByKeyAndInMenuOrder) {
    std::vector<std::string> keys;
    for (const auto& entry : allocator_registry()) keys.push_back(entry.first);
    // The registry iterates in key order while allocator_names keeps the menu order. Whole lists
    // are compared, so an extra name registered earlier in this process would fail here.
    EXPECT_EQ(keys, (std::vector<std::string>{"interleave", "malloc", "mmap"}));
    EXPECT_EQ(allocator_names(), (std::vector<std::string>{"malloc", "mmap", "interleave"}));
}

TEST(MemoryRegistry, EveryAllocatorByNameAndFromItsObject) {
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"malloc", "C malloc()"}, {"mmap", "POSIX mmap()"}, {"interleave", "Node Interleaving"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MemoryAllocator> by_name = create_allocator(c.name);
        EXPECT_STREQ(by_name->name(), c.name);
        EXPECT_STREQ(by_name->label(), c.label);
        EXPECT_STREQ(allocator_registry().at(c.name)->label(), c.label);

        // A settings record keeps "Allocator" beside the allocator's own keys.
        auto record = Object::create();
        record->add_string("Allocator", c.name);
        auto settings = by_name->settings_object();
        if (std::string(c.name) == "interleave") {
            // Whatever nodes this machine has, the list read back must not be empty.
            settings = Object::create();
            settings->add_bool("Hashed", true);
            settings->add_bool("mbind", false);
            settings->add_string("LockedPages", "attempt");
            settings->add_array("Nodes").append(std::make_unique<ConfigIntegerNode>(0));
        }
        auto record_settings = settings->clone();
        record->merge(std::move(record_settings));
        std::unique_ptr<MemoryAllocator> loaded = load_memory_allocator(*record);
        EXPECT_STREQ(loaded->name(), c.name);
        EXPECT_TRUE(loaded->settings_object()->equals(*settings));

        std::unique_ptr<MemoryAllocator> copy = loaded->clone();
        EXPECT_STREQ(copy->name(), c.name);
        EXPECT_TRUE(copy->settings_object()->equals(*settings));

        auto shown = copy->allocator_object();
        ASSERT_FALSE(shown->empty());
        // In a stored record "Allocator" is a plain string; in the display form it is an object
        // holding the value and its label, and it has to come first.
        EXPECT_EQ(shown->entries().front()->key, "Allocator");
        EXPECT_EQ(shown->get_object("Allocator").get_string("Value"), c.name);
        EXPECT_EQ(shown->get_object("Allocator").get_string("DisplayText"), c.label);
    }
}

TEST(MemoryRegistry, UnknownNameIsRefusedCaseSensitively) {
    // Two of these differ from a registered name only in case. Both ways of creating an allocator
    // must refuse with the same text, which lists the valid names in menu order.
    for (const char* name : {"MMAP", "Malloc", "", "numa"}) {
        SCOPED_TRACE(name);
        const std::string message =
            std::string("Invalid Memory Allocator: ") + name + "\nValid allocators: malloc, mmap, interleave";
        test::expect_string_exception<InvalidParametersException>([&] { create_allocator(name); }, "", message);
        test::expect_string_exception<InvalidParametersException>(
            [&] { create_allocator_from_object(name, *Object::create()); }, "", message);
    }
}

TEST(MemoryRegistry, DuplicateRegistrationEndsTheProgram) {
    auto result = run_in_child([] {
        Console::color_enabled = false;
        pause_on_exit = false;
        register_allocator_type("memory-test-twice", &malloc_allocator_type());
        Console::print("first done\n");
        register_allocator_type("memory-test-twice", &malloc_allocator_type());
        Console::print("entry reached\n");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("first done\n\nDuplicate Allocator Type\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("entry reached"), std::string::npos);
}

TEST(MemoryRegistry, ReplacingKeepsTheOldAllocatorWhenTheNameIsUnknown) {
    std::unique_ptr<MemoryAllocator> held = create_allocator("malloc");
    // The raw pointer shows whether the same object is still held. The new allocator has to be
    // created before the old one is dropped, because creating it is the step that throws.
    MemoryAllocator* before = held.get();
    EXPECT_THROW(replace_allocator(held, "nothing"), InvalidParametersException);
    EXPECT_EQ(held.get(), before);
    replace_allocator(held, "mmap");
    EXPECT_STREQ(held->name(), "mmap");

    AllocatorHolder holder(create_allocator("mmap"));
    static_cast<MmapAllocator&>(*holder).LargePages.mode = 2;
    AllocatorHolder copy;
    // Assigning a holder clones the allocator, so the pointers differ while the mode of 2 carries
    // over. With one shared object, replacing the copy's allocator would pull it away from the
    // other holder.
    copy = holder;
    ASSERT_NE(copy.get(), holder.get());
    EXPECT_EQ(static_cast<MmapAllocator&>(*copy).LargePages.mode, 2);
    replace_allocator(copy, "malloc");
    EXPECT_STREQ(copy->name(), "malloc");
}

TEST(MemoryRegistry, LoadingNeedsAnObjectWithAnAllocatorName) {
    ConfigStringNode text("mmap");
    EXPECT_THROW(load_memory_allocator(text), ParseException);
    EXPECT_THROW(load_memory_allocator(*Object::create()), KeyNotFoundException);
    // A form with settings needs them; "malloc" ignores the rest.
    auto record = Object::create();
    record->add_string("Allocator", "mmap");
    EXPECT_THROW(load_memory_allocator(*record), KeyNotFoundException);
    ConfigStringNode not_an_object("x");
    // The malloc form does not look at the node, so a string passes; the mmap form insists on an
    // object and names the type it got.
    EXPECT_STREQ(create_allocator_from_object("malloc", not_an_object)->name(), "malloc");
    test::expect_string_exception<ParseException>([&] { create_allocator_from_object("mmap", not_an_object); }, "",
                                            "Memory Allocator: Expected Object, got String.");
}

// ---------------------------------------------------------------------------
// Page options

TEST(MemoryAllocatorLine, LabelThenTheAllocatorsOwnRows) {
    {
        ConsoleCapture console("", true);
        auto malloc_allocator = create_allocator("malloc");
        // The return value is the next free row number: malloc uses row 4 alone and gives 5, while
        // mmap adds two rows of its own and gives 7.
        EXPECT_EQ(print_memory_line(*malloc_allocator, 4), 5);
        const auto seq = [](char c) { return std::string(Console::color_sequence(c)); };
        EXPECT_EQ(console.output(), seq('w') + "   4" + seq('w') + "    Memory Allocator:       " + seq('T') +
                                        "C malloc()\n" + seq('w') + "\n\n");
    }
    ConsoleCapture console("", false);
    auto mmap_allocator = create_allocator("mmap");
    EXPECT_EQ(mmap_allocator->print_settings(5), 7);
    const std::string rows = console.take();
    EXPECT_EQ(rows.rfind("   5    Large Pages:", 0), 0u) << rows;
    EXPECT_EQ(print_memory_line(*mmap_allocator, 4), 7);
    // The text is the label row, a blank line, the rows exactly as print_settings(5) wrote them
    // and a closing newline, so a label on row 4 must number its settings from 5.
    EXPECT_EQ(console.take(), "   4    Memory Allocator:       POSIX mmap()\n\n" + rows + "\n");
}

TEST(MemoryPageOption, TextsDisplayAndSelector) {
    struct Case {
        int32_t mode;
        const char* text;
        const char* display;
        char color;
    };
    const Case cases[] = {
        {0, "disabled", "Disabled", 'R'}, {1, "attempt", "Attempt", 'Y'}, {2, "forced", "Forced", 'G'}};
    for (const Case& c : cases) {
        OptionalFlagConfig option{"LargePages", c.mode};
        EXPECT_STREQ(option.config_text(), c.text);
        EXPECT_EQ(option.display().text, c.display);
        EXPECT_EQ(option.display().color, c.color);
        auto selector = option.selector_object();
        EXPECT_EQ(selector->get_string("Value"), c.text);
        EXPECT_EQ(selector->get_string("DisplayText"), c.display);

        auto object = Object::create();
        object->add_node("LargePages", option.to_config_node());
        // The start value is 2 - mode: the reader for "disabled" begins at 2 and the one for
        // "forced" at 0, so for these two a read that changed nothing would be noticed.
        OptionalFlagConfig read_back{"LargePages", 1 - c.mode + 1};
        read_back.read(*object);
        EXPECT_EQ(read_back.mode, c.mode);
    }
}

TEST(MemoryPageOption, CycleReturnsAfterThreeSteps) {
    OptionalFlagConfig option{"LockedPages", 1};
    option.cycle();
    EXPECT_EQ(option.mode, 2);
    option.cycle();
    EXPECT_EQ(option.mode, 0);
    option.cycle();
    EXPECT_EQ(option.mode, 1);
}

TEST(MemoryPageOption, InvalidModesAndTexts) {
    // These are the values just outside the range 0 to 2. Building the option accepts them; the
    // three calls below each throw on their own and name a different origin, config_text using the
    // option's own name.
    for (int32_t mode : {-1, 3}) {
        OptionalFlagConfig option{"LockedPages", mode};
        test::expect_string_exception<InvalidParametersException>([&] { option.config_text(); }, "LockedPages",
                                                            "Invalid Mode");
        test::expect_string_exception<InvalidParametersException>([&] { option.display(); }, "OptionalFlagConfig",
                                                            "Invalid Mode");
        test::expect_string_exception<InvalidParametersException>([&] { option.selector_object(); },
                                                            "OptionalFlagSelector", "Invalid Mode");
    }

    OptionalFlagConfig option{"LargePages", 1};
    auto forced_typo = Object::create();
    // The text has to match whole, so "force" is not taken for "forced". The integer 2 further
    // down is refused as well, although it is a valid mode, because the stored form is text.
    forced_typo->add_string("LargePages", "force");
    test::expect_string_exception<InvalidParametersException>([&] { option.read(*forced_typo); }, "LargePages",
                                                        "Invalid Mode: force");
    auto number = Object::create();
    number->add_integer("LargePages", 2);
    test::expect_string_exception<ParseException>([&] { option.read(*number); }, "", "Mode: Expected String, got Integer.");
    EXPECT_THROW(option.read(*Object::create()), KeyNotFoundException);
    // The starting mode survives all three failed reads, so a read may set it only once the text
    // has been accepted.
    EXPECT_EQ(option.mode, 1);
}

// ---------------------------------------------------------------------------
// First touch

TEST(MemoryTouchPages, UnalignedRangeKeepsItsEdgeBytes) {
    alignas(8) unsigned char buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    // One byte off alignment, the first 4-byte boundary is p + 3, and a second word would need p +
    // 7 to p + 10 while the range ends at p + 9. So one word fits, the first byte gets 123, the
    // last gets 64 and the four bytes between them keep their content.
    unsigned char* p = buffer + 1;
    touch_pages(p, 10, nullptr, 1);
    EXPECT_EQ(p[0], 123);
    EXPECT_EQ(p[9], 64);
    EXPECT_EQ(word_at(p + 3), fill_word(0));
    EXPECT_EQ(word_at(p + 3), static_cast<uint32_t>(0u - 0x37A899E5u));
    for (int untouched : {1, 2, 7, 8}) EXPECT_EQ(p[untouched], 0xAA) << untouched;
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[11], 0xAA);
}

TEST(MemoryTouchPages, AlignedRangeIsAllWords) {
    alignas(8) unsigned char buffer[8];
    touch_pages(buffer, 8, nullptr, 1);
    // In an aligned range the words cover the first and last byte too, so they must win over the
    // edge values 123 and 64.
    EXPECT_EQ(word_at(buffer), fill_word(0));
    EXPECT_EQ(word_at(buffer + 4), fill_word(1));
}

TEST(MemoryTouchPages, ZeroBytesWriteNothing) {
    alignas(8) unsigned char buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    RecordingParallelizer parallelizer;
    // The range starts in the middle of the buffer, so a stray write to its first byte, or to a
    // "last byte" at p - 1, would land inside the buffer and show. The task counts take both the
    // direct and the chunked path.
    for (uint64_t tasks : {1, 8, 64}) touch_pages(buffer + 8, 0, &parallelizer, tasks);
    for (unsigned char b : buffer) EXPECT_EQ(b, 0xAA);
}

TEST(MemoryTouchPages, ChunksOnlyFromEightTasks) {
    alignas(8) unsigned char buffer[16];
    RecordingParallelizer parallelizer;
    touch_pages(buffer, 16, &parallelizer, 7);
    // Below 8 tasks the parallelizer is left out and the word count runs through from 0 to 3.
    EXPECT_TRUE(parallelizer.ranges.empty());
    for (int i = 0; i < 4; i++) EXPECT_EQ(word_at(buffer + 4 * i), fill_word(i));

    // 8 tasks give 8 / 4 = 2 value chunks of 8 bytes each, so the words come out as 0, 1, 0, 1.
    touch_pages(buffer, 16, &parallelizer, 8);
    ASSERT_EQ(parallelizer.ranges.size(), 1u);
    // One piece of the writing per task; the values follow two chunks.
    EXPECT_EQ(parallelizer.ranges[0], (std::pair<uint64_t, uint64_t>{0, 8}));
    // The word count starts again in every chunk.
    for (int i = 0; i < 4; i++) EXPECT_EQ(word_at(buffer + 4 * i), fill_word(i % 2));
}

TEST(MemoryTouchPages, ChunksPastTheEndWriteNothing) {
    // 5 bytes in 4 chunks of 2: the third chunk is one byte (its two edge
    // writes meet), the last starts past the end.
    alignas(8) unsigned char buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    RecordingParallelizer parallelizer;
    // The chunk length is 5 / 4 rounded up to 2, so chunks start at 0, 2, 4 and 6. For the last
    // one an unsigned 5 - 6 would wrap to a huge length unless it is cut off first.
    touch_pages(buffer, 5, &parallelizer, 16);
    EXPECT_EQ(parallelizer.ranges[0], (std::pair<uint64_t, uint64_t>{0, 16}));
    // A 2-byte chunk holds no whole word, so only edge values appear. The lone byte at index 4 is
    // 64 because the last byte is written after the first.
    const unsigned char expected[] = {123, 64, 123, 64, 64, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
}

TEST(MemoryTouchPages, ThroughARealFrameworkEveryChunkIsFilled) {
    const uint64_t bytes = (1 << 20) + 12;  // not a multiple of the chunk count
    const uint64_t tasks = 32;
    // 32 tasks give 8 chunks of 131074 bytes, the last one 131070. The length is not a multiple of
    // 4, so every other chunk starts off a word boundary and has edge bytes to fill.
    const uint64_t chunks = tasks / 4;
    const uint64_t chunk = (bytes + chunks - 1) / chunks;
    // Where the words fall depends on the address modulo 4, so the two buffers can be compared
    // only because operator new aligns both starts alike.
    std::vector<unsigned char> expected(bytes), actual(bytes);
    for (uint64_t j = 0; j < chunks; j++) {
        const uint64_t begin = j * chunk;
        const uint64_t end = std::min(begin + chunk, bytes);
        touch_pages(expected.data() + begin, end - begin, nullptr, 1);
    }
    for (const char* framework : {"spawn", "pushpool"}) {
        SCOPED_TRACE(framework);
        // Cleared for each framework, or the bytes left by the first would pass for the work of
        // the second.
        std::fill(actual.begin(), actual.end(), 0);
        auto parallelizer = create_framework(framework)->make_parallelizer();
        touch_pages(actual.data(), bytes, parallelizer.get(), tasks);
        EXPECT_TRUE(actual == expected);
    }
}

namespace {

// The fill's values as floor(tasks / 4) chunks filled one after another on
// the calling thread.
void expected_fill(unsigned char* p, uint64_t bytes, uint64_t tasks) {
    // tasks must be at least 4, since chunks is used as a divisor. Because the length is rounded
    // up, the data can run out before the last chunk; the loop stops there, just as chunks past
    // the end write nothing.
    const uint64_t chunks = tasks / 4;
    const uint64_t chunk = (bytes + chunks - 1) / chunks;
    for (uint64_t begin = 0; begin < bytes; begin += chunk) {
        touch_pages(p + begin, std::min(chunk, bytes - begin), nullptr, 1);
    }
}

// Runs the range's indices backwards, or only the one index it is given.
class PieceParallelizer final : public Parallelizer {
public:
    std::optional<uint64_t> only;

    void run_pair(ParallelTask& a, ParallelTask& b) override {
        a.run(0);
        b.run(0);
    }
    void run_range(ParallelTask& task, uint64_t start, uint64_t end) override {
        if (only) {
            if (*only >= start && *only < end) task.run(*only);
            return;
        }
        // Counting i down from end and running i - 1 keeps the unsigned index from passing below 0
        // when start is 0: [0, 8) runs as 7 down to 0.
        for (uint64_t i = end; i > start; i--) task.run(i - 1);
    }
};

// The 4 KiB pages of [p, p + bytes), by address, in which any byte is not 0xAA.
std::vector<uintptr_t> written_pages(const unsigned char* p, uint64_t bytes) {
    std::vector<uintptr_t> pages;
    for (uint64_t i = 0; i < bytes; i++) {
        if (p[i] == 0xAA) continue;
        // Addresses only rise here, so a comparison with the last entry is enough to list each
        // page once. A written byte that happens to be 0xAA is passed over; its page is still
        // listed if another byte of it differs.
        const uintptr_t page = reinterpret_cast<uintptr_t>(p + i) / 4096;
        if (pages.empty() || pages.back() != page) pages.push_back(page);
    }
    return pages;
}

}  // namespace

TEST(MemoryTouchPages, PiecesInAnyOrderGiveTheChunksValues) {
    // Starts off a 4-byte boundary and ends inside a page; the pieces (one
    // per task) cut the value chunks apart and the chunks the pieces.
    std::vector<unsigned char> expected_bytes(40 * 4096 + 16), actual_bytes(40 * 4096 + 16);
    // These task counts give 2, 3, 5 and 16 value chunks. The 4097 bytes always lie on two pages,
    // far fewer than 64 pieces, so pieces without any work are covered too.
    for (uint64_t tasks : {8u, 12u, 20u, 64u}) {
        for (uint64_t bytes : {uint64_t{37 * 4096 + 123}, uint64_t{4096 * 3}, uint64_t{4097}}) {
            SCOPED_TRACE(testing::Message() << tasks << " tasks, " << bytes << " bytes");
            std::fill(expected_bytes.begin(), expected_bytes.end(), 0xAA);
            std::fill(actual_bytes.begin(), actual_bytes.end(), 0xAA);
            expected_fill(expected_bytes.data() + 1, bytes, tasks);
            PieceParallelizer parallelizer;
            touch_pages(actual_bytes.data() + 1, bytes, &parallelizer, tasks);
            // Whole buffers are compared, so a byte written before or after the range fails as
            // well.
            EXPECT_TRUE(actual_bytes == expected_bytes);
        }
    }
}

TEST(MemoryTouchPages, EachPageIsWrittenByOnePiece) {
    // 17 MiB over 8 tasks is a little more than 2 MiB per piece and takes the 2 MiB branch below;
    // the smaller size gives pieces of a few pages.
    for (const uint64_t bytes : {uint64_t{37 * 4096 + 123}, uint64_t{17} << 20}) {
        SCOPED_TRACE(bytes);
        const uint64_t tasks = 8;
        std::vector<unsigned char> buffer(bytes + 8);
        unsigned char* p = buffer.data() + 3;
        std::vector<uintptr_t> all;
        for (uint64_t i = 0; i < tasks; i++) {
            // Refilled for every index, so written_pages sees the work of that one piece.
            std::fill(buffer.begin(), buffer.end(), 0xAA);
            PieceParallelizer parallelizer;
            parallelizer.only = i;
            touch_pages(p, bytes, &parallelizer, tasks);
            const std::vector<uintptr_t> pages = written_pages(p, bytes);
            // Pages are counted in units of 4 KiB, so 512 of them make 2 MiB: a page number with
            // remainder 0 opens such a block and one with remainder 511 closes it. The outer ends
            // of the first and last piece follow the range instead.
            if (bytes > (uint64_t{16} << 20) && !pages.empty()) {
                // Every piece holds 2 MiB or more: pieces meet on 2 MiB boundaries.
                EXPECT_TRUE(i == 0 || pages.front() % 512 == 0) << i;
                EXPECT_TRUE(i == tasks - 1 || pages.back() % 512 == 511) << i;
            }
            all.insert(all.end(), pages.begin(), pages.end());
        }
        // Every page of the range once, in address order.
        const uintptr_t first = reinterpret_cast<uintptr_t>(p) / 4096;
        const uintptr_t last = reinterpret_cast<uintptr_t>(p + bytes - 1) / 4096;
        // The count and the sequence work together: a page written by two pieces would add an
        // entry, and a page written by none would leave a gap.
        ASSERT_EQ(all.size(), last - first + 1);
        for (size_t k = 0; k < all.size(); k++) EXPECT_EQ(all[k], first + k);
    }
}

TEST(MemoryTallyPageNodes, AlwaysEmpty) {
    alignas(8) unsigned char buffer[64];
    RecordingParallelizer parallelizer;
    // The result is empty at both task counts, yet at 12 tasks the range still goes through the
    // parallelizer once, while at 7 it does not.
    EXPECT_TRUE(tally_page_nodes(buffer, 64, &parallelizer, 7).empty());
    EXPECT_TRUE(parallelizer.ranges.empty());
    EXPECT_TRUE(tally_page_nodes(buffer, 64, &parallelizer, 12).empty());
    EXPECT_EQ(parallelizer.ranges.size(), 1u);
}

// ---------------------------------------------------------------------------
// "malloc"

TEST(MemoryMallocAllocator, RegionIsAlignedTouchedAndReported) {
    MallocAllocator allocator;
    RecordingParallelizer parallelizer;
    AllocationContext context(&parallelizer, 8, 2);
    // e is the exponent of the alignment: 21 asks for 2 MiB, and 0 asks for 1 byte, which any
    // pointer satisfies.
    for (uint32_t e : {0u, 6u, 12u, 21u}) {
        SCOPED_TRACE(e);
        auto region = allocator.allocate(context, e, 1000);
        ASSERT_NE(region->pointer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(region->pointer) % (uint64_t{1} << e), 0u);
        EXPECT_EQ(region->size, 1000u);
        ASSERT_NE(region->report, nullptr);
        EXPECT_EQ(region->report->total, 1000u);
        EXPECT_EQ(region->report->large, 0u);
        EXPECT_EQ(region->report->locked, 0u);
        EXPECT_TRUE(region->report->node_bytes.empty());
        EXPECT_TRUE(region->report->messages.empty());
        // First touch in two chunks of 500 bytes, each counting its words from 0.
        const unsigned char* p = static_cast<unsigned char*>(region->pointer);
        EXPECT_EQ(word_at(p), fill_word(0));
        EXPECT_EQ(word_at(p + 500), fill_word(0));
        // 996 = 500 + 4 * 124, so this is the last word of the second chunk.
        EXPECT_EQ(word_at(p + 996), fill_word(124));
    }
}

TEST(MemoryMallocAllocator, TooLargeGivesANullRegion) {
    MallocAllocator allocator;
    AllocationContext context;
    // Failure comes back as a region with a null pointer and not as an exception. Its report is
    // null too, so callers have to test for failure before they read the report.
    auto region = allocator.allocate(context, 12, uint64_t{1} << 62);
    EXPECT_EQ(region->pointer, nullptr);
    EXPECT_EQ(region->size, 0u);
    EXPECT_EQ(region->report, nullptr);
}

TEST(MemoryMallocAllocator, DamageFoundWhenTheRegionIsDestroyedEndsTheProgram) {
    auto result = run_in_child([] {
        Console::color_enabled = false;
        pause_on_exit = false;
        MallocAllocator allocator;
        AllocationContext context;
        {
            auto region = allocator.allocate(context, 6, 100);
            // 100 bytes were asked for, so index 100 is the first byte of the back guard. The
            // region's destructor finds the damage at the closing brace, before the print.
            static_cast<unsigned char*>(region->pointer)[100] = 0;
        }
        Console::print("survived");
    });
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.output.find("Memory buffer has been overrun."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("survived"), std::string::npos);
}

TEST(MemoryAllocators, EveryFormAllocatesAndTouchesThroughAFramework) {
    auto parallelizer = create_framework("pushpool")->make_parallelizer();
    AllocationContext context(parallelizer.get(), 16, 2);
    const uint64_t bytes = (1 << 20) + 5;
    for (const std::string& name : allocator_names()) {
        SCOPED_TRACE(name);
        auto allocator = create_allocator(name);
        auto region = allocator->allocate(context, 13, bytes);
        ASSERT_NE(region->pointer, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(region->pointer) % 8192, 0u);
        // An allocator may hand out more than was asked for, so the size is only bounded from
        // below, and the report's total has to follow the region's size and not the request.
        EXPECT_GE(region->size, bytes);
        ASSERT_NE(region->report, nullptr);
        EXPECT_EQ(region->report->total, region->size);
        EXPECT_TRUE(region->report->node_bytes.empty());
        // Each form's first touch starts its count of words at the region's start.
        EXPECT_EQ(word_at(static_cast<unsigned char*>(region->pointer)), fill_word(0));
    }
}

// No form writes outside its block for a request of 0 bytes; the malloc
// form's guards would report it when the region is destroyed.
TEST(MemoryAllocators, ZeroBytesWriteNothingOutside) {
    RecordingParallelizer parallelizer;
    for (const std::string& name : allocator_names()) {
        for (uint32_t e : {0u, 12u, 13u, 22u}) {
            SCOPED_TRACE(name + " e=" + std::to_string(e));
            auto result = run_in_child([&] {
                Console::color_enabled = false;
                pause_on_exit = false;
                AllocationContext context(&parallelizer, 16, 1);
                auto allocator = create_allocator(name);
                if (name == "mmap") {
                    static_cast<MmapAllocator&>(*allocator).LargePages.mode = 0;
                    static_cast<MmapAllocator&>(*allocator).LockedPages.mode = 0;
                }
                auto region = allocator->allocate(context, e, 0);
                EXPECT_EQ(region->size, 0u);
                if (name == "malloc") {
                    unsigned char* p = static_cast<unsigned char*>(region->pointer);
                    // For 0 bytes the region's pointer is itself the start of the back guard,
                    // directly behind the front guard.
                    uint64_t front, back;
                    std::memcpy(&front, p - 8, 8);
                    std::memcpy(&back, p, 8);
                    // _exit skips destructors, so the region's own guard check cannot end the
                    // child with code 1 first, and 3 stands for this comparison alone.
                    if (front != aligned_front_guard || back != aligned_back_guard) _exit(3);
                }
            });
            EXPECT_EQ(result.exit_code, 0) << result.output;
            EXPECT_EQ(result.term_signal, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// "-MA"

CommandLine::ArgumentList make_args(std::initializer_list<const char*> words) {
    // The first entry takes the place of the program name, and options are read from index 1. The
    // words are string literals at each call and outlive this vector, which ends on return.
    std::vector<const char*> argv = {"kalvenor"};
    argv.insert(argv.end(), words);
    return CommandLine::ArgumentList(static_cast<int>(argv.size()), argv.data());
}

TEST(MemoryAllocatorOption, ReplacesTheHeldAllocator) {
    auto args = make_args({"-MA:mmap", "-MA:malloc"});
    std::unique_ptr<MemoryAllocator> held = create_allocator("malloc");
    option_replace_allocator(held, args);
    EXPECT_STREQ(held->name(), "mmap");
    // Each call uses up one argument: the index goes from 1 to 2 here, and to 3 once the second
    // call has taken "-MA:malloc". A plain unique_ptr and a holder behave alike.
    EXPECT_EQ(args.current_index(), 2u);

    AllocatorHolder holder(create_allocator("mmap"));
    option_replace_allocator(holder, args);
    EXPECT_STREQ(holder->name(), "malloc");
    EXPECT_EQ(args.current_index(), 3u);
}

TEST(MemoryAllocatorOption, Failures) {
    std::unique_ptr<MemoryAllocator> held = create_allocator("malloc");
    auto empty = make_args({});
    try {
        option_replace_allocator(held, empty);
        ADD_FAILURE() << "no exception";
    } catch (const CommandLine::CommandLineException& e) {
        EXPECT_STREQ(e.what(), "Expected more parameters.");
    }

    auto unknown = make_args({"-MA:Mmap"});
    test::expect_string_exception<InvalidParametersException>([&] { option_replace_allocator(held, unknown); }, "",
                                                        "Invalid Memory Allocator: Mmap\nValid allocators: malloc, mmap, "
                                                        "interleave");
    // The name is resolved before anything is replaced, so a refused one leaves the held allocator
    // in place.
    EXPECT_STREQ(held->name(), "malloc");

    auto other_mode = make_args({"-MA:mmap"});
    test::expect_string_exception<InvalidParametersException>([&] { option_allocator_unsupported(other_mode); }, "",
                                                        "Option -MA is not supported for this mode.");
    // The argument is consumed before the refusal, even though it names a valid allocator, so the
    // index already stands past it.
    EXPECT_EQ(other_mode.current_index(), 2u);
}

TEST(PlacementReportMerge, AddsTotalsNodesAndMessagesAndKeepsACommonPageSize) {
    PlacementReport target;
    PlacementReport empty_region(0);
    empty_region.page_size = 4096;
    // The target's total is still 0, so it takes over the page size even from a source of 0 bytes.
    target.merge(&empty_region);
    EXPECT_EQ(target.page_size, 4096u) << "an empty report takes the source's page size";

    PlacementReport a(100);
    a.large = 64;
    a.locked = 100;
    a.page_size = 2097152;
    a.node_bytes = {{0, 60}, {1, 40}};
    a.messages = {"first"};
    PlacementReport b(50);
    b.large = 0;
    b.locked = 10;
    b.page_size = 2097152;
    b.node_bytes = {{1, 50}};
    b.messages = {"second", "third"};
    PlacementReport sum;
    sum.merge(&a);
    // A null source leaves the sum as it is. The malloc form gives such a null report with a
    // region it could not allocate.
    sum.merge(nullptr);
    sum.merge(&b);
    // 100 + 50 = 150 bytes in total and 100 + 10 = 110 locked; node 1 occurs in both reports and
    // gets 40 + 50 = 90.
    EXPECT_EQ(sum.total, 150u);
    EXPECT_EQ(sum.large, 64u);
    EXPECT_EQ(sum.locked, 110u);
    EXPECT_EQ(sum.page_size, 2097152u);
    EXPECT_EQ(sum.node_bytes, (std::map<uint64_t, uint64_t>{{0, 60}, {1, 90}}));
    EXPECT_EQ(sum.messages, (std::vector<std::string>{"first", "second", "third"}));

    // Regions that disagree have no common page size; an empty one does not count.
    PlacementReport small_pages(10);
    small_pages.page_size = 4096;
    PlacementReport nothing(0);
    nothing.page_size = 1;
    // The sum already holds 150 bytes, so a source of 0 bytes no longer affects its page size,
    // unlike the first merge above, where the target was empty.
    sum.merge(&nothing);
    EXPECT_EQ(sum.page_size, 2097152u);
    sum.merge(&small_pages);
    // 4096 against 2097152 leaves 0, meaning no common size, while the bytes still count: 150 + 0
    // + 10 = 160.
    EXPECT_EQ(sum.page_size, 0u);
    EXPECT_EQ(sum.total, 160u);
}

}  // namespace
}  // namespace kvp
