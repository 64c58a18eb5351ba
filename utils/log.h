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

// Installs the file sink, appending to `path`, and returns once it is up; a
// set-up running on another thread is waited for. Level OFF changes nothing, and
// neither does a set-up while a logger is up (its sink and level stay). Throws
// errors::fatal_error "Failed to set up a logger thread" when the file cannot be
// opened or a shutdown is under way, std::system_error when no thread can start.
void setup(level lvl, std::string path);

// Installs the Java sink over a logger object with the methods trace, debug,
// info, warn and error of signature (Ljava/lang/String;[Ljava/lang/Object;)V,
// as the file form does. Also throws errors::fatal_error "Failed to obtain a
// JavaVM interface" and "Failed to make a global logger reference", and "Failed
// to set up a logger thread" when the object lacks one of the methods.
void setup(level lvl, JNIEnv* env, jobject logger);

// Stops the logger after every queued message has reached the sink, and
// returns only once the sink is closed (file written and closed; Java references
// deleted and the thread detached). Returns at once while down or setting up; a
// call during another shutdown waits for it. When the stop record cannot be
// queued (a failed lock or allocation) this throws and the logger stays up.
void shutdown();

namespace detail {

// Queues the message while the logger is up and `lvl` is at least its level;
// drops it otherwise, and always for OFF and values outside the enumeration.
void log(level lvl, std::string msg);

// Formats on the caller's thread (the format string is checked at compile time)
// even when the message is then dropped.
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
