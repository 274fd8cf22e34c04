// A fake /proc and /sys tree in the test's temporary folder, and page figures
// of the test's own. While the objects live, the seams point at them.
// /proc/self/status may name the cores the process is allowed, as a taskset
// or a container's cpuset leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/system_info.h"

namespace kvp::test {

// A /proc/self/status text whose "Cpus_allowed_list" is `list` ("8-14").
std::string status_allowing(std::string_view list);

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

    // /proc/self/status allowing the cores of `list`.
    void allow_cores(std::string_view list) const { write("/proc/self/status", status_allowing(list)); }

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
};


// A seam's replacement while the object lives: `set` installs a call and
// returns the one it replaced.
template <typename Call, Call (*set)(Call)>
class SeamScope {
public:
    explicit SeamScope(Call call) : previous_(set(call)) {}
    ~SeamScope() { set(previous_); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;

private:
    Call previous_;
};

// The page figures of a source; the getrlimit figures of a call.
using PageFiguresScope = SeamScope<PageFiguresSource, &set_page_figures_source>;
using MemoryLimitsScope = SeamScope<MemoryLimitsCall, &set_memory_limits_call>;

}  // namespace kvp::test
