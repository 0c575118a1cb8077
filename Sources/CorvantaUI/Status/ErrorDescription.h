#pragma once

#include <exception>
#include <string>

namespace corvanta {

// The user-facing description of a caught failure: what() of a std::exception, else a plain sentence.
std::string errorDescription(const std::exception_ptr& error);

} // namespace corvanta
