// SHA-256 throughput on data in memory, against the system's sha256sum on the
// same data written to a file (timed as a whole command, start-up included).
//
//   bench_sha [size]      size in bytes, binary suffixes allowed (default 1G)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/files/sha.h"

namespace {

// A buffer of generated bytes is hashed in memory, then written to a fresh temporary folder, where
// sha256sum reads it back through a pipe. The in-memory digest outlives the buffer and is compared
// with the command's at the end; the exit status is 0 only when they match.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// mkdtemp replaces the six X's in place, so pattern holds the real folder name on success; an
// empty string means failure. An unset or empty TMPDIR falls back to /tmp.
std::string make_temporary_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kalvenor-bench-sha-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const std::optional<uint64_t> size = argc > 1 ? parse_binary_size(argv[1]) : uint64_t{1} << 30;
    if (!size) {
        std::printf("the size does not fit in 64 bits\n");
        return 1;
    }
    const uint64_t bytes = *size;
    std::unique_ptr<unsigned char[]> data(new unsigned char[bytes]);
    // Xorshift state: it must start non-zero, since zero would stay zero. The fixed seed gives the
    // same bytes on every run.
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    for (uint64_t i = 0; i < bytes; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[i] = static_cast<unsigned char>(x);
    }
    std::printf("size %s\n\n", to_string_bytes(bytes, 3).c_str());

    auto start = std::chrono::steady_clock::now();
    Sha256 sha;
    sha.update(data.get(), bytes);
    sha.finish();
    const double ours = seconds_since(start);
    const std::string digest = digest_to_hex(sha.state);
    std::printf("Sha256 in memory  %8.3f s %9.1f MB/s  %s\n", ours, bytes / ours / 1e6, digest.c_str());

    const std::string folder = make_temporary_folder();
    if (folder.empty()) {
        std::perror("temporary folder");
        return 1;
    }
    const std::string path = folder + "/data.bin";
    int status = 1;
    FILE* file = std::fopen(path.c_str(), "wb");
    // fclose comes last because buffered bytes may only fail to reach the file when it is closed.
    if (file != nullptr && std::fwrite(data.get(), 1, bytes, file) == bytes && std::fclose(file) == 0) {
        data.reset();
        start = std::chrono::steady_clock::now();
        FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
        char line[256] = {};
        bool read = pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr;
        // pclose stands before read so that an opened pipe is closed even when no line came; it
        // also waits for the command, so its exit falls within the timing.
        bool ok = pipe != nullptr && pclose(pipe) == 0 && read;
        const double theirs = seconds_since(start);
        if (ok) {
            // 256 bits make 64 hex digits; the file name follows them.
            const std::string their_digest = std::string(line).substr(0, 64);
            std::printf("sha256sum on file %8.3f s %9.1f MB/s  %s\n", theirs, bytes / theirs / 1e6,
                        their_digest.c_str());
            std::printf("\ndigests %s\n", their_digest == digest ? "agree" : "DIFFER");
            status = their_digest == digest ? 0 : 1;
        } else {
            std::printf("sha256sum failed\n");
        }
    } else {
        std::perror("writing the data file");
    }
    // With an error code, a failed removal does not throw and the status stands.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return status;
}
