// The tavlin program as a user runs it: its exit status, its standard output
// and standard error, and its start without an argument vector.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/utils/temp_dir.h"

extern char** environ;

namespace {

struct run_result {
    int status;
    std::string out;
    std::string err;
};

std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
}

// Runs the program with exactly `args` as its argument vector (the program's
// name included, or not). Standard error goes to a file so that neither pipe
// can fill while the other is read.
run_result run(std::vector<std::string> args, const velmora::test::temp_dir& dir) {
    int out_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    const std::string err_path = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, TAVLIN_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    EXPECT_EQ(spawned, 0);
    run_result r{-1, drain(out_pipe[0]), ""};
    ::close(out_pipe[0]);
    int wstatus = 0;
    EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus)) << "status " << wstatus;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return r;
}

TEST(tavlin_program, dumps_a_layout_file) {
    velmora::test::temp_dir dir;
    // One level holding segment 5, the tag, and a checksum that is not checked.
    std::vector<char> bytes;
    for (std::uint64_t w : {1, 1, 5, 0, 0, 0}) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>(w >> (8 * i)));
        }
    }
    bytes.insert(bytes.end(), {'\x78', '\x56', '\x34', '\x12'});
    const std::string path = (dir / "_layout_5").string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const run_result r = run({"tavlin", path}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string rule = std::string(84, '-') + "\n";
    EXPECT_EQ(r.out, "Processing layout " + path + "\nlevels: 1\n" + rule +
                         "level        | size         | segment seqnos" + std::string(40, ' ') + "\n" + rule +
                         "0            | 1            | 5      \n" + rule +
                         "segments     | max seqno    | crc" + std::string(51, ' ') + "\n" + rule +
                         "1            | 5            | 12345678" + std::string(46, ' ') + "\n" + rule);
}

TEST(tavlin_program, usage_line_with_and_without_a_program_name) {
    velmora::test::temp_dir dir;
    const run_result named = run({"my-tavlin"}, dir);
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "Usage: my-tavlin <layout_path>\n");
    EXPECT_EQ(named.err, "");

    // An empty argument vector; newer kernels pass an empty name instead.
    const run_result nameless = run({}, dir);
    EXPECT_EQ(nameless.status, 0);
    EXPECT_TRUE(nameless.out == "Usage: tavlin <layout_path>\n" || nameless.out == "Usage:  <layout_path>\n")
        << nameless.out;
}

TEST(tavlin_program, a_failure_exits_with_status_1_and_its_message_on_standard_error) {
    velmora::test::temp_dir dir;
    const std::string missing = (dir / "_layout_9").string();
    const run_result r = run({"tavlin", missing}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing layout " + missing + "\n");
    EXPECT_EQ(r.err.rfind("An exception occurred:\n:", 0), 0U) << r.err;
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

}  // namespace
