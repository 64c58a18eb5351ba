// Feeds arbitrary bytes to the key index reader as an "_index" file. The first
// byte picks the key (STRING then INT64, or INT32 alone), the next two the row
// count and the fourth the granularity; the rest is the file. The index must
// load or throw errors::error, and every key search over a loaded index must
// give rows inside the segment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "merge-tree/column_file.h"
#include "merge-tree/primary_index.h"
#include "schema/descriptor.h"
#include "utils/exceptions.h"

namespace {

using velmora::merge_tree::column_file;
using velmora::merge_tree::primary_index;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using type = corvane::corvane_type;

descriptor pick_schema(uint8_t selector) {
    if (selector % 2 == 0) {
        return descriptor({column_descriptor("v", type::INT32, true), column_descriptor("name", type::STRING, false),
                           column_descriptor("id", type::INT64, false)},
                          {velmora::NO_COLUMN, 0, 1});
    }
    return descriptor({column_descriptor("k", type::INT32, false)}, {0});
}

struct scratch_dir {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("primary_index_fuzz." + std::to_string(::getpid()));
    scratch_dir() { std::filesystem::create_directories(path); }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const descriptor schema = pick_schema(data[0]);
    const velmora::material_tuple_schema material_schema = schema.get_material_schema();
    const uint32_t rows = uint32_t{data[1]} | uint32_t{data[2]} << 8;
    const size_t granularity = size_t{data[3]} + 1;

    static const scratch_dir dir;
    std::vector<column_file> columns;
    for (const auto& c : schema.get_columns()) {
        columns.emplace_back(dir.path, c);
    }
    {
        std::ofstream out(dir.path / primary_index::FILENAME, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 4), static_cast<std::streamsize>(size - 4));
    }
    try {
        const primary_index index(dir.path, schema, material_schema, columns, rows, granularity);
        for (uint32_t j = 0; j < index.num_entries(); ++j) {
            const auto [first, last] = index.granule_rows(index.find_granules(index.get_entry(j)));
            if (first > last || last > rows || index.entry_row(j) >= rows) {
                std::abort();
            }
        }
    } catch (const errors::error&) {
    }
    return 0;
}
