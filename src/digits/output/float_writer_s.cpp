// The far-memory output stage: its sizing, and its passes and checks run in
// the order the in-memory stage shares (stage_steps.h).
#include "digits/output/float_writer_s.h"

#include <algorithm>
#include <utility>

#include "core/raise.h"
#include "digits/digit_output.h"
#include "digits/output/far_stage_memory.h"
#include "digits/output/float_reader.h"
#include "digits/output/stage_steps.h"
#include "digits/radix/cbrv2_far.h"
#include "platform/memory/aligned_buffer.h"
#include "platform/parallel/parallel_framework.h"
#include "swap/swap_float_o.h"

namespace kvp {

// compute_digits = 1000 gives L = 52 + 3 = 55 words, which hold 1045 decimal digits, so the
// conversion carries a few words more than the computation promises. The base class is built first
// and refuses compute_digits < dec_digits before anything is sized.
FloatWriterS::FloatWriterS(const ConvertPlanSParameters& parameters, std::string name_in, std::string algorithm_in,
                           const DigitOutput& output_in, bool verify, uint64_t compute_digits_in,
                           uint64_t dec_digits_in, uint64_t hex_digits_in)
    : FloatWriterOutput("FloatWriterS()", std::move(name_in), std::move(algorithm_in), output_in, verify,
                        compute_digits_in, dec_digits_in, hex_digits_in),
      L(compute_digits_in / 19 + 3),
      tasks(parameters.record.tasks),
      ram_bytes(0),
      far_bytes(0) {
    constexpr uint64_t radix = CBRv2::decimal_radix<uint64_t>();
    uint64_t ram = 0, far = 0;
    CBRv2::far_memory_needs<uint64_t>(parameters, radix, L, ram, far);
    ram_bytes = ram;
    // The converted words stay in far memory next to what the conversion itself needs there, at 8
    // bytes a word: 440 bytes for L = 55.
    far_bytes = far + 8 * L;
    // With the check off, the conversion alone sets both sizes.
    if (!verify) return;
    // The check's power, sized for the same budget and tasks.
    SwapContext sizing;
    sizing.memory_bytes = parameters.record.memory_bytes;
    sizing.tasks = parameters.record.tasks;
    sizing.tables = parameters.record.tables;
    sizing.seek_bytes = parameters.record.seek_bytes;
    uint64_t check_ram = 0, check_far = 0;
    ConvertPlanS<uint64_t>::check_Psize(sizing, check_ram, check_far, radix, L);
    // The larger need counts, not the sum, because the check runs after the conversion and reuses
    // the same memory. The 8 * L bytes are added on both sides, as the check still reads the
    // converted words.
    ram_bytes = std::max(ram_bytes, check_ram);
    far_bytes = std::max(far_bytes, check_far + 8 * L);
}

namespace {

// The far stage's passes over the far result and the RAM block of the run.
class FarStagePasses final : public OutputStagePasses {
public:
    // Keeps references only, so the writer, context, records and result must all outlive this
    // object.
    FarStagePasses(FloatWriterS& writer, SwapRunContext& context, DigitOutputResults& results,
                   const SwapFloatO<uint64_t>& result)
        : writer_(writer), context_(context), results_(results), result_(result) {}

    // Null until convert() fills it. verify_conversion() dereferences it, so the conversion has to
    // come first.
    std::unique_ptr<OwningFloatReaderS> reader;

    std::unique_ptr<DigitOutputResult> hex_pass(bool files) override {
        return files ? writer_.write_hex_digits(context_.event_log, context_.sink, context_.swap, result_)
                     : writer_.stat_hex_digits(context_.event_log, context_.sink, context_.swap, result_);
    }
    // The returned reference points into `reader`, which keeps ownership. Another call would
    // replace that object and leave the earlier reference dangling.
    BasicDigitReader& convert() override {
        reader = writer_.convert(context_.event_log, context_.sink, context_.swap, result_, discard_files());
        return *reader;
    }
    uint64_t integer_word() override { return result_.word(0); }
    std::unique_ptr<DigitOutputResult> dec_pass(bool files, BasicDigitReader& words, uint64_t integer) override {
        return files ? writer_.write_dec_digits(context_.event_log, context_.sink, context_.swap, words, integer)
                     : writer_.stat_dec_digits(context_.event_log, context_.sink, context_.swap, words, integer);
    }
    // The reader passed in goes unused: the far check takes a FloatReaderS, which the general
    // digit reader of the interface does not offer, so the one kept by convert() is used.
    void verify_conversion(BasicDigitReader&, uint64_t dec_residue) override {
        writer_.verify(context_.event_log, context_.sink, context_.swap, *reader, dec_residue, result_,
                       discard_files());
    }
    void verify_binary_words(uint64_t hex_residue) override {
        writer_.verify_binary_words(context_.event_log, context_.sink, context_.swap, hex_residue, result_,
                                    writer_.hex_digits);
    }
    void read_back(BasicDigitReader& file, uint64_t digits, const DigitStats& expected) override {
        // The check takes the whole RAM block of the run as its workspace and overwrites what an
        // earlier pass left there.
        const AlignedBufferC workspace = AlignedBufferC::over(context_.swap.buffer, context_.swap.memory_bytes);
        SequentialParallelizer sequential;
        read_check(context_.sink, context_.event_log, file, digits, expected,
                   far_parallelizer(context_.swap, sequential), writer_.tasks, workspace);
    }

private:
    // A fatal end leaves no file behind that waits for its checks.
    std::function<void()> discard_files() {
        // The records are looked at when the function is called, not when it is made, so it covers
        // the files recorded up to that moment. It captures `this` and must not be called after
        // this object is gone.
        return [this] { settle_files(results_, false); };
    }

    FloatWriterS& writer_;
    SwapRunContext& context_;
    DigitOutputResults& results_;
    const SwapFloatO<uint64_t>& result_;
};

}  // namespace

// The passes object lives just for this call. run_writer_output_stage() decides the order and
// calls back into it for each step, so the far stage supplies the work but not the sequence.
std::unique_ptr<FloatReaderS> write_output_digits(FloatWriterS& writer, SwapRunContext& context,
                                                  DigitOutputResults& results, const SwapFloatO<uint64_t>& result) {
    FarStagePasses passes(writer, context, results, result);
    return run_writer_output_stage(passes, writer, context, results);
}

}  // namespace kvp
