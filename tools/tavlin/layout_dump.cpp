#include "tools/tavlin/layout_dump.h"

#include <algorithm>
#include <cstdint>
#include <iomanip>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "merge-tree/layout_file.h"
#include "tools/program_frame.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace velmora::tools {

namespace {

constexpr int COLUMN_WIDTH = 12;
constexpr int SEQNOS_WIDTH = 54;
constexpr int SEQNO_WIDTH = 6;
constexpr std::size_t SEQNOS_PER_LINE = 8;

// Every line ends with a flush, so a failure later leaves the lines before it out.
void row(std::ostream& out, const auto& first, const auto& second, const auto& third) {
    out << std::setw(COLUMN_WIDTH) << first << sep << std::setw(COLUMN_WIDTH) << second << sep
        << std::setw(SEQNOS_WIDTH) << third << std::endl;
}

}  // namespace

void print_line(std::ostream& out) { out << std::string(2 * sep.size() + 78, '-') << std::endl; }

void print_layout(const std::filesystem::path& path, std::ostream& out) {
    const std::vector<std::byte> bytes = utils::file::for_reading(path).read_as_bytes();
    merge_tree::layout_reader reader(bytes, path);

    out << std::left;
    out << "levels: " << reader.level_count() << std::endl;
    print_line(out);
    row(out, "level", "size", "segment seqnos");
    print_line(out);

    std::uint64_t segments = 0;
    seqno_t max_seqno = 0;
    for (std::uint64_t level = 0; reader.levels_left() != 0; ++level) {
        const std::vector<seqno_t> seqnos = reader.read_level();
        out << std::setw(COLUMN_WIDTH) << level << sep << std::setw(COLUMN_WIDTH) << seqnos.size() << sep;
        for (std::size_t i = 0; i < seqnos.size(); ++i) {
            if (i != 0 && i % SEQNOS_PER_LINE == 0) {
                out << std::endl << std::setw(COLUMN_WIDTH) << ' ' << sep << std::setw(COLUMN_WIDTH) << ' ' << sep;
            }
            out << std::setw(SEQNO_WIDTH) << seqnos[i] << ' ';
            max_seqno = std::max(max_seqno, seqnos[i]);
        }
        out << std::endl;
        print_line(out);
        segments += seqnos.size();
    }
    reader.read_tag();
    const utils::crc32_t checksum = reader.read_checksum();

    row(out, "segments    ", "max seqno", "crc");
    print_line(out);
    out << std::setw(COLUMN_WIDTH) << segments << sep << std::setw(COLUMN_WIDTH) << max_seqno << sep << std::hex
        << std::setw(SEQNOS_WIDTH) << checksum << std::dec << std::endl;
    print_line(out);
    if (reader.remaining() != 0) {
        throw errors::error(
            fmt::format("Bad layout file {}: {} bytes after the checksum", path.string(), reader.remaining()));
    }
}

int run_tavlin(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        out << "Usage: " << program_name(argc, argv, "tavlin") << " <layout_path>" << std::endl;
        return 0;
    }
    return run_reporting_failure(err, [&] {
        out << "Processing layout " << argv[1] << std::endl;
        print_layout(argv[1], out);
    });
}

}  // namespace velmora::tools
