// A fixed set of worker threads running type-erased work items from one blocking
// queue, in submission order. The pool always has at least one worker, and its
// destructor runs every queued item before it returns. `submit` and `stop` may
// be called from any thread; destroy the pool from a thread that is not a worker.
// A worker destroys an item only after it has run, that is after its future is
// ready and its waiter may have gone on: a task must own nothing (through its
// captures) whose destruction a waiter relies on having happened, such as the
// last reference to an object that removes files when it goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "utils/mt_queue.h"
#include "utils/work.h"

namespace velmora::utils {

class thread_pool {
public:
    // Starts n workers, or one (with a warning) when n is 0.
    explicit thread_pool(size_t n);
    ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // Queues the task; its result or exception arrives through the returned future.
    // When queueing throws, the task is destroyed (a broken promise) and the error propagates.
    template <typename R>
    std::future<R> submit(std::packaged_task<R()>&& task) {
        std::future<R> result = task.get_future();
        queue.push(std::make_unique<work<R>>(std::move(task)));
        return result;
    }

    // Lets the workers leave once the queue is drained.
    void stop();

    size_t size() const { return threads.size(); }

    // For tests: every worker of every pool waits `delay` after an item has
    // run before it destroys the item, which widens the window above. Zero,
    // the default, turns it off; a worker then pays one relaxed atomic load
    // per item.
    static void set_release_delay(std::chrono::milliseconds delay);

private:
    void do_work();
    void stop_and_join();

    mt_queue<std::unique_ptr<work_itf>> queue;  // items waiting for a worker
    std::vector<std::thread> threads;           // the workers
};

}  // namespace velmora::utils
