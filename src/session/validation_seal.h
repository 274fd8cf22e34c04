// The two integrity values that close a benchmark validation file. Both are
// keyed digests of the text alone, under keys built into the program, so a
// checker that sees nothing but the file can tell an untouched body from an
// edited one, and nobody without the keys can make a matching value.
#pragma once

#include <string>
#include <string_view>

namespace kvp {

// HMAC over SHA-512 as 128 lower-case hexadecimal digits.
std::string hmac_sha512_hex(std::string_view key, std::string_view message);

// Value 0: the body, from the byte-order mark to the final "----".
std::string validation_value0(std::string_view body);
// "Checksum0: " + value 0 + CR LF, as the trailer carries it.
std::string checksum0_line(std::string_view value0);
// Value 1: the body followed by its "Checksum0: " line (with its CR LF),
// under the second key.
std::string validation_value1(std::string_view body, std::string_view checksum0_line);

// CR LF CR LF, the "Checksum0: " line, then "Checksum1: " + value 1 + CR LF.
std::string validation_trailer(std::string_view body);
// The body followed by its trailer.
std::string seal_validation_body(std::string_view body);

}  // namespace kvp
