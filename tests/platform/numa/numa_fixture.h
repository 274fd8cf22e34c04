// A fake /proc and /sys tree in the test's temporary folder. While the
// object lives, the system root points at it; destruction restores "/".
#pragma once

#include <set>
#include <string>
#include <string_view>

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

// The cores this process may run on, as a kernel id list ("0-3,6").
std::string allowed_cores_list();
std::set<uint64_t> allowed_cores();

}  // namespace kvp::test
