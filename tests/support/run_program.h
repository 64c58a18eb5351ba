// Runs a built program as a user would, for the tests of the command-line
// programs: exactly the given argument vector (its own name included, or not),
// and the exit status, standard output and standard error it ends with.
// Standard error goes to a file so that neither pipe can fill while the other
// is read. One thread.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::test {

struct program_result {
    int status;       // the exit status, -1 when the program did not exit
    std::string out;  // standard output
    std::string err;  // standard error
};

inline std::string drain_fd(int fd) {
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

// Runs `program` with `args` as its argument vector in the working directory
// `cwd` (the caller's when empty); `scratch` receives the standard error file.
inline program_result run_program(const char* program, std::vector<std::string> args,
                                  const std::filesystem::path& scratch, const std::filesystem::path& cwd = {}) {
    int out_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    const std::string err_path = (scratch / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string cwd_text = cwd.string();
    if (!cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, cwd_text.c_str());
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    EXPECT_EQ(spawned, 0);
    program_result r{-1, drain_fd(out_pipe[0]), ""};
    ::close(out_pipe[0]);
    int wstatus = 0;
    EXPECT_EQ(::waitpid(pid, &wstatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(wstatus)) << "status " << wstatus;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    std::ifstream err(err_path);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return r;
}

}  // namespace velmora::test
