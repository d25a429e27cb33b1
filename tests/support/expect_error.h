#pragma once

// Checks an error's type and message together: the message an action fails with, or a note that
// it did not fail. Usable from GoogleTest and from Qt Test alike.

#include <string>

namespace morvane::testing {

template <class Error, class Action>
std::string ThrownMessage(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return "<nothing thrown>";
}

}  // namespace morvane::testing

// EXPECT_THROW_MSG(statement, ErrorType, message): the statement throws ErrorType (or a type
// derived from it) whose what() equals message. Another exception type fails the test too.
#define EXPECT_THROW_MSG(statement, ErrorType, message) \
  EXPECT_EQ(::morvane::testing::ThrownMessage<ErrorType>([&] { statement; }), std::string(message))
