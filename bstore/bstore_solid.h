// velmora::bstore::bstore_solid: the "solid" store type, known by name and
// not built: creating one checks the settings and the path and writes nothing,
// and every other operation is errors::fatal_error "Unimplemented function '{}'".
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bstore/bstore_base.h"

namespace velmora::bstore {

class bstore_solid final : public bstore_base {
public:
    static constexpr std::string_view TYPE_NAME = "solid";

    static std::shared_ptr<bstore_base> make_instance(const std::filesystem::path& path);

    explicit bstore_solid(std::filesystem::path path) : bstore_base(std::move(path)) {}

    std::unique_ptr<blob> get_blob(id_t id) override;
    id_t create_blob(data_stream& stream) override;
    void delete_blob(id_t id) override;
    void compact() override;
    void open(const manifest_reader& reader) override;
};

}  // namespace velmora::bstore
