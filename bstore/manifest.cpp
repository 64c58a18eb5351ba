#include "bstore/manifest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "utils/crc_simd.h"
#include "utils/exceptions.h"
#include "utils/file.h"
#include "utils/replace_file.h"

namespace velmora::bstore {

static_assert(std::endian::native == std::endian::little, "the manifest is stored in its in-memory layout");

namespace {

constexpr size_t CRC_START = offsetof(manifest_header, type_name);
constexpr size_t NAME_END = CRC_START + TYPE_NAME_SIZE;

// Letters and digits as the "C" locale classifies them, whatever the locale.
bool is_ascii_alnum(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

void manifest_creator::set_type_name(std::string_view name) {
    if (name.size() > TYPE_NAME_SIZE) {
        throw errors::fatal_error(fmt::format("The bstore type name '{}' is too long", name));
    }
    std::fill(std::begin(type_name), std::end(type_name), uint8_t{0});
    std::memcpy(type_name, name.data(), name.size());
}

void manifest_creator::create_internal(const std::filesystem::path& path, void* record, size_t size) const {
    if (type_name[0] == 0) {
        throw errors::fatal_error("Missing bstore type name");
    }
    if (!major_version) {
        throw errors::fatal_error("Missing bstore major version value");
    }
    if (!minor_version) {
        throw errors::fatal_error("Missing bstore minor version value");
    }
    if (size < sizeof(manifest_header)) {
        throw errors::fatal_error(fmt::format("A bstore manifest record of {} bytes has no room for its header", size));
    }
    manifest_header header{};
    header.magic = BSTORE_MAGIC;
    std::memcpy(header.type_name, type_name, TYPE_NAME_SIZE);
    header.major_version = *major_version;
    header.minor_version = *minor_version;
    auto* bytes = static_cast<std::byte*>(record);
    std::memcpy(bytes, &header, sizeof(header));
    header.crc32 = utils::crc32_simd(bytes + CRC_START, size - CRC_START);
    std::memcpy(bytes + offsetof(manifest_header, crc32), &header.crc32, sizeof(header.crc32));
    utils::replace_file(path, bytes_view(bytes, size), "bstore_manifest");
}

manifest_reader::manifest_reader(const std::filesystem::path& path)
    : data(utils::file::for_reading(path).read_as_bytes(0, MAX_MANIFEST_SIZE + 1)) {}

bool manifest_reader::verify() const noexcept {
    if (data.size() < sizeof(manifest_header) || data.size() > MAX_MANIFEST_SIZE) {
        return false;
    }
    manifest_header header;
    std::memcpy(&header, data.data(), sizeof(header));
    if (header.magic != BSTORE_MAGIC || header.type_name[0] == 0) {
        return false;
    }
    size_t i = 0;
    for (; i < TYPE_NAME_SIZE && header.type_name[i] != 0; ++i) {
        if (!is_ascii_alnum(header.type_name[i])) {
            return false;
        }
    }
    for (; i < TYPE_NAME_SIZE; ++i) {
        if (header.type_name[i] != 0) {
            return false;
        }
    }
    return utils::crc32_simd(data.data() + CRC_START, data.size() - CRC_START) == header.crc32;
}

std::string_view manifest_reader::type_name() const {
    if (data.size() < NAME_END) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(data.data() + CRC_START);
    return {name, static_cast<size_t>(std::find(name, name + TYPE_NAME_SIZE, '\0') - name)};
}

uint8_t manifest_reader::major_version() const {
    return data.size() > offsetof(manifest_header, major_version)
               ? static_cast<uint8_t>(data[offsetof(manifest_header, major_version)])
               : 0;
}

uint8_t manifest_reader::minor_version() const {
    return data.size() > offsetof(manifest_header, minor_version)
               ? static_cast<uint8_t>(data[offsetof(manifest_header, minor_version)])
               : 0;
}

}  // namespace velmora::bstore
