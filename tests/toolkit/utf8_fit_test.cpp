// A text cut to a fixed field keeps whole UTF-8 characters; bytes that form
// no character are cut where the field ends, as before.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/utf8_fit.h"

namespace {

// The cut of `text` alone, whatever follows it in memory: asked of a copy
// of exactly its bytes, where a sanitizer catches any read past them, and of
// a copy followed by continuation bytes, which would complete a character
// that the text's end cuts, so a cut that looked past the text differs.
size_t Fitting(const std::string& text, size_t field) {
  const std::vector<char> exact(text.begin(), text.end());
  const size_t alone = FittingUtf8Bytes(std::string_view(exact.data(), exact.size()), field);
  const std::string followed = text + "\x80\x80\x80";
  EXPECT_EQ(FittingUtf8Bytes(std::string_view(followed.data(), text.size()), field), alone)
      << "the cut read past the text";
  return alone;
}

TEST(FittingUtf8Bytes, CutsAtTheLastWholeCharacter) {
  struct Case {
    std::string text;
    size_t field;
    size_t fitting;
  } const cases[] = {
      {"", 4, 0},
      {"abc", 3, 3},
      {"abcd", 3, 3},
      {"a\xC3\xA9", 2, 1},          // é across the end
      {"a\xC3\xA9z", 3, 3},         // é just fits
      {"\xE4\xBB\xB6", 2, 0},       // a 3-byte character, nothing else fits
      {"ab\xF0\x9F\x98\x80", 5, 2}, // a 4-byte character, three bytes in
      {"ab\xF0\x9F\x98\x80", 6, 6},
      {"ab\xF0\x9F\x98\x80z", 6, 6},
      {"abc\xE4" "b", 4, 4},        // a lead byte that starts nothing
      {"abc\x80\x80\x80", 4, 4},    // continuation bytes without a lead
      {"ab\xE4\xBB", 3, 3},         // the text ends inside the character: nothing past it is read
      {"\xC3\xA9", 0, 0},
      {"a\xF5\x80\x80\x80", 2, 2},   // F5 starts no character: above U+10FFFF
      {"ab\xE4\xBBz", 3, 3},         // a lead byte whose second continuation is missing
      {"a\xC0\x80z", 2, 2},          // C0 starts no character: an overlong form
  };
  for (const Case& c : cases) EXPECT_EQ(Fitting(c.text, c.field), c.fitting) << c.text << " in " << c.field;
}

}  // namespace
