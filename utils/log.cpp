#include "utils/log.h"

#include <sched.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "utils/exceptions.h"
#include "utils/log_java_ref.h"
#include "utils/log_state.h"

namespace logging {

namespace detail {

logger_state& state() {
    static logger_state* const instance = new logger_state;
    return *instance;
}

std::string_view level_name(level lvl) {
    switch (lvl) {
        case level::TRACE:
            return "TRACE";
        case level::DEBUG:
            return "DEBUG";
        case level::INFO:
            return "INFO";
        case level::WARNING:
            return "WARNING";
        case level::ERROR:
            return "ERROR";
        case level::OFF:
            break;
    }
    // Never written: no record with OFF or a value outside the enumeration is queued.
    return "OFF";
}

void log(level lvl, std::string msg) {
    // OFF and anything outside the enumeration is never a message level.
    if (lvl < level::TRACE || lvl >= level::OFF) {
        return;
    }
    logger_state& s = state();
    if (s.status.load() != logging_status::UP || lvl < s.min_level.load(std::memory_order_relaxed)) {
        return;
    }
    s.queue.push(log_record{lvl, std::move(msg), false});
}

}  // namespace detail

namespace {

using detail::logging_status;

// Starts the sink thread if the logger is down, then waits until it has come up or failed.
template <typename Body>
void install(level lvl, detail::sink_kind kind, Body&& body) {
    detail::logger_state& s = detail::state();
    auto expected = logging_status::DOWN;
    if (s.status.compare_exchange_strong(expected, logging_status::SETTING_UP)) {
        s.min_level.store(lvl, std::memory_order_relaxed);
        s.sink.store(kind, std::memory_order_relaxed);
        try {
            std::thread(std::forward<Body>(body)).detach();
        } catch (...) {
            s.status.store(logging_status::DOWN);
            throw;
        }
    }
    logging_status now;
    while ((now = s.status.load()) == logging_status::SETTING_UP) {
        sched_yield();
    }
    if (now != logging_status::UP) {
        throw errors::fatal_error("Failed to set up a logger thread");
    }
}

// Stops an UP logger and waits until its sink thread reports DOWN, at most `bound` when given.
void stop(std::optional<std::chrono::steady_clock::duration> bound) {
    detail::logger_state& s = detail::state();
    auto expected = logging_status::UP;
    if (s.status.compare_exchange_strong(expected, logging_status::SHUTTING_DOWN)) {
        try {
            s.queue.push(detail::log_record{level::OFF, std::string(), true});
        } catch (...) {
            // Without its stop record the sink thread would never end: the logger stays up.
            s.status.store(logging_status::UP);
            throw;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + bound.value_or(std::chrono::steady_clock::duration{});
    while (s.status.load() == logging_status::SHUTTING_DOWN) {
        if (bound && std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        sched_yield();
    }
}

// Shuts the logger down at process exit so that queued messages reach the sink.
struct exit_hook {
    exit_hook() = default;
    exit_hook(const exit_hook&) = delete;
    exit_hook& operator=(const exit_hook&) = delete;
    ~exit_hook() {
        // A daemon thread's JNI calls block for ever once the JVM is exiting, so
        // the Java sink gets a bounded wait; the file sink is always waited for.
        const bool java = detail::state().sink.load(std::memory_order_relaxed) == detail::sink_kind::JAVA;
        try {
            stop(java ? std::optional(std::chrono::steady_clock::duration(std::chrono::seconds(1))) : std::nullopt);
        } catch (...) {
            // A failed lock or allocation at exit: nobody is left to tell, and a throwing destructor terminates.
        }
    }
};

exit_hook g_logger;

}  // namespace

void setup(level lvl, std::string path) {
    if (lvl > level::ERROR) {
        return;
    }
    install(lvl, detail::sink_kind::FILE, [p = std::move(path)] { detail::run_file_sink(p); });
}

void setup(level lvl, JNIEnv* env, jobject logger) {
    if (lvl > level::ERROR) {
        return;
    }
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) != JNI_OK || vm == nullptr) {
        throw errors::fatal_error("Failed to obtain a JavaVM interface");
    }
    // Held until this call ends; the sink thread uses it only while SETTING_UP.
    const detail::java_global_ref global(env, env->NewGlobalRef(logger));
    if (!global) {
        throw errors::fatal_error("Failed to make a global logger reference");
    }
    install(lvl, detail::sink_kind::JAVA, [vm, obj = global.get()] { detail::run_java_sink(vm, obj); });
}

void shutdown() { stop(std::nullopt); }

}  // namespace logging

extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM*, void*) {
    try {
        logging::shutdown();
    } catch (...) {
        // No C++ exception may cross into the virtual machine.
    }
}
