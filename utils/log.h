// The asynchronous logger. Callers format on their own thread and enqueue; one
// detached logger thread hands the records to the one installed sink (a file
// or a Java logger object). Any thread may log; nothing here does I/O or waits
// for the sink. Messages are queued only while the logger is up.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <jni.h>

namespace logging {

enum class level : int { TRACE = 0, DEBUG = 1, INFO = 2, WARNING = 3, ERROR = 4, OFF = 5 };

// Installs the file sink (appending to `path`). Level OFF changes nothing.
void setup(level lvl, std::string path);

// Installs the Java sink over a logger object with the methods trace, debug,
// info, warn and error of signature (Ljava/lang/String;[Ljava/lang/Object;)V.
void setup(level lvl, JNIEnv* env, jobject logger);

// Stops the logger after every queued message has reached the sink, and
// returns only once the sink is closed (file written, Java references gone).
void shutdown();

namespace detail {

void log(level lvl, std::string msg);

template <typename... Args>
void log(level lvl, fmt::format_string<Args...> format, Args&&... args) {
    log(lvl, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace detail

template <typename... Args>
void debug(fmt::format_string<Args...> format, Args&&... args) {
    detail::log(level::DEBUG, format, std::forward<Args>(args)...);
}

template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    detail::log(level::INFO, format, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    detail::log(level::WARNING, format, std::forward<Args>(args)...);
}

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    detail::log(level::ERROR, format, std::forward<Args>(args)...);
}

}  // namespace logging
