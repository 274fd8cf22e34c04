/*
 * Squares a generated operand through a far transform and splits the elapsed time into transfer
 * and compute time. The far arrays and the launcher are wrapped to report to one shared clock.
 * Generating the operand and scanning for residues use the caller's own workspace outside the
 * timed span. The result is written last, so an exception on the way leaves it untouched.
 */
#include "tuning/benchmark_pass.h"
#include "tuning/timed_far_memory.h"

#include <algorithm>
#include <memory>

#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "farmemory/far_memory.h"
#include "multiply/swap_transform.h"
#include "numbers/residue.h"
#include "numbers/swap_context.h"
#include "numbers/swap_scans.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

void show(StatusNode* status, std::unique_ptr<StatusFrame>& frame, const char* text) {
    if (!status) return;
    // The old frame must go before the new one is made; a plain assignment would construct the new
    // frame first and destroy the old one after it.
    frame.reset();
    frame = std::make_unique<StatusFrame>(status);
    frame->push_text(ColorString{'w', text});
    status->update(1);
}

}  // namespace

uint64_t benchmark_pass_far_bytes(const SwapTransform& transform) {
    const uint64_t n = transform.bits / 128;
    // The operand takes n words and the square 2n, hence the 3: 1280 bits give n = 10 and 240
    // bytes plus the spectrum.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(n) * 3 * sizeof(uint64_t) + transform.spectrum_bytes;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

void run_benchmark_pass(OverlapBenchmarkResult& result, const SwapTransform& transform,
                        const BenchmarkPassObjects& objects, const SwapScanContext& workspace) {
    if (!objects.far_allocator) throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "No far memory.");
    // The operand's 64-bit words: its square fills the transform's length.
    const uint64_t n = transform.bits / 128;
    // A transform shorter than 128 bits gives n = 0 and is refused here, before any far memory is
    // created.
    if (n == 0 || transform.spectrum_bytes == 0 || workspace.buffer == nullptr || workspace.buffer_bytes == 0)
        throw_invalid_parameters("SwapTransform::run_benchmark_pass()", "Empty pass.");
    std::unique_ptr<StatusFrame> frame;

    show(objects.status, frame, "Preparing...  ");
    FileAllocator& far = *objects.far_allocator;
    std::unique_ptr<PersistentMemory> operand = far.create(n * sizeof(uint64_t));
    std::unique_ptr<PersistentMemory> spectrum = far.create(transform.spectrum_bytes);
    std::unique_ptr<PersistentMemory> square = far.create(2 * n * sizeof(uint64_t));
    swap_generate_operand(nullptr, workspace, *operand, 0, n, 0);
    uint64_t expected = swap_scan_words_progress<uint64_t>(nullptr, workspace, *operand, 0, n);
    // Squared in place, this becomes the residue the finished square must have.
    residue_mul(expected, expected);

    show(objects.status, frame, "Running...  ");
    TransferClock clock;
    TimedLauncher launcher(clock);
    TimedFarArray a(*operand, clock);
    TimedFarArray s(*spectrum, clock);
    TimedFarArray c(*square, clock);
    // A copy, so the caller's context keeps its own launcher.
    SwapScanContext timed = workspace;
    timed.launcher = &launcher;
    const int64_t start = monotonic_now_ns();
    transform.forward64(nullptr, timed, s, 0, n, a, 0);
    // Source and destination are the same spectrum, so the inverse below reads the squared values.
    transform.fsqr(nullptr, timed, s, 0, s, 0);
    transform.inverse64(nullptr, timed, s, 0, 0, c, 0, 2 * n);
    const int64_t wall = monotonic_now_ns() - start;
    frame.reset();

    // Figures of a transform that squared wrongly would mean nothing.
    const uint64_t actual = swap_scan_words_progress<uint64_t>(nullptr, workspace, *square, 0, 2 * n);
    // Equal residues can be held as different words, so both sides are made canonical before they
    // are compared.
    if (residue_canonical(actual) != residue_canonical(expected))
        throw AlgorithmFailedException("SwapTransform::run_benchmark_pass()", "The square failed its residue check.");

    result.bytes = clock.bytes;
    result.io_seconds = static_cast<double>(clock.io_ns) * 1e-9;
    // Only blocked time is subtracted, since background transfers overlap the arithmetic: a wall
    // time of 10 s with 3 s blocked gives 7 s, whatever io_ns says. The clamp keeps the figure
    // from going negative.
    result.compute_seconds = static_cast<double>(std::max<int64_t>(wall - clock.blocked_ns, 0)) * 1e-9;
}

}  // namespace kvp
