// A process that dies at any step of storing a schema file leaves the old
// schema or the new one, never a torn file: the store runs in a forked child
// that ends at a failpoint, and the parent reads what is there. An _exit keeps
// what the kernel holds, so this checks the order of the steps as a crash sees
// them; that each step is made durable is schema_file_sync_test's part.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "schema/schema_file.h"
#include "tests/support/crash_child.h"
#include "tests/utils/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using corvane::corvane_type;
using velmora::NO_COLUMN;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;
using velmora::schema::load_schema_from_file;

const descriptor OLD_SCHEMA({column_descriptor("id", corvane_type::INT64, false)}, {0}, 1);
const descriptor NEW_SCHEMA({column_descriptor("id", corvane_type::INT64, false),
                             column_descriptor("name", corvane_type::STRING, true)},
                            {0, NO_COLUMN}, 2);

TEST(schema_file_crash, a_crash_at_any_step_leaves_the_old_or_the_new_schema) {
    struct case_t {
        const char* point;
        bool renamed;  // the crash comes after the rename
    };
    const case_t cases[] = {
        {"schema.before_write", false}, {"file.write", false},         {"schema.after_write", false},
        {"file.sync", false},           {"schema.after_file_sync", false}, {"schema.after_rename", true},
        {"directory.sync", true},       {"schema.after_directory_sync", true},
    };
    const velmora::test::temp_dir dir;
    const fs::path path = dir / "schema";
    for (const auto& c : cases) {
        for (const bool replacing : {true, false}) {
            const auto prepare = [&] {
                if (replacing) {
                    OLD_SCHEMA.store_to_file(path);
                } else {
                    fs::remove(path);
                }
            };
            const unsigned crashes = velmora::test::crash_at_every_pass(
                c.point, prepare, [&] { NEW_SCHEMA.store_to_file(path); },
                [&](unsigned) {
                    std::optional<descriptor> expected;
                    if (c.renamed) {
                        expected = NEW_SCHEMA;
                    } else if (replacing) {
                        expected = OLD_SCHEMA;
                    }
                    if (expected) {
                        EXPECT_EQ(load_schema_from_file(path), *expected) << c.point << " replacing " << replacing;
                    } else {
                        EXPECT_FALSE(fs::exists(path)) << c.point;
                    }
                    // The temporary a crash leaves behind is overwritten by the next store.
                    NEW_SCHEMA.store_to_file(path);
                    EXPECT_EQ(load_schema_from_file(path), NEW_SCHEMA) << c.point;
                    EXPECT_FALSE(fs::exists(dir / "schema_tmp")) << c.point;
                });
            EXPECT_EQ(crashes, 1u) << c.point << " replacing " << replacing;
        }
    }
}

}  // namespace
