/*
 * Builds and throws the exceptions that checks elsewhere raise with one call, so their wording is
 * kept in one place. A helper that takes a function name hands it on to the exception; the others
 * name no origin. throw_unreachable goes to the assertion report instead.
 */
#include "core/raise.h"

#include "core/assertion.h"
#include "core/exceptions.h"

namespace kvp {

// Both sizes have the same type, so a call that swaps them still compiles and reports them the
// wrong way round.
void throw_buffer_too_small(const char* function, uint64_t buffer_size, uint64_t required_size) {
    throw BufferTooSmallException(function, buffer_size, required_size);
}

void throw_parse_error(uint64_t line_index, std::string message) {
    throw ParseException("Line " + std::to_string(line_index + 1) + ": " + message);
}

void throw_invalid_parameters(const char* function, const char* message) {
    throw InvalidParametersException(function, message);
}

void throw_invalid_parameters(const char* function, std::string message) {
    throw InvalidParametersException(function, std::move(message));
}

// Shared with throw_not_available so the screen text and the exception text stay the same.
std::string not_available_text(std::string_view subject) {
    return std::string(subject) + " is not available yet.";
}

void throw_not_available(const char* function, std::string_view subject) {
    throw NotAvailableException(function, not_available_text(subject));
}

void throw_invalid_command(std::string argument) {
    throw InvalidParametersException("Invalid Command: " + argument);
}

void throw_exponent_overflow(const char* function, int64_t value, int64_t limit) {
    throw ExponentOverflowException(function, value, limit);
}

void throw_limit_exceeded(const char* function, std::string message, uint64_t limit, uint64_t attempted) {
    throw LimitExceededException(function, std::move(message), limit, attempted);
}

void throw_limit_exceeded(uint64_t attempted) { throw LimitExceededException(attempted); }

void throw_unsupported_negative(const char* function) {
    throw UnsupportedNegativeException(function, "A negative value was encountered.");
}

void throw_unsupported_zero(const char* function) {
    throw UnsupportedZeroException(function, "Zero was encountered.");
}

void throw_expected_more_parameters() { throw CommandLine::CommandLineException("Expected more parameters."); }

void throw_mode_change() { throw kvp::ModeChangeException{false}; }

// Declared noreturn, so it relies on assertion_failure never returning.
void throw_unreachable() { assertion_failure("Unreachable code was reached.", "", ""); }

void throw_abort_signal() { throw AbortSignal{}; }

void throw_lengths_mismatch(const char* function) {
    throw LengthMismatchException(function, "Lengths do not match.");
}

}  // namespace kvp
