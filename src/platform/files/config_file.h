// Configuration files (".cfg"): the settings of one run mode as an
// object-notation text behind a fixed comment header, the path prompts that
// save and load them, and the hand-over of a loaded tree to the custom
// computation menu.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/base_file.h"

namespace kvp {

class ConfigNode;
class Object;

// Byte-order mark, the ten header lines and the empty line, all ending in
// "\r\n": what a saved file holds before its root object.
const std::string& config_file_header();

// A path without any "." gets ".cfg"; any other path is used as typed.
std::string config_file_path(std::string path);

// Shows the load or save prompt, reads the path ("Path") and applies
// config_file_path. After a load prompt a new line follows. Nothing when the
// input ended before any path was typed: nobody chose a file then.
std::optional<std::string> prompt_config_path(bool saving);

// Reads the whole file (UTF-16 by its byte-order mark, else UTF-8 with an
// optional mark) and parses it as one value with nothing but blanks and
// comments after it (parse_config_document, the path naming the text in its
// errors and places). Raises the file error, ParseException or
// EndOfStreamException; catches nothing. Only a regular
// file is read (open_file), and no more than 64 MiB of it whatever size it
// reports (FileException "File is too large." when more follows).
std::unique_ptr<ConfigNode> parse_config_text(const std::string& path, Links links = Links::follow);
// The same for the JSON form.
std::unique_ptr<ConfigNode> parse_json_text(const std::string& path);

// Asks for a path and loads it; a failure is reported, paused on and gives
// null.
std::unique_ptr<ConfigNode> prompt_config_file();

// prompt_config_file; a loaded Object is raised as
// kvp::ConfigLoadException. Returns normally when nothing was loaded; a
// loaded root of another kind is reported ("Expected Object, got ...") and
// paused on like any other failed load.
void load_config_interactive();

// The whole file: header, then {Action : <action>, <action> : settings} at
// level 0. The settings node is moved into the tree.
std::string config_file_text(std::string_view action, std::unique_ptr<ConfigNode> settings);

// Asks for a path and writes config_file_text there, creating the file or
// replacing the one of that name; no other file is touched. The text is
// complete before the file is created. A file error (a path that cannot be
// created, also a short write) is reported and paused on, and the caller's
// menu comes back; the same path is never tried again. Nothing is written
// when no path was typed.
void write_config_file(std::string_view action, std::unique_ptr<ConfigNode> settings);

}  // namespace kvp

namespace kvp {

// Carries a loaded configuration tree to the compute menu loop. The tree is
// deleted with the exception unless a handler moves `config` out.
class ConfigLoadException {
public:
    std::unique_ptr<kvp::Object> config;

    explicit ConfigLoadException(std::unique_ptr<kvp::Object> config);
    ConfigLoadException(ConfigLoadException&&) noexcept;
    ConfigLoadException& operator=(ConfigLoadException&&) noexcept;
    ~ConfigLoadException();
};

}  // namespace kvp
