// A temporary block file whose every block carries a 32-bit checksum, kept in
// a side file named after the data file with ".checksums" appended: the
// record of the object the file belongs to (ChecksumOwner), then one
// little-endian word per block, 0x80000000 for a block never stored. Files
// the object created are deleted when it is destroyed; files it opened stay,
// unless it was asked to own them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/base_file.h"
#include "platform/files/raw_file.h"

namespace kvp {

// The object a checksummed file belongs to. The record in its side file
// holds the file's own name, the object's size, the file's place among the
// object's files, the block size and the file's identity (chosen when it is
// made, unique to that making), sealed with the key. Opened for an owner, a
// file whose record is damaged, sealed with another key, or names another
// file, size, place or block size fails, so that files moved under another
// object's name, exchanged, or taken from another computation are never read
// as this object's. A rename writes the new name into the record; the
// identity never changes. Every block's checksum is seeded by the key, the
// place, the identity and the block's index, so a block that reaches a file
// it was not written to (another object's file copied over this one while in
// use, blocks exchanged within it, one of another lane or run) fails its
// check like a damaged one.
struct ChecksumOwner {
    uint64_t key = 0;    // the computation's
    uint64_t size = 0;   // the object's bytes
    uint64_t place = 0;  // which of the object's files this is
};

class ChecksummedFile final : public AlignedAccessFile {
public:
    static constexpr uint32_t unstored_word = 0x80000000u;
    // The owner record's format, its magic's last digit. Raise it with any
    // change of the record or of the blocks' seeds: a checkpoint names the
    // format its objects were written in.
    static constexpr int record_format = 2;
    // How a failure to open a file whose record another format wrote (an
    // earlier build's, or a later one's) begins: nothing says such a file is
    // damaged, and it stays as it is.
    static constexpr const char* other_format_text =
        "Other Format: The side file's object record was written by another build, in a format this build "
        "does not read.";
    static bool is_other_format(const std::string& message);
    // The record format the side file at `path` begins with: 1 for the first
    // ("KQSUMREC"), n for "KQSUMRC" and the digit n, 0 for a file that begins
    // with no record this build knows (one cut short before 8 bytes too).
    // A file that does not open (ENOENT: there is none) or read raises its
    // FileException; nothing is written.
    static int side_file_format(const std::string& path);
    // The owner record before the words of an owned side file.
    static constexpr uint64_t owner_record_bytes = 512;
    // The longest file name a record holds.
    static constexpr uint64_t owner_name_bytes = 432;
    // The most bytes on disk of an owned side file for a data file of
    // `bytes` in blocks of 2^block_bits: the record and a word a block, in
    // whole 4096-byte blocks.
    static uint64_t side_disk_bytes(int block_bits, uint64_t bytes);

    // Blocks of 2^block_bits bytes (block_bits >= 5). The data file is created
    // at `bytes` rounded up to 4096; the side file gets the record (a name
    // longer than owner_name_bytes, more than a file system takes:
    // InvalidParametersException) and unstored words, written through the
    // scratch (at least one word).
    ChecksummedFile(int block_bits, uint64_t bytes, std::string path, bool direct, const ChecksumOwner& owner,
                    uint32_t* scratch, uint64_t scratch_bytes);
    // Opens an existing data file and its side file, read only until a
    // rename asks for writing unless `writable`. A side file that is missing
    // or unreadable fails here, and so does a record that is not the owner's
    // ("Checksum Mismatch: ..." FileException naming the side file, both
    // files left as they are) or of another format (other_format_text, the
    // format named); a side file shorter than the data it covers
    // fails the loads that reach past its end. Owned files (swap files taken
    // over from an earlier run) are deleted like created ones.
    ChecksummedFile(int block_bits, std::string path, bool direct, const ChecksumOwner& owner, bool owned,
                    bool writable = false);
    ~ChecksummedFile() override;

    // For a data file of identity `id` moved on disk (with its side file)
    // from a file named `previous` to `path`: the record in the side file,
    // checked as an opening checks it but naming `previous` or already the
    // new name, and `id`, is rewritten in place with the new name. For
    // callers that move the files themselves; rename does this too.
    static void rename_record(int block_bits, const std::string& path, const ChecksumOwner& owner,
                              const std::string& previous, uint64_t id);

    // Where the data file at `path` is gone but its side file stays, with a
    // record that is the owner's and names that file: the side file is
    // removed (true). Anything else stays (false).
    static bool remove_orphaned_side(int block_bits, const std::string& path, const ChecksumOwner& owner);

    // The file name the owner record in the side file of the data file at
    // `path` holds, when that side file is there (never through a link) with
    // a record of this format, sealed with `*key` where a key is given; none
    // otherwise. For callers that must tell whose a file is before they
    // remove it, knowing neither its object's size nor its place.
    static std::optional<std::string> recorded_name(const std::string& path, const uint64_t* key);

    // The identity: made with the file, read from the record of an opened one.
    uint64_t object_id() const { return m_id; }
    // The seed of the checksum of the block at `offset` in the file.
    uint32_t block_seed(uint64_t offset) const;

    void flush() override;
    // Both files; deleted unless keep_files when the object made or owns them.
    void close(bool keep_files) override;
    // The data file's name; the side file, small, is closed and deleted at
    // once when close(false) would delete it.
    void release_path() override;
    // The side file follows the data file and stays writable unless read_only.
    void rename(std::string path, bool read_only) override;
    // offset and bytes are multiples of the block size; the scratch receives
    // the range's checksum words and must hold 4 bytes per block.
    // Both return 0.
    uint64_t load(void* destination, uint64_t offset, uint64_t bytes, void* scratch,
                  uint64_t scratch_bytes) override;
    uint64_t store(const void* source, uint64_t offset, uint64_t bytes, void* scratch,
                   uint64_t scratch_bytes) override;
    // The data file's length, but no further than the side file has words.
    uint64_t stored_bytes() const override;
    // Where the first word lies in the side file: after the record.
    uint64_t words_offset() const { return m_words_at; }
    // The parts of load and store: the words area must hold 4 bytes per
    // block (BufferTooSmallException before any transfer); a word other than
    // the unstored one must match its block's checksum ("Checksum Mismatch:
    // Data Corruption at Offset [...)").
    void read_blocks(void* destination, uint64_t offset, uint64_t bytes, void* words, uint64_t word_bytes) override;
    void write_blocks(const void* source, uint64_t offset, uint64_t bytes, void* words,
                      uint64_t word_bytes) override;
    void check_block(const void* block, uint64_t offset, uint32_t word) const override;
    uint32_t seal_block(const void* block, uint64_t offset) const override;

    const std::string& checksum_path() const { return m_side.path(); }

    // The checksum of `word_count` 32-bit words (a non-zero multiple of 8) at a
    // 32-byte aligned address: the block read as one big-endian number of
    // 32-bit digits with the seed as one more digit in front, modulo
    // 2^31 - 1 (0 .. 2^31 - 2).
    static uint32_t checksum_block(uint32_t seed, const uint32_t* words, uint64_t word_count);

private:
    void seek_side(uint64_t position, const char* function);
    // The side bytes of the blocks in `bytes`, refused (BufferTooSmallException
    // naming `function`) beyond a buffer of buffer_bytes.
    uint64_t checked_side_bytes(uint64_t bytes, uint64_t buffer_bytes, const char* function) const;
    // Where the side words of the block at data offset `offset` lie.
    uint64_t side_offset(uint64_t offset) const;
    void create_side(uint64_t bytes, uint32_t* scratch, uint64_t scratch_bytes);
    void open_side(bool writable);
    void check_record();

    RawFile m_data;
    BaseFile m_side;
    ChecksumOwner m_owner;
    uint64_t m_id = 0;
    // What every block's seed starts from: the key, the place and the id.
    uint64_t m_block_key = 0;
    // Created by this object, so deleted with it.
    bool m_temporary;
    uint64_t m_words_at = owner_record_bytes;
};

}  // namespace kvp
