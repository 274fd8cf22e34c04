// Program entry: paths, the top-level guard and the start sequence.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kvp::CommandLine {
class ArgumentList;
}

namespace kvp {

extern std::vector<std::string> program_arguments;
extern std::string executable_path;
extern std::string executable_folder_path;

void init_program_paths(int argc, const char* const* argv);

// Reads the target of /proc/self/exe, growing the buffer until the path fits.
// `link` is a seam for tests; the program reads /proc/self/exe.
void get_executable_path(const char* link = "/proc/self/exe");
void executable_folder();

int run_program(int argc, const char* const* argv);

// Runs the start sequence under the guard that turns every escaping failure
// into a report and exit code 1, then applies the pause rule.
int run_guarded(kvp::CommandLine::ArgumentList& args);
int run_guarded(const std::function<int()>& body);

int run_start(kvp::CommandLine::ArgumentList& args);

}  // namespace kvp
