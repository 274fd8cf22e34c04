// Small files as buffered C streams (settings, reports, checkpoint texts,
// checksum side files), and the functions that open or create them, asking the
// user to retry when an open fails if the caller wants that.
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

    // Closes an open file first; false (and closed) when the path cannot be
    // opened for reading as a regular file (see open_file).
    bool open_read(std::string path);
    // Nothing when closed; with delete_file the file is removed after closing.
    void close(bool delete_file);
    // Absolute offset; true on success.
    bool seek(uint64_t offset);
    // true on success.
    bool flush();
    size_t read(void* buffer, size_t bytes);
    // Size on disk; FileException ("BaseFile::size()") when it cannot be
    // asked for.
    uint64_t size() const;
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

// Whether opening a path goes through a symbolic link in its last part.
enum class Links { follow, refuse };

// Opens a regular file for reading ("rb"). The open never waits on a FIFO or
// a device; such a path, or with Links::refuse a symbolic link, raises
// FileException ("", path, "Unable to open file.\n\n" + the reason) at once.
// Without retry a failed open raises FileException (errno, "", path, "Unable
// to open file."). With retry the user is told, asked to press ENTER and the
// open is tried again until it works; when nobody can answer (the input has
// ended, or the pause level is below -1) the exception is raised instead.
BaseFile open_file(std::string path, bool retry, Links links = Links::follow);
// As fopen "wb+" (created or emptied, read and write); as open_file with
// "Unable to create file.".
BaseFile create_file(std::string path, bool retry);
// As create_file, but only ever a new file: created exclusively and never
// through a symbolic link; an existing name (a link too) is left alone and
// fails with "A file of that name already exists." added to the exception.
BaseFile create_file_exclusive(std::string path, bool retry);
// A new temporary file, read and write: created exclusively, never through a
// symbolic link and never over an existing file. "Unable to create file."
// (with the explanation of the error) when it cannot be made.
BaseFile create_new_file(std::string path, const char* function);

}  // namespace kvp
