/*
 * Loads a whole digit range into memory, turns the digit values into text in place and keeps the
 * SHA-256 of that text as hexadecimal.
 */
#include "digits/stats/hashed_digits.h"

#include <memory>

#include "core/raise.h"
#include "digits/files/digit_io.h"
#include "digits/text/digit_kernels.h"
#include "platform/aligned_malloc.h"
#include "platform/files/sha.h"
#include "platform/parallel/parallel_framework.h"

namespace kvp {

namespace {

constexpr uint64_t preferred_buffer_bytes = uint64_t(1) << 30;

}  // namespace

HashedDigits::HashedDigits(BasicDigitReader& reader, uint64_t start, uint64_t length)
    : start(start), length(length) {
    // Checked before the allocations and the read, which can be large.
    if (reader.radix != 10 && reader.radix != 16) throw_invalid_parameters("HashedDigits()", "Invalid Radix.");
    std::unique_ptr<char[]> digits(new char[length + 1]);
    const uint64_t buffer_bytes = reader.get_buffer_size(length, preferred_buffer_bytes);
    // A reader that wants no buffer gets a null one of size 0.
    std::unique_ptr<void, AlignedBlockRelease> buffer(buffer_bytes > 0 ? aligned_malloc(buffer_bytes, 4096) : nullptr);
    SequentialParallelizer sequential;
    reader.load_digits(digits.get(), nullptr, start, length, {static_cast<char*>(buffer.get()), buffer_bytes},
                       sequential, 1);
    // The terminator sits in the extra byte; the hash covers length bytes and leaves it out.
    digits[length] = 0;
    if (reader.radix == 10) {
        digits_to_ascii_dec(digits.get(), digits.get(), length);
    } else {
        digits_to_ascii_hex(digits.get(), digits.get(), length);
    }
    Sha256 sha;
    sha.update(digits.get(), length);
    sha.finish();
    digest = digest_to_hex(sha.state);
}

}  // namespace kvp
