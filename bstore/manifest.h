// The manifest of a blob store directory: a 16-byte header naming the store
// type and its version, guarded by a magic number and a CRC-32C of every byte
// after the checksum field, followed by the type's own record. The creator
// replaces the file atomically; nothing the reader holds is trusted before
// verify(). A const creator may be shared by threads; a reader is a plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmora::bstore {

inline constexpr uint32_t BSTORE_MAGIC = 0x0000B10B;
inline constexpr size_t TYPE_NAME_SIZE = 6;

// The first 16 bytes of every manifest, in their on-disk (little-endian) layout.
struct manifest_header {
    uint32_t magic;
    uint32_t crc32;                      // CRC-32C of the bytes from offset 8 to the end of the file
    uint8_t type_name[TYPE_NAME_SIZE];   // ASCII letters and digits, padded with zero bytes
    uint8_t major_version;
    uint8_t minor_version;
};
static_assert(sizeof(manifest_header) == 16 && std::is_trivially_copyable_v<manifest_header>);

// A store type's manifest record: a `header` member first, then its payload.
template <typename T>
concept manifest_record = std::is_trivially_copyable_v<T> && std::is_standard_layout_v<T> &&
                          std::is_same_v<decltype(T::header), manifest_header>;

class manifest_creator {
public:
    // A name longer than six characters is errors::fatal_error; a shorter one
    // leaves zero bytes after it, whatever name was set before.
    void set_type_name(std::string_view name);
    void set_major_version(uint8_t version) { major_version = version; }
    void set_minor_version(uint8_t version) { minor_version = version; }

    // Fills in the record's header and makes it the whole content of `path`.
    template <manifest_record T>
    void create(const std::filesystem::path& path, T& record) const {
        static_assert(offsetof(T, header) == 0, "a manifest record starts with its header");
        create_internal(path, &record, sizeof(T));
    }

    // Refuses a creator without a type name or a version (errors::fatal_error);
    // otherwise writes the header into the first 16 of the `size` bytes at
    // `record`, then replaces `path` with those bytes through "<path>_tmp"
    // (utils/replace_file.h, failpoints "bstore_manifest.*"): a failure leaves
    // the old manifest whole and in force.
    void create_internal(const std::filesystem::path& path, void* record, size_t size) const;

private:
    uint8_t type_name[TYPE_NAME_SIZE] = {};
    std::optional<uint8_t> major_version;
    std::optional<uint8_t> minor_version;
};

class manifest_reader {
public:
    // No store type's record is anywhere near this long; a longer file is read
    // only this far (plus one byte) and fails verify().
    static constexpr size_t MAX_MANIFEST_SIZE = 65536;

    // Reads the whole file; a missing or unreadable file is the file error.
    explicit manifest_reader(const std::filesystem::path& path);

    // Whether the bytes are a well-formed manifest with a matching checksum.
    bool verify() const noexcept;

    // The name bytes up to the first zero byte, at most six; empty for a file
    // too short to hold the name. The versions are 0 where the file ends first.
    std::string_view type_name() const;
    uint8_t major_version() const;
    uint8_t minor_version() const;

    // The bytes viewed as a T when there are at least sizeof(T) of them, else null.
    template <manifest_record T>
    const T* as() const {
        return data.size() >= sizeof(T) ? reinterpret_cast<const T*>(data.data()) : nullptr;
    }

private:
    std::vector<std::byte> data;  // the whole file
};

}  // namespace velmora::bstore
