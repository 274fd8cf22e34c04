// The passes of the in-memory output stage: the radix conversion, and the
// digit passes that each give one radix's counts, residue and last digits,
// writing the digits to a file when the digit output kind writes files.
// Also the steps every digit pass of both stages ends with.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/raise.h"
#include "core/sizes.h"
#include "digits/digit_output.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"
#include "digits/output/stage_steps.h"
#include "digits/text/output_range.h"
#include "functions/newton/progress_step.h"
#include "functions/text/number_descriptions.h"
#include "numbers/residue.h"

namespace kvp {

// Turns the hash of the n fraction digits into that of the whole number by adding the integer word
// times radix^n. For 3.14 in radix 10 with n = 2, scale goes 10, 100, 300, and adding the digits'
// 14 gives 314, all as residues.
void finish_pass(DigitOutputResult& result, const DigitStats& stats, uint64_t integer_word, uint64_t n,
                 BasicDigitReader& reader) {
    // Copied whole first, because the hash alone is then replaced.
    result.stats = stats;
    uint64_t scale = stats.radix;
    hash_pow(scale, n);
    residue_mul(scale, integer_word);
    // Both terms are made canonical before the addition and the sum once more after it, so equal
    // numbers end up with the same stored hash.
    result.stats.hash = residue_canonical(residue_add(residue_canonical(stats.hash), residue_canonical(scale)));
    // Reads digits through the reader again, so the reader must still be usable after the pass has
    // loaded them.
    result.last.set(n, reader);
}

// Hashes the digits computed past the ones output: with dec_digits 1000 and compute_digits 1019,
// the 19 digits from position 1000. The difference is unsigned, so compute_digits must not be
// below dec_digits.
void hash_extra_digits(DigitOutputResult& result, BasicDigitReader& reader, uint64_t dec_digits,
                       uint64_t compute_digits) {
    if (compute_digits != dec_digits)
        result.extra = std::make_unique<HashedDigits>(reader, dec_digits, compute_digits - dec_digits);
}

// Takes over the writer. The file is closed first, since the reader comes from closing it; then
// the writer either moves into the result to wait for verification or publishes at once.
void keep_written_file(DigitOutputResult& result, std::unique_ptr<BasicDigitWriter> file, bool verify,
                       uint8_t radix) {
    result.file_reader = file->close_and_get_basic_reader();
    // Without a reader there is nothing to check the file against, so it is published even when
    // verify is set.
    if (verify && result.file_reader != nullptr) {
        result.unpublished = std::move(file);
    } else {
        file->publish();
        file.reset();
    }
    // Runs on both paths, so with verification pending the hook sees a file that is not yet
    // published.
    if (output_stage_hooks().after_write) output_stage_hooks().after_write(radix);
}

// The decimal name is listed even when no hexadecimal digits are wanted; the hexadecimal one
// follows only for a non-zero count.
std::vector<std::string> digit_file_names(const std::string& name, const std::string& algorithm,
                                          uint64_t hex_digits) {
    std::vector<std::string> names{digit_file_name(name, algorithm, 10)};
    if (hex_digits > 0) names.push_back(digit_file_name(name, algorithm, 16));
    return names;
}

void check_digit_file_names(const std::string& name, const std::string& algorithm, const DigitOutput& output,
                            uint64_t hex_digits) {
    output.check_before_writing(digit_file_names(name, algorithm, hex_digits));
}

namespace {

// Stores the n digit values and keeps a reader over the closed file; the
// file waits for its read-back check when there is one.
void write_file(DigitOutputResult& result, const FloatWriterB& writer, uint8_t radix, const std::string& first_digits,
                const char* digits, uint64_t n, AlignedBufferC rest, Parallelizer& parallelizer) {
    std::unique_ptr<BasicDigitWriter> file =
        open_digit_writer(writer.name, writer.algorithm, writer.output, radix, first_digits, n);
    // No writer means the output kind makes no files; the result then keeps just its statistics,
    // hashes and last digits.
    if (file == nullptr) return;
    file->store_digits(digits, 0, n, aligned_scratch(rest), parallelizer, writer.tasks);
    keep_written_file(result, std::move(file), writer.output_verify, radix);
}

// Refuses a result that cannot be output, showing it.
void check_output_range(const BigFloat<uint64_t>& result) {
    // A zero length means zero whatever the sign field holds; otherwise a non-zero field is
    // positive and a zero field negative.
    const int sign = result.length == 0 ? 0 : (result.sign != 0 ? 1 : -1);
    words_to_dec(sign, result.length + static_cast<uint64_t>(result.exponent), [&] { describe(result); });
}

// The binary result as a hexadecimal source.
FloatReaderB hex_reader(const BigFloat<uint64_t>& result) {
    check_output_range(result);
    return FloatReaderB(result);
}

}  // namespace

// Words are stored lowest first, and word i weighs 2^(64 * (i + exponent)), so the units word is
// at index -exponent. Length 5 with exponent -4 gives words[4]; exponent -5 leaves a pure fraction
// and gives 0, as does a positive exponent, whose units word is not stored.
uint64_t integer_word(const BigFloat<uint64_t>& x) {
    if (x.exponent > 0 || x.exponent + static_cast<int64_t>(x.length) <= 0) return 0;
    return x.words[-x.exponent];
}

std::string digit_file_name(const std::string& name, const std::string& algorithm, uint8_t radix) {
    const char* kind = radix == 10 ? " - Dec - " : radix == 16 ? " - Hex - " : nullptr;
    // Stops any other radix before the null kind could reach the string concatenation.
    if (kind == nullptr) fatal_error("Invalid Base");
    return name + kind + algorithm;
}

std::unique_ptr<BasicDigitWriter> open_digit_writer(const std::string& name, const std::string& algorithm,
                                                    const DigitOutput& output, uint8_t radix,
                                                    const std::string& first_digits, uint64_t digits) {
    return output.make_writer(radix, first_digits, digits, digit_file_name(name, algorithm, radix));
}

void FloatWriterB::convert(ConsoleStatus* sink, const TransformContext& context, EventLog* log,
                           uint64_t* output_words, const BigFloat<uint64_t>& result, AlignedBufferC workspace) const {
    check_output_range(result);
    if (workspace.bytes < conversion_bytes)
        throw_buffer_too_small("FloatWriterB::convert()", workspace.bytes, conversion_bytes);
    const ProgressStep step(log, sink, "Base Converting", "Base Converting:");
    // The converter is handed the end of the output, one past its last word; the L radix words lie
    // below it, from output_words[0] on.
    converter.run(step.node(), context, output_words + L, L, result, workspace);
}

// One pass over the reader both fills the digit buffer and gathers the statistics; the file is
// then written from that buffer, not from the reader.
std::unique_ptr<DigitOutputResult> FloatWriterB::write_dec_digits(EventLog* log, ConsoleStatus* sink,
                                                                  BasicDigitReader& reader, uint64_t integer_word,
                                                                  Parallelizer& parallelizer,
                                                                  AlignedBufferC workspace) const {
    const ProgressStep step(log, sink, "Writing Decimal Digits", "Writing Decimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(10);
    AlignedBufferC rest = workspace;
    // One byte per digit at the front of the workspace, rounded up to 64: 1000 digits take 1024
    // bytes. What remains becomes the file's scratch, so the workspace must cover both.
    char* digits = rest.take_front(round_up_64(dec_digits), "AlignedBufferC::spawn_words()").words<char>();

    const std::string first_digits = reader.get_first_digits();
    DigitStats stats(10);
    // The scratch is empty, so the reader passed in must be able to load without one.
    reader.load_digits(digits, &stats, 0, dec_digits, {}, parallelizer, tasks);
    finish_pass(*result, stats, integer_word, dec_digits, reader);
    hash_extra_digits(*result, reader, dec_digits, compute_digits);

    write_file(*result, *this, 10, first_digits, digits, dec_digits, rest, parallelizer);
    return result;
}

// Gives the same statistics and hashes as the writing pass but needs no workspace, as no digit is
// kept.
std::unique_ptr<DigitOutputResult> FloatWriterB::stat_dec_digits(EventLog* log, ConsoleStatus* sink,
                                                                 BasicDigitReader& reader, uint64_t integer_word,
                                                                 Parallelizer& parallelizer) const {
    const ProgressStep step(log, sink, "Processing Decimal Digits", "Processing Decimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(10);
    DigitStats stats(10);
    reader.load_stats(stats, 0, dec_digits, {}, parallelizer, tasks);
    finish_pass(*result, stats, integer_word, dec_digits, reader);
    hash_extra_digits(*result, reader, dec_digits, compute_digits);
    return result;
}

// Needs no radix conversion: the digits are read straight from the binary words of x, which also
// supply the integer word. No extra digits are hashed here.
std::unique_ptr<DigitOutputResult> FloatWriterB::write_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                                  const BigFloat<uint64_t>& x,
                                                                  Parallelizer& parallelizer,
                                                                  AlignedBufferC workspace) const {
    const ProgressStep step(log, sink, "Writing Hexadecimal Digits", "Writing Hexadecimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(16);
    FloatReaderB reader = hex_reader(x);

    const std::string first_digits = reader.get_first_digits();
    AlignedBufferC rest = workspace;
    char* digits = rest.take_front(round_up_64(hex_digits), "AlignedBufferC::spawn_words()").words<char>();
    DigitStats stats(16);
    reader.load_range(digits, &stats, 0, hex_digits, parallelizer, tasks);
    finish_pass(*result, stats, integer_word(x), hex_digits, reader);

    write_file(*result, *this, 16, first_digits, digits, hex_digits, rest, parallelizer);
    return result;
}

std::unique_ptr<DigitOutputResult> FloatWriterB::stat_hex_digits(EventLog* log, ConsoleStatus* sink,
                                                                 const BigFloat<uint64_t>& x,
                                                                 Parallelizer& parallelizer) const {
    const ProgressStep step(log, sink, "Processing Hexadecimal Digits",
                            "Processing Hexadecimal Digits:");
    auto result = std::make_unique<DigitOutputResult>(16);
    FloatReaderB reader = hex_reader(x);
    DigitStats stats(16);
    // A null destination folds the digits into the statistics without storing them.
    reader.load_range(nullptr, &stats, 0, hex_digits, parallelizer, tasks);
    finish_pass(*result, stats, integer_word(x), hex_digits, reader);
    return result;
}

}  // namespace kvp
