// Natives of LogNative.java: drive the logger's Java sink from a real JVM.
// A set-up failure reaches Java as an IllegalStateException with the error's text.
#include <jni.h>

#include <exception>
#include <string>

#include "utils/log.h"

extern "C" {

JNIEXPORT void JNICALL Java_LogNative_setup(JNIEnv* env, jclass, jobject logger, jint lvl) {
    try {
        logging::setup(static_cast<logging::level>(lvl), env, logger);
    } catch (const std::exception& e) {
        jclass cls = env->FindClass("java/lang/IllegalStateException");
        if (cls != nullptr) {
            env->ThrowNew(cls, e.what());
        }
    }
}

JNIEXPORT void JNICALL Java_LogNative_log(JNIEnv* env, jclass, jint lvl, jbyteArray utf8) {
    std::string message(static_cast<size_t>(env->GetArrayLength(utf8)), '\0');
    env->GetByteArrayRegion(utf8, 0, static_cast<jsize>(message.size()), reinterpret_cast<jbyte*>(message.data()));
    logging::detail::log(static_cast<logging::level>(lvl), std::move(message));
}

JNIEXPORT void JNICALL Java_LogNative_shutdown(JNIEnv*, jclass) { logging::shutdown(); }

}  // extern "C"
