#include "java_interface/batch.h"


#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::jni {

namespace {

template <typename T>
T get_le(const std::byte* src) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); i++) {
        value |= static_cast<std::uint64_t>(std::to_integer<std::uint8_t>(src[i])) << (8 * i);
    }
    return static_cast<T>(value);
}

}  // namespace

std::vector<batch_record> parse_batch(corvane::bytes_view batch) {
    if (batch.size() < sizeof(std::int32_t)) {
        throw errors::error(fmt::format("Truncated batch: {} bytes hold no record count", batch.size()));
    }
    const std::int32_t count = get_le<std::int32_t>(batch.data());
    std::vector<batch_record> records;
    if (count <= 0) {
        return records;
    }
    std::size_t pos = sizeof(std::int32_t);
    // Every record takes at least its header, so a count the bytes cannot
    // hold is refused before anything is reserved for it.
    if (static_cast<std::size_t>(count) > (batch.size() - pos) / batch_record::HEADER_SIZE) {
        throw errors::error(fmt::format("Truncated batch: {} records cannot fit in {} bytes", count, batch.size()));
    }
    records.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; i++) {
        if (batch.size() - pos < batch_record::HEADER_SIZE) {
            throw errors::error(fmt::format("Truncated batch: record {} at offset {} has no room for its header", i,
                                            pos));
        }
        const std::byte* record = batch.data() + pos;
        const std::int32_t size = get_le<std::int32_t>(record + 4);
        const std::int64_t least = get_le<std::int64_t>(record + 8);
        const std::int64_t most = get_le<std::int64_t>(record + 16);
        pos += batch_record::HEADER_SIZE;
        if (size < 0 || static_cast<std::size_t>(size) > batch.size() - pos) {
            throw errors::error(fmt::format("Truncated batch: record {} of {} bytes at offset {} runs past {} bytes", i,
                                            size, pos - batch_record::HEADER_SIZE, batch.size()));
        }
        records.push_back({get_le<std::int32_t>(record), corvane::uuid(most, least),
                           batch.substr(pos, static_cast<std::size_t>(size))});
        pos += static_cast<std::size_t>(size);
    }
    return records;
}

}  // namespace velmora::jni
