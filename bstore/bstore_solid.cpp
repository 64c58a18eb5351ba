#include "bstore/bstore_solid.h"

#include <fmt/format.h>

#include "utils/exceptions.h"

namespace velmora::bstore {

namespace {

[[noreturn]] void unimplemented(const char* function) {
    throw errors::fatal_error(fmt::format("Unimplemented function '{}'", function));
}

}  // namespace

std::shared_ptr<bstore_base> bstore_solid::make_instance(const std::filesystem::path& path) {
    return std::make_shared<bstore_solid>(path);
}

std::unique_ptr<blob> bstore_solid::get_blob(id_t) { unimplemented("get_blob"); }

id_t bstore_solid::create_blob(data_stream&) { unimplemented("create_blob"); }

void bstore_solid::delete_blob(id_t) { unimplemented("delete_blob"); }

void bstore_solid::compact() { unimplemented("compact"); }

void bstore_solid::open(const manifest_reader&) { unimplemented("open"); }

}  // namespace velmora::bstore
