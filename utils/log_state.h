// State shared by the logger's front end (utils/log.cpp) and its two sinks.
// Invariants: only the one running sink thread pops from the queue; the status
// moves DOWN -> SETTING_UP -> UP -> SHUTTING_DOWN -> DOWN (or SETTING_UP -> DOWN),
// and a sink thread sets DOWN as the very last thing it does.
// Thread safety: the status and level are atomics; the queue locks itself.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include <jni.h>

#include "utils/log.h"
#include "utils/mt_queue.h"

namespace logging::detail {

enum class logging_status : int { DOWN = 0, SETTING_UP = 1, UP = 2, SHUTTING_DOWN = 3 };

enum class sink_kind : int { FILE = 0, JAVA = 1 };

struct log_record {
    level lvl = level::OFF;
    std::string msg;
    bool stop = false;  // the end-of-stream record pushed by shutdown; no message has it
};

struct logger_state {
    velmora::utils::mt_queue<log_record> queue;
    std::atomic<logging_status> status{logging_status::DOWN};
    std::atomic<level> min_level{level::OFF};      // lowest level queued while UP
    std::atomic<sink_kind> sink{sink_kind::FILE};  // the sink of the last winning setup
};

// The process-wide state. It is never destroyed, so a sink thread that outlives
// the process's static destructors (a Java sink blocked by an exiting JVM) never
// touches a dead queue.
logger_state& state();

// "TRACE", "DEBUG", "INFO", "WARNING" or "ERROR".
std::string_view level_name(level lvl);

// Sink thread bodies: open the sink, report UP (or DOWN on failure), deliver
// records until the stop record, close the sink, and only then report DOWN.
void run_file_sink(const std::string& path);
void run_java_sink(JavaVM* vm, jobject logger);

// Hands records to `deliver` until the stop record; a failed record is lost alone.
template <typename Deliver>
void drain_queue(logger_state& s, Deliver&& deliver) {
    log_record record;
    while (s.queue.pop(record) && !record.stop) {
        try {
            deliver(record);
        } catch (...) {
            // Only this record is lost; the sink stays up for the next one.
        }
    }
}

}  // namespace logging::detail
