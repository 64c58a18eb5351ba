#include "utils/failpoint.h"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "tests/support/crash_child.h"
#include "utils/exceptions.h"
#include "utils/file.h"

namespace {

namespace fp = velmora::utils::failpoint;
using velmora::test::child_end;
using velmora::utils::file;

// The code of the system error `f` throws, 0 when it returns.
template <typename F>
int error_code_of(F&& f) {
    try {
        f();
    } catch (const errors::system_error& e) {
        return e.code().value();
    }
    return 0;
}

class failpoint_test : public testing::Test {
protected:
    void TearDown() override { fp::disarm_all(); }
};

TEST_F(failpoint_test, an_unarmed_point_does_nothing_and_counts_nothing) {
    EXPECT_NO_THROW(fp::check("p"));
    EXPECT_EQ(fp::passes("p"), 0u);
}

TEST_F(failpoint_test, fail_throws_eio_at_the_nth_pass_only_and_counts_every_pass) {
    fp::arm("p", fp::action::fail, 3);
    fp::arm("other", fp::action::count);
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
    try {
        fp::check("p");
        ADD_FAILURE() << "the third pass did not fail";
    } catch (const errors::system_error& e) {
        EXPECT_EQ(e.code().value(), EIO);
        EXPECT_NE(std::string(e.what()).find("failpoint p"), std::string::npos) << e.what();
    }
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
    EXPECT_EQ(fp::passes("p"), 4u);
    EXPECT_EQ(fp::passes("other"), 0u);
}

TEST_F(failpoint_test, keep_failing_fails_from_the_nth_pass_on_until_disarmed) {
    fp::arm("p", fp::action::keep_failing, 2);
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(error_code_of([] { fp::check("p"); }), EIO) << i;
    }
    EXPECT_EQ(fp::passes("p"), 4u);
    fp::disarm("p");
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
}

TEST_F(failpoint_test, a_prefix_and_a_step_name_one_point) {
    fp::arm("caller.step", fp::action::count);
    fp::check("caller", "step");
    fp::check("caller.step");
    fp::check("caller", "other");
    fp::check("", "caller.step");
    EXPECT_EQ(fp::passes("caller.step"), 3u);
}

TEST_F(failpoint_test, rearming_restarts_the_count_and_disarming_ends_it) {
    fp::arm("p", fp::action::fail, 2);
    fp::check("p");
    fp::arm("p", fp::action::fail, 2);
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), 0);
    EXPECT_EQ(error_code_of([] { fp::check("p"); }), EIO);
    fp::arm("q", fp::action::fail);
    fp::disarm("q");
    EXPECT_EQ(error_code_of([] { fp::check("q"); }), 0);
    EXPECT_EQ(fp::passes("p"), 2u);
    {
        const fp::scoped_arming arming("r", fp::action::fail);
        EXPECT_EQ(error_code_of([] { fp::check("r"); }), EIO);
    }
    EXPECT_EQ(error_code_of([] { fp::check("r"); }), 0);
    EXPECT_EQ(fp::passes("p"), 2u);
}

TEST_F(failpoint_test, exit_ends_a_forked_child_at_the_nth_pass) {
    int passed = 0;
    const auto operation = [&] {
        for (int i = 0; i < 3; i++) {
            fp::check("p");
            passed++;
        }
    };
    EXPECT_EQ(velmora::test::run_to_crash("p", 2, operation), child_end::crashed);
    EXPECT_EQ(velmora::test::run_to_crash("p", 4, operation), child_end::finished);
    EXPECT_EQ(passed, 0) << "the operation ran in the parent";
    EXPECT_EQ(fp::passes("p"), 0u) << "the child's arming leaked into the parent";
}

TEST_F(failpoint_test, a_forked_child_inherits_the_arming) {
    fp::arm("p", fp::action::exit, 2);
    fp::check("p");
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        fp::check("p");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == fp::EXIT_STATUS) << status;
    fp::disarm_all();
}

TEST_F(failpoint_test, the_file_code_fails_before_it_writes_or_syncs) {
    const velmora::test::temp_dir dir;
    const file f = file::for_writing(dir / "f");
    const std::string text = "abc";
    for (const char* point : {"file.write", "file.sync", "directory.sync"}) {
        const fp::scoped_arming arming(point, fp::action::fail);
        EXPECT_EQ(error_code_of([&] { f.write(text.data(), text.size()); }),
                  std::string(point) == "file.write" ? EIO : 0)
            << point;
        EXPECT_EQ(error_code_of([&] { f.write(0, text.data(), text.size()); }), 0) << point << " fails once";
        EXPECT_EQ(error_code_of([&] { f.sync(); }), std::string(point) == "file.sync" ? EIO : 0) << point;
        EXPECT_EQ(error_code_of([&] { velmora::utils::sync_directory(dir.path()); }),
                  std::string(point) == "directory.sync" ? EIO : 0)
            << point;
    }
    // The failed write wrote nothing: the two at the current position that passed made six bytes.
    EXPECT_EQ(f.size(), 6u);
}

}  // namespace
