// The 64-bit NTT's far carry stage (the framework's over its stage kernels)
// against its in-memory output stage: the same rows give the same words and
// carries in every mode, and merged groups finished in far memory give the
// words the in-memory linear finish gives.
#include "transforms/ntt/swap_carry_stage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "farmemory/in_memory_far.h"
#include "numbers/swap_context.h"
#include "platform/parallel/shared_parallelizer.h"
#include "transforms/ntt/carry_buffer.h"
#include "transforms/ntt/stages.h"
#include "transforms/ntt64/ntt64_layout.h"
#include "transforms/ntt64/ntt64_module.h"
#include "transforms/ntt64/ntt64_stage_kernels.h"
#include "transforms/ntt64/ntt64_tables.h"

namespace kvp {
namespace {

// Zeroed bytes on a 64-byte boundary.
class Bytes {
public:
    // The allocation is rounded up to whole 64-byte lines because aligned_alloc expects a size
    // that is a multiple of the alignment: n = 100 gives (100 + 63) / 64 * 64 = 128 bytes. size()
    // still reports the 100 asked for.
    explicit Bytes(uint64_t n) : n_(n), p_(static_cast<unsigned char*>(std::aligned_alloc(64, (n + 63) / 64 * 64))) {
        std::memset(p_, 0, (n + 63) / 64 * 64);
    }
    ~Bytes() { std::free(p_); }
    // The destructor frees p_, so a copied object would free the same block twice.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    unsigned char* data() const { return p_; }
    uint64_t size() const { return n_; }

private:
    uint64_t n_;
    unsigned char* p_;
};

// One mode's descriptor with its table block, a layout of V vectors a block
// and the plan of its generic stages.
class ModeStages {
public:
    // The order matters: the setup fixes table_levels, which sizes the block, and the build then
    // fills that block. The member block_ keeps this memory alive as long as the descriptor.
    ModeStages(int32_t p, uint64_t vectors) {
        ntt64_tables_setup(tables_, *ntt64_find_spec(p, 1), Ntt64TableLevels{0, 1});
        block_ = std::make_unique<Bytes>(Ntt64TableSpec::bytes(*ntt64_find_spec(p, 1), tables_.table_levels));
        Ntt64Tables::build(tables_, block_->data());
        // The length counts words, four to a vector, while the strides count vectors and leave one
        // spare after each prime's block. With p = 3 and one vector, the prime stride is 2 and the
        // row stride 6.
        layout_.kernel_length = 4 * vectors;
        layout_.kernel_vectors = vectors;
        layout_.block_stride = layout_.prime_stride = vectors + 1;
        layout_.row_stride = uint64_t(p) * (vectors + 1);
        layout_.prime_count = uint32_t(p);
        // The plan is derived from the layout, so every field above has to be set first.
        plan_ = ntt64_stage_plan(layout_, ntt64_stage_kernels(p));
    }
    const Ntt64Tables& tables() const { return tables_; }
    const StagePlan& plan() const { return plan_; }
    uint64_t words() const { return plan_.block_bits / 32; }

private:
    Ntt64Tables tables_;
    std::unique_ptr<Bytes> block_;
    Ntt64Layout layout_;
    StagePlan plan_{};
};

// Random lazy residues for every row of a buffer, one point area a row.
std::vector<std::vector<uint64_t>> random_rows(const ModeStages& s, uint64_t rows, std::mt19937_64& rng) {
    std::vector<std::vector<uint64_t>> all(rows, std::vector<uint64_t>(s.plan().point_bytes / 8));
    for (auto& row : all)
        for (uint64_t& x : row) x = rng();
    // Full 64-bit values, not reduced by any prime. The tests only compare two stages fed the same
    // rows, so no expected residue is needed.
    return all;
}

// Hands the rows over in ascending order, with the row number as block index. The check values
// write_block returns are dropped.
void write_rows(OutputStage& stage, const std::vector<std::vector<uint64_t>>& rows, const StagePlan& plan) {
    Bytes points(plan.point_bytes), scratch(write_block_scratch_bytes(plan));
    for (uint64_t j = 0; j < rows.size(); ++j) {
        // write_block takes its points as mutable memory, so each row is copied into an aligned
        // buffer first; the caller's rows stay intact for the second stage.
        std::memcpy(points.data(), rows[j].data(), plan.point_bytes);
        stage.write_block(points.data(), j, scratch.data());
    }
}

TEST(Ntt64SwapCarryStage, RowsGiveTheWordsAndCarriesOfTheInMemoryStage) {
    std::mt19937_64 rng(17);
    // Eight rows and four carry entries, so each sub-block spans two rows and carries also have to
    // pass between rows inside it.
    const uint32_t memory_k = 3, carry_k = 2, scale_index = 7;
    for (int32_t p = 3; p <= 11; ++p) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        // The vector count cycles with the mode: p = 3 gives 1, p = 4 gives 2, p = 5 gives 3, p =
        // 6 gives 1 again.
        const ModeStages s(p, p % 3 + 1);
        const auto rows = random_rows(s, uint64_t(1) << memory_k, rng);
        const uint64_t n = s.words() << memory_k;
        const uint64_t entry_bytes = carry_entry_format(ntt64_module, uint32_t(p)).bytes() << carry_k;

        // The two word buffers start from different fills, so a word that neither stage writes
        // still fails the comparison.
        std::vector<uint32_t> want(n, 0x5a5a5a5au);
        std::vector<unsigned char> want_entries(entry_bytes);
        OutputStageStorage memory_storage;
        const OutputStageViews memory =
            make_output_stage(ntt64_module, memory_storage, &s.tables(), &s.plan(), scale_index, memory_k,
                              want_entries.data(), carry_k, OutputWindow{want.data(), 0, n}, 0);
        write_rows(*memory.stage, rows, s.plan());

        std::vector<uint32_t> got(n, 0xa5a5a5a5u);
        std::vector<unsigned char> got_entries(entry_bytes, 0xEE);
        OutputStageStorage far_storage;
        // base_k = carry_k with no group levels: the in-memory stage's sub-blocks.
        SwapCarryStage* far = make_swap_carry_stage(ntt64_module, far_storage, &s.tables(), &s.plan(), scale_index,
                                                    carry_k, memory_k, 0, got_entries.data());
        ASSERT_EQ(far->carries().carry_k(), carry_k);
        far->set_destination(got.data());
        write_rows(*far, rows, s.plan());

        // No finish has run on either side: the words are compared with the sub-blocks' outgoing
        // carries still held in the entries, which is why both are checked.
        EXPECT_EQ(got, want);
        EXPECT_EQ(got_entries, want_entries);
    }
}

// Two group levels of one sub-block each: merged, finished in far memory,
// the words equal the in-memory stage's after its linear finish; the saved
// carries are the group carries in order.
TEST(Ntt64SwapCarryStage, MergedGroupsFinishInFarMemoryAsInMemory) {
    std::mt19937_64 rng(23);
    // Sixteen rows with 2 + 2 carry levels give one entry a row, in four groups of four rows.
    const uint32_t memory_k = 4, base_k = 2, cap = 2, scale_index = 3;
    for (const int32_t p : {3, 6, 11}) {
        SCOPED_TRACE(testing::Message() << "p " << p);
        const ModeStages s(p, 1);
        const auto rows = random_rows(s, uint64_t(1) << memory_k, rng);
        const uint64_t n = s.words() << memory_k;
        const CarryEntryFormat format = carry_entry_format(ntt64_module, uint32_t(p));

        std::vector<uint32_t> want(n);
        std::vector<unsigned char> memory_entries(format.bytes() << memory_k);
        OutputStageStorage memory_storage;
        const OutputWindow window{want.data(), 0, n};
        const OutputStageViews memory = make_output_stage(ntt64_module, memory_storage, &s.tables(), &s.plan(),
                                                          scale_index, memory_k, memory_entries.data(), memory_k,
                                                          window, 0);
        write_rows(*memory.stage, rows, s.plan());
        // Adds the carries left in the entries into the words; without it, want would not be
        // comparable with the far result.
        memory.finisher->finish_linear(shared_parallelizer(), 1);

        std::vector<uint32_t> words(n);
        std::vector<unsigned char> entries(format.bytes() << memory_k);
        OutputStageStorage far_storage;
        SwapCarryStage* far = make_swap_carry_stage(ntt64_module, far_storage, &s.tables(), &s.plan(), scale_index,
                                                    base_k, memory_k, cap, entries.data());
        ASSERT_EQ(far->carries().carry_k(), memory_k);
        far->set_destination(words.data());
        write_rows(*far, rows, s.plan());
        // Runs once all rows are written, and before the words are copied to far memory, so that
        // the copy includes the carries settled within each group.
        far->merge_groups();

        // Far sizes and offsets are in bytes, hence 4 * n for n words, whereas the window below is
        // given n itself.
        test::InMemoryFarArray product(4 * n);
        product.store(words.data(), 0, 4 * n);
        far->set_far_output(memory_k, base_k, SwapWindow{&product, 0, 0, n});
        std::vector<uint32_t> buffer(64);
        const SwapScanContext scratch{nullptr, buffer.size() * 4, 1, buffer.data(), &shared_parallelizer(),
                                      &default_async_launcher(), nullptr};
        far->finish_linear(scratch);
        std::vector<uint32_t> got(n);
        product.load(got.data(), 0, 4 * n);
        EXPECT_EQ(got, want);

        const uint64_t bytes = format.bytes();
        std::vector<std::vector<unsigned char>> groups;
        // After merging, a group's carry sits in the entry of its first sub-block, so with cap = 2
        // the entries read are 0, 4, 8 and 12.
        for (uint64_t i = 0; i < 4; ++i) groups.emplace_back(&entries[(i << cap) * bytes], &entries[((i << cap) + 1) * bytes]);
        test::InMemoryFarArray saved(4096);
        // The start of 8 and the gap of 16 bytes between entries make the test notice a save that
        // ignores its offset or stride.
        far->save_carries(saved, 8, bytes + 16);
        for (uint64_t i = 0; i < 4; ++i) {
            std::vector<unsigned char> entry(bytes);
            saved.load(entry.data(), 8 + i * (bytes + 16), bytes);
            EXPECT_EQ(entry, groups[i]) << i;
        }
    }
}

}  // namespace
}  // namespace kvp
