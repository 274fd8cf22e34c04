#include "numbers/swap_operands.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "numbers/residue.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/system/status_nodes.h"

namespace kvp {

namespace {

// Without working memory of its own the record gets this many words.
constexpr uint64_t fallback_chunk_words = 1 << 14;

// A chunk of the record's working memory, or a buffer of our own when it has
// none worth using.
class ChunkBuffer {
public:
    explicit ChunkBuffer(const FarMultiplyRecord& record) {
        const uint64_t words = record.memory ? record.memory_bytes / sizeof(uint64_t) : 0;
        if (words == 0) {
            own_.resize(fallback_chunk_words);
            data_ = own_.data();
            words_ = own_.size();
        } else {
            data_ = static_cast<uint64_t*>(record.memory);
            words_ = words;
        }
    }
    uint64_t* data() const { return data_; }
    uint64_t words() const { return words_; }

private:
    std::vector<uint64_t> own_;
    uint64_t* data_ = nullptr;
    uint64_t words_ = 0;
};

// A counter over the n words on the sink, taken off again when it goes.
class ScanProgress {
public:
    ScanProgress(StatusNode* sink, uint64_t total) {
        if (!sink) return;
        frame_ = std::make_unique<StatusFrame>(sink);
        iteration_ = frame_->push_node(sink->make_iteration(ColorString{'w', ""}, total, 0, 'w'));
    }
    void add(uint64_t words) {
        if (!iteration_) return;
        iteration_->add_completed(words);
        iteration_->update(0);
    }

private:
    std::unique_ptr<StatusFrame> frame_;
    StatusIteration* iteration_ = nullptr;
};

}  // namespace

void swap_generate_operand(StatusNode* sink, const FarMultiplyRecord& record, FarMemory& array, uint64_t n,
                           uint64_t start) {
    ChunkBuffer buffer(record);
    ScanProgress progress(sink, n);
    for (uint64_t at = 0; at < n;) {
        const uint64_t count = std::min(buffer.words(), n - at);
        fill_random_words(buffer.data(), count, start + at);
        array.store(buffer.data(), at * sizeof(uint64_t), count * sizeof(uint64_t));
        at += count;
        progress.add(count);
    }
}

uint64_t swap_scan_words_alloc(StatusNode* sink, const FarMultiplyRecord& record, FarMemory& array, uint64_t n) {
    ChunkBuffer buffer(record);
    ScanProgress progress(sink, n);
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = record.parallelizer ? *record.parallelizer : sequential;
    const uint64_t tasks = record.parallelizer ? std::max<uint64_t>(record.tasks, 1) : 1;
    // The hash continues from the top, so the chunks are read from the top down.
    uint64_t h = 0;
    for (uint64_t end = n; end > 0;) {
        const uint64_t count = std::min(buffer.words(), end);
        const uint64_t at = end - count;
        array.load(buffer.data(), at * sizeof(uint64_t), count * sizeof(uint64_t));
        h = residue_fold(hash_words_parallel(h, buffer.data(), count, parallelizer, tasks));
        end = at;
        progress.add(count);
    }
    return h;
}

}  // namespace kvp
