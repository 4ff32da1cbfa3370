/*
 * Runs trim and decodeRune over tables of inputs with their expected results, broken UTF-8
 * included, then feeds what appendUTF8 writes back to decodeRune.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace quorvandel {
namespace {

TEST(Trim, RemovesAsciiAndUnicodeSpaceFromBothEnds) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u00a0\u3000x\u2028\u205f", "x"},
      {"\u0085\u1680\u2000\u200a\u2029\u202fx", "x"},
      {"x\u200b", "x\u200b"},  // zero-width space is no white space
      {"\xc2", "\xc2"},        // a cut sequence is kept as it is
      {"a\x85", "a\x85"},      // a lone continuation byte is no U+0085
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.want) << c.in;
}

TEST(DecodeRune, WellFormedAndIllFormed) {
  struct Case {
    std::string_view in;
    char32_t cp;
    std::size_t len;
    bool valid;
  } cases[] = {
      {"a", 'a', 1, true},
      {"\xc3\xa9", 0xE9, 2, true},
      {"\xe2\x82\xac", 0x20AC, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xc0\xaf", 0xFFFD, 1, false},          // overlong
      {"\xed\xa0\x80", 0xFFFD, 1, false},      // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1, false},  // above U+10FFFF
      {"\xe2\x82", 0xFFFD, 1, false},          // cut short
      {"\x80", 0xFFFD, 1, false},
      {"\xff", 0xFFFD, 1, false},
  };
  for (const auto& c : cases) {
    Rune r = decodeRune(c.in);
    // Ill-formed input must still give U+FFFD with length 1, even where four bytes were offered,
    // so that a caller advances by a single byte.
    EXPECT_EQ(r.cp, c.cp) << c.in;
    EXPECT_EQ(r.len, c.len) << c.in;
    EXPECT_EQ(r.valid, c.valid) << c.in;
  }
}

TEST(AppendUTF8, RoundTripsThroughDecode) {
  // The edges of the encoded lengths: 0x7FF is the last code point of two bytes, 0x800 the first
  // of three, 0xFFFF the last of three, 0x10000 the first of four, and 0x10FFFF the highest there
  // is.
  for (char32_t cp : {0x41u, 0x7FFu, 0x800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    appendUTF8(s, cp);
    Rune r = decodeRune(s);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.cp, cp);
    EXPECT_EQ(r.len, s.size());
  }
}

}  // namespace
}  // namespace quorvandel
