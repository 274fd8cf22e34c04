// Fatal report of a failed precondition or internal consistency check. Never
// caught: prints the report, waits for ENTER once (as the pause level asks)
// and ends the program with exit code 1.
#pragma once

namespace kvp {

// The first text of every argument check.
inline constexpr const char invalid_function_parameters_text[] = "Invalid Function Parameters:   ";

// Texts are never null; pass "" for nothing.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void assertion_failure(const char* text1, const char* text2,
                                                                     const char* text3);

// The argument check of the library: a length, index, shift or count outside
// what a routine supports.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void invalid_function_parameters();

}  // namespace kvp
