// The in-memory output stage: its sizing and the order of the passes and
// checks, which the far-memory stage runs too.
#include <algorithm>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "digits/output/stage_steps.h"
#include "multiply/mul_algorithm.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

// 10^19 is the largest power of ten that fits in 64 bits, hence 19 decimal digits a word.
constexpr uint64_t R19 = 10000000000000000000ull;

}  // namespace

FloatWriterOutput::FloatWriterOutput(const char* function, std::string name_in, std::string algorithm_in,
                                     const DigitOutput& output_in, bool verify, uint64_t compute_digits_in,
                                     uint64_t dec_digits_in, uint64_t hex_digits_in)
    : name(std::move(name_in)),
      algorithm(std::move(algorithm_in)),
      output(output_in),
      output_verify(verify),
      compute_digits(compute_digits_in),
      dec_digits(dec_digits_in),
      hex_digits(hex_digits_in) {
    // Stands in the base constructor, so a bad pair of counts throws before FloatWriterB sets up
    // its converter and verifier.
    if (compute_digits < dec_digits) throw_invalid_parameters(function, "compute < output");
}

void FloatWriterOutput::check_output() const { check_digit_file_names(name, algorithm, output, hex_digits); }

void FloatWriterOutput::remove_ended_staged_files() const {
    output.remove_ended_staged_files(digit_file_names(name, algorithm, hex_digits));
}

// Uses the same digit_file_names call as check_output() and remove_ended_staged_files(), so the
// three agree on the names; one name may give several paths.
std::vector<std::string> FloatWriterOutput::final_paths() const {
    std::vector<std::string> paths;
    for (const std::string& file : digit_file_names(name, algorithm, hex_digits)) {
        for (std::string& path : output.file_paths(file)) paths.push_back(std::move(path));
    }
    return paths;
}

// L leaves 39 to 57 digits beyond compute_digits: 1,000,000 digits give 52,631 + 3 words, or
// 1,000,046 digits. The workspace is the largest of the three needs, not their sum, because
// conversion, verification and file passes use it in turn. Members are initialised in the order of
// their declaration, so L must stay declared before the converter and verifier, and those before
// the byte counts.
FloatWriterB::FloatWriterB(std::string name_in, std::string algorithm_in, const DigitOutput& output_in, bool verify,
                           uint8_t algorithm_flag_in, uint64_t compute_digits_in, uint64_t dec_digits_in,
                           uint64_t hex_digits_in, uint64_t tasks_in)
    : FloatWriterOutput("FloatWriterB()", std::move(name_in), std::move(algorithm_in), output_in, verify,
                        compute_digits_in, dec_digits_in, hex_digits_in),
      algorithm_flag(algorithm_flag_in),
      tasks(tasks_in),
      L(compute_digits_in / 19 + 3),
      converter(L, R19, tasks_in),
      verifier(R19, L, tasks_in, algorithm_flag_in != 0),
      L8(round_up_8(L)),
      conversion_bytes(converter.total_bytes),
      verify_bytes(verify ? verifier.total_bytes : 0),
      workspace_bytes(std::max({conversion_bytes, verify_bytes, file_pass_bytes()})) {}

// A file pass holds its digit values and, from the next 4096-byte boundary,
// at least one block of the writer's scratch; below some 5,000 digits that
// is more than the conversion needs.
uint64_t FloatWriterB::file_pass_bytes() const {
    // Passes that only count digits are given no workspace.
    if (!output.writes_files()) return 0;
    // One 4096 covers what aligning can lose and the other is the block itself: 1,000 digits round
    // up to 1,024 and need 9,216 bytes.
    return ((std::max(dec_digits, hex_digits) + 63) & ~uint64_t(63)) + 2 * 4096;
}

// The whole need of the stage: the result's own words, the L8 output words and the workspace
// shared by the passes.
uint64_t FloatWriterB::memory_bytes(uint64_t result_words) const {
    return workspace_bytes + 8 * (round_up_8(result_words) + L8);
}

// One set of hooks for the whole process, created on first use; a hook set here applies to each
// later stage until it is changed.
OutputStageHooks& output_stage_hooks() {
    static OutputStageHooks hooks;
    return hooks;
}

// Publishes or discards the files still pending, and resets each one once it is settled. A second
// call therefore passes over those already done, which matters when publish() throws and
// run_output_stage() calls again to discard the rest.
void settle_files(DigitOutputResults& results, bool publish) {
    for (DigitOutputResult* pass : {results.dec.get(), results.hex.get()}) {
        if (pass == nullptr || pass->unpublished == nullptr) continue;
        if (publish) {
            pass->unpublished->publish();
        } else {
            pass->unpublished->discard();
        }
        pass->unpublished.reset();
    }
}

namespace {

void run_passes_and_checks(OutputStagePasses& passes, const OutputStageShape& shape, ConsoleStatus* sink,
                           Stopwatch* stopwatch, double& conversion_start, DigitOutputResults& results) {
    // The hexadecimal pass comes before the conversion, while the whole workspace is free; its
    // residue later shows whether the binary words still hold the same value.
    if (shape.hex_digits > 0) results.hex = passes.hex_pass(shape.files);

    const WallTime now = wall_clock_now();
    conversion_start = static_cast<double>(now.seconds) + 1e-6 * static_cast<double>(now.microseconds);
    passes.prepare_conversion();
    // A stopwatch the caller already started keeps its time. It is stopped right after the
    // conversion, so the decimal pass and the checks are not counted.
    if (stopwatch != nullptr && !stopwatch->running()) stopwatch->start();
    BasicDigitReader& reader = passes.convert();
    if (stopwatch != nullptr) stopwatch->stop_if_running();

    const uint64_t integer = passes.integer_word();
    results.dec = passes.dec_pass(shape.files, reader, integer);

    // Without verification the stage ends here, and the caller publishes the files unchecked.
    if (!shape.verify) return;
    if (sink != nullptr) sink->println("");
    passes.verify_conversion(reader, results.dec->stats.hash);
    // results.hex is set only when hexadecimal digits were asked for, so each use of it is behind
    // this test.
    if (shape.hex_digits > 0) passes.verify_binary_words(results.hex->stats.hash);
    auto read_back = [&](DigitOutputResult& pass, uint64_t digits) {
        // A pass that only counted digits has no file to read back.
        if (pass.file_reader == nullptr) return;
        passes.read_back(*pass.file_reader, digits, pass.stats);
        pass.file_reader->clear_cache();
    };
    read_back(*results.dec, shape.dec_digits);
    if (shape.hex_digits > 0) read_back(*results.hex, shape.hex_digits);
}

// The in-memory stage's passes over the result and the workspace.
class MemoryStagePasses final : public OutputStagePasses {
public:
    // Keeps references to the writer, context and result, which must outlive this object. The
    // parallelizer is dereferenced here, so the context must have one.
    MemoryStagePasses(FloatWriterB& writer, RunContext& context, const BigFloat<uint64_t>& result,
                      AlignedBufferC workspace)
        : writer_(writer),
          context_(context),
          result_(result),
          workspace_(workspace),
          parallelizer_(*context.compute.parallelizer),
          log_(context.compute.event_log) {}

    // Made by convert() and used by verify_conversion(); its words lie in the workspace and are
    // not owned.
    std::unique_ptr<FloatReaderB> reader;

    std::unique_ptr<DigitOutputResult> hex_pass(bool files) override {
        return files ? writer_.write_hex_digits(log_, context_.sink, result_, parallelizer_, workspace_)
                     : writer_.stat_hex_digits(log_, context_.sink, result_, parallelizer_);
    }
    // The output words from the front of the workspace; the conversion and
    // everything after it work in the rest.
    void prepare_conversion() override { words_ = workspace_.spawn_words<uint64_t>(writer_.L8).words<uint64_t>(); }
    // prepare_conversion() must have run, since words_ is null until then.
    BasicDigitReader& convert() override {
        uint64_t* words = words_;
        const TransformContext transform{context_.compute.tasks, &parallelizer_, nullptr, context_.compute.tables};
        writer_.convert(context_.sink, transform, log_, words, result_, workspace_);
        // The hook runs before the reader is built, so the reader's first digits come from the
        // words as the hook leaves them.
        if (output_stage_hooks().after_convert) output_stage_hooks().after_convert(words, writer_.L);
        reader = std::make_unique<FloatReaderB>(words, writer_.L, kvp::integer_word(result_));
        return *reader;
    }
    uint64_t integer_word() override { return kvp::integer_word(result_); }
    std::unique_ptr<DigitOutputResult> dec_pass(bool files, BasicDigitReader& words, uint64_t integer) override {
        return files ? writer_.write_dec_digits(log_, context_.sink, words, integer, parallelizer_, workspace_)
                     : writer_.stat_dec_digits(log_, context_.sink, words, integer, parallelizer_);
    }
    // The reader argument is the object convert() returned; the member is used instead because it
    // has the concrete type FloatReaderB.
    void verify_conversion(BasicDigitReader&, uint64_t dec_residue) override {
        writer_.verify(context_.compute.tables, log_, context_.sink, *reader, dec_residue, result_, parallelizer_,
                       workspace_);
    }
    void verify_binary_words(uint64_t hex_residue) override {
        writer_.verify_binary_words(log_, context_.sink, hex_residue, result_, writer_.hex_digits, parallelizer_);
    }
    void read_back(BasicDigitReader& file, uint64_t digits, const DigitStats& expected) override {
        read_check(context_.sink, log_, file, digits, expected, parallelizer_, writer_.tasks, workspace_);
    }

private:
    FloatWriterB& writer_;
    RunContext& context_;
    const BigFloat<uint64_t>& result_;
    AlignedBufferC workspace_;
    Parallelizer& parallelizer_;
    EventLog* log_;
    uint64_t* words_ = nullptr;
};

}  // namespace

// Files are published only after the passes and the requested checks have finished. An exception
// on the way, also from publishing itself, discards what is still pending and goes on to the
// caller.
void run_output_stage(OutputStagePasses& passes, const OutputStageShape& shape, ConsoleStatus* sink,
                      Stopwatch* stopwatch, double& conversion_start, DigitOutputResults& results) {
    try {
        run_passes_and_checks(passes, shape, sink, stopwatch, conversion_start, results);
        settle_files(results, true);
    } catch (...) {
        settle_files(results, false);
        throw;
    }
}

// The converted words stay at the front of the workspace, so the workspace must outlive the
// returned reader.
std::unique_ptr<FloatReaderB> write_output_digits(FloatWriterB& writer, RunContext& context,
                                                  DigitOutputResults& results, const BigFloat<uint64_t>& result,
                                                  AlignedBufferC workspace) {
    MemoryStagePasses passes(writer, context, result, workspace);
    return run_writer_output_stage(passes, writer, context, results);
}

}  // namespace kvp
