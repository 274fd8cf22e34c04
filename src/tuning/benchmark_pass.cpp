#include "tuning/benchmark_pass.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "numbers/residue.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"
#include "transforms/swap_transform.h"

namespace kvp {

namespace {

double seconds_since(int64_t start_ns) { return static_cast<double>(monotonic_now_ns() - start_ns) * 1e-9; }

// Moves [offset, offset + bytes) between far memory and `block` through the
// transfer buffer, one transfer at a time.
void load_block(FarMemory& far, uint64_t offset, unsigned char* block, uint64_t bytes, unsigned char* buffer,
                uint64_t transfer) {
    for (uint64_t at = 0; at < bytes; at += transfer) {
        const uint64_t count = std::min(transfer, bytes - at);
        far.load(buffer, offset + at, count);
        std::memcpy(block + at, buffer, count);
    }
}

void store_block(FarMemory& far, uint64_t offset, const unsigned char* block, uint64_t bytes,
                 unsigned char* buffer, uint64_t transfer) {
    for (uint64_t at = 0; at < bytes; at += transfer) {
        const uint64_t count = std::min(transfer, bytes - at);
        std::memcpy(buffer, block + at, count);
        far.store(buffer, offset + at, count);
    }
}

void show(StatusNode* status, std::unique_ptr<StatusFrame>& frame, const char* text) {
    if (!status) return;
    frame.reset();
    frame = std::make_unique<StatusFrame>(status);
    frame->push_text(ColorString{'w', text});
    status->update(1);
}

}  // namespace

void run_benchmark_pass(OverlapBenchmarkResult& result, SwapPassKernel& kernel, const BenchmarkPassObjects& objects,
                        void* buffer, const SwapIoSizes& io, uint64_t disk_bytes) {
    if (!objects.far_allocator) throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "No far memory.");
    const uint64_t block_bytes = std::min(io.block_bytes, kernel.layout().block_words * sizeof(uint64_t));
    const uint64_t transfer = io.transfer_bytes;
    if (block_bytes == 0 || transfer == 0 || !buffer)
        throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "Empty pass.");
    const uint64_t blocks = std::max<uint64_t>(disk_bytes / block_bytes, 1);

    auto* transfer_buffer = static_cast<unsigned char*>(buffer);
    auto* block = reinterpret_cast<unsigned char*>(kernel.block());
    std::unique_ptr<StatusFrame> frame;

    show(objects.status, frame, "Preparing...  ");
    std::unique_ptr<PersistentMemory> far = objects.far_allocator->create(blocks * block_bytes);
    for (uint64_t i = 0; i < blocks; i++) {
        fill_random_words(kernel.block(), block_bytes / sizeof(uint64_t), i * (block_bytes / sizeof(uint64_t)));
        store_block(*far, i * block_bytes, block, block_bytes, transfer_buffer, transfer);
    }

    show(objects.status, frame, "Running...  ");
    double io_seconds = 0;
    double compute_seconds = 0;
    for (uint64_t i = 0; i < blocks; i++) {
        int64_t t = monotonic_now_ns();
        load_block(*far, i * block_bytes, block, block_bytes, transfer_buffer, transfer);
        io_seconds += seconds_since(t);

        t = monotonic_now_ns();
        kernel.run_block();
        compute_seconds += seconds_since(t);

        t = monotonic_now_ns();
        store_block(*far, i * block_bytes, block, block_bytes, transfer_buffer, transfer);
        io_seconds += seconds_since(t);
    }
    frame.reset();

    result.bytes = 2 * blocks * block_bytes;
    result.compute_seconds = compute_seconds;
    result.io_seconds = io_seconds;
}

}  // namespace kvp
