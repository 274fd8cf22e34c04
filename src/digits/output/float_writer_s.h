// The output stage of a swap-mode computation, whose result is a far float:
// the same passes in the same order as FloatWriterB, but the converted words
// stay in far memory and every pass streams through the RAM block of the run
// context (its I/O buffer).
//
// Here: FloatWriterS with its sizing, what the swap-mode driver hands the
// stage, and the whole stage in its order. The passes are in
// far_digit_passes.cpp, the checks in far_output_verify.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "digits/output/output_stage.h"
#include "digits/radix/convert_plan_p.h"
#include "numbers/swap_context.h"

namespace kvp {

class CheckpointManager;
class FloatReaderS;
class OwningFloatReaderS;
template <typename W>
class SwapFloatO;

// What the swap-mode driver hands the far output stage. `swap` is the far
// conversion context: tasks, Parallelizer, the RAM block (buffer,
// memory_bytes), the far memory and its allocator, tables, bytes per seek,
// event log.
struct SwapRunContext {
    SwapContext swap;
    CheckpointManager* checkpoints = nullptr;
    EventLog* event_log = nullptr;
    ConsoleStatus* sink = nullptr;
    Stopwatch* stopwatch = nullptr;
    double conversion_start = 0;  // wall-clock seconds when the conversion began
};

class FloatWriterS : public FloatWriterOutput {
public:
    uint64_t L;           // floor(compute_digits / 19) + 3 radix-10^19 words
    uint64_t tasks;
    uint64_t ram_bytes;  // RAM the stage needs
    uint64_t far_bytes;  // far memory the stage needs, the converted words included

    // `parameters` is the far-memory record the conversion is sized for
    // (far memory, RAM budget, tasks, bytes per seek). compute_digits <
    // dec_digits: InvalidParametersException "FloatWriterS()" "compute <
    // output".
    FloatWriterS(const ConvertPlanSParameters& parameters, std::string name, std::string algorithm,
                 const DigitOutput& output, bool verify, uint64_t compute_digits, uint64_t dec_digits,
                 uint64_t hex_digits);

    // frac(result) into L radix-10^19 words in far memory; the reader over
    // them holds the integer word. Converted in the RAM block, by the
    // in-memory stage's converter, where that and the result's words fit. A RAM block below ram_bytes:
    // BufferTooSmallException "FloatWriterS::convert()" before any far
    // memory is taken. A failed conversion ends the program ("Base
    // Conversion Failed") after `before_end`.
    std::unique_ptr<OwningFloatReaderS> convert(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                                const SwapFloatO<uint64_t>& result,
                                                const std::function<void()>& before_end = {}) const;

    // The passes, block by block through the RAM block of the context
    // (whole 4096-byte pages from a page boundary for the statistics
    // passes, a 64-byte boundary for the others).
    std::unique_ptr<DigitOutputResult> write_dec_digits(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                                        BasicDigitReader& reader, uint64_t integer_word) const;
    std::unique_ptr<DigitOutputResult> stat_dec_digits(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                                       BasicDigitReader& reader, uint64_t integer_word) const;
    std::unique_ptr<DigitOutputResult> write_hex_digits(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                                        const SwapFloatO<uint64_t>& result) const;
    std::unique_ptr<DigitOutputResult> stat_hex_digits(EventLog* log, ConsoleStatus* sink, const SwapContext& context,
                                                       const SwapFloatO<uint64_t>& result) const;

    // The checks, through a RAM block on a 4096-byte boundary. A conversion
    // mismatch ends the program (fatal_error "Base Conversion Failed:
    // Checksum Mismatch") after `before_end`; a binary-word mismatch raises
    // AlgorithmFailedException "FloatWriterS::verify_binary_words()".
    void verify(EventLog* log, ConsoleStatus* sink, const SwapContext& context, FloatReaderS& reader,
                uint64_t dec_residue, const SwapFloatO<uint64_t>& result,
                const std::function<void()>& before_end = {}) const;
    void verify_binary_words(EventLog* log, ConsoleStatus* sink, const SwapContext& context, uint64_t hex_residue,
                             const SwapFloatO<uint64_t>& result, uint64_t hex_digits) const;
};

// The whole stage over the far result: replaces both records of `results`
// and returns the reader over the converted decimal words in far memory (it
// owns them). The digit files take their final names only when written and,
// with the check on, read back and found right; a failure deletes them, also
// before a failed conversion ends the program.
std::unique_ptr<FloatReaderS> write_output_digits(FloatWriterS& writer, SwapRunContext& context,
                                                  DigitOutputResults& results, const SwapFloatO<uint64_t>& result);

}  // namespace kvp
