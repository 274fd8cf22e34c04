// A validation file with a large event log built, sealed, written, read back
// and checked, against the system's sha512sum over the same file (timed as a
// whole command, start-up included). Sealing and checking take two keyed
// SHA-512 passes each, run side by side on two threads for a large body.
//
//   bench_validation_seal [log size] [rounds]   (defaults 1M and 7)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "platform/files/sha.h"
#include "platform/files/text_file.h"
#include "session/validation_checker.h"
#include "session/validation_seal.h"

namespace {

// The steady clock never steps backwards, so a change of system time cannot spoil an interval. The
// result is in seconds, and the prints in main scale it by 1e3 to milliseconds.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An unset or empty TMPDIR falls back to /tmp. An empty result means failure, with errno still set
// by mkdtemp for the caller's perror.
std::string make_temporary_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kalvenor-bench-validation-XXXXXX";
    // mkdtemp writes the name it picked over the six X's, so it needs the string's own writable
    // buffer, and pattern then holds the real path.
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

// The sections before the log, as a run of one million digits writes them.
std::string body_head() {
    // The UTF-8 byte order mark, three bytes ahead of the first visible character.
    std::string head = "\xEF\xBB\xBF";
    head += "Benchmark Validation File - DO NOT MODIFY! If you do, it will fail validation.\r\n\r\n"
            "Validation Version:    1.3\r\n\r\n"
            "Program:               Kalvenor v0.7.9 Build 9510\r\n"
            "Tuning:                20-ZN3 ~ Vessal\r\n\r\n"
            "User:                  bench\r\n\r\n"
            "Constant:              Pi\r\n"
            "Algorithm:             Chudnovsky (1988)\r\n"
            "Decimal Digits:        1,000,000\r\n"
            "Hexadecimal Digits:    Disabled\r\n"
            "Computation Mode:      Ram Only\r\n\r\n"
            "Configuration Dump:\r\n{\r\n    Constant : {\r\n        Constant : \"pi\"\r\n    }\r\n}\r\n"
            "Last Decimal Digits:\r\n"
            "3896531789 0364198508 5371693585 7605718634 1142125678 :  999,950\r\n"
            "5779458151 3624356733 2411233148 8462601232 4583958771 :  1,000,000\r\n\r\n"
            "Spot Check:                 Good through 1,000,000\r\n\r\n"
            "Event Log:\r\n";
    return head;
}

// Appends whole lines until the log reaches the requested size, so it can run over by less than
// one line; zero gives an empty log. The text depends on the size alone, so runs of equal size are
// comparable.
std::string event_log(uint64_t bytes) {
    std::string log;
    // The spare 128 bytes hold the last line's overrun, so the string never reallocates while it
    // grows.
    log.reserve(bytes + 128);
    for (uint64_t line = 0; log.size() < bytes; line++) {
        log += "Sat Dec 19 15:42:31 2026\t" + std::to_string(line / 1000) + "." + std::to_string(line % 1000) +
               "\tSeries CommonP2B3...  " + kvp::to_string_int(static_cast<int64_t>(line * 7919), 1) + " terms\r\n";
    }
    return log;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kvp;
    const std::optional<uint64_t> size = argc > 1 ? parse_binary_size(argv[1]) : uint64_t{1} << 20;
    // atoi gives 0 for text that is not a number; at least one round must run, or the 1e30
    // starting values would be printed as times.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    if (!size) {
        std::printf("the size does not fit in 64 bits\n");
        return 1;
    }
    const std::string folder = make_temporary_folder();
    if (folder.empty()) {
        std::perror("temporary folder");
        return 1;
    }
    const std::string path = folder + "/Pi - 20261219-154231.txt";
    const std::string head = body_head();
    const std::string log = event_log(*size);

    // Each stage is the best of its rounds; the whole is the best of the sums.
    double ours = 1e30, seal_best = 1e30, disk_best = 1e30, check_best = 1e30, pass_best = 1e30;
    bool passed = true;
    uint64_t file_bytes = 0;
    for (int r = 0; r < rounds; r++) {
        const auto start = std::chrono::steady_clock::now();
        // Joining the three parts is timed as well, while head and log were built beforehand.
        const std::string sealed = seal_validation_body(head + log + "\r\n----");
        const double seal = seconds_since(start);
        auto stage = std::chrono::steady_clock::now();
        FILE* file = std::fopen(path.c_str(), "wb");
        // fclose is reached only after a full write, and its result counts because buffered bytes
        // may reach the file only then.
        if (file == nullptr || std::fwrite(sealed.data(), 1, sealed.size(), file) != sealed.size() ||
            std::fclose(file) != 0) {
            std::perror(path.c_str());
            return 1;
        }
        std::string text;
        {
            // The inner scope destroys the reader before the disk time is taken; text outlives it
            // for the check.
            TextFileReader reader(path, false, false);
            text = reader.read_utf8();
        }
        const double disk = seconds_since(stage);
        stage = std::chrono::steady_clock::now();
        {
            bench::KeptConsole quiet;
            // The call stands left of && so that every round is checked even after a failure, and
            // one failed round keeps passed false.
            passed = validate_benchmark_file(std::move(text), "1.3") && passed;
        }
        const double check = seconds_since(stage);
        // With rounds of 2+5+3 and 3+4+4 ms this keeps 10, although the stage bests 2, 4 and 3 add
        // up to 9.
        ours = std::min(ours, seal + disk + check);
        seal_best = std::min(seal_best, seal);
        disk_best = std::min(disk_best, disk);
        check_best = std::min(check_best, check);
        file_bytes = sealed.size();

        // One plain pass of the program's SHA-512 over the same bytes.
        stage = std::chrono::steady_clock::now();
        Sha512 sha;
        sha.update(sealed.data(), sealed.size());
        sha.finish();
        pass_best = std::min(pass_best, seconds_since(stage));
    }

    double theirs = 1e30;
    bool ran = true;
    for (int r = 0; r < rounds && ran; r++) {
        const auto start = std::chrono::steady_clock::now();
        // popen goes through the shell, and the quotes keep the spaces in the file name from
        // splitting it.
        FILE* pipe = popen(("sha512sum '" + path + "'").c_str(), "r");
        char line[256] = {};
        const bool read = pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr;
        // pclose comes before read in the condition so that an opened pipe is closed even when no
        // line arrived. It also waits for the command to exit, which puts the whole run inside the
        // timing.
        ran = pipe != nullptr && pclose(pipe) == 0 && read;
        theirs = std::min(theirs, seconds_since(start));
    }
    // The last round's file had to stay until here for sha512sum.
    std::filesystem::remove_all(folder);

    std::printf("validation file %s, event log %s, best of %d\n\n", to_string_bytes(file_bytes, 3).c_str(),
                to_string_bytes(*size, 3).c_str(), rounds);
    std::printf("build and seal                      %8.3f ms\n", seal_best * 1e3);
    std::printf("write and read back                 %8.3f ms\n", disk_best * 1e3);
    std::printf("check                               %8.3f ms  %s\n", check_best * 1e3, passed ? "passed" : "FAILED");
    std::printf("all of it                           %8.3f ms\n", ours * 1e3);
    std::printf("one plain SHA-512 pass (ours)       %8.3f ms\n", pass_best * 1e3);
    if (!ran) {
        std::printf("sha512sum could not be run\n");
        return 1;
    }
    std::printf("sha512sum of the file               %8.3f ms\n", theirs * 1e3);
    // Below 1, sealing, writing, reading and checking together beat the command: 6 ms against 8 ms
    // prints 0.75.
    std::printf("\nratio %.2f\n", ours / theirs);
    return passed ? 0 : 1;
}
