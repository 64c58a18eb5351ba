// velmora::utils::writer_preferring_mutex: a shared mutex (the standard
// SharedMutex operations, for std::unique_lock and std::shared_lock) under
// which a writer that waits keeps new readers out until it has had its turn.
// std::shared_mutex on glibc lets readers in ahead of a waiting writer, so a
// steady stream of overlapping readers can hold a writer back for ever.
// A thread must not take it shared twice: with a writer waiting between the
// two, the second would wait for the writer, which waits for the first.
#pragma once

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace velmora::utils {

class writer_preferring_mutex {
public:
    writer_preferring_mutex() {
        pthread_rwlockattr_t attr;
        check(pthread_rwlockattr_init(&attr));
#if defined(__GLIBC__)
        // Elsewhere (macOS) a waiting writer already blocks new readers.
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
        const int rc = pthread_rwlock_init(&lock_, &attr);
        pthread_rwlockattr_destroy(&attr);
        check(rc);
    }
    ~writer_preferring_mutex() { pthread_rwlock_destroy(&lock_); }
    writer_preferring_mutex(const writer_preferring_mutex&) = delete;
    writer_preferring_mutex& operator=(const writer_preferring_mutex&) = delete;

    void lock() { check(pthread_rwlock_wrlock(&lock_)); }
    bool try_lock() { return try_check(pthread_rwlock_trywrlock(&lock_)); }
    void unlock() noexcept { pthread_rwlock_unlock(&lock_); }

    void lock_shared() { check(pthread_rwlock_rdlock(&lock_)); }
    bool try_lock_shared() { return try_check(pthread_rwlock_tryrdlock(&lock_)); }
    void unlock_shared() noexcept { pthread_rwlock_unlock(&lock_); }

private:
    static void check(int rc) {
        if (rc != 0) {
            throw std::system_error(rc, std::generic_category(), "pthread_rwlock");
        }
    }
    static bool try_check(int rc) {
        if (rc == EBUSY) {
            return false;
        }
        check(rc);
        return true;
    }

    pthread_rwlock_t lock_;
};

}  // namespace velmora::utils
