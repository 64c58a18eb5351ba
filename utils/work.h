// Type-erased work items of the worker pool: each wraps a packaged task, whose
// result or exception reaches its future when the item runs. An item runs once,
// on one worker thread; it is not copyable.
#pragma once

#include <future>
#include <tuple>
#include <utility>

namespace velmora::utils {

class work_itf {
public:
    work_itf() = default;
    work_itf(const work_itf&) = delete;
    work_itf& operator=(const work_itf&) = delete;

    virtual void operator()() = 0;
    virtual ~work_itf() = default;
};

template <typename R>
class work final : public work_itf {
public:
    explicit work(std::packaged_task<R()>&& task) : task(std::move(task)) {}

    void operator()() override { std::apply(task, args); }

private:
    std::packaged_task<R()> task;  // result or exception goes to its future
    std::tuple<> args;             // the task takes no arguments
};

}  // namespace velmora::utils
