#include "platform/parallel/shared_parallelizer.h"

#include "platform/parallel/push_pool.h"

namespace kvp {

Parallelizer& shared_parallelizer() {
    // Never destroyed: products may run on it until the process ends.
    static Parallelizer* const instance = PushPoolFramework().make_parallelizer().release();
    return *instance;
}

}  // namespace kvp
