#include "bstore/bstore_base.h"

#include <system_error>

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::bstore {

void bstore_base::create(const std::string& settings) {
    if (!settings.empty()) {
        throw errors::error(fmt::format("Unrecognized settings '{}'", settings));
    }
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        throw errors::fatal_error(fmt::format("The storage directory '{}' already exists", path.string()));
    }
}

}  // namespace velmora::bstore
