// Runs a callable on the one process-wide worker pool and returns a future of
// its result. The pool is made by the first call, with the configured number of
// threads read at that moment, and lives until process exit. Any thread may call.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <tuple>
#include <type_traits>
#include <utility>

#include "utils/thread_pool.h"

namespace velmora::utils {

namespace detail {

thread_pool& get_async_pool();

// The configured THREAD_POOL_THREAD_COUNT.
size_t get_async_pool_size();

}  // namespace detail

// The callable and its arguments are copied (or moved) into the task, as
// std::async does, so the caller's objects may go before the task runs.
template <typename F, typename... Args>
std::future<std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>> async(F&& f, Args&&... args) {
    using result_t = std::invoke_result_t<std::decay_t<F>, std::decay_t<Args>...>;
    std::packaged_task<result_t()> task(
        [fn = std::decay_t<F>(std::forward<F>(f)),
         bound = std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)]() mutable -> result_t {
            return std::apply(
                [&fn](auto&&... a) -> result_t { return std::invoke(std::move(fn), std::move(a)...); }, bound);
        });
    return detail::get_async_pool().submit(std::move(task));
}

}  // namespace velmora::utils
