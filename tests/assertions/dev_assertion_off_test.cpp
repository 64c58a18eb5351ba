// The development check as a build without developer mode compiles it.
#undef MORVEL_DEVELOPER_MODE
#include "assertions/assertion_logger.h"

#include <gtest/gtest.h>

namespace {

TEST(dev_assertion_off, false_condition_is_neither_evaluated_nor_reported) {
    int evaluated = 0;
    VELMORA_DEV_ASSERT(++evaluated == 100, "never printed " << ++evaluated);
    EXPECT_EQ(evaluated, 0);
}

void failing_production_check() { VELMORA_ASSERT(1 + 1 == 3, "sum"); }

TEST(dev_assertion_off_death, production_check_still_aborts) {
    EXPECT_EXIT(failing_production_check(), testing::KilledBySignal(SIGABRT), "1 \\+ 1 == 3 ; sum");
}

}  // namespace
