#include "platform/topology/environment_file.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "config/object.h"
#include "core/console.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/base_file.h"
#include "platform/files/config_file.h"
#include "platform/files/paths.h"
#include "platform/topology/core_topology.h"
#include "platform/topology/pin_order.h"
#include "platform/topology/scheduling_group.h"

namespace kvp {

namespace {

constexpr const char* kEnvironmentFile = "environment.cfg";

const char* const kHardwareComment =
    "\r\n"
    "Auto-Detected Hardware Topology\r\n"
    "\r\n"
    "Don't modify this unless you know what you're doing. This section\r\n"
    "needs to match Kalvenor's view of the hardware or the config will\r\n"
    "fail to load.\r\n"
    "\r\n"
    "If you change your hardware configuration, you may need to force\r\n"
    "Kalvenor to regenerate this file.\r\n"
    "\r\n"
    "Notes:\r\n"
    "\r\n"
    "  - On Linux, the core ids map 1-to-1 with the OS numbers.\r\n"
    "    The id number is the bit position in the \"cpu_set_t\" mask.\r\n"
    "\r\n"
    "  - On Windows, 1-to-1 mapping is not possible when there are multiple\r\n"
    "    processor groups. So Kalvenor defines its own core id mapping.\r\n"
    "\r\n";

const char* const kPinOrderComment =
    "\r\n"
    "Static-Pin Order\r\n"
    "\r\n"
    "Used by: BBP Digit Extractor\r\n"
    "\r\n"
    "Pin threads to the following cores in a round-robin fashion.\r\n"
    "\r\n"
    "The default ordering is heuristically chosen to minimize the chance\r\n"
    "that threads will land on the same physical cores until all of them\r\n"
    "are used up. But it tends to be wrong on multi-socket machines. Feel\r\n"
    "free to tweak the ordering. But it won't matter if you always intend\r\n"
    "to use every logical core in the system.\r\n"
    "\r\n";

// Created exclusively and never through a link, so the file written here is
// the program's own: nothing that appeared under the name since it was found
// missing (a link planted to a file elsewhere) is followed, emptied or
// written. A short write leaves no half file behind: the next run would
// otherwise find it and fail to parse it forever.
void write_default_file() {
    std::string text = environment_file_header();
    text += make_default_environment()->to_text(0);

    BaseFile file = create_file_exclusive(kEnvironmentFile, true);
    errno = 0;
    if (file.write(text.data(), text.size()) != text.size()) {
        int error = errno;
        file.close(true);
        throw FileIO::FileException(error, "", kEnvironmentFile, "Unable to write to file.");
    }
    errno = 0;
    if (!file.flush()) {
        int error = errno;
        file.close(true);
        throw FileIO::FileException(error, "", kEnvironmentFile, "Unable to flush file.");
    }
    file.close(false);
}

}  // namespace

const std::string& environment_file_header() {
    static const std::string header =
        "\xEF\xBB\xBF"
        "//\r\n"
        "//  Kalvenor Environment Configuration File\r\n"
        "//\r\n";
    return header;
}

std::unique_ptr<ConfigArrayNode> make_logical_cores_array() {
    const std::vector<uint64_t>& order = get_static_pin_order();
    std::set<uint64_t> cores(order.begin(), order.end());
    auto array = std::make_unique<ConfigArrayNode>();
    for (uint64_t core : cores) array->append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    return array;
}

std::unique_ptr<Object> make_memory_nodes() {
    auto nodes = Object::create();
    for (const auto& [node, cores] : get_node_core_map()) {
        nodes->add_node(std::to_string(node), make_core_array(cores));
    }
    return nodes;
}

std::unique_ptr<Object> make_detected_hardware() {
    auto hardware = Object::create();
    auto section = Object::create();
    section->add_node("LogicalCores", make_logical_cores_array());
    section->add_node("MemoryNodes", make_memory_nodes());
    hardware->add_node("DetectedHardware", std::move(section), kHardwareComment);
    return hardware;
}

std::unique_ptr<Object> make_static_pin_order_section() {
    auto section = Object::create();
    ConfigArrayNode& array = section->add_array("StaticPinOrder", kPinOrderComment);
    for (uint64_t core : get_static_pin_order()) {
        array.append(std::make_unique<ConfigIntegerNode>(static_cast<int64_t>(core)));
    }
    return section;
}

std::unique_ptr<Object> make_default_environment() {
    auto root = Object::create();
    root->merge(*make_detected_hardware());
    root->merge(*make_static_pin_order_section());
    return root;
}

std::unique_ptr<Object> load_environment() {
    Console::println_color("Loading Environment Configuration...", ' ');
    if (!file_exists(kEnvironmentFile)) {
        Console::println_color("No configuration found. Generating default file...", ' ');
        write_default_file();
    }
    Console::println_color("Loading configuration file...", ' ');

    // A link is not followed here either, and a FIFO or device is refused.
    std::unique_ptr<ConfigNode> root = parse_config_text(kEnvironmentFile, Links::refuse);
    root->expect_object("");
    std::unique_ptr<Object> loaded(static_cast<Object*>(root.release()));

    std::unique_ptr<Object> detected = make_detected_hardware();
    if (detected->get("DetectedHardware").equals(loaded->get("DetectedHardware"))) return loaded;

    // The file may describe another machine or hold the user's edits; it is
    // theirs to fix, so it is never overwritten here.
    Console::print_warning("Unable to load configuration file. The \"DetectedHardware\" section does not", true);
    Console::println_color("match the current hardware configuration.", ' ');
    Console::println();
    Console::println_color("Please fix or delete \"environment.cfg\".", ' ');
    Console::println();
    Console::println_color("Falling back to default settings...", 'Y');
    Console::println_white();
    Console::pause_by_level(' ');
    return make_default_environment();
}

}  // namespace kvp
