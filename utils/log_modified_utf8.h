// Conversion of log text (UTF-8 that may be invalid) to the modified UTF-8 that
// JNI's NewStringUTF requires. Pure function; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace logging::detail {

// NUL becomes C0 80, a supplementary character a pair of 3-byte surrogates, and
// every invalid byte or truncated sequence U+FFFD (EF BF BD); the rest is copied.
std::string to_modified_utf8(std::string_view text);

}  // namespace logging::detail
