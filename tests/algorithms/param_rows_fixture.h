// A parameter row or record as its six figures (p, m, k, pbk, bk, ck), for
// comparing rows across tables.
#pragma once

#include <array>

#include "multiply/param_record.h"
#include "multiply/param_row.h"

namespace kvp::test {

using Row6 = std::array<int, 6>;

inline Row6 row6(const ParamRow& r) { return {int(r.p), int(r.m), int(r.k), int(r.pbk), int(r.bk), int(r.ck)}; }
inline Row6 row6(const ParamRecord& r) { return {int(r.p), int(r.m), int(r.k), int(r.pbk), int(r.bk), int(r.ck)}; }

}  // namespace kvp::test
