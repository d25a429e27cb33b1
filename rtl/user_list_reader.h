#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::rtl {

// What ReadLines hands each line to: the line's bytes without its break, free to be moved from.
// Returns whether to read on.
using LineTaker = std::function<bool(std::string& line)>;

// What ReadLines saw of the whole text.
struct LinesRead {
  bool utf8 = true;           // every line was valid UTF-8 (else the text is ISO-8859-1)
  bool unterminated = false;  // the last line had no break after it
};

// Reads text a piece at a time, from a file, a pipe, a FIFO or a device ("-" is standard input),
// and hands each line to take in order, until take says to stop: lines break at CR LF, lone CR
// and lone LF, and a NUL ends the text. Memory stays bounded whatever the input: it fails once
// the lines hold more than maxBytes bytes in all, with "<what> of more than <maxBytes> bytes is
// too large". A FIFO with no writer gives no lines at once instead of waiting for one. Fails
// with "Cannot open file <path>" when the input cannot be opened or read.
LinesRead ReadLines(const std::string& path, std::size_t maxBytes, std::string_view what,
                    const LineTaker& take);

// The same from an open descriptor, which stays open; path names it in the failure.
LinesRead ReadLinesFrom(int fd, const std::string& path, std::size_t maxBytes,
                        std::string_view what, const LineTaker& take);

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
