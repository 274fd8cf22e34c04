/*
 * Runs number-theoretic transforms whose spectra lie in FarMemory, through a workspace smaller
 * than the spectrum. The constructor borrows the plan of the in-memory transform, then calls
 * configure with fewer levels in memory, and then fewer tasks, until the scratch fits the budget.
 * Each run checks its workspace, cuts it into the module's areas and a transfer buffer, builds the
 * module's kernel in local storage and hands both to a DiskSwappingFFT driver. A product takes
 * forward runs, then a pointwise run, then an inverse, all against built tables.
 */
#include "transforms/ntt/ntt_swap_transform.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "multiply/table_sizers.h"
#include "numbers/swap_context.h"
#include "platform/system/status_nodes.h"
#include "transforms/coefficient_check.h"
#include "transforms/module_descriptor.h"
#include "transforms/ntt/ntt_plan_levels.h"
#include "transforms/pending_algorithm.h"
#include "transforms/swap/disk_swapping_fft.h"
#include "transforms/swap/swap_operation_label.h"
#include "transforms/table_records.h"

namespace kvp {

namespace {

// One level of the column-pass recursion, as the passes compute it.
uint32_t swap_next_pass(uint32_t h, uint32_t pass_levels_max) {
    // Splits h by the number of passes it needs, rounded up: h = 7 under a cap of 3 needs 3
    // passes, so this one takes 7 / 3 = 2 levels, leaving 5. The cap must not be 0. A rest of 1
    // still gives 2, more than is left, so a caller that subtracts the result unsigned must not
    // arrive here with 1.
    if (pass_levels_max < h) h /= (h + pass_levels_max - 1) / pass_levels_max;
    return std::max(h, 2u);
}

// The workspace cut: the module's areas from the buffer up, then the
// transfer buffer from the next page to the end.
struct SwapCut {
    NttSwapAreas areas;
    unsigned char* transfer = nullptr;
    uint64_t transfer_bytes = 0;
};

// Nothing is checked against the buffer's end while the areas are laid out; callers compare
// buffer_bytes with fixed_bytes first. The areas counted here and there must stay the same. An
// area left out keeps its default in `areas`.
SwapCut swap_cut(const NttSwapSizes& z, const SwapScanContext& workspace, bool points, bool column_carries) {
    SwapCut cut;
    auto* p = static_cast<unsigned char*>(workspace.buffer);
    cut.areas.carry_rows = p;
    p += z.carry_rows_bytes;
    cut.areas.twiddle_rows = p;
    p += z.twiddle_rows_bytes;
    if (points) {
        cut.areas.point_buffers = p;
        p += z.point_buffers_bytes;
    }
    if (column_carries) {
        cut.areas.column_carries = p;
        p += z.column_carries_bytes;
    }
    // Rounds up to a 4096-byte page: 0x10010 becomes 0x11000, while 0x11000 stays. The transfer
    // buffer then takes all that remains, and the comparison with `end` gives 0 bytes instead of a
    // wrapped difference when the rounding passes the end.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + 4095) & ~uintptr_t(4095);
    const uintptr_t end = reinterpret_cast<uintptr_t>(workspace.buffer) + workspace.buffer_bytes;
    cut.transfer = reinterpret_cast<unsigned char*>(start);
    cut.transfer_bytes = end > start ? end - start : 0;
    return cut;
}

void swap_check_workspace(const SwapScanContext& workspace, uint64_t need) {
    if (workspace.buffer_bytes < need) throw BufferTooSmallException("", workspace.buffer_bytes, need);
}

// The module's block in the workspace's tables, with (p, b)'s record built.
TableRecord swap_built_record(const NttSwapTransform& t, const SwapScanContext& workspace, const void*& block) {
    const ModuleDescriptor& d = *t.module;
    block = workspace.tables != nullptr ? workspace.tables->tables_of(d) : nullptr;
    // A block equal to the module's own `records` counts as not built, just like a missing one. A
    // block can also exist without tables for this (p, m), hence the second test on the record.
    if (block == nullptr || block == d.records)
        throw_invalid_parameters(t.tag(), "The transform's tables are not built.");
    const TableRecord record = module_record_view(d, block, uint32_t(t.params.p), uint32_t(t.params.m));
    if (record.tables == nullptr) throw_invalid_parameters(t.tag(), "The transform's tables are not built.");
    return record;
}

// A far operation's run record: the transform, its tables' block (raising
// when they are not built), the workspace's areas and the tasks; returns the
// tables' record, the cut into `cut`.
TableRecord swap_start_run(NttSwapRun& run, SwapCut& cut, const NttSwapTransform& t,
                           const SwapScanContext& workspace, NttSwapPhase phase, bool cyclic) {
    // Column carries are laid out for the inverse alone, matching fixed_bytes(true) there and
    // fixed_bytes(false) in the other phases. Call this only after the workspace check, since
    // swap_cut trusts the size.
    const bool column_carries = phase == NttSwapPhase::inverse;
    run.transform = &t;
    run.phase = phase;
    const TableRecord record = swap_built_record(t, workspace, run.table_block);
    cut = swap_cut(t.sizes, workspace, true, column_carries);
    run.cyclic = cyclic;
    run.areas = cut.areas;
    // The transform's own count, which configure may have lowered below the tasks asked for; the
    // areas are sized for that count, not for workspace.tasks.
    run.tasks = t.tasks;
    return record;
}

SwapPassArea swap_pass_area(const SwapCut& cut, const SwapScanContext& workspace, uint64_t tasks) {
    return SwapPassArea{cut.transfer, cut.transfer_bytes, workspace.parallelizer, tasks, nullptr, workspace.launcher};
}

// Destroys a kernel built in storage when the operation ends.
struct SwapKernelGuard {
    // The kernel lives in a local storage object, so its destructor is called directly and nothing
    // is freed. Declared after the storage and the run record, the guard is destroyed before them,
    // also when a driver throws.
    NttSwapKernel* kernel;
    ~SwapKernelGuard() { kernel->~NttSwapKernel(); }
};

}  // namespace

void check_swap_stage_mode(int32_t mode) {
    if (mode < 4 || mode > 11) fatal_error("Invalid Mode");
}

void check_swap_carry_stage_mode(const ModuleDescriptor& module, int32_t mode) {
    if (mode < module.stages.min_mode || mode > module.stages.max_mode) fatal_error("Invalid Mode");
}

// Replays the column passes and reports whether a lone level would remain, which swap_next_pass
// cannot serve. A rest of 3 under a cap of 2 takes 2 and leaves 1, so true; 7 under a cap of 3
// goes 2, 2, 3 and ends at 0, so false. Testing for 1 before subtracting keeps the unsigned rest
// from wrapping.
bool swap_plan_leaves_one_level(uint32_t rest, uint32_t pass_levels_max) {
    while (rest != 0) {
        if (rest == 1) return true;
        rest -= swap_next_pass(rest, pass_levels_max);
    }
    return false;
}

// Takes the first configuration that fits the budget, preferring many tasks over many in-memory
// levels. If even one task at the lowest level count does not fit, no exception is raised here:
// scratch_bytes stays above the budget, for the caller to compare.
NttSwapTransform::NttSwapTransform(const ModuleDescriptor& d, const ParamRecord& record, uint64_t budget,
                                   uint64_t seek, uint64_t task_count)
    : module(&d), params(record), seek_bytes(seek) {
    tasks = task_count;
    spectrum_bytes = 0;
    scratch_bytes = 0;
    bits = params.length;
    conv_bits = params.length;
    // The in-memory transform's plan and level check.
    const NttTransform memory(d, record, 1);
    mode_record = memory.mode_record;
    plan = memory.plan;
    block_bits = plan.block_bits;
    block_levels = plan.block_levels;
    task_units = plan.task_units;
    task_block_bytes = plan.task_block_bytes;
    levels = memory.levels;
    // At least two levels must stay outside memory, so the search starts at levels - 2 and goes no
    // lower than the plan's outer levels, unless levels - 2 is already below them.
    const uint32_t floor_levels = std::min(levels - 2, plan.outer_levels);
    // Every task has rows, carries and stages of its own: where the fewest
    // in-memory levels still do not fit, fewer tasks must, down to one.
    // The least memory (a budget of 0) is then that of one task.
    for (uint64_t want = std::max<uint64_t>(task_count, 1);; want /= 2) {
        // configure lowers `tasks`, so `want` keeps the count being tried. An offer of 6 tries 6,
        // 3 and 1.
        tasks = want;
        for (uint32_t m = levels - 2;; --m) {
            configure(m);
            if (scratch_bytes <= budget || m <= floor_levels) break;
        }
        if (scratch_bytes <= budget || want <= 1) break;
    }
}

NttSwapTransform NttSwapTransform::from_length(const ModuleDescriptor& module, uint64_t bits, uint64_t budget,
                                               uint64_t seek, uint64_t tasks) {
    ParamRecord record;
    select_module_row(record, module, bits);
    NttSwapTransform t(module, record, budget, seek, tasks);
    // `bits` becomes the length asked for, which the runs check operands against; conv_bits keeps
    // the row's full length, the period of the cyclic and negacyclic products.
    t.bits = bits;
    return t;
}

void NttSwapTransform::configure(uint32_t memory) {
    // Needs two levels in memory and two outside. A transform of 3 levels therefore has no valid
    // setting.
    if (memory < 2 || memory + 2 > levels) throw_invalid_parameters("NttSwapTransform::configure()", "Out-of-bounds.");
    tasks = std::max<uint64_t>(tasks, 1);
    memory_levels = memory;
    const NttSwapDrivers* far = module->swap_drivers != nullptr ? module->swap_drivers() : nullptr;
    // The point size decides the transfers: the module's own when it has
    // far arithmetic, else its in-memory block.
    const uint64_t a = far != nullptr ? far->sizes(*this).point_bytes : plan.block_bytes;
    seek_levels = ntt_swap_block_levels(a, memory, seek_bytes);
    // The levels outside memory in passes of at most seek_levels levels. The
    // top pass is the first, floor(d / count) levels; the column passes below
    // it split the rest evenly under the cap of the largest pass. Signed: no
    // difference wraps.
    const int32_t u = int32_t(memory);
    const int32_t d = int32_t(levels) - u;
    const NttPassSplit split = ntt_pass_split(uint32_t(d), seek_levels);
    const int32_t q = int32_t(split.levels);
    pass_levels = split.levels;
    pass_levels_max = split.max_levels;
    // The passes the plan makes: the top one and the column passes below it.
    passes = 1;
    // With 10 levels outside memory, a top pass of 3 and a cap of 4, h starts at 7: the column
    // passes take 3 and then 4, which makes 3 passes in all.
    for (uint32_t h = uint32_t(d - q); h != 0; h -= swap_next_pass(h, pass_levels_max)) ++passes;

    // Tasks are limited to 2^(u - q), or to one when the top pass has as many levels as memory or
    // more. With u = 5, q = 3 and 6 tasks, task_bits is min(2, 3) = 2 and 4 tasks remain. With 3
    // tasks it is 2 as well, so the areas below are sized for 4 while 3 run.
    task_bits = uint32_t(std::min(std::max(u - q, 0), int32_t(ceil_log2(tasks))));
    tasks = std::min<uint64_t>(uint64_t(1) << task_bits, tasks);

    // The shift binds looser than the products, so each whole size is scaled by 2^task_bits.
    work_bytes = plan.work_rows * 32 << task_bits;
    row_bytes = plan.row_count * module->transform.row_bytes << task_bits;
    stage_bytes = task_block_bytes << task_bits;
    // One carry entry is p / 2 + 1 words of 64 bits: p = 9 gives 4 * 8 + 8 = 40 bytes. The formula
    // must agree with ntt_carry_record_bytes.
    carry_bytes = (uint64_t(params.p) / 2 * 8 + 8) << (task_bits + pass_levels);
    memory_bytes = 4 * a << memory;
    spectrum_bytes = a << levels;
    scratch_bytes = round_up_64(row_bytes + carry_bytes + stage_bytes + memory_bytes + work_bytes + 4096);
    if (far != nullptr) {
        sizes = far->sizes(*this);
        // Room for the page alignment of the transfer buffer.
        scratch_bytes = std::max(scratch_bytes, (fixed_bytes(true) + memory_bytes + 4159) & ~uint64_t(63));
    }
}

const NttSwapDrivers& NttSwapTransform::drivers() const {
    const NttSwapDrivers* far = module->swap_drivers != nullptr ? module->swap_drivers() : nullptr;
    if (far == nullptr) throw_not_available(tag(), module->name);
    return *far;
}

// Must count the same areas as swap_cut, point buffers included, or the transfer buffer would
// start later than the workspace check assumed.
uint64_t NttSwapTransform::fixed_bytes(bool inverse) const {
    return sizes.carry_rows_bytes + sizes.twiddle_rows_bytes + sizes.point_buffers_bytes +
           (inverse ? sizes.column_carries_bytes : 0);
}

const char* NttSwapTransform::tag() const { return module->tag; }

// Compares the module and p, m and k only; transforms that differ in tasks, memory levels or seek
// size still count as equal. Another kind of SwapTransform fails the cast and gives false.
bool NttSwapTransform::same_parameters(const SwapTransform& other) const {
    const auto* t = dynamic_cast<const NttSwapTransform*>(&other);
    return t != nullptr && t->module == module && t->params.p == params.p && t->params.m == params.m &&
           t->params.k == params.k;
}

void NttSwapTransform::run_forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                   uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                   uint64_t source_offset, bool cyclic) const {
    // Lengths count 32-bit words, so `length` is 32 * length bits here and 4 * length bytes for
    // the driver. All checks come before the workspace is cut or far memory is touched.
    if (bits < 32 * length) throw ConvolutionTooSmallException(tag(), bits, 32 * length);
    check_swap_stage_mode(params.p);
    const NttSwapDrivers& far = drivers();
    swap_check_workspace(workspace, fixed_bytes(false) + memory_bytes);
    NttSwapRun run;
    SwapCut cut;
    swap_start_run(run, cut, *this, workspace, NttSwapPhase::forward, cyclic);
    NttSwapKernelStorage storage;
    SwapKernelGuard kernel{far.kernel(storage, run)};
    SwapOperationLabel label(node, tag(), passes, 'F');
    DiskSwappingFFT::forward_driver(*kernel.kernel, node, source, source_offset, 4 * length, sizes.point_bytes,
                                    sizes.word_bytes, levels, memory_levels, pass_levels, pass_levels_max, spectrum,
                                    spectrum_offset, swap_pass_area(cut, workspace, tasks));
}

void NttSwapTransform::run_pointwise(StatusNode* node, const SwapScanContext& workspace, FarMemory& target,
                                     uint64_t target_offset, FarMemory& other, uint64_t other_offset,
                                     bool square) const {
    const NttSwapDrivers& far = drivers();
    // The block pass runs whole sub-transforms in the point buffers too,
    // the same for both forms: only the column phases twist.
    swap_check_workspace(workspace, fixed_bytes(false) + memory_bytes);
    NttSwapRun run;
    SwapCut cut;
    swap_start_run(run, cut, *this, workspace, NttSwapPhase::pointwise, false);
    NttSwapKernelStorage storage;
    SwapKernelGuard kernel{far.kernel(storage, run)};
    SwapOperationLabel label(node, tag(), passes, square ? 'S' : 'M');
    // One block for each 2^memory_levels points: 20 levels with 16 in memory make 16 blocks, which
    // is also the counter's total.
    const uint64_t blocks = uint64_t(1) << (levels - memory_levels);
    StatusIteration* counter = label.counter(blocks);
    const SwapPassArea area = swap_pass_area(cut, workspace, tasks);
    // When squaring, `other` is the only operand and `target` receives the result, so fsqr may
    // name different places for the two.
    if (square) {
        DiskSwappingFFT::me_fsqr(*kernel.kernel, counter, sizes.point_bytes, memory_levels, blocks, target,
                                 target_offset, other, other_offset, area);
    } else {
        DiskSwappingFFT::me_fmul(*kernel.kernel, counter, sizes.point_bytes, memory_levels, blocks, target,
                                 target_offset, other, other_offset, area);
    }
}

uint32_t NttSwapTransform::run_inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                       uint64_t spectrum_offset, uint64_t s, FarMemory& destination,
                                       uint64_t destination_offset, uint64_t end, SwapFinishKind kind) const {
    // The window runs from s to n. Taking the larger of s and end makes an end below s an empty
    // window instead of a negative length.
    const uint64_t n = std::max(s, end);
    if (bits < 32 * n) throw ConvolutionTooSmallException(tag(), bits, 32 * n);
    check_swap_carry_stage_mode(*module, params.p);
    const NttSwapDrivers& far = drivers();
    swap_check_workspace(workspace, fixed_bytes(true) + memory_bytes);
    NttSwapRun run;
    SwapCut cut;
    const TableRecord record =
        swap_start_run(run, cut, *this, workspace, NttSwapPhase::inverse, kind != SwapFinishKind::negacyclic);
    // Depends on the bytes left after the cut, so it can only follow swap_start_run. The driver
    // receives 2^top_bk as its buffer length, which must hold at least one in-memory block. This
    // and the fields after it are set before the kernel is built from `run`.
    run.top_bk = DiskSwappingFFT::get_buffer_k(pass_levels, levels - 1, cut.transfer_bytes,
                                               2 * (sizes.point_bytes + sizes.word_bytes));
    if (run.top_bk < memory_levels) throw InvalidParametersException("", "top_bk < sbk");
    run.destination = &destination;
    run.destination_offset = destination_offset;
    run.s = s;
    run.n = n;
    NttSwapKernelStorage storage;
    SwapKernelGuard kernel{far.kernel(storage, run)};
    SwapOperationLabel label(node, tag(), passes, 'I');
    const uint64_t flags = DiskSwappingFFT::inverse_driver(
        *kernel.kernel, node, destination, destination_offset, 4 * s, 4 * n, sizes.point_bytes, sizes.word_bytes,
        levels, memory_levels, pass_levels, pass_levels_max, spectrum, spectrum_offset, uint64_t(1) << run.top_bk,
        swap_pass_area(cut, workspace, tasks));
    // Comes after the driver, which gathers the flags, and before finish, so a failed coefficient
    // check means finish never runs.
    check_module_coefficients(module->transform.flag_bits, uint32_t(params.k), record.bound, flags);
    // The passes are over, so finish gets the transfer buffer as its workspace. The module's areas
    // lie below it and stay intact for the kernel, which is still alive.
    const SwapScanContext scratch{workspace.origin, cut.transfer_bytes, workspace.tasks, cut.transfer,
                                  workspace.parallelizer, workspace.launcher, workspace.tables};
    return kernel.kernel->finish(kind, scratch);
}

void NttSwapTransform::forward(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                               uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                               uint64_t source_offset) const {
    // Same transform as forward_cyclic: a linear product that fits the length does not wrap
    // around.
    run_forward(node, workspace, spectrum, spectrum_offset, length, source, source_offset, true);
}

void NttSwapTransform::forward_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                      uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                      uint64_t source_offset) const {
    run_forward(node, workspace, spectrum, spectrum_offset, length, source, source_offset, true);
}

void NttSwapTransform::forward_negacyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                          uint64_t spectrum_offset, uint64_t length, FarMemory& source,
                                          uint64_t source_offset) const {
    run_forward(node, workspace, spectrum, spectrum_offset, length, source, source_offset, false);
}

void NttSwapTransform::fsqr(StatusNode* node, const SwapScanContext& workspace, FarMemory& target,
                            uint64_t target_offset, FarMemory& source, uint64_t source_offset) const {
    run_pointwise(node, workspace, target, target_offset, source, source_offset, true);
}

void NttSwapTransform::fmul(StatusNode* node, const SwapScanContext& workspace, FarMemory& target,
                            uint64_t target_offset, FarMemory& other, uint64_t other_offset) const {
    run_pointwise(node, workspace, target, target_offset, other, other_offset, false);
}

void NttSwapTransform::inverse(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                               uint64_t spectrum_offset, uint64_t s, FarMemory& destination,
                               uint64_t destination_offset, uint64_t end) const {
    run_inverse(node, workspace, spectrum, spectrum_offset, s, destination, destination_offset, end,
                SwapFinishKind::linear);
}

uint32_t NttSwapTransform::inverse_cyclic(StatusNode* node, const SwapScanContext& workspace, FarMemory& spectrum,
                                          uint64_t spectrum_offset, FarMemory& destination,
                                          uint64_t destination_offset) const {
    // Covers the whole period from word 0: conv_bits = 4096 gives 128 words. run_inverse compares
    // this with `bits`, so a transform whose `bits` was set to a shorter length raises
    // ConvolutionTooSmallException.
    run_inverse(node, workspace, spectrum, spectrum_offset, 0, destination, destination_offset, conv_bits / 32,
                SwapFinishKind::cyclic);
    return 0;
}

uint32_t NttSwapTransform::inverse_negacyclic(StatusNode* node, const SwapScanContext& workspace,
                                              FarMemory& spectrum, uint64_t spectrum_offset, FarMemory& destination,
                                              uint64_t destination_offset) const {
    // Here the value from the kernel's finish is passed on to the caller; the linear and cyclic
    // forms drop it.
    return run_inverse(node, workspace, spectrum, spectrum_offset, 0, destination, destination_offset,
                       conv_bits / 32, SwapFinishKind::negacyclic);
}

}  // namespace kvp
