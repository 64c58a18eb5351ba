#include "utils/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "utils/async.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using velmora::utils::thread_pool;

// A wait of zero seconds only polls, so this reports whether the result is there without blocking
// for it.
bool is_ready(const std::future<int>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(thread_pool, runs_tasks_and_passes_exceptions_through_futures) {
    thread_pool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    std::vector<std::future<int>> results;
    for (int i = 0; i < 10; ++i) {
        // The exception of task 4 is caught by its packaged_task and stored in the future, so it
        // does not reach the worker's own loop.
        results.push_back(pool.submit(std::packaged_task<int()>([i] {
            if (i == 4) {
                throw std::runtime_error("task 4 failed");
            }
            return i * i;
        })));
    }
    for (int i = 0; i < 10; ++i) {
        if (i == 4) {
            EXPECT_THROW(
                {
                    try {
                        // get() may be called only once on a future, so the text is checked inside
                        // the block and the exception rethrown for EXPECT_THROW to see its type.
                        results[i].get();
                    } catch (const std::runtime_error& e) {
                        EXPECT_STREQ(e.what(), "task 4 failed");
                        throw;
                    }
                },
                std::runtime_error);
        } else {
            EXPECT_EQ(results[i].get(), i * i);
        }
    }
    // The worker that ran the failing task goes on.
    EXPECT_EQ(pool.submit(std::packaged_task<int()>([] { return 11; })).get(), 11);
}

TEST(thread_pool, workers_run_concurrently) {
    constexpr int WORKERS = 3;
    thread_pool pool(WORKERS);
    std::mutex mutex;
    std::condition_variable cv;
    int arrived = 0;
    std::vector<std::future<bool>> met;
    for (int i = 0; i < WORKERS; ++i) {
        // Each task waits until all three have arrived. If they ran one after another, the first
        // would wait with arrived at 1 and return false after 30 seconds, so the test fails rather
        // than hangs.
        met.push_back(pool.submit(std::packaged_task<bool()>([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            cv.notify_all();
            return cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived == WORKERS; });
        })));
    }
    for (auto& f : met) {
        EXPECT_TRUE(f.get());
    }
}

TEST(thread_pool, destructor_runs_every_queued_item) {
    constexpr int ITEMS = 200;
    std::atomic<int> ran{0};
    // Declared outside the block so that the futures outlive the pool and can be examined after
    // its destructor.
    std::vector<std::future<int>> results;
    {
        thread_pool pool(2);
        // Keep both workers busy so the rest is still queued when the pool goes.
        for (int i = 0; i < 2; ++i) {
            results.push_back(pool.submit(std::packaged_task<int()>([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return 0;
            })));
        }
        for (int i = 0; i < ITEMS; ++i) {
            results.push_back(pool.submit(std::packaged_task<int()>([&ran, i] {
                ran.fetch_add(1);
                return i;
            })));
        }
    }
    EXPECT_EQ(ran.load(), ITEMS);
    for (int i = 0; i < ITEMS; ++i) {
        // The first two futures belong to the sleeping tasks, hence the offset of 2. Readiness is
        // checked before get(), which would hide an unfinished item by waiting for it.
        ASSERT_TRUE(is_ready(results[i + 2]));
        EXPECT_EQ(results[i + 2].get(), i);
    }
}

TEST(thread_pool, void_tasks_and_stop) {
    thread_pool pool(1);
    int value = 0;
    std::future<void> done = pool.submit(std::packaged_task<void()>([&value] { value = 5; }));
    // Waiting here also orders the worker's write to value before the read below.
    done.get();
    EXPECT_EQ(value, 5);
    // The destructor then runs on a pool that is already stopped, which it must accept.
    pool.stop();
}

TEST(thread_pool, zero_threads_still_runs_work) {
    thread_pool pool(0);
    // A request for zero threads gives one worker; with none, the get() below would never return.
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool.submit(std::packaged_task<int()>([] { return 3; })).get(), 3);
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A failed thread start must reach the caller as an exception after the workers
// already started are joined; a joinable thread left behind would abort.
// Sanitizer runtimes cannot live under an address-space limit, hence release only.
TEST(thread_pool, failed_thread_start_throws_after_joining_the_started_workers) {
    // Only the child takes the memory limit and the exit calls. The threadsafe style starts it by
    // running the test binary again, instead of carrying on in a fork of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            size_t vm_kb = 0;
            std::ifstream status("/proc/self/status");
            for (std::string key; status >> key;) {
                // The value is in kB. The limit becomes this plus 64 * 1024 kB, which is 64 MB of
                // headroom and far too little for 100000 threads.
                if (key == "VmSize:") {
                    status >> vm_kb;
                    break;
                }
            }
            // Room for a few thread stacks only.
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = (vm_kb + 64 * 1024) * 1024;
            setrlimit(RLIMIT_AS, &limit);
            try {
                // Exit code 0 is reached only through the catch. A pool that starts ends in code
                // 1, and an abort ends the child by a signal.
                thread_pool pool(100000);
            } catch (const std::exception&) {
                _exit(0);
            }
            _exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

// The waiter is done with a task's exception before the worker frees it, as
// happens whenever a worker is slow to destroy a finished task; the thread
// build must take that for what it is, not for a race.
TEST(thread_pool, a_failed_task_is_freed_after_its_waiter_read_the_failure) {
    thread_pool::set_release_delay(std::chrono::milliseconds(50));
    {
        thread_pool pool(1);
        std::future<void> failed = pool.submit(std::packaged_task<void()>([] { throw std::runtime_error("disk full"); }));
        try {
            failed.get();
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "disk full");
        }
    }
    thread_pool::set_release_delay(std::chrono::milliseconds(0));
}

TEST(async, returns_values_and_exceptions) {
    EXPECT_EQ(velmora::utils::async([](int a, int b) { return a + b; }, 2, 3).get(), 5);
    std::future<void> failed = velmora::utils::async([] { throw std::logic_error("nope"); });
    EXPECT_THROW(failed.get(), std::logic_error);
    std::vector<std::future<int>> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(velmora::utils::async([i] { return i + 1; }));
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(many[i].get(), i + 1);
    }
}

TEST(async, copies_its_arguments) {
    // The gate holds the task until the caller's string has changed. Without it the task could
    // finish first, and the test would pass even if it held a reference.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::string text = "before";
    auto wait_then_return = [opened](const std::string& s) {
        opened.wait();
        return s;
    };
    std::future<std::string> result = velmora::utils::async(wait_then_return, text);
    // The task holds its own copy, so changing and dropping the caller's is safe.
    text = "after";
    text.shrink_to_fit();
    gate.set_value();
    EXPECT_EQ(result.get(), "before");

    auto owned = std::make_unique<int>(9);
    // A move-only argument has to be moved into the task and again into the parameter.
    EXPECT_EQ(velmora::utils::async([](std::unique_ptr<int> p) { return *p; }, std::move(owned)).get(), 9);

    int target = 0;
    // std::ref is how a caller asks for sharing instead of a copy. get() keeps target alive until
    // the write is done.
    velmora::utils::async([](int& t) { t = 4; }, std::ref(target)).get();
    EXPECT_EQ(target, 4);
}

TEST(async, process_pool_has_the_configured_size) {
    size_t configured = velmora::config::get_config().get_thread_pool_thread_count();
    EXPECT_EQ(velmora::utils::detail::get_async_pool_size(), configured);
    thread_pool& pool = velmora::utils::detail::get_async_pool();
    // Repeated calls must return the same pool, not one per call.
    EXPECT_EQ(&pool, &velmora::utils::detail::get_async_pool());
    EXPECT_EQ(pool.size(), configured == 0 ? 1 : configured);
}

}  // namespace
