// Fork-and-reopen crash tests: an operation runs in a forked child with a
// failpoint armed to end the child at one pass, as a crash there would; the
// parent then reopens what the child left and checks it. The child inherits
// the parent's memory, so the operation may use anything set up before. Call
// from the test's thread while no other thread of the test writes files.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "utils/failpoint.h"

namespace velmora::test {

enum class child_end {
    crashed,   // ended at the armed pass
    finished,  // ran the whole operation without reaching the pass
    failed,    // threw, or ended in another way (reported to the test)
};

// A child that hangs is ended by SIGALRM after this long, which its parent
// reports as a failure, so that a hang never stalls the run.
constexpr unsigned CHILD_SECONDS = 120;

// Runs `operation` in a child whose `point` ends the process at its nth pass.
inline child_end run_to_crash(const std::string& point, unsigned nth, const std::function<void()>& operation) {
    namespace fp = utils::failpoint;
    constexpr int THREW = fp::EXIT_STATUS + 1;
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t pid = ::fork();
    if (pid == -1) {
        ADD_FAILURE() << "fork failed";
        return child_end::failed;
    }
    if (pid == 0) {
        ::alarm(CHILD_SECONDS);
        fp::arm(point, fp::action::exit, nth);
        try {
            operation();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "crash child: %s\n", e.what());
            ::_exit(THREW);
        }
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "waitpid failed";
        return child_end::failed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == fp::EXIT_STATUS) {
        return child_end::crashed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return child_end::finished;
    }
    ADD_FAILURE() << "the child at pass " << nth << " of " << point << " ended with status " << status
                  << (WIFEXITED(status) && WEXITSTATUS(status) == THREW ? " (an exception)" : "");
    return child_end::failed;
}

// Runs `check` in a child process, so that the engine's threads it starts
// never live in the test's own process; its test failures fail the caller.
inline void check_in_child(const std::function<void()>& check) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1) << "fork failed";
    if (pid == 0) {
        ::alarm(CHILD_SECONDS);
        try {
            check();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "check threw: " << e.what();
        }
        std::fflush(nullptr);
        ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check child failed";
}

// For nth = 1, 2, ...: `prepare` sets up the state before the operation, a
// child crashes at the nth pass of `point` in `operation`, and `check(nth)`
// inspects what is left; until a child finishes without reaching the pass.
// Returns the number of crashes checked.
inline unsigned crash_at_every_pass(const std::string& point, const std::function<void()>& prepare,
                                    const std::function<void()>& operation,
                                    const std::function<void(unsigned)>& check) {
    constexpr unsigned LIMIT = 100000;  // a point passed in a loop without end
    for (unsigned nth = 1; nth <= LIMIT; nth++) {
        prepare();
        switch (run_to_crash(point, nth, operation)) {
            case child_end::crashed:
                check(nth);
                break;
            case child_end::finished:
                return nth - 1;
            case child_end::failed:
                return nth - 1;
        }
    }
    ADD_FAILURE() << point << " passed more than " << LIMIT << " times";
    return LIMIT;
}

}  // namespace velmora::test
