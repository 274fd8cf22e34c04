#include "platform/memory/can_lock_pages.h"

#include <sys/mman.h>

namespace kvp {

bool can_lock_pages() {
    static const bool answer = [] {
        if (mlockall(MCL_CURRENT) != 0) return false;
        munlockall();
        return true;
    }();
    return answer;
}

}  // namespace kvp
