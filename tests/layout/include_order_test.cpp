// The folders under src/ form one order, bottom to top, written in
// docs/architecture.md; a file includes only its own layer and the layers
// below it. These tests read that order and every include of src/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Include {
    std::string file;    // path below src/, such as "numbers/carry.cpp"
    int line = 0;
    std::string target;  // the quoted path, such as "core/raise.h"
};

// Includes that may point up, each with its reason. Keep this short.
const std::vector<std::pair<std::string, std::string>> allowed_upward = {};

// The layers: "1. `core` — ..." lines under the heading "## Folder order".
std::vector<std::string> read_order(std::istream& doc) {
    std::vector<std::string> order;
    std::string line;
    bool inside = false;
    const std::regex entry(R"(^\s*\d+\.\s+`([^`]+)`)");
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## Folder order";
            continue;
        }
        std::smatch m;
        if (inside && std::regex_search(line, m, entry)) order.push_back(m[1]);
    }
    return order;
}

// The layer of a folder: its own entry, else that of its nearest listed
// ancestor; -1 when none.
int layer_of(const std::vector<std::string>& order, std::string folder) {
    for (;;) {
        auto it = std::find(order.begin(), order.end(), folder);
        if (it != order.end()) return static_cast<int>(it - order.begin());
        auto slash = folder.rfind('/');
        if (slash == std::string::npos) return -1;
        folder.resize(slash);
    }
}

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One message per include that points up the order (or names a folder the
// order does not list).
std::vector<std::string> check_includes(const std::vector<std::string>& order,
                                        const std::vector<Include>& includes) {
    std::vector<std::string> faults;
    for (const Include& inc : includes) {
        const std::string from = folder_of(inc.file);
        const std::string to = folder_of(inc.target);
        const int a = layer_of(order, from);
        const int b = layer_of(order, to);
        const std::string where = "src/" + inc.file + ":" + std::to_string(inc.line);
        if (a < 0) {
            faults.push_back(where + ": folder '" + from + "' is not in the folder order");
        } else if (b < 0) {
            faults.push_back(where + ": includes \"" + inc.target + "\", whose folder '" + to +
                             "' is not in the folder order");
        } else if (b > a) {
            bool allowed = std::any_of(allowed_upward.begin(), allowed_upward.end(),
                                       [&](const auto& e) { return e.first == inc.file + " -> " + inc.target; });
            if (!allowed)
                faults.push_back(where + ": includes \"" + inc.target + "\": '" + to + "' is above '" +
                                 from + "' in the folder order");
        }
    }
    return faults;
}

std::vector<Include> read_includes(const fs::path& src) {
    std::vector<Include> out;
    const std::regex inc(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension().string();
        if (ext == ".h" || ext == ".cpp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path);
        std::string line;
        int number = 0;
        const std::string rel = fs::relative(path, src).generic_string();
        while (std::getline(in, line)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(line, m, inc)) continue;
            std::string target = m[1];
            // A bare name is a file of the same folder.
            if (!fs::exists(src / target) && fs::exists(path.parent_path() / target))
                target = fs::relative(path.parent_path() / target, src).generic_string();
            if (fs::exists(src / target)) out.push_back({rel, number, target});
        }
    }
    return out;
}

const fs::path source_dir = KALVENOR_SOURCE_DIR;

std::vector<std::string> project_order() {
    std::ifstream doc(source_dir / "docs" / "architecture.md");
    return read_order(doc);
}

TEST(IncludeOrder, ArchitectureNotesListTheFolders) {
    auto order = project_order();
    ASSERT_FALSE(order.empty()) << "docs/architecture.md has no \"## Folder order\" list";
    for (const auto& e : fs::recursive_directory_iterator(source_dir / "src")) {
        if (!e.is_directory()) continue;
        std::string rel = fs::relative(e.path(), source_dir / "src").generic_string();
        EXPECT_GE(layer_of(order, rel), 0) << "src/" << rel << " is not in the folder order";
    }
    for (const auto& name : order)
        EXPECT_TRUE(fs::is_directory(source_dir / "src" / name)) << "the order lists src/" << name << ", which does not exist";
}

TEST(IncludeOrder, NoIncludePointsUp) {
    auto order = project_order();
    ASSERT_FALSE(order.empty());
    auto includes = read_includes(source_dir / "src");
    ASSERT_GT(includes.size(), 100u);
    auto faults = check_includes(order, includes);
    std::ostringstream text;
    for (const auto& f : faults) text << f << "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " includes point up the folder order:\n" << text.str();
}

// The checker itself: an upward include is named, a downward one and one
// within a layer pass; a subfolder belongs to its listed ancestor.
TEST(IncludeOrder, CheckerNamesUpwardIncludes) {
    std::istringstream doc(
        "# notes\n## Folder order\n1. `core` — runtime\n2. `platform` — services\n"
        "3. `numbers` — words\n## Other\n4. `shell` — not part of the order\n");
    auto order = read_order(doc);
    ASSERT_EQ(order, (std::vector<std::string>{"core", "platform", "numbers"}));
    std::vector<Include> includes = {
        {"numbers/carry.cpp", 3, "core/raise.h"},
        {"platform/files/raw_file.cpp", 4, "platform/memory/aligned_malloc.h"},
        {"core/options.cpp", 9, "numbers/carry.h"},
        {"platform/files/raw_file.cpp", 5, "numbers/carry.h"},
        {"shell/main.cpp", 1, "core/raise.h"},
        {"numbers/carry.cpp", 7, "shell/entry.h"},
    };
    auto faults = check_includes(order, includes);
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_EQ(faults[0], "src/core/options.cpp:9: includes \"numbers/carry.h\": 'numbers' is above 'core' in the folder order");
    EXPECT_EQ(faults[1], "src/platform/files/raw_file.cpp:5: includes \"numbers/carry.h\": 'numbers' is above 'platform/files' in the folder order");
    EXPECT_EQ(faults[2], "src/shell/main.cpp:1: folder 'shell' is not in the folder order");
    EXPECT_EQ(faults[3], "src/numbers/carry.cpp:7: includes \"shell/entry.h\", whose folder 'shell' is not in the folder order");
}

}  // namespace
