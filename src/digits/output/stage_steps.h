// What the in-memory and the far-memory output stages share: the order of
// their passes and checks with the staging and publishing of the digit
// files, the steps that finish every digit pass, and the helpers of the
// checks that compare residues and report a mismatch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "digits/output/output_stage.h"
#include "functions/newton/progress_step.h"

namespace kvp {

// The passes and checks of one stage, as the shared order calls them.
class OutputStagePasses {
public:
    virtual ~OutputStagePasses() = default;
    // A file pass when `files`, else a statistics pass.
    virtual std::unique_ptr<DigitOutputResult> hex_pass(bool files) = 0;
    // What must be in place before the conversion's clock starts.
    virtual void prepare_conversion() {}
    // The radix conversion; the reader over its words lives as long as the
    // passes object or until taken by the caller.
    virtual BasicDigitReader& convert() = 0;
    virtual uint64_t integer_word() = 0;
    virtual std::unique_ptr<DigitOutputResult> dec_pass(bool files, BasicDigitReader& reader,
                                                        uint64_t integer_word) = 0;
    virtual void verify_conversion(BasicDigitReader& reader, uint64_t dec_residue) = 0;
    virtual void verify_binary_words(uint64_t hex_residue) = 0;
    virtual void read_back(BasicDigitReader& file, uint64_t digits, const DigitStats& expected) = 0;
};

struct OutputStageShape {
    bool files = false;  // the output kind writes digit files
    bool verify = false;
    uint64_t dec_digits = 0;
    uint64_t hex_digits = 0;
};

// Hexadecimal pass, conversion (timed by the stopwatch, its start marked),
// decimal pass, then with the check on the conversion check, the
// binary-word check and the read-back of each file, decimal first. The
// files waiting for their checks take their names when all passed and are
// deleted when anything fails.
void run_output_stage(OutputStagePasses& passes, const OutputStageShape& shape, ConsoleStatus* sink,
                      Stopwatch* stopwatch, double& conversion_start, DigitOutputResults& results);

// run_output_stage with a writer's shape and its run context's sink and
// clock; hands back the reader the passes keep.
template <class Passes, class Writer, class Context>
auto run_writer_output_stage(Passes& passes, const Writer& writer, Context& context, DigitOutputResults& results) {
    const OutputStageShape shape{writer.output.writes_files(), writer.output_verify, writer.dec_digits,
                                 writer.hex_digits};
    run_output_stage(passes, shape, context.sink, context.stopwatch, context.conversion_start, results);
    return std::move(passes.reader);
}

// Publishes (or deletes) the files of both passes that wait for a check.
void settle_files(DigitOutputResults& results, bool publish);

// The names of the decimal and (with hexadecimal digits) hexadecimal files.
std::vector<std::string> digit_file_names(const std::string& name, const std::string& algorithm,
                                          uint64_t hex_digits);
// The names check of both stages (DigitOutput::check_before_writing).
void check_digit_file_names(const std::string& name, const std::string& algorithm, const DigitOutput& output,
                            uint64_t hex_digits);

// The end of every digit pass over n digits: the statistics with the integer
// part in front, so that the residue is floor(|x| R^n) mod 2^61-1; then the
// last digits.
void finish_pass(DigitOutputResult& result, const DigitStats& stats, uint64_t integer_word, uint64_t n,
                 BasicDigitReader& reader);
// A decimal pass: the SHA-256 of the computed digits beyond those output.
void hash_extra_digits(DigitOutputResult& result, BasicDigitReader& reader, uint64_t dec_digits,
                       uint64_t compute_digits);
// Closes a written file and keeps a reader over it; the file waits for its
// read-back check when there is one, else takes its name now.
void keep_written_file(DigitOutputResult& result, std::unique_ptr<BasicDigitWriter> file, bool verify,
                       uint8_t radix);

// A check's event-log line and its timed section, "<title>:", on the sink.
class CheckStep : public ProgressStep {
public:
    CheckStep(EventLog* log, ConsoleStatus* sink, const std::string& title)
        : ProgressStep(log, sink, title, title + ":") {}
};

// h * radix^n + low, reduced.
uint64_t residue_shift_add(uint64_t h, uint64_t radix, uint64_t n, uint64_t low);
// Two reduced residues that differ by at most one unit either way.
bool residues_within_one(uint64_t a, uint64_t b);
// The red "R = " and "B = " lines of a conversion mismatch.
void report_conversion_mismatch(uint64_t R, uint64_t B);
// The red "Before Hash = " and "After  Hash = " lines, then
// AlgorithmFailedException (function, "Checksum Mismatch").
[[noreturn]] void binary_words_mismatch(const char* function, uint64_t before, uint64_t after);

// Where the n binary words just below the point lie in a number whose words
// hold positions [exponent, exponent + length): `zeros_above` missing words
// under the point, `held` stored ones from position `bottom` up, then
// `zeros_below` missing ones.
struct FractionWordSpan {
    uint64_t zeros_above = 0;
    uint64_t held = 0;
    int64_t bottom = 0;
    uint64_t zeros_below = 0;

    FractionWordSpan(int64_t exponent, uint64_t length, uint64_t n);
};

}  // namespace kvp
