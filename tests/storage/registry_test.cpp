// The storage object and registry on one thread, over fake partitions:
// references, loading and unloading, creation and its failures, drops, the
// low watermark, the catalog's view and the table deleter.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../utils/temp_dir.h"
#include "fake_partition.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using velmora::partition_id_t;
using velmora::table_id_t;
using velmora::test::fake_partition;
using velmora::test::fake_partition_control;
using velmora::test::fake_storage;
using velmora::test::write_fake_partition;

class registry_test : public testing::Test {
protected:
    fake_partition* create(int t, int p, const std::string& name = "t") {
        return storage->create_table_partition(name, table_id_t(t), partition_id_t(p), schema);
    }
    fake_partition* get(int t, int p) { return storage->get_table_partition(table_id_t(t), partition_id_t(p)); }
    size_t refs(int t, int p) { return storage->get_registry()->reference_count(table_id_t(t), partition_id_t(p)); }
    std::vector<std::string> listed() {
        std::vector<std::string> rows;
        for (const auto& info : storage->get_registry()->collect_partition_info()) {
            rows.push_back(std::to_string(info.table_id.id()) + "/" + std::to_string(info.part_id.id()));
        }
        return rows;
    }
    fs::path path_of(int t, int p) const { return root / std::to_string(t) / std::to_string(p); }

    fake_partition_control control;
    velmora::test::scoped_control installed{control};
    velmora::test::temp_dir dir;
    fs::path root = dir / "root";
    velmora::schema::descriptor schema;
    std::unique_ptr<fake_storage> storage = std::make_unique<fake_storage>(root);
};

TEST_F(registry_test, creation_is_refused_for_an_empty_name_or_a_registered_pair) {
    EXPECT_EQ(create(1, 1, ""), nullptr);
    EXPECT_FALSE(fs::exists(root));

    fake_partition* first = create(1, 1, "first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(create(1, 1, "second"), nullptr);
    EXPECT_EQ(refs(1, 1), 1u);
    EXPECT_EQ(first->load_name(), "first");
    EXPECT_EQ(control.creates, 1);
    first->release();
}

TEST_F(registry_test, loading_step_ties_the_partition_to_its_entry) {
    fake_partition* created = create(3, 8, "orders");
    EXPECT_EQ(created->get_name(), "orders");
    EXPECT_EQ(created->get_id(), table_id_t(3));
    EXPECT_EQ(created->get_partition_id(), partition_id_t(8));
    EXPECT_TRUE(created->has_registry());
    created->release();

    fake_partition* opened = get(3, 8);
    EXPECT_EQ(opened->get_name(), "orders");
    EXPECT_EQ(opened->get_id(), table_id_t(3));
    EXPECT_EQ(opened->get_partition_id(), partition_id_t(8));
    opened->release();
}

TEST_F(registry_test, partition_is_loaded_once_and_closed_with_its_last_reference) {
    create(1, 1)->release();
    EXPECT_EQ(control.closes, 1);
    EXPECT_EQ(get(9, 9), nullptr);

    fake_partition* a = get(1, 1);
    fake_partition* b = get(1, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(control.opens, 1);
    EXPECT_EQ(refs(1, 1), 2u);
    a->release();
    EXPECT_EQ(control.closes, 1);
    b->release();
    EXPECT_EQ(control.closes, 2);
    EXPECT_EQ(refs(1, 1), 0u);
    EXPECT_EQ(listed(), std::vector<std::string>{"1/1"});

    // Opened again from disk as a new object.
    get(1, 1)->release();
    EXPECT_EQ(control.opens, 2);
    EXPECT_EQ(control.overlaps, 0);
}

TEST_F(registry_test, failed_load_propagates_and_leaves_the_entry_registered) {
    create(1, 1)->release();
    control.on_open = [](const fs::path&) { throw std::runtime_error("disk on fire"); };
    EXPECT_THROW(get(1, 1), std::runtime_error);
    EXPECT_EQ(refs(1, 1), 0u);
    EXPECT_EQ(listed(), std::vector<std::string>{"1/1"});

    control.on_open = nullptr;
    fake_partition* loaded = get(1, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(refs(1, 1), 1u);
    loaded->release();
}

TEST_F(registry_test, failed_creation_frees_the_pair_and_removes_the_directory_it_made) {
    control.on_create = [](const fs::path& dir) {
        // The real creation writes part of its directory before failing.
        fs::create_directories(dir);
        velmora::utils::file::for_writing(dir / "schema");
        throw errors::error("no space");
    };
    EXPECT_THROW(create(1, 1), errors::error);
    EXPECT_FALSE(fs::exists(path_of(1, 1)));
    EXPECT_EQ(refs(1, 1), 0u);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(get(1, 1), nullptr);

    // Nothing is left to fail the next start-up, and the pair can be created.
    storage = std::make_unique<fake_storage>(root);
    control.on_create = nullptr;
    fake_partition* created = create(1, 1, "again");
    ASSERT_NE(created, nullptr);
    created->release();
}

TEST_F(registry_test, creation_over_a_directory_left_dropped_removes_it_first) {
    write_fake_partition(path_of(5, 1), "old", true);
    fake_partition* created = create(5, 1, "new");
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->is_dropped());
    EXPECT_FALSE(fs::exists(path_of(5, 1) / "data"));
    EXPECT_FALSE(fs::exists(path_of(5, 1) / "dropped"));
    EXPECT_EQ(created->load_name(), "new");
    created->release();
    EXPECT_EQ(control.overlaps, 0);
}

TEST_F(registry_test, creation_keeps_a_directory_it_did_not_make) {
    // A live partition directory the registry does not know: the creation
    // fails on its name file and leaves it whole.
    write_fake_partition(path_of(5, 2), "someone's");
    EXPECT_THROW(create(5, 2), errors::error);
    EXPECT_TRUE(fs::exists(path_of(5, 2) / "data"));
    // One that cannot be opened fails the creation and stays as it is.
    write_fake_partition(path_of(5, 3), "broken");
    fs::remove(path_of(5, 3) / "schema");
    EXPECT_THROW(create(5, 3), errors::error);
    EXPECT_TRUE(fs::exists(path_of(5, 3) / "data"));
    EXPECT_EQ(refs(5, 2) + refs(5, 3), 0u);
}

TEST_F(registry_test, drop_while_another_handle_is_held) {
    fake_partition* held = create(2, 1);
    storage->drop_table_partition(table_id_t(2), partition_id_t(1));
    EXPECT_TRUE(held->is_dropped());
    EXPECT_FALSE(fs::exists(path_of(2, 1)));
    EXPECT_TRUE(listed().empty());

    // Still found while the handle is held, gone once it is released.
    fake_partition* again = get(2, 1);
    EXPECT_EQ(again, held);
    again->release();
    EXPECT_EQ(refs(2, 1), 1u);
    held->release();
    EXPECT_EQ(get(2, 1), nullptr);
    EXPECT_EQ(refs(2, 1), 0u);

    fake_partition* recreated = create(2, 1, "new");
    ASSERT_NE(recreated, nullptr);
    EXPECT_EQ(recreated->load_name(), "new");
    recreated->release();
}

TEST_F(registry_test, drop_loads_an_unloaded_partition_and_ignores_an_absent_one) {
    create(2, 1)->release();
    storage->drop_table_partition(table_id_t(9), partition_id_t(9));
    storage->drop_table_partition(table_id_t(2), partition_id_t(1));
    EXPECT_EQ(control.opens, 1);
    EXPECT_FALSE(fs::exists(path_of(2, 1)));
    EXPECT_EQ(get(2, 1), nullptr);
    EXPECT_TRUE(listed().empty());
}

TEST_F(registry_test, drop_table_drops_every_partition_of_that_table_only) {
    for (int p : {3, 1, 2}) {
        create(4, p)->release();
    }
    create(5, 1)->release();
    fake_partition* held = create(3, 1);
    storage->drop_table(table_id_t(4));
    EXPECT_EQ(listed(), (std::vector<std::string>{"3/1", "5/1"}));
    for (int p : {1, 2, 3}) {
        EXPECT_FALSE(fs::exists(path_of(4, p)));
    }
    EXPECT_FALSE(held->is_dropped());
    held->release();
}

TEST_F(registry_test, drop_table_stops_at_a_failure_and_gives_every_reference_back) {
    for (int p : {1, 2, 3}) {
        create(4, p)->release();
    }
    control.on_open = [this](const fs::path& dir) {
        if (dir == path_of(4, 2)) {
            throw errors::error("unreadable");
        }
    };
    EXPECT_THROW(storage->drop_table(table_id_t(4)), errors::error);
    EXPECT_EQ(listed(), (std::vector<std::string>{"4/2", "4/3"}));
    for (int p : {1, 2, 3}) {
        EXPECT_EQ(refs(4, p), 0u) << p;
    }
    EXPECT_TRUE(fs::exists(path_of(4, 3)));
}

TEST_F(registry_test, low_watermark_reaches_loaded_and_later_loaded_partitions) {
    create(1, 1)->release();
    storage->set_low_watermark(40);
    fake_partition* loaded = get(1, 1);
    EXPECT_EQ(loaded->get_low_watermark(), 40);
    fake_partition* created = create(1, 2);
    EXPECT_EQ(created->get_low_watermark(), 40);
    storage->set_low_watermark(7);
    EXPECT_EQ(loaded->get_low_watermark(), 7);
    EXPECT_EQ(created->get_low_watermark(), 7);
    loaded->release();
    created->release();
}

TEST_F(registry_test, catalog_view_is_in_table_then_partition_order) {
    create(2, 1, "b")->release();
    create(1, 5, "a")->release();
    create(-1, 0, "c")->release();
    const auto infos = storage->get_registry()->collect_partition_info();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].table_id, table_id_t(-1));
    EXPECT_EQ(infos[1].table_id, table_id_t(1));
    EXPECT_EQ(infos[1].part_id, partition_id_t(5));
    EXPECT_EQ(infos[1].name, "a");
    EXPECT_EQ(infos[2].table_id, table_id_t(2));
}

TEST_F(registry_test, table_deleter_releases_partitions_and_deletes_other_tables) {
    struct other_table : velmora::abstract_table {
        explicit other_table(bool& deleted) : deleted(deleted) {}
        ~other_table() override { deleted = true; }
        const velmora::schema::descriptor& get_schema() const override { return schema; }
        std::unique_ptr<velmora::abstract_iterator> get_projection_pipeline(velmora::tx_timestamp,
                                                                            const velmora::utils::bitset&) override {
            return nullptr;
        }
        bool& deleted;
        velmora::schema::descriptor schema;
    };
    const fake_storage::table_deleter deleter;
    deleter.run(nullptr);

    bool deleted = false;
    deleter(new other_table(deleted));
    EXPECT_TRUE(deleted);

    create(1, 1)->release();
    {
        std::unique_ptr<velmora::abstract_table, fake_storage::table_deleter> first(get(1, 1));
        std::unique_ptr<velmora::abstract_table, fake_storage::table_deleter> second(get(1, 1));
        EXPECT_EQ(refs(1, 1), 2u);
    }
    EXPECT_EQ(refs(1, 1), 0u);
    EXPECT_EQ(control.closes, 2);
}

TEST_F(registry_test, partitions_outlive_the_storage_object_and_keep_the_registry) {
    fake_partition* a = create(1, 1);
    fake_partition* b = create(1, 2);
    storage.reset();
    EXPECT_EQ(a->load_name(), "t");
    a->release();
    // The last share of the registry goes with this release.
    b->release();
    EXPECT_EQ(control.closes, 2);
}

TEST_F(registry_test, entry_references_are_given_back_by_their_deleter) {
    create(1, 1)->release();
    const auto& reg = storage->get_registry();
    {
        auto ref = reg->find_table_partition_entry(table_id_t(1), partition_id_t(1));
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->path, path_of(1, 1).string());
        EXPECT_EQ(ref->partition, nullptr);
        EXPECT_EQ(refs(1, 1), 1u);
        EXPECT_FALSE(reg->make_entry("dup", table_id_t(1), partition_id_t(1), false));
    }
    EXPECT_EQ(refs(1, 1), 0u);
    EXPECT_FALSE(reg->find_table_partition_entry(table_id_t(1), partition_id_t(2)));
    EXPECT_TRUE(reg->find_entries(table_id_t(2)).empty());
}

}  // namespace
