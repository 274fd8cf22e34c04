#include "core/fatal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"

namespace kvp {

int32_t pause_level = 0;
bool pause_on_exit = true;

namespace {

// The first thread to end the program owns the ending; any other thread that
// tries blocks for good, so exit handlers run once and never concurrently.
std::atomic<bool> exit_claimed{false};
std::atomic<int> exit_code_taken{1};

// Static initialisation runs on the main thread.
const std::thread::id main_thread_id = std::this_thread::get_id();

enum class ExitStage { none, claimed, exiting };
thread_local ExitStage exit_stage = ExitStage::none;

void claim_exit() {
    if (exit_stage != ExitStage::none) return;
    if (exit_claimed.exchange(true, std::memory_order_acq_rel)) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    exit_stage = ExitStage::claimed;
}

}  // namespace

void fatal_error(const char* message) {
    claim_exit();
    if (message != nullptr) {
        Console::print("\n", ' ');
        Console::println();
        Console::println_color(message, 'R');
    }
    Console::print("\n", 'w');
    Console::println();
    exit_program(1);
}

void exit_program(int code) {
    claim_exit();
    if (exit_stage == ExitStage::exiting) {
        // Reached again from an exit handler of this same ending: running the
        // handlers a second time is undefined, so leave with the first code.
        std::fflush(stdout);
        std::_Exit(exit_code_taken.load());
    }
    exit_stage = ExitStage::exiting;
    exit_code_taken.store(code);
    Console::reset_color();
    if (pause_on_exit) Console::pause(' ');
    if (std::this_thread::get_id() != main_thread_id) {
        // Other threads (the main one among them) may still be running:
        // destroying static objects under them is undefined, so skip the
        // exit handlers and only flush what the console holds.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    std::exit(code);
}

void end_program(int code) {
    claim_exit();
    exit_stage = ExitStage::exiting;
    exit_code_taken.store(code);
    std::exit(code);
}

namespace Console {

bool pause_by_level(char color) {
    print("Press ENTER to continue . . .", color);
    if (pause_level >= -1) {
        read_line('T');
        return !ConsoleIO::backend().input_ended();
    }
    // The colours an answered pause leaves, so the output does not depend on
    // whether anyone answered.
    set_color('T');
    set_color('w');
    return false;
}

void pause(char color) { pause_by_level(color); }

}  // namespace Console
}  // namespace kvp
