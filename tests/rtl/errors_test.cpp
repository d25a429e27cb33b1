/*
 * Tests the runtime's error messages. WithFullStop adds a full stop only when the last character
 * sorts above '.', and each Throw function puts its argument into the message as given, with no
 * pattern expansion. The last test checks the EXPECT_THROW_MSG helper itself: ThrownMessage turns
 * a foreign exception, a thrown non-exception value or no throw at all into a bracketed text. A
 * wrong exception therefore fails one expectation instead of ending the test program.
 */
#include "rtl/errors.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "tests/support/expect_error.h"

namespace morvane::rtl {
namespace {

TEST(WithFullStop, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
  const struct {
    std::string message;
    std::string shown;
  } kCases[] = {
      {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
      {"List index out of bounds (0)", "List index out of bounds (0)"},
      {"Ends with a full stop.", "Ends with a full stop."},
      {"Cannot open file /tmp/a/", "Cannot open file /tmp/a/."},  // "/" sorts after "."
      {"Cannot open file x-", "Cannot open file x-"},             // "-" sorts before it
      {"count 5", "count 5."},
      {"trailing blank ", "trailing blank "},
      {"Datei \xE9", "Datei \xE9."},  // bytes above 127 sort after "."
      {"", ""},
  };
  // The rows have no names, so the message itself is streamed to tell which case failed.
  for (const auto& c : kCases)
    EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
}

TEST(Messages, CarryTheirArgumentVerbatim) {
  const struct {
    std::function<void()> raise;
    const char* message;
  } kCases[] = {
      {[] { ThrowNotAnInteger("  x"); }, "'  x' is not a valid integer value"},
      {[] { ThrowNotAnInteger(""); }, "'' is not a valid integer value"},
      {[] { ThrowListIndexOutOfBounds(0); }, "List index out of bounds (0)"},
      {[] { ThrowListIndexOutOfBounds(-1); }, "List index out of bounds (-1)"},
      {[] { ThrowCannotOpenFile("/tmp/users.txt"); }, "Cannot open file /tmp/users.txt"},
      {[] { ThrowCannotCreateFile("out.txt"); }, "Cannot create file out.txt"},
      // A file name holding a pattern of its own is not expanded again.
      {[] { ThrowCannotOpenFile("/tmp/%s%d.txt"); }, "Cannot open file /tmp/%s%d.txt"},
      {[] { ThrowNotAnInteger("%d"); }, "'%d' is not a valid integer value"},
  };
  for (const auto& c : kCases)
    EXPECT_THROW_MSG(c.raise(), Error, c.message);
}

// The check itself: an exception of another type is a failure that names it, never an escape
// that ends the test program.
TEST(ExpectThrowMsg, ReportsAnotherExceptionTypeAsAFailure) {
  using morvane::testing::ThrownMessage;
  EXPECT_EQ(ThrownMessage<Error>([] { throw std::logic_error("not ours"); }),
            "<std::logic_error: not ours>");
  // A thrown int has no what(), so only its type can be named.
  EXPECT_EQ(ThrownMessage<Error>([] { throw 7; }), "<an exception of type int>");
  EXPECT_EQ(ThrownMessage<Error>([] {}), "<nothing thrown>");
  // EXPECT_NONFATAL_FAILURE, from gtest-spi, passes only when the statement records exactly one
  // nonfatal failure whose text contains the given string, so it proves the foreign exception was
  // reported by name and not let out.
  EXPECT_NONFATAL_FAILURE(
      EXPECT_THROW_MSG(throw std::logic_error("Cannot open file a"), Error, "Cannot open file a"),
      "<std::logic_error: Cannot open file a>");
}

}  // namespace
}  // namespace morvane::rtl
