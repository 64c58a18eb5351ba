// The exception that the big-number code throws. It carries a status code (the
// big-number code always uses INTERNAL), a message and room for a cause, flags
// and extras; it is immutable after construction, so it may be read from any thread.
#pragma once

#include <any>
#include <cstdint>
#include <exception>
#include <map>
#include <string>

namespace corvane {

// Status codes a corvane_error can carry.
enum class error_code : std::int32_t {
    INTERNAL = 131071,
};

class corvane_error : public std::exception {
public:
    // An INTERNAL error with the given message.
    explicit corvane_error(std::string message);

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& what_str() const noexcept { return m_message; }
    error_code get_status_code() const noexcept { return m_status_code; }
    std::exception_ptr get_cause() const noexcept { return m_cause; }
    std::int32_t get_flags() const noexcept { return m_flags; }

private:
    error_code m_status_code{error_code::INTERNAL};
    std::string m_message;
    std::exception_ptr m_cause;
    std::int32_t m_flags{0};
    std::map<std::string, std::any> m_extras;
};

}  // namespace corvane
