// The program targets any AVX2 machine: no AVX-512 instruction may reach it,
// whatever the compiler or a header chose. The built program is
// disassembled with objdump and every instruction that names a zmm register,
// an opmask register or xmm16-31/ymm16-31, or that is EVEX-encoded (in 64-bit
// mode, opcode byte 0x62 after the legacy prefixes: this catches the
// AVX-512 forms on xmm and ymm registers too), is reported with its function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The number after `at` (digits only), or -1.
int number_at(std::string_view text, size_t at) {
    int n = -1;
    while (at < text.size() && is_digit(text[at])) {
        n = (n < 0 ? 0 : 10 * n) + (text[at] - '0');
        at++;
    }
    return n;
}

// Why an instruction (its bytes and its text, as objdump prints them) is
// AVX-512; null when it is not.
const char* avx512_reason(std::string_view bytes, std::string_view text) {
    // Not the comment or the symbol of an address (names may hold a '%').
    text = text.substr(0, std::min(text.find('#'), text.find('<')));
    for (size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
        const std::string_view reg = text.substr(i + 1);
        if (reg.substr(0, 3) == "zmm") return "zmm register";
        if (reg.size() >= 2 && reg[0] == 'k' && reg[1] >= '0' && reg[1] <= '7' &&
            (reg.size() == 2 || !is_name_char(reg[2])))
            return "opmask register";
        if (reg.substr(0, 3) == "xmm" || reg.substr(0, 3) == "ymm") {
            if (number_at(reg, 3) >= 16) return "vector register 16-31";
        }
    }
    // The first byte that is not a legacy prefix.
    static constexpr unsigned kLegacyPrefixes[] = {0x66, 0x67, 0xF2, 0xF3, 0xF0, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65};
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        while (i < bytes.size() && bytes[i] == ' ') i++;
        if (i + 1 >= bytes.size() || !is_hex(bytes[i]) || !is_hex(bytes[i + 1])) break;
        const unsigned byte = static_cast<unsigned>(std::stoul(std::string(bytes.substr(i, 2)), nullptr, 16));
        bool prefix = false;
        for (unsigned p : kLegacyPrefixes) prefix = prefix || byte == p;
        if (!prefix) return byte == 0x62 ? "EVEX encoding" : nullptr;
        i += 2;
    }
    return nullptr;
}

struct Offence {
    std::string function;
    std::string line;
    const char* reason;
};

// Reads objdump -d -w output line by line: "0000000000401000 <name>:"
// starts a function, "  401000:<tab>bytes<tab>instruction" is an
// instruction.
class Avx512Scan {
public:
    void line(std::string_view l) {
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
        if (!l.empty() && is_hex(l[0])) {
            const size_t open = l.find(" <");
            if (open != std::string_view::npos && l.size() >= 2 && l.substr(l.size() - 2) == ">:")
                function_ = std::string(l.substr(open + 2, l.size() - open - 4));
            return;
        }
        const size_t tab1 = l.find('\t');
        if (tab1 == std::string_view::npos || tab1 == 0 || l[tab1 - 1] != ':') return;
        const size_t tab2 = l.find('\t', tab1 + 1);
        // Bytes without an instruction: padding or a continuation.
        if (tab2 == std::string_view::npos) return;
        instructions++;
        const char* reason = avx512_reason(l.substr(tab1 + 1, tab2 - tab1 - 1), l.substr(tab2 + 1));
        if (reason == nullptr) return;
        found++;
        if (first.size() < 10) first.push_back({function_, std::string(l), reason});
    }

    uint64_t instructions = 0;
    uint64_t found = 0;
    std::vector<Offence> first;  // the first ten

private:
    std::string function_;
};

TEST(NoAvx512, TheCheckTellsTheForms) {
    // vmovaps %zmm0: a zmm register (and EVEX).
    EXPECT_STREQ(avx512_reason("62 f1 7c 48 28 04 24 ", "vmovaps (%rsp),%zmm0"), "zmm register");
    // kmovw is VEX-encoded; its opmask registers tell it.
    EXPECT_STREQ(avx512_reason("c5 f8 90 c9 ", "kmovw  %k1,%k1"), "opmask register");
    EXPECT_STREQ(avx512_reason("62 f1 7d 29 6f c1 ", "vmovdqa32 %ymm1,%ymm0{%k1}"), "opmask register");
    EXPECT_STREQ(avx512_reason("62 a1 7c 28 28 c1 ", "vmovaps %ymm17,%ymm16"), "vector register 16-31");
    // vpabsq on ymm exists only as AVX-512: its 0x62 byte tells it.
    EXPECT_STREQ(avx512_reason("62 f2 fd 28 1f c1 ", "vpabsq %ymm1,%ymm0"), "EVEX encoding");
    EXPECT_STREQ(avx512_reason("66 62 f2 fd 28 1f c1 ", "data16 vpabsq %ymm1,%ymm0"), "EVEX encoding");
    // VEX and legacy instructions pass, a 0x62 past the opcode and %k-like
    // names too.
    EXPECT_EQ(avx512_reason("c5 fd fe c1 ", "vpaddd %ymm1,%ymm0,%ymm0"), nullptr);
    EXPECT_EQ(avx512_reason("c4 e2 7d 18 05 62 00 00 00 ", "vbroadcastss 0x62(%rip),%ymm0"), nullptr);
    EXPECT_EQ(avx512_reason("48 8d 05 62 00 00 00 ", "lea    0x62(%rip),%rax"), nullptr);
    EXPECT_EQ(avx512_reason("c5 79 6f c7 ", "vmovdqa %xmm7,%xmm15"), nullptr);
    EXPECT_EQ(avx512_reason("f3 48 ab ", "rep stos %rax,%es:(%rdi)"), nullptr);
    EXPECT_EQ(avx512_reason("e8 00 00 00 00 ", "call   401000 <kvp::operator%k(int)>"), nullptr);
}

TEST(NoAvx512, TheScanNamesTheFunction) {
    Avx512Scan scan;
    scan.line("0000000000401000 <kvp::square(double*)>:\n");
    scan.line("  401000:\tc5 fd fe c1          \tvpaddd %ymm1,%ymm0,%ymm0\n");
    scan.line("  401004:\t62 f2 fd 28 1f c1    \tvpabsq %ymm1,%ymm0\n");
    scan.line("  40100a:\t00 00 \n");
    scan.line("000000000040100c <other>:\n");
    scan.line("  40100c:\tc3                   \tret\n");
    EXPECT_EQ(scan.instructions, 3u);
    EXPECT_EQ(scan.found, 1u);
    ASSERT_EQ(scan.first.size(), 1u);
    EXPECT_EQ(scan.first[0].function, "kvp::square(double*)");
    EXPECT_STREQ(scan.first[0].reason, "EVEX encoding");
}

TEST(NoAvx512, TheProgramHasNone) {
    const std::string command = "objdump -d -w -C --insn-width=15 '" KALVENOR_PROGRAM "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    Avx512Scan scan;
    std::string objdump_lines;  // the first lines, for a failure of objdump
    std::vector<char> buffer(1 << 16);
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) {
        if (objdump_lines.size() < 2000) objdump_lines += buffer.data();
        scan.line(buffer.data());
    }
    const int status = pclose(pipe);
    ASSERT_EQ(status, 0) << command << "\n" << objdump_lines;
    // The program's code was read, not an error message.
    ASSERT_GT(scan.instructions, 10000u) << objdump_lines;
    std::string report;
    for (const Offence& o : scan.first) report += o.function + ": " + o.line + "  (" + o.reason + ")\n";
    EXPECT_EQ(scan.found, 0u) << scan.found << " AVX-512 instructions in " KALVENOR_PROGRAM ", the first:\n"
                              << report;
}

}  // namespace
