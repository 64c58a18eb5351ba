#include "utils/failpoint.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "utils/exceptions.h"

namespace velmora::utils::failpoint {

namespace detail {
std::atomic<unsigned> armed_points{0};
}  // namespace detail

namespace {

struct point {
    std::string name;
    action what;
    unsigned nth;         // the pass that takes the action
    unsigned passes = 0;  // passes since arming
};

struct table {
    std::mutex mutex;
    std::vector<point> points;  // a handful at most, so a plain search

    std::vector<point>::iterator find(std::string_view name) {
        return std::find_if(points.begin(), points.end(), [&](const point& p) { return p.name == name; });
    }
    void publish_count() { detail::armed_points.store(static_cast<unsigned>(points.size()), std::memory_order_relaxed); }
};

table& the_table() {
    static table t;
    return t;
}

}  // namespace

void arm(std::string_view name, action what, unsigned nth) {
    table& t = the_table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.find(name);
    if (found != t.points.end()) {
        *found = point{std::string(name), what, nth};
    } else {
        t.points.push_back(point{std::string(name), what, nth});
    }
    t.publish_count();
}

void disarm(std::string_view name) {
    table& t = the_table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.find(name);
    if (found != t.points.end()) {
        t.points.erase(found);
    }
    t.publish_count();
}

void disarm_all() {
    table& t = the_table();
    const std::lock_guard lock(t.mutex);
    t.points.clear();
    t.publish_count();
}

unsigned passes(std::string_view name) {
    table& t = the_table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.find(name);
    return found == t.points.end() ? 0 : found->passes;
}

void detail::pass(std::string_view prefix, std::string_view step) {
    std::string name;
    if (!prefix.empty()) {
        name.append(prefix).append(".");
    }
    name.append(step);
    action taken = action::count;
    {
        table& t = the_table();
        const std::lock_guard lock(t.mutex);
        const auto found = t.find(name);
        if (found == t.points.end()) {
            return;
        }
        ++found->passes;
        const bool lasting = found->what == action::keep_failing && found->passes > found->nth;
        if (found->passes != found->nth && !lasting) {
            return;
        }
        taken = found->what;
    }
    switch (taken) {
        case action::count:
            return;
        case action::fail:
        case action::keep_failing:
            throw errors::system_error(std::error_code(EIO, std::system_category()), "failpoint " + name);
        case action::exit:
            ::_exit(EXIT_STATUS);
    }
}

}  // namespace velmora::utils::failpoint
