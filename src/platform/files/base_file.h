// Small files as buffered C streams (settings, reports, checkpoint texts,
// checksum side files), and the functions that open or create them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kvp {

// A path with its open stream; open exactly while the path is not empty.
// Moved, never copied; the destructor closes but never deletes.
class BaseFile {
public:
    BaseFile() = default;
    BaseFile(BaseFile&& other) noexcept;
    BaseFile& operator=(BaseFile&& other) noexcept;
    BaseFile(const BaseFile&) = delete;
    BaseFile& operator=(const BaseFile&) = delete;
    virtual ~BaseFile();

    // Takes over an open stream.
    BaseFile(std::string path, std::FILE* stream) : m_path(std::move(path)), m_stream(stream) {}

    // Closes an open file first; false (and closed) when "rb" fails.
    bool open_read(std::string path);
    // Nothing when closed; with delete_file the file is removed after closing.
    void close(bool delete_file);
    // Absolute offset; true on success.
    bool seek(uint64_t offset);
    // true on success.
    bool flush();
    size_t read(void* buffer, size_t bytes);
    size_t write(const void* buffer, size_t bytes);
    // Closes, renames on disk (replacing a file of the new name) and opens the
    // file again read only under the new name. FileException
    // ("BaseFile::rename()") on failure; the object is then closed.
    void rename(std::string new_path);

    bool is_open() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::FILE* stream() const { return m_stream; }

private:
    std::string m_path;
    std::FILE* m_stream = nullptr;
};

// fopen "rb". Without retry a failure raises FileException (errno, "", path,
// "Unable to open file."). With retry the user is told, asked to press ENTER
// and the open is tried again until it works; when the input has ended the
// exception is raised instead.
BaseFile open_file(std::string path, bool retry);
// fopen "wb+" (created or emptied, read and write); as open_file with
// "Unable to create file.".
BaseFile create_file(std::string path, bool retry);
// A new temporary file, read and write: created exclusively, never through a
// symbolic link and never over an existing file. "Unable to create file."
// (with the explanation of the error) when it cannot be made.
BaseFile create_new_file(std::string path, const char* function);

}  // namespace kvp
