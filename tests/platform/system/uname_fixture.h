// A fixed host name record and a failing one, for the uname seam.
#pragma once

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

namespace kvp::test {

inline int fixed_uname(struct utsname* name) {
    std::memset(name, 0, sizeof *name);
    std::strcpy(name->sysname, "Linux");
    std::strcpy(name->release, "6.1.0-18-amd64");
    std::strcpy(name->version, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
    std::strcpy(name->machine, "x86_64");
    return 0;
}

inline int failing_uname(struct utsname*) {
    errno = EFAULT;
    return -1;
}

}  // namespace kvp::test
