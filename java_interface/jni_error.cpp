#include "java_interface/jni_error.h"

#include <fmt/format.h>

#include "utils/log.h"

namespace velmora::jni {

const std::string BASE_PACKAGE_NAME = "org/velmora/internal/columnar/";

namespace {

constexpr const char* EXCEPTION_CLASS_NAME = "ColumnarStorageException";

// Logging allocates; when that fails the exception is still thrown.
template <typename... Args>
void log_error(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        logging::error(format, std::forward<Args>(args)...);
    } catch (...) {
        // Nothing more can be said about it.
    }
}

jclass find_java_class(JNIEnv* env, const char* name) noexcept {
    jclass cls = env->FindClass(name);
    if (cls == nullptr && env->ExceptionCheck()) {
        // A failed lookup leaves NoClassDefFoundError behind; the failure is
        // reported through the log only.
        env->ExceptionClear();
    }
    return cls;
}

void throw_java(JNIEnv* env, const char* message) noexcept {
    if (env->ExceptionCheck()) {
        // A JNI call of the body failed; its exception gives way to ours.
        env->ExceptionClear();
    }
    char class_name[128];
    const auto written = fmt::format_to_n(class_name, sizeof(class_name) - 1, "{}{}", BASE_PACKAGE_NAME,
                                          EXCEPTION_CLASS_NAME);
    *written.out = '\0';
    jclass cls = find_java_class(env, class_name);
    if (cls == nullptr) {
        log_error("Find class {} failed", static_cast<const char*>(class_name));
        return;
    }
    const jint result = env->ThrowNew(cls, message);
    env->DeleteLocalRef(cls);
    log_error("ThrowNew result: {}", result);
}

}  // namespace

void handle_error(JNIEnv* env, const errors::error& e) noexcept {
    log_error("Caught exception: {}\nTrace: {}", e.what(), e.get_trace());
    throw_java(env, e.what());
}

void handle_error(JNIEnv* env, const std::exception& e) noexcept {
    log_error("Caught exception: {}", e.what());
    throw_java(env, e.what());
}

void handle_error(JNIEnv* env, const char* message) noexcept {
    log_error("Caught exception: {}", message);
    throw_java(env, message);
}

}  // namespace velmora::jni
