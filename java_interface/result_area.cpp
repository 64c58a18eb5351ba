#include "java_interface/result_area.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "java_interface/jni_views.h"
#include "utils/buffer_provider.h"
#include "utils/exceptions.h"

namespace velmora::jni {

namespace {

template <typename T>
void put_le(std::byte* dest, T value) {
    for (std::size_t i = 0; i < sizeof(T); i++) {
        dest[i] = static_cast<std::byte>(static_cast<std::uint64_t>(value) >> (8 * i));
    }
}

}  // namespace

void check_result_area(jlong res_ptr, jint res_size) {
    if (res_size < 0) {
        throw errors::error(fmt::format("Negative result area size {}", res_size));
    }
    if (res_ptr == 0 && res_size > 0) {
        throw errors::error(fmt::format("Null result area address with size {}", res_size));
    }
}

jobject write_result(JNIEnv* env, jlong res_ptr, jint res_size, length_prefix prefix, corvane::bytes_view body) {
    check_result_area(res_ptr, res_size);
    if (prefix == length_prefix::I32 && body.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw errors::error(fmt::format("Result of {} bytes is too long for its length field", body.size()));
    }
    const std::size_t prefix_size = static_cast<std::size_t>(prefix);
    const std::size_t total = prefix_size + body.size();
    const bool in_place = total <= static_cast<std::size_t>(res_size);
    std::byte* dest = in_place ? reinterpret_cast<std::byte*>(static_cast<std::uintptr_t>(res_ptr))
                               : utils::buffer_provider::instance().ensure_buffer(total);
    if (prefix == length_prefix::I32) {
        put_le(dest, static_cast<std::int32_t>(body.size()));
    } else if (prefix == length_prefix::U64) {
        put_le(dest, static_cast<std::uint64_t>(body.size()));
    }
    if (!body.empty()) {
        std::memcpy(dest + prefix_size, body.data(), body.size());
    }
    if (in_place) {
        return nullptr;
    }
    return make_direct_buffer_from_bytes_view(env, corvane::bytes_view(dest, total));
}

}  // namespace velmora::jni
