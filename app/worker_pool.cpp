#include "app/worker_pool.h"

#include <system_error>

namespace app {

WorkerPool::WorkerPool(unsigned threads) : max_threads_(threads == 0 ? 1 : threads) {
    threads_.reserve(max_threads_);
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::move_only_function<void()> task) {
    if (max_threads_ == 0) {
        task();
        return;
    }
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    // Each idle thread takes one queued task; a thread more is started for the rest.
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
            // The threads already running take it in turn; with none, it runs here rather than never.
            if (threads_.empty()) {
                auto here = std::move(queue_.back());
                queue_.pop_back();
                lock.unlock();
                here();
                return;
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock lock(mu_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace app
