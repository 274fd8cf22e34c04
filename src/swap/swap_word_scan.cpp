/*
 * Streams a far word range through one buffer, block by block. WordScanStage tells the pipeline
 * where each block lies in the buffer and in far memory and passes it to the caller's function,
 * while scan_far_words picks the block size and whether transfers overlap the computation. Source
 * and destination use the same word positions, so a block goes back to where it was read when the
 * two ranges are equal.
 */
#include "swap/swap_word_scan.h"

#include <algorithm>

#include "farmemory/far_memory.h"
#include "platform/parallel/async_launcher.h"
#include "transforms/swap/swap_pipeline.h"

namespace kvp {

namespace {

class WordScanStage final : public SwapPipelineStage {
public:
    WordScanStage(FarLocation destination, FarLocation source, uint64_t n, uint64_t per, uint64_t word_bytes,
                  WordScanOrder order, void* buffer, const std::function<void(void*, uint64_t)>& apply)
        : SwapPipelineStage(n, per),
          m_destination(destination),
          m_source(source),
          m_n(n),
          m_word(word_bytes),
          m_order(order),
          m_buffer(static_cast<unsigned char*>(buffer)),
          m_apply(apply) {}

    void read(uint64_t group, int half) override {
        m_source.data->load(area(half), far_offset(m_source, group), bytes(group));
    }
    void write(uint64_t group, int half) override {
        m_destination.data->store(area(half), far_offset(m_destination, group), bytes(group));
    }
    void read_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override {
        m_source.data->load_async(slot, launcher, area(half), far_offset(m_source, group), bytes(group));
    }
    void write_async(uint64_t group, int half, AsyncSlot& slot, AsyncLauncher& launcher) override {
        m_destination.data->store_async(slot, launcher, area(half), far_offset(m_destination, group),
                                        bytes(group));
    }
    void compute(uint64_t group, int half) override { m_apply(area(half), width(group)); }

private:
    // Half 1 starts one full block after half 0, also when the block in half 0 is short: with 50
    // words of 8 bytes per block, at byte 400.
    unsigned char* area(int half) const { return m_buffer + static_cast<uint64_t>(half) * per() * m_word; }
    uint64_t bytes(uint64_t group) const { return width(group) * m_word; }
    // Group 0 holds the lowest words going up, the top words going down.
    uint64_t far_offset(const FarLocation& place, uint64_t group) const {
        // Going down, the short last block falls at the bottom of the range. For 10 words in
        // blocks of 4, the groups start at words 6, 2 and 0, with widths 4, 4 and 2.
        const uint64_t first_word =
            m_order == WordScanOrder::upward ? first(group) : m_n - first(group) - width(group);
        return place.offset + first_word * m_word;
    }

    FarLocation m_destination;
    FarLocation m_source;
    uint64_t m_n;
    uint64_t m_word;
    WordScanOrder m_order;
    unsigned char* m_buffer;
    // Held by reference, so the stage must not outlive the scan_far_words call that received the
    // function.
    const std::function<void(void*, uint64_t)>& m_apply;
};

}  // namespace

uint64_t scan_buffer_words(const SwapScanContext& scan, uint64_t word_bytes) {
    return scan.buffer == nullptr ? 0 : scan.buffer_bytes / word_bytes;
}

void scan_far_words(const SwapScanContext& scan, StatusIteration* counter, FarLocation destination,
                    FarLocation source, uint64_t n, uint64_t word_bytes, WordScanOrder order,
                    const std::function<void(void* words, uint64_t count)>& apply) {
    if (n == 0) return;
    const uint64_t m = scan_buffer_words(scan, word_bytes);
    if (n < kWordScanOverlapWords || m < kWordScanBufferWords) {
        WordScanStage stage(destination, source, n, m, word_bytes, order, scan.buffer, apply);
        run_swap_sequential(stage, counter);
        return;
    }
    // Taking the smaller of m and n splits a range that fits the buffer into two blocks that can
    // overlap: n = 12000 and m = 20000 give 6000 words each. The limits tested above keep a block
    // at 50 words or more.
    WordScanStage stage(destination, source, n, std::min(m, n) / 2, word_bytes, order, scan.buffer, apply);
    run_swap_pipeline(stage, scan.launcher, counter);
}

}  // namespace kvp
