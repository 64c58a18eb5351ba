// Helpers of the blob store tests: whole-file bytes, blob contents, patterned
// payloads and the concrete split store behind a bstore pointer. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bstore/bstore.h"
#include "bstore/bstore_split.h"
#include "utils/crc_constexpr.h"

namespace velmora::test {

inline std::vector<std::byte> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* p = reinterpret_cast<const std::byte*>(chars.data());
    return {p, p + chars.size()};
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Sets the manifest checksum field (offset 4) to the CRC-32C of the bytes from
// offset 8, so that a test can change the other fields on their own.
inline void reseal(std::vector<std::byte>& manifest) {
    const utils::crc32_t crc = utils::crc32(0, manifest.data() + 8, manifest.size() - 8);
    for (int i = 0; i < 4; ++i) {
        manifest[4 + i] = static_cast<std::byte>(crc >> (8 * i));
    }
}

// n bytes that differ from one blob (seed) to the next.
inline std::vector<std::byte> payload(size_t n, unsigned seed) {
    std::vector<std::byte> out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::byte>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    }
    return out;
}

inline bstore::id_t store_bytes(bstore::bstore& store, const std::vector<std::byte>& bytes) {
    bstore::bstore::plain_data data(bytes.data(), bytes.size());
    return store.create_blob(data);
}

inline std::vector<std::byte> content(const bstore::blob& b) {
    std::vector<std::byte> out(b.size());
    b.read(0, out.data(), out.size());
    return out;
}

inline bstore::bstore_split& as_split(const std::shared_ptr<bstore::bstore>& store) {
    return dynamic_cast<bstore::bstore_split&>(*store);
}

// The next id the manifest of the split store at `root` records.
inline bstore::id_t manifest_next_id(const std::filesystem::path& root) {
    const std::vector<std::byte> bytes = read_file(root / "manifest");
    if (bytes.size() != 24) {
        throw std::runtime_error("the manifest is not 24 bytes long");
    }
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[16 + i]);
    }
    return value;
}

inline std::set<std::string> listing(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace velmora::test
