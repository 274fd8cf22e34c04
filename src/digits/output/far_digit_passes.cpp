// The passes of the far-memory output stage: the radix conversion (in the
// RAM block where all of it fits there, else through far memory), and
// the digit passes that stream the digits block by block through the RAM
// block of the run, each ending as the in-memory passes do.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "digits/output/far_stage_memory.h"
#include "digits/output/float_reader.h"
#include "digits/output/float_writer_s.h"
#include "digits/output/stage_steps.h"
#include "digits/radix/cbrv2_far.h"
#include "digits/radix/direct_convert.h"
#include "digits/radix/progress_section.h"
#include "digits/text/output_range.h"
#include "farmemory/far_memory.h"
#include "functions/text/number_descriptions.h"
#include "platform/parallel/parallel_framework.h"
#include "swap/swap_float_o.h"

namespace kvp {

Parallelizer& far_parallelizer(const SwapContext& context, SequentialParallelizer& fallback) {
    return context.parallelizer != nullptr ? *context.parallelizer : fallback;
}

void check_block_alignment(const void* pointer, uint64_t alignment) {
    // The view's own check, so that the refusal reads as every view's.
    AlignedBufferC::over(const_cast<void*>(pointer), 0, alignment);
}

void check_far_output_range(const SwapFloat<uint64_t>& result) {
    words_to_dec(result.sign_int(), static_cast<uint64_t>(result.mag()), [&] { describe(result); });
}

namespace {

// The status line after a block: the label, the digits done so far and
// what was done with them.
void show_block_done(StatusNode* node, uint64_t done, const char* what) {
    std::string count;
    to_string_sep_into(count, static_cast<int64_t>(done));
    const ProgressSection status(
        node, {ColorString{'w', "Writing...    "}, ColorString{'G', count}, ColorString{'w', what}}, true);
}

}  // namespace

void write_digit_blocks(StatusNode* node, BasicDigitReader& reader, BasicDigitWriter* file, DigitStats& stats,
                        char* digits, uint64_t block, uint64_t n, DigitScratch scratch, Parallelizer& parallelizer,
                        uint64_t tasks) {
    for (uint64_t p = 0; p < n;) {
        const uint64_t k = std::min(n - p, block);
        reader.load_digits(digits, &stats, p, k, scratch, parallelizer, tasks);
        if (file != nullptr) file->store_digits(digits, p, k, scratch, parallelizer, tasks);
        p += k;
        show_block_done(node, p, "  digits written");
    }
}

void stat_digit_blocks(StatusNode* node, BasicDigitReader& reader, DigitStats& stats, uint64_t block, uint64_t n,
                       DigitScratch scratch, Parallelizer& parallelizer, uint64_t tasks) {
    for (uint64_t p = 0; p < n;) {
        const uint64_t k = std::min(n - p, block);
        reader.load_stats(stats, p, k, scratch, parallelizer, tasks);
        p += k;
        show_block_done(node, p, "  digits analyzed");
    }
}

namespace {

constexpr uint64_t far_radix = 10000000000000000000ull;

// A statistics pass's RAM block: at least one 4096-byte page, starting on
// one; its blocks are the whole pages in words.
uint64_t stat_block_words(const char* function, const SwapContext& context) {
    if (context.memory_bytes < 4096) throw_buffer_too_small(function, context.memory_bytes, 4096);
    check_block_alignment(context.buffer, 4096);
    return (context.memory_bytes & ~uint64_t(4095)) / 8;
}

DigitScratch whole_block(const SwapContext& context) {
    return {static_cast<char*>(context.buffer), context.memory_bytes};
}

// A write pass's RAM block: the file scratch at its start, used from its
// first 4096-byte boundary, then the digit buffer.
struct WriteBlocks {
    DigitScratch scratch;
    char* digits = nullptr;
    uint64_t block_digits = 0;
};

WriteBlocks write_blocks(const SwapContext& context, uint64_t scratch_bytes, uint64_t digit_bytes,
                         uint64_t block_digits) {
    AlignedBufferC view = AlignedBufferC::over(context.buffer, context.memory_bytes);
    const AlignedBufferC scratch = view.spawn(scratch_bytes);
    const AlignedBufferC digits = view.spawn_words<char>(digit_bytes);
    return {aligned_scratch(scratch), digits.words<char>(), block_digits};
}

// What both write passes do once their blocks are cut: the radix's digit
// file opened over the reader's first digits, its digits written block by
// block, the file kept for its check, the pass finished with the integer
// word.
void write_far_pass(const FloatWriterS& writer, StatusNode* node, const SwapContext& context,
                    const WriteBlocks& blocks, BasicDigitReader& reader, uint8_t radix, uint64_t digits,
                    uint64_t integer, DigitOutputResult& result) {
    SequentialParallelizer sequential;
    Parallelizer& parallelizer = far_parallelizer(context, sequential);
    const std::string first_digits = reader.get_first_digits();
    std::unique_ptr<BasicDigitWriter> file =
        open_digit_writer(writer.name, writer.algorithm, writer.output, radix, first_digits, digits);
    DigitStats stats(radix);
    write_digit_blocks(node, reader, file.get(), stats, blocks.digits, blocks.block_digits, digits, blocks.scratch,
                       parallelizer, context.task_count());
    if (file != nullptr) keep_written_file(result, std::move(file), writer.output_verify, radix);
    finish_pass(result, stats, integer, digits, reader);
}

// The whole conversion in the RAM block by the in-memory stage's converter,
// when it fits there with the result and the radix words: false, with
// nothing done, when it does not. The far conversion would stage the table,
// the input and every level through far memory even where all of it fits.
bool convert_in_ram(StatusNode* node, const SwapContext& context, uint64_t radix, uint64_t L,
                    const SwapFloatO<uint64_t>& result, FarMemory& output) {
    const uint64_t tasks = context.parallelizer == nullptr ? 1 : context.task_count();
    const DirectConvertB<uint64_t> converter(L, radix, tasks);
    const uint64_t number_bytes = round_up_64(8 * result.L);
    const uint64_t words_bytes = round_up_64(8 * L);
    const uint64_t need = saturating_add(converter.total_bytes, number_bytes + words_bytes);
    if (need > context.memory_bytes) return false;

    auto* const base = static_cast<unsigned char*>(context.buffer);
    uint64_t* const number = reinterpret_cast<uint64_t*>(base);
    uint64_t* const words = reinterpret_cast<uint64_t*>(base + number_bytes);
    const AlignedBufferC workspace =
        AlignedBufferC::over(base + number_bytes + words_bytes, context.memory_bytes - number_bytes - words_bytes);
    result.data->load(number, result.T, 8 * result.L);
    const BigFloat<uint64_t> x{number, result.L, result.exp, result.sign, number, result.L};
    SequentialParallelizer sequential;
    const TransformContext transform{tasks, &far_parallelizer(context, sequential), nullptr, context.tables};
    converter.run(node, transform, words + L, L, x, workspace);
    output.store(words, 0, 8 * L);
    return true;
}

}  // namespace

std::unique_ptr<OwningFloatReaderS> FloatWriterS::convert(EventLog* log, ConsoleStatus* sink,
                                                          const SwapContext& context,
                                                          const SwapFloatO<uint64_t>& result,
                                                          const std::function<void()>& before_end) const {
    check_far_output_range(result);
    if (context.memory_bytes < ram_bytes)
        throw_buffer_too_small("FloatWriterS::convert()", context.memory_bytes, ram_bytes);
    std::unique_ptr<PersistentMemory> words = context.far_allocator->create(8 * L);
    const uint64_t fraction_words = static_cast<uint64_t>(-result.exp);
    {
        const ProgressStep step(log, sink, "Base Converting", "Base Converting:");
        const int status =
            convert_in_ram(step.node(), context, far_radix, L, result, *words)
                ? 0
                : CBRv2::run_far<uint64_t>(context, step.node(), far_radix, *words, 8 * L, L, nullptr, *result.data,
                                           result.T + 8 * fraction_words, fraction_words);
        if (status != 0) {
            if (before_end) before_end();
            fatal_error("Base Conversion Failed");
        }
    }
    if (output_stage_hooks().after_convert_far) output_stage_hooks().after_convert_far(*words, 0, L);
    return std::make_unique<OwningFloatReaderS>(std::move(words), L, result.word(0));
}

std::unique_ptr<DigitOutputResult> FloatWriterS::write_dec_digits(EventLog* log, ConsoleStatus* sink,
                                                                  const SwapContext& context,
                                                                  BasicDigitReader& reader,
                                                                  uint64_t integer_word) const {
    constexpr const char* name = "FloatWriterS::write_dec_digits()";
    const ProgressStep step(log, sink, "Writing Decimal Digits", "Writing Decimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(10);

    // 8 bytes of scratch and 19 of digits for each radix word of a block.
    const uint64_t g = context.memory_bytes / 27;
    const uint64_t scratch_bytes = (8 * g) & ~uint64_t(4095);
    const uint64_t digit_bytes = (19 * g) & ~uint64_t(63);
    if (scratch_bytes < 4096) throw_buffer_too_small(name, scratch_bytes, 4096);
    if (digit_bytes < 64) throw_buffer_too_small(name, digit_bytes, 64);
    const uint64_t words = std::min({scratch_bytes / 8, digit_bytes / 19, g});
    const WriteBlocks blocks = write_blocks(context, scratch_bytes, digit_bytes, 19 * words);

    write_far_pass(*this, step.node(), context, blocks, reader, 10, dec_digits, integer_word, *result);
    hash_extra_digits(*result, reader, dec_digits, compute_digits);
    return result;
}

std::unique_ptr<DigitOutputResult> FloatWriterS::stat_dec_digits(EventLog* log, ConsoleStatus* sink,
                                                                 const SwapContext& context,
                                                                 BasicDigitReader& reader,
                                                                 uint64_t integer_word) const {
    const ProgressStep step(log, sink, "Processing Decimal Digits", "Processing Decimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(10);
    const uint64_t words = stat_block_words("FloatWriterS::stat_dec_digits()", context);

    SequentialParallelizer sequential;
    DigitStats stats(10);
    stat_digit_blocks(step.node(), reader, stats, 19 * words, dec_digits, whole_block(context),
                      far_parallelizer(context, sequential), context.task_count());
    finish_pass(*result, stats, integer_word, dec_digits, reader);
    hash_extra_digits(*result, reader, dec_digits, compute_digits);
    return result;
}

std::unique_ptr<DigitOutputResult> FloatWriterS::write_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                                  const SwapContext& context,
                                                                  const SwapFloatO<uint64_t>& x) const {
    constexpr const char* name = "FloatWriterS::write_hex_digits()";
    const ProgressStep step(log, sink, "Writing Hexadecimal Digits", "Writing Hexadecimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(16);
    check_far_output_range(x);

    // A third of the block for the words read, two thirds for the digits.
    const uint64_t M = context.memory_bytes;
    const uint64_t scratch_bytes = M / 12288 * 4096;
    const uint64_t digit_bytes = M / 96 * 64;
    if (scratch_bytes < 4096) throw_buffer_too_small(name, scratch_bytes, 4096);
    if (digit_bytes < 64) throw_buffer_too_small(name, digit_bytes, 64);
    const uint64_t words = std::min({digit_bytes / 16, scratch_bytes / 8, M / 24});
    const WriteBlocks blocks = write_blocks(context, scratch_bytes, digit_bytes, 16 * words);

    FloatReaderS reader(x);
    write_far_pass(*this, step.node(), context, blocks, reader, 16, hex_digits, x.word(0), *result);
    return result;
}

std::unique_ptr<DigitOutputResult> FloatWriterS::stat_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                                 const SwapContext& context,
                                                                 const SwapFloatO<uint64_t>& x) const {
    const ProgressStep step(log, sink, "Processing Hexadecimal Digits", "Processing Hexadecimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(16);
    check_far_output_range(x);
    const uint64_t words = stat_block_words("FloatWriterS::stat_hex_digits()", context);

    SequentialParallelizer sequential;
    FloatReaderS reader(x);
    DigitStats stats(16);
    stat_digit_blocks(step.node(), reader, stats, 16 * words, hex_digits, whole_block(context),
                      far_parallelizer(context, sequential), context.task_count());
    finish_pass(*result, stats, x.word(0), hex_digits, reader);
    return result;
}

}  // namespace kvp
