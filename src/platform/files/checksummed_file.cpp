#include "platform/files/checksummed_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"
#include "platform/files/file_calls.h"
#include "platform/vector/lane_integers.h"

namespace kvp {
namespace {

constexpr uint64_t kMask31 = 0x7FFFFFFF;

std::string incomplete_text(const char* what, uint64_t done, uint64_t wanted) {
    return std::string(what) + std::to_string(done) + " / " + std::to_string(wanted);
}

// The side file's transfers, each checked: a short one raises a
// FileException naming `function` with what errno the call left.
void write_side(BaseFile& side, const char* function, const void* bytes, uint64_t count) {
    errno = 0;
    const size_t written = side.write(bytes, count);
    if (written != count) {
        throw FileIO::FileException(errno, function, side.path(),
                                    incomplete_text("Incomplete Write: ", written, count));
    }
}
void read_side(BaseFile& side, const char* function, void* bytes, uint64_t count) {
    errno = 0;
    const size_t read = side.read(bytes, count);
    if (read != count) {
        throw FileIO::FileException(errno, function, side.path(), incomplete_text("Incomplete Read: ", read, count));
    }
}
// A write the stream only buffered can still be refused; finding out now
// keeps it from reading back later as a corrupt block.
void flush_side(BaseFile& side, const char* function) {
    errno = 0;
    if (!side.flush()) throw FileIO::FileException(errno, function, side.path(), "Unable to flush file.");
}

// Every transfer of the side file reaches the file at once: a word read is
// the one on disk as its block is read, never a copy kept from earlier, so
// a file changed under the object is checked as it is now.
void unbuffered(BaseFile& side) {
    if (side.stream() != nullptr) std::setvbuf(side.stream(), nullptr, _IONBF, 0);
}

// Fills the side file with `words` unstored words, in pieces of at most the
// scratch size. Every piece and the final flush are checked: a side file left
// short would later read back as checksums of zero and fail good blocks.
void write_unstored_words(BaseFile& side, uint64_t words, uint32_t* scratch, uint64_t scratch_bytes) {
    uint64_t piece = scratch_bytes / 4;
    if (piece > words) piece = words;
    if (words != 0 && piece == 0) {
        assertion_failure(invalid_function_parameters_text, "ChecksummedFile()",
                          "The scratch buffer must hold at least one word.");
    }
    for (uint64_t i = 0; i < piece; i++) scratch[i] = ChecksummedFile::unstored_word;

    uint64_t remaining = words;
    while (remaining != 0) {
        uint64_t count = remaining < piece ? remaining : piece;
        write_side(side, "ChecksummedFile()", scratch, count * 4);
        remaining -= count;
    }
    flush_side(side, "ChecksummedFile()");
}

// The owner record: "KQSUMRC" and the format's digit, the object's size,
// the file's place, the block size, the file's identity, the name's length
// and the name (from byte 48), all little-endian, then at byte 480 the
// checksum of the 480 bytes before it, seeded by the key; zeros elsewhere.
static_assert(ChecksummedFile::record_format >= 2 && ChecksummedFile::record_format <= 9);
constexpr char kRecordMagic[8] = {'K', 'Q', 'S', 'U', 'M', 'R', 'C', '0' + ChecksummedFile::record_format};
// Format 1 began "KQSUMREC" and sealed blocks by the place alone, without
// the file's identity or the block's index: its files cannot be checked as
// this format checks them, so they are named, never read as damaged; so
// are those of a later format.
constexpr char kFirstRecordMagic[8] = {'K', 'Q', 'S', 'U', 'M', 'R', 'E', 'C'};
constexpr uint64_t kRecordIdAt = 32;
constexpr uint64_t kRecordLengthAt = 40;
constexpr uint64_t kRecordNameAt = 48;
constexpr uint64_t kRecordSealAt = 480;
static_assert(kRecordNameAt + ChecksummedFile::owner_name_bytes == kRecordSealAt);

struct alignas(32) OwnerRecord {
    unsigned char bytes[ChecksummedFile::owner_record_bytes] = {};
};

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The record and the blocks are keyed apart, and so are the places.
uint32_t record_seed(uint64_t key) { return static_cast<uint32_t>(mix64(key ^ 0x6A09E667F3BCC908ull) % kMask31); }

uint64_t block_key(const ChecksumOwner& owner, uint64_t id) {
    return mix64(mix64(owner.key ^ mix64(owner.place + 1)) ^ mix64(id));
}

// Drawn once per process; a forked child mixes in its own process id.
uint64_t process_entropy() {
    static const uint64_t drawn = [] {
        uint64_t value = 0;
        try {
            std::random_device device;
            value = (uint64_t(device()) << 32) ^ device();
        } catch (...) {
            // No device: the process id and the counter still tell files apart.
        }
        return value;
    }();
    return drawn;
}

// Unique to each file made: within a process by the counter, across
// processes and runs by the entropy, the process id and the key.
uint64_t new_object_id(uint64_t key) {
    static std::atomic<uint64_t> made{0};
    const uint64_t count = made.fetch_add(1, std::memory_order_relaxed);
    const uint64_t process = mix64(process_entropy() ^ mix64(static_cast<uint64_t>(::getpid())));
    return mix64(key ^ mix64(process + count));
}

uint64_t get_u64(const OwnerRecord& r, uint64_t at) {
    uint64_t v = 0;
    std::memcpy(&v, r.bytes + at, 8);
    return v;
}

void put_u64(OwnerRecord& r, uint64_t at, uint64_t v) { std::memcpy(r.bytes + at, &v, 8); }

uint32_t record_seal(const OwnerRecord& r, uint64_t key) {
    return ChecksummedFile::checksum_block(record_seed(key), reinterpret_cast<const uint32_t*>(r.bytes),
                                           kRecordSealAt / 4);
}

std::string file_name_of(const std::string& path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

OwnerRecord make_record(const ChecksumOwner& owner, uint64_t id, const std::string& name, uint64_t block_bytes) {
    if (name.size() > ChecksummedFile::owner_name_bytes) {
        throw_invalid_parameters("ChecksummedFile()", "The file name is too long for its checksum record: " + name);
    }
    OwnerRecord r;
    std::memcpy(r.bytes, kRecordMagic, sizeof kRecordMagic);
    put_u64(r, 8, owner.size);
    put_u64(r, 16, owner.place);
    put_u64(r, 24, block_bytes);
    put_u64(r, kRecordIdAt, id);
    put_u64(r, kRecordLengthAt, name.size());
    std::memcpy(r.bytes + kRecordNameAt, name.data(), name.size());
    const uint32_t seal = record_seal(r, owner.key);
    std::memcpy(r.bytes + kRecordSealAt, &seal, 4);
    return r;
}

std::string hex_text(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(value));
    return text;
}

// The format whose magic begins the record (its first 8 bytes), 0 for none.
int record_format_of(const unsigned char* magic) {
    if (std::memcmp(magic, kFirstRecordMagic, sizeof kFirstRecordMagic) == 0) return 1;
    const unsigned char digit = magic[sizeof kRecordMagic - 1];
    if (std::memcmp(magic, kRecordMagic, sizeof kRecordMagic - 1) != 0 || digit < '2' || digit > '9') return 0;
    return digit - '0';
}

// Empty when the record is the owner's and names `name` (or `other`, when
// not empty) and, when given, the identity `id`; else what is wrong, as the
// text of the failure.
std::string record_problem(const OwnerRecord& r, const ChecksumOwner& owner, uint64_t block_bytes,
                           const std::string& name, const std::string& other, const uint64_t* id) {
    uint32_t seal = 0;
    std::memcpy(&seal, r.bytes + kRecordSealAt, 4);
    const uint64_t length = get_u64(r, kRecordLengthAt);
    const int format = record_format_of(r.bytes);
    if (format != 0 && format != ChecksummedFile::record_format) {
        return std::string(ChecksummedFile::other_format_text) + " It begins \"" +
               std::string(reinterpret_cast<const char*>(r.bytes), sizeof kRecordMagic) + "\" (format " +
               std::to_string(format) + "); this build reads \"" + std::string(kRecordMagic, sizeof kRecordMagic) +
               "\" (format " + std::to_string(ChecksummedFile::record_format) + ") only.";
    }
    if (std::memcmp(r.bytes, kRecordMagic, sizeof kRecordMagic) != 0 || seal != record_seal(r, owner.key) ||
        length > ChecksummedFile::owner_name_bytes) {
        return "Checksum Mismatch: The object record is damaged or was written by another computation.";
    }
    const std::string recorded(reinterpret_cast<const char*>(r.bytes + kRecordNameAt), length);
    const uint64_t size = get_u64(r, 8), place = get_u64(r, 16), block = get_u64(r, 24);
    const bool named = recorded == name || (!other.empty() && recorded == other);
    const std::string another = "Checksum Mismatch: The file belongs to another object: " + recorded;
    if (!named || size != owner.size || place != owner.place || block != block_bytes) {
        return another + " of " + to_string_bytes(size, 1) + " bytes, place " + std::to_string(place) +
               ", blocks of " + to_string_bytes(block, 1) + " bytes";
    }
    const uint64_t recorded_id = get_u64(r, kRecordIdAt);
    if (id != nullptr && recorded_id != *id) {
        return another + ", made as " + hex_text(recorded_id) + ", not as " + hex_text(*id);
    }
    return "";
}

void read_record(BaseFile& side, OwnerRecord& r, const char* function) {
    errno = 0;
    if (!side.seek(0)) throw FileIO::FileException(errno, function, side.path(), "Unable to set file pointer.");
    read_side(side, function, r.bytes, sizeof r.bytes);
}

void write_record(BaseFile& side, const OwnerRecord& r, const char* function) {
    errno = 0;
    if (!side.seek(0)) throw FileIO::FileException(errno, function, side.path(), "Unable to set file pointer.");
    write_side(side, function, r.bytes, sizeof r.bytes);
    flush_side(side, function);
}

}  // namespace

bool ChecksummedFile::is_other_format(const std::string& message) {
    return message.rfind(other_format_text, 0) == 0;
}

int ChecksummedFile::side_file_format(const std::string& path) {
    const char* function = "ChecksummedFile::side_file_format()";
    BaseFile side;
    try {
        side = open_file(path, false);
    } catch (FileIO::FileException& e) {
        e.function = function;
        throw;
    }
    unsigned char magic[sizeof kRecordMagic] = {};
    errno = 0;
    const size_t read = side.read(magic, sizeof magic);
    if (read != sizeof magic && std::ferror(side.stream()) != 0) {
        throw FileIO::FileException(errno, function, path, "Unable to read file.");
    }
    side.close(false);
    return read == sizeof magic ? record_format_of(magic) : 0;
}

uint32_t ChecksummedFile::block_seed(uint64_t offset) const {
    return static_cast<uint32_t>(mix64(m_block_key ^ (offset >> m_alignment_bits)) % kMask31);
}

uint32_t ChecksummedFile::checksum_block(uint32_t seed, const uint32_t* words, uint64_t word_count) {
    uint64_t a[4];
#ifdef __AVX2__
    // Four independent 64-bit lanes, one per word pair of each 32-byte group;
    // the streaming load keeps a block that is read once out of the cache.
    const __m256i mask = lanes_set64(kMask31);
    __m256i acc = lanes_set64x4(seed, 0, 0, 0);
    const __m256i* p = reinterpret_cast<const __m256i*>(words);
    for (uint64_t g = 0; g < word_count / 8; g++) {
        __m256i x = lanes_stream_load(p + g);
        // The even word of each pair is the high half.
        __m256i v = lanes_swap_halves(x);
        __m256i folded = lanes_add64(lanes_and(lanes_shl64(acc, 8), mask), lanes_shr64(acc, 23));
        __m256i input = lanes_add64(lanes_shr64(v, 31), lanes_and(v, mask));
        acc = lanes_add64(folded, input);
    }
    lanes_storeu(a, acc);
#else
    a[0] = a[1] = a[2] = 0;
    a[3] = seed;
    for (uint64_t g = 0; g < word_count / 8; g++) {
        const uint32_t* w = words + 8 * g;
        for (int j = 0; j < 4; j++) {
            uint64_t v = (uint64_t(w[2 * j]) << 32) | w[2 * j + 1];
            a[j] = ((a[j] << 8) & kMask31) + (a[j] >> 23) + (v >> 31) + (v & kMask31);
        }
    }
#endif
    uint64_t sum = 0;
    for (int j = 0; j < 4; j++) {
        int k = 6 - 2 * j;
        sum += ((a[j] << k) & kMask31) + (a[j] >> (31 - k));
    }
    sum = (sum & kMask31) + (sum >> 31);
    sum = (sum & kMask31) + (sum >> 31);
    // Fully reduced, so a checksum never equals the unstored word and one
    // block has exactly one checksum however it is computed.
    if (sum >= kMask31) sum -= kMask31;
    return static_cast<uint32_t>(sum);
}

ChecksummedFile::ChecksummedFile(int block_bits, uint64_t bytes, std::string path, bool direct,
                                 const ChecksumOwner& owner, uint32_t* scratch, uint64_t scratch_bytes)
    : AlignedAccessFile(block_bits, path),
      m_data(block_bits, (bytes + 4095) & ~uint64_t(4095), std::move(path), false, direct),
      m_owner(owner),
      m_id(new_object_id(owner.key)),
      m_block_key(block_key(owner, m_id)),
      m_temporary(true) {
    create_side(bytes, scratch, scratch_bytes);
}

uint64_t ChecksummedFile::side_disk_bytes(int block_bits, uint64_t bytes) {
    const uint64_t blocks = (bytes >> block_bits) + ((bytes & ((uint64_t(1) << block_bits) - 1)) != 0);
    return (owner_record_bytes + 4 * blocks + 4095) / 4096 * 4096;
}

void ChecksummedFile::create_side(uint64_t bytes, uint32_t* scratch, uint64_t scratch_bytes) {
    const uint64_t block_bytes = uint64_t(1) << m_alignment_bits;
    const uint64_t words = (bytes + block_bytes - 1) >> m_alignment_bits;
    try {
        const OwnerRecord record = make_record(m_owner, m_id, file_name_of(m_path), block_bytes);
        // Exclusive: never through a link, never over a file we did not make.
        m_side = create_new_file(m_data.path() + ".checksums", "ChecksummedFile()");
        unbuffered(m_side);
        if (!m_side.seek(0)) {
            throw FileIO::FileException(errno, "ChecksummedFile()", m_side.path(), "Unable to set file pointer.");
        }
        write_side(m_side, "ChecksummedFile()", record.bytes, sizeof record.bytes);
        write_unstored_words(m_side, words, scratch, scratch_bytes);
    } catch (...) {
        // Both files are temporary: a half-made side file goes with the data file.
        m_side.close(true);
        throw;
    }
}

void ChecksummedFile::open_side(bool writable) {
    const std::string side = m_data.path() + ".checksums";
    try {
        if (!writable) {
            m_side = open_file(side, false);
            unbuffered(m_side);
            return;
        }
        std::FILE* stream = std::fopen(side.c_str(), "rb+");
        if (stream == nullptr) throw FileIO::FileException(errno, "ChecksummedFile()", side, "Unable to open file.");
        m_side = BaseFile(side, stream);
        unbuffered(m_side);
    } catch (FileIO::FileException& e) {
        // A file that failed to open was never taken over: it stays.
        m_data.close(true);
        if (e.function.empty()) e.function = "ChecksummedFile()";
        throw;
    }
}

ChecksummedFile::ChecksummedFile(int block_bits, std::string path, bool direct, const ChecksumOwner& owner,
                                 bool owned, bool writable)
    : AlignedAccessFile(block_bits, path),
      m_data(block_bits, std::move(path), writable ? RawFile::mode_read_write : RawFile::mode_read_only, !owned,
             direct),
      m_owner(owner),
      m_temporary(owned) {
    open_side(writable);
    check_record();
}

void ChecksummedFile::check_record() {
    const char* function = "ChecksummedFile()";
    try {
        OwnerRecord record;
        read_record(m_side, record, function);
        const std::string problem =
            record_problem(record, m_owner, uint64_t(1) << m_alignment_bits, file_name_of(m_path), "", nullptr);
        if (!problem.empty()) throw FileIO::FileException(function, m_side.path(), problem);
        m_id = get_u64(record, kRecordIdAt);
        m_block_key = block_key(m_owner, m_id);
    } catch (...) {
        // Not this object's files: they stay as they are, whoever owns them.
        m_data.close(true);
        m_side.close(false);
        m_temporary = false;
        throw;
    }
}

void ChecksummedFile::rename_record(int block_bits, const std::string& path, const ChecksumOwner& owner,
                                    const std::string& previous, uint64_t id) {
    const char* function = "ChecksummedFile::rename()";
    const std::string side_path = path + ".checksums";
    std::FILE* stream = std::fopen(side_path.c_str(), "rb+");
    if (stream == nullptr) throw FileIO::FileException(errno, function, side_path, "Unable to open file.");
    BaseFile side(side_path, stream);
    const std::string name = file_name_of(path);
    OwnerRecord record;
    read_record(side, record, function);
    const std::string problem =
        record_problem(record, owner, uint64_t(1) << block_bits, name, file_name_of(previous), &id);
    if (!problem.empty()) throw FileIO::FileException(function, side_path, problem);
    write_record(side, make_record(owner, id, name, uint64_t(1) << block_bits), function);
    side.close(false);
}

bool ChecksummedFile::remove_orphaned_side(int block_bits, const std::string& path, const ChecksumOwner& owner) {
    struct stat info;
    if (file_calls().lstat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
    const std::string side_path = path + ".checksums";
    try {
        BaseFile side = open_file(side_path, false, Links::refuse);
        unbuffered(side);
        OwnerRecord record;
        read_record(side, record, "ChecksummedFile::remove_orphaned_side()");
        side.close(false);
        if (!record_problem(record, owner, uint64_t(1) << block_bits, file_name_of(path), "", nullptr).empty())
            return false;
    } catch (const FileIO::FileException&) {
        return false;
    }
    return file_calls().remove(side_path.c_str()) == 0;
}

std::optional<std::string> ChecksummedFile::recorded_name(const std::string& path, const uint64_t* key) {
    OwnerRecord record;
    try {
        BaseFile side = open_file(path + ".checksums", false, Links::refuse);
        unbuffered(side);
        read_record(side, record, "ChecksummedFile::recorded_name()");
        side.close(false);
    } catch (const FileIO::FileException&) {
        return std::nullopt;
    }
    uint32_t seal = 0;
    std::memcpy(&seal, record.bytes + kRecordSealAt, 4);
    const uint64_t length = get_u64(record, kRecordLengthAt);
    if (std::memcmp(record.bytes, kRecordMagic, sizeof kRecordMagic) != 0 || length > owner_name_bytes) {
        return std::nullopt;
    }
    if (key != nullptr && seal != record_seal(record, *key)) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(record.bytes + kRecordNameAt), length);
}

ChecksummedFile::~ChecksummedFile() {
    m_side.close(m_temporary);
    // m_data deletes a data file it created as it is destroyed (keep = false).
}

void ChecksummedFile::close(bool keep_files) {
    m_data.close(keep_files);
    m_side.close(!keep_files && m_temporary);
}

void ChecksummedFile::release_path() {
    m_data.release_path();
    if (m_temporary) m_side.close(true);
}

void ChecksummedFile::flush() {
    m_data.flush();
    m_side.flush();
}

void ChecksummedFile::rename(std::string path, bool read_only) {
    const std::string previous = m_path;
    m_data.rename(path, read_only);
    m_path = path;

    const std::string old_side = m_side.path();
    const std::string new_side = path + ".checksums";
    try {
        m_side.rename(new_side);
    } catch (...) {
        // A side file that could not follow is still a temporary file.
        if (m_temporary) std::remove(old_side.c_str());
        throw;
    }
    try {
        m_side.close(false);
        rename_record(m_alignment_bits, path, m_owner, previous, m_id);
        if (read_only && !m_side.open_read(new_side)) {
            throw FileIO::FileException(errno, "ChecksummedFile::rename()", new_side, "Unable to reopen file.");
        }
        unbuffered(m_side);
    } catch (...) {
        if (m_temporary) std::remove(new_side.c_str());
        throw;
    }
    if (read_only) return;

    // The rename reopened the side file read only; checksums of later stores
    // must still be writable.
    m_side.close(false);
    std::FILE* stream = std::fopen(new_side.c_str(), "rb+");
    if (stream == nullptr) {
        int error = errno;
        if (m_temporary) std::remove(new_side.c_str());
        throw FileIO::FileException(error, "ChecksummedFile::rename()", new_side, "Unable to reopen file.");
    }
    m_side = BaseFile(new_side, stream);
    unbuffered(m_side);
}

uint64_t ChecksummedFile::stored_bytes() const {
    const uint64_t side = m_side.size();
    const uint64_t words = side < m_words_at ? 0 : (side - m_words_at) / 4;
    const uint64_t covered = words > (UINT64_MAX >> m_alignment_bits) ? UINT64_MAX : words << m_alignment_bits;
    const uint64_t data = m_data.stored_bytes();
    return data < covered ? data : covered;
}

uint64_t ChecksummedFile::checked_side_bytes(uint64_t bytes, uint64_t buffer_bytes, const char* function) const {
    const uint64_t side_bytes = 4 * (bytes >> m_alignment_bits);
    if (buffer_bytes < side_bytes) throw_buffer_too_small(function, buffer_bytes, side_bytes);
    return side_bytes;
}

uint64_t ChecksummedFile::side_offset(uint64_t offset) const { return m_words_at + (offset >> m_alignment_bits) * 4; }

void ChecksummedFile::seek_side(uint64_t position, const char* function) {
    errno = 0;
    bool done = m_side.is_open() ? m_side.seek(position) : (errno = EBADF, false);
    if (!done) throw FileIO::FileException(errno, function, m_side.path(), "Unable to set file pointer.");
}

uint32_t ChecksummedFile::seal_block(const void* block, uint64_t offset) const {
    const uint64_t block_words = (uint64_t(1) << m_alignment_bits) / 4;
    return checksum_block(block_seed(offset), static_cast<const uint32_t*>(block), block_words);
}

void ChecksummedFile::check_block(const void* block, uint64_t offset, uint32_t word) const {
    if (word == unstored_word || word == seal_block(block, offset)) return;
    const uint64_t block_bytes = uint64_t(1) << m_alignment_bits;
    throw FileIO::FileException("ChecksummedFile::load()", m_data.path(),
                                "Checksum Mismatch: Data Corruption at Offset [" + to_string_bytes(offset, 1) + ", " +
                                    to_string_bytes(offset + block_bytes, 1) + ")");
}

void ChecksummedFile::write_blocks(const void* source, uint64_t offset, uint64_t bytes, void* words,
                                   uint64_t word_bytes) {
    const uint64_t side_bytes = checked_side_bytes(bytes, word_bytes, "ChecksummedFile::store()");
    m_data.store(source, offset, bytes, true);
    seek_side(side_offset(offset), "ChecksummedFile::store()");
    write_side(m_side, "ChecksummedFile::store()", words, side_bytes);
    flush_side(m_side, "ChecksummedFile::store()");
}

void ChecksummedFile::read_blocks(void* destination, uint64_t offset, uint64_t bytes, void* words,
                                  uint64_t word_bytes) {
    const uint64_t side_bytes = checked_side_bytes(bytes, word_bytes, "ChecksummedFile::load()");
    m_data.load(destination, offset, bytes, true);
    seek_side(side_offset(offset), "ChecksummedFile::load()");
    read_side(m_side, "ChecksummedFile::load()", words, side_bytes);
}

uint64_t ChecksummedFile::store(const void* source, uint64_t offset, uint64_t bytes, void* scratch,
                                uint64_t scratch_bytes) {
    const uint64_t blocks = checked_side_bytes(bytes, scratch_bytes, "ChecksummedFile::store()") / 4;
    uint32_t* sums = static_cast<uint32_t*>(scratch);
    const unsigned char* block = static_cast<const unsigned char*>(source);
    for (uint64_t i = 0; i < blocks; i++) {
        sums[i] = seal_block(block + (i << m_alignment_bits), offset + (i << m_alignment_bits));
    }
    write_blocks(source, offset, bytes, scratch, scratch_bytes);
    return 0;
}

uint64_t ChecksummedFile::load(void* destination, uint64_t offset, uint64_t bytes, void* scratch,
                               uint64_t scratch_bytes) {
    read_blocks(destination, offset, bytes, scratch, scratch_bytes);
    const uint32_t* sums = static_cast<const uint32_t*>(scratch);
    const unsigned char* block = static_cast<const unsigned char*>(destination);
    for (uint64_t i = 0, blocks = bytes >> m_alignment_bits; i < blocks; i++) {
        check_block(block + (i << m_alignment_bits), offset + (i << m_alignment_bits), sums[i]);
    }
    return 0;
}

}  // namespace kvp
