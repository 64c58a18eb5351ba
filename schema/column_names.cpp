#include "schema/column_names.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/exceptions.h"

namespace velmora::schema {

namespace {

// The reason `name` cannot be a file name, or null when it can.
const char* file_name_problem(std::string_view name) {
    if (name.empty()) {
        return "is empty";
    }
    if (name == "." || name == "..") {
        return "names a directory";
    }
    if (name.find('/') != std::string_view::npos) {
        return "holds a '/'";
    }
    if (name.find('\0') != std::string_view::npos) {
        return "holds a NUL byte";
    }
    if (name.size() > MAX_COLUMN_NAME_BYTES) {
        return "is longer than 250 bytes";
    }
    return nullptr;
}

// The name with control bytes escaped, so that the message stays one line.
std::string printable(std::string_view name) {
    std::string out;
    for (char ch : name) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7F) {
            out += fmt::format("\\x{:02x}", byte);
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

void check_column_names_for_files(const descriptor& schema) {
    // A schema file may hold many columns, so the names are looked up in a
    // map rather than compared pairwise.
    std::unordered_map<std::string_view, uint32_t> first_with_name;
    first_with_name.reserve(schema.num_columns());
    for (uint32_t c = 0; c < schema.num_columns(); c++) {
        const std::string& name = schema.get_column_name(c);
        if (const char* problem = file_name_problem(name)) {
            throw errors::error(
                fmt::format("Column {} name \"{}\" cannot name a file: it {}", c, printable(name), problem));
        }
        // Two columns of one name would write the same file in a segment.
        const auto [first, inserted] = first_with_name.emplace(name, c);
        if (!inserted) {
            throw errors::error(fmt::format("Column {} name \"{}\" cannot name a file: column {} has it too", c,
                                            printable(name), first->second));
        }
    }
}

}  // namespace velmora::schema
