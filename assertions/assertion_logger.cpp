/*
 * Turns a failed check into one line of text, offers it to the log, writes it to standard error
 * and ends the process. The message is gathered beforehand in a stream owned by the failing
 * thread, so message_stream() has to run before the text is inserted and operator& after it.
 */
#include "assertions/assertion_logger.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "utils/log.h"

namespace velmora::assert {

thread_local std::ostringstream assertion_logger::stream;

std::ostream& assertion_logger::message_stream() {
    // str() replaces the text but leaves the error flags set, and a stream in a failed state would
    // drop the next message, so clear() is needed as well.
    stream.str(std::string());
    stream.clear();
    return stream;
}

void assertion_logger::operator&(const std::ostream& message) const noexcept {
    const char* file_name = file != nullptr ? file : "unknown file";
    const char* function_name = function != nullptr ? function : "<unknown function>";
    const char* expression = expr != nullptr ? expr : "";
    try {
        // Inserting into the stream yields a plain std::ostream reference, so the cast gets back
        // to the type that can return the text. Any other kind of stream gives an empty message.
        const auto* collected = dynamic_cast<const std::ostringstream*>(&message);
        const std::string text = collected != nullptr ? collected->str() : std::string();
        const std::string line_text = fmt::format("assertion failed in {}: {} [{}]: {} ; {}", file_name, line,
                                                  function_name, expression, text);
        try {
            logging::detail::log(logging::level::ERROR, line_text);
        } catch (...) {
            // The line still goes to standard error below.
        }
        std::fprintf(stderr, "%s\n", line_text.c_str());
    } catch (...) {
        // Out of memory for the line: print its parts without building it.
        std::fprintf(stderr, "assertion failed in %s: %u [%s]: %s ; \n", file_name, line, function_name, expression);
    }
    // abort() need not flush open streams, so this comes first.
    std::fflush(stderr);
    std::abort();
}

}  // namespace velmora::assert
