/*
 * Builds the messages the user sees: FormatMessage fills a pattern's one placeholder, WithFullStop
 * applies the error box's full stop rule, and each Throw function formats its fixed pattern and
 * throws Error.
 */
#include "rtl/errors.h"

#include "rtl/numbers.h"

namespace morvane::rtl {

std::string FormatMessage(std::string_view pattern, std::string_view argument) {
  std::string result(pattern);
  // Stopping at i + 1 keeps a lone trailing '%' from being read past the end, and the break means
  // an argument holding "%s" is never expanded again.
  for (std::size_t i = 0; i + 1 < result.size(); ++i) {
    if (result[i] == '%' && (result[i + 1] == 's' || result[i + 1] == 'd')) {
      result.replace(i, 2, argument);
      break;
    }
  }
  return result;
}

std::string WithFullStop(std::string_view message) {
  std::string result(message);
  // The cast lets UTF-8 bytes sort after '.', so text ending in "é" or "7" gets a dot while text
  // ending in ")" does not.
  if (!result.empty() && static_cast<unsigned char>(result.back()) > '.')
    result += '.';
  return result;
}

void ThrowNotAnInteger(std::string_view text) {
  throw Error(FormatMessage("'%s' is not a valid integer value", text));
}

void ThrowListIndexOutOfBounds(long long index) {
  throw Error(FormatMessage("List index out of bounds (%d)", IntToStr(index)));
}

void ThrowCannotOpenFile(std::string_view path) {
  throw Error(FormatMessage("Cannot open file %s", path));
}

void ThrowCannotCreateFile(std::string_view path) {
  throw Error(FormatMessage("Cannot create file %s", path));
}

void ThrowCannotCreateFile(std::string_view path, std::string_view reason) {
  throw Error(FormatMessage("Cannot create file %s: ", path) + std::string(reason));
}

void ThrowListMayBeIncomplete(std::string_view path, std::string_view reason) {
  throw Error(FormatMessage("The list in %s may be incomplete: ", path) + std::string(reason));
}

}  // namespace morvane::rtl
