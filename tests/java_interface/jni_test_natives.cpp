// Natives of NativeMemory.java: the address of a direct buffer, so that the
// Java tests can pass native memory to libmorvel as the server does.
#include <jni.h>

#include <cstdint>

extern "C" JNIEXPORT jlong JNICALL Java_NativeMemory_address(JNIEnv* env, jclass, jobject direct) {
    return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(env->GetDirectBufferAddress(direct)));
}
