/*
 * Runs a computation that is held entirely in memory. NormalFloatSessionB::run_computation first
 * makes the checks that can refuse the run, then allocates the two memory regions through
 * RunMemory, computes the constant and writes its digits through run_constant_and_output, and
 * leaves the closing steps to finish_run. The result and the decimal digits live in the workspace,
 * so the reader returned by the output stage is usable only while that memory is held. A
 * RunContext carries the borrowed parallelizer, tables, log and sink to the algorithm and the
 * output.
 */
#include "session/compute_driver.h"

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "digits/stats/reference_digits.h"
#include "platform/files/stop_notice.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/thread_start.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "session/computation_report.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "session/stop_notices.h"
#include "session/validation_file.h"

namespace kvp {

void check_output_memory(ConsoleStatus* sink, uint64_t bytes) {
    if (sink == nullptr) return;
    // As a signed number, any count of 2^63 bytes or more is negative, so this catches sizes no
    // address space can hold.
    if (static_cast<int64_t>(bytes) < 0) throw_invalid_parameters("", "Insufficient Address Space");
    const char* message = check_physical_memory(bytes);
    // A null message means there is no shortage to report.
    if (message == nullptr) return;
    sink->warning(std::string(message) +
                  "\n\nInsufficient memory may lead to virtual memory thrashing which can cause severe\n"
                  "performance degradation and/or system unresponsiveness.");
}

std::unique_ptr<FloatReaderB> run_constant_and_output(NormalFloatSessionB& session, RunContext& context,
                                                      void* workspace) {
    const ConstantAlgorithmB& algorithm = *session.algorithm;
    const WallTime begin = wall_clock_now();

    AlignedBufferC buffer = AlignedBufferC::over(workspace, session.working_memory);
    // Rounded up to a multiple of 8 words, which is 64 bytes, so that what follows the result in
    // the buffer keeps the 64-byte alignment: 1001 words take 1008, while 1000 stay 1000.
    const uint64_t result_words = (algorithm.result_length() + 7) / 8 * 8;
    uint64_t* words = buffer.spawn_words<uint64_t>(result_words).words<uint64_t>();
    BigFloat<uint64_t> result{words, 0, 0, 1, words, algorithm.result_length()};

    Stopwatch& stopwatch = session.times.stopwatch;
    // The stopwatch may arrive running or stopped. It runs during the algorithm and is stopped
    // before the digits are written; the duration printed below is measured separately with
    // `begin`.
    if (!stopwatch.running()) stopwatch.start();
    bool fresh = true;
    algorithm.run(fresh, context.compute, context.sink, result, buffer);
    if (stopwatch.running()) stopwatch.stop();
    context.sink->print_label_duration(session.name_short, wall_interval(begin, wall_clock_now()));
    context.sink->println("");

    return write_output_digits(*session.output_stage, context, *session.result.digits, result, buffer);
}

void NormalFloatSessionB::run_computation(ConsoleStatus* sink) {
    // A failure kept from planning surfaces here, before anything is printed, allocated or touched
    // on disk.
    if (m_plan_failure) std::rethrow_exception(m_plan_failure);
    if (algorithm) algorithm->raise_refusal();
    if (!algorithm || !output_stage) throw_not_available("", name_long);
    refuse_beyond_memory_bounds();
    // A folder that takes no files must not be found after the computation.
    output_stage->check_output();
    // What killed runs left staged there is garbage; its space counts below.
    output_stage->remove_ended_staged_files();
    // Digits that cannot be written would cost the whole computation.
    check_disk_space(disk_needs());
    const StopWords stop = ram_stop_words(*this);
    const StopNoticeScope notice(stop.lost);
    std::unique_ptr<ConsoleStatus> own_sink;
    // From here on the sink is not null. own_sink holds the fallback, so it has to live as long as
    // the sink is used.
    sink = run_sink(sink, own_sink);
    times.start();

    check_output_memory(sink, required_memory());
    MemoryAllocator& allocator = **m_allocator;
    allocator.usable();

    Console::println();
    print_computation_header(*this);
    const ParallelFramework& framework = *parallelism().framework;
    print_mode_lines(event_log, "Ram Only", framework, algorithm->tasks, parallelism().tasks, precision.words);
    Console::println();

    print_start_time(*this, *sink);

    // Declared before the memory on purpose of lifetime: if an exception unwinds the run,
    // RunMemory is destroyed first and joins the thread building the tables while the parallelizer
    // that thread uses still exists.
    std::unique_ptr<Parallelizer> parallelizer = framework.make_parallelizer();
    AllocationContext allocation(parallelizer.get(), algorithm->tasks);

    // The constructor returns only once both regions are allocated and the tables are complete, so
    // the workspace and the tables can be used at once.
    RunMemory memory(allocator, allocation, event_log, *sink, working_memory, table_sizer);
    void* workspace = memory.workspace();
    TransformTableSet& tables = memory.tables();
    report_total_memory(event_log, *sink, required_memory(), program_memory);

    bool allocation_errors = false;
    memory.log_allocation_errors(event_log, allocation_errors);
    if (allocation_errors) {
        sink->warning("Memory allocation errors detected. Possible performance degradation.\n"
                      "Please see event log for details.");
    }
    sink->println("");

    event_log.println("Begin Computation");
    sink->println("Begin Computation:");
    sink->println("");

    // The context only borrows what it points to, so it must not be used once the parallelizer is
    // reset below.
    RunContext context;
    context.compute.tasks = algorithm->tasks;
    context.compute.parallelizer = parallelizer.get();
    context.compute.tables = &tables;
    context.compute.event_log = &event_log;
    context.sink = sink;
    context.stopwatch = &times.stopwatch;
    std::unique_ptr<FloatReaderB> reader = run_constant_and_output(*this, context, workspace);
    // The digit files are published: a stop from here on keeps them.
    set_stop_notice(finished_stop_words(*this, false).lost);

    parallelizer.reset();

    ValidationInput validation;
    validation.mode = 0;
    validation.task_decomposition = parallelism().tasks;
    // The working region as the run shows it, slack and all; the total as
    // the plan counts it, the program included.
    validation.working_bytes = working_memory + working_slack_bytes;
    validation.total_bytes = required_memory();
    validation.framework = &framework;
    validation.contiguous = true;
    // The reader is moved in because finish_run has to destroy it before it releases the memory
    // the digits lie in.
    finish_run(*this, *sink, std::move(reader), memory, validation,
               [this](bool validated) { return finished_stop_words(*this, validated).lost; });
}

}  // namespace kvp
