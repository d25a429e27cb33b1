/*
 * Checks the UTF-8 helpers against the shared script table and hand-made byte strings. It covers
 * decoding and encoding round trips, the refusal of malformed forms, Latin-1 widening, stepping
 * back over the last character, and the control-character check with its error message.
 */
#include "rtl/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "rtl/errors.h"
#include "tests/support/expect_error.h"
#include "tests/support/scripts.h"

namespace morvane::rtl {
namespace {

TEST(Utf8, EveryScriptDecodesToItsCodePointsAndEncodesBack) {
  for (const auto& script : testing::kScriptTexts) {
    SCOPED_TRACE(script.name);
    const auto decoded = DecodeUtf8(script.utf8);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, script.codePoints);
    EXPECT_EQ(EncodeUtf8(script.codePoints), script.utf8);
    EXPECT_TRUE(IsValidUtf8(script.utf8));
  }
}

TEST(Utf8, TheEdgesOfEachLengthRoundTrip) {
  // The pairs straddle the points where the encoded length changes: 1 to 2 bytes at U+0080, 2 to 3
  // at U+0800, and 3 to 4 at U+10000. The list also holds the code points on each side of the
  // surrogate gap and the last code point, so AppendUtf8, Utf8Length and DecodeUtf8 must agree at
  // every edge.
  for (const char32_t c : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                           U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string bytes;
    AppendUtf8(bytes, c);
    EXPECT_EQ(bytes.size(), Utf8Length(c));
    EXPECT_EQ(DecodeUtf8(bytes), std::u32string(1, c)) << CodePointName(c);
  }
}

TEST(Utf8, CodePointsOfTextThatIsNotUtf8FailsNamingIt) {
  EXPECT_EQ(CodePointsOf("a\xE2\x82\xAC", "The mask"), U"a\u20AC");
  EXPECT_THROW_MSG(CodePointsOf("a\xE9", "The special set"), Error,
                   "The special set is not valid UTF-8");
}

TEST(Utf8, MalformedTextIsRefused) {
  const struct {
    const char* what;
    std::string bytes;
  } kCases[] = {
      {"lone continuation byte", "a\x80"},
      {"lead byte at the end", "a\xC3"},
      {"three-byte form cut short", "\xE2\x82"},
      {"four-byte form cut short", "\xF0\x9F\x94"},
      {"continuation missing in the middle", "\xE2\x82z"},
      {"overlong two-byte NUL", "\xC0\x80"},
      {"overlong two-byte slash", "\xC1\xAF"},
      {"overlong three-byte", "\xE0\x9F\xBF"},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead byte F5", "\xF5\x80\x80\x80"},
      {"byte FF", "\xFF"},
      {"Latin-1 text", "\xE9t\xE9"},
  };
  for (const auto& c : kCases) {
    // The decoder and the validator must each refuse every case, so the two cannot drift apart on
    // overlong forms, surrogates or values past U+10FFFF.
    EXPECT_FALSE(DecodeUtf8(c.bytes).has_value()) << c.what;
    EXPECT_FALSE(IsValidUtf8(c.bytes)) << c.what;
  }
}

TEST(Utf8, Latin1BytesBecomeTheCodePointsOfTheSameValue) {
  EXPECT_EQ(Latin1ToUtf8("abc"), "abc");
  EXPECT_EQ(Latin1ToUtf8("\xE9t\xE9 \xA3\xFF"), "\xC3\xA9t\xC3\xA9 \xC2\xA3\xC3\xBF");
  EXPECT_EQ(Latin1ToUtf8("\xC3\xA9"), "\xC3\x83\xC2\xA9");  // already UTF-8 bytes are not guessed
}

TEST(Utf8, LastCharacterStartStepsOverAWholeCharacter) {
  EXPECT_EQ(LastCharacterStart(""), 0u);
  // In ASCII text each character is one byte, so the last character of "ab" starts at index 1.
  EXPECT_EQ(LastCharacterStart("ab"), 1u);
  for (const auto& script : testing::kScriptTexts) {
    // With the leading 'x', the last character never starts at index 0. The tail from the returned
    // index must be exactly the encoding of the script's final code point, for example all 4 bytes
    // of the key emoji.
    std::string text = "x";
    text += script.utf8;
    std::string last;
    AppendUtf8(last, script.codePoints.back());
    EXPECT_EQ(text.substr(LastCharacterStart(text)), last) << script.name;
  }
}

TEST(Utf8, ControlCharactersAreNamedInTheMessage) {
  // Both the C0 and C1 ranges count, including tab, LF, CR and DEL. The no-break space and other
  // characters outside ASCII do not count.
  for (const char32_t c : {U'\x01', U'\t', U'\n', U'\r', U'\x1F', U'\x7F', U'\x80', U'\x9F'}) {
    EXPECT_TRUE(IsControlCharacter(c)) << CodePointName(c);
  }
  for (const char32_t c : {U' ', U'~', U'\u00A0', U'\u00E9', U'\u20AC', U'\U0001F511'}) {
    EXPECT_FALSE(IsControlCharacter(c)) << CodePointName(c);
  }
  // Only the first control character is named, U+000A, even though a tab follows later.
  EXPECT_THROW_MSG(CheckNoControlCharacters(U"ab\u20AC\ncd\t", "The special set"), Error,
                   "The special set holds the control character U+000A, which would break rows "
                   "and files");
  EXPECT_THROW_MSG(CheckNoControlCharacters(U"\u0085", "The mask"), Error,
                   "The mask holds the control character U+0085, which would break rows and files");
  for (const auto& script : testing::kScriptTexts)
    EXPECT_NO_THROW(CheckNoControlCharacters(script.codePoints, "The mask")) << script.name;
}

}  // namespace
}  // namespace morvane::rtl
