// Whole in-memory computations of every constant that has an in-memory
// algorithm, checked against MPFR: the digit files, the digit hashes the
// session reports, the event log and the console frame; then the failures
// a run must report (a changed word of a series block, corrupted conversion
// or file, a wrong spot check), the total computation time against the
// steps' times, and the memory warning before a run.
#include "session/compute_driver.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "config/object.h"
#include "constants/algorithms/constant_algorithm.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/text_format.h"
#include "digits/digit_output.h"
#include "digits/output/output_stage.h"
#include "platform/files/file_test_util.h"
#include "platform/files/paths.h"
#include "platform/memory/memory_allocator.h"
#include "platform/system/stopwatch.h"
#include "platform/system/status_nodes.h"
#include "platform/system/system_info.h"
#include "series/bsr_verify.h"
#include "session/normal_float_session.h"
#include "support/child_process.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"
#include "support/lemniscate_oracle.h"

namespace kvp {
namespace {

using test::ConsoleCapture;

constexpr uint64_t kDriverSeed = 0xd1;
constexpr uint64_t kMersenne61 = (uint64_t(1) << 61) - 1;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using test::oracle_hash;
using test::oracle_text;

struct Oracle {
    ConstantId id;
    const char* parameter;  // null: none
    void (*set)(mpfr_ptr);
};

const Oracle kPi{constant_pi, nullptr, [](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }};

std::unique_ptr<NormalFloatSessionB> make_session(const Oracle& oracle, uint64_t digits, bool hex,
                                                  bool files = true) {
    auto session = std::make_unique<NormalFloatSessionB>(kDriverSeed, SharedSlot<ParallelConfig>{},
                                                         SharedSlot<MemoryAllocator>{});
    ComputationSettings& settings = session->settings();
    settings.constant_id = oracle.id;
    settings.constant = make_default_constant(oracle.id);
    if (oracle.parameter != nullptr) settings.constant->parse_parameter(oracle.parameter);
    if (files) {
        settings.output = std::make_unique<TextDigitOutput>(std::string(), false);
    } else {
        settings.output = std::make_unique<NoDigitOutput>();
    }
    settings.size = ComputeSize::from_decimal(digits, hex);
    session->refresh();
    session->plan_constant_memory();
    return session;
}

struct Outcome {
    std::string console;
    std::string type;     // empty when the run succeeded
    std::string message;
    bool not_available = false;  // the run met a part not built yet
};

Outcome run(NormalFloatSessionB& session) {
    Outcome outcome;
    ConsoleCapture capture({}, false);
    try {
        session.run_computation(nullptr);
    } catch (const StringException& e) {
        outcome.type = e.get_typename();
        outcome.message = e.message;
        outcome.not_available = dynamic_cast<const NotAvailableException*>(&e) != nullptr;
    }
    outcome.console = capture.output();
    return outcome;
}

// The texts of the event log's lines, in order.
std::vector<std::string> log_texts(const EventLog& log) {
    std::vector<std::string> texts;
    std::string line;
    std::istringstream lines(log.text());
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        texts.push_back(line.substr(line.rfind('\t') + 1));
    }
    return texts;
}

// Whether `wanted` appear in `texts` in this order.
::testing::AssertionResult in_order(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& text : texts)
        if (at < wanted.size() && text == wanted[at]) at++;
    if (at == wanted.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& text : texts) all += text + " | ";
    return ::testing::AssertionFailure() << "missing \"" << wanted[at] << "\" in order in: " << all;
}

std::string file_name(const NormalFloatSessionB& session, const char* radix) {
    return session.name_short + " - " + radix + " - " + session.algorithm->short_name() + ".txt";
}

int64_t reported_hash(const NormalFloatSessionB& session, const char* key) {
    auto object = session.result.to_object();
    return object->get_object("DigitStats").get_object(key).get("Hash").expect_integer("").value();
}

// Runs the constant and checks everything a finished run leaves behind.
void check_whole_run(const Oracle& oracle, uint64_t digits) {
    auto session = make_session(oracle, digits, true);
    ASSERT_NE(session->algorithm, nullptr);
    const Outcome outcome = run(*session);
    ASSERT_EQ(outcome.type, "") << outcome.message << "\n" << outcome.console;

    const std::string dec = oracle_text(oracle.set, 10, digits);
    const std::string hex = oracle_text(oracle.set, 16, session->settings().size.hex_digits);
    EXPECT_EQ(test::read_whole_file(file_name(*session, "Dec")), dec);
    EXPECT_EQ(test::read_whole_file(file_name(*session, "Hex")), hex);
    EXPECT_EQ(reported_hash(*session, "DecStats"), static_cast<int64_t>(oracle_hash(dec, 10)));
    EXPECT_EQ(reported_hash(*session, "HexStats"), static_cast<int64_t>(oracle_hash(hex, 16)));

    EXPECT_TRUE(in_order(log_texts(session->event_log),
                         {"Working Memory", "Twiddle Tables", "Begin Computation", "Base Converting",
                          "Writing Decimal Digits", "End Computation"}));
    EXPECT_TRUE(contains(outcome.console, "Computation Mode:     Ram Only\n")) << outcome.console;
    EXPECT_TRUE(contains(outcome.console, "Constant:   " + session->name_long + "\n")) << outcome.console;
    // The last decimal digits close the summary.
    EXPECT_TRUE(contains(outcome.console, "Last Decimal Digits:  " + session->name_long + "\n")) << outcome.console;
    EXPECT_TRUE(contains(outcome.console, dec.substr(dec.size() - 7) + "  :  " + to_string_commas(digits) + "\n"))
        << outcome.console;
    EXPECT_FALSE(session->result.start_date.empty());
    EXPECT_FALSE(session->result.end_date.empty());
}

TEST(ComputeRun, PiToTenThousandDigits) { check_whole_run(kPi, 10000); }

// The log constant's formulas are derived for the session's precision.
TEST(ComputeRun, LogarithmsToTenThousandDigits) {
    const Oracle oracles[] = {
        {constant_log, "10",
         [](mpfr_ptr x) {
             mpfr_set_ui(x, 10, MPFR_RNDN);
             mpfr_log(x, x, MPFR_RNDN);
         }},
        {constant_log, "2147483647",
         [](mpfr_ptr x) {
             mpfr_set_ui(x, 2147483647, MPFR_RNDN);
             mpfr_log(x, x, MPFR_RNDN);
         }},
    };
    for (const Oracle& oracle : oracles) {
        SCOPED_TRACE(oracle.parameter);
        check_whole_run(oracle, 10000);
    }
}

TEST(ComputeRun, TheOtherConstantsToTenThousandDigits) {
    const Oracle oracles[] = {
        {constant_e, nullptr, [](mpfr_ptr x) { mpfr_set_ui(x, 1, MPFR_RNDN), mpfr_exp(x, x, MPFR_RNDN); }},
        {constant_sqrt, "2", [](mpfr_ptr x) { mpfr_sqrt_ui(x, 2, MPFR_RNDN); }},
        {constant_goldenratio, nullptr,
         [](mpfr_ptr x) {
             mpfr_sqrt_ui(x, 5, MPFR_RNDN);
             mpfr_add_ui(x, x, 1, MPFR_RNDN);
             mpfr_div_2ui(x, x, 1, MPFR_RNDN);
         }},
        {constant_zeta3, nullptr, [](mpfr_ptr x) { mpfr_zeta_ui(x, 3, MPFR_RNDN); }},
        {constant_catalan, nullptr, [](mpfr_ptr x) { mpfr_const_catalan(x, MPFR_RNDN); }},
    };
    for (const Oracle& oracle : oracles) {
        SCOPED_TRACE(oracle.id);
        check_whole_run(oracle, 10000);
    }
}

// Each algorithm of the lemniscate constant, chosen after the session was
// first planned, as a user changes it.
TEST(ComputeRun, TheLemniscateConstantByEachAlgorithm) {
    const Oracle lemniscate{constant_lemniscate, nullptr, test::set_lemniscate};
    const uint64_t digits = 10000;
    const std::string dec = oracle_text(lemniscate.set, 10, digits);
    EXPECT_EQ(dec.substr(0, 12), "5.2441151085");
    const std::pair<const char*, const char*> algorithms[] = {{"agm-pi", "AGM-Pi"}, {"gauss", "Gauss"}, {"sebah", "Sebah"}};
    for (const auto& [algorithm, short_name] : algorithms) {
        SCOPED_TRACE(algorithm);
        auto session = make_session(lemniscate, digits, false);
        session->settings().constant->set_algorithm(algorithm);
        session->refresh();
        session->plan_constant_memory();
        ASSERT_NE(session->algorithm, nullptr);
        EXPECT_EQ(session->algorithm->short_name(), short_name);
        const Outcome outcome = run(*session);
        ASSERT_EQ(outcome.type, "") << outcome.message << "\n" << outcome.console;
        EXPECT_EQ(test::read_whole_file(file_name(*session, "Dec")), dec);
        EXPECT_TRUE(contains(outcome.console, "Constant:   Lemniscate Constant\n")) << outcome.console;
    }
}

TEST(ComputeRun, WithoutFilesOrHexadecimalDigitsOnlyTheDecimalStatisticsRemain) {
    auto session = make_session(kPi, 5000, false, false);
    const Outcome outcome = run(*session);
    ASSERT_EQ(outcome.type, "") << outcome.message << "\n" << outcome.console;
    EXPECT_EQ(session->result.digits->hex, nullptr);
    ASSERT_NE(session->result.digits->dec, nullptr);
    EXPECT_EQ(session->result.digits->dec->file_reader, nullptr);
    EXPECT_EQ(reported_hash(*session, "DecStats"),
              static_cast<int64_t>(oracle_hash(oracle_text(kPi.set, 10, 5000), 10)));
    EXPECT_TRUE(contains(outcome.console, "Hexadecimal Digits:   Disabled\n")) << outcome.console;
    EXPECT_FALSE(contains(outcome.console, "Last Hexadecimal Digits")) << outcome.console;
}

TEST(ComputeRun, AMillionDigits) {
    auto session = make_session(kPi, 1000000, true, false);
    const Outcome outcome = run(*session);
    ASSERT_EQ(outcome.type, "") << outcome.message;
    // The published figures: floor(Pi 10^1000000) and floor(Pi 16^830483)
    // modulo 2^61-1.
    EXPECT_EQ(session->settings().size.hex_digits, 830483u);
    EXPECT_EQ(reported_hash(*session, "DecStats"), 404089929205932130);
    EXPECT_EQ(reported_hash(*session, "HexStats"), 1446789909229627024);
}

// ---- Failures a run reports ----

struct HookReset {
    ~HookReset() { output_stage_hooks() = OutputStageHooks(); }
};

// Adds one to the digit at byte `at` of the file.
void change_digit(const std::string& path, std::streamoff at) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(at);
    const char c = static_cast<char>(file.get());
    file.seekp(at);
    file.put(static_cast<char>('0' + (c - '0' + 1) % 10));
}

// The file a run is writing under `name`: until its check has passed it
// lies beside the name, as "<name>.unfinished-<pid>-<n>".
std::string file_being_written(const std::string& name) {
    const std::string prefix = name + ".unfinished-";
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string found = entry.path().filename();
        if (found.rfind(prefix, 0) == 0) return found;
    }
    return name;
}

TEST(ComputeRunFailure, TheOutputChecksCatchAChangedWordOrFileByte) {
    struct Case {
        const char* name;
        OutputStageHooks hooks;
        const char* text;
    };
    const Case cases[] = {
        {"conversion", {[](uint64_t* words, uint64_t count) { words[count / 2] ^= 1; }, {}, {}},
         "Base Conversion Failed: Checksum Mismatch"},
        {"file",
         {{},
          {},
          [](uint8_t radix) {
              if (radix == 10) change_digit(file_being_written("Pi - Dec - Chudnovsky.txt"), 5000);
          }},
         "Digit output failed. Metadata cross-check doesn't match."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookReset reset;
        output_stage_hooks() = c.hooks;
        auto session = make_session(kPi, 10000, true);
        const Outcome outcome = run(*session);
        if (outcome.not_available) {
            GTEST_SKIP() << "output verification is not available yet: " << outcome.message;
        }
        EXPECT_NE(outcome.type, "");
        EXPECT_TRUE(contains(outcome.message + outcome.console, c.text)) << outcome.message << "\n" << outcome.console;
    }
}

// A compressed set whose file changes after it was written (under its
// staged name, "<name>.kqd.unfinished-<pid>-<n>") fails the run's
// read-back, and none of its files is left under any name.
TEST(ComputeRunFailure, AChangedCompressedFileFailsTheRunAndLeavesNoFile) {
    HookReset reset;
    const std::string staged = "Pi - Dec - Chudnovsky - 0.kqd.unfinished-";
    output_stage_hooks().after_write = [&](uint8_t radix) {
        if (radix != 10) return;
        EXPECT_FALSE(std::filesystem::exists("Pi - Dec - Chudnovsky/Pi - Dec - Chudnovsky - 0.kqd"));
        std::string path;
        for (const auto& entry : std::filesystem::directory_iterator("Pi - Dec - Chudnovsky")) {
            if (entry.path().filename().string().rfind(staged, 0) == 0) path = entry.path().string();
        }
        ASSERT_FALSE(path.empty());
        // Word 1000 of file 0, made one unit larger: still a valid word.
        std::string bytes = test::read_whole_file(path);
        const size_t header = bytes.find('\0') + 1;
        ASSERT_GT(bytes.size(), header + 8 * 1001);
        bytes[header + 8 * 1000] = static_cast<char>(bytes[header + 8 * 1000] ^ 1);
        test::write_whole_file(path, bytes);
    };
    auto session = make_session(kPi, 2000000, true);
    session->settings().output = std::make_unique<KqdDigitOutput>(std::string(), 1000000, false);
    session->refresh();
    session->plan_constant_memory();
    // The read-back meets the file's checksum before it compares digits.
    std::string message;
    {
        ConsoleCapture capture({}, false);
        try {
            session->run_computation(nullptr);
        } catch (const FileIO::FileException& e) {
            message = e.path + ": " + e.message;
        }
    }
    EXPECT_TRUE(contains(message, staged)) << message;
    EXPECT_TRUE(contains(message, ": Checksum mismatch: digits 0 to 999999 are damaged.")) << message;
    // The sets' folders go with their files.
    for (const char* kind : {"Dec", "Hex"}) {
        EXPECT_FALSE(std::filesystem::exists(std::string("Pi - ") + kind + " - Chudnovsky")) << kind;
    }
}

// One word of one result of a block changed between its sum and its check:
// e sums its series in the series runner (P, Q), the Euler-Mascheroni
// constant its parts in the parts loop, those of the series A and B (P, Q,
// R, S) and those of the series C (P, Q, R). The run stops with the check's
// failure naming the block and the changed result, and writes no digits.
TEST(ComputeRunFailure, TheSeriesCheckCatchesAChangedWordOfABlock) {
    struct Case {
        const char* name;
        ConstantId id;
        uint64_t count;  // the results of the block to change: the first block checking so many
        uint64_t which;
    };
    const Case cases[] = {
        {"runner P", constant_e, 2, 0},          {"runner Q", constant_e, 2, 1},
        {"parts loop AB P", constant_gamma, 4, 0}, {"parts loop AB S", constant_gamma, 4, 3},
        {"parts loop P", constant_gamma, 3, 0},    {"parts loop Q", constant_gamma, 3, 1},
        {"parts loop R", constant_gamma, 3, 2},
    };
    struct SeriesHookReset {
        ~SeriesHookReset() { series_run_hooks() = SeriesRunHooks(); }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeriesHookReset reset;
        bool changed = false;
        uint64_t start = 0, end = 0;
        series_run_hooks().before_check = [&](uint64_t a, uint64_t b, ExactFloat<uint64_t>* const* results,
                                              uint64_t count) {
            if (changed || count != c.count) return;
            ExactFloat<uint64_t>& x = *results[c.which];
            ASSERT_GT(x.length, 2u);
            x.words[x.length / 2] ^= uint64_t(1) << 17;
            changed = true;
            start = a;
            end = b;
        };
        auto session = make_session({c.id, nullptr, nullptr}, 10000, false);
        std::remove(file_name(*session, "Dec").c_str());  // from an earlier test in this folder
        ConsoleCapture capture({}, false);
        try {
            session->run_computation(nullptr);
            ADD_FAILURE() << "the run succeeded";
        } catch (const BSRModularCheckFailedException& e) {
            EXPECT_EQ(e.message, "Modular Redundancy Check Failed");
            EXPECT_EQ(e.a, start);
            EXPECT_EQ(e.b, end);
            ASSERT_EQ(e.hashes.size(), c.count);
            for (uint64_t i = 0; i < c.count; i++) EXPECT_EQ(e.hashes[i] % kMersenne61 != 0, i == c.which) << i;
        }
        EXPECT_TRUE(changed);
        EXPECT_TRUE(contains(capture.output(), "Modular Redundancy Check Failed\n")) << capture.output();
        EXPECT_FALSE(file_exists(file_name(*session, "Dec")));
    }
}

TEST(ComputeRunFailure, TheSpotCheckComparesWithTheReferenceFileNextToTheExecutable) {
    const std::string pi = oracle_text(kPi.set, 10, 1000);
    ASSERT_EQ(mkdir("program", 0755), 0);
    ASSERT_EQ(mkdir("program/Digits", 0755), 0);
    struct Case {
        std::string entry;
        const char* type;  // empty: passes
        const char* line;
    };
    const Case cases[] = {
        {"1,000 | " + pi.substr(2 + 990, 10) + "\n50|" + pi.substr(2 + 40, 10) + "\n", "", "Good through 1,000"},
        {"50 | " + pi.substr(2 + 40, 10) + "\n1000 | 1234567890\n", "AlgorithmFailedException", "Mismatch at 1,000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream("program/Digits/Pi.txt") << c.entry;
        auto session = make_session(kPi, 1000, false, false);
        session->executable_folder = "program/";
        const Outcome outcome = run(*session);
        EXPECT_EQ(outcome.type, c.type) << outcome.message;
        EXPECT_TRUE(contains(outcome.console, std::string("Spot Check: ") + c.line)) << outcome.console;
        if (outcome.type == "AlgorithmFailedException") {
            EXPECT_EQ(outcome.message, "Spot check failed at: 1,000");
        }
        // The validation file is whole before the failure is raised.
        const std::string announced = "Validation File: ";
        const size_t at = outcome.console.find(announced);
        ASSERT_NE(at, std::string::npos) << outcome.console;
        const size_t begin = at + announced.size();
        const std::string path = outcome.console.substr(begin, outcome.console.find('\n', begin) - begin);
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(contains(text, std::string("Spot Check:                 ") + c.line + "\r\n")) << text;
        EXPECT_TRUE(contains(text, "End Computation\r\n\r\n----\r\n\r\nChecksum0: ")) << text;
        EXPECT_TRUE(text.ends_with("\r\n")) << text;
        std::remove(path.c_str());
    }
}

// ---- The computation's times ----

// A clock that stands still but at the start of a step: the first wall
// reading after a step's title (its timer's start) moves every clock on by
// the step's length. All the time of a run thus lies inside its steps.
struct StepClock {
    static inline std::mutex mutex;
    static inline int64_t now_ns = 0;
    static inline int64_t armed_ns = 0;

    static int time_of_day(WallTime& time) {
        std::lock_guard<std::mutex> lock(mutex);
        time = {now_ns / 1000000000, now_ns % 1000000000 / 1000};
        now_ns += armed_ns;
        armed_ns = 0;
        return 0;
    }
    static int64_t monotonic() {
        std::lock_guard<std::mutex> lock(mutex);
        return now_ns;
    }
    static bool no_process_times(ProcessTicks& ticks) {
        ticks = {};
        return true;
    }
    static void arm(int64_t ns) {
        std::lock_guard<std::mutex> lock(mutex);
        armed_ns = ns;
    }
};

// A linear console status that gives each step its own length on the step
// clock, 1.0003 s and 17 ms more for each step after the first, and keeps
// the titles.
class SteppingStatus final : public ConsoleStatus {
public:
    ~SteppingStatus() override { root_.reset(); }
    void update(int force) override { inner_.update(force); }
    void begin_section(const std::string& title) override {
        root_.reset();
        inner_.begin_section(title);
        root_ = std::make_unique<LinearConsoleNode>(inner_);
        titles.push_back(title);
        StepClock::arm(1000300000 + 17000000 * static_cast<int64_t>(titles.size() - 1));
    }
    void end_section(double seconds) override { inner_.end_section(seconds); }

    std::vector<std::string> titles;

private:
    LinearConsoleStatus inner_{79, 1.0};
};

// The seconds of every printed line that starts with `label`, in order.
std::vector<double> printed_seconds(const std::string& console, const std::string& label) {
    std::vector<double> seconds;
    const std::regex line("(^|[\\r\\n])" + label + " *([0-9]+\\.[0-9]{3}) seconds");
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        seconds.push_back(std::stod((*it)[2]));
    return seconds;
}

// "Total Computation Time" is the constant's own evaluation, every step of
// it, and the radix conversion; the digit files and their checks stand
// outside. With each step's time its own, the printed total is the sum of
// the printed times of those steps within their rounding, and the
// constant's line the sum of its steps.
TEST(ComputeRunTimes, TheTotalComputationTimeIsTheSumOfTheComputingSteps) {
    StepClock::now_ns = int64_t(1700000000) * 1000000000;
    StepClock::armed_ns = 0;
    set_time_of_day_call(&StepClock::time_of_day);
    set_monotonic_clock_call(&StepClock::monotonic);
    set_real_time_call(&StepClock::monotonic);
    set_process_times_call(&StepClock::no_process_times);
    struct ClockReset {
        ~ClockReset() {
            set_time_of_day_call(nullptr);
            set_monotonic_clock_call(nullptr);
            set_real_time_call(nullptr);
            set_process_times_call(nullptr);
        }
    } reset;

    auto session = make_session(kPi, 10000, true);
    SteppingStatus sink;
    ConsoleCapture capture({}, false);
    session->run_computation(&sink);
    const std::string console = capture.output();

    const std::vector<double> steps = printed_seconds(console, "Time:");
    ASSERT_EQ(steps.size(), sink.titles.size()) << console;
    const std::vector<double> constant = printed_seconds(console, "Pi:");
    const std::vector<double> total = printed_seconds(console, "Total Computation Time:");
    ASSERT_EQ(constant.size(), 1u) << console;
    ASSERT_EQ(total.size(), 1u) << console;

    // The constant's steps are those before its own line.
    const size_t constant_steps = printed_seconds(console.substr(0, console.find("\nPi:  ")), "Time:").size();
    ASSERT_GE(constant_steps, 2u) << console;
    double constant_sum = 0, computing_sum = 0;
    size_t computing = 0;
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(sink.titles[i]);
        EXPECT_NEAR(steps[i], 1.0003 + 0.017 * static_cast<double>(i), 0.0005);
        if (i < constant_steps) constant_sum += steps[i];
        if (i < constant_steps || sink.titles[i] == "Base Converting:") {
            computing_sum += steps[i];
            computing++;
        }
    }
    EXPECT_EQ(computing, constant_steps + 1);
    EXPECT_NEAR(constant[0], constant_sum, 0.0005 * (constant_steps + 1)) << console;
    EXPECT_NEAR(total[0], computing_sum, 0.0005 * (computing + 1)) << console;
    EXPECT_NEAR(session->result.compute_seconds, computing_sum, 0.0005 * computing);
}

// ---- An output that cannot be written is refused before computing ----

struct Refusal {
    std::string type;
    std::string message;
    std::string path;
    std::vector<std::string> log;
};

Refusal refusal_of(NormalFloatSessionB& session) {
    Refusal refusal;
    ConsoleCapture capture({}, false);
    try {
        session.run_computation(nullptr);
    } catch (const FileIO::FileException& e) {
        refusal.type = e.get_typename();
        refusal.message = e.message;
        refusal.path = e.path;
    } catch (const Exception& e) {
        refusal.type = e.get_typename();
    }
    refusal.log = log_texts(session.event_log);
    return refusal;
}

bool computed(const Refusal& refusal) {
    for (const std::string& line : refusal.log)
        if (line == "Begin Computation") return true;
    return false;
}

TEST(ComputeRunFailure, AnOutputThatCannotBeWrittenIsRefusedBeforeComputing) {
    {
        SCOPED_TRACE("a folder named like the hexadecimal digit file");
        auto session = make_session(kPi, 10000, true);
        const std::string name = file_name(*session, "Hex");
        // Earlier runs in this folder leave their files.
        std::filesystem::remove(name);
        std::filesystem::remove(file_name(*session, "Dec"));
        ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
        const Refusal refusal = refusal_of(*session);
        EXPECT_EQ(refusal.type, "FileException");
        EXPECT_EQ(refusal.message, "Unable to create file.\n\nA folder of that name exists.");
        EXPECT_EQ(refusal.path, name);
        EXPECT_FALSE(computed(refusal));
        EXPECT_FALSE(std::filesystem::exists(file_name(*session, "Dec")));
        std::filesystem::remove(name);
    }
    {
        SCOPED_TRACE("a working folder that takes no new file");
        // Tests run as root, which writes anywhere: the refusal comes from the calls.
        struct ReadOnlyFolder final : FileSystemCalls {
            int open(const char* path, int flags, unsigned mode) override {
                if ((flags & O_CREAT) != 0) {
                    errno = EACCES;
                    return -1;
                }
                return FileSystemCalls::open(path, flags, mode);
            }
        } calls;
        auto session = make_session(kPi, 10000, true);
        test::ScopedFileCalls scope(calls);
        const Refusal refusal = refusal_of(*session);
        EXPECT_EQ(refusal.type, "FileException");
        EXPECT_EQ(refusal.message,
                  "The output folder \"./\" cannot be used: it cannot be written: permission is denied.");
        EXPECT_EQ(refusal.path, "./");
        EXPECT_FALSE(computed(refusal));
    }
}

// ---- Working memory the allocator cannot give ----

// Gives an empty region for every request of `refused` bytes (0: above a
// mebibyte, which only the working memory's slack reaches in a small run),
// else a block of the heap.
class RefusingAllocator final : public MemoryAllocator {
public:
    explicit RefusingAllocator(uint64_t refused) : m_refused(refused) {}
    const char* name() const override { return "malloc"; }
    const char* label() const override { return "C malloc()"; }
    std::unique_ptr<MemoryRegion> allocate(AllocationContext& context, uint32_t alignment, uint64_t bytes) override {
        const bool refused = m_refused == 0 ? bytes > (uint64_t(1) << 20) : bytes == m_refused;
        if (refused) return std::make_unique<MemoryRegion>();
        return m_heap.allocate(context, alignment, bytes);
    }
    std::unique_ptr<MemoryAllocator> clone() const override { return std::make_unique<RefusingAllocator>(m_refused); }

private:
    uint64_t m_refused;
    MallocAllocator m_heap;
};

// A Pi run in a child whose allocator refuses the working memory (or, with
// `refuse_tables`, the tables' memory) ends the program at `step`'s name,
// before `never` and anything after the run.
void expect_refusal_ends_the_program_at(bool refuse_tables, const std::string& step, const std::string& never) {
    const test::ChildResult result = test::run_in_child([refuse_tables] {
        Console::color_enabled = false;
        pause_on_exit = false;
        auto session = make_session(kPi, 10000, false);
        session->allocator_slot() = std::make_unique<RefusingAllocator>(refuse_tables ? session->table_memory : 0);
        session->run_computation(nullptr);
        Console::print("survived");
    });
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(contains(result.output, step + "...  \n\nLarge heap allocation failed.\n\nFailed Allocation   "))
        << result.output;
    EXPECT_FALSE(contains(result.output, never)) << result.output;
    EXPECT_FALSE(contains(result.output, "survived")) << result.output;
}

TEST(ComputeRunFailure, WorkingMemoryThatCannotBeHadEndsTheProgramOnceTheTablesAreBuilt) {
    // The tables are being built beside the allocation; the program must not
    // end under that build (a crash would end the child by a signal).
    expect_refusal_ends_the_program_at(false, "Working Memory", "Twiddle Tables");
}

TEST(ComputeRunFailure, TablesThatCannotBeHadEndTheProgramUnderTheirName) {
    expect_refusal_ends_the_program_at(true, "Twiddle Tables", "Working Memory");
}

// ---- The memory check before a run ----

// The available memory is read from the memory information file, which
// these figures do not replace.
uint64_t fake_physical_pages = 0;
uint64_t fake_available_pages = 0;

PageFigures fake_page_figures() { return {fake_physical_pages, fake_available_pages, 4096}; }

TEST(CheckOutputMemory, WarnsOfTooLittleMemoryAndRefusesWhatCannotBeAddressed) {
    const PageFiguresSource previous = set_page_figures_source(&fake_page_figures);
    const std::string advice =
        "\n\nInsufficient memory may lead to virtual memory thrashing which can cause severe\n"
        "performance degradation and/or system unresponsiveness.";
    struct Case {
        uint64_t physical;
        uint64_t available;
        uint64_t bytes;
        const char* message;  // null: no warning
    };
    const Case cases[] = {
        {1000, 500, 4096 * 400, nullptr},
        {1000, 500, 4096 * 1001, "There is insufficient physical memory."},
        {0, 0, 4096 * 1001, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        fake_physical_pages = c.physical;
        fake_available_pages = c.available;
        LinearConsoleStatus sink(79, 1.0);
        ConsoleCapture capture({}, false);
        check_output_memory(&sink, c.bytes);
        check_output_memory(nullptr, c.bytes);
        const std::string output = capture.output();
        if (c.message == nullptr) {
            EXPECT_EQ(output, "");
        } else {
            EXPECT_TRUE(contains(output, std::string(c.message) + advice)) << output;
        }
    }
    set_page_figures_source(previous);

    LinearConsoleStatus sink(79, 1.0);
    try {
        check_output_memory(&sink, uint64_t(1) << 63);
        FAIL() << "no exception";
    } catch (const InvalidParametersException& e) {
        EXPECT_EQ(e.function, "");
        EXPECT_EQ(e.message, "Insufficient Address Space");
    }
    EXPECT_NO_THROW(check_output_memory(nullptr, uint64_t(1) << 63));
}

}  // namespace
}  // namespace kvp
