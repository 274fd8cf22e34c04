// The run of a BBP digit extraction: the hexadecimal digits of Pi that the
// session's settings ask for, with the 4-term formula when its formula is 0
// and the 7-term one otherwise.
#pragma once

namespace kvp {

struct BBPSession;

void run_bbp(const BBPSession& session);

}  // namespace kvp
