/*
 * Prints a report of how the program was built, block by block, from constant tables, literals and
 * compiler macros. show_compilation_options fixes the order of the blocks, and
 * print_library_report reuses some of them for a shorter report. Most values are text typed in
 * here, so they have to be edited by hand when the build changes; the compiler, compile date,
 * version, platform and Karatsuba thresholds are taken from macros or shared constants. Blocks set
 * a console colour and then print with the blank colour code, so calls within a block depend on
 * their order.
 */
#include "menus/screens/compilation_options.h"

#include <iterator>
#include <sstream>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "core/version.h"
#include "numbers/mul_cutoffs.h"

namespace kvp {

namespace {

// The flag only selects the word and colour that print_enabled_row shows. The tables are local to
// this source file, so changing a flag alters the report and does not switch a feature on or off.
struct OptionRow {
    const char* label;
    bool enabled;
};

// Refers to a row table without owning it; the tables are namespace-scope constants, so the
// pointer stays valid for the whole run.
struct OptionGroup {
    const char* title;
    const OptionRow* rows;
    size_t count;
};

const OptionRow assertion_rows[] = {
    {"    Array Overrun Detection", true},
    {"    Parameter Assertions", false},
    {"    Result Assertions", true},
    {"    Alignment Assertions", false},
};
const OptionRow developer_rows[] = {
    {"    Developer Toolbox", false},
    {"    Crash Debugging", false},
    {"    Catch Exceptions", true},
    {"    Allocation Heap Failure Dumps", false},
    {"    Swap File Safety Buffer", false},
    {"    Print All The Things!!!", false},
    {"    Show Memory Breakdowns", false},
    {"    Show Disk Usage", false},
    {"    Allow Checkpoint Hashfails", false},
    {"    Swap Mode without Permissions", false},
    {"    Enable SRTv2 Fixup Printing", true},
};
// The rows from "Legacy x86" on are the other build variants of the program.
const OptionRow toggleable_rows[] = {
    {"    HWBOT Data Files", false},
    {"    Integrity Check", true},
    {"    Pi - Reduced Memory Mode", true},
    {"    EulerGamma Parameter Override", true},
    {"    Slave Mode", false},
    {"    Legacy x86", false},
    {"    07-PNR ~ Orvane", false},
    {"    08-NHM ~ Felni", true},
    {"    14-BDW ~ Drovan", true},
    {"    16-KNL", false},
    {"    17-SKX ~ Paskel", true},
    {"    18-CNL ~ Brenwy", true},
    {"    19-ZN2 ~ Tolmir", true},
};

// Takes the array by reference so that N is deduced from it and the count cannot drift from the
// table when rows are added or removed. A plain pointer would not compile here.
template <size_t N>
constexpr OptionGroup option_group(const char* title, const OptionRow (&rows)[N]) {
    return {title, rows, N};
}

// Printed from first to last, so the order here is the order on the screen.
const OptionGroup option_groups[] = {
    option_group("Assertions:", assertion_rows),
    option_group("Developer:", developer_rows),
    option_group("Toggleable Features*:", toggleable_rows),
};

struct KernelRow {
    const char* label;
    const char* value;
};

const KernelRow mulb_rows[] = {
    {"    kvb_MULB_c64i_sqrB", "kvh_MULB_c64i_v0_sqrB_Default_mul64_u0"},
    {"    kvb_MULB_c64i_elmB", "kvh_MULB_c64i_v0_elmB_Default_mul64_u0"},
    {"    kvb_MULB_c64i_mulB", "kvh_MULB_c64i_v0_mulB_Default_mul64_u0"},
    {"    kvb_MULB_c64i_sqr", "kvh_MULB_c64i_v0_sqrK_Default_u0"},
    {"    kvb_MULB_c64i_elm", "kvh_MULB_c64i_v0_elmK_Default_u0"},
    {"    kvb_MULB_c64i_mul", "kvh_MULB_c64i_v0_mulK_Default_u0"},
};

// Leaves the colour at 'T'; print_block_head changes it again before it prints the title.
void print_rule() {
    Console::set_color('T');
    Console::println_color(std::string(64, '='), ' ');
}

// Callers end the title with a line break of their own, which together with the one printed here
// leaves an empty line below the heading. The colour ends at 'w' for the plain lines of the block.
void print_block_head(std::string_view title) {
    print_rule();
    Console::set_color('Y');
    Console::println_color(std::string(title), ' ');
    Console::set_color('w');
}

void print_enabled_row(size_t column, std::string_view label, bool enabled) {
    Console::print_labeled_line(column, label, enabled ? "Enabled" : "Disabled", enabled ? 'G' : 'R');
}

struct ColoredName {
    const char* text;
    char color;
};

// Indexed by the level number, so the position of an entry is its meaning: level 2 is "v2_AVX2".
// Inserting an entry in the middle would rename each level after it.
const ColoredName isa_levels[] = {
    {"v0_Default", 'w'},  {"v1_SSE2", 'B'},      {"v2_AVX2", 'P'},
    {"v3_AVX512-F", 'g'}, {"v3_AVX512-BW", 'r'}, {"v3_AVX512-VBMI", 't'},
};

// One transform family's module and the module of its specialized limit
// table.
struct ModulePair {
    const char* family;
    const char* module;
    // Kept per family because the hybrid NTT entry aligns its limit table at 40 while the others
    // use 32.
    size_t limit_column;
    ColoredName limit;
};

// Each enumerator is an index into module_pairs, so the two lists must be extended and reordered
// together, or a family would print another family's modules.
enum ModulePairIndex : size_t { pair_ntt32, pair_ntt64, pair_hnt, pair_vst, pair_c17 };

// A family with no limit table carries the text "none" in 'R' and not a null pointer, because
// print_module_pair passes the text on without a test.
const ModulePair module_pairs[] = {
    {"NTT32\t", "i32v3: x64 AVX2 ~ Vessal", 32, {"i32v3: x64 AVX2 ~ Vessal (2022-01-23)", 'P'}},
    {"NTT64\t", "i64v2: x64 AVX2 ~ Vessal", 32, {"none", 'R'}},
    {"HNTs (Hybrid NTT)", "w256:  x64 AVX2 ~ Tovu", 40, {"x64 ADX ~ Drovan (2018_01_06)", 'G'}},
    {"VSTv2\t", "f64v2: x64 AVX2 ~ Vessal", 32, {"f64v2: x64 AVX2 ~ Vessal (2022-01-22)", 'P'}},
    {"C17v1\t", "i64v2: x64 AVX2 ~ Tovu", 32, {"i64v2: x64 AVX2 ~ Vessal (2022-01-28)", 'P'}},
};

void print_module_pair(ModulePairIndex index) {
    const ModulePair& pair = module_pairs[index];
    Console::print_label_value_line(pair.family, pair.module, 'P');
    Console::print_labeled_line(pair.limit_column, "    Specialized Limit Table", pair.limit.text, pair.limit.color);
    Console::println();
}

}  // namespace

void print_count_unit_line(size_t column, std::string_view label, uint64_t count, std::string_view unit, char color) {
    // The count is converted to a signed 64-bit number for formatting, so it has to stay within
    // the int64_t range. A count of 128 with the unit "words" becomes "128 words".
    std::string value = to_string_int(static_cast<int64_t>(count), 1);
    value += ' ';
    value += unit;
    Console::print_labeled_line(column, label, value, color);
}

void print_count_unit_line(std::string_view label, uint64_t count, std::string_view unit, char color) {
    print_count_unit_line(Console::label_column, label, count, unit, color);
}

std::string compiler_name() {
#if defined(__clang__)
    return "Clang";
#elif defined(__GNUC__)
    return "GCC";
#else
    return "Unknown";
#endif
}

std::string compiler_version() {
#if defined(__clang__)
    return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#elif defined(__GNUC__)
    return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#else
    return "?";
#endif
}

// Splits the text at blanks and joins the parts again, which removes the padding of a one-digit
// day: "Jan  5 yyyy" becomes "Jan 5 yyyy". The parts are not checked to be a month, a day or a
// year.
std::string compact_date(std::string_view date) {
    std::istringstream in{std::string(date)};
    std::string month, day, year, rest;
    // Exactly three words are required. With two, the read of year fails; with four, the read of
    // rest succeeds; in both cases the text goes back untouched.
    if (!(in >> month >> day >> year) || (in >> rest)) return std::string(date);
    return month + " " + day + " " + year;
}

// __DATE__ is fixed when this source file is compiled, so a build that reuses its object file
// keeps showing the earlier date.
std::string compile_date() { return compact_date(__DATE__); }

void print_isa_level_line(size_t column, std::string_view label, int level) {
    // The upper bound follows the table size, so a level added at its end is accepted without a
    // change here. With the six entries above, 5 gives "v3_AVX512-VBMI" and 6 gives "Unknown" in
    // 'w'.
    const bool known = level >= 0 && static_cast<size_t>(level) < std::size(isa_levels);
    const ColoredName name = known ? isa_levels[level] : ColoredName{"Unknown", 'w'};
    Console::print_labeled_line(column, label, name.text, name.color);
}

void print_fft_forward_line() { Console::print_labeled_line(32, "    kva_FFTv3_irt_forward", "f64v2_FMA3", 'P'); }

void print_fft_inverse_line() { Console::print_labeled_line(32, "    kva_FFTv3_irt_inverse", "f64v2_AVX2", 'P'); }

void print_raw_conversion_lines() {
    Console::print_labeled_line(32, "    Raw Conversion", "h32v2_AVX2", 'P');
    Console::print_labeled_int(32, "    SOA Width", 4, 'G');
}

void print_ntt32_module_lines() { print_module_pair(pair_ntt32); }
void print_ntt64_module_lines() { print_module_pair(pair_ntt64); }
void print_hnt_module_lines() { print_module_pair(pair_hnt); }
void print_vst_module_lines() { print_module_pair(pair_vst); }
void print_c17_module_lines() { print_module_pair(pair_c17); }

void print_library_report() {
    print_library_info();
    print_rule();
    print_objects_library();
    print_modules_library();
}

void print_feature_controls() {
    print_block_head("Global Feature Controls\n");
    for (const OptionGroup& g : option_groups) {
        Console::println_color(g.title, ' ');
        // The longest labels have 33 characters with their indent, which is why the values start
        // at column 40 and not at the 32 used by many other blocks.
        for (size_t i = 0; i < g.count; i++) print_enabled_row(40, g.rows[i].label, g.rows[i].enabled);
        Console::println();
    }
    Console::println_color("*Includes experimental, incomplete, and deprecated features.\n", ' ');
}

void print_bbp_extractor_info() {
    Console::println_color("BBP Digit Extractor:", 'w');
    Console::print_labeled_line(32, "    Primary Algorithm", "f64v2_AVX2", 'P');
    Console::println();
}

void print_dependencies_block() {
    print_block_head("External Dependencies and Bundled Apps\n");
    print_bbp_extractor_info();
}

// Every value in this block is a literal; the word sizes are not worked out from a type.
void print_build_summary() {
    print_block_head("Kalvenor\n");
    Console::print_labeled_line(24, "Compilation Mode", "Single Module", 'G');
    Console::print_labeled_line(24, "Modules Library", "Statically Linked", 'G');
    Console::println();
    Console::print_labeled_line(24, "InvSqrt Purturb", "Enabled", 'G');
    Console::print_labeled_line(24, "Reciprocal Purturb", "Enabled", 'G');
    Console::println();
    Console::println_color("Word Sizes", ' ');
    print_count_unit_line(32, "    cdi Binary Size", 64, "bits", 'G');
    print_count_unit_line(32, "    cdi Decimal Size", 19, "digits", 'G');
    Console::println();
}

void print_objects_library() {
    print_block_head("Objects Library\n");
    Console::print_labeled_line(24, "Verbose Status", "Disabled", 'R');
    Console::println();
    Console::println_color("ExactFloat:", ' ');
    print_count_unit_line(24, "    Basecase clen", 20, "words", 'G');
    Console::println();
    Console::println_color("BigFloat:", ' ');
    print_count_unit_line(24, "    Extra Precision", 2, "words", 'G');
    print_count_unit_line(24, "    Addition Buffer", 128, "words", 'G');
    Console::println();
    Console::println_color("SwapFloat:", ' ');
    print_count_unit_line(24, "    Malloc Extra", 4, "words", 'G');
    Console::println();
}

// Also called as part of print_modules_library, so the kernel rows need no call of their own in
// show_compilation_options.
void print_mulb_kernels() {
    Console::print_labeled_line("MULB_ci", "x64 Native", 'G');
    for (const KernelRow& row : mulb_rows) Console::print_labeled_line(28, row.label, row.value, 'G');
    Console::println();
}

// The thresholds come from the constants for each word type and not from typed numbers, so the
// report follows when a cutoff is changed. The 32-bit and 64-bit word types have separate values,
// as do squaring and general multiplication.
void print_karatsuba_thresholds() {
    Console::println_color("MULv3:", ' ');
    print_count_unit_line(40, "    c32i_sqr: Basecase - Karatsuba", karatsuba_sqr_threshold<uint32_t>, "iwords", 'G');
    print_count_unit_line(40, "    c32i_mul: Basecase - Karatsuba", karatsuba_mul_threshold<uint32_t>, "iwords", 'G');
    Console::println();
    print_count_unit_line(40, "    c64i_sqr: Basecase - Karatsuba", karatsuba_sqr_threshold<uint64_t>, "iwords", 'G');
    print_count_unit_line(40, "    c64i_mul: Basecase - Karatsuba", karatsuba_mul_threshold<uint64_t>, "iwords", 'G');
    Console::println_color("\n", ' ');
}

// The longest block: build identity first, then data sizes, then the routine chosen for each
// arithmetic operation, and last the kernels and Karatsuba cutoffs through their own functions.
void print_modules_library() {
    print_block_head("Modules Library\n");
    Console::print_labeled_line("Build Version", version_dotted, 'G');
    Console::print_labeled_line("Target Machine", platform_module, 'P');
    Console::print_labeled_line("Compiler", compiler_name(), 'T');
    Console::print_labeled_line("Version", compiler_version(), 'T');
    Console::print_labeled_line("Compile Date", compile_date(), 'Y');
    Console::println();

    // These three sizes are typed in and not taken from sizeof or alignof, so a change of data
    // layout has to be repeated here.
    print_count_unit_line("Pointer Size:", 64, "bits", 'G');
    print_count_unit_line("Index Size:    \t", 64, "bits", 'G');
    print_count_unit_line("Data Alignment:\t", 64, "bytes", 'G');
    Console::println();

    Console::print_labeled_line(24, "Uber-Tier Algorithms:", "Enabled", 'G');
    Console::println();

    Console::print_labeled_line("Mul32", "Default", 'w');
    // Built from the detected compiler, so a GCC build shows "GCC __int128".
    Console::print_labeled_line("Mul64", compiler_name() + " __int128", 'w');
    Console::print_labeled_line("Bit-Reverse", "x64 64-bit Byte Swap", 'G');
    Console::println();

    // The word additions are written with the processor's add-with-carry
    // intrinsics; the single-word products with inline assembly.
    Console::print_labeled_line("ADDv2_c32i", "C++ 64-bit Integer", 'w');
    Console::print_labeled_line("ADDv2_c64i", "x64 ADC Intrinsics", 'G');
    Console::println();

    print_wordmultiply_c32i_info();
    print_wordmultiply_c64i_info();
    Console::println();
    print_mul1_info();

    print_mulb_kernels();
    print_karatsuba_thresholds();
}

void show_compilation_options() {
    // Set first because both introductory lines use the blank colour code; 'w' is set again before
    // the pause.
    Console::set_color('G');
    Console::println_color("Like any other program, Kalvenor is highly configurable at compile-time.", ' ');
    Console::println_color("Below is a partial list of compilation options used for this binary.\n", ' ');
    Console::set_color('w');
    // Holds the introduction on the screen before the long run of blocks, which is then printed
    // without another pause in this function.
    Console::pause(' ');
    Console::println();

    print_feature_controls();
    print_library_info();
    print_dependencies_block();
    print_build_summary();
    print_objects_library();
    print_modules_library();
}

}  // namespace kvp
