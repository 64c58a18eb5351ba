// Holds back the opening of one chosen file until the test lets it go on or
// fail, and counts the opens of every file, so that a test can line readers
// up behind a first open. A program using it links open_gate.cpp with
// --wrap=open (the call of the static file code). Any thread may open; arm,
// release and opens_of belong to the test's thread.
#pragma once

#include <filesystem>

namespace open_gate {

// The next open of `path` waits in the call until release().
void arm(const std::filesystem::path& path);
// Blocks until the armed open has arrived and is waiting.
void wait_until_held();
// Lets the held open go on, or fail with `error` when it is not 0.
void release(int error);
// How many times `path` was opened since the program started.
int opens_of(const std::filesystem::path& path);

}  // namespace open_gate
