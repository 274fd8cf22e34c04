#include "platform/files/base_file.h"

#include <fcntl.h>

#include <cerrno>

#include "core/console.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

BaseFile::BaseFile(BaseFile&& other) noexcept : m_path(std::move(other.m_path)), m_stream(other.m_stream) {
    other.m_path.clear();
    other.m_stream = nullptr;
}

BaseFile& BaseFile::operator=(BaseFile&& other) noexcept {
    if (this != &other) {
        close(false);
        m_path = std::move(other.m_path);
        m_stream = other.m_stream;
        other.m_path.clear();
        other.m_stream = nullptr;
    }
    return *this;
}

BaseFile::~BaseFile() { close(false); }

bool BaseFile::open_read(std::string path) {
    close(false);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) return false;
    m_path = std::move(path);
    m_stream = stream;
    return true;
}

void BaseFile::close(bool delete_file) {
    if (m_stream == nullptr) {
        m_path.clear();
        return;
    }
    // Buffered writes reach the file here; losing them must not pass silently.
    if (std::fclose(m_stream) != 0) Console::print_warning("BaseFile::close(): Unable to close file.");
    m_stream = nullptr;
    if (delete_file && std::remove(m_path.c_str()) != 0) {
        Console::print_warning("BaseFile::close(): Unable to delete file.");
    }
    m_path.clear();
}

bool BaseFile::seek(uint64_t offset) {
    if (m_stream == nullptr) return false;
    return fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool BaseFile::flush() { return m_stream != nullptr && std::fflush(m_stream) == 0; }

size_t BaseFile::read(void* buffer, size_t bytes) {
    if (m_stream == nullptr) return 0;
    return std::fread(buffer, 1, bytes, m_stream);
}

size_t BaseFile::write(const void* buffer, size_t bytes) {
    if (m_stream == nullptr) return 0;
    return std::fwrite(buffer, 1, bytes, m_stream);
}

void BaseFile::rename(std::string new_path) {
    const char* function = "BaseFile::rename()";
    if (!is_open()) throw FileIO::FileException(function, std::move(new_path), "File isn't open.");

    std::string old_path = m_path;
    close(false);

    if (std::rename(old_path.c_str(), new_path.c_str()) != 0) {
        if (errno != EEXIST) {
            throw FileIO::FileException(errno, function, std::move(old_path), "Unable to rename file.");
        }
        if (std::remove(new_path.c_str()) != 0) {
            throw FileIO::FileException(errno, function, std::move(old_path),
                                        "Unable to rename file because the existing one can't be deleted.");
        }
        if (std::rename(old_path.c_str(), new_path.c_str()) != 0)
            throw FileIO::FileException(errno, function, std::move(old_path), "Unable to rename file.");
    }

    std::string reopen = new_path;
    if (!open_read(std::move(reopen))) {
        throw FileIO::FileException(function, std::move(new_path), "Unable to reopen file.");
    }
}

namespace {

// One attempt per round; with retry the user is told and asked to press
// ENTER first. Once the input has ended nobody can fix the problem, so the
// failure is raised as without retry.
BaseFile open_stream(std::string path, bool retry, const char* mode, const char* message) {
    for (;;) {
        std::FILE* stream = std::fopen(path.c_str(), mode);
        if (stream != nullptr) return BaseFile(std::move(path), stream);
        const int error = errno;
        if (!retry) throw FileIO::FileException(error, "", std::move(path), message);

        Console::print_warning(message, true);
        Console::println_color(path, ' ');
        errno = error;
        print_errno();
        Console::println();
        Console::println_color("Re-attempting...", ' ');
        Console::pause('w');
        if (ConsoleIO::backend().input_ended()) throw FileIO::FileException(error, "", std::move(path), message);
    }
}

}  // namespace

BaseFile open_file(std::string path, bool retry) {
    return open_stream(std::move(path), retry, "rb", "Unable to open file.");
}

BaseFile create_file(std::string path, bool retry) {
    return open_stream(std::move(path), retry, "wb+", "Unable to create file.");
}

BaseFile create_new_file(std::string path, const char* function) {
    const char* message = "Unable to create file.";
    int fd = file_calls().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd == -1) {
        int error = errno;
        if (error == EEXIST) {
            throw FileIO::FileException(error, function, std::move(path),
                                        std::string(message) + "\n\nA file of that name already exists.");
        }
        FileIO::throw_path_error(error, function, std::move(path), message);
    }
    std::FILE* stream = fdopen(fd, "w+b");
    if (stream == nullptr) {
        int error = errno;
        file_calls().close(fd);
        file_calls().remove(path.c_str());
        FileIO::throw_path_error(error, function, std::move(path), message);
    }
    return BaseFile(std::move(path), stream);
}

}  // namespace kvp
