// A set of worker threads that run queued tasks in order of submission. Threads are started
// as tasks need them, up to the given number: a process that runs one command at a time never
// pays for the others. A pool on the caller has no threads: each task runs as it is submitted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace app {

class WorkerPool {
public:
    explicit WorkerPool(unsigned threads);
    // For a caller that waits for each task's end before it submits another: a worker would
    // only take each task over and hand its end back, two wake-ups of a sleeping thread.
    struct OnCaller {};
    explicit WorkerPool(OnCaller) : max_threads_(0) {}
    ~WorkerPool();  // runs what is queued, then joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::move_only_function<void()> task);

private:
    void run();

    const unsigned max_threads_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> queue_;
    unsigned idle_ = 0;  // threads waiting for a task
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace app
