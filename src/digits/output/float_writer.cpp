#include <algorithm>
#include <utility>

#include "core/raise.h"
#include "digits/output/float_reader.h"
#include "digits/output/output_stage.h"

namespace kvp {

namespace {

constexpr uint64_t R19 = 10000000000000000000ull;

uint64_t round_up_8(uint64_t words) { return (words + 7) & ~uint64_t(7); }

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
      workspace_bytes(std::max(conversion_bytes, verify_bytes)) {
    if (compute_digits < dec_digits) throw_invalid_parameters("FloatWriterB()", "compute < output");
}

uint64_t FloatWriterB::memory_bytes(uint64_t result_words) const {
    return workspace_bytes + 8 * (round_up_8(result_words) + L8);
}

OutputStageHooks& output_stage_hooks() {
    static OutputStageHooks hooks;
    return hooks;
}

}  // namespace kvp

namespace kvp {

std::unique_ptr<FloatReaderB> write_output_digits(FloatWriterB&, RunContext&, DigitOutputResults&,
                                                  const BigFloat<uint64_t>&, AlignedBufferC) {
    throw_invalid_parameters("write_output_digits()", "Digit output is not available yet.");
}

}  // namespace kvp
