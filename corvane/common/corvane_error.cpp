/*
 * Builds a corvane_error, moving the by-value message into its member.
 */
#include "corvane/common/corvane_error.h"

#include <utility>

namespace corvane {

corvane_error::corvane_error(std::string message) : m_message(std::move(message)) {}

}  // namespace corvane
