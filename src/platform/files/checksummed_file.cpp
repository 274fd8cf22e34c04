#include "platform/files/checksummed_file.h"

#include <cerrno>
#include <cstdio>

#include <immintrin.h>

#include "core/assertion.h"
#include "core/exceptions.h"
#include "core/raise.h"
#include "core/text_format.h"

namespace kvp {
namespace {

constexpr uint64_t kMask31 = 0x7FFFFFFF;

std::string incomplete_text(const char* what, uint64_t done, uint64_t wanted) {
    return std::string(what) + std::to_string(done) + " / " + std::to_string(wanted);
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
        errno = 0;
        size_t written = side.write(scratch, count * 4);
        if (written != count * 4) {
            throw FileIO::FileException(errno, "ChecksummedFile()", side.path(),
                                        incomplete_text("Incomplete Write: ", written, count * 4));
        }
        remaining -= count;
    }
    errno = 0;
    if (!side.flush()) {
        throw FileIO::FileException(errno, "ChecksummedFile()", side.path(), "Unable to flush file.");
    }
}

}  // namespace

uint32_t ChecksummedFile::checksum_block(uint32_t seed, const uint32_t* words, uint64_t word_count) {
    uint64_t a[4];
#ifdef __AVX2__
    // Four independent 64-bit lanes, one per word pair of each 32-byte group;
    // the streaming load keeps a block that is read once out of the cache.
    const __m256i mask = _mm256_set1_epi64x(kMask31);
    __m256i acc = _mm256_set_epi64x(seed, 0, 0, 0);
    const __m256i* p = reinterpret_cast<const __m256i*>(words);
    for (uint64_t g = 0; g < word_count / 8; g++) {
        __m256i x = _mm256_stream_load_si256(p + g);
        // The even word of each pair is the high half.
        __m256i v = _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
        __m256i folded = _mm256_add_epi64(_mm256_and_si256(_mm256_slli_epi64(acc, 8), mask), _mm256_srli_epi64(acc, 23));
        __m256i input = _mm256_add_epi64(_mm256_srli_epi64(v, 31), _mm256_and_si256(v, mask));
        acc = _mm256_add_epi64(folded, input);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), acc);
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

ChecksummedFile::ChecksummedFile(int block_bits, uint64_t bytes, std::string path, bool direct, int32_t seed,
                                 uint32_t* scratch, uint64_t scratch_bytes)
    : AlignedAccessFile(block_bits, path),
      m_data(block_bits, (bytes + 4095) & ~uint64_t(4095), std::move(path), false, direct),
      m_seed(seed),
      m_temporary(true) {
    const uint64_t block_bytes = uint64_t(1) << block_bits;
    const uint64_t words = (bytes + block_bytes - 1) >> block_bits;
    try {
        // Exclusive: never through a link, never over a file we did not make.
        m_side = create_new_file(m_data.path() + ".checksums", "ChecksummedFile()");
        if (!m_side.seek(0)) {
            throw FileIO::FileException(errno, "ChecksummedFile()", m_side.path(), "Unable to set file pointer.");
        }
        write_unstored_words(m_side, words, scratch, scratch_bytes);
    } catch (...) {
        // Both files are temporary: a half-made side file goes with the data file.
        m_side.close(true);
        throw;
    }
}

ChecksummedFile::ChecksummedFile(int block_bits, std::string path, bool direct, int32_t seed, bool owned)
    : AlignedAccessFile(block_bits, path),
      m_data(block_bits, std::move(path), RawFile::mode_read_only, !owned, direct),
      m_seed(seed),
      m_temporary(owned) {
    try {
        m_side = open_file(m_data.path() + ".checksums", false);
    } catch (FileIO::FileException& e) {
        // A file that failed to open was never taken over: it stays.
        m_data.close(true);
        if (e.function.empty()) e.function = "ChecksummedFile()";
        throw;
    }
}

ChecksummedFile::~ChecksummedFile() {
    m_side.close(m_temporary);
    // m_data deletes a data file it created as it is destroyed (keep = false).
}

void ChecksummedFile::close(bool keep_files) {
    m_data.close(keep_files);
    m_side.close(!keep_files && m_temporary);
}

void ChecksummedFile::flush() {
    m_data.flush();
    m_side.flush();
}

void ChecksummedFile::rename(std::string path, bool read_only) {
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
}

uint64_t ChecksummedFile::stored_bytes() const {
    const uint64_t words = m_side.size() / 4;
    const uint64_t covered = words > (UINT64_MAX >> m_alignment_bits) ? UINT64_MAX : words << m_alignment_bits;
    const uint64_t data = m_data.stored_bytes();
    return data < covered ? data : covered;
}

void ChecksummedFile::seek_side(uint64_t position, const char* function) {
    errno = 0;
    bool done = m_side.is_open() ? m_side.seek(position) : (errno = EBADF, false);
    if (!done) throw FileIO::FileException(errno, function, m_side.path(), "Unable to set file pointer.");
}

uint32_t ChecksummedFile::seal_block(const void* block) const {
    const uint64_t block_words = (uint64_t(1) << m_alignment_bits) / 4;
    return checksum_block(static_cast<uint32_t>(m_seed), static_cast<const uint32_t*>(block), block_words);
}

void ChecksummedFile::check_block(const void* block, uint64_t offset, uint32_t word) const {
    if (word == unstored_word || word == seal_block(block)) return;
    const uint64_t block_bytes = uint64_t(1) << m_alignment_bits;
    throw FileIO::FileException("ChecksummedFile::load()", m_data.path(),
                                "Checksum Mismatch: Data Corruption at Offset [" + to_string_bytes(offset, 1) + ", " +
                                    to_string_bytes(offset + block_bytes, 1) + ")");
}

void ChecksummedFile::write_blocks(const void* source, uint64_t offset, uint64_t bytes, void* words,
                                   uint64_t word_bytes) {
    const uint64_t blocks = bytes >> m_alignment_bits;
    if (word_bytes < 4 * blocks) throw_buffer_too_small("ChecksummedFile::store()", word_bytes, 4 * blocks);

    m_data.store(source, offset, bytes, true);

    seek_side((offset >> m_alignment_bits) * 4, "ChecksummedFile::store()");
    errno = 0;
    size_t written = m_side.write(words, 4 * blocks);
    if (written != 4 * blocks) {
        throw FileIO::FileException(errno, "ChecksummedFile::store()", m_side.path(),
                                    incomplete_text("Incomplete Write: ", written, 4 * blocks));
    }
    // A write the stream only buffered can still be refused; finding out now
    // keeps it from reading back later as a corrupt block.
    errno = 0;
    if (!m_side.flush()) {
        throw FileIO::FileException(errno, "ChecksummedFile::store()", m_side.path(), "Unable to flush file.");
    }
}

void ChecksummedFile::read_blocks(void* destination, uint64_t offset, uint64_t bytes, void* words,
                                  uint64_t word_bytes) {
    const uint64_t blocks = bytes >> m_alignment_bits;
    if (word_bytes < 4 * blocks) throw_buffer_too_small("ChecksummedFile::load()", word_bytes, 4 * blocks);

    m_data.load(destination, offset, bytes, true);

    seek_side((offset >> m_alignment_bits) * 4, "ChecksummedFile::load()");
    errno = 0;
    size_t read = m_side.read(words, 4 * blocks);
    if (read != 4 * blocks) {
        throw FileIO::FileException(errno, "ChecksummedFile::load()", m_side.path(),
                                    incomplete_text("Incomplete Read: ", read, 4 * blocks));
    }
}

uint64_t ChecksummedFile::store(const void* source, uint64_t offset, uint64_t bytes, void* scratch,
                                uint64_t scratch_bytes) {
    const uint64_t blocks = bytes >> m_alignment_bits;
    if (scratch_bytes < 4 * blocks) throw_buffer_too_small("ChecksummedFile::store()", scratch_bytes, 4 * blocks);
    uint32_t* sums = static_cast<uint32_t*>(scratch);
    const unsigned char* block = static_cast<const unsigned char*>(source);
    for (uint64_t i = 0; i < blocks; i++) sums[i] = seal_block(block + (i << m_alignment_bits));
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
