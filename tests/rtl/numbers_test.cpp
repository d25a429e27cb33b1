/*
 * Holds the integer parsers and the decimal writer to tables of cases. Each accepted text must
 * give the same value from TryStrToInt and StrToInt. Each refused text must make TryStrToInt
 * return nullopt and make StrToInt throw Error with a message that quotes the text.
 */
#include "rtl/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "rtl/errors.h"
#include "tests/support/expect_error.h"

namespace morvane::rtl {
namespace {

// Every text with the value it must give, or nullopt when it must be refused.
TEST(StrToInt, FollowsTheWholeNumberRule) {
  // The value is optional so one table holds both outcomes. An engaged value is the 32-bit result,
  // so hex texts are read as two's complement: $FFFFFFFF gives -1 and $80000000 gives INT32_MIN.
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
  } kCases[] = {
      // decimal
      {"0", 0},
      {"12", 12},
      {"007", 7},
      {"  12", 12},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"   -7", -7},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // hexadecimal, 32-bit two's complement
      {"$10", 16},
      {"$a", 10},
      {"  $A", 10},
      {"$FFFFFFFF", -1},
      {"$ffffffff", -1},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$000000010", 16},
      {"x1F", 31},
      {"X1f", 31},
      {"0x10", 16},
      {"0X10", 16},
      {"0x0", 0},
      {"$100000000", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
      // a sign, a prefix or blanks alone, or nothing
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"0x", std::nullopt},
      {"  0X", std::nullopt},
      // no sign before a prefix, nothing between the parts, nothing after the digits
      {"-$1", std::nullopt},
      {"+$1", std::nullopt},
      {"-0x1", std::nullopt},
      {"$-1", std::nullopt},
      {"- 5", std::nullopt},
      {"$ 1", std::nullopt},
      {"++5", std::nullopt},
      {"12 ", std::nullopt},
      {"12\n", std::nullopt},
      {"\t12", std::nullopt},
      {"1e3", std::nullopt},
      {"1.0", std::nullopt},
      {"1,000", std::nullopt},
      {"0x1G", std::nullopt},
      {"00x1", std::nullopt},
      {"0b1", std::nullopt},
      {"abc", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("text '" + c.text + "'");
    // Both forms are checked for every case, so the non-throwing parser and the throwing one
    // cannot disagree on which texts are accepted.
    EXPECT_EQ(TryStrToInt(c.text), c.value);
    if (c.value) {
      EXPECT_EQ(StrToInt(c.text), *c.value);
      continue;
    }
    // Reached only for refused texts. The expected message is built from the text itself, so any
    // blanks or other bytes in it appear unchanged between the quotes.
    EXPECT_THROW_MSG(StrToInt(c.text), Error, "'" + c.text + "' is not a valid integer value");
  }
}

TEST(IntToStr, WritesPlainDecimal) {
  const struct {
    // This is long long rather than int32_t, so LLONG_MIN can be tested. It is the one value whose
    // negation does not fit in long long, yet it must still print all its digits.
    long long value;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {-1, "-1"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {LLONG_MIN, "-9223372036854775808"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IntToStr(c.value), c.text);
}

}  // namespace
}  // namespace morvane::rtl
