/*
 * Saves settings trees to .cfg files and loads them back, through the console prompts and through
 * the parsers directly. A typed path goes to write_config_file, which wraps the settings in a root
 * holding Action and a section of that name; tests then compare file bytes, parsed trees, printed
 * text and folder listings. Loads answer in two ways: prompt_config_file returns the tree or null,
 * while load_config_interactive throws ConfigLoadException when it succeeds and returns normally
 * when it does not. Typed answers are queued in a ConsoleCapture, which must exist before the
 * prompt runs.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/config_file.h"
#include "config/object.h"
#include "farmemory/benchio_record.h"
#include "core/exceptions.h"
#include "core/unicode.h"
#include "farmemory/io_benchmark.h"
#include "platform/files/file_test_util.h"
#include "support/console_capture.h"

namespace {

using namespace kvp;
using kvp::test::ConsoleCapture;
namespace fs = std::filesystem;

const char load_prompt[] = "Enter path of configuration file. (the .cfg extension can be omitted)\nPath: ";
const char save_prompt[] = "Enter path to save configuration file. (the .cfg extension can be omitted)\nPath: ";

// Binary mode keeps the byte order mark and the CRLF line ends as they are on disk. A file that
// cannot be opened reads as an empty string.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh folder of its own for each test; the process's folder is shared
// when the tests run in one process.
std::string fresh_folder(const std::string& name) {
    // remove_all accepts a folder that does not exist, so a first run works like later ones, where
    // it clears what the last run left behind.
    fs::remove_all(name);
    fs::create_directory(name);
    return name;
}

// A set gives a fixed order, as directory_iterator promises none. Tests compare the whole set, so
// a stray extra file shows up as well as a missing one.
std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Holds values that a round trip could lose: a negative number, both ends of the signed 64-bit
// range, quotes and a backslash that need escaping, and characters of two, three and four UTF-8
// bytes, the last a surrogate pair in UTF-16.
std::unique_ptr<Object> sample_settings() {
    auto settings = Object::create();
    settings->add_integer("Memory", -42);
    settings->add_string("Path", "D:/Pfad \"é€😀\" \\x");
    settings->add_bool("RawIO", true);
    ConfigArrayNode& array = settings->add_array("Nodes");
    array.append(std::make_unique<ConfigIntegerNode>(INT64_MAX));
    array.append(std::make_unique<ConfigIntegerNode>(INT64_MIN));
    settings->add_object("Nested").add_integer("x", 1);
    return settings;
}

// Rebuilds separately the tree that write_config_file is expected to save: the Action string names
// the key under which the settings stand.
std::unique_ptr<Object> sample_root(const char* action) {
    auto root = Object::create();
    root->add_string("Action", action);
    root->add_node(action, sample_settings());
    return root;
}

// Saves the sample settings through the prompt; returns what was printed.
std::string save_sample(const std::string& typed, const char* action = "BenchIO") {
    ConsoleCapture capture(typed + "\n", false);
    write_config_file(action, sample_settings());
    return capture.output();
}

TEST(ConfigFile, PathRules) {
    struct Case {
        const char* typed;
        const char* path;
    };
    // A dot anywhere in the typed text stops .cfg from being added, even one in a folder:
    // run.old/settings stays as it is, while dir/name becomes dir/name.cfg.
    const Case cases[] = {
        {"settings", "settings.cfg"},         {"settings.txt", "settings.txt"}, {"./settings", "./settings"},
        {"run.old/settings", "run.old/settings"}, {"", ".cfg"},                 {"dir/name", "dir/name.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(config_file_path(c.typed), c.path);

        // Holds a single line, so the first prompt uses it up and the second meets the end of
        // input. take hands back only what was printed since the last take, which keeps the two
        // prompts apart.
        ConsoleCapture capture(std::string(c.typed) + "\n", false);
        EXPECT_EQ(prompt_config_path(true), std::optional<std::string>(c.path));
        EXPECT_EQ(capture.take(), save_prompt);
        EXPECT_EQ(prompt_config_path(false), std::nullopt);  // the input has ended
        EXPECT_EQ(capture.take(), std::string(load_prompt) + "\n\n");
    }
    // A last line without its line end still counts as typed.
    ConsoleCapture capture("name", false);
    EXPECT_EQ(prompt_config_path(false), std::optional<std::string>("name.cfg"));
}

TEST(ConfigFile, SavedFileLayout) {
    std::string folder = fresh_folder("layout");
    EXPECT_EQ(save_sample(folder + "/saved"), save_prompt);
    EXPECT_EQ(listing(folder), (std::set<std::string>{"saved.cfg"}));

    std::string bytes = read_bytes(folder + "/saved.cfg");
    const std::string header =
        "\xEF\xBB\xBF"
        "//  Kalvenor Configuration File\r\n"
        "//  Version: 0.7.9 Build 9510\r\n"
        "//\r\n"
        "//  Load this from Kalvenor or run directly:\r\n"
        "//      kalvenor config filename.cfg\r\n"
        "//\r\n"
        "//  If you're copying Windows file paths into here, be sure to replace\r\n"
        "//  all backslashes \"\\\" with forward slashes \"/\". Backslash is an\r\n"
        "//  escape character.\r\n"
        "//\r\n"
        "\r\n";
    EXPECT_EQ(config_file_header(), header);
    ASSERT_EQ(bytes.substr(0, header.size()), header);
    // Spelled out by hand, so CRLF line ends and four-space indents are checked without relying on
    // to_text, which the last comparison uses for the whole file.
    const std::string opening = "{\r\n    Action : \"BenchIO\"\r\n    BenchIO : {\r\n        Memory : -42\r\n";
    EXPECT_EQ(bytes.substr(header.size(), opening.size()), opening);
    EXPECT_EQ(bytes, header + sample_root("BenchIO")->to_text(0));
}

TEST(ConfigFile, LoadingWhatWasSavedGivesTheSameTreeInEveryEncoding) {
    std::string folder = fresh_folder("encodings");
    save_sample(folder + "/saved", "CustomCompute");
    std::string bytes = read_bytes(folder + "/saved.cfg");
    auto expected = sample_root("CustomCompute");

    std::unique_ptr<ConfigNode> loaded = parse_config_text(folder + "/saved.cfg");
    const Object& root = loaded->expect_object("");
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root.entries()[0]->key, "Action");
    EXPECT_EQ(root.entries()[1]->key, "CustomCompute");
    EXPECT_TRUE(loaded->equals(*expected));

    // The same text in UTF-16 with either byte order, and in UTF-8 without
    // the mark.
    std::u16string units = utf8_to_utf16(bytes.substr(3));
    // Each string starts with its byte order mark, and the loop then splits every unit: '{' is
    // 0x007B and becomes 7B 00 in little and 00 7B in big. The three-byte UTF-8 mark was cut off
    // above, or it would be encoded as a second mark.
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    for (char16_t unit : units) {
        little += static_cast<char>(unit & 0xFF);
        little += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit >> 8);
        big += static_cast<char>(unit & 0xFF);
    }
    const std::pair<const char*, std::string> copies[] = {
        {"little.cfg", little}, {"big.cfg", big}, {"plain.cfg", bytes.substr(3)}};
    for (const auto& [name, content] : copies) {
        SCOPED_TRACE(name);
        write_bytes(folder + "/" + name, content);
        EXPECT_TRUE(parse_config_text(folder + "/" + name)->equals(*expected));
    }

    write_bytes(folder + "/tree.json", expected->to_json());
    EXPECT_TRUE(parse_json_text(folder + "/tree.json")->equals(*expected));
}

TEST(ConfigFile, SavingReplacesTheNamedFileAndTouchesNothingElse) {
    std::string folder = fresh_folder("replace");
    // Longer than the text saved over it, so a save that did not truncate would leave a tail of x
    // behind.
    write_bytes(folder + "/saved.cfg", std::string(5000, 'x'));
    write_bytes(folder + "/pathcheck.sf", "keep");
    write_bytes(folder + "/other.cfg", "other");
    save_sample(folder + "/saved");
    EXPECT_EQ(read_bytes(folder + "/saved.cfg"), config_file_header() + sample_root("BenchIO")->to_text(0));
    EXPECT_EQ(read_bytes(folder + "/pathcheck.sf"), "keep");
    EXPECT_EQ(read_bytes(folder + "/other.cfg"), "other");
    EXPECT_EQ(listing(folder), (std::set<std::string>{"saved.cfg", "pathcheck.sf", "other.cfg"}));

    // Loading reads only.
    {
        ConsoleCapture capture(folder + "/saved\n", false);
        EXPECT_NE(prompt_config_file(), nullptr);
    }
    EXPECT_EQ(listing(folder), (std::set<std::string>{"saved.cfg", "pathcheck.sf", "other.cfg"}));
}

TEST(ConfigFile, NoPathTypedMeansNothingWrittenOrLoaded) {
    std::string folder = fresh_folder("ended");
    // An empty name leads to .cfg in the working folder, so the test moves into its own folder and
    // goes back at the end, as other tests use relative paths too.
    fs::path here = fs::current_path();
    fs::current_path(folder);
    // Valid content that is not a settings object: a write would change it, and a load by mistake
    // would return an array instead of null.
    write_bytes(".cfg", "[1 ]");
    {
        ConsoleCapture capture("", false);
        write_config_file("StressTest", sample_settings());
        EXPECT_EQ(capture.take(), save_prompt);
        EXPECT_EQ(prompt_config_file(), nullptr);
        EXPECT_NO_THROW(load_config_interactive());
    }
    EXPECT_EQ(read_bytes(".cfg"), "[1 ]");
    EXPECT_EQ(listing("."), (std::set<std::string>{".cfg"}));

    // An empty line typed by the user does name ".cfg".
    {
        ConsoleCapture capture("\n", false);
        write_config_file("StressTest", sample_settings());
    }
    EXPECT_EQ(read_bytes(".cfg"), config_file_header() + sample_root("StressTest")->to_text(0));
    fs::current_path(here);
}

// A save whose bytes do not reach the device is reported, not passed over,
// whether the stream refuses them at once or only when it is flushed. The
// name links to the full device, as a disk that is full would answer.
TEST(ConfigFile, ASaveToAFullDeviceIsReported) {
    std::string folder = fresh_folder("fulldevice");
    // /dev/full is a Linux device that opens normally and fails writes with a no-space error, so
    // the trouble starts only after the file is open.
    fs::create_symlink("/dev/full", folder + "/full.cfg");
    struct Case {
        const char* name;
        size_t padding;  // more than the stream holds: the write itself fails
        const char* message;
    };
    // With no padding the text stays in the stream's buffer and the error comes out at the flush.
    // 1 << 16 = 65536 extra characters overflow the buffer, so the write itself fails.
    const Case cases[] = {
        {"flushed", 0, "Unable to flush file."},
        {"written", 1 << 16, "Unable to write to file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Object> settings = sample_settings();
        settings->add_string("Padding", std::string(c.padding, 'p'));
        ConsoleCapture capture(folder + "/full\n", false);
        write_config_file("BenchIO", std::move(settings));
        const std::string output = capture.output();
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_NE(output.find(folder + "/full.cfg"), std::string::npos) << output;
    }
    // The failed saves neither remove the link nor leave another file beside it.
    EXPECT_EQ(listing(folder), (std::set<std::string>{"full.cfg"}));
}

TEST(ConfigFile, LoadInteractiveHandsTheTreeOver) {
    std::string folder = fresh_folder("handover");
    save_sample(folder + "/saved", "CustomCompute");
    ConsoleCapture capture(folder + "/saved\n", false);
    try {
        load_config_interactive();
        FAIL() << "nothing raised";
    } catch (kvp::ConfigLoadException& e) {
        ASSERT_NE(e.config, nullptr);
        EXPECT_TRUE(e.config->equals(*sample_root("CustomCompute")));
    }
    EXPECT_EQ(capture.output(), std::string(load_prompt) + "\n\n");
}

TEST(ConfigFile, FailedLoadsAreReportedOnceAndGiveNothing) {
    std::string folder = fresh_folder("failures");
    // The closing brace stands where b needs a value, on the third line, which is the line the
    // message must name.
    write_bytes(folder + "/syntax.cfg", "{\r\n    a : 1\r\n    b : }\r\n");
    // Parses well, but its root is an array: the prompt accepts such a file and the interactive
    // load refuses it.
    write_bytes(folder + "/array.cfg", "[1 2 ]");
    write_bytes(folder + "/short.cfg", "{ a : 1");
    struct Case {
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {"missing", "Unable to open file."},
        {"syntax", "Line 3: "},
        {"short", "Unexpected end of stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The second line is taken by the pause; the prompt is not repeated.
        ConsoleCapture capture(folder + "/" + c.typed + "\n\n" + folder + "/array\n", false);
        // The third queued line names a loadable file, so asking again after the failure would
        // return its array and fail this check.
        EXPECT_EQ(prompt_config_file(), nullptr);
        std::string output = capture.take();
        EXPECT_NE(output.find(c.shown), std::string::npos) << output;
        EXPECT_EQ(output.find(load_prompt), output.rfind(load_prompt));
        EXPECT_NE(output.find("Press ENTER to continue"), std::string::npos);
    }

    // A root of another kind is returned by the prompt, but not handed over
    // as a settings tree.
    {
        ConsoleCapture capture(folder + "/array\n", false);
        auto root = prompt_config_file();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->type(), ConfigNodeType::Array);
    }
    ConsoleCapture capture(folder + "/array\n\n", false);
    EXPECT_NO_THROW(load_config_interactive());
    EXPECT_NE(capture.output().find("Expected Object, got Array."), std::string::npos) << capture.output();
    EXPECT_EQ(listing(folder), (std::set<std::string>{"syntax.cfg", "array.cfg", "short.cfg"}));
}

TEST(ConfigFile, SaveIntoAMissingFolderIsReportedAndCreatesNothing) {
    std::string folder = fresh_folder("nofolder");
    // Reported once with its path, not tried again: the caller's menu comes
    // back instead.
    std::string output = save_sample(folder + "/absent/saved");
    EXPECT_EQ(test::count_of(output, "Unable to create file."), 1u) << output;
    EXPECT_NE(output.find(folder + "/absent/saved.cfg"), std::string::npos) << output;
    EXPECT_EQ(output.find("Re-attempting..."), std::string::npos) << output;
    EXPECT_TRUE(listing(folder).empty());
}

TEST(ConfigFile, IoBenchmarkSettingsFromTheirSection) {
    std::string folder = fresh_folder("benchio");
    ConsoleCapture capture(folder + "/bench\n", false);
    IoBenchmark saved;
    // Moves the figure off its default, so a loader that returned a fresh benchmark would be
    // caught. fit_memory then brings disk_size in line, since assigning working_memory does not.
    saved.working_memory += 4096;
    saved.fit_memory();
    write_config_file("BenchIO", write_benchio_config(saved));

    capture.set_input(folder + "/bench\n");
    std::unique_ptr<IoBenchmark> loaded = prompt_io_benchmark_config("BenchIO");
    ASSERT_NE(loaded, nullptr) << capture.output();
    EXPECT_TRUE(write_benchio_config(*loaded)->equals(*write_benchio_config(saved)));

    // A missing section and a section of another kind are reported.
    write_bytes(folder + "/other.cfg", "{ Action : \"StressTest\" StressTest : {} BenchIO : 5 }");
    // The lookup goes by the key passed in, so Action naming StressTest plays no part. For a
    // missing section the report shows the key itself.
    const std::pair<const char*, const char*> cases[] = {{"StressTest2", "StressTest2"},
                                                         {"BenchIO", "Expected Object, got Integer."}};
    for (const auto& [key, shown] : cases) {
        SCOPED_TRACE(key);
        capture.set_input(folder + "/other\n\n");
        // Clears the earlier output, so that each row is matched only against its own report.
        capture.clear();
        EXPECT_EQ(prompt_io_benchmark_config(key), nullptr);
        EXPECT_NE(capture.output().find(shown), std::string::npos) << capture.output();
    }
}

TEST(ControlFlowExceptions, ConfigLoadHandsTheTreeToItsHandler) {
    try {
        auto tree = std::make_unique<Object>();
        throw kvp::ConfigLoadException(std::move(tree));
    } catch (kvp::ConfigLoadException& e) {
        ASSERT_NE(e.config.get(), nullptr);
        // Needs the handler's non-const reference: the exception owns the tree, and moving it out
        // leaves config null, which std::unique_ptr guarantees.
        std::unique_ptr<Object> taken = std::move(e.config);
        EXPECT_EQ(e.config.get(), nullptr);
    }
    // Destroyed with its tree when nobody takes it (leak checkers see this).
    try {
        throw kvp::ConfigLoadException(std::make_unique<Object>());
    } catch (const kvp::ConfigLoadException&) {
    }
}

}  // namespace
