// The reason the last failed system call gives, for messages.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace iso {

inline std::string ErrnoText() { return std::strerror(errno); }

} // namespace iso
