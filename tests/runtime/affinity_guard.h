// Creating a model pins the calling thread to one core for good. Tests that create models in-process restore the
// thread's previous affinity afterwards, so parallel test processes do not all end up on one core.
#ifndef QIV_TESTS_RUNTIME_AFFINITY_GUARD_H
#define QIV_TESTS_RUNTIME_AFFINITY_GUARD_H

#include <sched.h>

class AffinityGuard {
public:
    AffinityGuard()
    {
        CPU_ZERO(&saved);
        valid = sched_getaffinity(0, sizeof(saved), &saved) == 0;
    }
    ~AffinityGuard()
    {
        if (valid) {
            sched_setaffinity(0, sizeof(saved), &saved);
        }
    }

private:
    cpu_set_t saved;
    bool valid;
};

#endif
