/*
 * Turns failures that nobody caught into a printed report and exit code 1. The terminate handler
 * and end_after_thread_failure both use report_current_exception, which rethrows the exception in
 * flight to find its type. The handler then leaves through exit_program, a failing thread through
 * fatal_error.
 */
#include "core/terminate.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"

namespace kvp {

namespace {

void report_internal_error(std::string_view text) {
    Console::set_color('R');
    Console::print_label_value_line("Internal error", text, ' ');
    Console::set_color('w');
}

[[noreturn]] void on_terminate() noexcept {
    // A failure while reporting (or in an exit handler) would enter here
    // again; by then there is nothing safe left to do but leave.
    static std::atomic<bool> entered{false};
    if (entered.exchange(true)) std::_Exit(1);

    // Without an exception being handled, the bare throw in report_current_exception would call
    // std::terminate again, so that case gets its own text.
    if (std::current_exception()) {
        report_current_exception();
    } else {
        report_internal_error("terminate called without an active exception");
    }
    Console::println();
    exit_program(1);
}

}  // namespace

void report_current_exception() {
    // The Exception handler stands first, so a type that is also a std::exception still prints
    // itself.
    try {
        throw;
    } catch (const Exception& e) {
        e.print();
    } catch (const std::exception& e) {
        Console::set_color('R');
        Console::print_label_value_line("Uncaught std exception", e.what(), ' ');
        Console::set_color('w');
    } catch (const char* text) {
        report_internal_error(text ? text : "");
    } catch (...) {
        report_internal_error("unexpected exception type");
    }
}

void end_after_thread_failure(std::string_view heading) {
    std::unique_lock<std::mutex> lock(console_mutex);
    Console::print_warning(heading);
    report_current_exception();
    fatal_error("");
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace kvp
