#include "common/config.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "utils/exceptions.h"
#include "utils/log.h"

namespace velmora {

namespace {

constexpr const char* INVALID_VALUE = "Invalid value passed as config parameter";

// The standard conversion (leading blanks skipped, trailing text ignored), except
// that a negative number is refused instead of silently wrapping modulo 2^64.
size_t parse_size(std::string_view value) {
    const std::string text(value);
    size_t v = 0;
    try {
        v = std::stoull(text, nullptr, 10);
    } catch (const std::logic_error& e) {  // invalid_argument and out_of_range
        throw errors::error(e.what());
    }
    // stoull found a digit, so there is a first non-blank character.
    const auto first = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    if (v != 0 && *first == '-') {
        throw errors::error(INVALID_VALUE);
    }
    return v;
}

template <typename T>
T parse_number(std::string_view value);

template <>
size_t parse_number<size_t>(std::string_view value) {
    return parse_size(value);
}

template <>
unsigned parse_number<unsigned>(std::string_view value) {
    const size_t v = parse_size(value);
    if (v > std::numeric_limits<unsigned>::max()) {
        throw errors::error(std::string(INVALID_VALUE) + ". Out of range");
    }
    return static_cast<unsigned>(v);
}

// Sizes, counts and granularities that divide or bound a loop: 0 would crash or hang.
template <typename T>
T parse_positive(std::string_view value) {
    const T v = parse_number<T>(value);
    if (v == 0) {
        throw errors::error(INVALID_VALUE);
    }
    return v;
}

bool equals_ignoring_case(std::string_view value, std::string_view word) {
    if (value.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

bool parse_bool(std::string_view value) {
    if (equals_ignoring_case(value, "true")) {
        return true;
    }
    if (equals_ignoring_case(value, "false")) {
        return false;
    }
    switch (parse_number<size_t>(value)) {
        case 0:
            return false;
        case 1:
            return true;
        default:
            throw errors::error(INVALID_VALUE);
    }
}

// One key: its text and how its value is parsed and stored. Both the environment
// and set_param go through this table, so they accept exactly the same values.
struct param {
    std::string_view name;
    void (*apply)(config& c, std::string_view name, std::string_view value, bool announce);
};

// Parses before storing, so a refused value leaves the field as it was.
template <auto parse, auto setter>
void store(config& c, std::string_view name, std::string_view value, bool announce) {
    const auto parsed = parse(value);
    (c.*setter)(parsed);
    if (announce) {
        logging::debug("Set parameter {} to {}", name, parsed);
    }
}

const param PARAMS[] = {
    {config::oroch_compression_param_name, store<parse_bool, &config::set_oroch_enabled>},
    {config::lz4_compression_param_name, store<parse_bool, &config::set_lz4_enabled>},
    {config::memtable_max_size_param_name, store<parse_positive<size_t>, &config::set_memtable_max_size>},
    {config::merge_tree_fanout_param_name, store<parse_positive<size_t>, &config::set_merge_tree_fanout>},
    {config::merge_tree_first_level_size_param_name,
     store<parse_number<size_t>, &config::set_merge_tree_first_level_size>},
    {config::merge_tree_column_block_size_hint_param_name,
     store<parse_positive<size_t>, &config::set_merge_tree_column_block_size_hint>},
    {config::merge_tree_segment_key_index_granularity_param_name,
     store<parse_positive<size_t>, &config::set_merge_tree_segment_key_index_granularity>},
    {config::data_region_size_param_name, store<parse_positive<size_t>, &config::set_data_region_size>},
    {config::thread_pool_thread_count_param_name,
     store<parse_positive<unsigned>, &config::set_thread_pool_thread_count>},
    {config::merge_tree_block_cache_size_param_name,
     store<parse_number<size_t>, &config::set_merge_tree_block_cache_size>},
};

}  // namespace

config::config()
    : oroch_enabled(true),
      lz4_enabled(true),
      memtable_max_size(size_t{64} << 20),
      merge_tree_fanout(4),
      merge_tree_first_level_size(1),
      merge_tree_column_block_size_hint(8192),
      merge_tree_segment_key_index_granularity(512),
      data_region_size(size_t{2} << 30),
      thread_pool_thread_count(std::thread::hardware_concurrency()),
      merge_tree_block_cache_size(size_t{4} << 30) {
    for (const param& p : PARAMS) {
        // The names are literals, so their data is NUL-terminated.
        if (const char* value = std::getenv(p.name.data()); value != nullptr) {
            p.apply(*this, p.name, value, false);
        }
    }
}

config& config::get_config() {
    static config instance;
    return instance;
}

void config::set_param(std::string_view name, std::string_view value) {
    for (const param& p : PARAMS) {
        if (p.name == name) {
            p.apply(*this, p.name, value, true);
            return;
        }
    }
    throw errors::error("Unexpected name in config parameter:" + std::string(name));
}

}  // namespace velmora
