// The output stage of a computation whose result lies in memory: the
// hexadecimal digits straight from the binary words, the radix conversion of
// the fraction into radix-10^19 words, the decimal digits from those, each
// pass written to digit files or only counted and hashed, then the checks.
// The records it fills are what the report, the summary and the digit viewer
// read afterwards.
//
// Here: what both stages are given (FloatWriterOutput), FloatWriterB with
// its sizing, the records of one digit pass (with its last digits) and of
// both, what the driver hands the stage, the digit writer of a radix, the
// whole stage in its order, the read-back check of a written file, and the
// hooks through which tests disturb the stage. The conversion
// and the digit passes are in digit_passes.cpp, the checks in
// output_verify.cpp; what the far-memory stage shares with this one is in
// stage_steps.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "digits/files/digit_io.h"
#include "digits/files/digit_stats.h"
#include "digits/radix/direct_convert.h"
#include "digits/radix/verify.h"
#include "digits/stats/hashed_digits.h"
#include "numbers/compute_context.h"
#include "platform/memory/aligned_buffer.h"

namespace kvp {

// The workspace from its first 4096-byte boundary, as a digit file's
// scratch (direct I/O takes whole aligned blocks).
inline DigitScratch aligned_scratch(AlignedBufferC workspace) {
    const AlignedBufferC aligned = workspace.extract_aligned();
    return {static_cast<char*>(aligned.data), aligned.bytes};
}

class ConsoleStatus;
class DigitOutput;
class EventLog;
class FarMemory;
class FloatReaderB;
class Parallelizer;
class Stopwatch;
class TransformTableSet;

// The last digits of a pass, for the report: all n digits when n <= 100,
// else those from floor((n - 51) / 50) * 50 on (51 to 100 of them).
struct LastDigits {
    uint64_t first = 0;
    uint8_t radix = 0;
    std::string digits;  // characters, lower-case hexadecimal

    // Reads them from the reader, which holds n digits. A reader radix other
    // than 10 or 16: InvalidParametersException "LastDigits::set()"
    // "Invalid Radix.".
    void set(uint64_t n, BasicDigitReader& reader);
};

// What one digit pass leaves behind.
struct DigitOutputResult {
    LastDigits last;
    // The residue covers the integer part: floor(|x| R^n) mod 2^61-1.
    DigitStats stats;
    // The SHA-256 of the decimal digits computed beyond those output.
    std::unique_ptr<HashedDigits> extra;
    // Over the written file; null when nothing was written.
    std::unique_ptr<BasicDigitReader> file_reader;
    // The writer of a file that waits for its read-back check before it
    // takes its final name; null once published or without a check.
    std::unique_ptr<BasicDigitWriter> unpublished;

    explicit DigitOutputResult(uint8_t radix = 10) : stats(radix) {}
};

struct DigitOutputResults {
    std::unique_ptr<DigitOutputResult> hex, dec;
};

// What the driver hands the output stage.
struct RunContext {
    ComputeContext compute;  // tasks, parallelizer, tables (twiddle tables), event_log
    ConsoleStatus* sink = nullptr;
    Stopwatch* stopwatch = nullptr;
    double conversion_start = 0;  // wall-clock seconds when the conversion began
};

// What both output stages are given: the names of their files, the output
// kind and its check, the digit counts.
struct FloatWriterOutput {
    std::string name;       // first part of the file names
    std::string algorithm;  // last part of the file names
    const DigitOutput& output;
    bool output_verify;       // the "OutputVerify" setting
    uint64_t compute_digits;  // decimal digits the computation carries
    uint64_t dec_digits;
    uint64_t hex_digits;  // 0: no hexadecimal output

    // compute_digits < dec_digits: InvalidParametersException `function`
    // "compute < output".
    FloatWriterOutput(const char* function, std::string name, std::string algorithm, const DigitOutput& output,
                      bool verify, uint64_t compute_digits, uint64_t dec_digits, uint64_t hex_digits);

    // Refuses, before computing, an output whose folder takes no files or
    // whose final file names are folders (DigitOutput::check_before_writing).
    void check_output() const;
    // Removes what ended processes left staged where this output's files
    // and the validation file go (DigitOutput::remove_ended_staged_files).
    void remove_ended_staged_files() const;
    // The final paths of its digit files, decimal first, as the output kind
    // names them (DigitOutput::file_paths: a set's first file stands for
    // it); none when it writes none.
    std::vector<std::string> final_paths() const;
};

class FloatWriterB : public FloatWriterOutput {
public:
    uint8_t algorithm_flag;
    uint64_t tasks;
    uint64_t L;  // radix words converted: floor(compute_digits / 19) + 3
    DirectConvertB<uint64_t> converter;
    VerifyB<uint64_t> verifier;
    uint64_t L8;  // L in whole 64-byte lines
    uint64_t conversion_bytes;
    uint64_t verify_bytes;  // 0 without verification
    uint64_t workspace_bytes;  // also what a file pass needs

    // compute_digits < dec_digits: InvalidParametersException
    // "FloatWriterB()" "compute < output".
    FloatWriterB(std::string name, std::string algorithm, const DigitOutput& output, bool verify,
                 uint8_t algorithm_flag, uint64_t compute_digits, uint64_t dec_digits, uint64_t hex_digits,
                 uint64_t tasks);

    // The memory block of a computation: the result words, the output words,
    // then the workspace.
    uint64_t file_pass_bytes() const;
    uint64_t memory_bytes(uint64_t result_words) const;

    // The passes. Each opens its event-log line and timed section on the
    // sink (either may be null) and returns the new record.
    //
    // frac(result) into the top L radix-10^19 words below output_words + L.
    // A workspace below conversion_bytes: BufferTooSmallException
    // "FloatWriterB::convert()".
    void convert(ConsoleStatus* sink, const TransformContext& context, EventLog* log, uint64_t* output_words,
                 const BigFloat<uint64_t>& result, AlignedBufferC workspace) const;
    // The dec_digits digits of the reader into a digit file; the workspace
    // holds them and the writer's scratch.
    std::unique_ptr<DigitOutputResult> write_dec_digits(EventLog* log, ConsoleStatus* sink, BasicDigitReader& reader,
                                                        uint64_t integer_word, Parallelizer& parallelizer,
                                                        AlignedBufferC workspace) const;
    // The same statistics without a file.
    std::unique_ptr<DigitOutputResult> stat_dec_digits(EventLog* log, ConsoleStatus* sink, BasicDigitReader& reader,
                                                       uint64_t integer_word, Parallelizer& parallelizer) const;
    // The hex_digits digits of the binary result, written or only counted.
    std::unique_ptr<DigitOutputResult> write_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                        const BigFloat<uint64_t>& result, Parallelizer& parallelizer,
                                                        AlignedBufferC workspace) const;
    std::unique_ptr<DigitOutputResult> stat_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                       const BigFloat<uint64_t>& result,
                                                       Parallelizer& parallelizer) const;

    // The checks (output_verify.cpp).
    //
    // The converted digits against the binary result: dec_residue is the
    // decimal pass's residue; a difference beyond one unit raises
    // AlgorithmFailedException "FloatWriterB::verify()".
    void verify(TransformTableSet* tables, EventLog* log, ConsoleStatus* sink, FloatReaderB& reader,
                uint64_t dec_residue, const BigFloat<uint64_t>& result, Parallelizer& parallelizer,
                AlignedBufferC workspace) const;
    // The binary words after the conversion against the hexadecimal pass's
    // residue of hex_digits digits.
    void verify_binary_words(EventLog* log, ConsoleStatus* sink, uint64_t hex_residue,
                             const BigFloat<uint64_t>& result, uint64_t hex_digits,
                             Parallelizer& parallelizer) const;
};

// The result's word of weight 1; 0 when it has none.
uint64_t integer_word(const BigFloat<uint64_t>& x);

// "<name> - Dec - <algorithm>" (" - Hex - " for radix 16), the name of a
// radix's digit files. Any other radix ends the program: "Invalid Base".
std::string digit_file_name(const std::string& name, const std::string& algorithm, uint8_t radix);

// The digit writer of one radix for the kind, named by digit_file_name; null
// when the kind writes no files.
std::unique_ptr<BasicDigitWriter> open_digit_writer(const std::string& name, const std::string& algorithm,
                                                    const DigitOutput& output, uint8_t radix,
                                                    const std::string& first_digits, uint64_t digits);

// The whole stage over the result, whose words lie in front of the
// workspace: replaces both records of `results` and returns the reader over
// the converted decimal words (they lie at the front of the workspace).
// The digit files take their final names only when written and, with the
// check on, read back and found right; a failure deletes them.
std::unique_ptr<FloatReaderB> write_output_digits(FloatWriterB& writer, RunContext& context,
                                                  DigitOutputResults& results, const BigFloat<uint64_t>& result,
                                                  AlignedBufferC workspace);

// Reads a written digit file back and compares its counts and residue (with
// the integer part) with those taken before writing.
void read_check(ConsoleStatus* sink, EventLog* log, BasicDigitReader& reader, uint64_t digits,
                const DigitStats& expected, Parallelizer& parallelizer, uint64_t tasks, AlignedBufferC workspace);

// Test seam through which tests disturb the stage; empty in the program.
struct OutputStageHooks {
    // Right after the conversion, over the output words.
    std::function<void(uint64_t* words, uint64_t count)> after_convert;
    // The same for a far-memory conversion: its `words` words from byte
    // `first_byte` of `far`.
    std::function<void(FarMemory& far, uint64_t first_byte, uint64_t words)> after_convert_far;
    // Right after a digit file of that radix was closed (and, without the
    // check, published).
    std::function<void(uint8_t radix)> after_write;
};
OutputStageHooks& output_stage_hooks();

}  // namespace kvp
