/*
 * Builds the messages of the exceptions and records a stack trace in the error base. The
 * system_error forms without a code read errno when constructed, so it must still hold the failed
 * call's value; they then delegate to the forms taking a code.
 */
#include "utils/exceptions.h"

#include <cerrno>

namespace errors {

namespace {

std::error_code current_errno() { return {errno, std::system_category()}; }

// For ENOENT and what "a" this gives "a: " followed by the system's text.
std::string with_system_text(std::error_code ec, std::string_view what) {
    std::string text(what);
    text += ": ";
    text += ec.message();
    return text;
}

}  // namespace

error::error(const char* message) : message(message), trace(velmora::utils::stacktrace(1, 64)) {}

error::error(std::string message) : message(std::move(message)), trace(velmora::utils::stacktrace(1, 64)) {}

error::~error() = default;

fatal_error::~fatal_error() = default;

system_error::system_error(const std::string& what) : system_error(current_errno(), what) {}

system_error::system_error(const char* what) : system_error(current_errno(), what) {}

system_error::system_error(std::error_code ec, const std::string& what)
    : error(with_system_text(ec, what)), ec(ec) {}

system_error::system_error(std::error_code ec, const char* what) : error(with_system_text(ec, what)), ec(ec) {}

// nullptr selects the private std::nullptr_t overload, an exact match, rather than const char*.
system_error::system_error() : system_error(current_errno(), nullptr) {}

system_error::system_error(std::error_code ec, std::nullptr_t) : error(ec.message()), ec(ec) {}

system_error::~system_error() = default;

}  // namespace errors
