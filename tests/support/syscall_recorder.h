// Records the file system calls a test program makes on files under one
// directory, in the order they were made, and fails a chosen one on request.
// A program using it links syscall_recorder.cpp with --wrap=write,--wrap=pwrite,
// --wrap=fsync,--wrap=close (the calls of the static file code) and gets rename,
// mkdir, remove and unlinkat by interposition, as libstdc++ calls them from the
// shared library. Calls from any thread are recorded; start, stop and fail
// belong to the test's thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace syscall_recorder {

// mkdir: a directory made; remove: a file or directory removed (remove or unlinkat).
enum class call { write, fsync, close, rename, mkdir, remove };

struct event {
    call what;
    std::filesystem::path path;  // the file the descriptor was open on; the source of a rename; the path made or removed
    std::filesystem::path to;    // the target of a rename
    unsigned long long size;     // for fsync: the file's size when it was synced
    int error;                   // the errno injected, 0 for a real call
};

// Starts recording calls on files under `root`, dropping earlier events and faults.
void start(const std::filesystem::path& root);
// Stops recording and returns what was recorded.
std::vector<event> stop();
// The nth call (from 1) of `what` on `path` after `start` fails with `error` instead of running.
void fail(call what, const std::filesystem::path& path, int nth, int error);

const char* name(call what);
// The event for a failure message: the call, its paths, the synced size, an injected error.
std::string to_string(const event& e);

}  // namespace syscall_recorder
