// Scoped access to Java strings and long arrays, and native bytes lent to
// Java as direct buffers. A view gives back what it obtained when it goes out
// of scope, also on failure, and never copies anything into the Java object.
// A view belongs to the call (and thread) that made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <jni.h>

#include "corvane/common/bytes_view.h"
#include "utils/exceptions.h"

namespace velmora::jni {

// The modified UTF-8 bytes of a non-null jstring up to the terminating zero.
class jni_string_view {
public:
    // `what` names the argument in the error for a null string.
    jni_string_view(JNIEnv* env, jstring str, const char* what);
    ~jni_string_view() { env->ReleaseStringUTFChars(str, chars); }

    jni_string_view(const jni_string_view&) = delete;
    jni_string_view& operator=(const jni_string_view&) = delete;

    const char* c_str() const { return chars; }
    std::string str_copy() const { return chars; }

private:
    JNIEnv* env;
    jstring str;
    const char* chars;
};

// The elements of a jlongArray; a null array has none. Given back in mode
// JNI_ABORT, so the Java array never changes.
class jni_long_array_view {
public:
    jni_long_array_view(JNIEnv* env, jlongArray array);
    ~jni_long_array_view() {
        if (elements != nullptr) {
            env->ReleaseLongArrayElements(array, elements, JNI_ABORT);
        }
    }

    jni_long_array_view(const jni_long_array_view&) = delete;
    jni_long_array_view& operator=(const jni_long_array_view&) = delete;

    bool is_null() const { return array == nullptr; }
    const std::int64_t* data() const { return reinterpret_cast<const std::int64_t*>(elements); }
    std::size_t size() const { return count; }

private:
    JNIEnv* env;
    jlongArray array;
    jlong* elements = nullptr;
    std::size_t count = 0;
};

// A new direct buffer over the bytes, without a copy; its capacity is their length.
jobject make_direct_buffer_from_bytes_view(JNIEnv* env, corvane::bytes_view bytes);

// Bytes Java lends at `address` for the call. A negative size, or a null
// address with a non-zero size, is refused with errors::error naming `what`.
corvane::bytes_view native_bytes(jlong address, jint size, const char* what);

}  // namespace velmora::jni
