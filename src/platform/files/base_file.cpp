#include "platform/files/base_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/console.h"
#include "core/console_io.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/fatal.h"
#include "platform/files/file_calls.h"
#include "platform/files/raw_file.h"

namespace kvp {

namespace {

constexpr const char* kOpenMessage = "Unable to open file.";
constexpr const char* kCreateMessage = "Unable to create file.";
constexpr const char* kExistsExplanation = "\n\nA file of that name already exists.";
constexpr const char* kNotRegularExplanation = "\n\nNot a regular file.";
constexpr const char* kLinkExplanation = "\n\nThe path is a symbolic link, which is not followed here.";

// A stream on the descriptor; null with errno set (and the descriptor closed)
// when the stream cannot be made.
std::FILE* stream_of(int fd, const char* mode) {
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        const int error = errno;
        file_calls().close(fd);
        errno = error;
    }
    return stream;
}

// The stream of a regular file opened for reading, or null with errno set.
// A path that opens but must not be read sets `refusal` to the reason.
std::FILE* open_regular(const std::string& path, Links links, const char*& refusal) {
    refusal = nullptr;
    FileSystemCalls& calls = file_calls();
    // O_NONBLOCK: a FIFO without a writer or a device must not hold up the
    // open. It is cleared once the file is known to be a regular one.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = calls.open(path.c_str(), flags, 0);
    if (fd == -1) {
        if (errno == ELOOP && links == Links::refuse) refusal = kLinkExplanation;
        return nullptr;
    }
    struct stat info;
    int error = 0;
    if (calls.fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        refusal = kNotRegularExplanation;
    } else {
        const int status = ::fcntl(fd, F_GETFL);
        if (status != -1 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != -1) return stream_of(fd, "rb");
        error = errno;
    }
    calls.close(fd);
    errno = error;
    return nullptr;
}

}  // namespace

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
    const char* refusal = nullptr;
    std::FILE* stream = open_regular(path, Links::follow, refusal);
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

uint64_t BaseFile::size() const {
    const char* function = "BaseFile::size()";
    if (m_stream == nullptr) throw FileIO::FileException(function, m_path, "File isn't open.");
    struct stat info;
    if (file_calls().fstat(fileno(m_stream), &info) != 0) {
        throw FileIO::FileException(errno, function, m_path, "Unable to get file size.");
    }
    return static_cast<uint64_t>(info.st_size);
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

    FileSystemCalls& calls = file_calls();
    if (calls.rename(old_path.c_str(), new_path.c_str()) != 0) {
        if (errno != EEXIST) {
            throw FileIO::FileException(errno, function, std::move(old_path), "Unable to rename file.");
        }
        if (calls.remove(new_path.c_str()) != 0) {
            throw FileIO::FileException(errno, function, std::move(old_path),
                                        "Unable to rename file because the existing one can't be deleted.");
        }
        if (calls.rename(old_path.c_str(), new_path.c_str()) != 0)
            throw FileIO::FileException(errno, function, std::move(old_path), "Unable to rename file.");
    }

    std::string reopen = new_path;
    if (!open_read(std::move(reopen))) {
        throw FileIO::FileException(function, std::move(new_path), "Unable to reopen file.");
    }
}

namespace {

// One attempt per round; with retry the user is told and asked to press
// ENTER first. When nobody can answer any more (the input has ended, or the
// pause level says nobody is there) the failure is raised as without retry.
// `attempt` gives the stream, or null with errno set.
template <class Attempt>
BaseFile open_stream(std::string path, bool retry, const char* message, Attempt attempt) {
    auto failure = [&](int error) {
        std::string text = message;
        if (error == EEXIST) text += kExistsExplanation;
        return FileIO::FileException(error, "", std::move(path), std::move(text));
    };
    for (;;) {
        std::FILE* stream = attempt(path);
        if (stream != nullptr) return BaseFile(std::move(path), stream);
        const int error = errno;
        if (!retry) throw failure(error);

        Console::print_warning(message, true);
        Console::println_color(path, ' ');
        errno = error;
        print_errno();
        Console::println();
        Console::println_color("Re-attempting...", ' ');
        if (!Console::pause_by_level('w')) throw failure(error);
    }
}

// A new file only: an existing name, a link among them, fails with EEXIST.
std::FILE* create_exclusive(const std::string& path, unsigned permissions) {
    const int fd = file_calls().open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd == -1) return nullptr;
    std::FILE* stream = stream_of(fd, "w+b");
    if (stream == nullptr) {
        const int error = errno;
        file_calls().remove(path.c_str());
        errno = error;
    }
    return stream;
}

}  // namespace

BaseFile open_file(std::string path, bool retry, Links links) {
    return open_stream(std::move(path), retry, kOpenMessage, [links](const std::string& name) {
        const char* refusal = nullptr;
        std::FILE* stream = open_regular(name, links, refusal);
        // What the path is does not change by asking again.
        if (refusal != nullptr) throw FileIO::FileException("", name, std::string(kOpenMessage) + refusal);
        return stream;
    });
}

BaseFile create_file(std::string path, bool retry) {
    // What fopen "wb+" does, through the file calls.
    return open_stream(std::move(path), retry, kCreateMessage, [](const std::string& name) -> std::FILE* {
        const int fd = file_calls().open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd == -1 ? nullptr : stream_of(fd, "w+b");
    });
}

BaseFile create_file_exclusive(std::string path, bool retry) {
    // The permissions fopen gives a file it creates.
    return open_stream(std::move(path), retry, kCreateMessage,
                       [](const std::string& name) { return create_exclusive(name, 0666); });
}

BaseFile create_new_file(std::string path, const char* function) {
    std::FILE* stream = create_exclusive(path, 0600);
    if (stream == nullptr) {
        const int error = errno;
        if (error == EEXIST) {
            throw FileIO::FileException(error, function, std::move(path),
                                        std::string(kCreateMessage) + kExistsExplanation);
        }
        FileIO::throw_create_error(error, function, std::move(path), kCreateMessage);
    }
    return BaseFile(std::move(path), stream);
}

}  // namespace kvp
