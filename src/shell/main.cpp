/*
 * Runs the start in order: terminate handler, paths, program, exit code.
 */
#include "core/fatal.h"
#include "core/terminate.h"
#include "shell/entry.h"

int main(int argc, char** argv) {
    kvp::install_terminate_handler();
    kvp::init_program_paths(argc, argv);
    kvp::end_program(kvp::run_program(argc, argv));
}
