#include <array>
#include <optional>
#include <utility>

#include "utils/log_java_ref.h"
#include "utils/log_modified_utf8.h"
#include "utils/log_state.h"

namespace logging::detail {

namespace {

constexpr const char* METHOD_SIGNATURE = "(Ljava/lang/String;[Ljava/lang/Object;)V";

// Indexed by level: TRACE, DEBUG, INFO, WARNING, ERROR.
constexpr std::array<const char*, 5> METHOD_NAMES = {"trace", "debug", "info", "warn", "error"};

// A pending Java exception would make every later JNI call of this thread
// undefined, so each call that can raise one is followed by this.
bool clear_exception(JNIEnv* env) {
    if (env->ExceptionCheck() == JNI_FALSE) {
        return false;
    }
    env->ExceptionClear();
    return true;
}

// java_corvane_logger_ref: the Java logger object, held weakly so the server may
// collect it, with the ids of its five level methods.
class java_corvane_logger_ref {
public:
    // Null when the object's class or one of its methods cannot be obtained.
    static std::optional<java_corvane_logger_ref> open(JNIEnv* env, jobject logger) {
        java_weak_global_ref weak(env, env->NewWeakGlobalRef(logger));
        if (clear_exception(env) || !weak) {
            return std::nullopt;
        }
        const java_local_ref cls(env, env->GetObjectClass(logger));
        if (!cls) {
            return std::nullopt;
        }
        method_ids_t ids{};
        for (size_t i = 0; i < ids.size(); ++i) {
            ids[i] = env->GetMethodID(static_cast<jclass>(cls.get()), METHOD_NAMES[i], METHOD_SIGNATURE);
            if (clear_exception(env) || ids[i] == nullptr) {
                return std::nullopt;
            }
        }
        return java_corvane_logger_ref(env, std::move(weak), ids);
    }

    // Calls the record's level method with the message and a null argument array;
    // a collected logger object drops the record.
    void deliver(const log_record& record) const {
        const auto index = static_cast<size_t>(record.lvl);
        if (index >= method_ids.size()) {
            return;
        }
        const java_local_ref target(env, env->NewLocalRef(weak.get()));
        if (!target) {
            return;
        }
        const std::string text = to_modified_utf8(record.msg);
        const java_local_ref message(env, env->NewStringUTF(text.c_str()));
        if (clear_exception(env) || !message) {
            return;
        }
        env->CallVoidMethod(target.get(), method_ids[index], message.get(), nullptr);
        clear_exception(env);
    }

private:
    using method_ids_t = std::array<jmethodID, METHOD_NAMES.size()>;

    java_corvane_logger_ref(JNIEnv* env, java_weak_global_ref weak, method_ids_t ids)
        : env(env), weak(std::move(weak)), method_ids(ids) {}

    JNIEnv* env;                // the sink thread's environment
    java_weak_global_ref weak;  // the logger object; deleted with this
    method_ids_t method_ids;    // trace_method_id ... error_method_id, indexed by level
};

}  // namespace

void run_java_sink(JavaVM* vm, jobject logger) {
    logger_state& s = state();
    JNIEnv* env = nullptr;
    if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        s.status.store(logging_status::DOWN);
        return;
    }
    {
        const std::optional<java_corvane_logger_ref> target = java_corvane_logger_ref::open(env, logger);
        if (target) {
            s.status.store(logging_status::UP);
            drain_queue(s, [&](const log_record& record) { target->deliver(record); });
        }
    }
    // No reference of this thread is left; detach before reporting DOWN, so a
    // returned shutdown (or unload) finds the thread done with the JVM.
    vm->DetachCurrentThread();
    s.status.store(logging_status::DOWN);
}

}  // namespace logging::detail
