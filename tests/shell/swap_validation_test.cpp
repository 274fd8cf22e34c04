// A swap-mode computation from the command line leaves one validation file
// beside its digits, after the machine's summary: the mode "validate" passes
// it, and what it states is what the run did: its mode and memory, its
// largest checkpoint against the checkpoints it wrote, its last digits and
// hashes against the digit files. Killed after its largest checkpoint and
// resumed, it says so and still knows that checkpoint. A file that cannot be
// written ends the run with the digits and the checkpoint kept, and the next
// start resumes and writes it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/command_line.h"
#include "core/text_format.h"
#include "platform/files/file_calls.h"
#include "platform/parallel/thread_priority.h"
#include "session/driver_steps.h"
#include "session/normal_float_session.h"
#include "session/validation_fixture.h"
#include "shell/compute_session_holder.h"
#include "shell/swap_run_fixture.h"
#include "support/console_capture.h"
#include "support/digit_oracle.h"

namespace kvp::swap_validation_test {
namespace {

namespace sr = kvp::test::swaprun;

// A size whose run writes its largest checkpoint in the middle (the 6th of
// 12), so that the killed run leaves several behind it and the resumed run
// writes several more; at 300,000 digits and below the largest is the first.
constexpr uint64_t kDigits = 400000;
const char* kDecFile = "Pi - Dec - Chudnovsky.txt";
const char* kHexFile = "Pi - Hex - Chudnovsky.txt";
const std::string kCheckpointNote = "[checkpoint bytes ";

// "custom pi" in swap mode over two far-memory paths in the working folder.
std::vector<std::string> swap_options() {
    return {"-dec:" + std::to_string(kDigits), "-mode:swap", "-M:64M", "-swap:raid0", "lane0/", "lane1/"};
}

// The folders the options name.
void make_lanes() {
    std::filesystem::create_directories("lane0");
    std::filesystem::create_directories("lane1");
}

std::vector<std::string> swap_command() {
    std::vector<std::string> words{"pause:-2", "priority:0", "custom", "pi"};
    for (const std::string& option : swap_options()) words.push_back(option);
    return words;
}

// The bytes of the numbers a checkpoint text keeps: the words its object
// blocks allocate, eight bytes each (Pi's far numbers are of 64-bit words).
uint64_t checkpoint_object_bytes(const std::string& text) {
    uint64_t bytes = 0;
    const std::string label = "\r\n    AL  :\t";
    for (size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
        bytes += 8 * std::stoull(text.substr(at + label.size()));
    }
    return bytes;
}

// In the child: whatever priority the far memory asks for, its workers keep
// the normal one; every checkpoint written states its bytes on the output,
// and the run kills itself (SIGKILL) once its `kill_at`-th checkpoint is in
// place (0: never).
void watch_checkpoints(uint64_t kill_at) {
    static uint64_t target = 0;
    static uint64_t seen = 0;
    target = kill_at;
    seen = 0;
    set_scheduler_call([](int, int) { return 0; });
    checkpoint_write_hooks().reached = [](CheckpointWriteStep step) {
        if (step == CheckpointWriteStep::new_file_written) {
            const std::string note = kCheckpointNote +
                                     std::to_string(checkpoint_object_bytes(sr::read_file(checkpoint_new_file_name))) +
                                     "]\n";
            if (::write(STDOUT_FILENO, note.data(), note.size()) < 0) _exit(4);
        }
        if (step == CheckpointWriteStep::file_renamed && ++seen == target) kill(getpid(), SIGKILL);
    };
}

// The bytes of each checkpoint a run's output states, in order.
std::vector<uint64_t> checkpoint_sizes(const std::string& output) {
    std::vector<uint64_t> sizes;
    for (size_t at = output.find(kCheckpointNote); at != std::string::npos;
         at = output.find(kCheckpointNote, at + 1)) {
        sizes.push_back(std::stoull(output.substr(at + kCheckpointNote.size())));
    }
    return sizes;
}

test::ChildResult run_swap(uint64_t kill_at = 0) {
    make_lanes();
    return sr::run_program_in(".", swap_command(), {}, [kill_at] { watch_checkpoints(kill_at); });
}

// A plain start, which finds the checkpoint and resumes it (ENTER typed).
test::ChildResult resume(const std::function<void()>& setup = {}) {
    return sr::run_program_in(".", sr::restart_arguments(), "\n", [setup] {
        watch_checkpoints(0);
        if (setup) setup();
    });
}

test::ChildResult validate(const std::string& name) {
    return sr::run_program_in(".", {"pause:-2", "validate"}, name + "\n");
}

// The session the command line plans: its working memory and the total of
// its regions in memory.
std::pair<uint64_t, uint64_t> planned_memory() {
    make_lanes();
    test::ConsoleCapture quiet;
    ComputeSessionHolder holder;
    std::vector<std::string> words{"kalvenor", "custom", "pi"};
    for (const std::string& option : swap_options()) words.push_back(option);
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    CommandLine::ArgumentList args(static_cast<int>(argv.size()), argv.data());
    args.set_current_index(2);
    parse_constant_options(holder, args);
    const NormalFloatSessionS& session = *holder.swap();
    return {session.memory_limit, session.memory_limit + session.sized_ram_buffers};
}

// The digits of the file's block under `title`, groups and position labels
// dropped; each label must be the position of the digit it follows.
std::string stated_last_digits(const std::string& text, const std::string& title, uint64_t total) {
    const size_t at = text.find("\r\n" + title + "\r\n");
    if (at == std::string::npos) return "<missing " + title + ">";
    std::vector<std::pair<uint64_t, uint64_t>> labels;  // digits so far, label
    std::string digits;
    for (size_t line = at + title.size() + 4;;) {
        const size_t end = text.find("\r\n", line);
        const std::string row = text.substr(line, end - line);
        if (row.empty()) break;
        const size_t mark = row.find(" :  ");
        for (char c : row.substr(0, mark)) {
            if (c != ' ') digits += c;
        }
        if (mark != std::string::npos) {
            std::string label = row.substr(mark + 4);
            label.erase(std::remove(label.begin(), label.end(), ','), label.end());
            labels.emplace_back(digits.size(), std::stoull(label));
        }
        line = end + 2;
    }
    const uint64_t first = total - digits.size();
    for (const auto& [count, label] : labels) EXPECT_EQ(label, first + count) << title;
    EXPECT_FALSE(labels.empty()) << title;
    return digits;
}

uint64_t hex_digits() {
    return ComputeSize::from_decimal(kDigits, true).hex_digits;
}

// What the file states of the digits is what the digit files in the folder
// give: the last digits and the hashes modulo 2^61-1 (GMP's).
void expect_digit_lines(const std::string& text) {
    const std::string dec = sr::read_file(kDecFile);
    const std::string hex = sr::read_file(kHexFile);
    ASSERT_EQ(dec.size(), kDigits + 2);
    ASSERT_EQ(hex.size(), hex_digits() + 2);
    const std::string dec_last = stated_last_digits(text, "Last Decimal Digits:", kDigits);
    ASSERT_GE(dec_last.size(), 50u);
    EXPECT_EQ(dec_last, dec.substr(dec.size() - dec_last.size()));
    const std::string hex_last = stated_last_digits(text, "Last Hexadecimal Digits:", hex_digits());
    ASSERT_GE(hex_last.size(), 50u);
    EXPECT_EQ(hex_last, hex.substr(hex.size() - hex_last.size()));
    EXPECT_EQ(test::validation_line(text, "Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = "),
              std::to_string(test::oracle_hash(dec, 10)));
    EXPECT_EQ(test::validation_line(text, "Hex Hash: Floor(|x| * 16^hex) mod (2^61 - 1) = "),
              std::to_string(test::oracle_hash(hex, 16)));
}

// The one validation file in the folder, which "validate" passes.
std::string passed_validation_file() {
    const std::vector<std::string> files = test::validation_files(".");
    EXPECT_EQ(files.size(), 1u) << sr::joined(files);
    if (files.empty()) return "";
    const test::ChildResult checked = validate(files.back());
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    EXPECT_TRUE(sr::contains(checked.output, "Validation Passed!")) << checked.output;
    return files.back();
}

// The text with `from` replaced by `to` no longer validates.
void expect_edit_fails(const std::string& text, const std::string& from, const std::string& to) {
    SCOPED_TRACE("edited: " + from);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    std::string edited = text;
    edited.replace(at, from.size(), to);
    sr::write_file("edited.txt", edited);
    const test::ChildResult checked = validate("edited.txt");
    EXPECT_EQ(checked.exit_code, 1) << checked.output;
    EXPECT_TRUE(sr::contains(checked.output, "Validation Failed")) << checked.output;
    std::filesystem::remove("edited.txt");
}

// A fresh run, then the same run killed after its largest checkpoint and
// resumed: each leaves one file that validates and states its run.
TEST(SwapValidation, AFreshAndAResumedRunEachLeaveAFileThatStatesTheirRun) {
    const auto [working, total] = planned_memory();
    const test::ChildResult fresh = run_swap();
    ASSERT_EQ(fresh.exit_code, 0) << sr::tail(fresh.output);
    const std::string& out = fresh.output;

    // The summary, the machine, then the file.
    const size_t summary = out.find("Start-to-End Wall Time:");
    const size_t machine = out.find("\nProcessor(s):", summary);
    const size_t announced = out.find("\nValidation File: Pi - ", summary);
    ASSERT_NE(summary, std::string::npos) << sr::tail(out);
    EXPECT_NE(out.find("\nVersion:", summary), std::string::npos) << sr::tail(out);
    EXPECT_NE(out.find("\nTopology:", summary), std::string::npos) << sr::tail(out);
    ASSERT_NE(machine, std::string::npos) << sr::tail(out);
    ASSERT_NE(announced, std::string::npos) << sr::tail(out);
    EXPECT_LT(machine, announced);

    const std::string name = passed_validation_file();
    ASSERT_FALSE(name.empty());
    EXPECT_TRUE(sr::contains(out, "\nValidation File: " + name + "\n")) << sr::tail(out);
    EXPECT_EQ(sr::joined(sr::run_leftovers(".")), "(none)");
    const std::string text = sr::read_file(name);
    auto line = [&text](const char* label) { return test::validation_line(text, label); };
    EXPECT_EQ(line("Computation Mode:      "), "Swap Mode");
    // The working region as the screen shows it, slack and all.
    EXPECT_EQ(line("Working Memory:        "), to_string_bytes(working + working_slack_bytes, 3));
    // The total counts the child program itself beside the regions: the
    // figure its memory requirements showed.
    const std::string stated_total = line("Total Memory:          ");
    uint64_t total_bytes = 0;
    for (char c : stated_total.substr(0, stated_total.find(' '))) {
        if (c != ',') total_bytes = total_bytes * 10 + static_cast<uint64_t>(c - '0');
    }
    EXPECT_GT(total_bytes, total);
    EXPECT_EQ(stated_total, to_string_bytes(total_bytes, 3));
    const size_t shown = out.rfind("\n    Total Memory ");
    ASSERT_NE(shown, std::string::npos) << sr::tail(out);
    EXPECT_TRUE(sr::contains(out.substr(shown + 1, out.find('\n', shown + 1) - shown - 1),
                             to_string_bytes(total_bytes, 2)))
        << sr::tail(out);
    const std::vector<uint64_t> sizes = checkpoint_sizes(out);
    ASSERT_GE(sizes.size(), 2u) << sr::tail(out);
    const uint64_t largest = *std::max_element(sizes.begin(), sizes.end());
    EXPECT_GT(largest, 0u);
    EXPECT_EQ(line("Logical Largest Checkpoint:    "), to_string_bytes(largest, 3));
    for (const char* label : {"Logical Peak Disk Usage:       ", "Logical Disk Bytes Read:       ",
                              "Logical Disk Bytes Written:    "}) {
        EXPECT_NE(line(label).rfind("0 (", 0), 0u) << label << line(label);
    }
    EXPECT_EQ(line("Is Contiguous:              "), "Yes");
    EXPECT_NE(line("Timer Sanity Check:         "), "Disabled due to checkpoint restart");
    expect_digit_lines(text);
    expect_edit_fails(text, "Is Contiguous:              Yes", "Is Contiguous:              No ");
    const std::string fresh_digits[] = {sr::read_file(kDecFile), sr::read_file(kHexFile)};

    // Killed once the largest checkpoint is in place: the later ones are
    // smaller, so only the checkpoint file carries its size over.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename() != "lane0" && entry.path().filename() != "lane1") {
            std::filesystem::remove_all(entry.path());
        }
    }
    const uint64_t kill_at = static_cast<uint64_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin()) + 1;
    std::string listed;
    for (uint64_t size : sizes) listed += " " + std::to_string(size);
    std::printf("[ figures  ] checkpoint bytes:%s; killed after checkpoint %" PRIu64 "\n", listed.c_str(), kill_at);
    if (kill_at == sizes.size() || *std::max_element(sizes.begin() + kill_at, sizes.end()) == largest) {
        std::printf("[ note     ] no smaller checkpoint after the largest: the carried size is not singled out\n");
    }
    const test::ChildResult killed = run_swap(kill_at);
    ASSERT_EQ(killed.term_signal, SIGKILL) << sr::tail(killed.output);
    ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name));
    EXPECT_TRUE(test::validation_files(".").empty());
    const test::ChildResult resumed = resume();
    ASSERT_EQ(resumed.exit_code, 0) << sr::tail(resumed.output);
    EXPECT_TRUE(sr::contains(resumed.output, sr::kResuming)) << sr::tail(resumed.output);

    const std::string again = passed_validation_file();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(sr::joined(sr::run_leftovers(".")), "(none)");
    EXPECT_EQ(sr::read_file(kDecFile), fresh_digits[0]);
    EXPECT_EQ(sr::read_file(kHexFile), fresh_digits[1]);
    const std::string restarted = sr::read_file(again);
    std::vector<uint64_t> both = checkpoint_sizes(killed.output);
    for (uint64_t size : checkpoint_sizes(resumed.output)) both.push_back(size);
    EXPECT_EQ(test::validation_line(restarted, "Logical Largest Checkpoint:    "),
              to_string_bytes(*std::max_element(both.begin(), both.end()), 3));
    EXPECT_EQ(test::validation_line(restarted, "Is Contiguous:              "), "No");
    EXPECT_EQ(test::validation_line(restarted, "Timer Sanity Check:         "), "Disabled due to checkpoint restart");
    // The first run's log, an empty line, the resume's line, the new lines.
    const size_t log = restarted.find("\r\nEvent Log:\r\n");
    ASSERT_NE(log, std::string::npos);
    const size_t mark = restarted.find("\t" + sr::kLogResumed + "\r\n", log);
    ASSERT_NE(mark, std::string::npos) << restarted.substr(log);
    const size_t mark_line = restarted.rfind("\r\n", mark) + 2;
    EXPECT_EQ(restarted.substr(mark_line - 4, 4), "\r\n\r\n");
    EXPECT_LT(restarted.find("\tBegin Computation\r\n", log), mark);
    EXPECT_LT(mark, restarted.find("\tResuming Computation\r\n", log));
    expect_digit_lines(restarted);
    expect_edit_fails(restarted, "\t" + sr::kLogResumed, "\t");
}

// Refuses the creation of Pi's validation file (its staged name).
class NoValidationFile final : public FileSystemCalls {
public:
    int open(const char* path, int flags, unsigned mode) override {
        const std::string name = std::filesystem::path(path).filename().string();
        const bool validation = name.rfind("Pi - 2", 0) == 0 && name.find(".txt.unfinished-") != std::string::npos;
        if (validation && (flags & O_CREAT) != 0) {
            errno = EACCES;
            return -1;
        }
        return FileSystemCalls::open(path, flags, mode);
    }
};

TEST(SwapValidation, AFileThatCannotBeWrittenKeepsTheDigitsAndTheCheckpointForTheNextStart) {
    make_lanes();
    const test::ChildResult refused = sr::run_program_in(".", swap_command(), {}, [] {
        watch_checkpoints(0);
        static NoValidationFile calls;
        set_file_calls(&calls);
    });
    EXPECT_EQ(refused.term_signal, 0);
    EXPECT_EQ(refused.exit_code, 1) << sr::tail(refused.output);
    // What failed, and on which file.
    EXPECT_TRUE(sr::contains(refused.output, "Unable to create file.")) << sr::tail(refused.output);
    EXPECT_TRUE(sr::contains(refused.output, "Path:   Pi - 2")) << sr::tail(refused.output);
    EXPECT_FALSE(sr::contains(refused.output, "Validation File:")) << sr::tail(refused.output);
    EXPECT_TRUE(test::validation_files(".").empty());
    const std::string digits[] = {sr::read_file(kDecFile), sr::read_file(kHexFile)};
    EXPECT_EQ(digits[0].size(), kDigits + 2);
    EXPECT_EQ(digits[1].size(), hex_digits() + 2);
    ASSERT_TRUE(std::filesystem::exists(checkpoint_file_name)) << sr::tail(refused.output);

    const test::ChildResult resumed = resume();
    ASSERT_EQ(resumed.exit_code, 0) << sr::tail(resumed.output);
    EXPECT_TRUE(sr::contains(resumed.output, sr::kResuming)) << sr::tail(resumed.output);
    const std::string name = passed_validation_file();
    ASSERT_FALSE(name.empty());
    const std::string text = sr::read_file(name);
    EXPECT_EQ(test::validation_line(text, "Is Contiguous:              "), "No");
    EXPECT_EQ(sr::read_file(kDecFile), digits[0]);
    EXPECT_EQ(sr::read_file(kHexFile), digits[1]);
    expect_digit_lines(text);
    EXPECT_EQ(sr::joined(sr::run_leftovers(".")), "(none)");
}

}  // namespace
}  // namespace kvp::swap_validation_test
