// Creating a model pins the calling thread to one core for good. Tests that create models in-process restore the
// thread's previous affinity afterwards, so parallel test processes do not all end up on one core.
#ifndef QIV_TESTS_COMMON_AFFINITY_GUARD_H
#define QIV_TESTS_COMMON_AFFINITY_GUARD_H

#include <sched.h>
#include <unistd.h>

class AffinityGuard {
public:
    AffinityGuard()
    {
        CPU_ZERO(&saved);
        valid = sched_getaffinity(0, sizeof(saved), &saved) == 0;
    }
    ~AffinityGuard()
    {
        restore();
    }
    // Gives the thread the saved affinity back now.
    void restore()
    {
        if (valid) {
            sched_setaffinity(0, sizeof(saved), &saved);
        }
    }

private:
    cpu_set_t saved;
    bool valid;
};

// Lets the calling thread run on every processor of the machine, as a process nothing restricts may. Each test
// process starts on one processor of its own (scripts/one_core.sh), which confines the engine's core choice to that
// processor; tests of the choice itself, and phone processor files fed to the engine's detection (whose processor
// numbers name this machine's processors only by number), take the whole machine first.
inline void allow_every_processor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    for (long i = 0; i < processors && i < CPU_SETSIZE; i++) {
        CPU_SET(i, &set);
    }
    sched_setaffinity(0, sizeof(set), &set);
}

#endif
