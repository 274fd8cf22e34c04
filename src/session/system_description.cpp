/*
 * Writes what is known about the machine as aligned label and value lines ending in CR LF, and
 * takes the user's name out of a small text file. describe_system goes through small helpers that
 * put the same fixed words where a text is empty or a number is 0. read_username first settles on
 * one path, then scans that file line by line; a failure comes back as text in place of the name.
 * ValidationFile seals both results, so a change of wording or spacing here changes the sealed
 * text.
 */
#include "session/system_description.h"

#include <string_view>

#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/files/paths.h"
#include "platform/files/text_file.h"
#include "platform/topology/core_topology.h"

namespace kvp {

namespace {

constexpr std::string_view kUnknown = "Unable to Detect";
constexpr std::string_view kUsernameFile = "Username.txt";
constexpr std::string_view kUsernameTag = "Username:";
// A user-name file is a line or two; a huge one is not read whole.
constexpr uint64_t kUsernameFileLimit = uint64_t(1) << 20;

void add_line(std::string& text, std::string_view label, std::string_view value) {
    text += label;
    text += value.empty() ? kUnknown : value;
    text += "\r\n";
}

void add_count(std::string& text, std::string_view label, uint64_t count) {
    add_line(text, label, count == 0 ? std::string(kUnknown) : to_string_commas(count));
}

// size_line_or_unknown ends the line itself; going through add_line would add a second CR LF.
void add_size(std::string& text, std::string_view label, uint64_t bytes) {
    text += label;
    text += size_line_or_unknown(bytes);
}

// True also for a file that raises when looked for, so that read_username stays with it and says
// it cannot be opened, instead of moving on to the parent folder.
bool exists_or_unreadable(const std::string& path) {
    try {
        return file_exists(path);
    } catch (const Exception&) {
        // There, but not openable: the open below reports it.
        return true;
    }
}

}  // namespace

std::string size_line(uint64_t bytes, int style) { return to_string_bytes(bytes, style) + "\r\n"; }

std::string size_line_or_unknown(uint64_t bytes) {
    if (bytes == 0) return std::string(kUnknown) + "\r\n";
    return size_line(bytes, 3);
}

// The labels are padded to 23 characters, so that the values share one column; a new label needs
// the same padding.
std::string describe_system(const SystemInfo& info) {
    std::string text;
    add_line(text, "Operating System:      ", info.os);
    text += "\r\n";

    const ProcessorInfo& cpu = info.processor;
    text += "Processor(s):\r\n";
    add_line(text, "    Name:              ", cpu.brand);
    add_count(text, "    Logical Cores:     ", cpu.logical_processors);
    add_count(text, "    Physical Cores:    ", cpu.physical_cores);
    add_count(text, "    Sockets:           ", cpu.sockets);
    add_count(text, "    NUMA Nodes:        ", cpu.numa_nodes);
    add_line(text, "    Base Frequency:    ",
             cpu.frequency == 0 ? std::string(kUnknown) : to_string_commas(cpu.frequency) + " Hz");
    text += "\r\n";

    text += "Motherboard:\r\n";
    add_line(text, "    Manufacturer:      ", info.board.vendor);
    add_line(text, "    Model:             ", info.board.name);
    add_line(text, "    Version:           ", info.board.version);
    add_line(text, "    Serial Number:     ", info.board.serial);
    text += "\r\n";

    text += "Memory:\r\n";
    add_size(text, "    Usable Memory:     ", info.physical_memory);
    add_size(text, "    Total Memory:      ", info.total_memory);
    // An empty list gives no DIMM line at all, and an empty `first` or `second` stays blank
    // instead of reading as unknown.
    for (const MemoryModule& module : info.memory_modules) {
        text += "    DIMM:              ";
        text += to_string_bytes(module.bytes, 2);
        text += " - ";
        text += module.first;
        text += " - ";
        text += module.second;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

std::string read_username(const std::string& program_folder) {
    const std::string name(kUsernameFile);
    std::string path = program_folder + name;
    if (!exists_or_unreadable(path)) {
        path = program_folder + "../" + name;
        if (!exists_or_unreadable(path)) return name + " not found.";
    }

    std::string text;
    try {
        TextFileReader reader(path, true, false);
        reader.set_byte_limit(kUsernameFileLimit);
        text = reader.read_utf8();
        reader.close();
    } catch (const Exception&) {
        return "Unable to open, " + name;
    }

    std::string_view rest(text);
    while (!rest.empty()) {
        // Lines are cut at the line feed only, so the CR of a CR LF file stays in `line`. A last
        // line without a line feed empties `rest`, which ends the loop.
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t tag = line.find(kUsernameTag);
        if (tag == std::string_view::npos) continue;

        std::string_view value = line.substr(tag + kUsernameTag.size());
        if (value.empty()) break;
        // The name runs from the first non-blank to the first byte below 32, which drops the CR: "
        // ab c" and a CR give first 2, last 6 and "ab c". The cast keeps UTF-8 bytes from 0x80 up
        // from counting as negative where char is signed, which would cut the name there.
        size_t first = 0;
        while (first < value.size() && value[first] == ' ') first++;
        size_t last = first;
        while (last < value.size() && static_cast<unsigned char>(value[last]) >= 32) last++;
        return std::string(value.substr(first, last - first));
    }
    return "Tag not found in " + name;
}

void print_value_line(const std::string& text, int decimals, char color, double value) {
    Console::print_padded(16, to_string_fixed(decimals, value), color);
    if (color != ' ') Console::set_color('w');
    Console::println_color(text, ' ');
}

}  // namespace kvp
