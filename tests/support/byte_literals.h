// Byte vectors written as lists of small integers, for golden-bytes tests.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace velmora::test {

inline std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    out.reserve(values.size());
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

}  // namespace velmora::test
