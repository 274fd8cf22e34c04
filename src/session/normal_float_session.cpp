/*
 * Turns a computation's settings into a plan: the working precision, the algorithm, the output
 * stage, and the memory, table and disk figures a run will ask for. A change of size clips it,
 * derives the precision with its guard digits, then calls plan_constant_memory(), which each mode
 * answers in its own way. The in-memory plan builds once and takes the largest need. The swap plan
 * first finds the least it can run with, shares out requested_memory, then builds again with the
 * limit that results. A constant or size that is not available leaves an empty plan and a stored
 * exception, so it can still be chosen. The memory refusals try smaller plans on the session
 * itself and put the real one back before they throw.
 */
#include "session/normal_float_session.h"

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "checkpoint/checkpoint_lock.h"
#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "digits/output/float_writer_s.h"
#include "digits/output/output_stage.h"
#include "farmemory/benchio_record.h"
#include "farmemory/far_memory.h"
#include "farmemory/far_memory_records.h"
#include "multiply/algorithm_table.h"
#include "multiply/far_products.h"
#include "multiply/table_sizers.h"
#include "platform/memory/default_allocator.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/program_memory.h"
#include "platform/system/system_info.h"
#include "session/computation_records.h"
#include "session/driver_steps.h"

namespace kvp {

namespace {

// Makes the default only where the slot is empty, so a configuration already in a shared slot is
// kept.
void fill_default(SharedSlot<ParallelConfig>& slot) {
    ensure_slot(slot);
    if (!*slot) *slot = std::make_unique<ParallelConfig>();
}

void fill_default(SharedSlot<MemoryAllocator>& slot) {
    ensure_slot(slot);
    if (!*slot) *slot = default_allocator();
}

// The session's table sizer: raised by each table for products of up to
// `bits`, the one layout the run's twiddle region holds.
MulSizer size_session_tables(std::initializer_list<const AlgorithmTable*> tables, uint64_t bits) {
    MulSizer sizer;
    for (const AlgorithmTable* table : tables) table->prepare_tables(sizer, bits);
    // The limit is set to the same `bits` each table was prepared for, so the two must change
    // together.
    sizer.limit = bits;
    return sizer;
}

}  // namespace

// Only the slots are made here; a session's constructor puts a default into those it finds empty.
SessionSlots SessionSlots::create() {
    SessionSlots slots;
    ensure_slot(slots.parallelism);
    ensure_slot(slots.allocator);
    ensure_slot(slots.far_memory);
    ensure_slot(slots.tuning);
    return slots;
}

namespace {

PlanObserver plan_observer = nullptr;
// A count and not a flag, so that deferrals can nest: planning resumes when the last one is gone.
int plan_deferrals = 0;

void tell_plan(PlanEvent event) {
    if (plan_observer != nullptr) plan_observer(event);
}

std::unique_ptr<ConstantAlgorithmB> build_ram_algorithm(const ConstantDescriptor& constant, uint64_t tasks) {
    tell_plan(PlanEvent::ram_build);
    return constant.make_ram_algorithm(tasks, 0);
}

std::unique_ptr<ConstantAlgorithmS> build_swap_algorithm(const ConstantDescriptor& constant,
                                                         const SwapSizingContext& context) {
    tell_plan(PlanEvent::swap_build);
    return constant.make_swap_algorithm(context, 0);
}

}  // namespace

// Hands back the observer it replaces, so that a caller can put it back afterwards.
PlanObserver set_plan_observer(PlanObserver observer) { return std::exchange(plan_observer, observer); }

PlanDeferral::PlanDeferral() { plan_deferrals++; }
// Ending a deferral plans nothing. A session changed meanwhile has an empty plan until its
// plan_constant_memory() is called again.
PlanDeferral::~PlanDeferral() { plan_deferrals--; }
bool planning_deferred() { return plan_deferrals > 0; }

// Sets the precision and the names but plans nothing: the mode's part of the object does not exist
// yet, so each derived constructor plans at its own end.
NormalFloatSession::NormalFloatSession(uint64_t seed)
    : m_seed(seed), m_settings(std::make_unique<ComputationSettings>()) {
    configure();
}

NormalFloatSession::~NormalFloatSession() = default;

void NormalFloatSession::configure() {
    apply_precision();
    apply_precision();
    prepared = nullptr;
    copy_settings();
}

// `prepared` does not own the algorithm it points to; without a plan the name is empty.
std::string NormalFloatSession::algorithm_long_name() const {
    return prepared != nullptr ? prepared->long_name() : std::string();
}

void NormalFloatSession::run_computation(ConsoleStatus*) {
    throw_not_available("", "The computation");
}

std::vector<DiskNeed> NormalFloatSession::disk_needs() const {
    const ComputationSettings& s = settings();
    // The validation file goes beside the digits, digit files or none.
    const uint64_t digit_bytes = s.output->disk_bytes(s.size.decimal_digits, s.size.hex_digits);
    // The sum saturates, so a huge digit count cannot wrap round to a small need.
    return {DiskNeed{s.output->path, saturating_add(digit_bytes, validation_file_reserve)}};
}

// The floor keeps a small precision from being held to a handful of tasks, or to none when words /
// words_per_task rounds down to 0.
uint64_t task_ceiling(uint64_t words) { return std::max(words / words_per_task, min_task_ceiling); }

// Counts the words of the working precision, guard digits included, so apply_precision() has to
// come first.
uint64_t NormalFloatSession::run_tasks(uint64_t asked) const { return std::min(asked, task_ceiling(precision.words)); }

void NormalFloatSession::apply_precision() {
    ComputationSettings& s = settings();
    // Clipping comes first because the precision is derived from the clipped size: 1,000,000
    // digits give a working precision of at least 1,000,100, even where 1,000,000 is the
    // constant's maximum.
    clip_precision(s.size, s.constant->max_digits());
    // The guard digits are never limited.
    precision = ComputeSize::from_decimal(s.size.decimal_digits + 100, true);
    s.constant->set_precision(precision.words);
}

// A size below the minimum is raised to it. If the constant's limit is lower still, the code goes
// on to clip to that limit, so both warnings appear and the limit wins over the minimum.
void NormalFloatSession::clip_precision(ComputeSize& size, uint64_t limit) {
    if (size.decimal_digits < ComputeSize::min_decimal_digits) {
        Console::print_label_value_line("Warning", "Precision below minimum. Adjusting to minimum.", 'Y');
        size = ComputeSize::from_decimal(ComputeSize::min_decimal_digits, true);
        if (limit >= ComputeSize::min_decimal_digits) return;
    } else if (limit >= size.decimal_digits) {
        return;
    }
    Console::print_label_value_line("Warning", "Precision above maximum: Clipping to maximum.", 'Y');
    size = ComputeSize::from_decimal(limit, true);
}

// The decimal count follows from the hexadecimal one, so the user is told only when it really
// moved.
void NormalFloatSession::change_hex_digits(ComputeSize& size, uint64_t limit, uint64_t n) {
    const uint64_t decimal = size.decimal_digits;
    size.set_hex_digits(limit, n);
    if (size.decimal_digits == decimal) return;
    note_digits_changed("Decimal", size.decimal_digits, "hexadecimal");
}

void NormalFloatSession::note_digits_changed(const char* which, uint64_t count, const char* other) {
    Console::print_label_value_line("Note",
                                    std::string(which) + " digits changed to " + to_string_commas(count) +
                                        " to match the " + other + " digits.",
                                    'Y');
}

void NormalFloatSession::copy_settings() {
    const ConstantDescriptor& constant = *settings().constant;
    color = constant.color();
    name_short = constant.name_short();
    name_long = constant.name_long();
}

// Drops `prepared` so that no name is read from an algorithm of the former settings. It does not
// plan; set() does so after it.
void NormalFloatSession::refresh() {
    apply_precision();
    prepared = nullptr;
    copy_settings();
}

// The precision has to be renewed before planning, as the task ceiling and the output stage are
// sized from it.
void NormalFloatSession::set_decimal_digits(uint64_t digits) {
    ComputationSettings& s = settings();
    s.size.set_decimal_digits(s.constant->max_digits(), digits);
    apply_precision();
    plan_constant_memory();
}

void NormalFloatSession::set_hex_digits(uint64_t n) {
    ComputationSettings& s = settings();
    change_hex_digits(s.size, s.constant->max_digits(), n);
    apply_precision();
    plan_constant_memory();
}

// Takes over the other session's settings by value, then derives precision, names and plan anew. A
// different seed is refused before anything has changed.
void NormalFloatSession::set(const NormalFloatSession& other) {
    if (&other == this) return;
    if (other.seed() != seed()) {
        throw_invalid_parameters("NormalFloatSession::set()", "Cannot set to different seed.");
    }
    *m_settings = other.settings();
    refresh();
    clip_precision(settings().size, settings().constant->max_digits());
    plan_constant_memory();
}

NormalFloatSessionB::NormalFloatSessionB(uint64_t seed, SharedSlot<ParallelConfig> parallelism,
                                         SharedSlot<MemoryAllocator> allocator)
    : NormalFloatSession(seed), m_parallelism(std::move(parallelism)), m_allocator(std::move(allocator)) {
    // Both slots are filled before planning, which reads the task count and the framework from the
    // parallel configuration.
    fill_default(m_parallelism);
    fill_default(m_allocator);
    plan_constant_memory();
}

NormalFloatSessionB::~NormalFloatSessionB() = default;

// Only NotAvailableException is kept for the run; other exceptions pass on to the caller. The old
// failure is dropped first, so a later good plan does not carry it along.
void NormalFloatSessionB::plan_constant_memory() {
    m_plan_failure = nullptr;
    if (planning_deferred()) {
        clear_plan();
        return;
    }
    tell_plan(PlanEvent::ram_plan);
    try {
        clear_plan();
        plan_algorithm_and_output(run_tasks(parallelism().tasks));
    } catch (const NotAvailableException&) {
        // A size whose products have no transform yet, or a constant whose
        // swap-mode form is not there yet, can still be chosen: the run
        // raises it.
        clear_plan();
        m_plan_failure = std::current_exception();
    }
}

// `prepared` is reset along with the algorithm it points into, as it would dangle otherwise.
void NormalFloatSessionB::clear_plan() {
    output_stage.reset();
    algorithm.reset();
    prepared = nullptr;
    working_memory = output_memory = table_memory = program_memory = 0;
    table_sizer = MulSizer();
}

// Expects a cleared plan: working_memory grows by maximum from its present value, so a figure left
// over from a larger plan would stay in the result.
void NormalFloatSessionB::plan_algorithm_and_output(uint64_t tasks) {
    ComputationSettings& s = settings();
    algorithm = build_ram_algorithm(*s.constant, tasks);
    if (!algorithm) return;
    prepared = algorithm.get();
    // The largest item counts, not the sum: items of 3, 5 and 4 GB need 5 GB.
    for (const MemoryItemB& item : algorithm->items) working_memory = std::max(working_memory, item.bytes);

    output_stage = std::make_unique<FloatWriterB>(name_short, algorithm->short_name(), *s.output, s.verify_output,
                                                  static_cast<uint8_t>(algorithm->reduced_memory),
                                                  precision.decimal_digits, s.size.decimal_digits, s.size.hex_digits,
                                                  algorithm->tasks);
    output_memory = output_stage->memory_bytes(algorithm->result_length());
    // Computation and digit output are sized for one working region, so it must hold the larger of
    // the two.
    working_memory = std::max(working_memory, output_memory);

    // table_limit_bits() reads the algorithm and gives 0 without one, so the tables are sized
    // after it is built.
    table_sizer = size_session_tables({&product_table<uint32_t>(), &product_table<uint64_t>()}, table_limit_bits());
    table_memory = twiddle_region_bytes(table_sizer);
    program_memory = program_memory_bytes(*parallelism().framework, run_side_threads);
}

// Saturating sums keep an enormous plan at the top of the range, where it still compares as too
// large instead of wrapping to a small figure.
uint64_t NormalFloatSessionB::required_memory() const {
    return saturating_add(saturating_add(working_memory, working_slack_bytes),
                          saturating_add(table_memory, program_memory));
}

// Replaces the session's plan with one for `tasks`, so the caller must plan again when done. 0
// means that there is no such plan.
uint64_t NormalFloatSessionB::required_memory_at(uint64_t tasks) {
    try {
        clear_plan();
        plan_algorithm_and_output(tasks);
    } catch (const NotAvailableException&) {
        return 0;
    }
    return algorithm ? required_memory() : 0;
}

namespace {

// The two limits that count the stacks of a run's threads.
bool counts_stacks(MemoryBound bound) { return bound == MemoryBound::address_space || bound == MemoryBound::data; }

// A plan's bytes as the bound of `shortfall` counts them, for a run whose
// threads' stacks map `stacks`.
uint64_t held_against(const MemoryShortfall& shortfall, uint64_t bytes, uint64_t stacks) {
    // With 1 GB of stacks, a plan of 8 GB counts as 9 GB against the data limit but as 8 GB
    // against a cgroup's.
    return counts_stacks(shortfall.bound) ? saturating_add(bytes, stacks) : bytes;
}

// The first line of a refusal.
std::string insufficient_memory_line(const MemoryShortfall& shortfall) {
    // In MemoryBound's order.
    static constexpr const char* bounds[] = {"the address-space limit (ulimit -v) is", "the data limit (ulimit -d) is",
                                             "its cgroup's memory limit is", "the physical memory and swap space are"};
    // The bound's value indexes the table of texts, so a new MemoryBound needs its text at the
    // matching place.
    return "Insufficient Memory: this computation needs " + to_string_bytes(shortfall.needed, 3) +
           (counts_stacks(shortfall.bound) ? " with its threads' stacks, " : ", ") +
           bounds[static_cast<size_t>(shortfall.bound)] + " " + to_string_bytes(shortfall.limit, 3) + ".\n";
}

}  // namespace

// Returns when there is no plan or the plan fits; otherwise it ends in an exception whose text
// names what to change. The stacks are computed once, as they depend on the framework's threads
// and not on the task count tried.
void NormalFloatSessionB::refuse_beyond_memory_bounds() {
    if (!algorithm) return;
    const uint64_t stacks = run_thread_stacks_bytes(*parallelism().framework, run_side_threads);
    const std::optional<MemoryShortfall> shortfall = memory_shortfall(required_memory(), stacks);
    if (!shortfall) return;
    // Read before the trials, since required_memory_at() destroys this algorithm.
    const uint64_t tasks = algorithm->tasks;
    std::string message = insufficient_memory_line(*shortfall);
    // Halving the tasks halves the split's pieces kept side by side: the
    // most tasks whose plan fits, if any.
    uint64_t fitting = 0;
    uint64_t fitting_bytes = 0;
    uint64_t least_bytes = 0;
    // Tries the powers of two below the present count, largest first: 12 tasks try 8, 4, 2, 1, and
    // 8 tasks try 4, 2, 1. One task leaves nothing to try, and the loop is skipped.
    for (uint64_t t = tasks > 1 ? std::bit_floor(tasks - 1) : 0; t >= 1; t /= 2) {
        const uint64_t bytes = required_memory_at(t);
        if (bytes == 0) continue;
        // Ends as the figure of the smallest task count that had a plan, which the message gives
        // when nothing fits.
        least_bytes = bytes;
        if (!memory_shortfall(bytes, stacks)) {
            fitting = t;
            fitting_bytes = bytes;
            break;
        }
    }
    // The trials left the plan of the last count tried; this restores the one for the user's
    // settings before the exception leaves.
    plan_constant_memory();
    if (fitting != 0) {
        // The two differ when the precision's ceiling lowered the count, and the message then
        // shows both, as in "64 asked, 32 run".
        const uint64_t asked = parallelism().tasks;
        message += "The task decomposition drives it (" +
                   (asked != tasks ? to_string_commas(asked) + " asked, " + to_string_commas(tasks) + " run"
                                   : to_string_commas(tasks) + " tasks") +
                   "): at " + to_string_commas(fitting) + (fitting == 1 ? " task" : " tasks") + " it needs " +
                   to_string_bytes(held_against(*shortfall, fitting_bytes, stacks), 3) + ".";
    } else {
        // least_bytes is 0 when the plan already ran at one task or no smaller plan was available;
        // the refused plan's own need is shown then.
        message += "The size (" + to_string_commas(settings().size.decimal_digits) +
                   " decimal digits) drives it: at 1 task it needs " +
                   to_string_bytes(least_bytes != 0 ? held_against(*shortfall, least_bytes, stacks)
                                                    : shortfall->needed,
                                   3) +
                   ". Swap mode computes it on disk.";
    }
    throw_invalid_parameters("", message);
}

// Room for the product of two operands of the precision plus 100 words each: 1,000 words give
// 1,100 * 2 * 64 = 140,800 bits. An algorithm that states a larger limit gets that one.
uint64_t NormalFloatSessionB::table_limit_bits() const {
    if (!algorithm) return 0;
    return std::max(algorithm->product_limit_bits, (algorithm->precision_words + 100) * 2 * 64);
}

NormalFloatSessionS::NormalFloatSessionS(uint64_t seed, const SessionSlots& slots)
    : NormalFloatSession(seed), m_slots(slots) {
    fill_default(m_slots.parallelism);
    fill_default(m_slots.allocator);
    ensure_slot(m_slots.far_memory);
    // Comes before the tuning, whose defaults are asked of this framework.
    if (!*m_slots.far_memory) *m_slots.far_memory = std::make_unique<FarMemoryFrameworkHolder>(seed);
    ensure_slot(m_slots.tuning);
    if (!*m_slots.tuning) {
        auto tuning = std::make_unique<FarMemoryTuningParameters>(far_memory().framework->default_tuning());
        // Marks the values as defaults and not as the user's choice.
        tuning->user_set = false;
        *m_slots.tuning = std::move(tuning);
    }
    // Fifteen sixteenths of the reported figure, so 64 GiB give 60 GiB. Dividing first keeps the
    // product from overflowing.
    requested_memory = read_meminfo() / 16 * 15;
    plan_constant_memory();
}

// The run is ended while the session's members still exist.
NormalFloatSessionS::~NormalFloatSessionS() { end_run(); }

// Asks the algorithm itself, because the swap plan does not set `prepared`.
std::string NormalFloatSessionS::algorithm_long_name() const {
    return algorithm ? algorithm->long_name() : std::string();
}

// The order matters: the least plan yields the minimum and the tables, the sizing then sets
// memory_limit, and the final plan is built with that limit. On any failure the half-made plan is
// cleared.
void NormalFloatSessionS::plan_constant_memory() {
    m_plan_failure = nullptr;
    if (planning_deferred()) {
        clear_plan();
        return;
    }
    tell_plan(PlanEvent::swap_plan);
    try {
        prepare_swap();
        size_float_writer_ram();
        plan_swap_memory();
    } catch (const NotAvailableException&) {
        // As in memory: the run raises it.
        clear_plan();
        m_plan_failure = std::current_exception();
    } catch (...) {
        clear_plan();
        throw;
    }
}

// requested_memory is left alone, as it is the user's input and not part of the plan. UINT64_MAX
// as the in-memory need means that nothing caps the cache.
void NormalFloatSessionS::clear_plan() {
    output_stage.reset();
    algorithm.reset();
    min_working_memory = disk_memory = writer_memory = writer_disk = 0;
    table_memory = buffer_memory = 0;
    m_in_memory_need = UINT64_MAX;
    table_sizer = MulSizer();
    memory_limit = sized_ram_buffers = sized_disk = 0;
    program_memory = 0;
}

// The smallest plan: what the algorithm needs at the least, and the tables.
void NormalFloatSessionS::prepare_swap() {
    clear_plan();
    // The far memory is made only by the run: the planners size far
    // products against none.
    algorithm = build_swap_algorithm(*settings().constant, SwapSizingContext{nullptr, 0, run_tasks(parallelism().tasks)});
    if (!algorithm) throw kvp::ModeNotSupportedException{};
    for (const MemoryItemS& item : algorithm->items) {
        min_working_memory = std::max(min_working_memory, item.memory_bytes);
    }
    // The far products try the whole product in memory first: one layout
    // serves both kinds.
    table_sizer = size_session_tables({&product_table<uint32_t>(), &product_table<uint64_t>(),
                                       &far_product_table<uint32_t>(), &far_product_table<uint64_t>()},
                                      table_limit_bits());
    table_memory = twiddle_region_bytes(table_sizer);
}

void NormalFloatSessionS::size_float_writer_ram() {
    // Must be known first, since size_working_memory() caps the limit with it. The first sizing
    // uses the configured I/O buffers.
    m_in_memory_need = in_memory_need();
    size_working_memory(far_memory().framework->io_buffer_bytes());
}

uint64_t NormalFloatSessionS::fixed_bytes_for(uint64_t buffers) const {
    // The working region's slack comes out of the total too: the run takes
    // no more than the user gave whenever that is at least the least.
    return saturating_add(saturating_add(buffers, table_memory), working_slack_bytes);
}

// Keeps the buffers and the fixed total that contains them in step; setting buffer_memory alone
// would leave sized_ram_buffers stale.
void NormalFloatSessionS::set_buffer_memory(uint64_t buffers) {
    buffer_memory = buffers;
    sized_ram_buffers = fixed_bytes_for(buffers);
}

void NormalFloatSessionS::size_working_memory(uint64_t buffers) {
    set_buffer_memory(buffers);
    const uint64_t rest = requested_memory > sized_ram_buffers ? requested_memory - sized_ram_buffers : 0;
    // Given 100 GB with 10 GB fixed, 90 GB are left; a whole computation of 60 GB lowers that to
    // 60, and a minimum of 70 GB would raise it to 70. The minimum wins even when it exceeds what
    // was given.
    memory_limit = std::max(min_working_memory, std::min(rest, m_in_memory_need));
}

// Builds an in-memory algorithm and writer only to read their sizes; both are dropped on return
// and the session's plan is untouched.
uint64_t NormalFloatSessionS::in_memory_need() const {
    // A swap computation caches no more than the whole computation would
    // need in memory.
    const ComputationSettings& s = settings();
    std::unique_ptr<ConstantAlgorithmB> ram;
    try {
        ram = build_ram_algorithm(*s.constant, run_tasks(parallelism().tasks));
    } catch (const NotAvailableException&) {
        // No in-memory form: nothing caps the cache.
        return UINT64_MAX;
    }
    if (!ram) return UINT64_MAX;
    const FloatWriterB writer(name_short, algorithm ? algorithm->short_name() : ram->short_name(), *s.output,
                              s.verify_output, static_cast<uint8_t>(ram->reduced_memory), precision.decimal_digits,
                              s.size.decimal_digits, s.size.hex_digits, ram->tasks);
    uint64_t need = writer.memory_bytes(ram->result_length());
    for (const MemoryItemB& item : ram->items) need = std::max(need, item.bytes);
    return need;
}

uint64_t NormalFloatSessionS::total_memory() const { return saturating_add(required_ram(), program_memory); }

// Plans with nothing requested, so that every size falls to its minimum, notes the figures, then
// plans again with the real request. That request is restored on the exception path as well. The
// figures stay 0 if no algorithm could be planned.
NormalFloatSessionS::LeastPlan NormalFloatSessionS::least_plan() {
    const uint64_t given = requested_memory;
    requested_memory = 0;
    LeastPlan least;
    try {
        plan_constant_memory();
        if (algorithm) least = {required_ram(), total_memory(), required_disk()};
    } catch (...) {
        requested_memory = given;
        plan_constant_memory();
        throw;
    }
    requested_memory = given;
    plan_constant_memory();
    return least;
}

void NormalFloatSessionS::refuse_beyond_memory_bounds() {
    if (!algorithm) return;
    const uint64_t stacks =
        run_thread_stacks_bytes(*parallelism().framework, swap_side_threads(*far_memory().framework));
    const std::optional<MemoryShortfall> shortfall = memory_shortfall(total_memory(), stacks);
    if (!shortfall) return;
    std::string message = insufficient_memory_line(*shortfall);
    // Leaves the session with its real plan again, so the figures of the smallest one are only in
    // the returned record.
    const LeastPlan least = least_plan();
    const uint64_t least_regions = least.regions;
    const uint64_t least_total = least.total;
    const uint64_t least_held = held_against(*shortfall, least_total, stacks);
    // The smallest plan is mentioned only if it needs less than the refused one; otherwise asking
    // for less memory would not help.
    if (least_total != 0 && least_held < shortfall->needed) {
        // The memory given is named as the cause only when the least plan would fit. The -M figure
        // leaves out the program's own share, while the need shown after it includes that share.
        message += (memory_shortfall(least_total, stacks) ? "At" : "The memory given drives it: at") +
                   std::string(" the least this computation takes (-M:") + std::to_string(least_regions) +
                   ") it needs " + to_string_bytes(least_held, 3) + ".";
    }
    throw_invalid_parameters("", message);
}

uint64_t NormalFloatSessionS::far_memory_limit() const { return sized_disk + 1048576; }

// Non-zero only when the plan shrank the buffers below the configured size; 0 stands for the
// configured buffers.
uint64_t NormalFloatSessionS::buffer_far_bytes() const {
    return buffer_memory < far_memory().framework->io_buffer_bytes() ? far_memory_limit() : 0;
}

void NormalFloatSessionS::plan_swap_memory() {
    plan_swap_algorithm();
    // Lane buffers that hold more than the far memory the plan takes and
    // keep the run above the memory it was given: smaller ones, where the
    // memory they leave holds the whole computation. Larger plans keep the
    // configured buffers, whose depth the transfers' overlap uses.
    if (required_ram() <= requested_memory) return;
    const FarMemoryFramework& framework = *far_memory().framework;
    const uint64_t held = framework.io_buffer_bytes_for(far_memory_limit());
    if (held >= buffer_memory) return;
    const uint64_t fixed = fixed_bytes_for(held);
    // Smaller buffers are taken only if the remainder holds the whole computation: with 20 GB
    // given and 2 GB fixed, a need of 18 GB qualifies and one of 19 GB does not. An unknown need
    // never does.
    if (m_in_memory_need == UINT64_MAX || requested_memory < fixed ||
        requested_memory - fixed < m_in_memory_need) {
        return;
    }
    // The smaller buffers change memory_limit, so the algorithm and its writer must be planned
    // again.
    size_working_memory(held);
    plan_swap_algorithm();
    // What the run's far memory takes; more than planned only where more
    // working memory asked for more far memory.
    const uint64_t taken = framework.io_buffer_bytes_for(far_memory_limit());
    // Only the buffer figures are raised here; memory_limit stays as it was when the algorithm was
    // built with it.
    if (taken > held) set_buffer_memory(taken);
}

// Needs memory_limit set beforehand, and may raise it for the algorithm's peak and again for the
// writer.
void NormalFloatSessionS::plan_swap_algorithm() {
    const ComputationSettings& s = settings();
    const uint64_t tasks = run_tasks(parallelism().tasks);
    // Built before the old one is let go, so that a throwing build does not leave an algorithm and
    // output stage that do not belong together.
    std::unique_ptr<ConstantAlgorithmS> next =
        build_swap_algorithm(*s.constant, SwapSizingContext{nullptr, memory_limit, tasks});
    if (!next) throw kvp::ModeNotSupportedException{};
    // The pair is replaced together: no stage of the old algorithm stays.
    output_stage.reset();
    algorithm = std::move(next);

    uint64_t ram_peak = 0;
    uint64_t far_peak = 0;
    for (const MemoryItemS& item : algorithm->items) {
        ram_peak = std::max(ram_peak, item.memory_bytes);
        far_peak = std::max(far_peak, item.disk_bytes);
    }
    if (memory_limit < ram_peak) {
        Console::print("\nInconsistency: Memory requirement increased with min -> actual.\n", 'R');
        Console::print("This is a known bug for some constants.");
        Console::println();
        Console::println_color("", 'w');
        // The working region has to hold the largest item, so the limit follows the algorithm's
        // peak; the writer below is planned with the raised value.
        memory_limit = ram_peak;
    }
    disk_memory = far_peak;

    ConvertPlanSParameters parameters;
    parameters.record.memory_bytes = memory_limit;
    parameters.record.tasks = tasks;
    parameters.record.seek_bytes = tuning().bytes_per_seek;
    output_stage = std::make_unique<FloatWriterS>(parameters, name_short, algorithm->short_name(), *s.output,
                                                  s.verify_output, precision.decimal_digits, s.size.decimal_digits,
                                                  s.size.hex_digits);
    writer_memory = output_stage->ram_bytes;
    writer_disk = output_stage->far_bytes;
    program_memory = program_memory_bytes(*parallelism().framework, swap_side_threads(*far_memory().framework));
    memory_limit = std::max(memory_limit, writer_memory);
    // The writer's space is counted on top of the result at 8 bytes a word: 1,000 words and a
    // writer of 5,000 bytes make 13,000, which replaces a computation peak of 10,000.
    disk_memory = std::max(disk_memory, writer_disk + 8 * algorithm->result_words);
    sized_disk = disk_memory;
}

// The larger of the result and the algorithm's own checkpoint, with 1 MiB on top; 0 without a
// plan.
uint64_t NormalFloatSessionS::checkpoint_limit() const {
    if (!algorithm) return 0;
    return std::max(8 * algorithm->result_words, algorithm->checkpoint_bytes) + 1048576;
}

// Uses the session's precision, so 1,000 words give 2,200 * 64 = 140,800 bits. The algorithm only
// has to exist, which is why prepare_swap() builds it before sizing the tables.
uint64_t NormalFloatSessionS::table_limit_bits() const {
    if (!algorithm) return 0;
    return (2 * precision.words + 200) * 64;
}

}  // namespace kvp
