// Work handed from another thread to the GTK main thread, waited for with a time limit. Work that
// has not started when the wait gives up never runs: a clipboard write the caller was told had
// failed must not land later. Work that has started is waited for to its end.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace shell {

using MainTask = std::move_only_function<void()>;

template <class T>
std::optional<T> run_on_main_and_wait(const std::function<void(MainTask)>& post,
                                      std::move_only_function<void(std::shared_ptr<std::promise<T>>)> work,
                                      std::chrono::milliseconds limit) {
    enum : int { Waiting, Started, GivenUp };
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    auto step = std::make_shared<std::atomic<int>>(Waiting);
    post([work = std::move(work), promise, step]() mutable {
        int expected = Waiting;
        if (step->compare_exchange_strong(expected, Started)) work(promise);
    });
    if (future.wait_for(limit) == std::future_status::ready) return future.get();
    int expected = Waiting;
    if (step->compare_exchange_strong(expected, GivenUp)) return std::nullopt;
    future.wait();
    return future.get();
}

}  // namespace shell
