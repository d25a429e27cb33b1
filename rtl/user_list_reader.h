// User lists: one user name a line, read through the line-file decoder (line_files.h). A name
// is the line as it stands, nothing trimmed, an empty line an empty name; one that holds a
// control character is refused, as it would break rows, files and terminals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::rtl {

// The command line's user list: from a file, a pipe, a FIFO or a device ("-" is standard input).
// It stops reading once it holds more than maxNames names (returning maxNames + 1 of them, so
// that the caller's size check can say the list is too large), and fails once more than maxBytes
// bytes were read, so that memory stays bounded whatever the input. A FIFO with no writer gives
// no names at once instead of waiting for one. A NUL byte is refused with its line ("The user
// list FILE holds a NUL byte on line 2 (is it UTF-16?)"), as a list that a NUL cut short would
// quietly pair fewer names, or garbled ones, with passwords. Fails with "Cannot open file <path>"
// when the input cannot be opened or read, and with "The user name on line <n> holds the control
// character U+001B, which would break rows and files" for a name that holds one.
std::vector<std::string> ReadUserList(const std::string& path, std::size_t maxNames,
                                      std::size_t maxBytes);

// The window's user list: a regular file only (anything else is "Cannot open file"), read as
// ReadUserList reads, except that a NUL byte ends the text and whatever follows it is ignored.
std::vector<std::string> ReadUserListFile(const std::string& path, std::size_t maxNames = SIZE_MAX,
                                          std::size_t maxBytes = SIZE_MAX);

}  // namespace morvane::rtl
