#include "core/terminate.h"

#include <atomic>
#include <cstdlib>
#include <exception>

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

    if (std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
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
    } else {
        report_internal_error("terminate called without an active exception");
    }
    Console::println();
    exit_program(1);
}

}  // namespace

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace kvp
