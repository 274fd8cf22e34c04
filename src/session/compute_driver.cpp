#include "session/compute_driver.h"

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "algorithms/transform_tables.h"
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
#include "platform/memory/aligned_buffer.h"
#include "platform/memory/mapped_memory.h"
#include "platform/memory/memory_allocator.h"
#include "platform/parallel/thread_start.h"
#include "platform/parallel/parallel_framework.h"
#include "platform/parallel/parallelism.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "session/computation_report.h"
#include "session/normal_float_session.h"

namespace kvp {

namespace {

// Lets the workspace start on a 64-byte boundary inside a page-aligned
// region with room to spare.
constexpr uint64_t kWorkingSlack = 1048640;
constexpr uint32_t kPageAlignment = 12;

std::string joined_text(const std::vector<ColorString>& segments) {
    std::string text;
    for (const ColorString& segment : segments) text += segment.text;
    return text;
}

// One region's line: the report in the event log and on the sink.
void report_region(EventLog& log, ConsoleStatus& sink, const char* name, const std::vector<ColorString>& segments) {
    log.println_str(std::string(name) + ": " + joined_text(segments));
    for (const ColorString& segment : segments) sink.print_colored(segment);
    sink.println_white();
}

// Builds the transform tables on a thread of its own, so that they are made
// while the workers fault the working memory in.
class TableBuilder {
public:
    explicit TableBuilder(uint64_t bits)
        : m_thread(start_thread([this, bits] {
              try {
                  m_tables = &acquire_transform_tables(bits);
              } catch (...) {
                  m_failure = std::current_exception();
              }
          })) {}

    ~TableBuilder() { wait(); }

    // Waits for the build; its failure passes on from here.
    TransformTableSet& take() {
        wait();
        if (m_failure) std::rethrow_exception(m_failure);
        return *m_tables;
    }

    void wait() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    TransformTableSet* m_tables = nullptr;
    std::exception_ptr m_failure;
    std::thread m_thread;  // last: started once the rest is there
};

void log_allocation_errors(EventLog& log, const MemoryRegion& region, bool& any) {
    if (region.report == nullptr) return;
    for (const std::string& message : region.report->messages) {
        log.println_str("Allocation Error: " + message);
        any = true;
    }
}

}  // namespace

void check_output_memory(ConsoleStatus* sink, uint64_t bytes) {
    if (sink == nullptr) return;
    if (static_cast<int64_t>(bytes) < 0) throw_invalid_parameters("", "Insufficient Address Space");
    const char* message = check_physical_memory(bytes);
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
    const uint64_t result_words = (algorithm.result_length() + 7) / 8 * 8;
    uint64_t* words = buffer.spawn_words<uint64_t>(result_words).words<uint64_t>();
    BigFloat<uint64_t> result{words, 0, 0, 1, words, algorithm.result_length()};

    Stopwatch& stopwatch = session.times.stopwatch;
    if (!stopwatch.running()) stopwatch.start();
    bool fresh = true;
    algorithm.run(fresh, context.compute, context.sink, result, buffer);
    if (stopwatch.running()) stopwatch.stop();
    context.sink->print_label_duration(session.name_short, wall_interval(begin, wall_clock_now()));
    context.sink->println("");

    return write_output_digits(*session.output_stage, context, *session.result.digits, result, buffer);
}

void NormalFloatSessionB::run_computation(ConsoleStatus* sink) {
    if (m_plan_failure) std::rethrow_exception(m_plan_failure);
    if (!algorithm || !output_stage) throw_invalid_parameters("", name_long + " is not available yet.");
    // A folder that takes no files must not be found after the computation.
    output_stage->check_output();
    std::unique_ptr<ConsoleStatus> own_sink;
    if (sink == nullptr) {
        own_sink = std::make_unique<LinearConsoleStatus>(79, 1.0);
        sink = own_sink.get();
    }
    times.start();

    check_output_memory(sink, working_memory + table_memory);
    MemoryAllocator& allocator = **m_allocator;
    allocator.usable();

    Console::println();
    print_computation_header(*this);
    Console::print_labeled_line(22, "Computation Mode:", "Ram Only", 'R');
    Console::print_labeled(22, "Multi-Threading:", "", 'w');
    const ParallelFramework& framework = *parallelism().framework;
    framework.print_label_line(algorithm->tasks);
    Console::println();
    Console::println();

    compute_begin = wall_clock_now();
    sink->print_labeled(12, "Start Time:", ColorString{'Y', times.date_start});
    sink->println("");
    sink->println("");

    std::unique_ptr<Parallelizer> parallelizer = framework.make_parallelizer();
    AllocationContext allocation(parallelizer.get(), algorithm->tasks);

    // The program-wide tables stand where the session's own would be placed.
    TableBuilder table_builder(table_limit_bits());

    event_log.println("Working Memory");
    sink->print("Working Memory...  ");
    std::vector<ColorString> segments;
    const uint64_t working_bytes = working_memory + kWorkingSlack;
    std::unique_ptr<MemoryRegion> working =
        allocate_or_null(allocator, allocation, segments, kPageAlignment, working_bytes);
    if (working == nullptr) {
        // The program ends from here: the tables must not be under construction.
        table_builder.wait();
        fail_allocation(working_bytes);
    }
    const uintptr_t base = reinterpret_cast<uintptr_t>(working->pointer);
    if (base % 8 != 0) {
        table_builder.wait();
        fatal_error("Alignment Error");
    }
    report_region(event_log, *sink, "Working Memory", segments);
    void* workspace = reinterpret_cast<void*>((base + 63) / 64 * 64);

    event_log.println("Twiddle Tables");
    sink->print("Twiddle Tables...  ");
    TransformTableSet& tables = table_builder.take();
    report_region(event_log, *sink, "Twiddle Tables", {ColorString{'G', to_string_bytes(table_memory, 2)}});

    bool allocation_errors = false;
    log_allocation_errors(event_log, *working, allocation_errors);
    if (allocation_errors) {
        sink->warning("Memory allocation errors detected. Possible performance degradation.\n"
                      "Please see event log for details.");
    }
    sink->println("");

    event_log.println("Begin Computation");
    sink->println("Begin Computation:");
    sink->println("");

    RunContext context;
    context.compute.tasks = algorithm->tasks;
    context.compute.parallelizer = parallelizer.get();
    context.compute.tables = &tables;
    context.compute.event_log = &event_log;
    context.sink = sink;
    context.stopwatch = &times.stopwatch;
    std::unique_ptr<FloatReaderB> reader = run_constant_and_output(*this, context, workspace);

    parallelizer.reset();
    times.finish();
    result.start_date = times.summary.start_date;
    result.end_date = times.summary.end_date;
    result.compute_seconds = times.summary.total_computation_time;
    result.wall_seconds = times.summary.start_to_end_wall_time;
    event_log.println("End Computation");
    print_computation_summary(*this);

    const int64_t spot_check =
        find_reference_digits(*reader, settings().size.decimal_digits, name_short, executable_folder);
    sink->println("");
    reader.reset();
    working.reset();

    if (spot_check < 0) {
        throw AlgorithmFailedException("", "Spot check failed at: " +
                                               to_string_commas(0 - static_cast<uint64_t>(spot_check)));
    }
}

}  // namespace kvp
