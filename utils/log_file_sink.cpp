#include <memory>
#include <vector>

#include <fcntl.h>

#include <fmt/os.h>

#include "utils/log_state.h"

namespace logging::detail {

namespace {

// An output file whose final flush failed still holds its buffer, and its
// destructor would throw again (terminating the process). Such a file is kept
// here, never destroyed; only sink threads touch it, and they never overlap.
void abandon(std::unique_ptr<fmt::ostream> out) {
    static auto* const abandoned = new std::vector<std::unique_ptr<fmt::ostream>>;
    try {
        abandoned->push_back(std::move(out));
    } catch (...) {
        (void)out.release();  // no room to keep it: leaked rather than destroyed
    }
}

}  // namespace

void run_file_sink(const std::string& path) {
    logger_state& s = state();
    std::unique_ptr<fmt::ostream> out;
    try {
        // Close-on-exec, like every other descriptor: a process that the host
        // starts (a JVM may) must not inherit the log file.
        out = std::make_unique<fmt::ostream>(
            fmt::output_file(path, fmt::file::WRONLY | fmt::file::CREATE | fmt::file::APPEND | O_CLOEXEC));
    } catch (...) {
        s.status.store(logging_status::DOWN);
        return;
    }
    s.status.store(logging_status::UP);
    drain_queue(s, [&](const log_record& record) { out->print("[{}] {}\n", level_name(record.lvl), record.msg); });
    try {
        out->close();
        out.reset();
    } catch (...) {
        abandon(std::move(out));
    }
    s.status.store(logging_status::DOWN);
}

}  // namespace logging::detail
