#include "tests/bstore/open_gate.h"

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>

namespace open_gate {

namespace {

struct gate_state {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::string, int> opens;
    std::string armed;  // empty when nothing is armed
    bool held = false;
    bool released = false;
    int error = 0;
};

gate_state& state() {
    static gate_state s;
    return s;
}

// Waits while `path` is the armed one; returns the errno to fake, or 0.
int pass(const char* path) {
    gate_state& s = state();
    std::unique_lock lock(s.mutex);
    ++s.opens[path];
    if (s.armed.empty() || s.armed != path) {
        return 0;
    }
    s.armed.clear();
    s.held = true;
    s.cv.notify_all();
    s.cv.wait(lock, [&] { return s.released; });
    s.held = false;
    s.released = false;
    return s.error;
}

}  // namespace

void arm(const std::filesystem::path& path) {
    gate_state& s = state();
    const std::lock_guard lock(s.mutex);
    s.armed = path.string();
}

void wait_until_held() {
    gate_state& s = state();
    std::unique_lock lock(s.mutex);
    s.cv.wait(lock, [&] { return s.held; });
}

void release(int error) {
    gate_state& s = state();
    const std::lock_guard lock(s.mutex);
    s.error = error;
    s.released = true;
    s.cv.notify_all();
}

int opens_of(const std::filesystem::path& path) {
    gate_state& s = state();
    const std::lock_guard lock(s.mutex);
    const auto it = s.opens.find(path.string());
    return it == s.opens.end() ? 0 : it->second;
}

}  // namespace open_gate

extern "C" {

int __real_open(const char* path, int flags, ...);

int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int error = open_gate::pass(path);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return __real_open(path, flags, mode);
}

}  // extern "C"
