#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <mpfr.h>

#include "config/object.h"
#include "session/computation_records.h"
#include "farmemory/far_memory_records.h"
#include "platform/parallel/parallelism.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/options.h"
#include "digits/digit_output.h"
#include "platform/files/file_test_util.h"
#include "platform/memory/memory_allocator.h"
#include "session/normal_float_session.h"
#include "core/command_line.h"
#include "shell/compute_session_holder.h"
#include "shell/entry.h"
#include "shell/formula_runs.h"
#include "shell/program_output.h"
#include "support/child_process.h"
#include "support/digit_oracle.h"
#include "support/lemniscate_oracle.h"

namespace {

using kvp::test::ChildResult;
using kvp::test::run_in_child;

using kvp::test::contains;
using kvp::test::decimal_digit_file;
using kvp::test::remove_digit_files;

ChildResult run_program_in_child(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kalvenor");
    return run_in_child([&] {
        kvp::Console::color_enabled = false;
        kvp::pause_level = 0;
        kvp::pause_on_exit = true;
        kvp::skip_warnings = true;
        kvp::end_program(kvp::run_program(static_cast<int>(argv.size()), argv.data()));
    });
}

// "3." and `digits` fraction digits of Pi in the radix, truncated.
std::string pi_digits(int radix, uint64_t digits) {
    return kvp::test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, radix, digits);
}

// A "CustomCompute" file of an in-memory Pi computation.
void write_config(const std::string& path, uint64_t digits, kvp::ConstantId constant = kvp::constant_pi,
                  const char* parameter = nullptr) {
    kvp::NormalFloatSessionB session(1, {}, {});
    session.settings().constant_id = constant;
    session.settings().constant = kvp::make_default_constant(constant);
    if (parameter != nullptr) session.settings().constant->parse_parameter(parameter);
    session.refresh();
    session.settings().output = std::make_unique<kvp::TextDigitOutput>(std::string(), false);
    session.settings().size = kvp::ComputeSize::from_decimal(digits, true);
    auto root = kvp::Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", session.to_config());
    std::ofstream(path) << root->to_text(0);
}

std::vector<const char*> with_program(std::vector<const char*> argv) {
    argv.insert(argv.begin(), "kalvenor");
    return argv;
}

TEST(CustomMode, OptionsAreReadBeforeTheComputationWouldRun) {
    struct Case {
        std::vector<const char*> argv;
        const char* message;
    };
    const Case cases[] = {
        {{"pause:-2", "custom", "pi", "-M:8G"}, "Option -M is not supported for this mode."},
        {{"pause:-2", "custom", "pi", "-minIO:8192"}, "Option -minIO is not supported for this mode."},
        {{"pause:-2", "custom", "pi", "-mode:disk"}, "Invalid Command: -mode:disk"},
        {{"pause:-2", "custom", "pi", "-unknown:1"}, "Invalid Parameter: -unknown"},
        {{"pause:-2", "custom", "Pi"}, "Invalid Constant: Pi"},
        {{"pause:-2", "custom", "pi", "-foo"}, "Invalid Parameter: -foo"},
        {{"pause:-2", "custom", "sqrt:4"}, "4 is a perfect square."},
        {{"pause:-2", "custom", "sqrt"}, "Argument missing."},
        {{"pause:-2", "custom", "sqrt:99999999999999999999999"}, "99999999999999999999999 is out of range."},
        {{"pause:-2", "custom", "brent:64"}, "64 is out of range."},
        {{"pause:-2", "custom", "pi", "-TD:0"}, "Task decomposition must be between 1 and 65,536."},
        {{"pause:-2", "custom", "pi", "-mode:foo"}, "Invalid Command: -mode:foo"},
        {{"pause:-2", "custom", "pi", "-swap:raid0", "a/"}, "Option -swap is not supported for this mode."},
        {{"pause:-2", "custom", "pi", "-mode:swap", "-swap:raid5", "p"}, "Unrecognized mode: raid5"},
        {{"pause:-2", "custom", "pi", "-mode:swap", "-swap:raid0"}, "Expected more parameters."},
        // An option right after it: the refusal names what goes there.
        {{"pause:-2", "custom", "pi", "-mode:swap", "-swap:raid0", "-o", "."},
         "Expected more parameters.\n-swap:raid0 takes its swap folders right after it, before the next option: "
         "-swap:raid0 <folder> [<folder> ...]"},
        // Swap mode takes its options; the size is still refused before a run.
        {{"pause:-2", "custom", "pi", "-mode:swap", "-M:8G", "-dec:50"},
         "Computation size must be at least 100 decimal digits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        auto result = run_program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
    }
}

// A constant's numeric argument that is refused says why and what is valid,
// whether it is no number, missing, too small or too large.
TEST(CustomMode, ARefusedArgumentNamesTheValidRange) {
    const std::string brent =
        "\nValid arguments: 1 to 63; each size and algorithm takes a narrower range, which a refused run names\n";
    const std::string sqrt = "\nValid arguments: 2 to 9,223,372,036,854,775,807\n";
    const std::string log = "\nValid arguments: 2 to 2,147,483,647\n";
    struct Case {
        const char* constant;
        std::string message;
    };
    const Case cases[] = {
        {"brent:abc", "Invalid Parameter: abc\nIt is not a whole number." + brent},
        {"brent:0", "Argument must be greater than 0." + brent},
        {"brent:", "Argument missing." + brent},
        {"brent", "Argument missing." + brent},
        {"brent:-3", "Argument must be greater than 0." + brent},
        {"brent:64", "64 is out of range." + brent},
        {"brent:2.5", "Invalid Parameter: 2.5\nIt is not a whole number." + brent},
        {"sqrt:abc", "Invalid Parameter: abc\nIt is not a whole number." + sqrt},
        {"sqrt:1", "Argument must be greater than 1." + sqrt},
        {"log:x2", "Invalid Parameter: x2\nIt is not a whole number." + log},
        {"log:2147483648", "2147483648 is out of range." + log},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant);
        const ChildResult result = run_program_in_child({"pause:-2", "custom", c.constant, "-dec:1000"});
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, "InvalidParametersException\n\n" + c.message)) << result.output;
        EXPECT_FALSE(contains(result.output, "Begin Computation")) << result.output;
    }
}

// The refusal names the folder, as the user typed it.
TEST(CustomMode, AnOutputFolderThatCannotBeWrittenIsNamed) {
    const ChildResult result = run_program_in_child({"custom", "pi", "-dec:1000", "-o", "no/such/folder"});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "The output folder \"no/such/folder/\" cannot be used: it does not exist.\n"))
        << result.output;
    EXPECT_FALSE(contains(result.output, "Begin Computation:")) << result.output;
}

TEST(CustomMode, SwapPathsOfTheCommandLineHoldTheRun) {
    std::filesystem::create_directory("lane0");
    std::filesystem::create_directory("lane1");
    auto result = run_program_in_child({"pause:-2", "custom", "e", "-dec:1000", "-od:0", "-mode:swap", "-M:1G",
                                        "-minIO:100", "-swap:raid0", "lane0/", "lane1/"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Swap Mode\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Far Memory Config:    LegacyR03:  RAID 0 with 2 paths\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Far Memory Tuning:    4.00 KiB\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "0115747704 1718986106 8739696552 1267154688 9570350354  :  1,000\n"))
        << result.output;
}

// The swap folders end at the next option: "-o" after them is the output
// folder, not a third swap folder.
TEST(CustomMode, SwapPathsEndAtTheNextOption) {
    std::filesystem::create_directory("lane0");
    std::filesystem::create_directory("out");
    auto result = run_program_in_child({"pause:-2", "custom", "e", "-dec:1000", "-mode:swap", "-M:1G", "-minIO:100",
                                        "-swap:raid0", "lane0/", "-o", "out", "-od:0"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Far Memory Config:    LegacyR03: lane0/\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "0115747704 1718986106 8739696552 1267154688 9570350354  :  1,000\n"))
        << result.output;
    EXPECT_FALSE(std::filesystem::exists("-o")) << result.output;
    bool validation_in_out = false;
    for (const auto& entry : std::filesystem::directory_iterator("out")) {
        validation_in_out = validation_in_out || entry.path().filename().string().rfind("e - ", 0) == 0;
    }
    EXPECT_TRUE(validation_in_out) << result.output;
}

// A swap folder that is not there is refused by its path before anything is
// planned or made, in the custom computation and in the I/O analysis alike.
TEST(CustomMode, AMissingSwapFolderIsRefusedBeforeAnythingRuns) {
    std::filesystem::create_directory("lane0");
    const struct {
        std::vector<const char*> argv;
        const char* message;
    } cases[] = {
        {{"pause:-2", "custom", "pi", "-dec:1000", "-mode:swap", "-swap:raid0", "missing/s", "-o", "out"},
         "The swap folder \"missing/s\" cannot be used: it does not exist.\n"},
        {{"pause:-2", "custom", "pi", "-dec:1000", "-mode:swap", "-swap:raid0", "lane0/", "missing"},
         "The swap folder \"missing\" cannot be used: it does not exist.\n"},
        {{"pause:-2", "benchio", "-swap:raid0", "missing"},
         "The swap folder \"missing\" cannot be used: it does not exist.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto result = run_program_in_child(c.argv);
        EXPECT_EQ(result.exit_code, 1) << result.output;
        EXPECT_TRUE(contains(result.output, c.message)) << result.output;
        EXPECT_FALSE(contains(result.output, "Memory Requirements")) << result.output;
        EXPECT_FALSE(contains(result.output, "SwapFolderLock")) << result.output;
        EXPECT_FALSE(std::filesystem::exists("missing")) << result.output;
    }
}

// Past the FFT's range the products run on the Vector Transform.
TEST(CustomMode, AMillionDigitsRunPastTheFft) {
    auto result = run_program_in_child({"pause:-2", "custom", "zeta(3)", "-dec:1M", "-od:0", "-TD:8"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Decimal Digits:       1,000,000\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Total Computation Time:")) << result.output;
}

TEST(CustomMode, AcceptedOptionsRunTheComputation) {
    auto result = run_program_in_child({"pause:-2", "custom", "e", "-dec:1000", "-od:0"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Constant:   e\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Decimal Digits:       1,000\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Ram Only\n")) << result.output;
    // The last full line of e's first thousand digits.
    EXPECT_TRUE(contains(result.output, "0115747704 1718986106 8739696552 1267154688 9570350354  :  1,000\n"))
        << result.output;
}

TEST(CustomMode, OptionsReachTheHolderAndItsCurrentSession) {
    std::vector<const char*> argv =
        with_program({"custom", "e", "-dec:1000", "-verify:0", "-mode:swap", "-M:8G", "-minIO:8192", "-TD:8"});
    kvp::ComputeSessionHolder holder;
    // Any allocator other than the default one shows that "-MA" took effect.
    std::string allocator;
    for (const std::string& name : kvp::allocator_names()) {
        if (name != holder.in_memory()->allocator().name()) allocator = name;
    }
    ASSERT_FALSE(allocator.empty());
    const std::string allocator_option = "-MA:" + allocator;
    argv.push_back(allocator_option.c_str());
    kvp::CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
    args.set_current_index(2);

    kvp::parse_constant_options(holder, args);

    ASSERT_NE(holder.swap(), nullptr);
    ASSERT_EQ(holder.current(), holder.swap());
    const kvp::ComputationSettings& settings = holder.current()->settings();
    EXPECT_EQ(settings.constant_id, kvp::constant_e);
    EXPECT_EQ(settings.constant->key(), "e");
    EXPECT_EQ(settings.size.decimal_digits, 1000u);
    EXPECT_FALSE(settings.verify_output);
    // Settings given before "-mode" were carried over to the swap session.
    EXPECT_EQ(holder.in_memory()->settings().size.decimal_digits, 1000u);
    EXPECT_EQ(holder.swap()->requested_memory, uint64_t{8} << 30);
    EXPECT_EQ(holder.swap()->tuning().bytes_per_seek, 8192u);
    EXPECT_TRUE(holder.swap()->tuning().user_set);
    EXPECT_EQ(holder.swap()->parallelism().tasks, 8u);
    EXPECT_EQ(std::string(holder.swap()->allocator().name()), allocator);
    EXPECT_EQ(args.current_index(), args.size());
}

TEST(CustomMode, TheConstantArgumentCarriesItsParameterAndOptionsFollowIt) {
    struct Case {
        std::vector<const char*> argv;
        kvp::ConstantId id;
        const char* name;
        const char* algorithm;
    };
    const Case cases[] = {
        {{"custom", "sqrt:10"}, kvp::constant_sqrt, "Sqrt(10)", "Newton's Method"},
        {{"custom", "apery", "-algorithm:az"}, kvp::constant_zeta3, "Zeta(3)", "Amdeberhan-Zeilberger (1997)"},
        {{"custom", "pi", "-algorithm:2"}, kvp::constant_pi, "Pi", "Chudnovsky (1988) (reduced memory)"},
        {{"custom", "log:10"}, kvp::constant_log, "Log(10)", "Primary Machin-like Formula (4 terms)"},
        {{"custom", "brent:20", "-algorithm:brent-original"}, kvp::constant_brent, "Euler's Constant",
         "Brent-McMillan ( n = 2^20 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        std::vector<const char*> argv = with_program(c.argv);
        kvp::ComputeSessionHolder holder;
        kvp::CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
        args.set_current_index(2);
        kvp::parse_constant_options(holder, args);
        const kvp::ComputationSettings& settings = holder.current()->settings();
        EXPECT_EQ(settings.constant_id, c.id);
        EXPECT_EQ(settings.constant->name_short(), c.name);
        EXPECT_EQ(settings.constant->algorithm_name(), c.algorithm);
    }
}

TEST(ComputeRunProgram, PiFromAConfigFileInMemory) {
    write_config("pi.cfg", 100000);
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "pi"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Ram Only\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Decimal Digits:       100,000\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "Hexadecimal Digits:   83,049\n")) << result.output;

    const std::string dec = pi_digits(10, 100000);
    EXPECT_EQ(kvp::test::read_whole_file("Pi - Dec - Chudnovsky.txt"), dec);
    EXPECT_EQ(kvp::test::read_whole_file("Pi - Hex - Chudnovsky.txt"), pi_digits(16, 83049));
    // The summary ends with the last full line of digits and its position.
    std::string last;
    for (size_t i = 0; i < 50; i++) {
        last += dec[dec.size() - 50 + i];
        if (i % 10 == 9) last += ' ';
    }
    EXPECT_TRUE(contains(result.output, last + " :  100,000\n")) << result.output;
}

// log(10), the lemniscate constant and the Euler-Mascheroni constant, each
// by its default algorithm, from configuration files.
TEST(ComputeRunProgram, TheLaterConstantsFromConfigFilesMatchMpfr) {
    struct Case {
        kvp::ConstantId constant;
        const char* parameter;
        void (*set)(mpfr_ptr);
    };
    const Case cases[] = {
        {kvp::constant_log, "10", [](mpfr_ptr x) { mpfr_log_ui(x, 10, MPFR_RNDN); }},
        {kvp::constant_lemniscate, nullptr, kvp::test::set_lemniscate},
        {kvp::constant_gamma, nullptr, [](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }},
    };
    constexpr uint64_t digits = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constant);
        remove_digit_files();
        write_config("constant.cfg", digits, c.constant, c.parameter);
        const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "constant"});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const std::string file = decimal_digit_file();
        ASSERT_FALSE(file.empty()) << result.output;
        EXPECT_EQ(kvp::test::read_whole_file(file), kvp::test::oracle_text(c.set, 10, digits)) << file;
    }
}

// Every path under the working folder, files and folders.
std::vector<std::string> folder_contents() {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string too_large_lines(uint32_t largest) {
    return "The current parameter is too large for the target precision.\n"
           "Its series plan would need more than 10,000 blocks.\n"
           "The largest parameter that meets the target is " +
           std::to_string(largest) + ".\n";
}

// A run of `argv` refused with `message` before anything of it was printed
// (its header, "Begin Computation:") or written (digits, validation file,
// checkpoint, swap files).
void expect_refused_before_the_run(std::vector<const char*> argv, const std::string& message) {
    const std::vector<std::string> before = folder_contents();
    const ChildResult result = run_program_in_child(std::move(argv));
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, message)) << result.output;
    EXPECT_FALSE(contains(result.output, "Begin Computation:")) << result.output;
    EXPECT_FALSE(contains(result.output, "Start Time:")) << result.output;
    EXPECT_FALSE(contains(result.output, "Computation Mode:")) << result.output;
    EXPECT_EQ(folder_contents(), before) << result.output;
}

// A k too small for the digits would write wrong ones past its limit under
// the name a right run uses: it is refused before anything is computed or
// written, naming the smallest k that meets the target, and that k runs and
// gives the right digits in both forms.
TEST(CustomMode, BrentParameterTooSmallIsRefusedAndTheOneItNamesIsRight) {
    for (const char* algorithm : {"-algorithm:brent-refined", "-algorithm:brent-original"}) {
        SCOPED_TRACE(algorithm);
        remove_digit_files();
        expect_refused_before_the_run({"pause:-2", "custom", "brent:9", "-dec:1000", algorithm},
                                      "The current parameter is too small to meet the target precision.\n"
                                      "Target: 1,155\nLimit:  889\n"
                                      "The smallest parameter that meets the target is 10.\n");

        const ChildResult result = run_program_in_child({"pause:-2", "custom", "brent:10", "-dec:1000", algorithm});
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const std::string file = decimal_digit_file();
        ASSERT_FALSE(file.empty()) << result.output;
        EXPECT_EQ(kvp::test::read_whole_file(file),
                  kvp::test::oracle_text([](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }, 10, 1000));
    }
}

// A k far too large for the digits, whose plan would pass its block count,
// is refused when the run starts, before its header, naming the largest k
// whose plan stays within the count (the refined form plans with one less);
// nothing is computed or written.
TEST(CustomMode, BrentParameterWhosePlanPassesItsBlockCountIsRefusedAtOnce) {
    expect_refused_before_the_run({"pause:-2", "priority:0", "custom", "brent:30", "-dec:1000"}, too_large_lines(20));
    for (const auto& [algorithm, largest] : {std::pair{"-algorithm:brent-refined", 23u},
                                             std::pair{"-algorithm:brent-original", 22u}}) {
        SCOPED_TRACE(algorithm);
        expect_refused_before_the_run({"pause:-2", "priority:0", "custom", "brent:40", "-dec:10000", algorithm},
                                      too_large_lines(largest));
    }
}

// The top sizes of a parameter's range sum series C to nearly 2n terms, where
// a short range's right share outweighs its left: the default refined form
// at 2^15 (113,665 to 113,683 digits), brent:16 refined up to its last
// accepted size, the original form and swap mode, each to MPFR's last digit.
TEST(CustomMode, EulerGammaAtTheTopOfAParametersRangeMatchesMpfr) {
    constexpr uint64_t kLargest = 113702;
    const std::string euler =
        kvp::test::oracle_text([](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }, 10, kLargest);
    std::filesystem::create_directories("lane0");
    std::filesystem::create_directories("lane1");
    struct Case {
        std::vector<const char*> argv;
        uint64_t digits;
    };
    const Case cases[] = {
        {{"gamma", "-dec:113665"}, 113665},
        {{"gamma", "-dec:113683"}, 113683},
        {{"brent:16", "-algorithm:brent-refined", "-dec:113665"}, 113665},
        {{"brent:16", "-algorithm:brent-refined", "-dec:113683"}, 113683},
        {{"brent:16", "-algorithm:brent-refined", "-dec:113702"}, 113702},
        {{"brent:17", "-algorithm:brent-original", "-dec:113702"}, 113702},
        {{"gamma", "-dec:113683", "-mode:swap", "-M:1G", "-minIO:100", "-swap:raid0", "lane0/", "lane1/"}, 113683},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.back());
        remove_digit_files();
        // Before the swap paths, which take every argument after them.
        std::vector<const char*> argv = {"pause:-2", "priority:0", "custom", c.argv[0], "-hex:0"};
        argv.insert(argv.end(), c.argv.begin() + 1, c.argv.end());
        const ChildResult result = run_program_in_child(argv);
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const std::string file = decimal_digit_file();
        ASSERT_FALSE(file.empty()) << result.output;
        EXPECT_TRUE(kvp::test::read_whole_file(file) == euler.substr(0, 2 + c.digits));
    }
}

// 84 hexadecimal digits carry 101 decimal ones, more than the least size.
TEST(CustomMode, TheLeastHexadecimalSizeIsTheOneThatCarriesAHundredDecimalDigits) {
    ChildResult result = run_program_in_child({"pause:-2", "priority:0", "custom", "pi", "-hex:83"});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation size must be at least 100 decimal digits.")) << result.output;
    result = run_program_in_child({"pause:-2", "priority:0", "custom", "pi", "-hex:84"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (name.find(" - Hex - ") != std::string::npos) {
            EXPECT_EQ(kvp::test::read_whole_file(name), pi_digits(16, 84));
        }
        if (name.find(" - Dec - ") != std::string::npos) {
            EXPECT_EQ(kvp::test::read_whole_file(name), pi_digits(10, 101));
        }
    }
    EXPECT_FALSE(decimal_digit_file().empty()) << result.output;
}

// The same refusal in swap mode: its swap folders stay empty and no
// checkpoint is made.
TEST(CustomMode, BrentParameterWhosePlanPassesItsBlockCountIsRefusedInSwapMode) {
    std::filesystem::create_directories("lane0");
    std::filesystem::create_directories("lane1");
    for (const auto& [algorithm, largest] : {std::pair{"-algorithm:brent-refined", 23u},
                                             std::pair{"-algorithm:brent-original", 22u}}) {
        SCOPED_TRACE(algorithm);
        expect_refused_before_the_run({"pause:-2", "priority:0", "custom", "brent:40", "-dec:10000", algorithm,
                                       "-mode:swap", "-swap:raid0", "lane0/", "lane1/"},
                                      too_large_lines(largest));
    }
}

// At 250 digits the largest k the plan of the default form accepts runs to
// MPFR's digits and the next one is refused naming it.
TEST(CustomMode, TheLargestBrentParameterRunsAndTheNextIsRefused) {
    expect_refused_before_the_run({"pause:-2", "priority:0", "custom", "brent:19", "-dec:250"}, too_large_lines(18));
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "custom", "brent:18", "-dec:250"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    const std::string file = decimal_digit_file();
    ASSERT_FALSE(file.empty()) << result.output;
    EXPECT_EQ(kvp::test::read_whole_file(file),
              kvp::test::oracle_text([](mpfr_ptr x) { mpfr_const_euler(x, MPFR_RNDN); }, 10, 250));
}

TEST(ComputeRunProgram, ASwapSessionRunsInSwapMode) {
    kvp::NormalFloatSessionS session(1, kvp::SessionSlots::create());
    session.settings().output = std::make_unique<kvp::NoDigitOutput>();
    session.settings().size = kvp::ComputeSize::from_decimal(1000, true);
    auto root = kvp::Object::create();
    root->add_string("Action", "CustomCompute");
    root->add_node("CustomCompute", session.to_config());
    std::ofstream("swap.cfg") << root->to_text(0);
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "swap"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "Computation Mode:     Swap Mode\n")) << result.output;
    const std::string digits = pi_digits(10, 1000);
    EXPECT_TRUE(contains(result.output, digits.substr(digits.size() - 10) + "  :  1,000\n")) << result.output;
}

TEST(ComputeRunProgram, FailuresOfTheRunEndThroughTheExceptionReport) {
    // A formula that loads but cannot be evaluated: its denominator is zero.
    std::ofstream("zero.cfg") << "{ NameShort : \"z\" NameLong : \"z\" AlgorithmShort : \"z\" AlgorithmLong : \"z\" "
                                 "Formula : { Divide : [1 {Integer : 0}] } }";
    write_config("large.cfg", 1000000, kvp::constant_custom, "zero.cfg");
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "large"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Exception Encountered: ArithmeticException")) << result.output;
    EXPECT_TRUE(contains(result.output, "Divide by zero.")) << result.output;
    EXPECT_FALSE(std::filesystem::exists("z - Dec - z.txt"));
}

// A negative count is refused before anything is planned, not clipped to
// the largest count and then allocated.
TEST(ComputeRunProgram, ANegativeDigitCountInAConfigFileIsRefused) {
    write_config("negative.cfg", 100000);
    std::string text = kvp::test::read_whole_file("negative.cfg");
    const std::string count = "DecimalDigits : 100000";
    ASSERT_NE(text.find(count), std::string::npos) << text;
    text.replace(text.find(count), count.size(), "DecimalDigits : -1");
    kvp::test::write_whole_file("negative.cfg", text);
    const ChildResult result = run_program_in_child({"pause:-2", "priority:0", "config", "negative"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, "Exception Encountered: InvalidParametersException")) << result.output;
    EXPECT_TRUE(contains(result.output, "DecimalDigits must be between 0 and 1,000,000,000,000,050.")) << result.output;
    EXPECT_FALSE(contains(result.output, "Clipping")) << result.output;
    EXPECT_FALSE(contains(result.output, "Computation Mode:")) << result.output;
}

}  // namespace
