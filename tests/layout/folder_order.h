// The folder order of src/ as src/LAYERS writes it: the layers bottom to top
// and under each its subfolders bottom to top, and where a folder stands in
// it. The layout tests check includes, definitions and the map in
// docs/architecture.md against it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <istream>
#include <regex>
#include <string>
#include <vector>

namespace layout {

namespace fs = std::filesystem;

inline const fs::path source_dir = KALVENOR_SOURCE_DIR;

// The layers, bottom to top, and under each its subfolders, bottom to top
// (empty when the layer lists none).
struct FolderOrder {
    std::vector<std::string> layers;
    std::vector<std::vector<std::string>> subfolders;
};

// A layer is a line at the left margin, a subfolder an indented line under
// its layer; blank lines and lines starting with # are skipped. What does not
// fit the form goes to `faults`, one message a line.
inline FolderOrder read_layers(std::istream& in, std::vector<std::string>& faults) {
    FolderOrder order;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[0] == '#') continue;
        const auto last = line.find_last_not_of(" \t");
        const std::string name = line.substr(first, last - first + 1);
        const std::string where = "src/LAYERS:" + std::to_string(number) + ": ";
        if (name.find_first_of(" \t#") != std::string::npos) {
            faults.push_back(where + "'" + name + "' is not one folder");
        } else if (first == 0) {
            if (name.find('/') != std::string::npos)
                faults.push_back(where + "the layer '" + name + "' is not a folder of src/ itself");
            order.layers.push_back(name);
            order.subfolders.emplace_back();
        } else if (order.layers.empty()) {
            faults.push_back(where + "the subfolder '" + name + "' comes before any layer");
        } else {
            order.subfolders.back().push_back(name);
        }
    }
    return order;
}

// The map in docs/architecture.md: under the heading "## Folder order" a
// layer is a line "1. `core` — ...", a subfolder an indented line
// "   1. `platform/files` — ..." under it.
inline FolderOrder read_map(std::istream& doc) {
    FolderOrder order;
    std::string line;
    bool inside = false;
    const std::regex layer(R"(^\d+\.\s+`([^`]+)`)");
    const std::regex subfolder(R"(^\s+\d+\.\s+`([^`]+)`)");
    while (std::getline(doc, line)) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == "## Folder order";
            continue;
        }
        if (!inside) continue;
        std::smatch m;
        if (std::regex_search(line, m, layer)) {
            order.layers.push_back(m[1]);
            order.subfolders.emplace_back();
        } else if (std::regex_search(line, m, subfolder) && !order.layers.empty()) {
            order.subfolders.back().push_back(m[1]);
        }
    }
    return order;
}

// Where a folder stands: its layer and its rank among the layer's
// subfolders. A folder takes the place of its nearest listed ancestor; a
// layer's own folder, unless its list names it, stands below its subfolders.
struct Place {
    int layer = -1;
    int rank = 0;
};

inline Place place_of(const FolderOrder& order, std::string folder) {
    for (;;) {
        for (size_t l = 0; l < order.layers.size(); l++) {
            const auto& subs = order.subfolders[l];
            auto it = std::find(subs.begin(), subs.end(), folder);
            if (it != subs.end()) return {static_cast<int>(l), static_cast<int>(it - subs.begin())};
            if (order.layers[l] == folder) return {static_cast<int>(l), subs.empty() ? 0 : -1};
        }
        auto slash = folder.rfind('/');
        if (slash == std::string::npos) return {};
        folder.resize(slash);
    }
}

inline bool above(const Place& a, const Place& b) {
    return a.layer > b.layer || (a.layer == b.layer && a.rank > b.rank);
}

inline std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The .h and .cpp files under `root`, sorted.
inline std::vector<fs::path> sources_under(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension().string();
        if (ext == ".h" || ext == ".cpp") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// src/LAYERS of this tree; its form faults go to `faults`.
inline FolderOrder project_order(std::vector<std::string>& faults) {
    std::ifstream in(source_dir / "src" / "LAYERS");
    if (!in) faults.push_back("src/LAYERS cannot be read");
    return read_layers(in, faults);
}

inline FolderOrder project_order() {
    std::vector<std::string> faults;
    return project_order(faults);
}

}  // namespace layout
