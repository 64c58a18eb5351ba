#include "utils/thread_pool.h"

#include <atomic>
#include <cstdint>

#include "utils/log.h"

namespace velmora::utils {

namespace {

// Milliseconds a worker keeps a finished item; 0 unless a test set it.
std::atomic<std::int64_t> release_delay_ms{0};

}  // namespace

void thread_pool::set_release_delay(std::chrono::milliseconds delay) {
    release_delay_ms.store(delay.count(), std::memory_order_relaxed);
}

thread_pool::thread_pool(size_t n) {
    // With no worker no future would ever become ready, and its waiters would hang.
    if (n == 0) {
        logging::warn("Thread pool asked for 0 threads, starting 1");
        n = 1;
    }
    threads.reserve(n);
    try {
        for (size_t i = 0; i < n; ++i) {
            threads.emplace_back([this] { do_work(); });
        }
    } catch (...) {
        // Joinable threads left in the vector would terminate the process.
        stop_and_join();
        throw;
    }
}

thread_pool::~thread_pool() { stop_and_join(); }

void thread_pool::stop() { queue.stop(); }

void thread_pool::stop_and_join() {
    queue.stop();
    for (std::thread& t : threads) {
        if (t.joinable()) {
            t.join();
        }
    }
}

void thread_pool::do_work() {
    std::unique_ptr<work_itf> item;
    while (queue.pop(item)) {
        (*item)();
        if (const std::int64_t delay = release_delay_ms.load(std::memory_order_relaxed); delay != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
        item.reset();
    }
}

}  // namespace velmora::utils
