// The "Compilation Options" screen: how this program was built and the
// kernels it carries; also the module lines and the library report that no
// screen shows. Everything shown is fixed when the program is compiled;
// nothing is measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvp {

// The Advanced Options entry: two introductory lines, one pause (which
// returns at once at the end of input or when nobody is at the keyboard),
// then every block.
void show_compilation_options();

// The blocks of the screen, in its order (the "External Library" block
// between the first two is print_library_info).
void print_feature_controls();
void print_dependencies_block();
void print_bbp_extractor_info();
void print_build_summary();
void print_objects_library();
void print_modules_library();
void print_mulb_kernels();
void print_karatsuba_thresholds();

// The label padded to the column, then "<count with separators> <unit>" in
// the colour and a line break. The short form uses column 20.
void print_count_unit_line(size_t column, std::string_view label, uint64_t count, std::string_view unit, char color);
void print_count_unit_line(std::string_view label, uint64_t count, std::string_view unit, char color);

// Module lines no screen calls. The instruction-set level 0..5 as its
// name in its colour at the column; any other level is "Unknown".
void print_isa_level_line(size_t column, std::string_view label, int level);
void print_fft_forward_line();
void print_fft_inverse_line();
void print_raw_conversion_lines();
// Each family: "<name>: <module>", its specialized limit table, a blank line.
void print_ntt32_module_lines();
void print_ntt64_module_lines();
void print_hnt_module_lines();
void print_vst_module_lines();
void print_c17_module_lines();
// The external library block, a rule, the objects and modules libraries.
void print_library_report();

// The build's own description: "GCC" or "Clang", "<major>.<minor>" and the
// compile date as "Mon D YYYY".
std::string compiler_name();
std::string compiler_version();
std::string compile_date();
// The "__DATE__" form "Mmm dd yyyy" (day padded with a blank) with single
// blanks between the parts; any other text is returned as it is.
std::string compact_date(std::string_view date);

}  // namespace kvp
