// The steps the in-memory and the swap-mode computation drivers share: the
// run's console sink, the mode lines, the working memory and the twiddle
// tables (the session's sizer laid out in a guarded region of the session's
// allocator) with their report lines, the allocation errors in the event
// log, the end of the computation with its summary, the result records
// handed to the sink, the spot check and the validation file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/text_format.h"
#include "multiply/table_sizers.h"

namespace kvp {

class AllocationContext;
class BasicDigitReader;
class ConsoleStatus;
class EventLog;
class MemoryAllocator;
class MemoryRegion;
class NormalFloatSession;
class ParallelFramework;
struct PlacementReport;
struct ValidationInput;

// The memory a workspace of N bytes is allocated with: it then starts on a
// 64-byte boundary inside a page-aligned region with room to spare.
inline constexpr uint64_t working_slack_bytes = 1048640;

// What a run's small files take at the most, with room to spare: the
// validation file beside the digits, and the checkpoint file with its
// "(new)" copy in the working folder.
inline constexpr uint64_t validation_file_reserve = 1048576;
inline constexpr uint64_t checkpoint_file_reserve = 1048576;

// The given sink, or a console sink of the run kept in `own`.
ConsoleStatus* run_sink(ConsoleStatus* sink, std::unique_ptr<ConsoleStatus>& own);

// "Computation Mode:" with the mode in 'R', "Multi-Threading:" with the
// framework's label line for the tasks, and one line end. Then a line when
// the `asked` tasks are above the task_ceiling of a `words`-word precision,
// and the framework's thread cap for the tasks (announce_task_thread_cap),
// which goes into the event log too.
void print_mode_lines(EventLog& log, const char* mode, const ParallelFramework& framework, uint64_t tasks,
                      uint64_t asked, uint64_t words);

// The computation's begin wall time into the session, then "Start Time:"
// with the start date on the sink and an empty line.
void print_start_time(NormalFloatSession& session, ConsoleStatus& sink);

// One region's line: the report in the event log and on the sink.
void report_region(EventLog& log, ConsoleStatus& sink, const char* name, const std::vector<ColorString>& segments);
// The line after the regions' lines: the total the run holds, the program's
// share named, as the plan counts them (total_memory_report).
void report_total_memory(EventLog& log, ConsoleStatus& sink, uint64_t total, uint64_t program);

// Every placement problem of a region as "Allocation Error: " lines; `any`
// set when there was one.
void log_allocation_errors(EventLog& log, const PlacementReport* report, bool& any);

// The region of a run's twiddle tables: a guard word, the tables from the
// first 64-byte boundary after it, a guard word right after their last byte.
inline constexpr uint64_t twiddle_front_bytes = 64;
inline constexpr uint64_t twiddle_guard_bytes = twiddle_front_bytes + 8;

// What a run asks of its allocator for the tables the sizer lays out: the
// figure a session plans as its table memory.
inline uint64_t twiddle_region_bytes(const MulSizer& sizer) { return sizer.bytes() + twiddle_guard_bytes; }

// A run's twiddle tables in a region of its own allocator (page aligned, so
// large pages, locking and node placement apply to them as to the working
// memory). The tables are built on a thread of their own, so that they are
// made while the workers fault the working memory in.
class TwiddleRegion {
public:
    // Allocates twiddle_region_bytes(sizer), writes the guard words and
    // starts laying the sizer's tables out. A region that cannot be had
    // ends the program after "Twiddle Tables" in the log and on the sink;
    // a base that is not a multiple of 8 ends it too.
    TwiddleRegion(MemoryAllocator& allocator, AllocationContext& context, const MulSizer& sizer, EventLog& log,
                  ConsoleStatus& sink);
    // Waits for the build; the region goes without its guards checked.
    ~TwiddleRegion();
    TwiddleRegion(const TwiddleRegion&) = delete;
    TwiddleRegion& operator=(const TwiddleRegion&) = delete;

    // Waits for the build; its failure passes on from here.
    TransformTableSet& take();
    void wait();
    const MemoryRegion& region() const { return *m_region; }
    // Checks both guard words, then gives the region back: a damaged one
    // raises AlgorithmFailedException ("Twiddle Tables", "Memory buffer has
    // been underrun." / "... overrun."), the front one checked first.
    void release();

private:
    std::unique_ptr<MemoryRegion> m_region;
    unsigned char* m_tables_start = nullptr;
    uint64_t m_table_bytes = 0;
    TransformTableSet m_tables;
    std::exception_ptr m_failure;
    std::thread m_thread;  // last: started once the rest is there
};

// The working memory and the twiddle tables of a run. The tables' region is
// asked for first, so that they are built while the workers fault the
// working memory in; then "Working Memory": the working bytes + the slack
// with page alignment (a failure ends the program once the tables are
// built, a base that is not a multiple of 8 too), its line logged and shown;
// then "Twiddle Tables": the built tables with their region's line.
class RunMemory {
public:
    RunMemory(MemoryAllocator& allocator, AllocationContext& context, EventLog& log, ConsoleStatus& sink,
              uint64_t working_bytes, const MulSizer& sizer);

    TransformTableSet& tables() { return *m_tables; }
    void* workspace() const { return m_workspace; }  // the working memory's first 64-byte boundary

    // Every placement problem of the working memory, then of the tables.
    void log_allocation_errors(EventLog& log, bool& any) const;
    // The tables' region (its guard words checked, see TwiddleRegion), then
    // the working memory, given back.
    void release();

private:
    TwiddleRegion m_twiddles;
    std::unique_ptr<MemoryRegion> m_working;
    void* m_workspace = nullptr;
    TransformTableSet* m_tables = nullptr;
};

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
// that cannot be written raises its file error. `before_publish` as
// save_validation_file's.
void write_run_validation(NormalFloatSession& session, ValidationInput& input, int64_t spot_check,
                          const std::function<void(const std::string&)>& before_publish = {});

// AlgorithmFailedException "Spot check failed at: <position>" for a
// negative result.
void raise_spot_check_failure(int64_t spot_check);

// The end both drivers share once the digits are out: finish_computation,
// the spot check, the reader and the run's memory given back, the
// diagnostics record (contiguity from `input`), the validation file, and a
// wrong digit raised only once that file is written. The stop line is the
// run's `stop_words` of whether its validation file is written, the second
// from the moment it is.
void finish_run(NormalFloatSession& session, ConsoleStatus& sink, std::unique_ptr<BasicDigitReader> reader,
                RunMemory& memory, ValidationInput& input, const std::function<std::string(bool)>& stop_words);

}  // namespace kvp
