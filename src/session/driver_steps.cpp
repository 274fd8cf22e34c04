/*
 * Supplies the steps a run is put together from: choosing the sink, printing the mode lines,
 * allocating and reporting memory, and closing the run. RunMemory owns the working region and a
 * TwiddleRegion, whose tables are built on a second thread while the working memory is being
 * allocated; that thread is joined before the tables are used or freed. finish_run fixes the
 * closing order: times, spot check, release of memory, diagnostics, validation file, and last the
 * exception for a failed spot check.
 */
#include "session/driver_steps.h"

#include <cstring>
#include <string>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "platform/aligned_malloc.h"
#include "digits/output/output_stage.h"
#include "digits/stats/reference_digits.h"
#include "platform/files/stop_notice.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/thread_start.h"
#include "platform/system/event_log.h"
#include "platform/system/program_memory.h"
#include "platform/system/status_nodes.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"
#include "session/result_records.h"
#include "session/validation_file.h"
#include "config/object.h"
#include "constants/descriptors/constant_descriptor.h"
#include "platform/topology/core_topology.h"

namespace kvp {

namespace {

constexpr uint32_t kPageAlignment = 12;

std::string joined_text(const std::vector<ColorString>& segments) {
    std::string text;
    for (const ColorString& segment : segments) text += segment.text;
    return text;
}

}  // namespace

// A given sink is returned as it is and `own` stays untouched. Otherwise `own` holds the new one,
// and the returned pointer is valid only as long as the caller keeps it.
ConsoleStatus* run_sink(ConsoleStatus* sink, std::unique_ptr<ConsoleStatus>& own) {
    if (sink != nullptr) return sink;
    own = std::make_unique<LinearConsoleStatus>(79, 1.0);
    return own.get();
}

void print_mode_lines(EventLog& log, const char* mode, const ParallelFramework& framework, uint64_t tasks,
                      uint64_t asked, uint64_t words) {
    Console::print_labeled_line(22, "Computation Mode:", mode, 'R');
    Console::print_labeled(22, "Multi-Threading:", "", 'w');
    framework.print_label_line(tasks);
    Console::println();
    // Tells the user about a lowered count only when the request exceeds the ceiling for this
    // precision; a request equal to the ceiling prints nothing.
    if (asked > task_ceiling(words)) {
        Console::println_color("Task Decomposition: " + to_string_commas(asked) + " asked, lowered to " +
                                   to_string_commas(task_ceiling(words)) + " (at " + to_string_commas(words) +
                                   " words of precision, more tasks only cost memory).",
                               'Y');
        Console::set_color('w');
    }
    // The validation file's threading line names the framework only.
    const std::string cap = announce_task_thread_cap(framework, tasks);
    if (!cap.empty()) log.println_str(cap);
}

void print_start_time(NormalFloatSession& session, ConsoleStatus& sink) {
    session.compute_begin = wall_clock_now();
    sink.print_labeled(12, "Start Time:", ColorString{'Y', session.times.date_start});
    sink.println("");
    sink.println("");
}

// The log gets one plain line with the name in front, while the sink gets the colored segments
// alone, so the caller must have printed the label on the sink already.
void report_region(EventLog& log, ConsoleStatus& sink, const char* name, const std::vector<ColorString>& segments) {
    log.println_str(std::string(name) + ": " + joined_text(segments));
    for (const ColorString& segment : segments) sink.print_colored(segment);
    sink.println_white();
}

void report_total_memory(EventLog& log, ConsoleStatus& sink, uint64_t total, uint64_t program) {
    sink.print(total_memory_label);
    report_region(log, sink, "Total Memory", total_memory_report(total, program));
}

// `any` is only ever set, not cleared, so one flag can gather the errors of several regions; the
// caller starts it at false. An absent report counts as no errors.
void log_allocation_errors(EventLog& log, const PlacementReport* report, bool& any) {
    if (report == nullptr) return;
    for (const std::string& message : report->messages) {
        log.println_str("Allocation Error: " + message);
        any = true;
    }
}

// Allocates the region, places guard words around the tables and starts building them on a thread.
// The constructor returns while that work may still be going on, so the tables are reached through
// take().
TwiddleRegion::TwiddleRegion(MemoryAllocator& allocator, AllocationContext& context, const MulSizer& sizer,
                             EventLog& log, ConsoleStatus& sink) {
    const uint64_t bytes = twiddle_region_bytes(sizer);
    std::vector<ColorString> segments;
    m_region = allocate_or_null(allocator, context, segments, kPageAlignment, bytes);
    if (m_region == nullptr) {
        // Allocated ahead of the working memory: the failure says what it was.
        log.println("Twiddle Tables");
        sink.print("Twiddle Tables...  ");
        fail_allocation(bytes);
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_region->pointer);
    if (base % 8 != 0) fatal_error("Alignment Error");
    // The region is page aligned; only a foreign allocator's would need the
    // rounding.
    m_tables_start = reinterpret_cast<unsigned char*>((base + 8 + 63) / 64 * 64);
    // The tables and the 8 bytes behind them must end inside the region; otherwise the trailing
    // guard word would be written past it.
    if (m_tables_start + sizer.bytes() + 8 > static_cast<unsigned char*>(m_region->pointer) + bytes)
        fatal_error("Alignment Error");
    m_table_bytes = sizer.bytes();
    write_guard_words(m_tables_start, m_table_bytes);
    Parallelizer* parallelizer = context.parallelizer;
    const uint64_t tasks = context.tasks;
    // The thread writes to members through `this`, so the object must stay in place until it is
    // joined. The sizer is copied, but the parallelizer is borrowed and has to outlive the thread.
    m_thread = start_thread([this, sizer, parallelizer, tasks] {
        // An exception leaving a thread's function would terminate the program, so it is stored
        // for take() to rethrow on the calling thread.
        try {
            MulSizer::place_tables(m_tables, m_tables_start, sizer, parallelizer, tasks);
        } catch (...) {
            m_failure = std::current_exception();
        }
    });
}

// Destroying a thread that is still joinable terminates the program, and the builder would be
// writing to members being destroyed.
TwiddleRegion::~TwiddleRegion() { wait(); }

// The join also makes m_failure and m_tables safe to read without a lock. The reference returned
// stays good only until release().
TransformTableSet& TwiddleRegion::take() {
    wait();
    if (m_failure) std::rethrow_exception(m_failure);
    return m_tables;
}

// Can be called repeatedly: after the first join the thread is no longer joinable and the call
// does nothing.
void TwiddleRegion::wait() {
    if (m_thread.joinable()) m_thread.join();
}

// Checks the guard words while the region is still held, so that a write beyond the tables fails
// the run. A second call finds no region and returns.
void TwiddleRegion::release() {
    wait();
    if (m_region == nullptr || m_region->pointer == nullptr) return;
    if (const char* damage = damaged_guard_words(m_tables_start, m_table_bytes)) {
        throw AlgorithmFailedException("Twiddle Tables", damage);
    }
    // The table set is emptied before the memory it was placed in is freed.
    m_tables = TransformTableSet();
    m_region.reset();
}

// The member m_twiddles is constructed first, so its thread builds tables while the working memory
// is allocated here. Its report still comes second, once take() has waited for the tables.
RunMemory::RunMemory(MemoryAllocator& allocator, AllocationContext& context, EventLog& log, ConsoleStatus& sink,
                     uint64_t working_bytes, const MulSizer& sizer)
    : m_twiddles(allocator, context, sizer, log, sink) {
    log.println("Working Memory");
    sink.print("Working Memory...  ");
    std::vector<ColorString> segments;
    const uint64_t region_bytes = working_bytes + working_slack_bytes;
    m_working = allocate_or_null(allocator, context, segments, kPageAlignment, region_bytes);
    if (m_working == nullptr) {
        // The program ends from here: the tables must not be under construction.
        m_twiddles.wait();
        fail_allocation(region_bytes);
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_working->pointer);
    if (base % 8 != 0) {
        m_twiddles.wait();
        fatal_error("Alignment Error");
    }
    report_region(log, sink, "Working Memory", segments);
    // Rounds up to the next 64-byte boundary, 4104 to 4160 for example, and leaves an aligned base
    // alone. The slack added to the region gives the room for this shift.
    m_workspace = reinterpret_cast<void*>((base + 63) / 64 * 64);

    log.println("Twiddle Tables");
    sink.print("Twiddle Tables...  ");
    m_tables = &m_twiddles.take();
    const MemoryRegion& tables = m_twiddles.region();
    // Without a placement report the line falls back to the plain size of the region.
    report_region(log, sink, "Twiddle Tables",
                  tables.report != nullptr ? allocation_report(*tables.report)
                                           : std::vector<ColorString>{ColorString{'G', to_string_bytes(tables.size, 2)}});
}

void RunMemory::log_allocation_errors(EventLog& log, bool& any) const {
    kvp::log_allocation_errors(log, m_working->report.get(), any);
    kvp::log_allocation_errors(log, m_twiddles.region().report.get(), any);
}

// The borrowed table pointer is cleared first. If the guard check in the twiddle release throws,
// the working region is left for the destructor to free.
void RunMemory::release() {
    m_tables = nullptr;
    m_twiddles.release();
    m_working.reset();
}

// times.finish() has to come first because it fills the summary copied here, and the copy has to
// precede the printing, which reads the end date and wall time from the result.
void finish_computation(NormalFloatSession& session, ConsoleStatus& sink) {
    ComputationTimes& times = session.times;
    times.finish();
    session.result.start_date = times.summary.start_date;
    session.result.end_date = times.summary.end_date;
    session.result.compute_seconds = times.summary.total_computation_time;
    session.result.wall_seconds = times.summary.start_to_end_wall_time;
    session.event_log.println("End Computation");
    print_computation_summary(session);
    sink.record_result(session.result);
}

int64_t spot_check_digits(NormalFloatSession& session, BasicDigitReader& reader, ConsoleStatus& sink) {
    const int64_t spot_check = find_reference_digits(reader, session.settings().size.decimal_digits,
                                                     session.name_short, session.executable_folder);
    sink.println("");
    return spot_check;
}

void record_diagnostics(NormalFloatSession& session, ConsoleStatus& sink, int64_t spot_check, bool contiguous) {
    sink.record_result(ComputationDiagnostics(session.times.stopwatch, spot_check, contiguous));
}

// Completes the input the caller began. Its system pointer refers to a local of this function, so
// the input must not be used for a validation file after the return.
void write_run_validation(NormalFloatSession& session, ValidationInput& input, int64_t spot_check,
                          const std::function<void(const std::string&)>& before_publish) {
    SystemInfo system;
    system.detect();
    print_topology(system);
    Console::println();

    const std::string config_dump = session.to_config()->to_text(0);
    input.config_dump = config_dump;
    input.name = session.name_short;
    input.constant = session.name_long;
    if (session.settings().constant_id == constant_custom) input.constant = "Custom - " + session.name_long;
    input.algorithm = session.algorithm_long_name();
    input.requested = &session.settings().size;
    input.result = &session.result;
    input.system = &system;
    input.stopwatch = &session.times.stopwatch;
    input.marks = &session.times.marks;
    input.event_log = &session.event_log.text();
    input.spot_check = spot_check;
    input.program_folder = session.executable_folder;
    input.clocks = measure_reference_clocks();

    const ValidationFile file(input);
    save_validation_file(file, session.settings().output->path, before_publish);
}

void finish_run(NormalFloatSession& session, ConsoleStatus& sink, std::unique_ptr<BasicDigitReader> reader,
                RunMemory& memory, ValidationInput& input, const std::function<std::string(bool)>& stop_words) {
    finish_computation(session, sink);
    const int64_t spot_check = spot_check_digits(session, *reader, sink);
    // The reader reads digits that lie in the working memory, so it goes before that memory is
    // released.
    reader.reset();
    memory.release();
    record_diagnostics(session, sink, spot_check, input.contiguous);
    // A failed spot check still leaves its validation file.
    const std::string unwritten = stop_words(false);
    const std::string written = stop_words(true);
    write_run_validation(session, input, spot_check,
                         [&](const std::string& path) { set_stop_notice(unwritten, path, written); });
    set_stop_notice(written);
    // Thrown last, so that the results, the diagnostics and the validation file are already
    // recorded.
    raise_spot_check_failure(spot_check);
}

// A negative value carries the position of the failure: -101 is reported as 101. Negating in
// unsigned arithmetic avoids signed overflow for the lowest 64-bit value.
void raise_spot_check_failure(int64_t spot_check) {
    if (spot_check >= 0) return;
    throw AlgorithmFailedException("", "Spot check failed at: " +
                                           to_string_commas(0 - static_cast<uint64_t>(spot_check)));
}

}  // namespace kvp
