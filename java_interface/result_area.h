// Results that Java reads from native memory: a length prefix (none, 4 or 8
// bytes) and a body, T bytes in all. They go to the area Java offers when T
// fits it, else to the calling thread's result buffer behind a new direct
// buffer of capacity T, valid until that thread's next result there. Nothing
// is written past the offered size. Runs on the calling thread only.
#pragma once

#include <cstddef>

#include <jni.h>

#include "corvane/common/bytes_view.h"

namespace velmora::jni {

enum class length_prefix : std::size_t { NONE = 0, I32 = 4, U64 = 8 };

// Refuses a negative `res_size`, or a null `res_ptr` with a positive size,
// so that a call can reject its result area before doing any work.
void check_result_area(jlong res_ptr, jint res_size);

// Null when the result was written at `res_ptr`, else the direct buffer. The
// area is checked as check_result_area does; a body whose length the prefix
// cannot hold is refused.
jobject write_result(JNIEnv* env, jlong res_ptr, jint res_size, length_prefix prefix, corvane::bytes_view body);

}  // namespace velmora::jni
