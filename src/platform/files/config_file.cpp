#include "platform/files/config_file.h"

#include <cerrno>

#include "config/object.h"
#include "config/object_parser.h"
#include "core/console.h"
#include "core/console_input.h"
#include "core/console_io.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "core/version.h"
#include "platform/files/base_file.h"
#include "platform/files/raw_file.h"
#include "platform/files/text_file.h"

namespace kvp {

namespace {

constexpr uint64_t kConfigFileLimit = uint64_t(64) << 20;

std::string read_whole_text(const std::string& path, Links links) {
    // Far beyond any settings file; a bigger one is a mistake, and reading it
    // whole would only take the memory. The reading itself stops there: the
    // size a file reports may be wrong (0 for a /proc file) or already old.
    TextFileReader reader(open_file(path, false, links), true);
    reader.set_byte_limit(kConfigFileLimit);
    std::string text = reader.read_utf8();
    const bool too_large = reader.over_limit();
    reader.close();
    if (too_large) {
        throw FileIO::FileException("", path, "File is too large.\n\nConfiguration files are limited to 64 MiB.");
    }
    return text;
}

void report(const Exception& e) {
    e.print();
    Console::pause('w');
}

}  // namespace

const std::string& config_file_header() {
    static const std::string header = [] {
        std::string text = "\xEF\xBB\xBF";
        const char* const lines[] = {
            "//  Kalvenor Configuration File",
            nullptr,  // the version line
            "//",
            "//  Load this from Kalvenor or run directly:",
            "//      kalvenor config filename.cfg",
            "//",
            "//  If you're copying Windows file paths into here, be sure to replace",
            "//  all backslashes \"\\\" with forward slashes \"/\". Backslash is an",
            "//  escape character.",
            "//",
            "",
        };
        for (const char* line : lines) {
            if (line == nullptr) {
                text += "//  Version: ";
                text += kvp::version_build;
            } else {
                text += line;
            }
            text += "\r\n";
        }
        return text;
    }();
    return header;
}

std::string config_file_path(std::string path) {
    if (path.find('.') == std::string::npos) path += ".cfg";
    return path;
}

std::optional<std::string> prompt_config_path(bool saving) {
    Console::println_color(saving ? "Enter path to save configuration file. (the .cfg extension can be omitted)"
                                  : "Enter path of configuration file. (the .cfg extension can be omitted)",
                           ' ');
    std::string path = Console::prompt_path("Path", 'T');
    if (!saving) Console::println_color("\n", ' ');
    // An empty answer typed by the user means ".cfg"; the end of the input
    // means nobody answered, and no file is chosen for them.
    if (path.empty() && ConsoleIO::backend().input_ended()) return std::nullopt;
    return config_file_path(std::move(path));
}

std::unique_ptr<ConfigNode> parse_config_text(const std::string& path, Links links) {
    return parse_config_document(read_whole_text(path, links), path);
}

std::unique_ptr<ConfigNode> parse_json_text(const std::string& path) {
    return parse_json_document(read_whole_text(path, Links::follow), path);
}

std::unique_ptr<ConfigNode> prompt_config_file() {
    std::optional<std::string> path = prompt_config_path(false);
    if (!path) return nullptr;
    try {
        return parse_config_text(*path);
    } catch (const Exception& e) {
        report(e);
    }
    return nullptr;
}

void load_config_interactive() {
    std::unique_ptr<ConfigNode> root = prompt_config_file();
    if (root == nullptr) return;
    // The exception carries an Object only; another kind is the menu's
    // "Expected Object" error, reported here as a failed load.
    try {
        root->expect_object("");
    } catch (const Exception& e) {
        report(e);
        return;
    }
    std::unique_ptr<Object> object(static_cast<Object*>(root.release()));
    throw kvp::ConfigLoadException(std::move(object));
}

std::string config_file_text(std::string_view action, std::unique_ptr<ConfigNode> settings) {
    auto root = Object::create();
    root->add_string("Action", std::string(action), "");
    root->add_node(action, std::move(settings), "");
    std::string text = config_file_header();
    text += root->to_text(0);
    return text;
}

void write_config_file(std::string_view action, std::unique_ptr<ConfigNode> settings) {
    std::optional<std::string> path = prompt_config_path(true);
    if (!path) return;
    std::string text = config_file_text(action, std::move(settings));
    try {
        // Asking again for the same path would only fail again: the user is
        // told why and goes back to the menu, which can save elsewhere.
        BaseFile file;
        try {
            file = create_file(*path, false);
        } catch (const FileIO::FileException& e) {
            FileIO::throw_create_error(e.error_code, "", *path, e.message);
        }
        errno = 0;
        if (file.write(text.data(), text.size()) != text.size()) {
            throw FileIO::FileException(errno, "", *path, "Unable to write to file.");
        }
        errno = 0;
        if (!file.flush()) throw FileIO::FileException(errno, "", *path, "Unable to flush file.");
        file.close(false);
    } catch (const FileIO::FileException& e) {
        report(e);
    }
}

}  // namespace kvp

namespace kvp {

ConfigLoadException::ConfigLoadException(std::unique_ptr<kvp::Object> config) : config(std::move(config)) {}
ConfigLoadException::ConfigLoadException(ConfigLoadException&&) noexcept = default;
ConfigLoadException& ConfigLoadException::operator=(ConfigLoadException&&) noexcept = default;
ConfigLoadException::~ConfigLoadException() = default;

}  // namespace kvp
