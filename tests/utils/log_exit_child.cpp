// The child process of log_test's exit test: logs the given number of messages
// through the file sink and returns from main with the logger still up, so
// that the messages still queued reach the file only through the shutdown the
// logger makes at exit.
#include <string>

#include "utils/log.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    logging::setup(logging::level::INFO, argv[1]);
    const int messages = std::stoi(argv[2]);
    for (int i = 0; i < messages; ++i) {
        logging::info("message {}", i);
    }
    return 0;
}
