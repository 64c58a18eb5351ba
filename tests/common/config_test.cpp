#include "common/config.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "utils/exceptions.h"
#include "utils/log.h"

namespace {

using velmora::config;

// Every key with a getter that reads its value as a number (switches as 0 or 1).
struct key_t {
    std::string_view name;
    std::function<uint64_t(const config&)> get;
};

const key_t KEYS[] = {
    {config::oroch_compression_param_name, [](const config& c) { return uint64_t{c.is_oroch_enabled()}; }},
    {config::lz4_compression_param_name, [](const config& c) { return uint64_t{c.is_lz4_enabled()}; }},
    {config::memtable_max_size_param_name, [](const config& c) { return c.get_memtable_max_size(); }},
    {config::merge_tree_fanout_param_name, [](const config& c) { return c.get_merge_tree_fanout(); }},
    {config::merge_tree_first_level_size_param_name,
     [](const config& c) { return c.get_merge_tree_first_level_size(); }},
    {config::merge_tree_column_block_size_hint_param_name,
     [](const config& c) { return c.get_merge_tree_column_block_size_hint(); }},
    {config::merge_tree_segment_key_index_granularity_param_name,
     [](const config& c) { return c.get_merge_tree_segment_key_index_granularity(); }},
    {config::data_region_size_param_name, [](const config& c) { return c.get_data_region_size(); }},
    {config::thread_pool_thread_count_param_name,
     [](const config& c) { return uint64_t{c.get_thread_pool_thread_count()}; }},
    {config::merge_tree_block_cache_size_param_name,
     [](const config& c) { return c.get_merge_tree_block_cache_size(); }},
};

class config_env : public testing::Test {
protected:
    // Variables inherited from the calling shell would otherwise change the defaults the tests
    // expect.
    void SetUp() override { clear_env(); }
    // Runs even when a test stops halfway, so a value it has set does not leak into the next one.
    void TearDown() override { clear_env(); }

    static void clear_env() {
        for (const key_t& k : KEYS) {
            // unsetenv needs a terminated string, which a string_view does not promise, hence the
            // copy.
            unsetenv(std::string(k.name).c_str());
        }
    }
};

// Returns the message of the error thrown by f, or "no error" if it returns normally, so a missing
// throw shows up as a text mismatch. Exceptions not derived from errors::error pass through and
// fail the test.
std::string error_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const errors::error& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(config_env, defaults_without_environment) {
    const config c;
    EXPECT_TRUE(c.is_oroch_enabled());
    EXPECT_TRUE(c.is_lz4_enabled());
    EXPECT_EQ(c.get_memtable_max_size(), 67108864u);
    EXPECT_EQ(c.get_merge_tree_fanout(), 4u);
    EXPECT_EQ(c.get_merge_tree_first_level_size(), 1u);
    EXPECT_EQ(c.get_merge_tree_column_block_size_hint(), 8192u);
    EXPECT_EQ(c.get_merge_tree_segment_key_index_granularity(), 512u);
    EXPECT_EQ(c.get_data_region_size(), 2147483648u);
    EXPECT_EQ(c.get_thread_pool_thread_count(), std::thread::hardware_concurrency());
    EXPECT_EQ(c.get_merge_tree_block_cache_size(), 4294967296u);
}

TEST_F(config_env, each_variable_sets_its_own_field_only) {
    // Built before any variable is set, so it holds the plain defaults for the whole loop.
    const config defaults;
    for (const key_t& k : KEYS) {
        SCOPED_TRACE(std::string(k.name));
        // A switch takes the opposite of its default; a number takes 3.
        const bool is_switch = k.name == config::oroch_compression_param_name ||
                               k.name == config::lz4_compression_param_name;
        const uint64_t expected = is_switch ? 0 : 3;
        setenv(std::string(k.name).c_str(), is_switch ? "false" : "3", 1);
        const config c;
        for (const key_t& other : KEYS) {
            // The key just set must show the new value and all others their defaults, which
            // catches a variable wired to the wrong field.
            EXPECT_EQ(other.get(c), other.name == k.name ? expected : other.get(defaults)) << other.name;
        }
        // Unset within the loop, or the next round would see two changed fields.
        unsetenv(std::string(k.name).c_str());
    }
}

// The two values fail at different stages: "0" converts but is not allowed, while "many" fails in
// the conversion itself, whose message is "stoull".
TEST_F(config_env, bad_environment_value_fails_construction) {
    setenv("MERGE_TREE_FANOUT", "0", 1);
    EXPECT_EQ(error_text([] { config c; }), "Invalid value passed as config parameter");
    setenv("MERGE_TREE_FANOUT", "many", 1);
    EXPECT_EQ(error_text([] { config c; }), "stoull");
}

struct parse_case {
    std::string_view name;
    std::string_view value;
    std::optional<uint64_t> expected;  // empty: refused
    // Read only when expected is empty.
    std::string_view error;
};

constexpr std::string_view INVALID = "Invalid value passed as config parameter";
// Begins with the whole text of INVALID, so only a comparison of complete messages tells the two
// apart.
constexpr std::string_view OUT_OF_RANGE = "Invalid value passed as config parameter. Out of range";

const parse_case PARSE_CASES[] = {
    // Switches: true/false in any case, 0 and 1, nothing else.
    {config::lz4_compression_param_name, "FALSE", 0, {}},
    {config::lz4_compression_param_name, "False", 0, {}},
    {config::lz4_compression_param_name, "0", 0, {}},
    {config::lz4_compression_param_name, "TRUE", 1, {}},
    {config::lz4_compression_param_name, "tRuE", 1, {}},
    {config::lz4_compression_param_name, "1", 1, {}},
    {config::lz4_compression_param_name, " 1x", 1, {}},
    {config::oroch_compression_param_name, "false", 0, {}},
    {config::lz4_compression_param_name, "2", {}, INVALID},
    {config::lz4_compression_param_name, "-1", {}, INVALID},
    {config::lz4_compression_param_name, "yes", {}, "stoull"},
    {config::lz4_compression_param_name, "truex", {}, "stoull"},
    {config::lz4_compression_param_name, "", {}, "stoull"},
    // Numbers: the standard conversion, trailing text ignored.
    {config::memtable_max_size_param_name, "1048576MiB", 1048576, {}},
    {config::memtable_max_size_param_name, " 42", 42, {}},
    {config::memtable_max_size_param_name, "+7", 7, {}},
    {config::memtable_max_size_param_name, "18446744073709551615", 18446744073709551615u, {}},
    {config::memtable_max_size_param_name, "18446744073709551616", {}, "stoull"},
    {config::memtable_max_size_param_name, "abc", {}, "stoull"},
    {config::memtable_max_size_param_name, "  ", {}, "stoull"},
    {config::memtable_max_size_param_name, "-5", {}, INVALID},
    {config::memtable_max_size_param_name, " \t-0", {}, INVALID},
    {config::memtable_max_size_param_name, "-18446744073709551615", {}, INVALID},
    {config::merge_tree_first_level_size_param_name, "-1", {}, INVALID},
    // A minus sign without a number is the conversion's error; minus zero is zero.
    {config::memtable_max_size_param_name, "-abc", {}, "stoull"},
    {config::memtable_max_size_param_name, " -", {}, "stoull"},
    {config::memtable_max_size_param_name, "-18446744073709551616", {}, "stoull"},
    {config::merge_tree_first_level_size_param_name, "-0", 0, {}},
    {config::lz4_compression_param_name, "-0", 0, {}},
    {config::merge_tree_first_level_size_param_name, "3", 3, {}},
    // Zero would divide by zero or never end a loop, except where nothing reads the value.
    {config::memtable_max_size_param_name, "0", {}, INVALID},
    {config::data_region_size_param_name, "0", {}, INVALID},
    {config::thread_pool_thread_count_param_name, "0", {}, INVALID},
    {config::merge_tree_fanout_param_name, "0", {}, INVALID},
    {config::merge_tree_segment_key_index_granularity_param_name, "0", {}, INVALID},
    {config::merge_tree_column_block_size_hint_param_name, "0", {}, INVALID},
    {config::merge_tree_first_level_size_param_name, "0", 0, {}},
    // A block cache of zero bytes is off.
    {config::merge_tree_block_cache_size_param_name, "0", 0, {}},
    {config::merge_tree_block_cache_size_param_name, "1073741824", 1073741824, {}},
    {config::merge_tree_block_cache_size_param_name, "-1", {}, INVALID},
    // The thread count is 32 bits wide.
    {config::thread_pool_thread_count_param_name, "4294967295", 4294967295u, {}},
    {config::thread_pool_thread_count_param_name, "4294967296", {}, OUT_OF_RANGE},
    {config::merge_tree_fanout_param_name, "8", 8, {}},
    {config::merge_tree_column_block_size_hint_param_name, "100", 100, {}},
    {config::merge_tree_segment_key_index_granularity_param_name, "64", 64, {}},
    {config::data_region_size_param_name, "4096", 4096, {}},
};

TEST_F(config_env, set_param_parses_or_keeps_old_value) {
    for (const parse_case& pc : PARSE_CASES) {
        SCOPED_TRACE(std::string(pc.name) + "=" + std::string(pc.value));
        config c;
        const config defaults;
        // The result is dereferenced without a check for the end, so each name in PARSE_CASES must
        // also be in KEYS.
        const key_t& key = *std::find_if(std::begin(KEYS), std::end(KEYS),
                                         [&](const key_t& k) { return k.name == pc.name; });
        if (pc.expected) {
            c.set_param(pc.name, pc.value);
            EXPECT_EQ(key.get(c), *pc.expected);
        } else {
            EXPECT_EQ(error_text([&] { c.set_param(pc.name, pc.value); }), pc.error);
        }
        for (const key_t& other : KEYS) {
            // Skips only a key that was set successfully. After a refusal the key itself is
            // checked too and must still hold its default.
            if (other.name != pc.name || !pc.expected) {
                EXPECT_EQ(other.get(c), other.get(defaults)) << other.name;
            }
        }
    }
}

TEST_F(config_env, environment_parses_like_set_param) {
    for (const parse_case& pc : PARSE_CASES) {
        SCOPED_TRACE(std::string(pc.name) + "=" + std::string(pc.value));
        const std::string name(pc.name);
        // An empty text leaves the variable defined but empty, which must be refused and not
        // treated as unset.
        setenv(name.c_str(), std::string(pc.value).c_str(), 1);
        const key_t& key = *std::find_if(std::begin(KEYS), std::end(KEYS),
                                         [&](const key_t& k) { return k.name == pc.name; });
        if (pc.expected) {
            EXPECT_EQ(key.get(config()), *pc.expected);
        } else {
            EXPECT_EQ(error_text([] { config c; }), pc.error);
        }
        unsetenv(name.c_str());
    }
}

// The only test of the process-wide object: a failed first construction is retried.
TEST_F(config_env, get_config_retries_after_a_bad_environment) {
    // The bad value has to be in place before the first successful get_config() of the process,
    // because an object already built would not fail.
    setenv("DATA_REGION_SIZE", "0", 1);
    EXPECT_EQ(error_text([] { config::get_config(); }), INVALID);
    // Failing a second time shows that the first failure left no half-built object to be returned.
    EXPECT_EQ(error_text([] { config::get_config(); }), INVALID);
    unsetenv("DATA_REGION_SIZE");
    EXPECT_EQ(config::get_config().get_data_region_size(), 2147483648u);
}

TEST_F(config_env, refused_value_keeps_the_value_set_before) {
    config c;
    // Starts from 7, not the default, so keeping the old value can be told from resetting it. The
    // refused 4294967296 is 2^32, which would become 0 if cut to 32 bits.
    c.set_param(config::thread_pool_thread_count_param_name, "7");
    EXPECT_EQ(error_text([&] { c.set_param(config::thread_pool_thread_count_param_name, "4294967296"); }),
              OUT_OF_RANGE);
    EXPECT_EQ(c.get_thread_pool_thread_count(), 7u);
    // The default is true, so a reset would be visible here as well.
    c.set_param(config::lz4_compression_param_name, "false");
    EXPECT_THROW(c.set_param(config::lz4_compression_param_name, "yes"), errors::error);
    EXPECT_FALSE(c.is_lz4_enabled());
    c.set_param(config::merge_tree_fanout_param_name, "8");
    EXPECT_THROW(c.set_param(config::merge_tree_fanout_param_name, "-8"), errors::error);
    EXPECT_EQ(c.get_merge_tree_fanout(), 8u);
}

TEST_F(config_env, unknown_names_are_refused) {
    config c;
    // Names must match exactly: a different case, a trailing space, an empty name and a mere
    // prefix are all refused.
    for (const char* name : {"merge_tree_fanout", "MERGE_TREE_FANOUT ", "", "MERGE_TREE"}) {
        EXPECT_EQ(error_text([&] { c.set_param(name, "8"); }),
                  std::string("Unexpected name in config parameter:") + name);
    }
    EXPECT_EQ(c.get_merge_tree_fanout(), 4u);
}

// A file that cannot be opened yields an empty string, which then fails the caller's comparison.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(config_env, set_param_logs_new_value_at_debug) {
    // The process id keeps test processes running at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() / ("config_test_" + std::to_string(getpid()) + ".log");
    // Process ids are reused, and the whole file is compared below, so lines from an earlier run
    // must go.
    std::filesystem::remove(path);
    logging::setup(logging::level::DEBUG, path.string());
    config c;
    c.set_param(config::lz4_compression_param_name, "False");
    c.set_param(config::merge_tree_fanout_param_name, "8");
    c.set_param(config::thread_pool_thread_count_param_name, "4294967295");
    // A refused value must not be logged, so no line for it appears in the expected text.
    EXPECT_THROW(c.set_param(config::merge_tree_fanout_param_name, "0"), errors::error);
    // Logging is shut down first, so that the file is read after the last write.
    logging::shutdown();
    EXPECT_EQ(read_file(path),
              "[DEBUG] Set parameter ENABLE_LZ4_COMPRESSION to false\n"
              "[DEBUG] Set parameter MERGE_TREE_FANOUT to 8\n"
              "[DEBUG] Set parameter THREAD_POOL_THREAD_COUNT to 4294967295\n");
    std::filesystem::remove(path);
}

}  // namespace
