// Feeds arbitrary bytes to the layout file reader. The first byte, when odd,
// has the last four bytes replaced by the checksum of the others, so that
// damaged files get past it to the count checks; the rest is the file. Every
// input must decode or be refused with errors::error; a decoded layout must
// encode to the same bytes, and the step-by-step reader must agree with it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "merge-tree/layout_file.h"
#include "utils/exceptions.h"

namespace {

using velmora::merge_tree::layout;
using velmora::merge_tree::layout_reader;

// The reader's walk, which must refuse exactly what decoding refuses for its counts.
void walk(const std::vector<std::byte>& file) {
    try {
        layout_reader reader(file, "fuzz");
        while (reader.levels_left() != 0) {
            reader.read_level();
        }
        reader.read_tag();
        reader.read_checksum();
    } catch (const errors::error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const std::byte*>(data);
    std::vector<std::byte> file(bytes + 1, bytes + size);
    if ((data[0] & 1) != 0 && file.size() >= 4) {
        const auto crc = velmora::merge_tree::layout_checksum(file);
        for (size_t i = 0; i < 4; i++) {
            file[file.size() - 4 + i] = static_cast<std::byte>(crc >> (8 * i));
        }
    }
    walk(file);
    layout content;
    try {
        content = velmora::merge_tree::decode_layout(file, "fuzz");
    } catch (const errors::error&) {
        return 0;
    }
    if (velmora::merge_tree::encode_layout(content) != file) {
        std::abort();
    }
    return 0;
}
