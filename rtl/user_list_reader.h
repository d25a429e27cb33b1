#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace morvane::rtl {

// Reads a user list a piece at a time, from a file, a pipe, a FIFO or a device, and gives the
// names ReadUserListFile would give (UTF-8, or ISO-8859-1 when the list is not valid UTF-8). "-"
// reads standard input. It stops reading once it holds more than maxNames names (returning maxNames
// + 1 of them, so that the caller's size check can say the list is too large) and fails once the
// names hold more than maxBytes bytes in all, so that memory stays bounded whatever the input. A
// FIFO with no writer gives no names at once instead of waiting for one. Fails with "Cannot open
// file <path>" when the input cannot be opened or read, and with "The user name on line <n> holds
// the control character U+001B, which would break rows and files" for a name that holds one.
std::vector<std::string> ReadUserList(const std::string& path, std::size_t maxNames,
                                      std::size_t maxBytes);

// The same from an open descriptor, which stays open; path names it in the failure.
std::vector<std::string> ReadUserListFrom(int fd, const std::string& path, std::size_t maxNames,
                                          std::size_t maxBytes);

}  // namespace morvane::rtl
