// Block files on raw descriptors: positioned transfers of aligned blocks,
// optionally past the page cache (O_DIRECT), with preallocation, rename and
// the warnings a volume's limits call for (each kind printed once per run).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kvp {

// Buffers, offsets and lengths of every transfer must be multiples of
// 2^alignment_bits, whether or not the file bypasses the cache.
class AlignedAccessFile {
public:
    AlignedAccessFile(int32_t alignment_bits, std::string path)
        : m_alignment_bits(alignment_bits), m_path(std::move(path)) {}
    virtual ~AlignedAccessFile() = default;

    AlignedAccessFile(const AlignedAccessFile&) = delete;
    AlignedAccessFile& operator=(const AlignedAccessFile&) = delete;

    // Pushes written data to the device.
    virtual void flush() = 0;
    // Flushes and closes; unless keep_files, deletes what the object may
    // delete. Never throws.
    virtual void close(bool keep_files) = 0;
    // Takes away now the names close(false) would delete, leaving the file
    // open: the file system frees a deleted file's space when it closes,
    // the slow part of deleting a large file, which the caller may then do
    // elsewhere. close(false) afterwards only closes. Never throws.
    virtual void release_path() {}
    // Does not sync: a caller that needs the renamed data on the device
    // flushes afterwards, once for however many files it renamed.
    virtual void rename(std::string new_path, bool read_only) = 0;
    // The scratch area is for files that keep checksums; others ignore it.
    // Both return the bytes transferred.
    virtual uint64_t load(void* buffer, uint64_t offset, uint64_t bytes, void* scratch, uint64_t scratch_bytes) = 0;
    virtual uint64_t store(const void* buffer, uint64_t offset, uint64_t bytes, void* scratch,
                           uint64_t scratch_bytes) = 0;
    // The bytes from offset 0 that a load can reach: what an existing file
    // really holds, whatever size its user expects. FileException when it
    // cannot be asked for.
    virtual uint64_t stored_bytes() const = 0;

    // A transfer in two parts, for a caller that works on one part of its
    // buffer while another is on its way to or from the disk. The disk part
    // moves the data and, in files that keep checksums, the blocks' words
    // (4 bytes a block, in `words`); the block part checks one block read
    // against its word, or makes the word of a block about to be written.
    // load is read_blocks then check_block on every block; store is
    // seal_block on every block then write_blocks. A file without checksums
    // checks nothing and ignores the words.
    virtual void read_blocks(void* buffer, uint64_t offset, uint64_t bytes, void* words, uint64_t word_bytes) {
        load(buffer, offset, bytes, words, word_bytes);
    }
    virtual void write_blocks(const void* buffer, uint64_t offset, uint64_t bytes, void* words,
                              uint64_t word_bytes) {
        store(buffer, offset, bytes, words, word_bytes);
    }
    // `offset`: where the block lies in the file, which its word covers too.
    virtual void check_block(const void* block, uint64_t offset, uint32_t word) const {}
    virtual uint32_t seal_block(const void* block, uint64_t offset) const { return 0; }

    // InvalidParametersException ("AlignedAccessFile::check_alignment()",
    // "Buffer is misaligned." / "Offset is misaligned." / "Length is
    // misaligned."), tested in that order.
    void check_alignment(const void* buffer, uint64_t offset, uint64_t bytes) const;

    int32_t alignment_bits() const { return m_alignment_bits; }
    // Empty while the file is closed.
    const std::string& path() const { return m_path; }

protected:
    int32_t m_alignment_bits;
    std::string m_path;
};

class RawFile : public AlignedAccessFile {
public:
    enum : int32_t { mode_create = 0, mode_read_only = 1, mode_read_write = 2 };

    // Opens (modes 1, 2) or creates (mode 0, emptied) a file. keep = false
    // makes it a temporary file: it must not exist yet (created exclusively,
    // never through a symbolic link) and is deleted when closed or destroyed.
    // A kept file is created exclusively too: when the name exists (a file or
    // a symbolic link) the object writes a new file beside it, "<name>.new"
    // (or "<name>.new1", ...), which replaces the name by rename when it is
    // closed and kept; closed without keeping it, or destroyed while an
    // exception unwinds, it is deleted and the earlier file stays as it was.
    // A directory of the name fails as before (EISDIR).
    // A volume that refuses O_DIRECT gets the file without it (warned once).
    RawFile(int32_t alignment_bits, std::string path, int32_t mode, bool keep, bool direct);
    // Creates a file of `size` bytes and preallocates it (a volume that cannot
    // preallocate only warns). keep as above.
    RawFile(int32_t alignment_bits, uint64_t size, std::string path, bool keep, bool direct);
    // Creates a new, empty file beside `final_path` under a name no other
    // file or process uses, "<final_path>.unfinished-<pid>-<n>" (exclusive,
    // never through a link), that takes the final name only by publish().
    // Until then it is a temporary file: closed or destroyed, it is deleted;
    // left by a killed process, the next run into the folder deletes it
    // (remove_ended_staged_files).
    // A directory of the final name fails as a create does (EISDIR).
    struct Staged {};
    RawFile(int32_t alignment_bits, std::string final_path, Staged, bool direct);
    // Closes with the keep flag, but drops a replacing file while an
    // exception unwinds (abandoned()); never throws.
    ~RawFile() override;

    // fsync; a failure is a warning here, and keeps a staged file from being
    // published.
    void flush() override;
    // Closes, renames on disk (replacing a file of the new name) and opens
    // again, read only or for reading and writing. A failed rename leaves the
    // object closed; a temporary file is deleted then.
    void rename(std::string new_path, bool read_only) override;
    uint64_t load(void* buffer, uint64_t offset, uint64_t bytes, void* scratch, uint64_t scratch_bytes) override {
        return load(buffer, offset, bytes, true);
    }
    uint64_t store(const void* buffer, uint64_t offset, uint64_t bytes, void* scratch,
                   uint64_t scratch_bytes) override {
        return store(buffer, offset, bytes, true);
    }
    // The file's length (fstat).
    uint64_t stored_bytes() const override;

    // Positioned transfers in calls of at most 2^30 bytes. A short transfer
    // raises "Incomplete Read: " / "Incomplete Write: " when
    // throw_on_incomplete, else the bytes done so far are returned.
    uint64_t load(void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete);
    uint64_t store(const void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete);

    // ftruncate; SystemException on failure.
    void set_size(uint64_t bytes);
    // A staged file takes its final name by one rename, replacing a file (or
    // link) of that name atomically; it stays open, now kept. Flushes first.
    // A failed rename ("Unable to rename file.") leaves it staged, and so
    // does a failed flush, now or earlier ("Unable to flush file."): data
    // that may not have reached the disk never takes the name.
    void publish();
    // What publish() does before its rename: flushes, and raises "Unable to
    // flush file." when this flush or an earlier one failed.
    void ensure_flushed();
    // Publishes under `final_path` only if no file of that name exists, which
    // no other process can then take or replace: false (still staged) when
    // the name is taken. On a volume without hard links the name is first
    // reserved by an exclusive create, then replaced by the staged file.
    bool publish_new(const std::string& final_path);
    // Flushes and closes; unless keep_file, deletes the file, but only a file
    // this object created (or a temporary one it was asked to own); a staged
    // file not yet published is deleted either way. A kept replacing file
    // takes over its name. Failures are warnings; never
    // throws.
    void close(bool keep_file) override;
    void release_path() override;
    // Closes (never deleting) and gives the file its final size; a replacing
    // file then takes over its name ("Unable to rename file." on failure).
    void close_and_set_size(uint64_t bytes);

    bool is_open() const { return m_descriptor != -1; }
    // The name a staged file is to take; empty once published or unstaged.
    const std::string& final_path() const { return m_final; }
    // The name the open file is to replace when it closes; empty for a file
    // written under its own name. path() is the file being written.
    const std::string& replaces() const { return m_replaces; }
    // A replacing file whose owner is being destroyed by an exception: it
    // must not take over the name.
    bool abandoned() const;
    int descriptor() const { return m_descriptor; }
    bool keep() const { return m_keep; }
    bool direct() const { return m_direct; }

    // Largest byte count handed to one read or write call.
    static constexpr uint64_t max_transfer_per_call = uint64_t(1) << 30;

private:
    // The one loop behind load and store: positioned, in calls of at most
    // max_transfer_per_call bytes.
    uint64_t transfer(bool write, void* buffer, uint64_t offset, uint64_t bytes, bool throw_on_incomplete);
    void open_path(int32_t mode, const char* function);
    void create_path(const char* function, const char* message);
    void create_beside(const char* function, const char* message);
    [[noreturn]] void fail_create(int error, const char* function, const char* message);
    void close_quietly_after_failure() noexcept;
    void close_descriptor(bool keep_file, bool sync);

    int m_descriptor = -1;
    bool m_keep;
    bool m_direct;
    // The file at m_path may be deleted by close(false): created by this
    // object, or a temporary file it was opened to own.
    bool m_may_delete = false;
    // release_path() deleted the name: close removes nothing more.
    bool m_released = false;
    // A flush failed, with its errno. The system reports a failed write-back
    // only once, so a later flush that succeeds does not clear it.
    int m_flush_error = 0;
    std::string m_replaces;
    std::string m_final;
    int m_staged_slot = -1;  // while staged: removed at an ending signal
    int m_exceptions = 0;  // exceptions in flight when the object was made
};

namespace FileIO {
// Throws FileException (error, function, path, message + "\n\n" + the
// explanation of the errno value).
[[noreturn]] void throw_path_error(int error, const char* function, std::string path, std::string message);
// The same for a file that could not be created. A folder that is there but
// makes no files (as /proc) answers ENOENT too: then a line after "Path does
// not exist." says so, as the output folder's check words it ("The folder
// "<folder>" exists, but it cannot be written: no file can be created in
// it.").
[[noreturn]] void throw_create_error(int error, const char* function, std::string path, std::string message);
// The explanation appended by throw_path_error.
const char* errno_explanation(int error);
}  // namespace FileIO

// The volume warnings. The O_DIRECT, "not supported" fallocate, ftruncate
// and folder lock ones print only the first time in the run; the others
// every time.
void warn_direct_io_failed(const std::string& path);
void warn_fallocate_failed(int error, const std::string& path);
void warn_ftruncate_failed(const std::string& path);
void warn_folder_lock_failed(const std::string& path);

}  // namespace kvp
