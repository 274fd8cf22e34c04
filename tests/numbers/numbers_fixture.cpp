#include "numbers_fixture.h"

namespace kvp::test {

// Never destroyed: forked children that end through exit() must not join
// pool threads that do not exist in them.
Parallelizer& threaded_parallelizer() {
    static ParallelFramework* framework = create_framework("pushpool").release();
    static Parallelizer* parallelizer = framework->make_parallelizer().release();
    return *parallelizer;
}

}  // namespace kvp::test
