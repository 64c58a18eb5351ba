// CRC-32C of a byte range (initial register all ones, final complement), the
// checksum of layout files, manifests and checked files. On x86-64 it runs on
// the SSE 4.2 CRC-32C instruction, elsewhere on the table of crc_constexpr.h;
// both give the same values. Pure function: safe from any thread.
#pragma once

#include <cstddef>

#include "utils/crc_constexpr.h"

namespace velmora::utils {

crc32_t crc32_simd(const std::byte* data, size_t length);

}  // namespace velmora::utils
