#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/exceptions.h"
#include "platform/files/checksummed_file.h"
#include "platform/files/file_calls.h"
#include "file_test_util.h"
#include "support/child_process.h"

namespace {

using kvp::ChecksummedFile;

constexpr uint32_t kUnstored = 0x80000000u;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A 4096-byte aligned buffer of 32-bit words.
struct Buffer {
    std::unique_ptr<uint32_t[], FreeDeleter> memory;
    uint64_t bytes;

    explicit Buffer(uint64_t bytes)
        : memory(static_cast<uint32_t*>(std::aligned_alloc(4096, (bytes + 4095) / 4096 * 4096))), bytes(bytes) {
        std::memset(memory.get(), 0, bytes);
    }
    uint32_t* words() const { return memory.get(); }
    unsigned char* data() const { return reinterpret_cast<unsigned char*>(memory.get()); }
};

void fill_random(const Buffer& buffer, uint64_t seed) {
    std::mt19937 generator(static_cast<uint32_t>(seed));
    for (uint64_t i = 0; i < buffer.bytes / 4; i++) buffer.words()[i] = generator();
}

std::vector<uint32_t> read_words(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The checksum words of a side file, after its owner record.
std::vector<uint32_t> side_words(const std::string& path) {
    std::vector<uint32_t> words = read_words(path);
    const size_t record = ChecksummedFile::owner_record_bytes / 4;
    return words.size() < record ? std::vector<uint32_t>{} : std::vector<uint32_t>(words.begin() + record, words.end());
}

uint64_t file_size(const std::string& path) { return std::filesystem::file_size(path); }

std::string whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Rewrites the file in place, as a copy over it does: the same file, other bytes.
void put_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) << bytes;
}

// The owner of a test's lone file: the computation's key, the file's bytes,
// the first place.
kvp::ChecksumOwner owner_of(uint64_t key, uint64_t bytes) { return kvp::ChecksumOwner{key, bytes, 0}; }

void flip_byte_on_disk(const std::string& path, uint64_t offset) {
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, static_cast<off_t>(offset)), 1);
    byte ^= 0x5a;
    ASSERT_EQ(::pwrite(fd, &byte, 1, static_cast<off_t>(offset)), 1);
    ::close(fd);
}

// The block checksum written out step by step, one word pair at a time.
uint32_t reference_checksum(uint32_t seed, const uint32_t* words, uint64_t count) {
    const uint64_t m = 0x7FFFFFFF;
    uint64_t a[4] = {0, 0, 0, seed};
    for (uint64_t g = 0; g < count; g += 8) {
        for (int j = 0; j < 4; j++) {
            uint64_t v = uint64_t(words[g + 2 * j]) * 0x100000000ULL + words[g + 2 * j + 1];
            a[j] = ((a[j] * 256) & m) + (a[j] >> 23) + (v >> 31) + (v & m);
        }
    }
    uint64_t s = 0;
    const int k[4] = {6, 4, 2, 0};
    for (int j = 0; j < 4; j++) s += ((a[j] << k[j]) & m) + (a[j] >> (31 - k[j]));
    s = (s & m) + (s >> 31);
    s = (s & m) + (s >> 31);
    if (s >= m) s -= m;
    return static_cast<uint32_t>(s);
}

// The same residue by plain Horner steps: the block as big-endian 32-bit
// digits behind the seed, reduced modulo 2^31 - 1 digit by digit.
uint32_t horner_residue(uint32_t seed, const uint32_t* words, uint64_t count) {
    const unsigned __int128 p = 0x7FFFFFFF;
    unsigned __int128 r = seed % p;
    for (uint64_t i = 0; i < count; i++) r = ((r << 32) + words[i]) % p;
    return static_cast<uint32_t>(r);
}

TEST(FilesChecksum, IsTheResidueOfTheSeededBlock) {
    struct Case {
        unsigned char fill;
        uint32_t seed;
        uint32_t checksum;
    };
    // 2^256 = 2^8 modulo 2^31 - 1.
    const Case cases[] = {{0x00, 0, 0}, {0x00, 1, 256}, {0xff, 0, 255}, {0x00, 0x7FFFFFFF, 0}, {0xff, 0x7FFFFFFF, 255}};
    Buffer buffer(32);
    for (const Case& c : cases) {
        std::memset(buffer.data(), c.fill, 32);
        EXPECT_EQ(ChecksummedFile::checksum_block(c.seed, buffer.words(), 8), c.checksum)
            << "fill " << int(c.fill) << ", seed " << c.seed;
    }

    Buffer random(1 << 16);
    fill_random(random, 10);
    for (uint64_t words : {8u, 64u, 1024u, 16384u}) {
        for (uint32_t seed : {0u, 3u, 0x7FFFFFFEu, 0x80000000u, 0xFFFFFFFFu}) {
            uint32_t sum = ChecksummedFile::checksum_block(seed, random.words(), words);
            EXPECT_EQ(sum, horner_residue(seed, random.words(), words)) << words << " words, seed " << seed;
            EXPECT_LT(sum, 0x7FFFFFFFu);
        }
    }
}

TEST(FilesChecksum, MatchesTheStepByStepDefinition) {
    Buffer buffer(1 << 16);
    fill_random(buffer, 11);
    for (uint64_t words : {8u, 16u, 1024u, 16384u}) {
        for (uint32_t seed : {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x12345678u}) {
            EXPECT_EQ(ChecksummedFile::checksum_block(seed, buffer.words(), words),
                      reference_checksum(seed, buffer.words(), words))
                << words << " words, seed " << seed;
        }
    }
    // Extreme words push every lane to its largest partial sums.
    std::memset(buffer.data(), 0xff, buffer.bytes);
    EXPECT_EQ(ChecksummedFile::checksum_block(0xFFFFFFFFu, buffer.words(), 16384),
              reference_checksum(0xFFFFFFFFu, buffer.words(), 16384));
}

TEST(FilesChecksum, SeedMattersPositionDoesNot) {
    Buffer buffer(8192);
    fill_random(buffer, 12);
    std::memcpy(buffer.data() + 4096, buffer.data(), 4096);
    EXPECT_NE(ChecksummedFile::checksum_block(0, buffer.words(), 1024),
              ChecksummedFile::checksum_block(1, buffer.words(), 1024));
    EXPECT_EQ(ChecksummedFile::checksum_block(5, buffer.words(), 1024),
              ChecksummedFile::checksum_block(5, buffer.words() + 1024, 1024));
}

TEST(FilesChecksummedFile, NewFileHasUnstoredWordsAndLoadsWithoutChecks) {
    uint32_t scratch[2];
    {
        // A scratch smaller than the file writes the side file in pieces.
        ChecksummedFile file(12, 5 * 4096, "five.bin", false, owner_of(3, 5 * 4096), scratch, sizeof(scratch));
        EXPECT_EQ(file.path(), "five.bin");
        EXPECT_EQ(file.checksum_path(), "five.bin.checksums");
        EXPECT_EQ(file_size("five.bin"), 5u * 4096);
        EXPECT_EQ(file_size("five.bin.checksums"), ChecksummedFile::owner_record_bytes + 5 * 4);
        EXPECT_EQ(side_words("five.bin.checksums"), std::vector<uint32_t>(5, kUnstored));

        Buffer data(5 * 4096);
        uint32_t sums[5];
        file.load(data.data(), 0, 5 * 4096, sums, sizeof(sums));
        file.load(data.data(), 4096, 2 * 4096, sums, 8);
        for (uint32_t s : sums) EXPECT_EQ(s, kUnstored);
    }
    EXPECT_FALSE(std::filesystem::exists("five.bin"));
    EXPECT_FALSE(std::filesystem::exists("five.bin.checksums"));
}

TEST(FilesChecksummedFile, SizesRoundUpToWholePagesAndBlocks) {
    struct Case {
        int bits;
        uint64_t size;
        uint64_t data_bytes;
        uint64_t words;
    };
    const Case cases[] = {
        {12, 4097, 8192, 2}, {5, 100, 4096, 4}, {5, 4096, 4096, 128}, {13, 3 * 4096, 3 * 4096, 2}, {12, 0, 0, 0},
    };
    uint32_t scratch[64];
    for (const Case& c : cases) {
        SCOPED_TRACE("bits " + std::to_string(c.bits) + ", size " + std::to_string(c.size));
        ChecksummedFile file(c.bits, c.size, "sized.bin", false, owner_of(0, c.size), scratch, sizeof(scratch));
        EXPECT_EQ(file_size("sized.bin"), c.data_bytes);
        EXPECT_EQ(file_size("sized.bin.checksums"), ChecksummedFile::owner_record_bytes + 4 * c.words);
        EXPECT_EQ(side_words("sized.bin.checksums"), std::vector<uint32_t>(c.words, kUnstored));
    }
}

TEST(FilesChecksummedFile, StoreWritesChecksumsAndLoadVerifies) {
    const uint64_t block = 4096;
    uint32_t scratch[8];
    ChecksummedFile file(12, 6 * block, "data.bin", false, owner_of(42, 6 * block), scratch, sizeof(scratch));

    Buffer source(3 * block);
    fill_random(source, 21);
    uint32_t sums[3];
    EXPECT_EQ(file.store(source.data(), 2 * block, 3 * block, sums, sizeof(sums)), 0u);

    std::vector<uint32_t> expected(6, kUnstored);
    for (int i = 0; i < 3; i++) {
        expected[2 + i] = reference_checksum(file.block_seed((2 + i) * block), source.words() + i * block / 4, block / 4);
        EXPECT_EQ(sums[i], expected[2 + i]);
    }
    EXPECT_EQ(side_words("data.bin.checksums"), expected);

    Buffer back(6 * block);
    uint32_t loaded[6];
    EXPECT_EQ(file.load(back.data(), 0, 6 * block, loaded, sizeof(loaded)), 0u);
    EXPECT_EQ(std::memcmp(back.data() + 2 * block, source.data(), 3 * block), 0);
    EXPECT_EQ(std::vector<uint32_t>(loaded, loaded + 6), expected);
}

// Where a block lies is part of its word: the same bytes at two places get
// the words of their places.
TEST(FilesChecksummedFile, SameBlockAtTwoPositionsGetsTheWordsOfItsPositions) {
    uint32_t scratch[8];
    ChecksummedFile file(5, 4096, "small.bin", false, owner_of(9, 4096), scratch, sizeof(scratch));
    Buffer source(4096);
    fill_random(source, 22);
    uint32_t sums[1];
    file.store(source.data(), 32, 32, sums, sizeof(sums));
    file.store(source.data(), 32 * 100, 32, sums, sizeof(sums));
    std::vector<uint32_t> words = side_words("small.bin.checksums");
    ASSERT_EQ(words.size(), 128u);
    EXPECT_NE(words[1], kUnstored);
    EXPECT_NE(words[1], words[100]);
    EXPECT_EQ(words[1], reference_checksum(file.block_seed(32), source.words(), 8));
    EXPECT_EQ(words[100], reference_checksum(file.block_seed(32 * 100), source.words(), 8));
    EXPECT_EQ(words[0], kUnstored);
}

TEST(FilesChecksummedFile, FlippedByteOnDiskIsReportedForItsBlock) {
    const uint64_t block = 4096;
    uint32_t scratch[8];
    ChecksummedFile file(12, 5 * block, "corrupt.bin", false, owner_of(7, 5 * block), scratch, sizeof(scratch));
    Buffer source(5 * block);
    fill_random(source, 23);
    uint32_t sums[5];
    file.store(source.data(), 0, 5 * block, sums, sizeof(sums));
    file.flush();

    flip_byte_on_disk("corrupt.bin", 3 * block + 1000);
    flip_byte_on_disk("corrupt.bin", 4 * block + 5);

    Buffer back(5 * block);
    // Ranges that leave block 3 and 4 out still verify.
    file.load(back.data(), 0, 3 * block, sums, sizeof(sums));
    EXPECT_EQ(std::memcmp(back.data(), source.data(), 3 * block), 0);

    // The first bad block of the range is named; the data read stays.
    for (uint64_t start_block : {0u, 3u}) {
        std::memset(back.data(), 0, back.bytes);
        uint64_t bytes = (5 - start_block) * block;
        try {
            file.load(back.data(), start_block * block, bytes, sums, sizeof(sums));
            ADD_FAILURE() << "no mismatch reported";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile::load()");
            EXPECT_EQ(e.path, "corrupt.bin");
            EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [12,288, 16,384)");
            EXPECT_EQ(e.error_code, 0);
        }
        const unsigned char* got = back.data() + (3 - start_block) * block;
        EXPECT_EQ(got[1000], source.data()[3 * block + 1000] ^ 0x5a);
    }
}

TEST(FilesChecksummedFile, MismatchOffsetsUseThousandsSeparators) {
    const uint64_t block = 4096;
    uint32_t scratch[64];
    ChecksummedFile file(12, 300 * block, "big.bin", false, owner_of(1, 300 * block), scratch, sizeof(scratch));
    Buffer source(block);
    fill_random(source, 24);
    uint32_t sums[10];
    file.store(source.data(), 256 * block, block, sums, sizeof(sums));
    flip_byte_on_disk("big.bin", 256 * block + 17);
    Buffer back(10 * block);
    try {
        file.load(back.data(), 250 * block, 10 * block, sums, sizeof(sums));
        ADD_FAILURE() << "no mismatch reported";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [1,048,576, 1,052,672)");
    }
}

TEST(FilesChecksummedFile, SmallScratchFailsBeforeAnyTransfer) {
    const uint64_t block = 4096;
    uint32_t scratch[8];
    ChecksummedFile file(12, 4 * block, "scratch.bin", false, owner_of(0, 4 * block), scratch, sizeof(scratch));
    Buffer source(3 * block);
    fill_random(source, 25);
    uint32_t sums[3];

    try {
        file.store(source.data(), 0, 3 * block, sums, 11);
        ADD_FAILURE() << "store accepted a short scratch";
    } catch (const kvp::BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::store()");
        EXPECT_EQ(e.buffer_size, 11u);
        EXPECT_EQ(e.required_size, 12u);
    }
    // Nothing reached the data file.
    std::ifstream in("scratch.bin", std::ios::binary);
    std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(on_disk, std::string(4 * block, '\0'));

    Buffer back(3 * block);
    std::memset(back.data(), 0xcc, back.bytes);
    try {
        file.load(back.data(), block, 3 * block, sums, 11);
        ADD_FAILURE() << "load accepted a short scratch";
    } catch (const kvp::BufferTooSmallException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::load()");
        EXPECT_EQ(e.buffer_size, 11u);
        EXPECT_EQ(e.required_size, 12u);
    }
    EXPECT_EQ(back.data()[0], 0xcc);
}

TEST(FilesChecksummedFile, RenameMovesBothFilesAndKeepsChecksumsWritable) {
    const uint64_t block = 4096;
    uint32_t scratch[8];
    Buffer source(2 * block);
    fill_random(source, 26);
    uint32_t sums[2];
    {
        ChecksummedFile file(12, 4 * block, "before.bin", false, owner_of(5, 4 * block), scratch, sizeof(scratch));
        file.store(source.data(), 0, block, sums, sizeof(sums));

        // An existing file of the new names is replaced.
        std::ofstream("after.bin") << "old";
        std::ofstream("after.bin.checksums") << "old";
        file.rename("after.bin", false);
        EXPECT_EQ(file.path(), "after.bin");
        EXPECT_EQ(file.checksum_path(), "after.bin.checksums");
        EXPECT_FALSE(std::filesystem::exists("before.bin"));
        EXPECT_FALSE(std::filesystem::exists("before.bin.checksums"));
        EXPECT_EQ(file_size("after.bin"), 4 * block);

        // Stores after the rename still record their checksums.
        file.store(source.data() + block, 2 * block, block, sums, sizeof(sums));
        std::vector<uint32_t> words = side_words("after.bin.checksums");
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[0], reference_checksum(file.block_seed(0), source.words(), block / 4));
        EXPECT_EQ(words[1], kUnstored);
        EXPECT_EQ(words[2], reference_checksum(file.block_seed(2 * block), source.words() + block / 4, block / 4));

        flip_byte_on_disk("after.bin", 2 * block + 9);
        Buffer back(4 * block);
        uint32_t loaded[4];
        EXPECT_THROW(file.load(back.data(), 0, 4 * block, loaded, sizeof(loaded)), kvp::FileIO::FileException);
        file.load(back.data(), 0, 2 * block, loaded, sizeof(loaded));
        EXPECT_EQ(std::memcmp(back.data(), source.data(), block), 0);

        // Read only: loads still verify.
        file.rename("final.bin", true);
        EXPECT_EQ(file.checksum_path(), "final.bin.checksums");
        file.load(back.data(), 0, 2 * block, loaded, sizeof(loaded));
        EXPECT_EQ(loaded[0], words[0]);
    }
    EXPECT_FALSE(std::filesystem::exists("final.bin"));
    EXPECT_FALSE(std::filesystem::exists("final.bin.checksums"));
    EXPECT_FALSE(std::filesystem::exists("after.bin"));
    EXPECT_FALSE(std::filesystem::exists("after.bin.checksums"));
}

// What close keeps: created files go unless kept; opened ones stay unless
// the object was asked to own them.
TEST(FilesChecksummedFile, CloseKeepsOrDeletesWhatTheObjectMayDelete) {
    uint32_t scratch[8];
    const kvp::ChecksumOwner owner = owner_of(1, 4096);
    {
        ChecksummedFile file(12, 4096, "kept.bin", false, owner, scratch, sizeof(scratch));
        file.close(true);
    }
    EXPECT_TRUE(std::filesystem::exists("kept.bin"));
    EXPECT_TRUE(std::filesystem::exists("kept.bin.checksums"));
    {
        ChecksummedFile opened(12, "kept.bin", false, owner, false);
        opened.close(false);
    }
    EXPECT_TRUE(std::filesystem::exists("kept.bin")) << "opened, not owned";
    {
        ChecksummedFile owned(12, "kept.bin", false, owner, true);
        owned.close(true);
    }
    EXPECT_TRUE(std::filesystem::exists("kept.bin.checksums"));
    { ChecksummedFile owned(12, "kept.bin", false, owner, true); }
    EXPECT_FALSE(std::filesystem::exists("kept.bin"));
    EXPECT_FALSE(std::filesystem::exists("kept.bin.checksums"));

    // An owned file whose side file is missing was never taken over.
    { std::ofstream("lone.bin") << std::string(4096, 'x'); }
    EXPECT_THROW(ChecksummedFile(12, "lone.bin", false, owner, true), kvp::FileIO::FileException);
    EXPECT_TRUE(std::filesystem::exists("lone.bin"));
    {
        ChecksummedFile gone(12, 4096, "gone.bin", false, owner, scratch, sizeof(scratch));
        gone.close(false);
    }
    EXPECT_FALSE(std::filesystem::exists("gone.bin"));
    EXPECT_FALSE(std::filesystem::exists("gone.bin.checksums"));
}

// Side files open on the full device, through the file-call seam: every
// write to them is refused.
class SideFileOnFullDevice final : public kvp::FileSystemCalls {
public:
    int open(const char* path, int flags, unsigned mode) override {
        std::string p(path);
        if (p.size() > 10 && p.compare(p.size() - 10, 10, ".checksums") == 0) return ::open("/dev/full", O_RDWR);
        return kvp::FileSystemCalls::open(path, flags, mode);
    }
};

struct FileCallsScope {
    explicit FileCallsScope(kvp::FileSystemCalls* calls) : previous(kvp::set_file_calls(calls)) {}
    ~FileCallsScope() { kvp::set_file_calls(previous); }
    kvp::FileSystemCalls* previous;
};

// Remembers the descriptor of the last side file opened, so that a test can
// put the full device under a side file already made.
class SideDescriptor final : public kvp::FileSystemCalls {
public:
    int open(const char* path, int flags, unsigned mode) override {
        const int fd = kvp::FileSystemCalls::open(path, flags, mode);
        std::string p(path);
        if (p.size() > 10 && p.compare(p.size() - 10, 10, ".checksums") == 0) side = fd;
        return fd;
    }
    // From now on the side file's writes reach the full device.
    void fill_device() const {
        const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ASSERT_EQ(::dup2(full, side), side);
        ::close(full);
    }
    int side = -1;
};

// A side file that cannot be written fails at once: the stream keeps no
// bytes back for a later flush, however few they are.
TEST(FilesChecksummedFile, RefusedSideFileWritesAreErrors) {
    uint32_t scratch[4096];
    SideFileOnFullDevice full;
    FileCallsScope scope(&full);
    struct Case {
        const char* name;
        int bits;
        uint64_t size;
        const char* message;
    };
    const Case cases[] = {
        {"few.bin", 12, 5 * 4096, "Incomplete Write: 0 / 512"},
        {"short.bin", 5, uint64_t(1) << 20, "Incomplete Write: 0 / 512"},
        {"record.bin", 12, 0, "Incomplete Write: 0 / 512"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string side = std::string(c.name) + ".checksums";
        try {
            ChecksummedFile file(c.bits, c.size, c.name, false, owner_of(0, c.size), scratch, sizeof(scratch));
            ADD_FAILURE() << "construction succeeded";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile()");
            EXPECT_EQ(e.path, side);
            EXPECT_EQ(e.message, c.message);
            EXPECT_NE(e.error_code, 0);
        }
        EXPECT_FALSE(std::filesystem::exists(c.name));
    }

    // Stores whose checksum words the device, full since the file was made,
    // refuses: one word or many, the write fails.
    Buffer source(64 * 1024);
    fill_random(source, 27);
    for (uint64_t blocks : {1u, 2048u}) {
        SCOPED_TRACE(std::to_string(blocks) + " blocks");
        std::string name = "store" + std::to_string(blocks) + ".bin";
        SideDescriptor calls;
        FileCallsScope made(&calls);
        ChecksummedFile file(5, 0, name, false, owner_of(0, 0), scratch, sizeof(scratch));
        calls.fill_device();
        try {
            file.store(source.data(), 0, 32 * blocks, scratch, sizeof(scratch));
            ADD_FAILURE() << "store succeeded";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile::store()");
            EXPECT_EQ(e.path, name + ".checksums");
            EXPECT_EQ(e.message, "Incomplete Write: 0 / " + std::to_string(4 * blocks));
        }
    }
}

// A side file name that is taken (a stale file, or a link planted there) is
// neither followed, emptied nor deleted: creation fails and leaves it alone.
TEST(FilesChecksummedFile, ExistingSideFileIsLeftAlone) {
    uint32_t scratch[64];
    {
        std::ofstream stale("taken.bin.checksums", std::ios::binary);
        stale << "keep me";
    }
    std::ofstream("target.txt") << "precious";
    std::filesystem::create_symlink("target.txt", "linked.bin.checksums");
    for (const char* name : {"taken.bin", "linked.bin"}) {
        SCOPED_TRACE(name);
        try {
            ChecksummedFile file(12, 5 * 4096, name, false, owner_of(0, 5 * 4096), scratch, sizeof(scratch));
            ADD_FAILURE() << "construction succeeded";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile()");
            EXPECT_EQ(e.error_code, EEXIST);
            EXPECT_EQ(e.message, "Unable to create file.\n\nA file of that name already exists.");
        }
        EXPECT_FALSE(std::filesystem::exists(name));
    }
    std::ifstream stale("taken.bin.checksums");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stale), {}), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink("linked.bin.checksums"));
    std::ifstream target("target.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(target), {}), "precious");
}

// The owner of the kept files: key 42, six blocks.
const kvp::ChecksumOwner kKeptOwner{42, 6 * 4096, 0};

// Six blocks of 4096 bytes, blocks 1 to 3 stored, made for kKeptOwner as
// `kept` and closed for good; `source` receives the blocks stored. Gives the
// file's identity.
uint64_t write_kept_file(const Buffer& source, const std::string& kept) {
    const uint64_t block = 4096;
    uint32_t scratch[8];
    fill_random(source, 28);
    ChecksummedFile file(12, 6 * block, kept, false, kKeptOwner, scratch, sizeof(scratch));
    uint32_t sums[3];
    file.store(source.data(), block, 3 * block, sums, sizeof(sums));
    file.close(true);
    return file.object_id();
}

// Records the flags of every open through the file-call seam and refuses
// the opens of side files with `side_error` (0: none refused).
class RecordedOpens final : public kvp::FileSystemCalls {
public:
    explicit RecordedOpens(int side_error) : m_side_error(side_error) {}
    int open(const char* path, int flags, unsigned mode) override {
        opens.emplace_back(path, flags);
        std::string p(path);
        if (m_side_error != 0 && p.size() > 10 && p.compare(p.size() - 10, 10, ".checksums") == 0) {
            errno = m_side_error;
            return -1;
        }
        return kvp::FileSystemCalls::open(path, flags, mode);
    }
    std::vector<std::pair<std::string, int>> opens;

private:
    int m_side_error;
};

TEST(FilesChecksummedFile, ReopenedFileReadsBackItsBlocksChecked) {
    const uint64_t block = 4096;
    Buffer source(3 * block);
    const uint64_t id = write_kept_file(source, "reread.bin");

    RecordedOpens recorded(0);
    {
        kvp::test::ScopedFileCalls scope(recorded);
        ChecksummedFile file(12, "reread.bin", false, kKeptOwner, false);
        EXPECT_EQ(file.path(), "reread.bin");
        EXPECT_EQ(file.checksum_path(), "reread.bin.checksums");
        // The identity comes back from the record, and the seeds with it.
        EXPECT_EQ(file.object_id(), id);

        Buffer back(6 * block);
        uint32_t loaded[6];
        file.load(back.data(), 0, 6 * block, loaded, sizeof(loaded));
        EXPECT_EQ(std::memcmp(back.data() + block, source.data(), 3 * block), 0);
        EXPECT_EQ(loaded[0], kUnstored);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(loaded[1 + i],
                      reference_checksum(file.block_seed((1 + i) * block), source.words() + i * block / 4, block / 4));
        }
        EXPECT_EQ(loaded[4], kUnstored);
        EXPECT_EQ(loaded[5], kUnstored);
    }
    // Both files are opened for reading only.
    ASSERT_EQ(recorded.opens.size(), 2u);
    EXPECT_EQ(recorded.opens[0].first, "reread.bin");
    EXPECT_EQ(recorded.opens[1].first, "reread.bin.checksums");
    for (const auto& [path, flags] : recorded.opens) EXPECT_EQ(flags & O_ACCMODE, O_RDONLY) << path;

    // The checksums are checked: the words of another file of the same
    // owner and the same blocks, put in behind this file's record, find the
    // first stored block bad.
    write_kept_file(source, "twin.bin");
    {
        std::string side = whole_file("reread.bin.checksums");
        const std::string twin = whole_file("twin.bin.checksums");
        side.replace(ChecksummedFile::owner_record_bytes, std::string::npos, twin, ChecksummedFile::owner_record_bytes);
        put_whole_file("reread.bin.checksums", side);
        ChecksummedFile file(12, "reread.bin", false, kKeptOwner, false);
        Buffer back(6 * block);
        uint32_t loaded[6];
        try {
            file.load(back.data(), 0, 6 * block, loaded, sizeof(loaded));
            ADD_FAILURE() << "another file's words verified";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile::load()");
            EXPECT_EQ(e.path, "reread.bin");
            EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [4,096, 8,192)");
        }
    }
    // Files the object opened are left on disk.
    EXPECT_EQ(file_size("reread.bin"), 6 * block);
    EXPECT_EQ(file_size("reread.bin.checksums"), ChecksummedFile::owner_record_bytes + 24u);
}

TEST(FilesChecksummedFile, ReopenedFileStoresOnlyAfterRenameForWriting) {
    const uint64_t block = 4096;
    Buffer source(3 * block);
    write_kept_file(source, "rewrite.bin");
    {
        ChecksummedFile file(12, "rewrite.bin", false, kKeptOwner, false);
        uint32_t sums[1];
        EXPECT_THROW(file.store(source.data(), 0, block, sums, sizeof(sums)), kvp::FileIO::FileException);

        file.rename("open.bin", false);
        file.store(source.data() + 2 * block, 5 * block, block, sums, sizeof(sums));
        std::vector<uint32_t> words = side_words("open.bin.checksums");
        ASSERT_EQ(words.size(), 6u);
        EXPECT_EQ(words[5], reference_checksum(file.block_seed(5 * block), source.words() + 2 * block / 4, block / 4));
        EXPECT_EQ(words[0], kUnstored);

        Buffer back(6 * block);
        uint32_t loaded[6];
        file.load(back.data(), 0, 6 * block, loaded, sizeof(loaded));
        EXPECT_EQ(std::memcmp(back.data() + 5 * block, source.data() + 2 * block, block), 0);
    }
    EXPECT_FALSE(std::filesystem::exists("rewrite.bin"));
    EXPECT_TRUE(std::filesystem::exists("open.bin"));
    EXPECT_TRUE(std::filesystem::exists("open.bin.checksums"));
}

TEST(FilesChecksummedFile, ReopeningWithoutItsSideFileFails) {
    Buffer source(3 * 4096);
    write_kept_file(source, "sideless.bin");
    std::filesystem::remove("sideless.bin.checksums");
    // A side file the system refuses to open fails with the system's error.
    std::filesystem::create_hard_link("sideless.bin", "refused.bin");
    std::ofstream("refused.bin.checksums") << "";

    struct Case {
        const char* name;
        int error;
    };
    for (const Case& c : {Case{"sideless.bin", ENOENT}, Case{"refused.bin", EACCES}}) {
        SCOPED_TRACE(c.name);
        RecordedOpens refusing(c.error == EACCES ? EACCES : 0);
        kvp::test::ScopedFileCalls scope(refusing);
        try {
            ChecksummedFile file(12, c.name, false, kKeptOwner, false);
            ADD_FAILURE() << "opened without its side file";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile()");
            EXPECT_EQ(e.path, std::string(c.name) + ".checksums");
            EXPECT_EQ(e.message, "Unable to open file.");
            EXPECT_EQ(e.error_code, c.error);
        }
        EXPECT_TRUE(std::filesystem::exists(c.name));
    }
}

TEST(FilesChecksummedFile, DamagedSideFileFailsTheLoadsItCovers) {
    const uint64_t block = 4096;
    Buffer source(3 * block);
    write_kept_file(source, "damaged.bin");
    Buffer back(6 * block);
    uint32_t loaded[6];

    // One checksum word damaged: the block it covers fails, the others verify.
    flip_byte_on_disk("damaged.bin.checksums", ChecksummedFile::owner_record_bytes + 4 * 2 + 1);
    {
        ChecksummedFile file(12, "damaged.bin", false, kKeptOwner, false);
        file.load(back.data(), 0, 2 * block, loaded, sizeof(loaded));
        file.load(back.data(), 3 * block, 3 * block, loaded, sizeof(loaded));
        try {
            file.load(back.data(), block, 3 * block, loaded, sizeof(loaded));
            ADD_FAILURE() << "a damaged checksum word verified";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.function, "ChecksummedFile::load()");
            EXPECT_EQ(e.path, "damaged.bin");
            EXPECT_EQ(e.message, "Checksum Mismatch: Data Corruption at Offset [8,192, 12,288)");
        }
    }

    // Cut short: loads past its end find too few words.
    std::filesystem::resize_file("damaged.bin.checksums", ChecksummedFile::owner_record_bytes + 4 * 4);
    ChecksummedFile file(12, "damaged.bin", false, kKeptOwner, false);
    file.load(back.data(), 3 * block, block, loaded, sizeof(loaded));
    try {
        file.load(back.data(), 3 * block, 3 * block, loaded, sizeof(loaded));
        ADD_FAILURE() << "a short side file was read whole";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::load()");
        EXPECT_EQ(e.path, "damaged.bin.checksums");
        EXPECT_EQ(e.message, "Incomplete Read: 4 / 12");
    }
}

// ---------------------------------------------------------------------------
// Files made for an owner

// A file of four blocks made for `owner` under `path`, its blocks 1 and 2
// stored from `source`, kept on disk. Gives the file's identity.
uint64_t write_owned_file(const Buffer& source, const std::string& path, const kvp::ChecksumOwner& owner) {
    uint32_t scratch[8];
    uint32_t sums[2];
    ChecksummedFile file(12, 4 * 4096, path, false, owner, scratch, sizeof(scratch));
    file.store(source.data(), 4096, 2 * 4096, sums, sizeof(sums));
    file.close(true);
    return file.object_id();
}

// Empty when the file opens for the owner; opened or not, its files stay.
std::string opening_failure(const std::string& path, const kvp::ChecksumOwner& owner) {
    try {
        ChecksummedFile file(12, path, false, owner, false);
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile()");
        EXPECT_EQ(e.path, path + ".checksums");
        return e.message;
    }
    return "";
}

TEST(FilesChecksummedFile, AnOwnedFileRecordsItsOwnerBeforeItsWords) {
    Buffer source(2 * 4096);
    fill_random(source, 31);
    const kvp::ChecksumOwner owner{77, 16000, 9};
    write_owned_file(source, "owned.bin", owner);
    EXPECT_EQ(file_size("owned.bin"), 4 * 4096u);
    EXPECT_EQ(file_size("owned.bin.checksums"), ChecksummedFile::owner_record_bytes + 4 * 4);

    // The words follow the record, seeded by the file's own seeds.
    ChecksummedFile file(12, "owned.bin", false, owner, false);
    const std::vector<uint32_t> words = read_words("owned.bin.checksums");
    const size_t first = ChecksummedFile::owner_record_bytes / 4;
    EXPECT_EQ(words[first], kUnstored);
    EXPECT_EQ(words[first + 1], reference_checksum(file.block_seed(4096), source.words(), 1024));
    EXPECT_EQ(words[first + 2], reference_checksum(file.block_seed(2 * 4096), source.words() + 1024, 1024));
    EXPECT_EQ(words[first + 3], kUnstored);
    const std::string record(reinterpret_cast<const char*>(words.data()), ChecksummedFile::owner_record_bytes);
    EXPECT_NE(record.find("owned.bin"), std::string::npos);

    // Its owner reads it back checked.
    EXPECT_EQ(file.words_offset(), ChecksummedFile::owner_record_bytes);
    EXPECT_EQ(file.stored_bytes(), 4 * 4096u);
    Buffer back(4 * 4096);
    uint32_t loaded[4];
    file.load(back.data(), 0, 4 * 4096, loaded, sizeof(loaded));
    EXPECT_EQ(std::memcmp(back.data() + 4096, source.data(), 2 * 4096), 0);
    flip_byte_on_disk("owned.bin", 2 * 4096 + 5);
    EXPECT_THROW(file.load(back.data(), 0, 4 * 4096, loaded, sizeof(loaded)), kvp::FileIO::FileException);
}

TEST(FilesChecksummedFile, AnOwnedFileOpensForItsOwnerOnly) {
    Buffer source(2 * 4096);
    fill_random(source, 32);
    const kvp::ChecksumOwner owner{77, 16000, 9};
    write_owned_file(source, "mine.bin", owner);
    write_owned_file(source, "theirs.bin", {77, 16000, 9});
    const std::string damaged =
        "Checksum Mismatch: The object record is damaged or was written by another computation.";
    const std::string foreign = "Checksum Mismatch: The file belongs to another object: ";

    EXPECT_EQ(opening_failure("mine.bin", {78, 16000, 9}), damaged);
    EXPECT_EQ(opening_failure("mine.bin", {77, 16001, 9}),
              foreign + "mine.bin of 16,000 bytes, place 9, blocks of 4,096 bytes");
    EXPECT_EQ(opening_failure("mine.bin", {77, 16000, 8}),
              foreign + "mine.bin of 16,000 bytes, place 9, blocks of 4,096 bytes");
    // Exchanged with another object's files, data and checksums alike.
    std::filesystem::rename("mine.bin", "swap.bin");
    std::filesystem::rename("mine.bin.checksums", "swap.bin.checksums");
    std::filesystem::rename("theirs.bin", "mine.bin");
    std::filesystem::rename("theirs.bin.checksums", "mine.bin.checksums");
    EXPECT_EQ(opening_failure("mine.bin", owner),
              foreign + "theirs.bin of 16,000 bytes, place 9, blocks of 4,096 bytes");
    EXPECT_EQ(opening_failure("swap.bin", owner), foreign + "mine.bin of 16,000 bytes, place 9, blocks of 4,096 bytes");
    // A damaged record, and one cut short.
    flip_byte_on_disk("swap.bin.checksums", 8);
    EXPECT_EQ(opening_failure("swap.bin", owner), damaged);
    std::filesystem::resize_file("swap.bin.checksums", 100);
    EXPECT_EQ(opening_failure("swap.bin", owner), "Incomplete Read: 100 / 512");
    // Refused files stay as they were, though the object was to own them.
    EXPECT_EQ(file_size("mine.bin"), 4 * 4096u);
    EXPECT_EQ(file_size("mine.bin.checksums"), 528u);
    EXPECT_EQ(file_size("swap.bin"), 4 * 4096u);
}

// A side file as a build of record format 1 left it in a checkpoint's swap
// folder: its record (these bytes, key and all, are an earlier build's
// kqr_checkpoint2_4_P1.sf.checksums) and the first words after it.
constexpr uint64_t kFirstFormatKey = 4357476424251715508ull;
constexpr uint64_t kFirstFormatSize = 2169752;
void write_first_format_files(const std::string& path) {
    const std::string name = "kqr_checkpoint2_4_P1.sf";
    std::string record(ChecksummedFile::owner_record_bytes, '\0');
    const uint64_t fields[] = {kFirstFormatSize, 0, 4096, name.size()};
    std::memcpy(record.data(), "KQSUMREC", 8);
    std::memcpy(record.data() + 8, fields, sizeof fields);
    std::memcpy(record.data() + 40, name.data(), name.size());
    const uint32_t seal = 0x16C9F106u;
    std::memcpy(record.data() + 480, &seal, 4);
    const uint32_t words[] = {0x3128004Eu, 0x2388EB9Cu, 0x0BCCC23Fu, 0x178251CCu};
    kvp::test::write_whole_file(path + ".checksums",
                                record + std::string(reinterpret_cast<const char*>(words), sizeof words));
    kvp::test::write_whole_file(path, std::string(4 * 4096, '\x5A'));
}

// Such a file is named by its format, for the owner it was made for too,
// never called damaged; opening or renaming it changes nothing. So is one
// of a later format.
TEST(FilesChecksummedFile, ASideFileOfAnotherRecordFormatIsNamedNeverDamaged) {
    const std::string path = "kqr_checkpoint2_4_P1.sf";
    write_first_format_files(path);
    const std::string data = whole_file(path), side = whole_file(path + ".checksums");
    const kvp::ChecksumOwner owner{kFirstFormatKey, kFirstFormatSize, 0};
    const std::string named = std::string(ChecksummedFile::other_format_text) +
                              " It begins \"KQSUMREC\" (format 1); this build reads \"KQSUMRC2\" (format 2) only.";
    EXPECT_EQ(opening_failure(path, owner), named);
    EXPECT_TRUE(ChecksummedFile::is_other_format(named));
    try {
        ChecksummedFile owned(12, path, false, owner, true, true);
        ADD_FAILURE() << "opened";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.message, named);
    }
    try {
        ChecksummedFile::rename_record(12, path, owner, path, 0);
        ADD_FAILURE() << "renamed";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.message, named);
    }
    EXPECT_EQ(whole_file(path), data);
    EXPECT_EQ(whole_file(path + ".checksums"), side);

    // A later format's magic; a damaged one stays damaged.
    std::string later = side;
    later.replace(0, 8, "KQSUMRC3");
    kvp::test::write_whole_file(path + ".checksums", later);
    EXPECT_EQ(opening_failure(path, owner),
              std::string(ChecksummedFile::other_format_text) +
                  " It begins \"KQSUMRC3\" (format 3); this build reads \"KQSUMRC2\" (format 2) only.");
    later[3] = 'X';
    kvp::test::write_whole_file(path + ".checksums", later);
    const std::string damaged = opening_failure(path, owner);
    EXPECT_EQ(damaged, "Checksum Mismatch: The object record is damaged or was written by another computation.");
    EXPECT_FALSE(ChecksummedFile::is_other_format(damaged));
}

// What a checkpoint without its format item is told by: the format the
// side file's record begins with, read without opening it for an owner and
// without changing it. A file without a known record is 0; one that is not
// there, or not a file, raises.
TEST(FilesChecksummedFile, ASideFileTellsTheFormatItsRecordBeginsWith) {
    Buffer source(2 * 4096);
    fill_random(source, 35);
    write_owned_file(source, "own.bin", {77, 16000, 9});
    write_first_format_files("first.bin");
    const std::string own = whole_file("own.bin.checksums");
    struct Case {
        const char* what;
        std::string bytes;
        int format;
    };
    const Case cases[] = {
        {"this build's", own, ChecksummedFile::record_format},
        {"the first format's", whole_file("first.bin.checksums"), 1},
        {"a later format's", "KQSUMRC7" + own.substr(8), 7},
        {"a digit no format has", "KQSUMRCX" + own.substr(8), 0},
        {"no record: checksum words only", std::string(own.begin() + 512, own.end()), 0},
        {"cut before its magic ends", own.substr(0, 7), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvp::test::write_whole_file("probe.checksums", c.bytes);
        EXPECT_EQ(ChecksummedFile::side_file_format("probe.checksums"), c.format);
        EXPECT_EQ(whole_file("probe.checksums"), c.bytes);
    }
    EXPECT_EQ(whole_file("own.bin.checksums"), own);

    std::filesystem::create_directory("folder.checksums");
    for (const char* path : {"missing.checksums", "folder.checksums"}) {
        SCOPED_TRACE(path);
        try {
            ChecksummedFile::side_file_format(path);
            ADD_FAILURE() << "read";
        } catch (const kvp::FileIO::FileException& e) {
            EXPECT_EQ(e.path, path);
            EXPECT_EQ(e.function, "ChecksummedFile::side_file_format()");
            // Only a missing file says there is none.
            EXPECT_EQ(e.error_code == ENOENT, std::string(path) == "missing.checksums") << e.error_code;
        }
    }
}

// What a remover reads before it removes an object's files: the name the
// record gives, from a whole record of this format (sealed with the key
// when one is given), never through a link; nothing from anything else.
TEST(FilesChecksummedFile, TheRecordedNameIsReadFromAWholeRecordOnly) {
    Buffer source(2 * 4096);
    fill_random(source, 35);
    const kvp::ChecksumOwner owner{41, 16000, 2};
    const uint64_t key = owner.key, other_key = 42;
    write_owned_file(source, "named.bin", owner);
    write_owned_file(source, "moved.bin", owner);
    std::filesystem::rename("moved.bin", "elsewhere.bin");
    std::filesystem::rename("moved.bin.checksums", "elsewhere.bin.checksums");
    write_owned_file(source, "damaged.bin", owner);
    flip_byte_on_disk("damaged.bin.checksums", 50);
    write_owned_file(source, "linked.bin", owner);
    std::filesystem::rename("linked.bin.checksums", "target.checksums");
    std::filesystem::create_symlink("target.checksums", "linked.bin.checksums");
    put_whole_file("bare.bin", std::string(4096, 'b'));

    struct Case {
        const char* path;
        const uint64_t* key;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"named.bin", &key, "named.bin"},
        {"named.bin", nullptr, "named.bin"},
        {"named.bin", &other_key, std::nullopt},
        // Moved by hand: the record still names the file it was made as.
        {"elsewhere.bin", &key, "moved.bin"},
        {"damaged.bin", &key, std::nullopt},
        {"linked.bin", nullptr, std::nullopt},
        {"bare.bin", nullptr, std::nullopt},
        {"absent.bin", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        const char* with = c.key == nullptr ? " without a key" : c.key == &key ? " with its key" : " with another key";
        SCOPED_TRACE(c.path + std::string(with));
        EXPECT_EQ(ChecksummedFile::recorded_name(c.path, c.key), c.name);
    }
    // An earlier format's record names its file too, but is not read as one.
    write_first_format_files("kqr_checkpoint2_4_P1.sf");
    EXPECT_EQ(ChecksummedFile::recorded_name("kqr_checkpoint2_4_P1.sf", nullptr), std::nullopt);
}

TEST(FilesChecksummedFile, AnOwnedFileTakesItsNewNameIntoItsRecord) {
    Buffer source(2 * 4096);
    fill_random(source, 33);
    const kvp::ChecksumOwner owner{5, 16000, 1};
    uint32_t scratch[8];
    uint32_t sums[4];
    uint64_t id = 0;
    {
        ChecksummedFile file(12, 4 * 4096, "first.bin", false, owner, scratch, sizeof(scratch));
        id = file.object_id();
        file.store(source.data(), 0, 2 * 4096, sums, sizeof(sums));
        file.rename("second.bin", true);
        EXPECT_EQ(file.object_id(), id);
        EXPECT_FALSE(std::filesystem::exists("first.bin.checksums"));
        Buffer back(2 * 4096);
        file.load(back.data(), 0, 2 * 4096, sums, sizeof(sums));
        EXPECT_EQ(std::memcmp(back.data(), source.data(), 2 * 4096), 0);
        file.rename("third.bin", false);
        file.store(source.data(), 2 * 4096, 4096, sums, sizeof(sums));
        file.close(true);
    }
    EXPECT_EQ(opening_failure("third.bin", owner), "");

    // Files moved by hand: the record follows with the name they had.
    std::filesystem::rename("third.bin", "fourth.bin");
    std::filesystem::rename("third.bin.checksums", "fourth.bin.checksums");
    EXPECT_NE(opening_failure("fourth.bin", owner), "");
    EXPECT_THROW(ChecksummedFile::rename_record(12, "fourth.bin", owner, "other.bin", id), kvp::FileIO::FileException);
    ChecksummedFile::rename_record(12, "fourth.bin", owner, "dir/third.bin", id);
    ChecksummedFile::rename_record(12, "fourth.bin", owner, "dir/third.bin", id);  // done already: still fine
    ChecksummedFile file(12, "fourth.bin", false, owner, true, true);
    EXPECT_EQ(file.object_id(), id);
    Buffer back(3 * 4096);
    file.load(back.data(), 0, 3 * 4096, sums, sizeof(sums));
    EXPECT_EQ(std::memcmp(back.data() + 2 * 4096, source.data(), 4096), 0);
    // Opened for writing at once.
    file.store(source.data() + 4096, 3 * 4096, 4096, sums, sizeof(sums));
}

// ---------------------------------------------------------------------------
// Blocks that reach a file they were not written to

// Eight blocks of random bytes, all stored, in a file made for `owner`.
std::unique_ptr<ChecksummedFile> full_file(const std::string& path, const kvp::ChecksumOwner& owner, uint64_t fill) {
    uint32_t scratch[8];
    auto file = std::make_unique<ChecksummedFile>(12, 8 * 4096, path, false, owner, scratch, sizeof(scratch));
    Buffer source(8 * 4096);
    fill_random(source, fill);
    file->store(source.data(), 0, 8 * 4096, scratch, sizeof(scratch));
    file->flush();
    return file;
}

std::string bytes_at(const std::string& path, uint64_t offset, uint64_t count) {
    std::string bytes(count, '\0');
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
}

void put_bytes_at(const std::string& path, uint64_t offset, const std::string& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Block b of a file with its word, as one copies them between files.
struct StoredBlock {
    std::string data;
    std::string word;
};

StoredBlock stored_block(const std::string& path, uint64_t b) {
    return {bytes_at(path, b * 4096, 4096), bytes_at(path + ".checksums", ChecksummedFile::owner_record_bytes + 4 * b, 4)};
}

void put_block(const std::string& path, uint64_t b, const StoredBlock& block) {
    put_bytes_at(path, b * 4096, block.data);
    put_bytes_at(path + ".checksums", ChecksummedFile::owner_record_bytes + 4 * b, block.word);
}

// The message of the load of the whole file; empty when it verifies.
std::string load_failure(ChecksummedFile& file) {
    Buffer back(8 * 4096);
    uint32_t words[8];
    try {
        file.load(back.data(), 0, 8 * 4096, words, sizeof(words));
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::load()");
        EXPECT_EQ(e.path, file.path());
        return e.message;
    }
    return "";
}

// The same for the file opened anew, so that no word it read before is kept.
std::string reopened_load_failure(const std::string& path, const kvp::ChecksumOwner& owner) {
    ChecksummedFile file(12, path, false, owner, false);
    return load_failure(file);
}

// A block with its own word, sealed rightly where it was written, put in
// block 2 of a live file: from another block of the file, another object of
// the same owner and size, another place of the object, another run's key.
TEST(FilesChecksummedFile, ABlockFromAnywhereElseFailsWhereItLands) {
    const kvp::ChecksumOwner owner{7, 8 * 4096, 1};
    auto file = full_file("a.bin", owner, 40);
    // The same bytes everywhere: only where a block belongs tells them apart.
    auto twin = full_file("twin.bin", owner, 40);
    auto lane = full_file("lane.bin", {7, 8 * 4096, 2}, 40);
    auto run = full_file("run.bin", {8, 8 * 4096, 1}, 40);
    struct Case {
        const char* what;
        const char* from;
        uint64_t block;
    };
    const Case cases[] = {
        {"another block of the file", "a.bin", 5},
        {"another object's block at the same place", "twin.bin", 2},
        {"another lane's block at the same place", "lane.bin", 2},
        {"another run's block at the same place", "run.bin", 2},
    };
    const StoredBlock own = stored_block("a.bin", 2);
    ASSERT_EQ(reopened_load_failure("a.bin", owner), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StoredBlock other = stored_block(c.from, c.block);
        put_block("a.bin", 2, other);
        EXPECT_EQ(reopened_load_failure("a.bin", owner), "Checksum Mismatch: Data Corruption at Offset [8,192, 12,288)");
        put_block("a.bin", 2, own);
        EXPECT_EQ(reopened_load_failure("a.bin", owner), "");
    }
}

// Another object's files of the same owner, size and bytes written over a
// live one's, as a copy does: its blocks fail their checks, its rename
// finds the other's record.
TEST(FilesChecksummedFile, AnotherObjectsFilesCopiedOverALiveOneFail) {
    const kvp::ChecksumOwner owner{7, 8 * 4096, 0};
    auto live = full_file("live.bin", owner, 41);
    auto other = full_file("other.bin", owner, 41);
    ASSERT_NE(live->object_id(), other->object_id());
    put_whole_file("live.bin", whole_file("other.bin"));
    put_whole_file("live.bin.checksums", whole_file("other.bin.checksums"));
    EXPECT_EQ(load_failure(*live), "Checksum Mismatch: Data Corruption at Offset [0, 4,096)");
    try {
        live->rename("again.bin", true);
        ADD_FAILURE() << "renamed over another object's record";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::rename()");
        EXPECT_EQ(e.message, "Checksum Mismatch: The file belongs to another object: other.bin of 32,768 bytes, "
                             "place 0, blocks of 4,096 bytes");
    }
}

// A rename keeps the identity, and with it the seeds: every block stored
// before it still reads, under the new name and opened anew.
TEST(FilesChecksummedFile, ARenamedFileKeepsItsIdentityAndItsBlocks) {
    const kvp::ChecksumOwner owner{7, 8 * 4096, 0};
    auto file = full_file("named.bin", owner, 43);
    const uint64_t id = file->object_id();
    const uint32_t seed = file->block_seed(3 * 4096);
    file->rename("renamed.bin", false);
    EXPECT_EQ(file->object_id(), id);
    EXPECT_EQ(file->block_seed(3 * 4096), seed);
    EXPECT_EQ(load_failure(*file), "");
    file->rename("final.bin", true);
    EXPECT_EQ(load_failure(*file), "");
    ChecksummedFile opened(12, "final.bin", false, owner, false);
    EXPECT_EQ(opened.object_id(), id);
    EXPECT_EQ(opened.block_seed(3 * 4096), seed);
    EXPECT_EQ(load_failure(opened), "");
}

// A file made anew under a name an earlier file of the same owner had: the
// earlier one's files put back under it are refused at the rename by their
// identity, though their record names the file, owner and size rightly.
TEST(FilesChecksummedFile, AnEarlierFileOfTheSameNameIsRefusedByItsIdentity) {
    Buffer source(2 * 4096);
    fill_random(source, 34);
    const kvp::ChecksumOwner owner{9, 16000, 3};
    const uint64_t earlier = write_owned_file(source, "same.bin", owner);
    const std::string data = whole_file("same.bin"), side = whole_file("same.bin.checksums");
    std::filesystem::remove("same.bin");
    std::filesystem::remove("same.bin.checksums");
    uint32_t scratch[8];
    ChecksummedFile later(12, 4 * 4096, "same.bin", false, owner, scratch, sizeof(scratch));
    ASSERT_NE(later.object_id(), earlier);
    put_whole_file("same.bin", data);
    put_whole_file("same.bin.checksums", side);
    // Opened anew, the record alone can not tell them apart.
    {
        ChecksummedFile opened(12, "same.bin", false, owner, false);
        EXPECT_EQ(opened.object_id(), earlier);
    }
    char text[64];
    std::snprintf(text, sizeof text, "made as %016llX, not as %016llX", static_cast<unsigned long long>(earlier),
                  static_cast<unsigned long long>(later.object_id()));
    try {
        later.rename("moved.bin", false);
        ADD_FAILURE() << "renamed over an earlier file's record";
    } catch (const kvp::FileIO::FileException& e) {
        EXPECT_EQ(e.function, "ChecksummedFile::rename()");
        EXPECT_EQ(e.message, "Checksum Mismatch: The file belongs to another object: same.bin, " + std::string(text));
    }
}

// Identities differ from file to file, and between runs of the program.
TEST(FilesChecksummedFile, EveryFileMadeHasItsOwnIdentity) {
    uint32_t scratch[8];
    std::vector<uint64_t> ids;
    for (int i = 0; i < 16; i++) {
        ChecksummedFile file(12, 4096, "id.bin", false, owner_of(5, 4096), scratch, sizeof(scratch));
        ids.push_back(file.object_id());
    }
    // A child forked from this process draws its own, though it counts on
    // from where this process stood.
    const kvp::test::ChildResult child = kvp::test::run_in_child([&scratch] {
        ChecksummedFile file(12, 4096, "child.bin", false, owner_of(5, 4096), scratch, sizeof(scratch));
        const std::string text = std::to_string(file.object_id());
        if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(4);
    });
    ASSERT_EQ(child.exit_code, 0);
    ids.push_back(std::stoull(child.output));
    ChecksummedFile file(12, 4096, "id.bin", false, owner_of(5, 4096), scratch, sizeof(scratch));
    ids.push_back(file.object_id());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

}  // namespace
