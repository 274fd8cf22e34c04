// docs/architecture.md is read only to check it: its map of the folders
// names the folders of src/LAYERS in the same order, and it stays short
// enough to read whole. The form of src/LAYERS itself.
#include <gtest/gtest.h>

#include "folder_order.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace layout {
namespace {

// Each layer, then "layer: subfolder" for each of its subfolders, in order.
std::vector<std::string> flattened(const FolderOrder& order) {
    // One flat list makes a subfolder filed under the wrong layer differ too, because its entry
    // carries the layer's name. It relies on `subfolders` having one list per layer, at the same
    // index.
    std::vector<std::string> out;
    for (size_t l = 0; l < order.layers.size(); l++) {
        out.push_back(order.layers[l]);
        for (const auto& sub : order.subfolders[l]) out.push_back(order.layers[l] + ": " + sub);
    }
    return out;
}

TEST(ArchitectureMap, NamesTheFoldersOfTheLayersFile) {
    auto order = project_order();
    ASSERT_FALSE(order.layers.empty()) << "src/LAYERS lists no layer";
    std::ifstream doc(source_dir / "docs" / "architecture.md");
    ASSERT_TRUE(doc) << "docs/architecture.md cannot be read";
    auto map = read_map(doc);
    // Without this check a renamed heading would show up as a long list of differences instead of
    // its real cause.
    ASSERT_FALSE(map.layers.empty()) << "docs/architecture.md has no \"## Folder order\" list";
    const auto want = flattened(order);
    const auto have = flattened(map);
    // Walks to the first entry that differs. When one list is the start of the other, the index
    // stops at the shorter one's end and the message prints "(nothing)" for that side.
    size_t at = 0;
    while (at < want.size() && at < have.size() && want[at] == have[at]) at++;
    EXPECT_EQ(have, want) << "the \"## Folder order\" list of docs/architecture.md differs from src/LAYERS first at entry "
                          << at + 1 << ": the doc has '" << (at < have.size() ? have[at] : "(nothing)")
                          << "', src/LAYERS '" << (at < want.size() ? want[at] : "(nothing)") << "'";
}

// Characters, not bytes: the notes use dashes and signs outside ASCII.
size_t characters(const std::string& line) {
    size_t n = 0;
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx, which the mask
    // turns into 0x80. Leaving them out counts a three-byte dash once.
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(ArchitectureMap, StaysShort) {
    constexpr size_t max_bytes = 30 * 1024;
    constexpr size_t max_line = 300;
    // Binary mode keeps line endings as stored, so the size compared below is that of the file.
    std::ifstream doc(source_dir / "docs" / "architecture.md", std::ios::binary);
    ASSERT_TRUE(doc) << "docs/architecture.md cannot be read";
    std::ostringstream whole;
    whole << doc.rdbuf();
    const std::string text = whole.str();
    EXPECT_LE(text.size(), max_bytes) << "docs/architecture.md has " << text.size() << " bytes";
    std::istringstream lines(text);
    std::string line;
    // Long lines are gathered first and reported together, so one run names them all with their
    // numbers.
    std::ostringstream long_lines;
    int number = 0;
    int count = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (characters(line) > max_line) {
            long_lines << "  line " << number << ": " << characters(line) << " characters\n";
            count++;
        }
    }
    EXPECT_EQ(count, 0) << "docs/architecture.md has " << count << " lines over " << max_line << " characters:\n"
                        << long_lines.str();
}

TEST(ArchitectureMap, LayersFileFormIsChecked) {
    // The sample mixes comments, blank lines, a subfolder before any layer, a name with a space
    // and a line ending in "\r\n".
    std::istringstream in(
        "# a comment\n  core/early\ncore\n  core/late\nplatform/files\n  two words\n\n   \n#   indented\nnumbers\r\n");
    std::vector<std::string> faults;
    auto order = read_layers(in, faults);
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "src/LAYERS:2: the subfolder 'core/early' comes before any layer",
                          "src/LAYERS:5: the layer 'platform/files' is not a folder of src/ itself",
                          "src/LAYERS:6: 'two words' is not one folder",
                      }));
    // A faulty layer name is reported but still kept, and "numbers" has lost its carriage return.
    EXPECT_EQ(order.layers, (std::vector<std::string>{"core", "platform/files", "numbers"}));
    // Layers without subfolders keep an empty list, so the indexes of both vectors agree.
    EXPECT_EQ(order.subfolders, (std::vector<std::vector<std::string>>{{"core/late"}, {}, {}}));
}

}  // namespace
}  // namespace layout
