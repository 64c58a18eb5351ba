#include "java_interface/handle_table.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace velmora::jni {
namespace {

using ::testing::HasSubstr;

jlong handle_of(const int* object) { return static_cast<jlong>(reinterpret_cast<std::uintptr_t>(object)); }

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const errors::error& e) {
        return e.what();
    }
    return "accepted";
}

TEST(handle_table, hands_out_and_takes_back_each_release) {
    handle_table<int> table("thing");
    int object = 0;
    EXPECT_EQ(handle_of(&object), table.add(&object, 1));
    table.add(&object, 1);
    EXPECT_EQ(2u, table.count(&object));
    EXPECT_EQ(&object, table.get(handle_of(&object), 1, "one"));
    EXPECT_EQ(1, table.kind_of(handle_of(&object)));
    EXPECT_EQ(&object, table.remove(handle_of(&object)));
    EXPECT_EQ(&object, table.get(handle_of(&object)));
    EXPECT_EQ(&object, table.remove(handle_of(&object)));
    EXPECT_EQ(0u, table.count(&object));
}

TEST(handle_table, refuses_null_unknown_released_and_wrong_kind) {
    handle_table<int> table("thing");
    int live = 0;
    int released = 0;
    table.add(&live, 0);
    table.add(&released, 0);
    table.remove(handle_of(&released));
    EXPECT_EQ("Null thing handle", refusal([&] { table.get(0); }));
    EXPECT_EQ("Null thing handle", refusal([&] { table.remove(0); }));
    EXPECT_THAT(refusal([&] { table.get(handle_of(&released)); }), HasSubstr("Invalid thing handle 0x"));
    EXPECT_THAT(refusal([&] { table.remove(handle_of(&released)); }), HasSubstr("Invalid thing handle 0x"));
    EXPECT_THAT(refusal([&] { table.get(handle_of(&live) + 1); }), HasSubstr("Invalid thing handle 0x"));
    EXPECT_THAT(refusal([&] { table.get(handle_of(&live), 1, "special thing"); }),
                HasSubstr("is not a special thing"));
    EXPECT_EQ(1u, table.count(&live));
}

TEST(handle_table, lookups_run_beside_hand_outs_and_releases) {
    handle_table<int> table("thing");
    std::vector<int> objects(64);
    for (int& o : objects) {
        table.add(&o);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; r++) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                for (int& o : objects) {
                    if (table.get(handle_of(&o)) != &o) {
                        wrong++;
                    }
                }
            }
        });
    }
    int churn = 0;
    for (int round = 0; round < 2000; round++) {
        table.add(&churn);
        table.remove(handle_of(&churn));
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(0u, table.count(&churn));
}

}  // namespace
}  // namespace velmora::jni
