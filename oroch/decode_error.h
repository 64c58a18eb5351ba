// The one failure of the decoders: input that cannot have been written by the
// encoders (corrupt or truncated) is reported as `errors::error` with a text
// that names the fault. Stateless; any thread.
#pragma once

#include <string>

#include "utils/exceptions.h"

namespace oroch {

[[noreturn]] inline void decode_error(const std::string& what) {
    throw errors::error("Corrupt integer encoding: " + what);
}

}  // namespace oroch
