#include "java_interface/jni_views.h"

#include <fmt/format.h>

namespace velmora::jni {

jni_string_view::jni_string_view(JNIEnv* env, jstring str, const char* what) : env(env), str(str) {
    if (str == nullptr) {
        throw errors::error(fmt::format("Null string passed as {}", what));
    }
    chars = env->GetStringUTFChars(str, nullptr);
    if (chars == nullptr) {
        throw errors::error(fmt::format("Illegal string passed as {}!", what));
    }
}

jni_long_array_view::jni_long_array_view(JNIEnv* env, jlongArray array) : env(env), array(array) {
    if (array == nullptr) {
        return;
    }
    const jsize length = env->GetArrayLength(array);
    elements = env->GetLongArrayElements(array, nullptr);
    if (elements == nullptr) {
        throw errors::error("Illegal long array!");
    }
    count = static_cast<std::size_t>(length);
}

jobject make_direct_buffer_from_bytes_view(JNIEnv* env, corvane::bytes_view bytes) {
    // The buffer only reads through its address; JNI takes it as non-const.
    void* address = const_cast<std::byte*>(bytes.data());
    jobject buffer = env->NewDirectByteBuffer(address, static_cast<jlong>(bytes.size()));
    if (buffer == nullptr) {
        throw errors::error("Failed to create a direct byte buffer");
    }
    return buffer;
}

corvane::bytes_view native_bytes(jlong address, jint size, const char* what) {
    if (size < 0) {
        throw errors::error(fmt::format("Negative {} size {}", what, size));
    }
    if (address == 0 && size != 0) {
        throw errors::error(fmt::format("Null {} address with size {}", what, size));
    }
    if (size == 0) {
        return {};
    }
    return {reinterpret_cast<const std::byte*>(static_cast<std::uintptr_t>(address)), static_cast<std::size_t>(size)};
}

}  // namespace velmora::jni
