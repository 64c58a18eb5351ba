// The one way a native method reports a failure to Java: the failure is logged,
// then thrown as the Java class BASE_PACKAGE_NAME + "ColumnarStorageException"
// with the bare message, and the method returns its failure value. Nothing on
// this path throws, so a failure can never unwind into the JVM. Any thread.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <jni.h>

#include "utils/exceptions.h"

namespace velmora::jni {

// The Java package of the server's classes, in the form FindClass takes.
extern const std::string BASE_PACKAGE_NAME;

// The message given for a failure that is not a standard exception.
inline constexpr const char* UNKNOWN_FAILURE = "Unknown failure in native code";

// Logs "Caught exception: {}\nTrace: {}" (project errors) or "Caught exception:
// {}" and throws the Java exception. A Java exception pending from a failed JNI
// call is cleared first, and so is the one a failed class lookup leaves, so
// that Java sees exactly one exception or none.
void handle_error(JNIEnv* env, const errors::error& e) noexcept;
void handle_error(JNIEnv* env, const std::exception& e) noexcept;
void handle_error(JNIEnv* env, const char* message) noexcept;

// Runs `body`; when it throws, the failure goes to handle_error and
// `failure` is returned.
template <typename R, typename F>
R jni_try_catch(JNIEnv* env, R failure, F&& body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (const errors::error& e) {
        handle_error(env, e);
    } catch (const std::exception& e) {
        handle_error(env, e);
    } catch (...) {
        handle_error(env, UNKNOWN_FAILURE);
    }
    return failure;
}

// The form of void methods.
template <typename F>
void jni_try_catch(JNIEnv* env, F&& body) noexcept {
    jni_try_catch(env, 0, [&] {
        std::forward<F>(body)();
        return 0;
    });
}

}  // namespace velmora::jni
