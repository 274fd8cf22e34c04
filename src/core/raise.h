// Raising helpers. Checks on hot paths call these instead of building the
// exception in place, so the throwing code stays out of line and cold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#define KVP_RAISE [[noreturn]] [[gnu::cold]] [[gnu::noinline]]

namespace kvp {

// Capacity first, need second.
KVP_RAISE void throw_buffer_too_small(const char* function, uint64_t buffer_size, uint64_t required_size);
// ParseException "Line <line_index + 1>: <message>" with no function name.
KVP_RAISE void throw_parse_error(uint64_t line_index, std::string message);
KVP_RAISE void throw_invalid_parameters(const char* function, const char* message);
KVP_RAISE void throw_invalid_parameters(const char* function, std::string message);
// NotAvailableException "<subject> is not available yet.".
KVP_RAISE void throw_not_available(const char* function, std::string_view subject);
// The same sentence, for screens that say it instead of raising it.
std::string not_available_text(std::string_view subject);
// InvalidParametersException "Invalid Command: <argument>".
KVP_RAISE void throw_invalid_command(std::string argument);
KVP_RAISE void throw_exponent_overflow(const char* function, int64_t value, int64_t limit);
KVP_RAISE void throw_limit_exceeded(const char* function, std::string message, uint64_t limit, uint64_t attempted);
// Both texts empty and the bound unknown (0).
KVP_RAISE void throw_limit_exceeded(uint64_t attempted);
KVP_RAISE void throw_unsupported_negative(const char* function);
// UnsupportedZeroException "Zero was encountered.".
KVP_RAISE void throw_unsupported_zero(const char* function);
// CommandLine::CommandLineException "Expected more parameters.".
KVP_RAISE void throw_expected_more_parameters();
// kvp::ModeChangeException with `unsupported` false.
KVP_RAISE void throw_mode_change();
// A branch that valid arguments never reach: the assertion failure report
// (assertion.h), then the program ends with exit code 1. Nothing is thrown.
KVP_RAISE void throw_unreachable();
// AbortSignal (exceptions.h).
KVP_RAISE void throw_abort_signal();
// LengthMismatchException "Lengths do not match.".
KVP_RAISE void throw_lengths_mismatch(const char* function);

}  // namespace kvp

#undef KVP_RAISE
