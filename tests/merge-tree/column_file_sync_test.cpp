// The column writer's durability, seen in the system calls it makes: close
// fsyncs the file after its last write and before it returns, and once a write
// or the fsync fails nothing more reaches the file. The calls are recorded by
// tests/support/syscall_recorder (wrapped at link time, column_file_sync.cmake).
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "merge-tree/column_file.h"
#include "merge-tree/column_file_creator.h"
#include "tests/merge-tree/column_file_test_util.h"
#include "tests/support/syscall_recorder.h"
#include "tests/utils/temp_dir.h"
#include "utils/exceptions.h"

namespace {

namespace fs = std::filesystem;
using namespace column_file_test;
using syscall_recorder::call;
using syscall_recorder::event;
using velmora::merge_tree::column_creator;
using velmora::schema::column_descriptor;
using type = corvane::corvane_type;

// Small blocks, so that a file of a few values is written in many calls.
constexpr size_t BLOCK_HINT = 4;

std::vector<value> make_values(const column_descriptor& d, size_t count) {
    std::vector<value> out;
    for (size_t i = 0; i < count; ++i) {
        if (d.nullable && i % 3 == 1) {
            out.emplace_back(std::nullopt);
        } else if (d.size == 0) {
            out.emplace_back(bytes_of("value-" + std::to_string(i)));
        } else {
            out.emplace_back(bytes_of_int(static_cast<int32_t>(i * 1000)));
        }
    }
    return out;
}

fs::path column_path(const velmora::test::temp_dir& dir, const column_descriptor& d) {
    return velmora::merge_tree::column_file::file_name(fs::canonical(dir.path()), d);
}

std::vector<event> events_on(const std::vector<event>& events, const fs::path& path) {
    std::vector<event> out;
    for (const auto& e : events) {
        if (e.path == path) {
            out.push_back(e);
        }
    }
    return out;
}

std::string describe(const std::vector<event>& events) {
    std::string text;
    for (const auto& e : events) {
        text += "\n  " + syscall_recorder::to_string(e);
    }
    return text;
}

struct column_case {
    const char* name;
    column_descriptor column;
    size_t values;
};

const column_case COLUMNS[] = {
    {"nullable fixed-size, several blocks and a null bitmap", column_descriptor("n", type::INT32, true), 10},
    {"variable-length, data and boundary blocks", column_descriptor("s", type::STRING, false), 10},
    {"empty", column_descriptor("e", type::STRING, true), 0},
};

TEST(column_file_sync, close_fsyncs_every_written_byte_before_it_returns) {
    const scoped_hint hint(BLOCK_HINT);
    for (const auto& c : COLUMNS) {
        const velmora::test::temp_dir dir;
        const fs::path path = column_path(dir, c.column);
        column_creator creator(dir.path(), c.column);
        syscall_recorder::start(dir.path());
        for (const auto& v : make_values(c.column, c.values)) {
            creator.add_value(view_of(v));
        }
        creator.close();
        const std::vector<event> events = events_on(syscall_recorder::stop(), path);

        // Writes, then the one fsync with the whole file there, then the close.
        ASSERT_GE(events.size(), 3u) << c.name << describe(events);
        const event& sync = events[events.size() - 2];
        EXPECT_EQ(sync.what, call::fsync) << c.name << describe(events);
        EXPECT_EQ(sync.size, fs::file_size(path)) << c.name << ": bytes written after the fsync";
        EXPECT_EQ(events.back().what, call::close) << c.name << describe(events);
        for (size_t i = 0; i + 2 < events.size(); ++i) {
            EXPECT_EQ(events[i].what, call::write) << c.name << describe(events);
        }
    }
}

// What one call of the writer did: returned, failed with the injected EIO, or
// was refused with the writer's own error.
enum class outcome { ok, injected, refused };

template <typename Call>
outcome run(Call call) {
    try {
        call();
        return outcome::ok;
    } catch (const errors::system_error& e) {
        return e.code().value() == EIO ? outcome::injected : outcome::refused;
    } catch (const errors::error&) {
        return outcome::refused;
    }
}

TEST(column_file_sync, after_a_failed_write_or_fsync_nothing_more_is_written) {
    const scoped_hint hint(BLOCK_HINT);
    const column_descriptor column("s", type::STRING, true);
    const std::vector<value> values = make_values(column, 10);

    // The number of writes of a clean run gives the faults to try: each write, then the fsync.
    size_t writes = 0;
    {
        const velmora::test::temp_dir dir;
        syscall_recorder::start(dir.path());
        write_column(dir.path(), column, values);
        for (const auto& e : syscall_recorder::stop()) {
            writes += e.what == call::write ? 1 : 0;
        }
    }
    ASSERT_GE(writes, 5u) << "too few writes to cover blocks, bitmap, header table and footer";
    struct fault {
        call what;
        int nth;
    };
    std::vector<fault> faults;
    for (size_t k = 1; k <= writes; ++k) {
        faults.push_back({call::write, static_cast<int>(k)});
    }
    faults.push_back({call::fsync, 1});

    for (const auto& f : faults) {
        const std::string name = (f.what == call::write ? "write " : "fsync ") + std::to_string(f.nth);
        const velmora::test::temp_dir dir;
        const fs::path path = column_path(dir, column);
        syscall_recorder::start(dir.path());
        syscall_recorder::fail(f.what, path, f.nth, EIO);
        std::vector<outcome> outcomes;
        {
            column_creator creator(dir.path(), column);
            for (const auto& v : values) {
                outcomes.push_back(run([&] { creator.add_value(view_of(v)); }));
            }
            outcomes.push_back(run([&] { creator.close(); }));
            if (outcomes.back() == outcome::injected) {
                // A close that failed leaves a creator that refuses to call the file complete.
                outcomes.push_back(run([&] { creator.close(); }));
            }
        }
        const std::vector<event> events = events_on(syscall_recorder::stop(), path);

        // The failure surfaces once, in the call that hit it, and every later call is refused.
        size_t failed_call = 0;
        while (failed_call < outcomes.size() && outcomes[failed_call] == outcome::ok) {
            ++failed_call;
        }
        ASSERT_LT(failed_call, outcomes.size()) << name << ": the fault went unreported";
        EXPECT_EQ(outcomes[failed_call], outcome::injected) << name;
        for (size_t i = failed_call + 1; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i], outcome::refused) << name << ": call " << i << " after the failure";
        }

        // After the failed call the file is only closed, once.
        size_t failed_event = 0;
        while (failed_event < events.size() && events[failed_event].error == 0) {
            ++failed_event;
        }
        ASSERT_LT(failed_event, events.size()) << name << ": the fault was not reached" << describe(events);
        ASSERT_EQ(events.size(), failed_event + 2) << name << describe(events);
        EXPECT_EQ(events.back().what, call::close) << name << describe(events);
    }
}

}  // namespace
