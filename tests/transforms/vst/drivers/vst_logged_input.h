// The logging input stage the families' tests share.
#pragma once

#include "transforms/ntt/ntt_logged_input.h"
