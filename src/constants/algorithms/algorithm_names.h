// The names the in-memory and the swap-mode algorithm objects of one
// algorithm share.
#pragma once

namespace kvp {

struct AlgorithmNames {
    const char* short_name;
    const char* long_name;
};

// By SeriesAlgorithmB::Kind.
inline constexpr AlgorithmNames series_algorithm_names[] = {
    {"Wedeniwski", "Wedeniwski (1998)"},
    {"AZ", "Amdeberhan-Zeilberger (1997)"},
    {"Pilehrood (short)", "Pilehrood (2010-short)"},
    {"Guillera (2019)", "Guillera (2019)"},
    {"Pilehrood (long)", "Pilehrood (2010-long)"},
    {"Guillera (2008)", "Guillera (2008)"},
    {"Lupas", "Lupas (2000)"},
};

// By formula (Chudnovsky, Ramanujan), then the reduced-memory flag.
inline constexpr AlgorithmNames pi_algorithm_names[2][2] = {
    {{"Chudnovsky", "Chudnovsky (1988)"}, {"Chudnovsky (reduced)", "Chudnovsky (1988) (reduced memory)"}},
    {{"Ramanujan", "Ramanujan (1910)"}, {"Ramanujan (reduced)", "Ramanujan (1910) (reduced memory)"}},
};

}  // namespace kvp
