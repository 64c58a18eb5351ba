#include "utils/log.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/exceptions.h"

namespace {

using logging::level;

class log_file : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id keep test processes that run side by side from sharing a file.
        path = std::filesystem::temp_directory_path() /
               (std::string("log_test_") + info->name() + "_" + std::to_string(getpid()) + ".log");
        // The logger appends, so a leftover file with the same name would add its lines to the
        // text compared.
        std::filesystem::remove(path);
    }
    void TearDown() override {
        // Stopping comes first so that the file is no longer in use when it is removed. Most tests
        // have shut down already, so this call must also return when the logger is down.
        logging::shutdown();
        std::filesystem::remove(path);
    }

    // A missing file gives an empty string, because nothing can be read from the unopened stream.
    std::string contents() const {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::filesystem::path path;
};

TEST_F(log_file, content_is_complete_when_shutdown_returns) {
    logging::setup(level::INFO, path.string());
    logging::info("A");
    logging::info("B {}", 2);
    // Doubled braces are format escapes: {{}} prints {} and only the last pair takes the argument.
    logging::info("C {{}} {}", std::string("x"));
    logging::shutdown();
    EXPECT_EQ(contents(), "[INFO] A\n[INFO] B 2\n[INFO] C {} x\n");
}

// A process that the host starts (a JVM may) must not inherit the log file.
TEST_F(log_file, file_is_closed_on_exec) {
    const std::filesystem::path fds = "/proc/self/fd";
    if (!std::filesystem::exists(fds)) {
        GTEST_SKIP() << "no " << fds.string();
    }
    logging::setup(level::INFO, path.string());
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec) == path) {
            const int fd = std::stoi(entry.path().filename().string());
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
            ++found;
        }
    }
    EXPECT_EQ(found, 1);
}

// A normal exit delivers every queued message: a child process logs many
// messages and returns from main without shutting the logger down.
TEST_F(log_file, normal_exit_writes_every_queued_message) {
    constexpr int MESSAGES = 100000;
    const std::string count = std::to_string(MESSAGES);
    const std::string file = path.string();
    char* const argv[] = {const_cast<char*>(LOG_EXIT_CHILD), const_cast<char*>(file.c_str()),
                          const_cast<char*>(count.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, LOG_EXIT_CHILD, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::istringstream lines(contents());
    int next = 0;
    for (std::string line; std::getline(lines, line); ++next) {
        ASSERT_EQ(line, "[INFO] message " + std::to_string(next));
    }
    EXPECT_EQ(next, MESSAGES);
}

TEST_F(log_file, library_unload_shuts_the_logger_down) {
    logging::setup(level::INFO, path.string());
    logging::info("last words");
    // The unload hook has to finish the file by itself, as the content is read straight after it.
    JNI_OnUnload(nullptr, nullptr);
    EXPECT_EQ(contents(), "[INFO] last words\n");
    logging::info("dropped");
}

TEST_F(log_file, setup_level_filters_messages) {
    struct case_t {
        level setup_level;
        const char* expected;
    };
    const case_t cases[] = {
        {level::TRACE, "[TRACE] t\n[DEBUG] d\n[INFO] i\n[WARNING] w\n[ERROR] e\n"},
        {level::DEBUG, "[DEBUG] d\n[INFO] i\n[WARNING] w\n[ERROR] e\n"},
        {level::INFO, "[INFO] i\n[WARNING] w\n[ERROR] e\n"},
        {level::WARNING, "[WARNING] w\n[ERROR] e\n"},
        {level::ERROR, "[ERROR] e\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setup_level));
        // The cases share one path, so without this each would also see the lines of the case
        // before.
        std::filesystem::remove(path);
        logging::setup(c.setup_level, path.string());
        // The messages go in from the lowest level up. With WARNING set, t, d and i are dropped,
        // while w and e reach the file.
        logging::detail::log(level::TRACE, "t");
        logging::debug("d");
        logging::info("i");
        logging::warn("w");
        logging::error("e");
        logging::shutdown();
        EXPECT_EQ(contents(), c.expected);
    }
}

TEST_F(log_file, setup_at_off_starts_nothing) {
    logging::setup(level::OFF, path.string());
    logging::error("dropped");
    logging::shutdown();
    // An empty file would fail too: at OFF the sink must not even be opened, which would create
    // it.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(log_file, file_is_appended_to) {
    {
        // The unnamed stream is closed at the end of the statement, so the old line is on disk
        // before the logger opens the file.
        std::ofstream(path) << "old\n";
    }
    logging::setup(level::INFO, path.string());
    logging::info("new");
    logging::shutdown();
    EXPECT_EQ(contents(), "old\n[INFO] new\n");
}

TEST_F(log_file, concurrent_writers_keep_their_own_order) {
    constexpr int THREADS = 8;
    constexpr int MESSAGES = 2000;
    logging::setup(level::DEBUG, path.string());
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < MESSAGES; ++i) {
                logging::debug("{} {}", t, i);
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    logging::shutdown();

    std::vector<int> next(THREADS, 0);
    std::istringstream lines(contents());
    std::string tag;
    int t = 0;
    int i = 0;
    // Lines of different threads may interleave, but the numbers of one thread must run 0, 1, 2
    // and so on. next[t] is the number due, so a lost, repeated or swapped record stops the test
    // here.
    while (lines >> tag >> t >> i) {
        ASSERT_EQ(tag, "[DEBUG]");
        ASSERT_GE(t, 0);
        ASSERT_LT(t, THREADS);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
    // Catches what the loop cannot: records missing at the end of a thread's run, or parsing that
    // stopped early.
    for (int n : next) {
        EXPECT_EQ(n, MESSAGES);
    }
}

TEST_F(log_file, failed_setup_throws_and_a_later_setup_works) {
    // The parent directory does not exist, so the log file cannot be created.
    const auto missing = std::filesystem::temp_directory_path() / "log_test_no_such_dir" / "x.log";
    try {
        logging::setup(level::INFO, missing.string());
        FAIL() << "no error";
    } catch (const errors::fatal_error& e) {
        EXPECT_STREQ(e.what(), "Failed to set up a logger thread");
    }
    logging::info("dropped while down");
    // The failed attempt must leave the logger fully down, or this setup would be ignored as a
    // second one.
    logging::setup(level::INFO, path.string());
    logging::info("kept");
    logging::shutdown();
    EXPECT_EQ(contents(), "[INFO] kept\n");
}

TEST_F(log_file, second_setup_keeps_first_sink_and_level) {
    const auto other = path.string() + ".other";
    logging::setup(level::WARNING, path.string());
    // This call must change nothing: under TRACE the info message would pass, and a new sink would
    // create the other file.
    logging::setup(level::TRACE, other);
    logging::info("dropped");
    logging::warn("first");
    logging::shutdown();
    EXPECT_EQ(contents(), "[WARNING] first\n");
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(log_file, shutdown_while_down_returns_and_later_messages_are_dropped) {
    logging::shutdown();
    logging::setup(level::INFO, path.string());
    logging::info("before");
    logging::shutdown();
    logging::info("after");
    logging::shutdown();
    EXPECT_EQ(contents(), "[INFO] before\n");
}

TEST_F(log_file, concurrent_shutdowns_both_return_after_the_sink_closed) {
    logging::setup(level::INFO, path.string());
    for (int i = 0; i < 1000; ++i) {
        logging::info("{}", i);
    }
    std::atomic<int> complete{0};
    std::vector<std::thread> stoppers;
    for (int t = 0; t < 2; ++t) {
        // Each thread counts lines as soon as its own shutdown returns. complete reaches 2 only if
        // the call that finds a stop already under way also waits for it; one returning at once
        // could see fewer than 1000 lines.
        stoppers.emplace_back([&] {
            logging::shutdown();
            std::ifstream in(path);
            int lines = 0;
            for (std::string line; std::getline(in, line);) {
                ++lines;
            }
            if (lines == 1000) {
                ++complete;
            }
        });
    }
    for (auto& s : stoppers) {
        s.join();
    }
    EXPECT_EQ(complete.load(), 2);
}

TEST_F(log_file, off_and_unknown_levels_are_dropped_not_taken_for_stop) {
    logging::setup(level::TRACE, path.string());
    logging::detail::log(level::OFF, "off");
    logging::detail::log(static_cast<level>(7), "seven");
    logging::detail::log(static_cast<level>(-1), "negative");
    // Had one of the odd levels ended the logger, this record would be missing.
    logging::info("still up");
    logging::shutdown();
    EXPECT_EQ(contents(), "[INFO] still up\n");
}

TEST_F(log_file, write_failures_lose_records_but_not_the_logger) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    logging::setup(level::INFO, "/dev/full");
    // Writes to /dev/full fail for lack of space. Each record is over 100 characters, so 5000 of
    // them exceed 500 kB, which makes it likely that buffers overflow while logging is still going
    // on.
    for (int i = 0; i < 5000; ++i) {
        logging::info("{:>100}", i);
    }
    logging::shutdown();
    logging::setup(level::INFO, path.string());
    logging::info("after");
    logging::shutdown();
    EXPECT_EQ(contents(), "[INFO] after\n");
}

}  // namespace
