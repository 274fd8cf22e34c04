// The folders under src/ form one order, bottom to top, written in
// src/LAYERS: the layers, and under a layer its subfolders. A file
// includes only its own layer and the layers below it, and within its layer
// only its own subfolder and those below it. A test under tests/<folder>/
// includes only what lies at or below <folder> in that order: sources, the
// fixtures of other test folders, and tests/support. These tests read the
// order and every include of src/ and tests/.
#include <gtest/gtest.h>

#include "folder_order.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace layout {
namespace {

struct Include {
    std::string file;    // path below src/, such as "numbers/carry.cpp"
    int line = 0;
    std::string target;  // the quoted path, such as "core/raise.h"
};

// An include of a test file, resolved as the compiler does: the including
// file's folder, then tests/, tests/support/ and src/.
struct TestInclude {
    enum Kind { source, fixture, support };
    std::string file;     // path below tests/, such as "numbers/carry_test.cpp"
    int line = 0;
    std::string written;  // the quoted path
    Kind kind = source;
    std::string target;   // below src/ (source) or tests/ (fixture, support)
};

// Includes that may point up, each with its reason. Keep this short.
const std::vector<std::pair<std::string, std::string>> allowed_upward = {};

// The message for one include, or nothing when it keeps the order. `from`
// and `to` are folders in src/ terms; `tree` is "src/" or "tests/", `shown`
// the target's folder as the message names it.
std::optional<std::string> include_fault(const FolderOrder& order, const std::string& tree, const std::string& file,
                                         int line, const std::string& written, const std::string& from,
                                         const std::string& to, const std::string& shown) {
    const Place a = place_of(order, from);
    const Place b = place_of(order, to);
    const std::string where = tree + file + ":" + std::to_string(line);
    if (a.layer < 0) return where + ": folder '" + (tree == "src/" ? "" : tree) + from + "' is not in the folder order";
    if (b.layer < 0)
        return where + ": includes \"" + written + "\", whose folder '" + shown + "' is not in the folder order";
    if (above(b, a))
        return where + ": includes \"" + written + "\": '" + shown + "' is above '" + (tree == "src/" ? "" : tree) +
               from + "' in the folder order";
    return std::nullopt;
}

// One message per include that points up the order (or names a folder the
// order does not list).
std::vector<std::string> check_includes(const FolderOrder& order, const std::vector<Include>& includes) {
    std::vector<std::string> faults;
    for (const Include& inc : includes) {
        if (std::any_of(allowed_upward.begin(), allowed_upward.end(),
                        [&](const auto& e) { return e.first == inc.file + " -> " + inc.target; }))
            continue;
        const std::string to = folder_of(inc.target);
        auto fault = include_fault(order, "src/", inc.file, inc.line, inc.target, folder_of(inc.file), to, to);
        if (fault) faults.push_back(*fault);
    }
    return faults;
}

// The same for the tests: tests/<folder>/... stands where src/<folder> does.
std::vector<std::string> check_test_includes(const FolderOrder& order, const std::vector<TestInclude>& includes) {
    std::vector<std::string> faults;
    for (const TestInclude& inc : includes) {
        if (inc.kind == TestInclude::support) continue;
        const std::string to = folder_of(inc.target);
        // A file of its own folder never stands above it (so tests/layout,
        // outside the order, may share its readers).
        if (inc.kind == TestInclude::fixture && to == folder_of(inc.file)) continue;
        const std::string shown = inc.kind == TestInclude::fixture ? "tests/" + to : to;
        auto fault = include_fault(order, "tests/", inc.file, inc.line, inc.written, folder_of(inc.file), to, shown);
        if (fault) faults.push_back(*fault);
    }
    return faults;
}

// Calls back with (line number, quoted path) for each #include "...".
template <class F>
void for_each_include(const fs::path& path, F&& f) {
    static const std::regex inc(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::smatch m;
        if (std::regex_search(line, m, inc)) f(number, std::string(m[1]));
    }
}

std::vector<Include> read_includes(const fs::path& src) {
    std::vector<Include> out;
    for (const auto& path : sources_under(src)) {
        const std::string rel = fs::relative(path, src).generic_string();
        for_each_include(path, [&](int number, std::string target) {
            // A bare name is a file of the same folder.
            if (!fs::exists(src / target) && fs::exists(path.parent_path() / target))
                target = fs::relative(path.parent_path() / target, src).generic_string();
            if (fs::exists(src / target)) out.push_back({rel, number, target});
        });
    }
    return out;
}

// Every file under tests/ but tests/support/.
std::vector<TestInclude> read_test_includes(const fs::path& tests, const fs::path& src) {
    std::vector<TestInclude> out;
    const fs::path support = tests / "support";
    for (const auto& path : sources_under(tests)) {
        const std::string rel = fs::relative(path, tests).generic_string();
        if (rel.rfind("support/", 0) == 0) continue;
        for_each_include(path, [&](int number, const std::string& written) {
            fs::path found;
            for (const fs::path& dir : {path.parent_path(), tests, support, src}) {
                if (fs::exists(dir / written)) {
                    found = fs::weakly_canonical(dir / written);
                    break;
                }
            }
            if (found.empty()) return;
            const std::string in_tests = fs::relative(found, fs::weakly_canonical(tests)).generic_string();
            const std::string in_src = fs::relative(found, fs::weakly_canonical(src)).generic_string();
            if (in_tests.rfind("support/", 0) == 0) {
                out.push_back({rel, number, written, TestInclude::support, in_tests});
            } else if (in_tests.rfind("..", 0) != 0) {
                out.push_back({rel, number, written, TestInclude::fixture, in_tests});
            } else if (in_src.rfind("..", 0) != 0) {
                out.push_back({rel, number, written, TestInclude::source, in_src});
            }
        });
    }
    return out;
}

bool holds_sources(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        auto ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) return true;
    }
    return false;
}

TEST(IncludeOrder, LayersFileListsTheFolders) {
    std::vector<std::string> form;
    auto order = project_order(form);
    for (const auto& f : form) ADD_FAILURE() << f;
    ASSERT_FALSE(order.layers.empty()) << "src/LAYERS lists no layer";
    for (const auto& e : fs::recursive_directory_iterator(source_dir / "src")) {
        if (!e.is_directory()) continue;
        std::string rel = fs::relative(e.path(), source_dir / "src").generic_string();
        EXPECT_GE(place_of(order, rel).layer, 0) << "src/" << rel << " is not in src/LAYERS";
    }
    for (size_t l = 0; l < order.layers.size(); l++) {
        const std::string& layer = order.layers[l];
        EXPECT_TRUE(fs::is_directory(source_dir / "src" / layer)) << "src/LAYERS lists src/" << layer << ", which does not exist";
        EXPECT_EQ(std::count(order.layers.begin(), order.layers.end(), layer), 1) << "src/LAYERS lists the layer '" << layer << "' twice";
        const auto& subs = order.subfolders[l];
        for (const auto& sub : subs) {
            EXPECT_TRUE(sub == layer || sub.rfind(layer + "/", 0) == 0) << "'" << sub << "' is listed under '" << layer << "' in src/LAYERS";
            EXPECT_TRUE(fs::is_directory(source_dir / "src" / sub)) << "src/LAYERS lists src/" << sub << ", which does not exist";
            EXPECT_EQ(std::count(subs.begin(), subs.end(), sub), 1) << "'" << sub << "' is listed twice in src/LAYERS";
        }
        if (!subs.empty() && fs::is_directory(source_dir / "src" / layer) && holds_sources(source_dir / "src" / layer)) {
            EXPECT_NE(std::find(subs.begin(), subs.end(), layer), subs.end())
                << "src/" << layer << " holds files but its subfolder list in src/LAYERS does not name it";
        }
    }
}

TEST(IncludeOrder, NoIncludePointsUp) {
    auto order = project_order();
    ASSERT_FALSE(order.layers.empty()) << "src/LAYERS lists no layer";
    auto includes = read_includes(source_dir / "src");
    ASSERT_GT(includes.size(), 100u);
    auto faults = check_includes(order, includes);
    std::ostringstream text;
    for (const auto& f : faults) text << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " includes point up the folder order of src/LAYERS:\n" << text.str();
}

TEST(IncludeOrder, NoTestIncludePointsUp) {
    auto order = project_order();
    ASSERT_FALSE(order.layers.empty()) << "src/LAYERS lists no layer";
    auto includes = read_test_includes(source_dir / "tests", source_dir / "src");
    ASSERT_GT(includes.size(), 100u);
    auto faults = check_test_includes(order, includes);
    std::ostringstream text;
    for (const auto& f : faults) text << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " test includes point up the folder order of src/LAYERS:\n" << text.str();
}

// The checker itself: an upward include is named, a downward one and one
// within a layer or subfolder pass; a subfolder belongs to its nearest
// listed ancestor, a layer's unlisted own folder stands below its
// subfolders; tests stand where the sources of their folder do.
TEST(IncludeOrder, CheckerNamesUpwardIncludes) {
    std::istringstream layers(
        "# notes\n\ncore\nplatform\n  platform/memory\n\tplatform/files\n"
        "# kernels, then views\nnumbers\n   numbers\n   numbers/views\n");
    std::vector<std::string> form;
    auto order = read_layers(layers, form);
    EXPECT_TRUE(form.empty());
    ASSERT_EQ(order.layers, (std::vector<std::string>{"core", "platform", "numbers"}));
    ASSERT_EQ(order.subfolders, (std::vector<std::vector<std::string>>{
                                    {}, {"platform/memory", "platform/files"}, {"numbers", "numbers/views"}}));
    // The map in the notes reads as the same order.
    std::istringstream doc(
        "# notes\n## Folder order\n1. `core` — runtime\n2. `platform` — services\n"
        "   1. `platform/memory` — blocks\n   2. `platform/files` — files\n"
        "3. `numbers` — words\n   1. `numbers` — kernels\n   2. `numbers/views` — views\n"
        "## Other\n4. `shell` — not part of the order\n   1. `shell/startup` — neither\n");
    auto map = read_map(doc);
    EXPECT_EQ(map.layers, order.layers);
    EXPECT_EQ(map.subfolders, order.subfolders);
    std::vector<Include> includes = {
        {"numbers/carry.cpp", 3, "core/raise.h"},
        {"platform/files/raw_file.cpp", 4, "platform/aligned_malloc.h"},
        {"core/options.cpp", 9, "numbers/carry.h"},
        {"platform/files/raw_file.cpp", 5, "numbers/carry.h"},
        {"shell/main.cpp", 1, "core/raise.h"},
        {"numbers/carry.cpp", 7, "shell/entry.h"},
        {"platform/memory/numa.cpp", 2, "platform/files/paths.h"},
        {"numbers/carry.cpp", 8, "numbers/views/big_int.h"},
        {"numbers/views/big_int.cpp", 4, "numbers/carry.h"},
        {"numbers/views/deep/wide.cpp", 2, "numbers/views/big_int.h"},
        {"platform/memory/deep/pages.cpp", 3, "platform/files/paths.h"},
        {"numbers/views/big_int.cpp", 6, "platform/files/paths.h"},
    };
    auto faults = check_includes(order, includes);
    ASSERT_EQ(faults.size(), 7u);
    EXPECT_EQ(faults[0], "src/core/options.cpp:9: includes \"numbers/carry.h\": 'numbers' is above 'core' in the folder order");
    EXPECT_EQ(faults[1], "src/platform/files/raw_file.cpp:5: includes \"numbers/carry.h\": 'numbers' is above 'platform/files' in the folder order");
    EXPECT_EQ(faults[2], "src/shell/main.cpp:1: folder 'shell' is not in the folder order");
    EXPECT_EQ(faults[3], "src/numbers/carry.cpp:7: includes \"shell/entry.h\", whose folder 'shell' is not in the folder order");
    EXPECT_EQ(faults[4], "src/platform/memory/numa.cpp:2: includes \"platform/files/paths.h\": 'platform/files' is above 'platform/memory' in the folder order");
    EXPECT_EQ(faults[5], "src/numbers/carry.cpp:8: includes \"numbers/views/big_int.h\": 'numbers/views' is above 'numbers' in the folder order");
    EXPECT_EQ(faults[6], "src/platform/memory/deep/pages.cpp:3: includes \"platform/files/paths.h\": 'platform/files' is above 'platform/memory/deep' in the folder order");

    using K = TestInclude;
    std::vector<TestInclude> tests = {
        {"numbers/carry_test.cpp", 3, "numbers/carry.h", K::source, "numbers/carry.h"},
        {"numbers/carry_test.cpp", 4, "numbers/views/big_int.h", K::source, "numbers/views/big_int.h"},
        {"numbers/views/view_test.cpp", 5, "platform/files/paths.h", K::source, "platform/files/paths.h"},
        {"platform/memory/numa_test.cpp", 6, "platform/files/paths.h", K::source, "platform/files/paths.h"},
        {"platform/numa/numa_test.cpp", 2, "platform/memory/numa.h", K::source, "platform/memory/numa.h"},
        {"platform/files/file_test.cpp", 7, "platform/memory/block_fixture.h", K::fixture, "platform/memory/block_fixture.h"},
        {"core/options_test.cpp", 8, "numbers/numbers_fixture.h", K::fixture, "numbers/numbers_fixture.h"},
        {"numbers/views/view_test.cpp", 9, "../numbers_fixture.h", K::fixture, "numbers/numbers_fixture.h"},
        {"core/options_test.cpp", 2, "console_capture.h", K::support, "support/console_capture.h"},
        {"layout/order_test.cpp", 1, "core/raise.h", K::source, "core/raise.h"},
    };
    auto test_faults = check_test_includes(order, tests);
    ASSERT_EQ(test_faults.size(), 5u);
    EXPECT_EQ(test_faults[0], "tests/numbers/carry_test.cpp:4: includes \"numbers/views/big_int.h\": 'numbers/views' is above 'tests/numbers' in the folder order");
    EXPECT_EQ(test_faults[1], "tests/platform/memory/numa_test.cpp:6: includes \"platform/files/paths.h\": 'platform/files' is above 'tests/platform/memory' in the folder order");
    EXPECT_EQ(test_faults[2], "tests/platform/numa/numa_test.cpp:2: includes \"platform/memory/numa.h\": 'platform/memory' is above 'tests/platform/numa' in the folder order");
    EXPECT_EQ(test_faults[3], "tests/core/options_test.cpp:8: includes \"numbers/numbers_fixture.h\": 'tests/numbers' is above 'tests/core' in the folder order");
    EXPECT_EQ(test_faults[4], "tests/layout/order_test.cpp:1: folder 'tests/layout' is not in the folder order");
}

}  // namespace
}  // namespace layout
