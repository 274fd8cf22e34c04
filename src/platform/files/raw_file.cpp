/*
 * Moves aligned blocks between memory and a raw descriptor, and settles under which name on disk
 * the bytes end up. A file is written under its own name, beside an earlier file that it replaces
 * when closed and kept (m_replaces), or under an unfinished name until it is published (m_final).
 * m_path is the name being written and m_descriptor is -1 while the object is closed; both change
 * together in the open, close and rename steps. load and store share one transfer loop, while
 * close and rename share one closing routine that decides between deleting and replacing. Failures
 * to create, open, publish or transfer are raised with an explanation of errno, whereas failures
 * while flushing or closing are printed as warnings.
 */
#include "platform/files/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>

#include "core/assertion.h"
#include "core/console.h"
#include "core/console_printers.h"
#include "core/exceptions.h"
#include "core/text_format.h"
#include "platform/files/file_calls.h"
#include "platform/files/staged_files.h"

namespace kvp {

namespace {

// Read and write for the owner alone. A plain open passes it too, where the system ignores it
// because no file is created.
constexpr unsigned kPermissions = 0600;
constexpr const char* kFurther = "Further messages for this warning will be suppressed.";

// The warning's lines: the text in red, the path in yellow, then (for the
// once-only kinds) the note that no more of them will be shown.
void print_volume_warning(std::string_view text, const std::string& path, bool once_only) {
    // Drops one trailing newline; a newline inside the text, as in the O_DIRECT warning, stays.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    Console::print_warning(text, true);
    Console::print_label_value_line("Path", path, 'Y');
    if (once_only) Console::println_color(kFurther, 'R');
    Console::set_color('w');
}

// An open that falls back to buffered I/O when the volume refuses the flags
// with EINVAL (what O_DIRECT on an unsupporting file system gives).
int open_with_fallback(const std::string& path, int flags, bool direct) {
    FileSystemCalls& calls = file_calls();
    int fd = calls.open(path.c_str(), flags | (direct ? O_DIRECT : 0), kPermissions);
    if (fd == -1 && errno == EINVAL) {
        warn_direct_io_failed(path);
        // This second open sets errno afresh, so the callers, which read errno right after a -1,
        // see its failure and not something the printing left behind.
        fd = calls.open(path.c_str(), flags, kPermissions);
    }
    return fd;
}

// A failed close is not tried again: Linux gives the descriptor number back even then, and a
// second close could hit a file that another thread has just opened under the same number.
void close_warning(int fd, const char* warning) {
    if (file_calls().close(fd) != 0) Console::print_warning(warning);
}

// The counts are those of the one call that came up short, not of the whole transfer. With 1000 of
// 4096 bytes read and error 0, the message is "Incomplete Read: 1000 / 4096", a blank line and
// "Read 1000 of 4096 bytes."; with an error set, the explanation of errno takes the place of the
// last sentence.
[[noreturn]] void throw_short_transfer(int error, const char* function, const std::string& path,
                                       const char* head, const char* verb, int64_t done, uint64_t asked) {
    std::string counts = std::to_string(done) + " / " + std::to_string(asked);
    // errno means something only when the call itself set it; a plain short
    // count gets its own explanation rather than whatever errno held before.
    if (error != 0) FileIO::throw_path_error(error, function, path, head + counts);
    throw FileIO::FileException(function, path,
                                head + counts + "\n\n" + verb + std::to_string(done) + " of " +
                                    std::to_string(asked) + " bytes.");
}

}  // namespace

// ---------------------------------------------------------------------------

const char* FileIO::errno_explanation(int error) {
    // The texts are literals, so the returned pointer stays valid for the whole run. Codes without
    // a case share the default text, among them EISDIR and EEXIST, which the create functions pass
    // on.
    switch (error) {
        case ENOENT: return "Path does not exist.";
        case EIO: return "Hardware Error";
        case ENOMEM: return "Not Enough Memory";
        case EACCES: return "Access Denied";
        case EINVAL: return "Invalid parameter. This can happen if the sector alignment is too small.";
        case EMFILE: return "Too many open files. Try increasing the ulimit for file handles.";
        case ENOSPC: return "Disk is Full";
        default: return "Unknown POSIX or C/C++ Error";
    }
}

// The code comes in as a number, so whatever building the strings does to errno has no effect on
// the message or the exception.
void FileIO::throw_path_error(int error, const char* function, std::string path, std::string message) {
    message += "\n\n";
    message += errno_explanation(error);
    throw FileException(error, function, std::move(path), std::move(message));
}

void FileIO::throw_create_error(int error, const char* function, std::string path, std::string message) {
    message += "\n\n";
    message += errno_explanation(error);
    if (error == ENOENT) {
        // For "out/a.bin" the slash is at 3 and the folder is "out"; for "a.bin" there is no
        // slash, the folder stays empty and "." is asked instead. If the folder is missing as
        // well, the plain ENOENT text is already right and nothing is added.
        const size_t slash = path.find_last_of('/');
        // "/x" is in "/"; a name alone is in the working folder.
        const std::string folder =
            slash == std::string::npos ? std::string() : path.substr(0, std::max<size_t>(slash, 1));
        struct stat info {};
        if (file_calls().stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            message += "\n";
            message += folder.empty() ? std::string("The working folder") : "The folder \"" + folder + "\"";
            message += " exists, but it cannot be written: no file can be created in it.";
        }
    }
    throw FileException(error, function, std::move(path), std::move(message));
}

void warn_direct_io_failed(const std::string& path) {
    // One flag for the whole process, so a second file, even on another volume, prints nothing.
    // Threads arriving together wait until the first has printed, and if printing throws, the flag
    // stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [&] {
        print_volume_warning(
            "O_DIRECT has failed. Expect performance degradation.\n"
            "If the file system has journaling enabled, try disabling it.\n",
            path, true);
    });
}

void warn_fallocate_failed(int error, const std::string& path) {
    if (error == ENOSPC) {
        print_volume_warning("fallocate() has failed. Disk is full.\n", path, false);
    } else if (error == EOPNOTSUPP) {
        // The flag belongs to this branch alone, so a warning about a full disk neither uses it up
        // nor is held back by it.
        static std::once_flag once;
        std::call_once(once, [&] {
            print_volume_warning("fallocate() is not supported on this volume. Expect performance degradation.\n",
                                 path, true);
        });
    } else {
        print_volume_warning(
            "fallocate() has failed. (errno = " + std::to_string(error) + ")  Expect performance degradation.\n",
            path, false);
    }
}

void warn_ftruncate_failed(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [&] {
        print_volume_warning("ftruncate() has failed. Expect performance degradation.\n", path, true);
    });
}

void warn_folder_lock_failed(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [&] {
        print_volume_warning(
            "The folder cannot be locked: a run publishing into it at the same time could mix its files with these.\n",
            path, true);
    });
}

// ---------------------------------------------------------------------------

void AlignedAccessFile::check_alignment(const void* buffer, uint64_t offset, uint64_t bytes) const {
    // With 12 alignment bits the mask is 4095: offset 8192 leaves 0 and passes, offset 6000 leaves
    // 1904 and throws. With 0 bits the mask is 0 and everything passes, as does a length of zero
    // with any mask.
    const uint64_t mask = (uint64_t(1) << m_alignment_bits) - 1;
    const char* function = "AlignedAccessFile::check_alignment()";
    if ((reinterpret_cast<uintptr_t>(buffer) & mask) != 0)
        throw InvalidParametersException(function, "Buffer is misaligned.");
    if ((offset & mask) != 0) throw InvalidParametersException(function, "Offset is misaligned.");
    if ((bytes & mask) != 0) throw InvalidParametersException(function, "Length is misaligned.");
}

// ---------------------------------------------------------------------------

RawFile::RawFile(int32_t alignment_bits, std::string path, int32_t mode, bool keep, bool direct)
    : AlignedAccessFile(alignment_bits, std::move(path)),
      m_keep(keep),
      m_direct(direct),
      m_exceptions(std::uncaught_exceptions()) {
    if (mode < mode_create || mode > mode_read_write) {
        assertion_failure(invalid_function_parameters_text, "RawFile()", "");
    }
    if (mode == mode_create) {
        create_path("RawFile()", "Unable to create file.");
        // A constructor that throws does not get its own destructor run, so the handler must close
        // the descriptor and delete the file just created.
        try {
            set_size(0);
        } catch (...) {
            close_quietly_after_failure();
            throw;
        }
    } else {
        // Needs no handler: when the open fails there is no descriptor to close and no file to
        // delete.
        open_path(mode, "RawFile()");
        // A temporary file opened by name (a swap file taken over from an
        // earlier run) belongs to this object from now on.
        m_may_delete = !m_keep;
    }
}

RawFile::RawFile(int32_t alignment_bits, uint64_t size, std::string path, bool keep, bool direct)
    : AlignedAccessFile(alignment_bits, std::move(path)),
      m_keep(keep),
      m_direct(direct),
      m_exceptions(std::uncaught_exceptions()) {
    create_path("RawFile()", "Unable to create file.");
    try {
        // The length comes first and its failure is raised; the space asked for afterwards is an
        // extra, whose failure is only a warning.
        set_size(size);
        // A zero length is no request for space; fallocate would refuse it.
        if (size != 0 && file_calls().fallocate(m_descriptor, 0, static_cast<int64_t>(size)) != 0) {
            warn_fallocate_failed(errno, m_path);
            // Sets the length again, so that the file has the size asked for whatever the failed
            // fallocate left behind.
            if (file_calls().ftruncate(m_descriptor, static_cast<int64_t>(size)) != 0) warn_ftruncate_failed(m_path);
        }
    } catch (...) {
        close_quietly_after_failure();
        throw;
    }
}

RawFile::RawFile(int32_t alignment_bits, std::string final_path, Staged, bool direct)
    : AlignedAccessFile(alignment_bits, std::string()),
      m_keep(false),
      m_direct(direct),
      m_exceptions(std::uncaught_exceptions()) {
    const char* function = "RawFile()";
    const char* message = "Unable to create file.";
    // fail_create reports m_path, so a folder standing in the way is reported under the final
    // name. Inside the loop m_path is the unfinished name being tried, and a failure there names
    // that one.
    m_path = final_path;
    struct stat status {};
    // A file cannot be renamed over a folder, so this is found now and not at publishing, after
    // the data has been written. lstat looks at a link itself: a link to a folder passes, since
    // the rename would replace the link. A name that does not exist makes lstat fail, and the work
    // goes on.
    if (::lstat(final_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) fail_create(EISDIR, function, message);
    // The process id keeps runs apart, the counter the files of one run.
    static std::atomic<uint64_t> counter{0};
    // In process 4711 the first two staged files for "out.txt" are "out.txt.unfinished-4711-0" and
    // "out.txt.unfinished-4711-1", even when both are open at once. The name stays in the folder
    // of the final one, so that publish() can rename within one file system.
    const std::string stem = final_path + ".unfinished-" + std::to_string(::getpid()) + "-";
    for (int i = 0; i < 1000; i++) {
        // The number is used up even when the create fails, so the next try gets a new name.
        // Relaxed order is enough, as the numbers need only differ.
        m_path = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
        m_descriptor = open_with_fallback(m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, m_direct);
        if (m_descriptor != -1) {
            m_may_delete = true;
            m_final = std::move(final_path);
            // Registered only after the exclusive create has worked, so the name on record is one
            // this object made.
            m_staged_slot = register_staged_file(m_path);
            return;
        }
        if (errno != EEXIST) fail_create(errno, function, message);
    }
    fail_create(EEXIST, function, message);
}

// A kept file written under its own name survives an exception; one that was to replace another
// does not. A staged file has m_keep false until it is published and is deleted here before that.
// After an earlier close this does nothing.
RawFile::~RawFile() { close(m_keep && !abandoned()); }

// Compares counts instead of asking whether any exception is in flight. Made with 0 in flight and
// destroyed by unwinding, it sees 1 > 0 and is abandoned; made and normally destroyed inside a
// destructor that itself runs during unwinding, it sees 1 > 1 and still takes over its name.
bool RawFile::abandoned() const { return !m_replaces.empty() && std::uncaught_exceptions() > m_exceptions; }

// Creates the file at m_path for reading and writing, exclusively and never
// through a symbolic link: a temporary file is deleted later, so it may never
// stand for a file that was already there; a kept file whose name exists is
// written beside it and replaces it only when it is closed and kept, so that
// a failed run leaves the earlier file whole and a link is replaced, not
// followed. Only a file this object created is ever deleted by it.
void RawFile::create_path(const char* function, const char* message) {
    m_descriptor = open_with_fallback(m_path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, m_direct);
    if (m_descriptor != -1) {
        m_may_delete = true;
        return;
    }
    // Saved at once, since the string work below could change errno.
    const int error = errno;
    if (error != EEXIST) fail_create(error, function, message);
    if (!m_keep) {
        std::string path = std::move(m_path);
        m_path.clear();
        throw FileIO::FileException(error, function, std::move(path),
                                    std::string(message) + "\n\nA file of that name already exists.");
    }
    create_beside(function, message);
}

void RawFile::create_beside(const char* function, const char* message) {
    struct stat status {};
    if (::lstat(m_path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) fail_create(EISDIR, function, message);
    // For "a.txt" the names tried are "a.txt.new", "a.txt.new1" and so on up to "a.txt.new999". A
    // taken name leads to the next one; any other error ends the search.
    for (int i = 0; i < 1000; i++) {
        const std::string beside = m_path + ".new" + (i == 0 ? std::string() : std::to_string(i));
        m_descriptor = open_with_fallback(beside, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, m_direct);
        if (m_descriptor != -1) {
            // m_path may change only now, because every try above builds its name from it. From
            // here on m_path is the file being written and m_replaces the name it takes over in
            // close_descriptor.
            m_replaces = std::move(m_path);
            m_path = beside;
            m_may_delete = true;
            return;
        }
        if (errno != EEXIST) fail_create(errno, function, message);
    }
    fail_create(EEXIST, function, message);
}

void RawFile::fail_create(int error, const char* function, const char* message) {
    std::string path = std::move(m_path);
    // A moved-from string has no promised content, and path() has to be empty while no file is
    // open.
    m_path.clear();
    FileIO::throw_create_error(error, function, std::move(path), message);
}

void RawFile::open_path(int32_t mode, const char* function) {
    // Without O_CREAT a missing file is an error (ENOENT), not a new empty file.
    int flags = mode == mode_read_only ? O_RDONLY : O_RDWR;
    m_descriptor = open_with_fallback(m_path, flags, m_direct);
    if (m_descriptor == -1) {
        int error = errno;
        std::string path = std::move(m_path);
        m_path.clear();
        FileIO::throw_path_error(error, function, std::move(path), "Unable to open file.");
    }
}

void RawFile::close_quietly_after_failure() noexcept {
    // Runs inside handlers that are about to rethrow. An exception leaving this noexcept function
    // would end the program, so it is swallowed and the caller gets the first error.
    try {
        close(false);
    } catch (...) {
    }
}

void RawFile::flush() {
    if (m_descriptor == -1) return;
    if (file_calls().fsync(m_descriptor) != 0) {
        // flush() itself does not throw, so this value is how the publishing functions learn of
        // the failure. It is not reset to 0 afterwards, so one failed fsync bars the object from
        // publishing for good.
        m_flush_error = errno;
        Console::print_warning("RawFile::close(): Unable to flush file.");
    }
}

uint64_t RawFile::stored_bytes() const {
    struct stat info;
    if (m_descriptor == -1 || file_calls().fstat(m_descriptor, &info) != 0) {
        // Without a descriptor no system call was made and errno would be left over from something
        // else, hence EBADF.
        throw FileIO::FileException(m_descriptor == -1 ? EBADF : errno, "RawFile::stored_bytes()", m_path,
                                    "Unable to get file size.");
    }
    return static_cast<uint64_t>(info.st_size);
}

void RawFile::close(bool keep_file) { close_descriptor(keep_file, true); }

void RawFile::release_path() {
    if (m_descriptor == -1 || !m_may_delete) return;
    if (file_calls().remove(m_path.c_str()) != 0) Console::print_warning("RawFile::close(): Unable to delete file.");
    // Both flags are set even if the delete failed, so it is not tried a second time. The close
    // that follows then skips the flush, the delete and the takeover of another name, whatever its
    // keep flag says.
    m_may_delete = false;
    m_released = true;
}

void RawFile::close_descriptor(bool keep_file, bool sync) {
    if (m_descriptor == -1) return;
    const bool released = std::exchange(m_released, false);
    // An unpublished staged file is never a result: it goes whatever the flag.
    const bool removing = released || ((!keep_file || !m_final.empty()) && m_may_delete);
    // Syncing bytes about to be deleted only costs time.
    if (!removing && sync) flush();
    close_warning(m_descriptor, "RawFile::close(): Unable to close file.");
    m_descriptor = -1;
    if (removing && !released) {
        if (file_calls().remove(m_path.c_str()) != 0) {
            Console::print_warning("RawFile::close(): Unable to delete file.");
        }
    } else if (!removing && keep_file && !m_replaces.empty()) {
        // Comes after the flush and the close. If it fails, both files remain: the earlier one
        // under its name and the new one under its ".new" name.
        if (file_calls().rename(m_path.c_str(), m_replaces.c_str()) != 0) {
            Console::print_warning("RawFile::close(): Unable to rename file.");
        }
    }
    m_may_delete = false;
    // The names are cleared only now because the delete and the rename above still need them.
    m_path.clear();
    m_replaces.clear();
    m_final.clear();
    // The slot is given back after the delete, so until then a signal that ends the run can still
    // have the file removed. Objects that were not staged pass -1.
    release_staged_file(std::exchange(m_staged_slot, -1));
}

void RawFile::ensure_flushed() {
    const char* function = "RawFile::publish()";
    // Tested before the staged check because closing clears m_final too: a closed file is reported
    // as not open, not as not staged.
    if (m_descriptor == -1) throw FileIO::FileException(function, m_final, "File isn't open.");
    if (m_final.empty()) throw InvalidParametersException(function, "File isn't staged.");
    flush();
    if (m_flush_error != 0) FileIO::throw_path_error(m_flush_error, function, m_final, "Unable to flush file.");
}

void RawFile::publish() {
    const char* function = "RawFile::publish()";
    ensure_flushed();
    if (file_calls().rename(m_path.c_str(), m_final.c_str()) != 0) {
        // No member has changed yet, so the object stays staged: the caller may try again, and
        // closing it deletes the file.
        FileIO::throw_path_error(errno, function, m_final, "Unable to rename file.");
    }
    m_path = std::move(m_final);
    m_final.clear();
    release_staged_file(std::exchange(m_staged_slot, -1));
    m_keep = true;
    // From here close(false) leaves the file alone, since a published file no longer counts as
    // this object's to delete.
    m_may_delete = false;
}

bool RawFile::publish_new(const std::string& final_path) {
    const char* function = "RawFile::publish_new()";
    if (m_descriptor == -1) throw FileIO::FileException(function, final_path, "File isn't open.");
    if (m_final.empty()) throw InvalidParametersException(function, "File isn't staged.");
    flush();
    if (m_flush_error != 0) FileIO::throw_path_error(m_flush_error, function, final_path, "Unable to flush file.");
    FileSystemCalls& calls = file_calls();
    // link() fails with EEXIST when the name is taken, in one step with the test, where rename()
    // would silently replace the other file. For a moment the file has both names; if the
    // unfinished one cannot be removed that is only a warning, as the result already has its name.
    if (calls.link(m_path.c_str(), final_path.c_str()) == 0) {
        if (calls.remove(m_path.c_str()) != 0) Console::print_warning("RawFile::publish_new(): Unable to delete file.");
    } else if (errno == EEXIST) {
        // Nothing has changed, so the caller may go on with another name.
        return false;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
        // These codes say that no link can be made here, not that the name is taken, so an empty
        // file created exclusively claims the name instead. Its 0644 does not last: the rename
        // puts the staged file, with its own permissions, in its place.
        const int reserved = calls.open(final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
        if (reserved == -1) {
            if (errno == EEXIST) return false;
            FileIO::throw_create_error(errno, function, final_path, "Unable to create file.");
        }
        calls.close(reserved);
        // The name is ours now: replacing it replaces nobody's file.
        if (calls.rename(m_path.c_str(), final_path.c_str()) != 0) {
            // Kept aside because the remove below may change errno. That remove takes away the
            // empty placeholder, which would otherwise look like a result and block the name for
            // the next attempt.
            const int error = errno;
            calls.remove(final_path.c_str());
            FileIO::throw_path_error(error, function, final_path, "Unable to rename file.");
        }
    } else {
        FileIO::throw_path_error(errno, function, final_path, "Unable to rename file.");
    }
    m_path = final_path;
    m_final.clear();
    release_staged_file(std::exchange(m_staged_slot, -1));
    m_keep = true;
    m_may_delete = false;
    return true;
}

// Transfers move whole blocks, so the file may be longer than its content: with 12 alignment bits,
// 5000 bytes are stored as 8192, and this call with 5000 cuts off the padding.
void RawFile::close_and_set_size(uint64_t bytes) {
    if (m_descriptor == -1) return;
    const char* function = "RawFile::close_and_set_size()";
    const char* close_text = "RawFile::close_and_set_size(): Unable to close file.";
    flush();
    close_warning(m_descriptor, close_text);
    m_descriptor = -1;
    m_may_delete = false;
    // The names move to locals and the members are emptied before anything below can throw, so
    // after a failure the object is plainly closed and its destructor does nothing.
    std::string path = std::move(m_path);
    m_path.clear();
    const std::string replaces = std::move(m_replaces);
    m_replaces.clear();

    FileSystemCalls& calls = file_calls();
    // Opened without O_DIRECT, since only the length is changed and no data is moved.
    int fd = calls.open(path.c_str(), O_RDWR, 0);
    if (fd == -1) FileIO::throw_path_error(errno, function, std::move(path), "Unable to open file.");
    if (calls.ftruncate(fd, static_cast<int64_t>(bytes)) != 0) {
        int error = errno;
        close_warning(fd, close_text);
        throw SystemException(function, "ftruncate() failed.", error);
    }
    close_warning(fd, close_text);
    // Comes after the cut, so the name to be replaced does not show the file at its padded length.
    if (!replaces.empty() && calls.rename(path.c_str(), replaces.c_str()) != 0) {
        FileIO::throw_path_error(errno, function, std::move(path), "Unable to rename file.");
    }
}

void RawFile::set_size(uint64_t bytes) {
    if (m_descriptor == -1) throw InvalidParametersException("RawFile::set_size()", "File isn't open.");
    // Sets only the length: a grown part reads as zeros and need not have space on the disk yet,
    // which is why the preallocating constructor calls fallocate afterwards.
    if (file_calls().ftruncate(m_descriptor, static_cast<int64_t>(bytes)) != 0) {
        throw SystemException("RawFile::set_size()", "ftruncate() failed. Size: " + to_string_bytes(bytes, 3), errno);
    }
}

void RawFile::rename(std::string new_path, bool read_only) {
    const char* function = "RawFile::rename()";
    if (m_descriptor == -1) throw FileIO::FileException(function, std::move(new_path), "File isn't open.");

    // Saved because close_descriptor clears both m_may_delete and m_path.
    const bool may_delete = m_may_delete;
    std::string old_path = m_path;
    // Moved elsewhere, a replacing file leaves the name it was to replace.
    m_replaces.clear();
    // keep_file is true so that a temporary file outlives this close, and sync is false because
    // renaming does not promise that the data is on the device.
    close_descriptor(true, false);

    // A temporary file must not outlive a failed rename: nothing would be
    // left to delete it.
    auto drop_temporary = [&](const std::string& where) {
        if (m_keep || !may_delete) return;
        int saved = errno;
        if (file_calls().remove(where.c_str()) != 0) Console::print_warning("RawFile::close(): Unable to delete file.");
        errno = saved;
    };

    FileSystemCalls& calls = file_calls();
    if (calls.rename(old_path.c_str(), new_path.c_str()) != 0) {
        // A POSIX rename replaces an existing file by itself. Just for a volume that answers
        // EEXIST is the target deleted and the rename tried once more; between the two calls no
        // file has the new name.
        if (errno != EEXIST) {
            int error = errno;
            // After a failed rename the file still has its old name; further down, when only the
            // reopening fails, it is the new name that has to go.
            drop_temporary(old_path);
            FileIO::throw_path_error(error, function, std::move(old_path), "Unable to rename file.");
        }
        if (calls.remove(new_path.c_str()) != 0) {
            int error = errno;
            drop_temporary(old_path);
            FileIO::throw_path_error(error, function, std::move(old_path),
                                     "Unable to rename file because the existing one can't be deleted.");
        }
        if (calls.rename(old_path.c_str(), new_path.c_str()) != 0) {
            int error = errno;
            drop_temporary(old_path);
            FileIO::throw_path_error(error, function, std::move(old_path), "Unable to rename file.");
        }
    }

    // Set before the open because open_path opens m_path, and empties it again on failure.
    m_path = new_path;
    try {
        open_path(read_only ? mode_read_only : mode_read_write, "RawFile()");
    } catch (...) {
        drop_temporary(new_path);
        throw;
    }
    // Restored only once the file is open again, so the reopened object deletes at close just what
    // it could delete before.
    m_may_delete = may_delete;
}

uint64_t RawFile::transfer(bool write, void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete) {
    const char* function = write ? "RawFile::store()" : "RawFile::load()";
    if (m_descriptor == -1) throw InvalidParametersException(function, "File isn't open.");
    // Comes before the test for zero bytes, so an empty transfer with a misaligned buffer or
    // offset still throws.
    check_alignment(buffer, offset, bytes);
    if (bytes == 0) return 0;

    FileSystemCalls& calls = file_calls();
    // One seek serves the whole loop, as each read or write moves the position on. That position
    // belongs to the descriptor, so two transfers on one object must not run at the same time.
    if (calls.seek(m_descriptor, static_cast<int64_t>(offset)) == -1)
        FileIO::throw_path_error(errno, function, m_path, "lseek64() failed.");

    char* position = static_cast<char*>(buffer);
    uint64_t total = 0;
    for (;;) {
        // 2684354560 bytes (2.5 GiB) go in calls of 2^30, 2^30 and 2^29 bytes. Linux moves a
        // little less than 2^31 bytes per call, so a larger request would come back short without
        // any error.
        const uint64_t chunk = std::min(bytes, max_transfer_per_call);
        // A short count does not set errno; clearing it lets throw_short_transfer tell that case
        // from a real error.
        errno = 0;
        const int64_t n = write ? calls.write(m_descriptor, position, chunk) : calls.read(m_descriptor, position, chunk);
        if (n < 0) FileIO::throw_path_error(errno, function, m_path, write ? "write() failed." : "read() failed.");
        total += static_cast<uint64_t>(n);
        // A short count ends the transfer and is not continued, as the rest could start at an
        // unaligned offset. Reading 8192 bytes at offset 4096 of a 6000-byte file gives 1904,
        // which is returned when throw_on_incomplete is false.
        if (static_cast<uint64_t>(n) != chunk) {
            if (throw_on_incomplete) {
                if (write) throw_short_transfer(errno, function, m_path, "Incomplete Write: ", "Wrote ", n, chunk);
                throw_short_transfer(errno, function, m_path, "Incomplete Read: ", "Read ", n, chunk);
            }
            return total;
        }
        position += n;
        bytes -= chunk;
        if (bytes == 0) return total;
    }
}

uint64_t RawFile::load(void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete) {
    return transfer(false, buffer, offset, bytes, throw_on_incomplete);
}

uint64_t RawFile::store(const void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete) {
    // The buffer is only read from on this path.
    return transfer(true, const_cast<void*>(buffer), offset, bytes, throw_on_incomplete);
}

}  // namespace kvp
