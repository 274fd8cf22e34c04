// The argument list's current pair and the keyword dispatch over it.
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "support/child_process.h"

namespace kvp {
namespace {

using CommandLine::ArgumentList;
using CommandLine::KeywordTable;

// The handlers capture nothing and record their calls here, so each test clears it before
// dispatching.
std::vector<std::string> handled;

// The three keywords are prefixes of one another, so a dispatch that matched by prefix would call
// the wrong handler. Each handler takes its pair, which moves the list on; without that the
// dispatch loop below would not end.
KeywordTable keyword_table() {
    return {
        {"bench", [](ArgumentList& args) { handled.push_back("bench " + args.take().second); }},
        {"benchmark", [](ArgumentList& args) { handled.push_back("benchmark " + args.take().second); }},
        {"b", [](ArgumentList& args) { handled.push_back("b " + args.take().second); }},
    };
}

TEST(CommandLineDispatch, TheKeyIsTheTextBeforeTheFirstColon) {
    // The first entry is the program name and is skipped. "b::c:d" splits at its first colon into
    // "b" and ":c:d", while "benchmark" and "bench:" both give an empty value.
    const char* argv[] = {"kalvenor", "bench:xyz", "benchmark", "b::c:d", "bench:"};
    ArgumentList args(5, argv);
    EXPECT_EQ(args.current(), (std::pair<std::string, std::string>{"bench", "xyz"}));
    handled.clear();
    const KeywordTable table = keyword_table();
    while (args.current_index() < args.size()) EXPECT_TRUE(args.dispatch(table, true));
    EXPECT_EQ(handled, (std::vector<std::string>{"bench xyz", "benchmark ", "b :c:d", "bench "}));
    // Nothing left: the accessor and the dispatch both ask for more.
    EXPECT_THROW(args.current(), CommandLine::CommandLineException);
    EXPECT_THROW(args.dispatch(table, true), CommandLine::CommandLineException);
}

TEST(CommandLineDispatch, UnknownKeysAreLeftOrRejected) {
    const KeywordTable table = keyword_table();
    // Different case, a shortened keyword, a lengthened one and an empty argument: a match has to
    // be exact.
    for (const char* key : {"Bench", "BENCH:1", "benc", "bench2", ""}) {
        SCOPED_TRACE(key);
        const char* argv[] = {"kalvenor", key};
        ArgumentList args(2, argv);
        handled.clear();
        // With false an unknown key is no error: the call returns false and the argument stays
        // current for another reader.
        EXPECT_FALSE(args.dispatch(table, false));
        EXPECT_EQ(args.current_index(), 1u);
        EXPECT_TRUE(handled.empty());
    }

    // With true an unknown key ends the process with code 1, so the call needs a child process.
    const test::ChildResult child = test::run_in_child([] {
        Console::color_enabled = true;
        pause_on_exit = false;
        const char* argv[] = {"kalvenor", "Bench:25m"};
        ArgumentList args(2, argv);
        args.dispatch(keyword_table(), true);
    });
    EXPECT_EQ(child.exit_code, 1);
    const std::string red(Console::color_sequence('R'));
    // Only the key is named, without the value "25m". The comparison covers the start of the
    // output and leaves open what follows.
    EXPECT_EQ(child.output.rfind("\n" + red + "Invalid Parameter: Bench\n", 0), 0u) << child.output;
}

}  // namespace
}  // namespace kvp
