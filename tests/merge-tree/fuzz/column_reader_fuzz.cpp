// Feeds arbitrary bytes to the column reader as a column file, read whole and
// block by block. The first byte picks the column's type and nullability, and
// with its top bit set has every block's hash recomputed so that damaged
// blocks reach the decoders; the rest is the file. Any outcome but the decoded
// values or errors::error is a failure, and so are two reads that both give
// values but not the same ones.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "merge-tree/column_file.h"
#include "merge-tree/column_file_format.h"
#include "merge-tree/column_file_reader.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "utils/exceptions.h"

namespace {

using velmora::schema::column_descriptor;
using type = corvane::corvane_type;

column_descriptor pick_column(uint8_t selector) {
    static const type types[] = {type::INT8, type::INT16, type::INT32, type::INT64,
                                 type::DOUBLE, type::UUID, type::STRING, type::BYTE_ARRAY};
    const type t = types[selector % std::size(types)];
    const bool nullable = (selector / std::size(types)) % 2 == 1;
    return column_descriptor("c", t, nullable);
}

constexpr uint8_t RESEAL = 0x80;

// The scratch directory of this process, removed at exit.
struct scratch_dir {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("column_reader_fuzz." + std::to_string(::getpid()));
    scratch_dir() { std::filesystem::create_directories(path); }
    ~scratch_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A valid file of this many values may need gigabytes to load; such inputs
// say nothing about the reader's checks, so they are skipped.
constexpr uint32_t MAX_VALUES = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const column_descriptor descriptor = pick_column(data[0] & ~RESEAL);
    std::vector<std::byte> file_bytes(reinterpret_cast<const std::byte*>(data) + 1,
                                      reinterpret_cast<const std::byte*>(data) + size);
    if (file_bytes.size() >= velmora::merge_tree::FILE_FOOTER_SIZE) {
        velmora::merge_tree::storage_file_footer footer;
        std::memcpy(&footer, file_bytes.data() + file_bytes.size() - sizeof(footer), sizeof(footer));
        if (footer.num_values > MAX_VALUES) {
            return 0;
        }
    }
    if ((data[0] & RESEAL) != 0) {
        column_file_test::reseal(file_bytes);
    }

    static const scratch_dir dir;
    const velmora::merge_tree::column_file column(dir.path, descriptor);
    column_file_test::write_bytes(column.file_name(), file_bytes);
    std::optional<std::vector<column_file_test::value>> whole;
    std::optional<std::vector<column_file_test::value>> by_blocks;
    try {
        whole = column_file_test::read_column(dir.path, descriptor);
    } catch (const errors::error&) {
    }
    try {
        by_blocks = column_file_test::read_column_by_blocks(dir.path, descriptor);
    } catch (const errors::error&) {
    }
    if (whole && by_blocks && *whole != *by_blocks) {
        std::abort();
    }
    return 0;
}
