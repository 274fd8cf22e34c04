/*
 * Exercises load_environment and make_default_environment against environment.cfg in the current
 * folder. Test bodies run through in_fresh_process, so each starts in an empty folder and a failed
 * check reaches the parent as exit code 1. A body sets up a FakeMachine, then calls
 * detect_machine, in that order because detection has to see the system root the machine installs.
 * After that it inspects the default tree, or captures the console, loads, and compares messages,
 * returned object and file bytes. kEightCoreFile serves both as the expected generated text and as
 * the base that replaced() edits.
 */
#include "platform/topology/environment_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/object.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/numa.h"
#include "platform/topology/pin_order.h"
#include "console_capture.h"
#include "core/exceptions.h"
#include "platform/topology/env_test_util.h"

namespace kvp {
namespace {

// A relative name, so it resolves inside the folder in_fresh_process has just made current; the
// bodies do not see each other's files.
const char* const kFile = "environment.cfg";
// The complete output of a load that finds a file and accepts it. Comparing for equality with it
// also shows that neither the generating line nor a warning was printed.
const char* const kLoadLines = "Loading Environment Configuration...\nLoading configuration file...\n";

using test::detect_machine;

// Keeps the array's order, so a comparison with a vector checks the sequence as well as the
// members. An empty array gives an empty vector.
std::vector<int64_t> integers_of(const ConfigArrayNode& array) {
    std::vector<int64_t> values;
    for (const auto& element : array.elements()) values.push_back(element->expect_integer("").value());
    return values;
}

// Changes the first occurrence only. If the text is not found, the check fails and the input comes
// back unchanged, so a case whose pattern no longer fits kEightCoreFile is reported instead of
// quietly testing an unedited file.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The whole file written for 8 cores on two nodes, byte for byte.
const char* const kEightCoreFile =
    "\xEF\xBB\xBF//\r\n"
    "//  Kalvenor Environment Configuration File\r\n"
    "//\r\n"
    "{\r\n"
    "\r\n"
    "    //  \r\n"
    "    //  Auto-Detected Hardware Topology\r\n"
    "    //  \r\n"
    "    //  Don't modify this unless you know what you're doing. This section\r\n"
    "    //  needs to match Kalvenor's view of the hardware or the config will\r\n"
    "    //  fail to load.\r\n"
    "    //  \r\n"
    "    //  If you change your hardware configuration, you may need to force\r\n"
    "    //  Kalvenor to regenerate this file.\r\n"
    "    //  \r\n"
    "    //  Notes:\r\n"
    "    //  \r\n"
    "    //    - On Linux, the core ids map 1-to-1 with the OS numbers.\r\n"
    "    //      The id number is the bit position in the \"cpu_set_t\" mask.\r\n"
    "    //  \r\n"
    "    //    - On Windows, 1-to-1 mapping is not possible when there are multiple\r\n"
    "    //      processor groups. So Kalvenor defines its own core id mapping.\r\n"
    "    //  \r\n"
    "    DetectedHardware : {\r\n"
    "        LogicalCores : [0 1 2 3 4 5 6 7]\r\n"
    "        MemoryNodes : {\r\n"
    "            0 : [0 1 2 3]\r\n"
    "            1 : [4 5 6 7]\r\n"
    "        }\r\n"
    "    }\r\n"
    "\r\n"
    "    //  \r\n"
    "    //  Static-Pin Order\r\n"
    "    //  \r\n"
    "    //  Used by: BBP Digit Extractor\r\n"
    "    //  \r\n"
    "    //  Pin threads to the following cores in a round-robin fashion.\r\n"
    "    //  \r\n"
    "    //  The default ordering is heuristically chosen to minimize the chance\r\n"
    "    //  that threads will land on the same physical cores until all of them\r\n"
    "    //  are used up. But it tends to be wrong on multi-socket machines. Feel\r\n"
    "    //  free to tweak the ordering. But it won't matter if you always intend\r\n"
    "    //  to use every logical core in the system.\r\n"
    "    //  \r\n"
    "    StaticPinOrder : [7 6 5 4 3 2 1 0]\r\n"
    "}\r\n";

// Both loads run in one process on the same machine: the first finds an empty folder and
// generates, the second finds what the first wrote. A difference between writer and reader would
// show up in the second half.
TEST(EnvironmentFileDeathTest, FirstLoadWritesTheFileAndTheSecondReadsItBack) {
    test::in_fresh_process("first-and-second", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        // Built before either load, so both results are measured against the same independent
        // tree.
        std::unique_ptr<Object> defaults = make_default_environment();

        test::ConsoleCapture console("", false);
        std::unique_ptr<Object> first = load_environment();
        // take() hands over the text so far and starts afresh, which is why the check after the
        // second load sees that load's lines alone.
        EXPECT_EQ(console.take(),
                  "Loading Environment Configuration...\n"
                  "No configuration found. Generating default file...\n"
                  "Loading configuration file...\n");
        // Compared as raw bytes, so the leading byte order mark, the CRLF line ends and the
        // trailing blanks in the comment lines count too.
        EXPECT_EQ(test::file_bytes(kFile), kEightCoreFile);
        EXPECT_TRUE(first->equals(*defaults));

        std::unique_ptr<Object> second = load_environment();
        EXPECT_EQ(console.take(), kLoadLines);
        EXPECT_TRUE(second->equals(*defaults));
        // Reading must not rewrite the file, even with identical settings.
        EXPECT_EQ(test::file_bytes(kFile), kEightCoreFile);
    });
}

TEST(EnvironmentFileDeathTest, DefaultContentFollowsTheMachine) {
    test::in_fresh_process("defaults", [] {
        // Node 0 lists 0-1,4, which expands to cores 0, 1 and 4, and node 1 gets 2, 3 and 5. Node
        // 2 has a blank cpulist: it exists but owns no cores.
        test::FakeMachine machine("machine", 6, {"0-1,4", "2-3,5", ""});
        detect_machine();
        std::unique_ptr<Object> root = make_default_environment();
        // An ASSERT here leaves the body's lambda, which keeps the indexing below from running on
        // too few entries. exit_with_child_results still runs afterwards and turns the failure
        // into exit code 1.
        ASSERT_EQ(root->size(), 2u);
        EXPECT_EQ(root->entries()[0]->key, "DetectedHardware");
        EXPECT_EQ(root->entries()[1]->key, "StaticPinOrder");
        const Object& hardware = root->get_object("DetectedHardware");
        ASSERT_EQ(hardware.size(), 2u);
        EXPECT_EQ(integers_of(hardware.get_array("LogicalCores")), (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
        const Object& nodes = hardware.get_object("MemoryNodes");
        ASSERT_EQ(nodes.size(), 3u);
        EXPECT_EQ(integers_of(nodes.get_array("0")), (std::vector<int64_t>{0, 1, 4}));
        EXPECT_EQ(integers_of(nodes.get_array("1")), (std::vector<int64_t>{2, 3, 5}));
        // A node without cores stays in the tree as an empty array; it is not dropped, so the size
        // above is 3.
        EXPECT_TRUE(nodes.get_array("2").empty());
        // The expected order runs from the highest core down to 0, even though the two nodes' core
        // numbers are interleaved on this machine.
        EXPECT_EQ(integers_of(root->get_array("StaticPinOrder")), (std::vector<int64_t>{5, 4, 3, 2, 1, 0}));
    });
}

// Two processes are needed because detection happens once per process; a second machine in the
// same one would still be seen with the first one's cores.
TEST(EnvironmentFileDeathTest, MachineWithoutNodesOrCores) {
    test::in_fresh_process("no-nodes", [] {
        // With no node lists FakeMachine leaves the node folder out, and MemoryNodes is then
        // expected to be present but empty.
        test::FakeMachine machine("machine", 4);
        detect_machine();
        std::unique_ptr<Object> root = make_default_environment();
        EXPECT_TRUE(root->get_object("DetectedHardware").get_object("MemoryNodes").empty());
        EXPECT_EQ(integers_of(root->get_object("DetectedHardware").get_array("LogicalCores")),
                  (std::vector<int64_t>{0, 1, 2, 3}));
    });
    test::in_fresh_process("no-cores", [] {
        // Zero processors still produce a cpuinfo file, only with nothing in it.
        test::FakeMachine machine("machine", 0);
        detect_machine();
        std::unique_ptr<Object> root = make_default_environment();
        EXPECT_TRUE(root->get_object("DetectedHardware").get_array("LogicalCores").empty());
        EXPECT_TRUE(root->get_array("StaticPinOrder").empty());

        // Such a file is still written and read back without a warning.
        test::ConsoleCapture console("", false);
        // The first of these loads generates the file and the second parses it, so the empty
        // arrays are checked in both directions.
        EXPECT_TRUE(load_environment()->equals(*root));
        EXPECT_TRUE(load_environment()->equals(*root));
        // Drops the generating line and the lines of both earlier loads, leaving the third load's
        // output to be compared exactly.
        console.clear();
        load_environment();
        EXPECT_EQ(console.output(), kLoadLines);
    });
}

// The pin order is the user's to change: unlike the hardware section it is not held against the
// detected values, so an order that differs from the default must load without a warning.
TEST(EnvironmentFileDeathTest, EditedPinOrderIsKept) {
    test::in_fresh_process("pin-order", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        std::string edited = replaced(kEightCoreFile, "StaticPinOrder : [7 6 5 4 3 2 1 0]",
                                      "StaticPinOrder : [0 4 1 5 2 6 3 7]");
        // The file is in place before the load, so the load takes the reading path and generates
        // nothing.
        test::write_bytes(kFile, edited);

        test::ConsoleCapture console("", false);
        std::unique_ptr<Object> loaded = load_environment();
        EXPECT_EQ(console.output(), kLoadLines);
        EXPECT_EQ(integers_of(loaded->get_array("StaticPinOrder")), (std::vector<int64_t>{0, 4, 1, 5, 2, 6, 3, 7}));
        EXPECT_EQ(test::file_bytes(kFile), edited);
    });
}

// Any difference in the hardware section falls back to the defaults, warns
// and leaves the file exactly as it was.
TEST(EnvironmentFileDeathTest, MismatchedHardwareFallsBackAndKeepsTheFile) {
    // One process can serve all the cases because the machine stays the same; only the file
    // changes between them.
    test::in_fresh_process("mismatch", [] {
        test::FakeMachine machine("machine", 8, {"0-3", "4-7"});
        detect_machine();
        std::unique_ptr<Object> defaults = make_default_environment();

        struct Case {
            const char* name;
            const char* from;
            const char* to;
        };
        // Each case alters one aspect of an otherwise matching file. Together they show that the
        // match depends on order (swapped cores, swapped entries), on length, on the number of
        // nodes even when the extra one is empty, and on the kind of a value, since "2" in quotes
        // does not equal the integer 2.
        const Case cases[] = {
            {"reordered cores", "LogicalCores : [0 1 2 3 4 5 6 7]", "LogicalCores : [1 0 2 3 4 5 6 7]"},
            {"core removed", "LogicalCores : [0 1 2 3 4 5 6 7]", "LogicalCores : [0 1 2 3 4 5 6]"},
            {"core added", "LogicalCores : [0 1 2 3 4 5 6 7]", "LogicalCores : [0 1 2 3 4 5 6 7 8]"},
            {"node changed", "1 : [4 5 6 7]", "1 : [4 5 6]"},
            {"node added", "1 : [4 5 6 7]\r\n", "1 : [4 5 6 7]\r\n            2 : []\r\n"},
            {"string for integer", "0 : [0 1 2 3]", "0 : [0 1 \"2\" 3]"},
            {"entries swapped",
             "        LogicalCores : [0 1 2 3 4 5 6 7]\r\n"
             "        MemoryNodes : {\r\n"
             "            0 : [0 1 2 3]\r\n"
             "            1 : [4 5 6 7]\r\n"
             "        }\r\n",
             "        MemoryNodes : {\r\n"
             "            0 : [0 1 2 3]\r\n"
             "            1 : [4 5 6 7]\r\n"
             "        }\r\n"
             "        LogicalCores : [0 1 2 3 4 5 6 7]\r\n"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string edited = replaced(kEightCoreFile, c.from, c.to);
            // Truncates what the previous case left, so a shorter text has no old tail behind it.
            test::write_bytes(kFile, edited);

            test::ConsoleCapture console("", false);
            std::unique_ptr<Object> loaded = load_environment();
            // Equality rather than a search, so the output has to stop at the pause prompt: a
            // repeated warning or any later line would fail the case.
            EXPECT_EQ(console.output(),
                      "Loading Environment Configuration...\n"
                      "Loading configuration file...\n"
                      "\n"
                      "Unable to load configuration file. The \"DetectedHardware\" section does not\n"
                      "match the current hardware configuration.\n"
                      "\n"
                      "Please fix or delete \"environment.cfg\".\n"
                      "\n"
                      "Falling back to default settings...\n"
                      "\n"
                      "Press ENTER to continue . . .");
            // The defaults are returned whole; nothing from the rejected file is mixed in.
            EXPECT_TRUE(loaded->equals(*defaults));
            EXPECT_EQ(test::file_bytes(kFile), edited);
        }
    });
}

TEST(EnvironmentFileDeathTest, WarningColours) {
    test::in_fresh_process("colours", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        // The two cores are listed as 1 0 while the machine has 0 1, which is enough to trigger
        // the fallback.
        test::write_bytes(kFile, "{ DetectedHardware : { LogicalCores : [1 0] MemoryNodes : {} } StaticPinOrder : [] }");
        // The second argument is true here, unlike in the other tests, so the colour escape
        // sequences appear in the captured text.
        test::ConsoleCapture console("", true);
        load_environment();
        std::string red = "\x1b[01;31m";
        std::string yellow = "\x1b[01;33m";
        std::string out = console.output();
        // Red from the first warning line to the pause's advice, then yellow,
        // then white for the empty line.
        EXPECT_NE(out.find(red + "Unable to load configuration file."), std::string::npos) << out;
        size_t red_at = out.find(red);
        size_t yellow_at = out.find(yellow + "Falling back to default settings...\n");
        // Must stop the body on failure, because the length computed next would be meaningless
        // with npos.
        ASSERT_NE(yellow_at, std::string::npos) << out;
        // Takes the text strictly between the two colour codes. The red code is 8 characters long,
        // so with red at 100 and yellow at 300 this copies 192 characters starting at 108.
        std::string between = out.substr(red_at + red.size(), yellow_at - red_at - red.size());
        // No escape character in between means the warning is one unbroken red stretch, with no
        // colour change or reset inside it.
        EXPECT_EQ(between.find('\x1b'), std::string::npos) << between;
        EXPECT_NE(between.find("Please fix or delete \"environment.cfg\".\n\n"), std::string::npos);
        EXPECT_EQ(test::file_bytes(kFile),
                  "{ DetectedHardware : { LogicalCores : [1 0] MemoryNodes : {} } StaticPinOrder : [] }");
    });
}

// Files that cannot be taken as an environment raise to the caller and are
// left alone.
TEST(EnvironmentFileDeathTest, MalformedFilesRaiseAndStayUntouched) {
    test::in_fresh_process("malformed", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        // A null type means the load must return instead of raising. A null message with a type
        // means only the start of the message is checked.
        struct Case {
            const char* text;
            const char* type;
            const char* message;
        };
        const Case cases[] = {
            {"{\n  DetectedHardware : {\n  LogicalCores : [0 1;\n}", "ParseException", nullptr},
            {"", "EndOfStreamException",
             "Unexpected end of stream.\n\"environment.cfg\" ends at line 1 before its value is complete."},
            {"[0 1]", "ParseException", "Expected Object, got Array."},
            {"{ StaticPinOrder : [1 0] }", "KeyNotFoundException",
             "DetectedHardware\nThe key \"DetectedHardware\" is missing from the outer object (line 1 of "
             "\"environment.cfg\")."},
            {"{ DetectedHardware : [0 1] StaticPinOrder : [1 0] }", nullptr, nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            test::write_bytes(kFile, c.text);
            test::ConsoleCapture console("", false);
            // Stays empty when nothing is raised, so a load that wrongly succeeds fails the
            // comparison with the expected type.
            std::string type;
            std::string message;
            try {
                load_environment();
            } catch (const StringException& e) {
                type = e.get_typename();
                message = e.message;
            }
            if (c.type != nullptr) {
                EXPECT_EQ(type, c.type);
                if (c.message != nullptr) {
                    EXPECT_EQ(message, c.message);
                } else {
                    // rfind with position 0 can match only at the very start, so this tests that
                    // the message begins with "Line " whatever number follows.
                    EXPECT_EQ(message.rfind("Line ", 0), 0u) << message;
                }
            } else {
                // A section of another kind is a mismatch like any other.
                EXPECT_EQ(type, "");
                EXPECT_NE(console.output().find("Falling back to default settings..."), std::string::npos);
            }
            EXPECT_EQ(test::file_bytes(kFile), c.text);
        }
    });
}

// A name that cannot be created is reported; once the input has ended the
// file error reaches the caller instead of asking again.
TEST(EnvironmentFileDeathTest, FileThatCannotBeCreated) {
    test::in_fresh_process("cannot-create", [] {
        test::FakeMachine machine("machine", 2);
        detect_machine();
        // A dangling link: the name is taken, yet its target lies in a folder that does not exist,
        // so looking for the file finds none and creating it fails.
        std::filesystem::create_symlink("missing-folder/environment.cfg", kFile);
        test::ConsoleCapture console("", false);
        std::string type;
        try {
            load_environment();
        } catch (const Exception& e) {
            type = e.get_typename();
        }
        EXPECT_EQ(type, "FileException");
        EXPECT_NE(console.output().find("Unable to create file."), std::string::npos) << console.output();
        // The failed creation must not have made the link's target folder along the way.
        EXPECT_FALSE(std::filesystem::exists("missing-folder"));
    });
}

}  // namespace
}  // namespace kvp
