// The steps the in-memory and the swap-mode computation drivers share: the
// run's console sink, the mode lines, the working memory and the twiddle
// tables with their report lines, the allocation errors in the event log,
// the end of the computation with its summary, the result records handed to
// the sink, the spot check and the validation file.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "core/text_format.h"

namespace kvp {

class AllocationContext;
class BasicDigitReader;
class ConsoleStatus;
class EventLog;
class MemoryAllocator;
class MemoryRegion;
class NormalFloatSession;
class ParallelFramework;
class TransformTableSet;
struct PlacementReport;
struct ValidationInput;

// The memory a workspace of N bytes is allocated with: it then starts on a
// 64-byte boundary inside a page-aligned region with room to spare.
inline constexpr uint64_t working_slack_bytes = 1048640;

// The given sink, or a console sink of the run kept in `own`.
ConsoleStatus* run_sink(ConsoleStatus* sink, std::unique_ptr<ConsoleStatus>& own);

// "Computation Mode:" with the mode in 'R', "Multi-Threading:" with the
// framework's label line for the tasks, and one line end.
void print_mode_lines(const char* mode, const ParallelFramework& framework, uint64_t tasks);

// The computation's begin wall time into the session, then "Start Time:"
// with the start date on the sink and an empty line.
void print_start_time(NormalFloatSession& session, ConsoleStatus& sink);

// One region's line: the report in the event log and on the sink.
void report_region(EventLog& log, ConsoleStatus& sink, const char* name, const std::vector<ColorString>& segments);

// Every placement problem of a region as "Allocation Error: " lines; `any`
// set when there was one.
void log_allocation_errors(EventLog& log, const PlacementReport* report, bool& any);

// Builds the transform tables on a thread of its own, so that they are made
// while the workers fault the working memory in.
class TableBuilder {
public:
    explicit TableBuilder(uint64_t bits);
    ~TableBuilder() { wait(); }
    TableBuilder(const TableBuilder&) = delete;
    TableBuilder& operator=(const TableBuilder&) = delete;

    // Waits for the build; its failure passes on from here.
    TransformTableSet& take();
    void wait();

private:
    TransformTableSet* m_tables = nullptr;
    std::exception_ptr m_failure;
    std::thread m_thread;  // last: started once the rest is there
};

// "Working Memory": `bytes` + the slack allocated with page alignment (a
// failure ends the program, a base that is not a multiple of 8 too), its
// line logged and shown. `workspace` is its first 64-byte boundary. The
// tables are waited for before the program ends.
std::unique_ptr<MemoryRegion> allocate_working_memory(MemoryAllocator& allocator, AllocationContext& context,
                                                      EventLog& log, ConsoleStatus& sink, uint64_t bytes,
                                                      TableBuilder& tables, void*& workspace);

// "Twiddle Tables": the built tables, their line logged and shown.
TransformTableSet& take_twiddle_tables(TableBuilder& tables, EventLog& log, ConsoleStatus& sink, uint64_t bytes);

// The times of the end into the result record, "End Computation", the
// summary on the console; then the result record to the sink.
void finish_computation(NormalFloatSession& session, ConsoleStatus& sink);

// The digits against the reference digits of the constant, then a line end
// on the sink: > 0 passed, 0 no reference, < 0 minus the first wrong
// position.
int64_t spot_check_digits(NormalFloatSession& session, BasicDigitReader& reader, ConsoleStatus& sink);

// The diagnostics record to the sink: the session's stopwatch, the spot
// check, and whether the run went from start to end without a restart.
void record_diagnostics(NormalFloatSession& session, ConsoleStatus& sink, int64_t spot_check, bool contiguous);

// The machine's summary on the console, then the validation file of the
// run saved beside its digits. `input` brings what only the driver knows
// (mode, framework and tasks, memory, far-memory figures, contiguity); the
// rest comes from the session. The file is complete before this returns; one
// that cannot be written raises its file error.
void write_run_validation(NormalFloatSession& session, ValidationInput& input, int64_t spot_check);

// AlgorithmFailedException "Spot check failed at: <position>" for a
// negative result.
void raise_spot_check_failure(int64_t spot_check);

}  // namespace kvp
