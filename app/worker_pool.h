// A set of worker threads that run queued tasks in order of submission. Threads are started
// as tasks need them, up to the given number: a process that runs one command at a time never
// pays for the others.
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
