// The exception hierarchy of the engine. Errors are thrown by value and caught
// by reference; `fatal_error` marks broken invariants and failures the system
// does not recover from, `system_error` carries the operating system's code.
#pragma once

#include <exception>
#include <string>
#include <system_error>

#include "utils/stacktrace.h"

namespace errors {

class error : public std::exception {
public:
    explicit error(const char* message);
    explicit error(std::string message);
    ~error() override;

    const char* what() const noexcept override { return message.c_str(); }
    const stacktrace_t& get_trace() const { return trace; }

protected:
    std::string message;
    stacktrace_t trace;
};

class fatal_error : public error {
public:
    using error::error;
    ~fatal_error() override;
};

class system_error : public error {
public:
    explicit system_error(const std::string& what);
    explicit system_error(const char* what);
    system_error(std::error_code ec, const std::string& what);
    system_error(std::error_code ec, const char* what);
    system_error();
    ~system_error() override;

    std::error_code code() const { return ec; }

private:
    // The system's text alone, for the no-argument form.
    system_error(std::error_code ec, std::nullptr_t);

    std::error_code ec;
};

}  // namespace errors
