// The ways into the I/O performance analysis: its options screen and menu,
// the command line of the mode "benchio" and the run of a "BenchIO"
// configuration.
#pragma once

#include "core/command_line.h"
#include "core/option_table.h"

namespace kvp {

class IoBenchmark;

// The options screen; false when the analysis cannot start (what a run takes,
// its working memory and I/O buffers, is past the address space), which it
// says in place of choice 0; the memory warning counts the same figure.
bool Menu_IoBenchmark(IoBenchmark& benchmark);

// The menu loop, the memory fitted (fit_io_analysis_memory) before each
// screen: choices 1, 3 to 5 and 20, 21 change or save the settings, 0
// runs the analysis and ends the menu (offered only while the screen allows
// it); any other number is refused naming the choices. What a screen or the
// run raises leaves the menu. The end of the input ends the program with
// "Unexpected end of input.", running nothing.
void io_benchmark_menu(IoBenchmark& benchmark);

// "benchio" with the list at its keyword: every following argument through
// `table` (an unknown key ends the program with 1), the screen, the run. No
// keyword left raises "Expected more parameters.".
void io_benchmark_run_command_line(IoBenchmark& benchmark, CommandLine::ArgumentList& args,
                                   const OptionTable<IoBenchmark>& table);

// A "BenchIO" configuration's run: the screen, then the analysis; settings
// the screen refuses raise InvalidParametersException "Cannot run benchmark
// with these parameters.".
void io_benchmark_run_config(IoBenchmark& benchmark);

}  // namespace kvp
