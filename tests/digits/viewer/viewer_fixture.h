// Small digit files for the viewer's tests, each test in a folder of its own,
// and the viewer run over a file with the console answers fed in.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "digits/files/kqd_set.h"
#include "digits/files/text_digit_file.h"
#include "digits/viewer/digit_viewer.h"
#include "platform/files/file_test_util.h"
#include "platform/parallel/parallel_framework.h"
#include "support/console_capture.h"

namespace kvp::viewer_test {

// n decimal digit characters that differ from place to place.
inline std::string decimal_text(uint64_t n, uint64_t seed = 7) {
    std::string text(n, '0');
    uint64_t x = seed;
    for (uint64_t i = 0; i < n; i++) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        text[i] = static_cast<char>('0' + (x >> 33) % 10);
    }
    return text;
}

// A text digit file "3." followed by the digits.
inline void write_text_file(const std::string& path, const std::string& digits) {
    test::write_whole_file(path, "3." + digits);
}

// The digit values of decimal characters.
inline std::string values_of(std::string text) {
    for (char& c : text) c = static_cast<char>(c - '0');
    return text;
}

struct AlignedScratch {
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    explicit AlignedScratch(uint64_t bytes)
        : bytes(bytes), memory(static_cast<char*>(std::aligned_alloc(4096, bytes))) {}
    DigitScratch view() const { return {memory.get(), bytes}; }
    uint64_t bytes;
    std::unique_ptr<char, Free> memory;
};

// A set of compressed files folder/name/name - k.kqd holding the digits at
// their positions; total 0 leaves the set without a digit count.
inline void write_kqd_set(const std::string& folder, const std::string& name, const std::string& digits,
                          uint64_t per_file, uint64_t total) {
    AlignedScratch scratch(1 << 20);
    SequentialParallelizer sequential;
    BasicKqdSetWriter writer(folder, name, "3.", 10, per_file, total, false);
    const std::string values = values_of(digits);
    writer.store_digits(values.data(), 0, values.size(), scratch.view(), sequential, 1);
}

inline std::string kqd_path(const std::string& folder, const std::string& name, uint64_t k) {
    return folder + name + "/" + name + " - " + std::to_string(k) + ".kqd";
}

// Digits [start, start + count) of a compressed set as characters.
inline std::string read_kqd(const std::string& path, uint64_t start, uint64_t count) {
    BasicKqdSetReader reader(path, false);
    std::string out(count, '\0');
    AlignedScratch scratch(1 << 20);
    SequentialParallelizer sequential;
    reader.load_digits(out.data(), nullptr, start, count, scratch.view(), sequential, 1);
    for (char& c : out) c = static_cast<char>(c + '0');
    return out;
}

// Every test in a fresh folder of its own inside the process's folder.
class ViewerFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        folder_ = std::filesystem::current_path() / name;
        std::filesystem::create_directories(folder_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // Runs the viewer with the answers; its output without colours.
    static std::string run_viewer(const std::string& answers) {
        test::ConsoleCapture console(answers, false);
        Menu_DigitViewer();
        return console.output();
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

// How often `part` occurs in `text`.
inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
    return n;
}

}  // namespace kvp::viewer_test
