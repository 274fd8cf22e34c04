/*
 * Reads the tail of a number's digits through a reader, turns the digit values into characters in
 * place and keeps them with their offset and radix for the report.
 */
#include <memory>
#include <string>

#include "core/raise.h"
#include "digits/output/output_stage.h"
#include "digits/text/digit_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

struct AlignedFree {
    void operator()(void* p) const { aligned_free(p); }
};

}  // namespace

void LastDigits::set(uint64_t n, BasicDigitReader& reader) {
    // From a multiple of 50, so that 51 to 100 digits are kept.
    const uint64_t offset = n <= 100 ? 0 : (n - 51) / 50 * 50;
    // n = 101 gives offset 50 and 51 digits; n = 150 still gives offset 50 and 100 digits; n = 151
    // moves on to offset 100.
    const uint64_t count = n - offset;

    const uint64_t bytes = reader.get_buffer_size(count, uint64_t(1) << 30);
    std::unique_ptr<void, AlignedFree> scratch(bytes != 0 ? aligned_malloc(bytes, 4096) : nullptr);
    std::string values(count, '\0');
    if (count != 0) {
        SequentialParallelizer sequential;
        reader.load_digits(values.data(), nullptr, offset, count, {static_cast<char*>(scratch.get()), bytes},
                           sequential, 1);
    }

    if (reader.radix == 10)
        digits_to_ascii_dec(values.data(), values.data(), count);
    else if (reader.radix == 16)
        digits_to_ascii_hex(values.data(), values.data(), count);
    else
        throw_invalid_parameters("LastDigits::set()", "Invalid Radix.");
    // The fields change only after the radix was accepted, so a throw leaves the former record
    // whole.
    first = offset;
    radix = reader.radix;
    digits = std::move(values);
}

}  // namespace kvp
