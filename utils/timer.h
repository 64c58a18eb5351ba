// velmora::utils::timer: a stopwatch on the steady clock, so that a change of the
// wall-clock time never shows up as elapsed time. Starts when made; restart()
// starts it again. One thread per timer.
#pragma once

#include <chrono>

namespace velmora::utils {

class timer {
public:
    timer() noexcept : start(std::chrono::steady_clock::now()) {}

    void restart() noexcept { start = std::chrono::steady_clock::now(); }

    // Seconds since the start, from the clock's nanoseconds.
    double get_elapsed_seconds() const noexcept {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) * 1e-9;
    }

private:
    std::chrono::steady_clock::time_point start;  // when the timer was made or last restarted
};

}  // namespace velmora::utils
