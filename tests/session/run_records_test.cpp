// What a whole computation hands its status sink and states in its
// validation file, in memory and in swap mode, fresh and resumed from a
// checkpoint: the output record after the summary and before the spot
// check, the diagnostics record after it, with the digits' figures, the spot
// check and the run's contiguity; and the swap run's file with its memory,
// far-memory and checkpoint figures as the run had them.
#include <gtest/gtest.h>

#include <mpfr.h>
#include <signal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "checkpoint/checkpoint_manager.h"
#include "config/object.h"
#include "config/object_parser.h"
#include "core/console.h"
#include "core/text_format.h"
#include "core/version.h"
#include "farmemory/far_memory.h"
#include "platform/system/result_record.h"
#include "platform/system/status_nodes.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "session/result_records.h"
#include "session/swap_session_fixture.h"
#include "session/validation_fixture.h"
#include "support/child_process.h"
#include "support/digit_oracle.h"

namespace kvp::run_records_test {
namespace {

// Shared by the reference file, the sessions and the expected figures, which have to agree on the
// length.
constexpr uint64_t kDigits = 10000;
// The trailing slash is needed, since paths are made by plain appending.
const char* kReferenceFolder = "reference/";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Prints as the console sink does and writes each result record it is
// handed into the output where it arrives: "[record <type>]", the object's
// text, "[end record]". With a swap session the diagnostics record also
// brings the session's memory figures, its far memory's figures and its
// manager's largest checkpoint as they stand then.
class RecordingSink final : public ConsoleStatus {
public:
    // The session is borrowed, not owned, and must outlive the sink. Null means a run in memory,
    // for which no figures line is written.
    explicit RecordingSink(const NormalFloatSessionS* swap) : m_swap(swap) {}
    // The inherited root_ node refers to m_inner, and members of this class are destroyed before
    // those of its base. Resetting it here lets the node go while m_inner still exists.
    ~RecordingSink() override { root_.reset(); }

    void update(int force) override { m_inner.update(force); }
    void begin_section(const std::string& title) override {
        // The old section's node goes before the inner sink opens the next section, and the new
        // one is made only once that section is open.
        root_.reset();
        m_inner.begin_section(title);
        root_ = std::make_unique<LinearConsoleNode>(m_inner);
    }
    void end_section(double seconds) override { m_inner.end_section(seconds); }

    void record_result(const ResultRecord& record) override {
        // records_of looks for exactly these markers. The leading newline makes the opening one
        // start a line even if the console was in the middle of one.
        std::string text =
            "\n[record " + record.type_name() + "]\n" + record.to_object()->to_text(0) + "\n[end record]\n";
        // Taken when the diagnostics arrive, so the test can compare them with what the validation
        // file states for the same run.
        if (m_swap != nullptr && record.type_name() == "ComputationDiagnostics") {
            const FileAllocator* far = m_swap->far_allocator();
            char figures[256];
            // The order is working memory, total memory, peak, read, written, largest checkpoint,
            // and the sscanf in the test reads it back in that order. Six 20-digit numbers and the
            // text around them take under 140 characters, well inside the buffer.
            std::snprintf(figures, sizeof figures,
                          "[figures %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "]\n",
                          m_swap->memory_limit + working_slack_bytes, m_swap->total_memory(),
                          far != nullptr ? far->bytes_peak() : 0, far != nullptr ? far->bytes_read() : 0,
                          far != nullptr ? far->bytes_written() : 0,
                          m_swap->checkpoint_manager() != nullptr
                              ? m_swap->checkpoint_manager()->get_largest_checkpoint()
                              : 0);
            // Appended after the end marker, so the line stays out of the text that is parsed as
            // the record.
            text += figures;
        }
        Console::print(text);
    }

private:
    const NormalFloatSessionS* m_swap;
    LinearConsoleStatus m_inner{79, 1.0};
};

enum class Run { in_memory, swap_fresh, swap_resumed };

struct Case {
    const char* what;
    Run run;
};

// Both swap cases share a folder, which is why the test clears it before each case.
const char* folder_of(Run run) { return run == Run::in_memory ? "ram_digits" : "swapped_digits"; }

// A reference file beside a program folder of its own that lists the ten
// digits of Pi ending at the last position: a passing spot check.
void write_reference() {
    // The text starts with "3.", so position 2 + 10000 - 10 = 9992 is where decimals 9,991 to
    // 10,000 begin.
    const std::string pi = test::oracle_text([](mpfr_ptr x) { mpfr_const_pi(x, MPFR_RNDN); }, 10, kDigits);
    // Must come before the write, as opening an ofstream does not create folders.
    std::filesystem::create_directories(std::string(kReferenceFolder) + "Digits");
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a child process reads it.
    std::ofstream(std::string(kReferenceFolder) + "Digits/Pi.txt")
        << kDigits << " | " << pi.substr(2 + kDigits - 10, 10) << "\n";
}

// The run of the case in a child, its sink recording; what it printed.
test::ChildResult run_case(Run run) {
    // A resumed run needs a checkpoint to start from, so a first run is killed just after its
    // checkpoint file was renamed into place. That must have ended by SIGKILL; a normal exit would
    // mean the run was not interrupted there.
    if (run == Run::swap_resumed) {
        const test::ChildResult killed =
            test::killed_swap_run(CheckpointWriteStep::file_renamed, 1, kDigits, folder_of(run));
        EXPECT_EQ(killed.term_signal, SIGKILL) << killed.output;
    }
    return test::run_in_child([run] {
        // Keeps color codes out of the captured output, which is searched for plain labels.
        Console::color_enabled = false;
        test::exit_one_on_failure([run] {
            if (run == Run::in_memory) {
                auto session = test::pi_ram_session(kDigits, folder_of(run));
                // Points the spot check at the file of write_reference, so it has to be set before
                // the computation starts.
                session->executable_folder = kReferenceFolder;
                RecordingSink sink(nullptr);
                session->run_computation(&sink);
                return;
            }
            // Declared ahead of the sink, which holds a pointer to the session, so that it is
            // destroyed after it.
            std::unique_ptr<NormalFloatSessionS> session;
            if (run == Run::swap_fresh) {
                session = test::pi_swap_session(kDigits, folder_of(run));
            } else {
                // Neither digits nor folder are passed here: the session takes its settings from
                // the checkpoint the killed run left.
                session = std::make_unique<NormalFloatSessionS>(
                    std::make_unique<KeyValueManager>(KeyValueManager::Resume{}, std::string(version_build_full)));
            }
            session->executable_folder = kReferenceFolder;
            RecordingSink sink(session.get());
            session->run_computation(&sink);
        });
    });
}

struct Recorded {
    std::string type;
    std::unique_ptr<ConfigNode> node;
    size_t at = 0;  // where in the output it arrived

    // The reference points into the tree that node owns, so it is valid only as long as this
    // Recorded is.
    const Object& object() const { return node->expect_object(type); }
};

// Collects the records in the order they arrived. A record without its end marker, as from a child
// that died while printing, ends the scan and is left out, so the test's count of records then
// fails.
std::vector<Recorded> records_of(const std::string& output) {
    std::vector<Recorded> found;
    const std::string open = "\n[record ";
    for (size_t at = output.find(open); at != std::string::npos; at = output.find(open, at + 1)) {
        Recorded record;
        record.at = at;
        const size_t type_end = output.find("]\n", at);
        record.type = output.substr(at + open.size(), type_end - at - open.size());
        const size_t body = type_end + 2;
        // The newline before the marker belongs to the search text, so the body ends with the
        // object's last character.
        const size_t end = output.find("\n[end record]", body);
        if (end == std::string::npos) break;
        record.node = parse_config_document(output.substr(body, end - body));
        found.push_back(std::move(record));
    }
    return found;
}


// The record's last digits and statistics are those of the digit file.
void expect_digit_figures(const Object& stats, const char* last_key, const char* stats_key, const std::string& file,
                          int radix, uint64_t digits) {
    SCOPED_TRACE(last_key);
    // The file must be the integer digit, the point and the digits, with nothing after them, not
    // even a line break. A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(file.size(), digits + 2);
    const std::string fraction = file.substr(2);
    const Object& last = stats.get_object(last_key);
    const std::string& tail = last.get_string("Digits");
    ASSERT_GT(tail.size(), 0u);
    // Also keeps the unsigned subtraction digits - tail.size() below from wrapping around.
    ASSERT_LE(tail.size(), digits);
    EXPECT_EQ(tail, fraction.substr(digits - tail.size()));
    // The offset counts the digits before the tail: a tail of 20 in 10,000 digits would give
    // 9,980.
    EXPECT_EQ(last.get_uint("Offset"), digits - tail.size());
    const Object& figures = stats.get_object(stats_key);
    // The oracle is handed the whole file text, integer part included, while the counts below
    // cover the fraction alone.
    EXPECT_EQ(figures.get_uint("Hash"), test::oracle_hash(file, radix));
    const ConfigArrayNode& counts = figures.get_array("Counts");
    // An ASSERT, because the loop indexes one count for each digit of the radix.
    ASSERT_EQ(counts.size(), static_cast<size_t>(radix));
    for (int d = 0; d < radix; d++) {
        const char digit = "0123456789abcdef"[d];
        const auto want = static_cast<int64_t>(std::count(fraction.begin(), fraction.end(), digit));
        EXPECT_EQ(static_cast<const ConfigIntegerNode&>(counts[static_cast<size_t>(d)]).value(), want) << digit;
    }
}

const Case kCases[] = {
    {"in memory", Run::in_memory},
    {"swap mode", Run::swap_fresh},
    {"swap mode, resumed", Run::swap_resumed},
};

TEST(RunRecords, TheSinkGetsTheOutputThenTheDiagnosticsAndTheFileStatesTheRunsFigures) {
    write_reference();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const bool swap = c.run != Run::in_memory;
        // Only a run that went from start to end in one process counts as contiguous; the resumed
        // one does not.
        const bool contiguous = c.run != Run::swap_resumed;
        const std::string folder = folder_of(c.run);
        // Done before run_case, whose killed first run already uses the folder. Files left by an
        // earlier case would break the check for a single validation file.
        std::filesystem::remove_all(folder);
        const test::ChildResult result = run_case(c.run);
        ASSERT_EQ(result.exit_code, 0) << result.output;
        const std::string& output = result.output;

        // Output after the summary and before the spot check, diagnostics
        // after it, each once.
        const std::vector<Recorded> records = records_of(output);
        ASSERT_EQ(records.size(), 2u) << output;
        EXPECT_EQ(records[0].type, "ComputationOutput");
        EXPECT_EQ(records[1].type, "ComputationDiagnostics");
        const size_t summary = output.find("Start-to-End Wall Time:");
        // Searched from the summary onward, so an earlier mention of the spot check cannot be
        // taken for the final one.
        const size_t spot_check = output.find("Spot Check", summary);
        ASSERT_NE(summary, std::string::npos) << output;
        ASSERT_NE(spot_check, std::string::npos) << output;
        EXPECT_LT(summary, records[0].at);
        EXPECT_LT(records[0].at, spot_check);
        EXPECT_LT(spot_check, records[1].at);

        const std::vector<std::string> files = test::validation_files(folder);
        ASSERT_EQ(files.size(), 1u) << output;
        const std::string text = test::file_text(folder + "/" + files[0]);
        // The padding in each label passed here is part of the text to match, so a change to the
        // file's column layout needs the same change here.
        auto line = [&text](const char* label) { return test::validation_line(text, label); };

        const Object& computed = records[0].object();
        EXPECT_EQ(computed.get_object("Dates").get_string("Start"), line("Start Date:            "));
        EXPECT_EQ(computed.get_object("Dates").get_string("End"), line("End Date:              "));
        const Object& stats = computed.get_object("DigitStats");
        expect_digit_figures(stats, "LastDecDigits", "DecStats", test::file_text(folder + "/Pi - Dec - Chudnovsky.txt"),
                             10, kDigits);
        // The hex length follows from the decimal one. This session is never run; it is made only
        // to read the number its settings arrive at.
        const uint64_t hex_digits = test::pi_ram_session(kDigits, "plan")->settings().size.hex_digits;
        expect_digit_figures(stats, "LastHexDigits", "HexStats", test::file_text(folder + "/Pi - Hex - Chudnovsky.txt"),
                             16, hex_digits);

        const Object& diagnostics = records[1].object();
        EXPECT_EQ(diagnostics.get_object("SpotCheck").get_string("Status"), "Passed");
        // The reference lists digits up to position 10,000, so a passing check reports that
        // position as its offset.
        EXPECT_EQ(diagnostics.get_object("SpotCheck").get_uint("Offset"), kDigits);
        EXPECT_EQ(diagnostics.get_bool("Contiguous"), contiguous);
        EXPECT_EQ(line("Spot Check:                 "), "Good through " + to_string_int(kDigits, 1));
        EXPECT_EQ(line("Is Contiguous:              "), contiguous ? "Yes" : "No");
        EXPECT_EQ(line("Computation Mode:      "), swap ? "Swap Mode" : "Ram Only");
        // Matched with the line breaks on both sides, so it has to be a whole line, present in the
        // resumed case and absent in the others.
        EXPECT_EQ(has(text, "\r\nTimer Sanity Check:         Disabled due to checkpoint restart\r\n"), !contiguous);
        if (!swap) continue;

        uint64_t working = 0, total = 0, peak = 0, read = 0, written = 0, largest = 0;
        const size_t at = output.find("[figures ");
        ASSERT_NE(at, std::string::npos) << output;
        // All six must be read, or the comparisons below would run on the zeros set above.
        ASSERT_EQ(std::sscanf(output.c_str() + at, "[figures %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64
                                                   " %" SCNu64 " %" SCNu64 "]",
                              &working, &total, &peak, &read, &written, &largest),
                  6);
        EXPECT_GT(total, working);
        // The sink writes 0 where there is no far memory or checkpoint manager. Requiring more
        // than 0 keeps the comparisons with the file from passing on zeros alike.
        for (uint64_t figure : {peak, read, written, largest}) EXPECT_GT(figure, 0u);
        // The sink's figure is the memory limit plus working_slack_bytes, so the file has to
        // include that slack too.
        EXPECT_EQ(line("Working Memory:        "), to_string_bytes(working, 3));
        EXPECT_EQ(line("Total Memory:          "), to_string_bytes(total, 3));
        EXPECT_EQ(line("Logical Largest Checkpoint:    "), to_string_bytes(largest, 3));
        // These counters were read when the diagnostics arrived, so the file has to state the same
        // totals: far-memory traffic between the two would make them differ.
        EXPECT_EQ(line("Logical Peak Disk Usage:       "), to_string_bytes(peak, 3));
        EXPECT_EQ(line("Logical Disk Bytes Read:       "), to_string_bytes(read, 3));
        EXPECT_EQ(line("Logical Disk Bytes Written:    "), to_string_bytes(written, 3));
        // The file comes before the checkpoint goes.
        EXPECT_FALSE(std::filesystem::exists(checkpoint_file_name));
        const size_t resume_mark = text.find("--- Resuming From Checkpoint ---");
        EXPECT_EQ(resume_mark != std::string::npos, !contiguous);
        if (!contiguous) {
            // The resumed run's file also holds what the killed run logged: its beginning comes
            // first, then the mark, then the events after resuming.
            EXPECT_LT(text.find("Begin Computation"), resume_mark);
            EXPECT_LT(resume_mark, text.find("Resuming Computation", resume_mark));
        }
    }
}

}  // namespace
}  // namespace kvp::run_records_test
