#include "bstore/bstore.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "bstore/bstore_base.h"
#include "bstore/bstore_solid.h"
#include "bstore/bstore_split.h"
#include "bstore/manifest.h"
#include "utils/exceptions.h"
#include "utils/string_helpers.h"

namespace velmora::bstore {

namespace {

struct bstore_type_info {
    std::string_view type_name;
    std::shared_ptr<bstore_base> (*maker)(const std::filesystem::path& path);
};

constexpr std::array<bstore_type_info, 2> bstore_types = {{
    {bstore_solid::TYPE_NAME, &bstore_solid::make_instance},
    {bstore_split::TYPE_NAME, &bstore_split::make_instance},
}};

const bstore_type_info& find_bstore_type_info(std::string_view name) {
    for (const auto& info : bstore_types) {
        if (info.type_name == name) {
            return info;
        }
    }
    throw errors::error(fmt::format("Unknown bstore type '{}'", name));
}

}  // namespace

bool bstore::exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) &&
           std::filesystem::is_regular_file(bstore_base::make_manifest_path(path), ec);
}

std::shared_ptr<bstore> bstore::create(const std::string& path, const std::string& settings) {
    std::string type_name;
    std::string rest;
    utils::split_all(settings, ';', [&](std::string_view piece) {
        const auto [raw_key, raw_value] = utils::split_two(piece, '=');
        const std::string_view key = utils::trim(raw_key);
        const std::string_view value = utils::trim(raw_value);
        if (key == "type") {
            type_name = value;
            return;
        }
        if (!rest.empty()) {
            rest += ';';
        }
        rest.append(key).append("=").append(value);
    });
    std::shared_ptr<bstore_base> store = find_bstore_type_info(type_name).maker(path);
    store->create(rest);
    return store;
}

std::shared_ptr<bstore> bstore::open(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
        throw errors::fatal_error(fmt::format("The storage directory '{}' doesn't exist", path));
    }
    const std::filesystem::path manifest_path = bstore_base::make_manifest_path(path);
    if (!std::filesystem::is_regular_file(manifest_path, ec)) {
        throw errors::fatal_error(fmt::format("The storage manifest file '{}' doesn't exist", manifest_path.string()));
    }
    const manifest_reader reader(manifest_path);
    if (!reader.verify()) {
        throw errors::fatal_error(fmt::format("The storage manifest file '{}' is corrupted", manifest_path.string()));
    }
    std::shared_ptr<bstore_base> store = find_bstore_type_info(reader.type_name()).maker(path);
    store->open(reader);
    return store;
}

}  // namespace velmora::bstore
