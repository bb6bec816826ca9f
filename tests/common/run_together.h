// Runs one function on several threads at once, for the tests of the library on several threads.
#ifndef QIV_TESTS_RUN_TOGETHER_H
#define QIV_TESTS_RUN_TOGETHER_H

#include <atomic>
#include <thread>
#include <vector>

// Starts fn(i) for i = 0 .. threads - 1 on a thread each, lets them go on once all have started, and waits for them.
template <typename Fn>
void RunTogether(int threads, Fn fn)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; i++) {
        workers.emplace_back([&, i]() {
            ready++;
            while (ready.load() < threads) {
                std::this_thread::yield();
            }
            fn(i);
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
}

#endif
