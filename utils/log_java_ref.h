// Owners of one JNI reference each (local, global or weak global) that delete
// the reference with the matching JNI call when they go out of scope.
// Thread safety: an owner is used only on the thread whose JNIEnv it holds.
#pragma once

#include <utility>

#include <jni.h>

namespace logging::detail {

template <void (JNIEnv::*release)(jobject)>
class java_object_ref {
public:
    java_object_ref(JNIEnv* env, jobject obj) : env(env), obj(obj) {}
    ~java_object_ref() {
        if (obj != nullptr) {
            (env->*release)(obj);
        }
    }
    java_object_ref(java_object_ref&& other) noexcept : env(other.env), obj(std::exchange(other.obj, nullptr)) {}
    java_object_ref(const java_object_ref&) = delete;
    java_object_ref& operator=(const java_object_ref&) = delete;
    java_object_ref& operator=(java_object_ref&&) = delete;

    jobject get() const { return obj; }
    explicit operator bool() const { return obj != nullptr; }

private:
    JNIEnv* env;
    jobject obj;  // null when empty
};

using java_local_ref = java_object_ref<&JNIEnv::DeleteLocalRef>;
using java_global_ref = java_object_ref<&JNIEnv::DeleteGlobalRef>;
using java_weak_global_ref = java_object_ref<&JNIEnv::DeleteWeakGlobalRef>;

}  // namespace logging::detail
