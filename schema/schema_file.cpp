#include "schema/schema_file.h"

#include <limits>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "schema/column_names.h"
#include "utils/exceptions.h"
#include "utils/file.h"
#include "utils/replace_file.h"

namespace velmora::schema {

namespace {

constexpr size_t HEADER_SIZE = 4 + 4;  // version and column count
// Fixed part of one column record: everything but the name's bytes.
constexpr size_t COLUMN_RECORD_FIXED_SIZE = 4 + 4 + 4 + 1 + 2 + 2 + 4;

void put_u8(std::vector<std::byte>& bytes, uint8_t v) { bytes.push_back(std::byte{v}); }

// The low byte goes first whatever the machine's own order.
void put_u16(std::vector<std::byte>& bytes, uint16_t v) {
    put_u8(bytes, static_cast<uint8_t>(v));
    put_u8(bytes, static_cast<uint8_t>(v >> 8));
}

// 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::byte>& bytes, uint32_t v) {
    put_u16(bytes, static_cast<uint16_t>(v));
    put_u16(bytes, static_cast<uint16_t>(v >> 16));
}

// Reads little-endian fields from [pos, end), refusing to read past the end.
class byte_reader {
public:
    byte_reader(const std::byte* pos, const std::byte* end) : pos(pos), end(end) {}

    size_t remaining() const { return static_cast<size_t>(end - pos); }
    const std::byte* position() const { return pos; }

    uint8_t u8(const char* field) {
        need(1, field);
        return std::to_integer<uint8_t>(*pos++);
    }
    uint16_t u16(const char* field) {
        // The whole field is checked before its first byte is taken, so the message gives the full
        // size needed and the position has not moved.
        need(2, field);
        // Read in its own statement because the operands of | have no fixed order of evaluation.
        const uint16_t lo = u8(field);
        return static_cast<uint16_t>(lo | u8(field) << 8);
    }
    uint32_t u32(const char* field) {
        need(4, field);
        const uint32_t lo = u16(field);
        // Widened to unsigned before the shift, since a high half of 0x8000 or more would reach
        // the sign bit of an int.
        return lo | uint32_t{u16(field)} << 16;
    }
    std::string text(size_t n, const char* field) {
        need(n, field);
        // A copy, so the name outlives the input buffer.
        std::string s(reinterpret_cast<const char*>(pos), n);
        pos += n;
        return s;
    }

private:
    void need(size_t n, const char* field) const {
        // Compares lengths rather than forming pos + n, which could point far outside the buffer
        // for a large n.
        if (remaining() < n) {
            throw errors::error(
                fmt::format("Truncated schema: {} needs {} bytes, {} remain", field, n, remaining()));
        }
    }

    const std::byte* pos;
    const std::byte* end;
};

corvane::corvane_type read_type(byte_reader& in) {
    const uint32_t number = in.u32("column type");
    // Only the type table's types name columns; UNDEFINED is internal.
    if (number >= static_cast<uint32_t>(corvane::corvane_type::UNDEFINED)) {
        throw errors::fatal_error("Unsupported data type " + std::to_string(number));
    }
    return static_cast<corvane::corvane_type>(number);
}

// The key index is passed on unchecked: only initialize_positions, which sees the whole list, can
// tell whether it fits.
descriptor::column_record read_column(byte_reader& in) {
    const corvane::corvane_type type = read_type(in);
    const uint32_t key_index = in.u32("key index");
    const uint32_t name_length = in.u32("name length");
    // text() would refuse this too, but here the message reports the length itself as bad.
    if (name_length > in.remaining()) {
        throw errors::error(
            fmt::format("Bad schema: column name of {} bytes, {} bytes remain", name_length, in.remaining()));
    }
    std::string name = in.text(name_length, "column name");
    // Any non-zero byte reads as nullable; the writer produces only 0 and 1.
    const bool nullable = in.u8("nullable flag") != 0;
    const scale_t scale = in.u16("scale");
    const precision_t precision = in.u16("precision");
    const length_t length = in.u32("length");

    // Size, internal flag and compression are not in the record, so they come from the type table
    // and the defaults.
    column_descriptor column(std::move(name), type, nullable);
    column.scale = scale;
    column.precision = precision;
    column.length = length;
    return {std::move(column), key_index};
}

}  // namespace

void descriptor::serialize_column(std::vector<std::byte>& bytes, const column_descriptor& column,
                                  uint32_t key_index) {
    // The length field has 32 bits; a longer name would be cut by the cast and the reader would
    // lose its place. Checked before the first write, so a refusal adds nothing to `bytes`.
    if (column.name.size() > std::numeric_limits<uint32_t>::max()) {
        throw errors::error("Column name too long to serialize");
    }
    // The enum's number is the stored form, so renumbering the types would change what existing
    // files mean.
    put_u32(bytes, static_cast<uint32_t>(column.type));
    put_u32(bytes, key_index);
    put_u32(bytes, static_cast<uint32_t>(column.name.size()));
    for (char ch : column.name) {
        put_u8(bytes, static_cast<uint8_t>(ch));
    }
    put_u8(bytes, column.nullable ? 1 : 0);
    put_u16(bytes, column.scale);
    put_u16(bytes, column.precision);
    put_u32(bytes, column.length);
}

std::vector<std::byte> descriptor::serialize() const {
    std::vector<std::byte> bytes;
    // The sum is the exact final size: one column named "id" takes 8 + 21 + 2 = 31 bytes.
    size_t total = HEADER_SIZE;
    for (const auto& column : columns) {
        total += COLUMN_RECORD_FIXED_SIZE + column.name.size();
    }
    bytes.reserve(total);
    put_u32(bytes, ver);
    put_u32(bytes, num_columns());
    for (uint32_t c = 0; c < num_columns(); c++) {
        serialize_column(bytes, columns[c], column_to_pkey[c]);
    }
    return bytes;
}

descriptor::column_record descriptor::deserialize_column(const std::byte*& ptr, const std::byte* end) {
    byte_reader in(ptr, end);
    column_record record = read_column(in);
    // Moved only after a whole record was read; a throw leaves the caller's pointer alone.
    ptr = in.position();
    return record;
}

void descriptor::deserialize(const std::byte*& ptr, size_t size) {
    byte_reader in(ptr, ptr + size);
    const uint32_t new_ver = in.u32("schema version");
    // With 50 bytes left after this field, a count above 50 / 21 = 2 is refused.
    const uint32_t count = in.u32("column count");
    // Every record takes at least its fixed part, so a count the bytes cannot
    // hold is refused before anything is allocated for it.
    if (count > in.remaining() / COLUMN_RECORD_FIXED_SIZE) {
        throw errors::error(fmt::format("Bad schema: {} columns cannot fit in {} bytes", count, in.remaining()));
    }
    descriptor result;
    result.ver = new_ver;
    result.columns.reserve(count);
    std::vector<uint32_t> key_indexes;
    key_indexes.reserve(count);
    for (uint32_t c = 0; c < count; c++) {
        column_record record = read_column(in);
        result.columns.push_back(std::move(record.column));
        key_indexes.push_back(record.key_index);
    }
    // Checks the key while the new schema is still a local; the assignment and the pointer update
    // follow once nothing is left to refuse.
    result.initialize_positions(std::move(key_indexes));
    *this = std::move(result);
    ptr = in.position();
}

void descriptor::deserialize(const std::vector<std::byte>& bytes) {
    // An empty vector may give a null pointer, but its size of 0 makes the first field throw
    // before any byte is read. Bytes after the last record are accepted here, unlike in
    // load_from_file.
    const std::byte* ptr = bytes.data();
    deserialize(ptr, bytes.size());
}

void descriptor::store_to_file(const std::filesystem::path& path) const {
    utils::replace_file(path, serialize(), "schema");
}

void descriptor::load_from_file(const std::filesystem::path& path) {
    const std::vector<std::byte> bytes = utils::file::for_reading(path).read_as_bytes();
    // The messages keep their own text first and name the file after it.
    const std::string where = " in schema file " + path.string();
    try {
        descriptor result;
        const std::byte* ptr = bytes.data();
        result.deserialize(ptr, bytes.size());
        // Bytes after the last record mean the count or a length is wrong.
        const size_t rest = static_cast<size_t>(bytes.data() + bytes.size() - ptr);
        if (rest != 0) {
            throw errors::error(fmt::format("Bad schema: {} bytes after the last column", rest));
        }
        // A schema file only ever names the column files of a tree's
        // segments, so its names pass the check that a new tree's schema
        // passes before anything opens or makes a file by them.
        check_column_names_for_files(result);
        *this = std::move(result);
    } catch (const errors::fatal_error& e) {
        throw errors::fatal_error(e.what() + where);
    } catch (const errors::error& e) {
        throw errors::error(e.what() + where);
    }
}

descriptor load_schema_from_file(const std::filesystem::path& path) {
    descriptor schema;
    schema.load_from_file(path);
    return schema;
}

}  // namespace velmora::schema
