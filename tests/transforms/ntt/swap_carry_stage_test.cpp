// The far carry stage over the tests' own stage mode: its levels and
// refusals, the bound of its rows, and the hand-over of the group carries
// with its order after merge_groups.
#include "transforms/ntt/swap_carry_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/stage_reference.h"

namespace kvp {
namespace {

using test::StageReference;

// Word entries of two words a unit, as the 64-bit NTT's; modes 3 to 11.
struct WordModule {
    WordModule() {
        descriptor.tag = "W";
        descriptor.stages = StageFamily{.min_mode = 3, .max_mode = 11, .reads_ahead = false, .carry_unit_words = 2};
    }
    ModuleDescriptor descriptor{};
};
const WordModule word_entries;
const ModuleDescriptor& word_module = word_entries.descriptor;

// What a consumer was handed.
class RecordingConsumer final : public SwapCarryConsumer {
public:
    uint64_t take_carries(const void* records, uint64_t a, uint64_t record_bytes, uint64_t b,
                          uint64_t count) override {
        ++calls;
        this->records = records;
        this->a = a;
        this->record_bytes = record_bytes;
        this->b = b;
        this->count = count;
        return 77;
    }
    int calls = 0;
    const void* records = nullptr;
    uint64_t a = 0, record_bytes = 0, b = 0, count = 0;
};

// A stage of mode `mode` over 2^memory_k rows of 4 words, its entries
// numbered so that a move shows.
struct Rig {
    Rig(int32_t mode, uint32_t base_k, uint32_t memory_k, uint32_t cap)
        : ref(word_module, mode, 4), entries(ref.format.bytes() << memory_k), words(4u << memory_k) {
        stage = make_swap_carry_stage(word_module, storage, &ref.record, &ref.plan, 0, base_k, memory_k, cap,
                                      entries.data());
        stage->set_destination(words.data());
    }
    // Record i's bytes all i + 1.
    void number_records() {
        const uint64_t bytes = ref.format.bytes();
        for (uint64_t i = 0; i < stage->carries().entry_count(); ++i) std::memset(record(i), int(i + 1), bytes);
    }
    unsigned char* record(uint64_t i) { return entries.data() + i * ref.format.bytes(); }
    // The byte every byte of record i holds (-1 when they differ).
    int record_mark(uint64_t i) {
        const unsigned char* r = record(i);
        for (uint64_t k = 1; k < ref.format.bytes(); ++k)
            if (r[k] != r[0]) return -1;
        return r[0];
    }

    StageReference ref;
    std::vector<unsigned char> entries;
    std::vector<uint32_t> words;
    OutputStageStorage storage;
    SwapCarryStage* stage = nullptr;
};

TEST(SwapCarryLevels, GroupLevelsAreTheCappedDifferenceTakenUnsigned) {
    struct Case {
        uint32_t base_k, memory_k, cap, group_k, carry_k;
    };
    for (const Case c : {Case{3, 5, 4, 2, 5}, Case{3, 5, 1, 1, 4}, Case{0, 4, 9, 4, 4}, Case{2, 2, 3, 0, 2},
                         Case{3, 2, 1, 1, 4}}) {
        const SwapCarryLevels l = swap_carry_levels(c.base_k, c.memory_k, c.cap);
        EXPECT_EQ(l.group_k, c.group_k) << c.base_k << " " << c.memory_k << " " << c.cap;
        EXPECT_EQ(l.carry_k, c.carry_k) << c.base_k << " " << c.memory_k << " " << c.cap;
    }
}

TEST(SwapCarryStage, BuildsItsLevelsAndClearsItsEntries) {
    Rig rig(3, 1, 3, 1);
    EXPECT_EQ(rig.stage->group_k(), 1u);
    EXPECT_EQ(rig.stage->carries().carry_k(), 2u);
    EXPECT_EQ(rig.stage->carries().memory_k(), 3u);
    EXPECT_EQ(rig.stage->carries().format().bytes(), 16u);
    EXPECT_EQ(rig.stage->group_size(5), 2u);
    EXPECT_EQ(rig.stage->group_size(1), 1u);
    EXPECT_EQ(rig.stage->words_per_block, 4u);

    // Only the 2^carry_k entries are cleared.
    std::vector<unsigned char> entries(16 << 3, 0xEE);
    const StageReference ref(word_module, 3, 4);
    OutputStageStorage storage;
    make_swap_carry_stage(word_module, storage, &ref.record, &ref.plan, 0, 1, 3, 1, entries.data());
    for (uint64_t i = 0; i < entries.size(); ++i) ASSERT_EQ(entries[i], i < 16 * 4 ? 0 : 0xEE) << i;
}

// Memory below the base levels would give more sub-blocks than rows: the
// stage refuses it as the limb families' carry buffer does, and a mode
// outside the range is reported first.
TEST(SwapCarryStage, RefusesMoreCarryLevelsThanRowLevelsAndForeignModes) {
    struct Case {
        int32_t mode;
        uint32_t base_k, memory_k, cap;
        const char* report;
    };
    for (const Case c : {Case{3, 3, 2, 1, "CarryBufferB(): memory_k < carry_k"},
                         Case{11, 4, 3, 0, "CarryBufferB(): memory_k < carry_k"},
                         Case{2, 3, 2, 1, "Invalid Mode"}, Case{12, 0, 2, 0, "Invalid Mode"}}) {
        const test::ChildResult r = test::run_in_child([&] {
            const StageReference ref(word_module, c.mode, 4);
            std::vector<unsigned char> entries(16 << 6);
            OutputStageStorage storage;
            make_swap_carry_stage(word_module, storage, &ref.record, &ref.plan, 0, c.base_k, c.memory_k, c.cap,
                                  entries.data());
        });
        EXPECT_EQ(r.exit_code, 1) << c.mode;
        EXPECT_NE(r.output.find(c.report), std::string::npos) << r.output;
    }
}

// With s = 0 every record goes over in place; with carry_k = s only record 0.
TEST(SwapCarryStage, HandOverOfOneRecordPerSubBlockOrOfOneInAll) {
    struct Case {
        uint32_t base_k, memory_k, cap;
        uint64_t count;
    };
    for (const Case c : {Case{2, 3, 0, 4}, Case{3, 3, 2, 8}, Case{0, 2, 2, 1}, Case{0, 3, 3, 1}}) {
        SCOPED_TRACE(testing::Message() << c.base_k << " " << c.memory_k << " " << c.cap);
        Rig rig(5, c.base_k, c.memory_k, c.cap);
        rig.stage->merge_groups();
        rig.number_records();
        RecordingConsumer consumer;
        EXPECT_EQ(rig.stage->hand_over_carries(consumer, 5, 9), 77u);
        EXPECT_EQ(consumer.calls, 1);
        EXPECT_EQ(consumer.records, rig.entries.data());
        EXPECT_EQ(consumer.a, 5u);
        EXPECT_EQ(consumer.b, 9u);
        EXPECT_EQ(consumer.record_bytes, 24u);
        EXPECT_EQ(consumer.count, c.count);
        for (uint64_t i = 0; i < rig.stage->carries().entry_count(); ++i) EXPECT_EQ(rig.record_mark(i), int(i + 1));
    }
}

TEST(SwapCarryStage, HandOverOfModeThreeWithOneGroupLevelKeepsEveryOtherRecord) {
    Rig rig(3, 1, 2, 1);
    ASSERT_EQ(rig.stage->group_k(), 1u);
    ASSERT_EQ(rig.stage->carries().carry_k(), 2u);
    rig.stage->merge_groups();
    rig.number_records();
    RecordingConsumer consumer;
    rig.stage->hand_over_carries(consumer, 0, 0);
    EXPECT_EQ(consumer.count, 2u);
    EXPECT_EQ(consumer.record_bytes, 16u);
    EXPECT_EQ(std::vector<int>({rig.record_mark(0), rig.record_mark(1), rig.record_mark(2), rig.record_mark(3)}),
              std::vector<int>({1, 3, 3, 4}));
}

// Records are group carries only after merge_groups of the same buffer, and
// a hand-over spends them.
TEST(SwapCarryStage, HandsOverOnlyAfterMergeGroups) {
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        const test::ChildResult r = test::run_in_child([&] {
            Rig rig(3, 1, 3, 1);
            RecordingConsumer consumer;
            if (order == 1) {
                rig.stage->merge_groups();
                rig.stage->hand_over_carries(consumer, 0, 0);
            }
            if (order == 2) {
                rig.stage->merge_groups();
                rig.stage->set_destination(rig.words.data());
            }
            rig.stage->hand_over_carries(consumer, 0, 0);
        });
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
    }
}

// Rows are the buffer's 2^memory_k; one past them, or any before the
// destination is set, is an invalid call.
TEST(SwapCarryStage, ARowOutsideTheBufferStops) {
    const StageReference ref(word_module, 3, 4);
    const std::vector<uint32_t> points = ref.points_for({1, 2, 3, 4}, 0);
    for (int kind = 0; kind < 3; ++kind) {
        const test::ChildResult r = test::run_in_child([&] {
            std::vector<unsigned char> entries(16 << 2);
            std::vector<uint32_t> words(4 << 2), row = points;
            std::vector<unsigned __int128> rows(4);
            OutputStageStorage storage;
            SwapCarryStage* stage =
                make_swap_carry_stage(word_module, storage, &ref.record, &ref.plan, 0, 1, 2, 1, entries.data());
            if (kind != 2) stage->set_destination(words.data());
            // Kind 0 writes the last row, which is inside.
            stage->write_block(row.data(), kind == 0 ? 3 : kind == 1 ? 4 : 0, rows.data());
        });
        EXPECT_EQ(r.exit_code, kind == 0 ? 0 : 1) << kind;
        if (kind != 0) {
            EXPECT_NE(r.output.find("Invalid Function Parameters:   "), std::string::npos) << r.output;
        }
    }
}

}  // namespace
}  // namespace kvp
