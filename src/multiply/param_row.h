// One row of a transform module's parameter table: which transform
// configuration serves convolutions up to the row's size.
#pragma once

#include <cstdint>

namespace kvp {

// p: the module's mode; m: odd factor of the transform length (1, 3, 5, 7);
// k: power-of-two exponent of the length; pbk, bk, ck: block parameters
// chosen by tuning, all 0 when the module derives them itself.
struct ParamRow {
    int8_t p;
    int8_t m;
    int8_t k;
    int8_t pbk;
    int8_t bk;
    int8_t ck;
};

// A module's test of a row it cannot run: the row choice by size and the
// table sizer both pass such rows over.
using RowRefusal = bool (*)(const ParamRow& row);

// One (p, m) pair of a module's enabled-mode list.
struct ModePair {
    uint8_t p;
    uint8_t m;
};

// Largest convolution in bits the row serves:
// (p - 1) * m * unit_bits * 2^(k - 1), unit_bits the module's (32, 48 or
// 64). Every row of the tables has p >= 2, m >= 1 and k >= 1.
constexpr uint64_t cbitlen(const ParamRow& row, uint64_t unit_bits) {
    return (static_cast<uint64_t>(row.p) - 1) * static_cast<uint64_t>(row.m) * unit_bits
           << (row.k - 1);
}

}  // namespace kvp
