#pragma once

// Checks an error's type and message together: the message an action fails with, or a note that
// it did not fail or failed with another type. Usable from GoogleTest and from Qt Test alike.

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

namespace morvane::testing {

// The readable name of a type ("std::runtime_error", not "St13runtime_error").
inline std::string TypeName(const std::type_info& type) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// What the exception in flight is, for a test's failure message; only inside a handler.
inline std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return "<" + TypeName(typeid(error)) + ": " + error.what() + ">";
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "<an exception of type " + (type != nullptr ? TypeName(*type) : "unknown") + ">";
  }
}

// The message of the Error the action throws. Another exception becomes a text naming its type
// and message, which no expected message equals, so the check fails instead of the exception
// escaping the test.
template <class Error, class Action>
std::string ThrownMessage(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  } catch (...) {
    return CurrentExceptionText();
  }
  return "<nothing thrown>";
}

}  // namespace morvane::testing

// EXPECT_THROW_MSG(statement, ErrorType, message): the statement throws ErrorType (or a type
// derived from it) whose what() equals message. Another exception type fails the test too,
// naming the type it was.
#define EXPECT_THROW_MSG(statement, ErrorType, message) \
  EXPECT_EQ(::morvane::testing::ThrownMessage<ErrorType>([&] { statement; }), std::string(message))
