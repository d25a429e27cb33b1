#include "rtl/user_list_reader.h"

#include <utility>

#include "rtl/errors.h"
#include "rtl/line_files.h"
#include "rtl/numbers.h"
#include "rtl/utf8.h"

namespace morvane::rtl {

namespace {

std::vector<std::string> ReadNames(const std::string& path, std::size_t maxNames,
                                   std::size_t maxBytes, NulRule nul, LineSource source) {
  const std::string name = "The user list " + path;
  std::vector<std::string> names;
  const LinesRead read = ReadLines(path, {name, maxBytes, nul, source}, [&](std::string& line) {
    names.push_back(std::move(line));
    return names.size() <= maxNames;
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    read.ToUtf8(names[i]);
    // A name is written into rows, files and terminals as it is: an escape sequence or a tab in
    // one would break them, as in the special set and the mask.
    if (const auto c = FirstControlCharacter(names[i]))
      ThrowControlCharacter(*c, "The user name on line " + IntToStr(static_cast<long long>(i) + 1));
  }
  return names;
}

}  // namespace

std::vector<std::string> ReadUserList(const std::string& path, std::size_t maxNames,
                                      std::size_t maxBytes) {
  return ReadNames(path, maxNames, maxBytes, NulRule::Refused, LineSource::AnyInput);
}

std::vector<std::string> ReadUserListFile(const std::string& path, std::size_t maxNames,
                                          std::size_t maxBytes) {
  return ReadNames(path, maxNames, maxBytes, NulRule::EndsText, LineSource::RegularFile);
}

}  // namespace morvane::rtl
