// Runs of the built program as a child process for the benchmarks that time
// whole computations: its arguments, a fresh working folder (or one the
// caller made), its printed total computation time, wall time and CPU
// utilization, what it printed, and the decimal digit file it wrote.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvp::bench {

struct ProgramRun {
    double computation_seconds = 0;
    double wall_seconds = 0;
    // What the program printed as "Start-to-End Wall Time:" and "CPU
    // Utilization:" (percent of one core); negative when absent.
    double program_wall_seconds = -1;
    double cpu_percent = -1;
    std::string digits;  // the integer part and the digits after the point, without the point
    std::string failure;  // empty when the run went well
    std::string text;     // what it printed, without colour escapes
};

// A figure the program printed, in `format`, or "-" when it printed none.
inline std::string printed_figure(double value, const char* format) {
    if (value < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The text without its colour escapes (ESC [ ... letter).
inline std::string without_escapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) i++;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The number (seconds, a percentage) printed after `label`, or a negative
// number when absent.
inline double seconds_after(const std::string& text, std::string_view label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Runs `arguments` (the first is the executable) in `folder` with stdin from
// `input` (a file path; empty: /dev/null); returns its exit code (128 + signal when killed) and its
// stdout and stderr together in `output`, its resource use in `usage` when
// given. Safe to call from several threads at once: the pipe and input
// descriptors are closed on exec, so no other child holds a pipe open.
// `on_output`, when given, sees the child's id and all it has printed so
// far after each read, while the child still runs.
inline int run_child(const std::vector<std::string>& arguments, const std::filesystem::path& folder, std::string& output,
                     struct rusage* usage = nullptr, const std::string& input = {},
                     const std::function<void(pid_t, const std::string&)>& on_output = {}) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int null_input = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
        if (null_input < 0 || chdir(folder.c_str()) != 0) _exit(126);
        dup2(null_input, 0);
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        close(null_input);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    char buffer[1 << 16];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) != 0) {
        if (got > 0) {
            output.append(buffer, static_cast<size_t>(got));
            if (on_output) on_output(pid, output);
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (wait4(pid, &status, 0, usage) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The decimal digit file a run left in `folder` ("... - Dec - ....txt"),
// or an empty path.
inline std::filesystem::path decimal_digit_file(const std::filesystem::path& folder) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(" - Dec - ") != std::string::npos && name.ends_with(".txt")) {
            return entry.path();
        }
    }
    return {};
}

// Runs "<executable> pause:-2 priority:0 <arguments>" in `folder` with
// `script` as its stdin (none: /dev/null), and reads what it printed and the
// decimal digits it wrote; the folder is left as the run left it. A failed
// run says why in `failure`.
inline ProgramRun run_program_in(const std::filesystem::path& folder, const std::string& executable,
                                 const std::vector<std::string>& arguments, const std::string& script = {}) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> all = {executable, "pause:-2", "priority:0"};
    all.insert(all.end(), arguments.begin(), arguments.end());

    ProgramRun run;
    std::string output;
    const Clock::time_point start = Clock::now();
    std::string input;
    if (!script.empty()) {
        input = (folder / "stdin.txt").string();
        std::ofstream(input, std::ios::binary) << script;
    }
    const int code = run_child(all, folder, output, nullptr, input);
    run.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();

    run.text = without_escapes(output);
    run.computation_seconds = seconds_after(run.text, "Total Computation Time:");
    run.program_wall_seconds = seconds_after(run.text, "Start-to-End Wall Time:");
    run.cpu_percent = seconds_after(run.text, "CPU Utilization:");
    const std::filesystem::path file = decimal_digit_file(folder);
    if (code != 0) {
        run.failure = "exit code " + std::to_string(code);
    } else if (run.computation_seconds < 0) {
        run.failure = "no \"Total Computation Time:\" in its output";
    } else if (file.empty()) {
        run.failure = "no decimal digit file";
    } else {
        std::ifstream in(file, std::ios::binary);
        run.digits.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const size_t point = run.digits.find('.');
        if (point != std::string::npos) run.digits.erase(point, 1);
    }
    return run;
}

// The last `characters` of a run's output.
inline std::string output_tail(const ProgramRun& run, size_t characters = 2000) {
    return run.text.substr(run.text.size() > characters ? run.text.size() - characters : 0);
}

// run_program_in a fresh temporary folder, removed afterwards; a failed run
// also prints the end of its output to stderr.
inline ProgramRun run_program(const std::string& executable, const std::vector<std::string>& arguments,
                              const std::string& script = {}) {
    namespace fs = std::filesystem;
    std::string folder_name = (fs::temp_directory_path() / "kalvenor-bench-XXXXXX").string();
    if (mkdtemp(folder_name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = folder_name;
    ProgramRun run = run_program_in(folder, executable, arguments, script);
    if (!run.failure.empty()) std::fprintf(stderr, "%s\n", output_tail(run).c_str());
    fs::remove_all(folder);
    return run;
}

}  // namespace kvp::bench
