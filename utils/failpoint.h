// Named failpoints: places in the file code where a test can make the process
// fail as a disk error would, or end it as a crash would. The table is process
// wide and a forked child inherits its arming. With nothing armed a check is
// one relaxed atomic load, so the points stay in release builds. Arm and disarm
// from a test's thread while no other thread runs the code being tested;
// checks may run on any thread; fork while no other thread passes an armed point.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace velmora::utils::failpoint {

enum class action {
    count,  // only count the passes
    fail,   // throw errors::system_error with EIO, as the failed call would
    keep_failing,  // fail at the nth pass and at every pass after it, as a lasting error (a full disk) would
    exit,   // end the process at once with EXIT_STATUS, as a crash would
};

// The status of a process ended by action::exit.
constexpr int EXIT_STATUS = 86;

// Arms `name`: its nth pass from now (1 is the next) takes `what`; passes
// before it are only counted, and so are those after it unless `what` is
// keep_failing. Re-arming a point restarts its count.
void arm(std::string_view name, action what, unsigned nth = 1);
void disarm(std::string_view name);
void disarm_all();
// The passes through `name` since it was armed, 0 when it is not armed.
unsigned passes(std::string_view name);

namespace detail {
extern std::atomic<unsigned> armed_points;
void pass(std::string_view prefix, std::string_view step);
}  // namespace detail

// A pass through the point "<prefix>.<step>"; `step` alone names it when the
// prefix is empty.
inline void check(std::string_view prefix, std::string_view step) {
    if (detail::armed_points.load(std::memory_order_relaxed) != 0) {
        detail::pass(prefix, step);
    }
}

inline void check(std::string_view name) { check({}, name); }

// A test's arming, undone when the object goes.
class scoped_arming {
public:
    scoped_arming(std::string_view name, action what, unsigned nth = 1) : name(name) { arm(name, what, nth); }
    scoped_arming(const scoped_arming&) = delete;
    scoped_arming& operator=(const scoped_arming&) = delete;
    ~scoped_arming() { disarm(name); }

private:
    std::string name;
};

}  // namespace velmora::utils::failpoint
