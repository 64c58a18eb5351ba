#include "utils/log.h"

namespace logging {

// Placeholder until the logger lands: nothing is queued.
void setup(level, std::string) {}
void setup(level, JNIEnv*, jobject) {}
void shutdown() {}
void detail::log(level, std::string) {}

}  // namespace logging
