// What the storage and its registry need of the partition type they manage:
// the two constructors of the loading step, the start-up's test for a creation
// cut short, the setters it calls, the drop and
// removal of a dropped partition, the low watermark and the stored name. The
// destructor closes the partition and must not throw. The registry calls
// is_dropped and set_low_watermark with its mutex held, so those must not
// reach back into the registry.
#pragma once

#include <concepts>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "common/abstract_table.h"
#include "common/identifier.h"
#include "common/types.h"
#include "schema/descriptor.h"

namespace velmora::storage {

template <typename P, typename Registry, typename Entry>
concept registry_partition =
    std::derived_from<P, abstract_table> && std::is_nothrow_destructible_v<P> &&
    // Opens the partition stored in a directory.
    std::constructible_from<P, const std::filesystem::path&> &&
    // Creates a partition in a directory and writes its name there.
    std::constructible_from<P, const schema::descriptor&, const std::filesystem::path&, const std::string&> &&
    // Whether a directory holds a partition whose creation never completed.
    requires(const std::filesystem::path& dir) {
        { P::is_unfinished(dir) } -> std::same_as<bool>;
    } &&
    requires(P& p, const std::shared_ptr<Registry>& reg, Entry* entry, partition_id_t id, tx_timestamp ts) {
        p.set_registry(reg, entry);
        p.set_partition_id(id);
        { p.is_dropped() } -> std::same_as<bool>;
        p.drop();           // marks it dropped; its files go now or when its last scan ends
        p.remove_dropped();  // deletes the directory of a partition found dropped
        p.set_low_watermark(ts);
        { p.load_name() } -> std::convertible_to<std::string>;
        p.release();  // gives the holder's reference back (or deletes it outside a registry)
    };

}  // namespace velmora::storage
