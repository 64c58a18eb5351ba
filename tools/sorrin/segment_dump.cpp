#include "tools/sorrin/segment_dump.h"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <string_view>

#include "merge-tree/column_reader_pack.h"
#include "merge-tree/segment.h"
#include "tools/program_frame.h"

namespace velmora::tools {
namespace {

using corvane::corvane_type;

std::string_view type_name(corvane_type type) {
    switch (type) {
        case corvane_type::NIL: return "nil";
        case corvane_type::INT8: return "int8";
        case corvane_type::INT16: return "int16";
        case corvane_type::INT32: return "int32";
        case corvane_type::INT64: return "int64";
        case corvane_type::FLOAT: return "float";
        case corvane_type::DOUBLE: return "double";
        case corvane_type::DATE: return "DATE";
        case corvane_type::TIME: return "TIME";
        case corvane_type::DATETIME: return "DATETIME";
        case corvane_type::TIMESTAMP: return "TIMESTAMP";
        case corvane_type::UUID: return "UUID";
        case corvane_type::PERIOD: return "PERIOD";
        case corvane_type::DURATION: return "DURATION";
        default: return "UNKNOWN";
    }
}

// A fixed-size value: a column's value size comes from the type table, never
// from its files, so a value of these types always has sizeof(T) bytes.
template <typename T>
T fixed_value(corvane::bytes_view bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

void print_value(std::ostream& out, const merge_tree::column_reader& reader, uint32_t row) {
    const value_view value = reader.value(row);
    if (!value) {
        out << "NULL";
        return;
    }
    switch (reader.get_column_info().type) {
        case corvane_type::INT8:
            // Widened, so that the stream prints a number and not a character.
            out << static_cast<int>(fixed_value<int8_t>(*value));
            break;
        case corvane_type::INT16: out << fixed_value<int16_t>(*value); break;
        case corvane_type::INT32: out << fixed_value<int32_t>(*value); break;
        case corvane_type::INT64: out << fixed_value<int64_t>(*value); break;
        case corvane_type::FLOAT: out << fixed_value<float>(*value); break;
        case corvane_type::DOUBLE: out << fixed_value<double>(*value); break;
        case corvane_type::UUID: {
            const std::ios_base::fmtflags flags = out.flags();
            const char fill = out.fill();
            for (std::byte b : *value) {
                out << std::hex << std::setw(2) << std::setfill('0') << std::to_integer<unsigned>(b);
            }
            out.flags(flags);
            out.fill(fill);
            break;
        }
        default: out << "Unimplemented  "; break;
    }
}

}  // namespace

void print_segment(const std::filesystem::path& directory, std::ostream& out) {
    const merge_tree::segment seg(directory);
    const schema::descriptor& schema = seg.get_schema();
    for (uint32_t c = 0; c < schema.num_columns(); ++c) {
        const schema::column_descriptor& column = schema.get_column_info(c);
        out << column.name << "(" << type_name(column.type) << ", nullable: " << (column.nullable ? 1 : 0);
        if (schema.is_pkey_column(c)) {
            out << ", pkey: " << schema.get_column_to_pkey()[c] << "/" << schema.num_pkey_columns();
        }
        out << ") ";
    }
    out << std::endl;

    merge_tree::column_reader_pack pack;
    pack.prepare(seg, schema.num_columns() + 1);
    for (uint32_t row = 0; row < seg.get_num_tuples(); ++row) {
        out << row << ":";
        for (uint32_t slot = 0; slot < pack.num_readers(); ++slot) {
            out << "\t";
            print_value(out, pack.get_reader(slot), row);
        }
        if (pack.is_tombstone(row)) {
            out << " TOMBSTONE";
        }
        out << std::endl;
    }
}

int run_sorrin(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        out << "Usage: " << program_name(argc, argv, "sorrin") << " <segment_directory_1> <segment_directory_2> ..."
            << std::endl;
        return 0;
    }
    return run_reporting_failure(err, [&] {
        for (int i = 1; i < argc; ++i) {
            out << "Processing segment " << argv[i] << std::endl;
            print_segment(argv[i], out);
        }
    });
}

}  // namespace velmora::tools
