// The terminate handler: a failure that reaches std::terminate is reported
// and ends the program with exit code 1 instead of an abort.
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/console_colours.h"
#include "core/raise.h"
#include "core/terminate.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using namespace kvp::test::colours;

// Destructors are noexcept: a failure raised inside one reaches std::terminate.
struct FailsOnDestruction {
    // The sizes 1 and 2 come back as "Buffer Size" and "Required Size" in the expected report.
    ~FailsOnDestruction() { throw_buffer_too_small("Holder::~Holder()", 1, 2); }
};

// An exception that leaves a noexcept function calls std::terminate while it is still the active
// one, so the handler can look at what was thrown. It also keeps the exception from reaching code
// further up that might catch it.
void noexcept_call(void (*raise)()) noexcept { raise(); }

struct TerminateCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*body)();
    std::string expected;
};

TEST(TerminateHandler, ReportsTheFailureAndExitsWithOne) {
    // Every expected text ends with white, a line feed and the colour reset; what comes before
    // depends on the kind of value thrown.
    const TerminateCase cases[] = {
        {"family exception from a destructor",
         [] {
             // Installed inside the body, so the handler is set in the child and the test process
             // keeps its own.
             install_terminate_handler();
             { FailsOnDestruction holder; }
         },
         kRed + "\n\nException Encountered: BufferTooSmallException\n\nBuffer is too small:\n"
             "    Function:       Holder::~Holder()\n    Buffer Size:    1\n    Required Size:  2\n\n\n" +
             kWhite + "\n" + kReset},
        {"standard exception",
         [] {
             install_terminate_handler();
             noexcept_call([] { throw std::runtime_error("boom"); });
         },
         kRed + "Uncaught std exception: boom\n" + kWhite + "\n" + kReset},
        {"a value of no known type",
         [] {
             install_terminate_handler();
             // An int is neither a standard exception nor text, so the handler has no message to
             // show and prints a fixed one.
             noexcept_call([] { throw 0; });
         },
         kRed + "Internal error: unexpected exception type\n" + kWhite + "\n" + kReset},
        {"plain C text",
         [] {
             install_terminate_handler();
             // The thrown literal decays to const char*, which is the type the handler has to
             // recognise to print the text.
             noexcept_call([] { throw "Lengths do not match."; });
         },
         kRed + "Internal error: Lengths do not match.\n" + kWhite + "\n" + kReset},
        {"no active exception",
         [] {
             install_terminate_handler();
             std::terminate();
         },
         kRed + "Internal error: terminate called without an active exception\n" + kWhite + "\n" + kReset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto result = test::run_in_child(c.body);
        // A signal of 0 rules out an abort, which would end the child through SIGABRT.
        EXPECT_EQ(result.term_signal, 0);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST(TerminateHandler, FailureWhileEndingDoesNotLoop) {
    auto result = test::run_in_child([] {
        install_terminate_handler();
        // Makes the ending fail in turn: the terminate call below leads to an exit, the exit runs
        // this handler, and the handler calls std::terminate again. The second call has to end the
        // process without starting over.
        std::atexit([] { std::terminate(); });
        std::terminate();
    });
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    // The first and the last match sit at the same position, so the message was not printed a
    // second time.
    EXPECT_EQ(result.output.find("Internal error"), result.output.rfind("Internal error"));
}

}  // namespace
}  // namespace kvp
