// The schema file's durability, seen in the system calls it makes: the bytes go
// to "<path>_tmp", which is fsynced and closed before it is renamed over the
// final name, and the directory is fsynced after the rename; a failed step
// throws and, up to the rename, leaves the old file as it was. The calls are
// recorded by tests/support/syscall_recorder (schema_file_sync.cmake).
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "schema/schema_file.h"
#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using corvane::corvane_type;
using syscall_recorder::call;
using syscall_recorder::event;
using velmora::NO_COLUMN;
using velmora::schema::column_descriptor;
using velmora::schema::descriptor;

const descriptor OLD_SCHEMA({column_descriptor("id", corvane_type::INT64, false)}, {0}, 1);
const descriptor NEW_SCHEMA({column_descriptor("id", corvane_type::INT64, false),
                             column_descriptor("name", corvane_type::STRING, true)},
                            {0, NO_COLUMN}, 2);

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class schema_file_sync : public testing::Test {
protected:
    // The calls other than writes, each file named relative to the directory ("." for itself).
    std::vector<std::string> steps(const std::vector<event>& events) const {
        const auto relative = [&](const fs::path& p) {
            return p == dir ? std::string(".") : p.lexically_relative(dir).string();
        };
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.what != call::write) {
                out.push_back(std::string(syscall_recorder::name(e.what)) + " " + relative(e.path) +
                              (e.what == call::rename ? " -> " + relative(e.to) : std::string()));
            }
        }
        return out;
    }

    const velmora::test::temp_dir scratch;
    const fs::path dir = fs::canonical(scratch.path());
    const fs::path path = dir / "schema";
    const fs::path tmp_path = dir / "schema_tmp";
};

TEST_F(schema_file_sync, the_temporary_is_fsynced_before_the_rename_and_the_directory_after) {
    const std::vector<std::string> expected = {
        "fsync schema_tmp", "close schema_tmp", "rename schema_tmp -> schema", "fsync .", "close .",
    };
    for (bool replacing : {true, false}) {
        if (replacing) {
            OLD_SCHEMA.store_to_file(path);
        } else {
            fs::remove(path);
        }
        syscall_recorder::start(dir);
        NEW_SCHEMA.store_to_file(path);
        const std::vector<event> events = syscall_recorder::stop();

        EXPECT_EQ(steps(events), expected) << "replacing " << replacing;
        // The whole schema is written to the temporary before its fsync, and nothing after.
        const auto sync =
            std::find_if(events.begin(), events.end(), [](const event& e) { return e.what == call::fsync; });
        ASSERT_NE(sync, events.end()) << "replacing " << replacing;
        EXPECT_EQ(sync->size, NEW_SCHEMA.serialize().size()) << "replacing " << replacing;
        for (auto e = events.begin(); e != events.end(); ++e) {
            if (e->what == call::write) {
                EXPECT_TRUE(e < sync && e->path == tmp_path)
                    << "replacing " << replacing << ": " << syscall_recorder::to_string(*e);
            }
        }
        EXPECT_EQ(listing(dir), std::set<std::string>{"schema"});
        EXPECT_EQ(velmora::schema::load_schema_from_file(path), NEW_SCHEMA);
    }
}

TEST_F(schema_file_sync, a_failed_step_throws_and_leaves_a_whole_schema_file) {
    struct case_t {
        const char* name;
        call what;
        fs::path on;
        const descriptor* left;  // the schema the final name holds afterwards
    };
    const case_t cases[] = {
        {"write of the temporary", call::write, tmp_path, &OLD_SCHEMA},
        {"fsync of the temporary", call::fsync, tmp_path, &OLD_SCHEMA},
        {"rename", call::rename, tmp_path, &OLD_SCHEMA},
        // Past the rename the new file is in place; the error still tells the
        // caller that it may not be durable yet.
        {"fsync of the directory", call::fsync, dir, &NEW_SCHEMA},
    };
    for (const auto& c : cases) {
        OLD_SCHEMA.store_to_file(path);
        const std::string old_text = file_text(path);
        syscall_recorder::start(dir);
        syscall_recorder::fail(c.what, c.on, 1, EIO);
        try {
            NEW_SCHEMA.store_to_file(path);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const errors::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO) << c.name;
        }
        const std::vector<event> events = syscall_recorder::stop();

        bool injected = false;
        for (const auto& e : events) {
            injected = injected || e.error != 0;
        }
        EXPECT_TRUE(injected) << c.name << ": the fault was not reached";
        if (c.left == &OLD_SCHEMA) {
            EXPECT_EQ(file_text(path), old_text) << c.name;
        }
        EXPECT_EQ(velmora::schema::load_schema_from_file(path), *c.left) << c.name;
        EXPECT_EQ(listing(dir), std::set<std::string>{"schema"}) << c.name;
        // No descriptor is left open: the last call on every file is its close.
        std::set<fs::path> open;
        for (const auto& e : events) {
            if (e.what == call::close) {
                open.erase(e.path);
            } else if (e.what == call::write || e.what == call::fsync) {
                open.insert(e.path);
            }
        }
        EXPECT_TRUE(open.empty()) << c.name << ": " << (open.empty() ? "" : open.begin()->string());
    }
}

}  // namespace
