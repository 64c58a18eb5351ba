// velmora::identifier: a value tagged with what it names, so that ids of
// different kinds cannot be mixed up. Table and partition ids wrap an int and
// format as that number; profile ids wrap a string and hash as it. Plain values.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace velmora {

template <typename Tag, typename T>
class identifier {
public:
    using base_type_t = T;

    identifier() = default;
    explicit identifier(T id) : _id(std::move(id)) {}
    identifier(const identifier&) = default;
    identifier& operator=(const identifier&) = default;
    identifier(identifier&&) noexcept = default;
    identifier& operator=(identifier&&) noexcept = default;

    const T& id() const noexcept { return _id; }

    friend bool operator==(const identifier& a, const identifier& b) { return a._id == b._id; }
    friend bool operator!=(const identifier& a, const identifier& b) { return a._id != b._id; }
    friend bool operator<(const identifier& a, const identifier& b) { return a._id < b._id; }
    friend bool operator<=(const identifier& a, const identifier& b) { return a._id <= b._id; }
    friend bool operator>(const identifier& a, const identifier& b) { return a._id > b._id; }
    friend bool operator>=(const identifier& a, const identifier& b) { return a._id >= b._id; }

private:
    T _id{};
};

namespace tags {
struct table_id {};
struct partition_id {};
struct profile_id {};
}  // namespace tags

using table_id_t = identifier<tags::table_id, int>;
using partition_id_t = identifier<tags::partition_id, int>;
using profile_id_t = identifier<tags::profile_id, std::string>;

}  // namespace velmora

// An int identifier formats as its number and accepts every integer format option
// (width, fill, alignment, sign).
template <typename Tag>
struct fmt::formatter<velmora::identifier<Tag, int>> : fmt::formatter<int> {
    template <typename FormatContext>
    auto format(const velmora::identifier<Tag, int>& value, FormatContext& ctx) const {
        return fmt::formatter<int>::format(value.id(), ctx);
    }
};

template <>
struct std::hash<velmora::profile_id_t> {
    std::size_t operator()(const velmora::profile_id_t& value) const noexcept {
        return std::hash<std::string>{}(value.id());
    }
};
