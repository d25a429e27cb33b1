#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace morvane::rtl {

// A failure that the user sees: what() is the message exactly as the error box shows it
// (before the box's own full stop rule).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error box's rule: "." is added when the message's last character sorts after ".".
std::string WithFullStop(std::string_view message);

// Replaces the first "%s" or "%d" in pattern by argument; the program's messages carry at most one.
std::string FormatMessage(std::string_view pattern, std::string_view argument);

// "'%s' is not a valid integer value"
[[noreturn]] void ThrowNotAnInteger(std::string_view text);
// "List index out of bounds (%d)"
[[noreturn]] void ThrowListIndexOutOfBounds(long long index);
// "Cannot open file %s"
[[noreturn]] void ThrowCannotOpenFile(std::string_view path);
// "Cannot create file %s"
[[noreturn]] void ThrowCannotCreateFile(std::string_view path);
// "Cannot create file %s: <reason>"
[[noreturn]] void ThrowCannotCreateFile(std::string_view path, std::string_view reason);
// "The list in %s may be incomplete: <reason>"
[[noreturn]] void ThrowListMayBeIncomplete(std::string_view path, std::string_view reason);

}  // namespace morvane::rtl
