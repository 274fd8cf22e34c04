// The benchmark validation file a computation leaves beside its digits:
// what was computed, on which machine, with which settings, how long it
// took, its last digits with their hashes and counts, a few sanity
// measurements and the event log, sealed by two keyed digests of the text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/stopwatch.h"

namespace kvp {

class ComputeSize;
class ComputationOutput;
class FileAllocator;
class ParallelFramework;
struct LastDigits;
struct SystemInfo;

// The format written. The swap-mode line of far-memory error detection is
// one more line under the same seal, which every 1.3 reader takes: the
// version stays, so earlier builds validate these files.
inline constexpr char validation_format_version[] = "1.3";
// The label one release wrote for that same format; read as 1.3.
inline constexpr char validation_relabelled_version[] = "1.4";
// A swap run's far memory that checks nothing it reads back: said at the
// start of the run and in its validation file.
inline constexpr char far_errors_undetected_text[] = "Disabled - far-memory errors go undetected";

// The reference-clock lines: measured by measure_reference_clocks, fixed by
// tests.
struct ReferenceClocks {
    std::string clock_source;  // "TSC", "HPET", "ACPI", the kernel's name, or empty
    uint64_t tsc_reads_per_second = 0;
    uint64_t cpuid_per_second = 0;
};
ReferenceClocks measure_reference_clocks();

// What the driver hands the file; pointers are not owned and must outlive
// the ValidationFile's construction.
struct ValidationInput {
    std::string config_dump;  // the session's settings object as text
    std::string name;         // short name: the base of the file name
    std::string constant;     // long name
    std::string algorithm;
    int32_t mode = 0;  // 0 in memory, 1 swap mode
    uint64_t task_decomposition = 0;
    uint64_t working_bytes = 0;
    uint64_t total_bytes = 0;
    const ParallelFramework* framework = nullptr;
    const FileAllocator* far_memory = nullptr;  // swap mode only: its traffic figures
    uint64_t largest_checkpoint = 0;
    // Swap mode only: whether the far memory checks what it reads back.
    bool far_errors_detected = true;
    const ComputeSize* requested = nullptr;
    const ComputationOutput* result = nullptr;
    const SystemInfo* system = nullptr;
    const Stopwatch* stopwatch = nullptr;
    const std::vector<TimeMark>* marks = nullptr;
    const std::string* event_log = nullptr;
    // > 0 good through that position, 0 no reference, < 0 minus the first
    // wrong position.
    int64_t spot_check = 0;
    bool contiguous = true;
    // Where "Username.txt" is looked for (with its separator).
    std::string program_folder;
    ReferenceClocks clocks;
};

class ValidationFile {
public:
    // Builds body and trailer completely.
    explicit ValidationFile(const ValidationInput& input);

    const std::string& body() const { return m_body; }
    const std::string& trailer() const { return m_trailer; }
    const std::string& name() const { return m_name; }
    std::string text() const { return m_body + m_trailer; }

private:
    std::string m_body;
    std::string m_trailer;
    std::string m_name;
};

// The lines of last digits under their heading, then an empty line.
std::string last_digits_text(const LastDigits& last);

// "YYYYMMDD-HHMMSS" of the local time now.
std::string validation_time_stamp();

// Writes name + " - " + stamp + ".txt" in `folder` (empty: the working
// folder; a name already taken gets " (2)", " (3)", ... before ".txt") under a staged name that takes the final one only once the whole
// text is on disk; then prints "Validation File: " and the path. A file that
// cannot be written raises its file error, leaves nothing behind and prints
// no such line. Returns the path. `before_publish` is told each free name
// before the file may take it.
std::string save_validation_file(const ValidationFile& file, const std::string& folder,
                                 const std::function<void(const std::string&)>& before_publish = {});

}  // namespace kvp
