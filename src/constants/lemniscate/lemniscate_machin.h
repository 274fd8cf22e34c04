// The lemniscate constant as the sum of two ArcSinlemn terms in memory, by
// Gauss's or Sebah's formula, with the figures its owner reserves memory from;
// each term is announced by its line, the second added onto the first.
#pragma once

#include <cstdint>
#include <string>

#include "series/planning/series_evaluators.h"

namespace kvp {

class ConsoleStatus;
struct AlignedBufferC;

// "<c> ArcSinlemn( <x>/<y> ):", c in signed decimal.
std::string arcsinlemn_term_line(uint64_t x, uint64_t y, int64_t c);

// c1 ArcSinlemn(x1/y1) + c2 ArcSinlemn(x2/y2): the second term is evaluated
// into second_words words and added onto the first.
class Lemniscate_Machin_BigFloatR {
public:
    FusedArcSinlemnB first;
    FusedArcSinlemnB second;
    uint64_t result_words;
    uint64_t scratch_bytes;
    uint64_t second_words;

    Lemniscate_Machin_BigFloatR(uint64_t x1, uint64_t y1, int64_t c1, uint64_t x2, uint64_t y2, int64_t c2,
                                uint64_t target, uint64_t tds);
    virtual ~Lemniscate_Machin_BigFloatR() = default;

    // R = the sum to the target, each term announced by its line ("-4
    // ArcSinlemn( 7/137 ):") on the sink and in the event log. The workspace
    // must hold scratch_bytes (checked first,
    // "Lemniscate_Machin_BigFloatR::run()"), R result_words.
    void run(const ComputeContext& context, ConsoleStatus* sink, BigFloat<uint64_t>& R,
             const AlignedBufferC& workspace) const;
    Lemniscate_Machin_BigFloatR(const Lemniscate_Machin_BigFloatR&) = delete;
    Lemniscate_Machin_BigFloatR& operator=(const Lemniscate_Machin_BigFloatR&) = delete;
};

// 8 ArcSinlemn(1/2) + 4 ArcSinlemn(7/23).
class Lemniscate_Gauss_BigFloatR final : public Lemniscate_Machin_BigFloatR {
public:
    Lemniscate_Gauss_BigFloatR(uint64_t target, uint64_t tds);
    ~Lemniscate_Gauss_BigFloatR() override = default;
};

// 8 ArcSinlemn(2/3) - 4 ArcSinlemn(7/137).
class Lemniscate_Sebah_BigFloatR final : public Lemniscate_Machin_BigFloatR {
public:
    Lemniscate_Sebah_BigFloatR(uint64_t target, uint64_t tds);
    ~Lemniscate_Sebah_BigFloatR() override = default;
};

}  // namespace kvp
