// A sealed validation file as a run of one million digits of Pi would leave
// it, for the checker's tests here and in the layers above; and what tests
// read of the files real runs leave: their names in a folder, a line's value.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "session/validation_seal.h"

namespace kvp::test {

// Where each section of the fixture's body begins, for tests that change a
// byte in a chosen part.
inline constexpr std::string_view kPreambleMark = "DO NOT MODIFY!";
inline constexpr std::string_view kConfigMark = "    Constant : {";
inline constexpr std::string_view kDigitsMark = "Last Decimal Digits:\r\n";
inline constexpr std::string_view kEventLogMark = "Event Log:\r\n";

// The body from the mark to the final "----"; `version` goes after
// "Validation Version:", `event_log` is the run's log text.
inline std::string validation_body(std::string_view version = "1.3", std::string_view event_log = {}) {
    std::string body = "\xEF\xBB\xBF";
    body += "Benchmark Validation File - DO NOT MODIFY! If you do, it will fail validation.\r\n\r\n";
    body += "Validation Version:    " + std::string(version) + "\r\n\r\n";
    body += "Program:               Kalvenor v0.7.9 Build 9510\r\n";
    body += "Tuning:                20-ZN3 ~ Vessal\r\n\r\n";
    body += "User:                  Unspecified - You can edit this in \"Username.txt\".\r\n\r\n";
    body += "Processor(s):          AMD Ryzen 9 5950X 16-Core Processor\r\n";
    body += "Topology:              32 threads / 16 cores / 1 socket / 1 NUMA node\r\n";
    body += "Physical Memory:       68,719,476,736 (64.0 GiB)\r\n";
    body += "CPU Base Frequency:    3,393,624,576 Hz\r\n\r\n";
    body += "Constant:              Pi\r\n";
    body += "Algorithm:             Chudnovsky (1988)\r\n";
    body += "Decimal Digits:        1,000,000\r\n";
    body += "Hexadecimal Digits:    830,482\r\n";
    body += "Computation Mode:      Ram Only\r\n";
    body += "Threading Mode:        Push Pool  ->  32 / ?  (randomization on)\r\n";
    body += "Working Memory:        6,717,184 (6.41 MiB)\r\n";
    body += "Total Memory:          7,925,056 (7.56 MiB)\r\n\r\n";
    body += "Configuration Dump:\r\n";
    body += "{\r\n    Constant : {\r\n        Constant : \"pi\"\r\n        Algorithm : \"chudnovsky\"\r\n    }\r\n"
            "    ComputeSize : {\r\n        DecimalDigits : 1000000\r\n        EnableHexDigits : \"true\"\r\n    }\r\n"
            "    Output : {\r\n        Path : \"\"\r\n        OutputEnable : \"true\"\r\n    }\r\n"
            "    OutputVerify : \"true\"\r\n    Mode : \"ram\"\r\n}\r\n";
    body += "Start Date:            Sat Dec 19 15:42:30 2026\r\n";
    body += "End Date:              Sat Dec 19 15:42:31 2026\r\n\r\n";
    body += "Total Computation Time:    0.412 seconds\r\n";
    body += "Start-to-End Wall Time:    0.448 seconds\r\n\r\n";
    body += "CPU Utilization:           2581.37 %  +  31.08 % kernel overhead\r\n";
    body += "Multi-core Efficiency:     80.66 %  +  0.97 % kernel overhead\r\n\r\n";
    body += std::string(kDigitsMark);
    body += "3896531789 0364198508 5371693585 7605718634 1142125678 :  999,950\r\n";
    body += "5779458151 3624356733 2411233148 8462601232 4583958771 :  1,000,000\r\n\r\n";
    body += "Last Hexadecimal Digits:\r\n";
    body += "d9e3f4a2b1 0c7e2f9a44 16b3c8d0e5 a7f1e2b9c4 d60835a1f7 :  830,432\r\n";
    body += "2e9b0c4f1d 8a6e3b27c5 09f4d1a8e6 b3c72e05f9 a41d6e8b3c :  830,482\r\n\r\n";
    body += "SHA256-dec(1,000,001 - 1,000,050): "
            "5f3a1c2e9b8d7f6a4e0c1b2d3a4f5e6d7c8b9a0f1e2d3c4b5a69788796a5b4c3\r\n\r\n";
    body += "Dec Counts: {99959,99758,100026,100229,100230,100359,99548,99800,99985,100106}\r\n";
    body += "Hex Counts: {51850,51756,51972,51838,52157,51839,51795,51900,51865,51912,51898,52090,51851,51981,"
            "51849,51929}\r\n\r\n";
    body += "Dec Hash: Floor(|x| * 10^dec) mod (2^61 - 1) = 1542035932498364722\r\n";
    body += "Hex Hash: Floor(|x| * 16^hex) mod (2^61 - 1) = 603823189455219843\r\n\r\n";
    body += "Spot Check:                 Good through 1,000,000\r\n";
    body += "Timer Sanity Check:         Passed\r\n";
    body += "Frequency Sanity Check:     Disabled in this version of Kalvenor\r\n";
    body += "Reference Clock:            TSC\r\n";
    body += "Reference Clock 0:          0\r\n";
    body += "Reference Clock 1:          41,229,604\r\n";
    body += "Reference Clock 2:          3,871,025\r\n";
    body += "Is Debugger Present:        Unknown\r\n";
    body += "Is Contiguous:              Yes\r\n";
    body += "ECC Recovered Errors:       0\r\n";
    body += "Colors:                     Yes\r\n\r\n";
    body += std::string(kEventLogMark);
    if (event_log.empty()) {
        body += "Sat Dec 19 15:42:30 2026\t0.000\tBegin Computation\r\n"
                "Sat Dec 19 15:42:30 2026\t0.003\tSeries CommonP2B3...  1,000,000 terms\r\n"
                "Sat Dec 19 15:42:31 2026\t0.301\tFinishing\r\n"
                "Sat Dec 19 15:42:31 2026\t0.344\tBase Converting\r\n"
                "Sat Dec 19 15:42:31 2026\t0.412\tEnd Computation\r\n";
    } else {
        body += event_log;
    }
    body += "\r\n----";
    return body;
}

inline std::string sealed_validation_text(std::string_view version = "1.3", std::string_view event_log = {}) {
    return seal_validation_body(validation_body(version, event_log));
}

// Writes the bytes as they are; false when the file cannot be written.
inline bool write_bytes(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The validation files of Pi ("Pi - <stamp>.txt", " (2)" and on for another
// in the same second) in a folder, sorted.
inline std::vector<std::string> validation_files(const std::string& folder) {
    std::vector<std::string> names;
    const std::regex stamp_name(R"(Pi - \d{8}-\d{6}( \(\d+\))?\.txt)");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::regex_match(name, stamp_name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The value of the file's line that starts with `label` (padding included),
// up to its CR LF.
inline std::string validation_line(const std::string& text, const std::string& label) {
    const size_t at = text.find("\r\n" + label);
    if (at == std::string::npos) return "<missing " + label + ">";
    const size_t begin = at + 2 + label.size();
    return text.substr(begin, text.find("\r\n", begin) - begin);
}

}  // namespace kvp::test
