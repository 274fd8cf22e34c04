// The in-memory output stage: its sizing and the order of the passes and
// checks.
#include <algorithm>
#include <utility>

#include "core/raise.h"
#include "core/sizes.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "multiply/mul_algorithm.h"
#include "platform/system/status_nodes.h"
#include "platform/system/stopwatch.h"

namespace kvp {

namespace {

constexpr uint64_t R19 = 10000000000000000000ull;

}  // namespace

FloatWriterB::FloatWriterB(std::string name_in, std::string algorithm_in, const DigitOutput& output_in, bool verify,
                           uint8_t algorithm_flag_in, uint64_t compute_digits_in, uint64_t dec_digits_in,
                           uint64_t hex_digits_in, uint64_t tasks_in)
    : name(std::move(name_in)),
      algorithm(std::move(algorithm_in)),
      output(output_in),
      output_verify(verify),
      algorithm_flag(algorithm_flag_in),
      compute_digits(compute_digits_in),
      dec_digits(dec_digits_in),
      hex_digits(hex_digits_in),
      tasks(tasks_in),
      L(compute_digits_in / 19 + 3),
      converter(L, R19, tasks_in),
      verifier(R19, L, tasks_in, algorithm_flag_in != 0),
      L8(round_up_8(L)),
      conversion_bytes(converter.total_bytes),
      verify_bytes(verify ? verifier.total_bytes : 0),
      workspace_bytes(std::max({conversion_bytes, verify_bytes, file_pass_bytes()})) {
    if (compute_digits < dec_digits) throw_invalid_parameters("FloatWriterB()", "compute < output");
}

// A file pass holds its digit values and, from the next 4096-byte boundary,
// at least one block of the writer's scratch; below some 5,000 digits that
// is more than the conversion needs.
uint64_t FloatWriterB::file_pass_bytes() const {
    if (!output.writes_files()) return 0;
    return ((std::max(dec_digits, hex_digits) + 63) & ~uint64_t(63)) + 2 * 4096;
}

uint64_t FloatWriterB::memory_bytes(uint64_t result_words) const {
    return workspace_bytes + 8 * (round_up_8(result_words) + L8);
}

OutputStageHooks& output_stage_hooks() {
    static OutputStageHooks hooks;
    return hooks;
}

namespace {

std::unique_ptr<FloatReaderB> write_and_check(FloatWriterB& writer, RunContext& context,
                                              DigitOutputResults& results, const BigFloat<uint64_t>& result,
                                              AlignedBufferC workspace) {
    Parallelizer& parallelizer = *context.compute.parallelizer;
    EventLog* log = context.compute.event_log;
    ConsoleStatus* sink = context.sink;
    const bool files = writer.output.writes_files();

    if (writer.hex_digits > 0) {
        results.hex = files ? writer.write_hex_digits(log, sink, result, parallelizer, workspace)
                            : writer.stat_hex_digits(log, sink, result, parallelizer);
    }

    const WallTime now = wall_clock_now();
    context.conversion_start = static_cast<double>(now.seconds) + 1e-6 * static_cast<double>(now.microseconds);
    uint64_t* words = workspace.spawn_words<uint64_t>(writer.L8).words<uint64_t>();

    Stopwatch* stopwatch = context.stopwatch;
    if (stopwatch != nullptr && !stopwatch->running()) stopwatch->start();
    const TransformContext transform{context.compute.tasks, &parallelizer, nullptr, context.compute.tables};
    writer.convert(sink, transform, log, words, result, workspace);
    if (stopwatch != nullptr) stopwatch->stop_if_running();
    if (output_stage_hooks().after_convert) output_stage_hooks().after_convert(words, writer.L);

    const uint64_t integer = integer_word(result);
    auto reader = std::make_unique<FloatReaderB>(words, writer.L, integer);
    results.dec = files ? writer.write_dec_digits(log, sink, *reader, integer, parallelizer, workspace)
                        : writer.stat_dec_digits(log, sink, *reader, integer, parallelizer);

    if (writer.output_verify) {
        if (sink != nullptr) sink->println("");
        writer.verify(context.compute.tables, log, sink, *reader, results.dec->stats.hash, result, parallelizer,
                      workspace);
        if (writer.hex_digits > 0)
            writer.verify_binary_words(log, sink, results.hex->stats.hash, result, writer.hex_digits, parallelizer);
        auto read_back = [&](DigitOutputResult& pass, uint64_t digits) {
            if (pass.file_reader == nullptr) return;
            read_check(sink, log, *pass.file_reader, digits, pass.stats, parallelizer, writer.tasks, workspace);
            pass.file_reader->clear_cache();
        };
        read_back(*results.dec, writer.dec_digits);
        if (writer.hex_digits > 0) read_back(*results.hex, writer.hex_digits);
    }
    return reader;
}

// What waits for a check: published once every check has passed, deleted
// when any fails.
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

}  // namespace

std::unique_ptr<FloatReaderB> write_output_digits(FloatWriterB& writer, RunContext& context,
                                                  DigitOutputResults& results, const BigFloat<uint64_t>& result,
                                                  AlignedBufferC workspace) {
    try {
        std::unique_ptr<FloatReaderB> reader = write_and_check(writer, context, results, result, workspace);
        settle_files(results, true);
        return reader;
    } catch (...) {
        settle_files(results, false);
        throw;
    }
}

}  // namespace kvp
