#include "utils/writer_preferring_mutex.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

using velmora::utils::writer_preferring_mutex;

TEST(writer_preferring_mutex, readers_share_and_a_writer_is_alone) {
    writer_preferring_mutex m;
    {
        std::shared_lock first(m);
        std::shared_lock second(m, std::try_to_lock);
        EXPECT_TRUE(second.owns_lock());
        EXPECT_FALSE(m.try_lock());
    }
    {
        std::unique_lock writer(m);
        EXPECT_FALSE(m.try_lock_shared());
        EXPECT_FALSE(m.try_lock());
    }
    EXPECT_TRUE(m.try_lock());
    m.unlock();
}

// While a reader holds the lock and a writer waits, a new reader must wait
// too; otherwise overlapping readers could keep the writer out for ever.
TEST(writer_preferring_mutex, a_waiting_writer_keeps_new_readers_out) {
    writer_preferring_mutex m;
    m.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::unique_lock lock(m);
        written = true;
    });
    // The writer waits from some moment on; from then on no reader gets in.
    bool reader_kept_out = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reader_kept_out && std::chrono::steady_clock::now() < deadline) {
        if (m.try_lock_shared()) {
            m.unlock_shared();
            std::this_thread::yield();
        } else {
            reader_kept_out = true;
        }
    }
    EXPECT_TRUE(reader_kept_out);
    EXPECT_FALSE(written.load());
    m.unlock_shared();
    writer.join();
    EXPECT_TRUE(written.load());
}

}  // namespace
