#include "platform/memory/can_lock_pages.h"

#include <sys/mman.h>

#include <cerrno>

namespace kvp {

bool probe_page_locking() {
    // On fault: the kernel weighs the same limit and right, without bringing
    // every page of the process in only to let it go again. A system without
    // the on-fault form is asked the plain way.
    int result = mlockall(MCL_CURRENT | MCL_ONFAULT);
    if (result != 0 && errno == EINVAL) result = mlockall(MCL_CURRENT);
    if (result != 0) return false;
    munlockall();
    return true;
}

bool can_lock_pages() {
    static const bool answer = probe_page_locking();
    return answer;
}

}  // namespace kvp
