#include "stress/bbp/bbp_run.h"

#include "core/raise.h"
#include "stress/bbp/bbp_settings.h"

namespace kvp {

void run_bbp(const BBPSession&) { throw_invalid_parameters("", "The BBP digit extraction is not available yet."); }

}  // namespace kvp
