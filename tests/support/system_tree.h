// A fake /proc and /sys tree in the test's temporary folder, and page figures
// of the test's own. While the objects live, the seams point at them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/system_info.h"

namespace kvp::test {

class FixtureTree {
public:
    // `name` is the tree's folder inside the current folder; an existing one
    // is replaced.
    explicit FixtureTree(const std::string& name);
    ~FixtureTree();

    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    // A kernel path ("/sys/...") with its folders.
    void write(std::string_view kernel_path, std::string_view content) const;
    void make_folder(std::string_view kernel_path) const;

    // node<id>/cpulist under the node directory.
    void node(uint64_t id, std::string_view cpulist) const;

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};


// The page figures of `source` while the object lives.
class PageFiguresScope {
public:
    explicit PageFiguresScope(PageFiguresSource source) : previous_(set_page_figures_source(source)) {}
    ~PageFiguresScope() { set_page_figures_source(previous_); }
    PageFiguresScope(const PageFiguresScope&) = delete;
    PageFiguresScope& operator=(const PageFiguresScope&) = delete;

private:
    PageFiguresSource previous_;
};

}  // namespace kvp::test
