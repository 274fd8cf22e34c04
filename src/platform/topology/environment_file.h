// "environment.cfg" in the working folder: the hardware topology the program
// detected and the static pin order, as an object-notation file that a user
// may edit. The file is written only when missing and accepted only while its
// hardware section still matches the machine.
#pragma once

#include <memory>
#include <string>

namespace kvp {

class ConfigArrayNode;
class Object;

// Byte-order mark and the three comment lines in front of the root object.
const std::string& environment_file_header();

// Every logical core id, ascending (empty when no core was detected).
std::unique_ptr<ConfigArrayNode> make_logical_cores_array();
// One entry per NUMA node ("0", "1", ...) holding the node's core ids.
std::unique_ptr<Object> make_memory_nodes();
// {DetectedHardware : {LogicalCores, MemoryNodes}} with the hardware comment.
std::unique_ptr<Object> make_detected_hardware();
// {StaticPinOrder : [...]} in pin order, with the pin-order comment.
std::unique_ptr<Object> make_static_pin_order_section();
// "DetectedHardware", then "StaticPinOrder".
std::unique_ptr<Object> make_default_environment();

// Writes "environment.cfg" when it does not exist, then loads it. A file
// whose "DetectedHardware" differs from the machine is warned about (with a
// pause by the pause level), left as it is, and the defaults are returned
// instead. Parse errors, a root that is not an Object and a missing
// "DetectedHardware" propagate. The file is created only as a new file and
// read only as a regular file, never through a symbolic link; anything else
// under the name raises FileException and is left alone.
std::unique_ptr<Object> load_environment();

}  // namespace kvp
