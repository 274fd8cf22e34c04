// Runs of the built program as a child process for the benchmarks that time
// whole computations: its arguments, a fresh working folder, its printed
// total computation time, wall time and CPU utilization, and the decimal
// digit file it wrote.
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
};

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
// given.
inline int run_child(const std::vector<std::string>& arguments, const std::filesystem::path& folder, std::string& output,
                     struct rusage* usage = nullptr, const std::string& input = {}) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int null_input = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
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
        if (got > 0) output.append(buffer, static_cast<size_t>(got));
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

// Runs "<executable> pause:-2 priority:0 <arguments>" in a fresh temporary
// folder with `script` as its stdin (none: /dev/null), reads what it printed and the decimal
// digits it wrote, and removes the folder. A failed run says why in
// `failure` and prints the end of its output to stderr.
inline ProgramRun run_program(const std::string& executable, const std::vector<std::string>& arguments,
                              const std::string& script = {}) {
    namespace fs = std::filesystem;
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> all = {executable, "pause:-2", "priority:0"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string folder_name = (fs::temp_directory_path() / "kalvenor-bench-XXXXXX").string();
    if (mkdtemp(folder_name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = folder_name;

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

    const std::string text = without_escapes(output);
    run.computation_seconds = seconds_after(text, "Total Computation Time:");
    run.program_wall_seconds = seconds_after(text, "Start-to-End Wall Time:");
    run.cpu_percent = seconds_after(text, "CPU Utilization:");
    const fs::path file = decimal_digit_file(folder);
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
    if (!run.failure.empty()) {
        std::fprintf(stderr, "%s\n", text.substr(text.size() > 2000 ? text.size() - 2000 : 0).c_str());
    }
    fs::remove_all(folder);
    return run;
}

}  // namespace kvp::bench
