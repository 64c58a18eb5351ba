// The blocking queue: unbounded, many producers, consumers that sleep while it
// is empty. After `stop` consumers drain what is left, then `pop` returns false.
// Thread safety: every operation may be called from any thread; all access to
// the container is under one mutex, and notifications are sent after unlocking.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <utility>

namespace velmora::utils {

template <typename T, typename Container = std::queue<T, std::deque<T>>>
class mt_queue {
public:
    mt_queue() = default;
    mt_queue(const mt_queue&) = delete;
    mt_queue& operator=(const mt_queue&) = delete;

    void push(const T& value) { emplace(value); }
    void push(T&& value) { emplace(std::move(value)); }

    template <typename... Args>
    void emplace(Args&&... args) {
        {
            std::lock_guard lock(mutex);
            container.emplace(std::forward<Args>(args)...);
        }
        cv.notify_one();
    }

    // Waits while the queue is empty and running; false once stopped and drained.
    bool pop(T& out) {
        return pop_unless(out, [] { return false; });
    }

    // As pop, but also false, with nothing taken, once `give_up()` holds while
    // the queue is empty. Whoever makes it hold calls wake_all afterwards.
    template <typename Predicate>
    bool pop_unless(T& out, Predicate give_up) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stop_flag || !container.empty() || give_up(); });
        if (container.empty()) {
            return false;
        }
        out = std::move(container.front());
        container.pop();
        return true;
    }

    // Makes every waiting consumer check its condition again.
    void wake_all() {
        {
            std::lock_guard lock(mutex);
        }
        cv.notify_all();
    }

    // Final: nothing clears the flag. Pushes are still accepted and drained.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stop_flag = true;
        }
        cv.notify_all();
    }

    bool empty() const {
        std::lock_guard lock(mutex);
        return container.empty();
    }

    bool is_stopped() const {
        std::lock_guard lock(mutex);
        return stop_flag;
    }

private:
    bool stop_flag = false;          // set once by stop()
    mutable std::mutex mutex;        // guards stop_flag and container
    std::condition_variable cv;      // consumers wait here while empty
    Container container;
};

}  // namespace velmora::utils
